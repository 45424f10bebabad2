/* latency_ring.cpp: the present-latency ring and its two summaries.
** Owns: 4,096 frame records (slot = frame sequence modulo 4,096, each
** carrying its sequence so an overwritten slot is told apart), the head (the
** frames begun), the backend name and the present mode.
** Leaves to others: when frames begin and which presenter marks them
** (frontend, renderers).
** A stamp is one clock read and a store. The summary sorts at most 4,096
** samples per statistic, in static arrays.
*/
#include "debug/latency_ring.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "debug/debug_json.h"
#include "debug/debug_text.h"

// slot_of masks with the size minus one, which equals a modulo only for a power of two: 4,097 &
// 4,095 is slot 1.
static_assert((LATENCY_RING_RECORDS & (LATENCY_RING_RECORDS - 1u)) == 0, "ring size is a power of two");

#define LATENCY_DEFAULT_WINDOW 240
#define LATENCY_DEFAULT_COUNT 120
#define LATENCY_DUMP_ROOM 128 /* no frame is added with less left */
#define NS_PER_SECOND 1000000000u

// These numbers index stamp[] and are also the marks callers pass in, so the order cannot change
// on one side alone.
enum { MARK_INPUT = 0, MARK_PACED = 1, MARK_SWAP_BEGIN = 2, MARK_SWAP_END = 3, MARK_COUNT = 4 };

typedef struct LatencyFrame {
    uint64_t stamp[MARK_COUNT]; /* clock ticks, 0 when not stamped */
    uint64_t seq;
} LatencyFrame;

static uint64_t monotonic_ticks(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * NS_PER_SECOND + (uint64_t)ts.tv_nsec;
}

static LatencyFrame s_frames[LATENCY_RING_RECORDS];

// read_ticks and ticks_per_second belong together: stamps are kept in raw ticks and converted with
// the rate only when a reply is built.
static struct {
    uint64_t head; /* frames begun */
    char backend[LATENCY_BACKEND_MAX_CHARS + 1];
    int present_mode;
    uint64_t (*read_ticks)(void);
    uint64_t ticks_per_second;
} s_latency = {0, "?", 1, monotonic_ticks, NS_PER_SECOND};

static LatencyFrame *slot_of(uint64_t seq)
{
    return &s_frames[seq & (LATENCY_RING_RECORDS - 1u)];
}

/* The record of frame seq, or null when its slot holds another frame. */
static const LatencyFrame *frame_at(uint64_t seq)
{
    const LatencyFrame *f = slot_of(seq);
    // Both tests are needed. Before any frame, slot 0 already carries sequence 0, and only the
    // comparison with head rejects it. After 5,000 frames, the slot for frame 100 holds frame
    // 4,196, and only the stored sequence shows that.
    return seq < s_latency.head && f->seq == seq ? f : NULL;
}

void latency_ring_frame_begin(void)
{
    LatencyFrame *f = slot_of(s_latency.head);
    // Clears the stamps of the frame that used this slot 4,096 frames ago; a mark not reached this
    // time would otherwise show the old one.
    memset(f->stamp, 0, sizeof f->stamp);
    // From here on the newest record is head - 1, which is where the restamp and mark functions
    // write.
    f->seq = s_latency.head++;
    f->stamp[MARK_INPUT] = s_latency.read_ticks();
}

void latency_ring_restamp_input(void)
{
    // With no frame begun, head - 1 would wrap and the stamp would land in the last slot.
    if (s_latency.head)
        slot_of(s_latency.head - 1)->stamp[MARK_INPUT] = s_latency.read_ticks();
}

void latency_ring_mark(int mark)
{
    // The input stamp is refused here because it has its own two functions, and the range test
    // keeps the index inside stamp[]. A mark repeated within a frame replaces the earlier time.
    if (mark < MARK_PACED || mark > MARK_SWAP_END || !s_latency.head)
        return;
    slot_of(s_latency.head - 1)->stamp[mark] = s_latency.read_ticks();
}

void latency_ring_set_present_mode(int interval)
{
    s_latency.present_mode = interval;
}

void latency_ring_set_backend(const char *name)
{
    if (!name)
        return;
    snprintf(s_latency.backend, sizeof s_latency.backend, "%s", name);
}

void latency_ring_set_clock(uint64_t (*read_ticks)(void), uint64_t ticks_per_second)
{
    s_latency.read_ticks = read_ticks ? read_ticks : monotonic_ticks;
    // The given rate counts only together with a reader, and a rate of 0 falls back to nanoseconds
    // so that to_us never divides by zero. Stamps already in the ring are not converted to the new
    // clock.
    s_latency.ticks_per_second = read_ticks && ticks_per_second ? ticks_per_second : NS_PER_SECOND;
}

void latency_ring_reset(void)
{
    // The chosen clock is not reset; only latency_ring_set_clock changes it.
    memset(s_frames, 0, sizeof s_frames);
    s_latency.head = 0;
    snprintf(s_latency.backend, sizeof s_latency.backend, "?");
    s_latency.present_mode = 1;
}

static double to_us(double ticks)
{
    return ticks * 1000000.0 / (double)s_latency.ticks_per_second;
}

/* ---- Summary -------------------------------------------------------------- */

typedef struct LatencySamples {
    uint64_t v[LATENCY_RING_RECORDS];
    int n;
} LatencySamples;

/* later - earlier, when both were stamped and in order. */
static void add_span(LatencySamples *s, uint64_t earlier, uint64_t later)
{
    // A frame lacking one of the stamps adds no sample, so n can differ between statistics. The
    // order test keeps the unsigned difference from wrapping, as when the input was stamped again
    // after the other mark.
    if (earlier && later && later >= earlier && s->n < (int)LATENCY_RING_RECORDS)
        s->v[s->n++] = later - earlier;
}

