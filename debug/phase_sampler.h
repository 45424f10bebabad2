/* phase_sampler.h: the execution-phase sampler: a thread of its own looks at
** the emulation thread's execution phase once a millisecond, counts it into
** one-second buckets, and counts the running compiled function into two
** hot-address tables (native overlay code, statically compiled code).
** The counters are relaxed atomics: the sampler writes them and the
** emulation thread's commands read them, and a reading that mixes one
** sample more or less is fine. The counting works on a PhaseSampler given
** by the caller, so it can be driven with made-up times. */
#ifndef KORVANE_DEBUG_PHASE_SAMPLER_H
#define KORVANE_DEBUG_PHASE_SAMPLER_H

#include <atomic>
#include <stdint.h>

#define PHASE_BUCKETS 64
#define PHASE_HOT_SLOTS 4096
#define PHASE_HOT_PROBES 16
#define PHASE_PROFILE_MAX_WINDOW 62

enum {
    PHASE_INTERP = 1,
    PHASE_NATIVE = 2,
    PHASE_STATIC = 3,
    PHASE_GPU = 4,
};

struct PhaseBucket {
    std::atomic<uint64_t> second; /* the monotonic second it counts */
    std::atomic<uint32_t> total, interp, native, stat, gpu, exc;
};

struct PhaseHotSlot {
    std::atomic<uint32_t> addr; /* 0 = free */
    std::atomic<uint64_t> count;
};

struct PhaseHotTable {
    PhaseHotSlot slot[PHASE_HOT_SLOTS];
    std::atomic<uint64_t> total; /* samples offered */
    std::atomic<uint64_t> drops; /* samples that found no slot */
};

struct PhaseSampler {
    PhaseBucket bucket[PHASE_BUCKETS];
    std::atomic<uint64_t> samples_all, interp_all;
    PhaseHotTable native, stat;
};

/* Sums of the last complete seconds. */
struct PhaseProfile {
    uint32_t samples, interp, native, stat, gpu, other, exc;
    uint64_t samples_total, interp_total;
};

/* Counts one sample taken at monotonic millisecond now_ms. */
void phase_sampler_count(PhaseSampler *s, uint64_t now_ms, int phase, int in_exception, uint32_t native_addr,
                         uint32_t static_addr);
/* Sums the seconds before the current one, `window` of them (1..62). */
void phase_sampler_profile(const PhaseSampler *s, uint64_t now_ms, int window, PhaseProfile *out);

/* The process's sampler, and its thread's start (once per process; later
** calls do nothing). Returns 1 when the thread runs. */
PhaseSampler *phase_sampler_instance(void);
int phase_sampler_start(void);
/* The monotonic clock in whole milliseconds. */
uint64_t phase_sampler_now_ms(void);

/* Appends the two commands' replies over sampler `s`. */
void phase_profile_reply(const PhaseSampler *s, uint64_t now_ms, int id, const char *line);
void phase_hot_reply(const PhaseSampler *s, int id, const char *line);

#endif
