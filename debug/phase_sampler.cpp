/* phase_sampler.cpp: the execution-phase sampler thread and its counting.
** Owns: the process's sampler counters and the thread.
** Leaves to others: keeping the phase and the function addresses current
** (the dispatch machinery, debug/hooks.cpp), the commands that read the
** counters (debug/phase_commands.cpp).
** One sample costs a clock read, four relaxed loads and at most 16 table
** probes; the thread allocates nothing and never ends.
*/
#include "debug/phase_sampler.h"

#include <pthread.h>
#include <time.h>

#include "core/exceptions.h"
#include "debug/hooks.h"
#include "dispatch/overlay_control.h"

using std::memory_order_relaxed;

static PhaseSampler s_sampler;
static std::atomic<int> s_started;

PhaseSampler *phase_sampler_instance(void)
{
    return &s_sampler;
}

uint64_t phase_sampler_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

static void bump32(std::atomic<uint32_t> &v)
{
    v.store(v.load(memory_order_relaxed) + 1, memory_order_relaxed);
}

static void bump64(std::atomic<uint64_t> &v)
{
    v.store(v.load(memory_order_relaxed) + 1, memory_order_relaxed);
}

/* One sample of address a: probe 16 slots from its hash; a full run of
** other addresses loses the sample. */
static void hot_count(PhaseHotTable *t, uint32_t a)
{
    const uint32_t hash = (a >> 2) * 0x9E3779B1u;
    for (uint32_t k = 0; k < PHASE_HOT_PROBES; k++) {
        PhaseHotSlot *slot = &t->slot[(hash + k) % PHASE_HOT_SLOTS];
        const uint32_t held = slot->addr.load(memory_order_relaxed);
        if (held == a) {
            bump64(slot->count);
            return;
        }
        if (held == 0) {
            slot->addr.store(a, memory_order_relaxed);
            slot->count.store(1, memory_order_relaxed);
            return;
        }
    }
    bump64(t->drops);
}

void phase_sampler_count(PhaseSampler *s, uint64_t now_ms, int phase, int in_exception, uint32_t native_addr,
                         uint32_t static_addr)
{
    const uint64_t second = now_ms / 1000u;
    PhaseBucket *b = &s->bucket[second % PHASE_BUCKETS];
    if (b->second.load(memory_order_relaxed) != second) {
        b->second.store(second, memory_order_relaxed);
        b->total.store(0, memory_order_relaxed);
        b->interp.store(0, memory_order_relaxed);
        b->native.store(0, memory_order_relaxed);
        b->stat.store(0, memory_order_relaxed);
        b->gpu.store(0, memory_order_relaxed);
        b->exc.store(0, memory_order_relaxed);
    }
    bump32(b->total);
    bump64(s->samples_all);
    switch (phase) {
    case PHASE_INTERP:
        bump32(b->interp);
        bump64(s->interp_all);
        break;
    case PHASE_NATIVE:
        bump32(b->native);
        bump64(s->native.total);
        if (native_addr != 0)
            hot_count(&s->native, native_addr);
        break;
    case PHASE_STATIC:
        bump32(b->stat);
        bump64(s->stat.total);
        if (static_addr != 0)
            hot_count(&s->stat, static_addr);
        break;
    case PHASE_GPU:
        bump32(b->gpu);
        break;
    default:
        break;
    }
    if (in_exception)
        bump32(b->exc);
}

void phase_sampler_profile(const PhaseSampler *s, uint64_t now_ms, int window, PhaseProfile *out)
{
    *out = PhaseProfile{};
    const uint64_t now_second = now_ms / 1000u;
    for (int k = 1; k <= window && (uint64_t)k <= now_second; k++) {
        const uint64_t second = now_second - (uint64_t)k;
        const PhaseBucket *b = &s->bucket[second % PHASE_BUCKETS];
        if (b->second.load(memory_order_relaxed) != second)
            continue; /* stale, or a second without samples */
        out->samples += b->total.load(memory_order_relaxed);
        out->interp += b->interp.load(memory_order_relaxed);
        out->native += b->native.load(memory_order_relaxed);
        out->stat += b->stat.load(memory_order_relaxed);
        out->gpu += b->gpu.load(memory_order_relaxed);
        out->exc += b->exc.load(memory_order_relaxed);
    }
    /* Counters read one by one may disagree by a sample; never below 0. */
    const uint64_t phased = (uint64_t)out->interp + out->native + out->stat + out->gpu;
    out->other = phased < out->samples ? (uint32_t)(out->samples - phased) : 0;
    out->samples_total = s->samples_all.load(memory_order_relaxed);
    out->interp_total = s->interp_all.load(memory_order_relaxed);
}

static void *phase_sampler_main(void *unused)
{
    for (;;) {
        struct timespec ms = {0, 1000000};
        nanosleep(&ms, NULL);
        phase_sampler_count(&s_sampler, phase_sampler_now_ms(), g_exec_phase.load(memory_order_relaxed),
                            psx_get_in_exception(), overlay_loader_native_inprogress(),
                            __atomic_load_n(&g_psx_last_fn_entry, __ATOMIC_RELAXED));
    }
    return NULL;
}

int phase_sampler_start(void)
{
    if (s_started.exchange(1))
        return 1;
    pthread_t thread;
    if (pthread_create(&thread, NULL, phase_sampler_main, NULL) != 0) {
        s_started.store(0);
        return 0;
    }
    pthread_setname_np(thread, "psx-dbg-phase");
    pthread_detach(thread);
    return 1;
}
