/* wtrace_commands.cpp: the dumps, statistics and clears of three write
** traces: the write trace (stores into the armed ranges), the all-writes
** trace (every store) and the transition trace (stores into the ranges
** that changed the value). The boot trace has its own file
** (wtrace_boot_commands.cpp), the ranges theirs (trace_range_commands.cpp).
** Before the server starts the stores do not exist: the dumps answer their
** "not initialized" errors, the statistics and clears work on empty state.
*/
#include <stdint.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/trace_dump.h"
#include "debug/trace_store.h"

// Each dump follows the same path: refuse if its record array is missing, parse the filters from
// the request line, read the running total once, reserve a reply with trace_dump_begin, then let
// trace_dump_walk hand sequence numbers to a lambda that filters and prints one record each. The
// stats and clear handlers work from the same totals in the store that debug_trace_store returns.
// A total counts the records ever written, not those still held, so slots and the "available"
// figure are derived from it.
#define WTRACE_DUMP_DEFAULT_COUNT 256
#define WTRACE_DUMP_MAX_COUNT 2048
// Reply space reserved per requested entry, not per entry printed. At the maximum count of 2048
// the write trace asks for 2048 * 512 = 1048576 bytes; an entry format that gains fields needs its
// budget checked again.
#define WTRACE_ENTRY_BUDGET_BYTES 512
#define WTRACE_ALL_ENTRY_BUDGET_BYTES 200
#define WTRACE_TRANS_ENTRY_BUDGET_BYTES 448
#define WTRACE_TRANS_BUDGET_LESS_BYTES 192

// uint64_t may be unsigned long on some platforms, so values are cast to this type to match %llu
// in the format strings.
typedef unsigned long long ull;

static void send_ok(int id)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Number of records still held in a ring of the given capacity. With a capacity of 8, a total of 5
// gives 5 and a total of 13 gives 8. The narrowing cast loses nothing, because it is reached only
// when total is below a 32-bit capacity.
static uint32_t available_of(uint64_t total, uint32_t capacity)
{
    return total < capacity ? (uint32_t)total : capacity;
}

/* ---- Write trace --------------------------------------------------------------------- */

void handle_wtrace_dump(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    if (!s->wtrace) {
        debug_reply_error(id, "trace not initialized");
        return;
    }
    uint32_t lo, hi;
    trace_dump_address_window(line, &lo, &hi);
    // -1 stands for a bound the request left out; both values go unchanged to
    // trace_dump_frame_passes. Only this dump filters by frame, though the other two print it.
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = json_get_int_clamped(line, "count", WTRACE_DUMP_DEFAULT_COUNT, 1, WTRACE_DUMP_MAX_COUNT);
    const int newest = json_get_int(line, "newest", 0);
    // Read once, so the header's total and available figures and the range walked all agree even
    // if the counter moves while the reply is built.
    const uint64_t total = s->wtrace_total;
    TraceDump d;
    // On failure the handler leaves without sending anything itself. The product is widened to
    // long long before multiplying.
    if (!trace_dump_begin(&d, id, count, (long long)count * WTRACE_ENTRY_BUDGET_BYTES))
        return;
    reply_text_appendf(&d.text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                       (ull)total, available_of(total, TRACE_WTRACE_RECORDS));
    trace_dump_walk(&d, total, TRACE_WTRACE_RECORDS, 0, newest, [&](uint64_t seq) {
        // The mask stands in for a modulo, which holds only while the record count is a power of
        // two: with 8 records, sequence 13 lands in slot 13 & 7 = 5.
        const WtraceRecord *r = &s->wtrace[seq & (TRACE_WTRACE_RECORDS - 1u)];
        // The address window is half-open: lo is included, hi is not. The return leaves only the
        // lambda, so the walk goes on and the record is not counted in emitted.
        if (r->addr < lo || r->addr >= hi || !trace_dump_frame_passes(r->frame, frame_lo, frame_hi))
            return;
        // The format string and the argument list must stay in the same order and number. The
        // width and DMA channel are cast to match %u and %d.
        reply_text_appendf(&d.text,
                           "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                           "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                           "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                           "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                           "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"frame\":%u,"
                           "\"w\":%u,\"dma_ch\":%d}",
                           trace_dump_sep(&d), (ull)r->seq, r->addr, r->old_value, r->new_value, r->ra, r->func, r->pc,
                           r->cpu_pc, r->sp, r->v0, r->v1, r->a0, r->a1, r->a2, r->a3, r->t0, r->t1, r->s0, r->s1,
                           r->s2, r->s3, r->s4, r->s5, r->frame, (unsigned)r->width_bytes, (int)r->dma_ch);
        // Counts printed records only, so the closing "emitted" can be smaller than "available"
        // when filters drop some.
        d.emitted++;
    });
    reply_text_appendf(&d.text, "],\"emitted\":%u}", (unsigned)d.emitted);
    reply_text_send(&d.text, id);
}

void handle_wtrace_stats(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    trace_dump_send_stats(id, s->wtrace_total, TRACE_WTRACE_RECORDS, s->wtrace_range_count);
}

void handle_wtrace_clear(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    // Must come before the total is reset: the old total tells the helper how much of the ring was
    // written, and a zero there would leave it nothing to go by.
    trace_store_zero_written(s->wtrace, sizeof(WtraceRecord), s->wtrace_total, TRACE_WTRACE_RECORDS);
    __atomic_store_n(&s->wtrace_total, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&s->wtrace_head, 0, __ATOMIC_RELAXED);
    send_ok(id);
}