static int compare_u64(const void *a, const void *b)
{
    const uint64_t x = *(const uint64_t *)a, y = *(const uint64_t *)b;
    // Compared and not subtracted, since a 64-bit difference may not fit the int that qsort
    // expects.
    return x < y ? -1 : x > y;
}

static void put_stats(char *buf, size_t size, size_t *pos, const char *name, LatencySamples *s, int first)
{
    double mean = 0, min = 0, max = 0, p50 = 0, p95 = 0;
    if (s->n > 0) {
        // Sorting puts the minimum first and the maximum last, and lets the percentiles be read by
        // index. It reorders the caller's samples, which are collected anew for each summary.
        qsort(s->v, (size_t)s->n, sizeof s->v[0], compare_u64);
        double sum = 0;
        for (int i = 0; i < s->n; i++)
            sum += (double)s->v[i];
        mean = to_us(sum / s->n);
        min = to_us((double)s->v[0]);
        max = to_us((double)s->v[s->n - 1]);
        // The index is cut down to a whole number: 10 samples give index 5 for p50 and 9 for p95,
        // and a single sample gives 0 for both. The factors are below 1, so it stays under n.
        p50 = to_us((double)s->v[(int)(0.5 * s->n)]);
        p95 = to_us((double)s->v[(int)(0.95 * s->n)]);
    }
    debug_text_appendf(buf, size, pos,
                       "%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,"
                       "\"n\":%d}",
                       first ? "" : ",", name, mean, min, max, p50, p95, s->n);
}

int latency_ring_summary_json(char *buf, size_t size, int window)
{
    if (!buf || size == 0)
        return 0;
    if (window <= 0)
        window = LATENCY_DEFAULT_WINDOW;
    // Each array takes 32 KB, too much to put on the stack lightly. Being static they keep their
    // old samples, so the four counts must be zeroed on every call.
    static LatencySamples s_period, s_to_swap, s_block, s_to_paced;
    s_period.n = s_to_swap.n = s_block.n = s_to_paced.n = 0;
    const uint64_t head = s_latency.head;
    // Stops at frame 0 when fewer frames exist than asked for. A window beyond 4,096 does no harm
    // to the figures, as frame_at turns down the overwritten frames.
    const uint64_t first = head > (uint64_t)window ? head - (uint64_t)window : 0;
    for (uint64_t seq = first; seq < head; seq++) {
        const LatencyFrame *f = frame_at(seq);
        if (!f)
            continue;
        // The frame before may lie outside the window, so the window's first frame still gets a
        // period if its predecessor is in the ring.
        const LatencyFrame *before = seq ? frame_at(seq - 1) : NULL;
        if (before)
            add_span(&s_period, before->stamp[MARK_INPUT], f->stamp[MARK_INPUT]);
        add_span(&s_to_swap, f->stamp[MARK_INPUT], f->stamp[MARK_SWAP_BEGIN]);
        add_span(&s_block, f->stamp[MARK_SWAP_BEGIN], f->stamp[MARK_SWAP_END]);
        add_span(&s_to_paced, f->stamp[MARK_INPUT], f->stamp[MARK_PACED]);
    }
    char backend[JSON_ESCAPE_BYTES];
    // The name comes from a caller and is put between quotes, so it is escaped first.
    json_escape_string(s_latency.backend, backend);
    size_t pos = 0;
    buf[0] = '\0';
    debug_text_appendf(buf, size, &pos, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", backend,
                       s_latency.present_mode, (unsigned long long)head);
    put_stats(buf, size, &pos, "frame_period", &s_period, 1);
    put_stats(buf, size, &pos, "input_to_swap", &s_to_swap, 0);
    put_stats(buf, size, &pos, "swap_block", &s_block, 0);
    put_stats(buf, size, &pos, "input_to_paced", &s_to_paced, 0);
    debug_text_appendf(buf, size, &pos, "}");
    return (int)pos;
}

/* ---- Per-frame list -------------------------------------------------------- */

static double relative_us(uint64_t stamp, uint64_t base)
{
    // Both values become doubles before the subtraction, so a stamp earlier than the base gives a
    // negative time instead of a wrapped one.
    return stamp ? to_us((double)stamp - (double)base) : -1.0;
}

int latency_ring_dump_json(char *buf, size_t size, int count)
{
    if (!buf || size == 0)
        return 0;
    if (count <= 0)
        count = LATENCY_DEFAULT_COUNT;
    const uint64_t head = s_latency.head;
    const uint64_t first = head > (uint64_t)count ? head - (uint64_t)count : 0;
    size_t pos = 0;
    buf[0] = '\0';
    debug_text_appendf(buf, size, &pos, "[");
    int listed = 0;
    uint64_t base = 0;
    // The list runs from old to new, so when the buffer fills up it is the newest frames that are
    // left out. The room held back also leaves space for the closing bracket.
    for (uint64_t seq = first; seq < head && size - pos >= LATENCY_DUMP_ROOM; seq++) {
        const LatencyFrame *f = frame_at(seq);
        if (!f)
            continue;
        // The base is taken from the first frame actually listed, since the first one asked for
        // may have been overwritten.
        if (!listed)
            base = f->stamp[MARK_INPUT];
        debug_text_appendf(buf, size, &pos,
                           "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                           listed ? "," : "", (unsigned long long)seq, relative_us(f->stamp[MARK_INPUT], base),
                           relative_us(f->stamp[MARK_PACED], base), relative_us(f->stamp[MARK_SWAP_BEGIN], base),
                           relative_us(f->stamp[MARK_SWAP_END], base));
        listed++;
    }
    debug_text_appendf(buf, size, &pos, "]");
    return (int)pos;
}