/* ---- All-writes trace ------------------------------------------------------------------ */

void handle_wtrace_all_dump(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    if (!s->wtrace_all) {
        debug_reply_error(id, "wtrace_all not initialized");
        return;
    }
    uint32_t lo, hi;
    trace_dump_address_window(line, &lo, &hi);
    const int count = json_get_int_clamped(line, "count", WTRACE_DUMP_DEFAULT_COUNT, 1, WTRACE_DUMP_MAX_COUNT);
    const int newest = json_get_int(line, "newest", 0);
    const uint64_t total = s->wtrace_all_total;
    TraceDump d;
    if (!trace_dump_begin(&d, id, count, (long long)count * WTRACE_ALL_ENTRY_BUDGET_BYTES))
        return;
    reply_text_appendf(&d.text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                       (ull)total, available_of(total, TRACE_WTRACE_ALL_RECORDS));
    // The 0 is the lowest sequence number asked for, so this dump sets no lower limit of its own.
    trace_dump_walk(&d, total, TRACE_WTRACE_ALL_RECORDS, 0, newest, [&](uint64_t seq) {
        const WtraceAllRecord *r = &s->wtrace_all[seq & (TRACE_WTRACE_ALL_RECORDS - 1u)];
        if (r->addr < lo || r->addr >= hi)
            return;
        reply_text_appendf(&d.text,
                           "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                           "\"frame\":%u,\"w\":%u}",
                           trace_dump_sep(&d), (ull)r->seq, r->addr, r->new_value, r->pc, r->ra, r->frame,
                           (unsigned)r->width_bytes);
        d.emitted++;
    });
    reply_text_appendf(&d.text, "],\"emitted\":%u}", (unsigned)d.emitted);
    reply_text_send(&d.text, id);
}

void handle_wtrace_all_stats(int id, const char *line)
{
    // This trace records every store and has no armed ranges, so -1 goes where the other two pass
    // their range count.
    trace_dump_send_stats(id, debug_trace_store()->wtrace_all_total, TRACE_WTRACE_ALL_RECORDS, -1);
}

void handle_wtrace_all_reset(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    trace_store_zero_written(s->wtrace_all, sizeof(WtraceAllRecord), s->wtrace_all_total, TRACE_WTRACE_ALL_RECORDS);
    __atomic_store_n(&s->wtrace_all_total, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&s->wtrace_all_head, 0, __ATOMIC_RELAXED);
    send_ok(id);
}

/* ---- Transition trace ------------------------------------------------------------------- */

void handle_wtrace_trans_dump(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    if (!s->wtrace_trans) {
        debug_reply_error(id, "wtrace_trans not initialized");
        return;
    }
    uint32_t lo, hi;
    trace_dump_address_window(line, &lo, &hi);
    const int count = json_get_int_clamped(line, "count", WTRACE_DUMP_DEFAULT_COUNT, 1, WTRACE_DUMP_MAX_COUNT);
    const int newest = json_get_int(line, "newest", 0);
    // Kept at 64 bits like the sequence numbers themselves, so a client can resume from a number
    // beyond the 32-bit range.
    uint64_t seq_lo = 0;
    json_get_number(line, "seq_lo", &seq_lo); /* the walk raises it to the oldest held */
    const uint64_t total = s->wtrace_trans_total;
    TraceDump d;
    // Stays positive at the smallest count: one entry gives 448 - 192 = 256 bytes, and 2048
    // entries give 917312.
    const long long budget = (long long)count * WTRACE_TRANS_ENTRY_BUDGET_BYTES - WTRACE_TRANS_BUDGET_LESS_BYTES;
    if (!trace_dump_begin(&d, id, count, budget))
        return;
    reply_text_appendf(&d.text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                       (ull)total, (ull)available_of(total, TRACE_WTRACE_TRANS_RECORDS));
    trace_dump_walk(&d, total, TRACE_WTRACE_TRANS_RECORDS, seq_lo, newest, [&](uint64_t seq) {
        const WtraceTransRecord *r = &s->wtrace_trans[seq & (TRACE_WTRACE_TRANS_RECORDS - 1u)];
        if (r->addr < lo || r->addr >= hi)
            return;
        reply_text_appendf(&d.text,
                           "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
                           "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                           "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,"
                           "\"w\":%u}",
                           trace_dump_sep(&d), (ull)r->seq, r->addr, r->old_value, r->new_value, r->pc, r->func, r->ra,
                           r->sp, r->s0, r->s1, r->s2, r->s3, r->stk20, r->stk40, r->frame, (unsigned)r->width_bytes);
        d.emitted++;
    });
    reply_text_appendf(&d.text, "],\"emitted\":%d}", d.emitted);
    reply_text_send(&d.text, id);
}

void handle_wtrace_trans_stats(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    trace_dump_send_stats(id, s->wtrace_trans_total, TRACE_WTRACE_TRANS_RECORDS, s->wtrace_trans_range_count);
}

void handle_wtrace_trans_reset(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    // Uses the total as it stood before the reset below, so the order of these two steps matters.
    trace_store_zero_written(s->wtrace_trans, sizeof(WtraceTransRecord), s->wtrace_trans_total,
                             TRACE_WTRACE_TRANS_RECORDS);
    s->wtrace_trans_total = 0;
    send_ok(id);
}
