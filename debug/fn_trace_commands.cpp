/* fn_trace_commands.cpp: the function-trace commands: the armed function
** trace the dispatch loop keeps (dispatch/fntrace.h: arm targets, dump,
** clear), the function entry and exit rings with their filter and
** statistics, and the call-focus ring (debug/trace_store.h).
** Nothing in this system writes the entry, exit and call-focus rings, so
** their dumps answer empty lists; the armed trace is live.
*/
#include <stdint.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "debug/trace_store.h"
#include "dispatch/fntrace.h"

#define FNTRACE_DUMP_DEFAULT_COUNT 256
#define FNTRACE_DUMP_REPLY_BYTES (4u << 20)
// 256 bytes below the 4 MiB reply size. One record takes less than 200 characters, so a record
// begun at this mark still leaves room for the closing part with the emitted count.
#define FNTRACE_DUMP_STOP_BYTES 0x3FFF00u
#define FNTRACE_ARMED_REPLY_BYTES 2048u
#define FN_TAIL_DEFAULT_COUNT 64
#define FN_TAIL_MAX_COUNT 256
#define CALL_FOCUS_DEFAULT_COUNT 128
#define CALL_FOCUS_MAX_COUNT 512

// Makes 64-bit values match %llu on platforms where uint64_t is another type.
typedef unsigned long long ull;

static uint64_t clamp_u64(uint64_t v, uint64_t lo, uint64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

/* ---- Armed function trace ------------------------------------------------- */

void handle_fntrace_arm(int id, const char *line)
{
    uint32_t target = 0;
    if (!json_get_hex(line, "target", &target)) {
        debug_reply_error(id, "missing target");
        return;
    }
    if (target == 0) {
        fntrace_arm_clear();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
        return;
    }
    fntrace_arm(target);
    // The count is read after arming, so it shows the state the request left behind.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target,
                          fntrace_arm_count());
}

void handle_fntrace_arm_clear(int id, const char *line)
{
    fntrace_arm_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_fntrace_armed(int id, const char *line)
{
    // Read once and used for both the "count" key and the loop, so the number and the list agree.
    const uint32_t count = fntrace_arm_count();
    ReplyText t;
    // The slack is taken off the request so that text and slack together stay at 2,048 bytes.
    if (!reply_text_begin(&t, FNTRACE_ARMED_REPLY_BYTES - REPLY_TEXT_SLACK_BYTES, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, count);
    for (uint32_t i = 0; i < count; i++)
        reply_text_appendf(&t, "%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

void handle_fntrace_clear(int id, const char *line)
{
    fntrace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* Map of fntrace_dump:
**   no "seq_lo"/"seq_hi": newest first, from total - 1 down to the oldest held
**   either key:           oldest first over [lo, hi), hi = seq_hi when
**                         1 <= seq_hi <= total else total, lo = seq_lo (0)
**                         raised to the oldest held and lowered to hi
** Both stop after `count` records whose target is in [target_lo, target_hi). */
void handle_fntrace_dump(int id, const char *line)
{
    // Without a ring the total is taken as 0 whatever the counter says, which leaves nothing to
    // walk in the default order and so keeps the null pointer from being indexed.
    const uint64_t total = g_fntrace_ring ? g_fntrace_seq : 0;
    const uint64_t available = total < FNTRACE_RING_RECORDS ? total : FNTRACE_RING_RECORDS;
    const uint64_t oldest = total - available;
    // These defaults stand when the keys are missing. The upper bound is exclusive, so to select a
    // single function at 0x80010000 a request sends target_lo 0x80010000 and target_hi 0x80010001.
    uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
    json_get_hex(line, "target_lo", &target_lo);
    json_get_hex(line, "target_hi", &target_hi);
    const int count =
        json_get_int_clamped(line, "count", FNTRACE_DUMP_DEFAULT_COUNT, 1, (int)FNTRACE_RING_RECORDS);
    uint64_t seq_lo = 0, seq_hi = 0;
    // Presence is kept apart from the value, because a seq_lo of 0 is a valid request for the
    // oldest-first order and must not look like a missing key.
    const int has_lo = json_get_number(line, "seq_lo", &seq_lo);
    const int has_hi = json_get_number(line, "seq_hi", &seq_hi);
    const int by_range = has_lo || has_hi;
    // Both stay 0 in the newest-first order, and the reply then reports seq_lo and seq_hi as 0.
    uint64_t lo = 0, hi = 0;
    if (by_range) {
        hi = has_hi && seq_hi >= 1 && seq_hi <= total ? seq_hi : total;
        lo = clamp_u64(has_lo ? seq_lo : 0, oldest, hi);
    }

    ReplyText t;
    if (!reply_text_begin(&t, FNTRACE_DUMP_REPLY_BYTES, id))
        return;
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                       "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
                       id, (ull)total, (ull)available, (ull)lo, (ull)hi, target_lo, target_hi, fntrace_arm_count());
    const uint64_t first = by_range ? lo : oldest;
    const uint64_t end = by_range ? hi : total;
    int emitted = 0;
    for (uint64_t i = 0; i < end - first && emitted < count; i++) {
        // Checked before each record. A large count can reach this limit first, and "emitted" then
        // tells how many records were really written.
        if (t.length_bytes > FNTRACE_DUMP_STOP_BYTES)
            break;
        // Newest first counts down from the end: with a total of 300, i 0 gives record 299 and i 1
        // gives 298.
        const uint64_t s = by_range ? first + i : end - 1 - i;
        // Masking works as a modulo here because FNTRACE_RING_RECORDS is used as a power of two.
        // The sequence printed is the walk's own number, not one stored in the record.
        const FntraceRecord *r = &g_fntrace_ring[s & (FNTRACE_RING_RECORDS - 1u)];
        if (r->pc < target_lo || r->pc >= target_hi)
            continue;
        reply_text_appendf(&t,
                           "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                           "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\","
                           "\"frame\":%u}",
                           emitted ? "," : "", (ull)s, r->pc, r->ra, r->a0, r->a1, r->a2, r->a3, r->s3, r->sp,
                           r->frame);
        emitted++;
    }
    reply_text_appendf(&t, "],\"emitted\":%d}\n", emitted);
    reply_text_send(&t, id);
}

/* ---- Function entry and exit rings ---------------------------------------- */

void handle_fn_filter(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    json_get_hex(line, "lo", &s->fn_filter_lo);
    json_get_hex(line, "hi", &s->fn_filter_hi);
    s->fn_filter_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}\n", id,
                          s->fn_filter_lo, s->fn_filter_hi, s->fn_filter_active);
}

void handle_fn_disable(int id, const char *line)
{
    // Only the flag changes. The bounds survive, and a later fn_filter request without keys brings
    // the same range back.
    debug_trace_store()->fn_filter_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

/* The counts, the stack top and every counter to 0; the filter stays. */
void handle_fn_clear(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    // The rings are wiped while the totals still hold, since the totals tell how many records were
    // written. Resetting the totals first would leave old records in the slots.
    trace_store_zero_written(s->fn_entry, sizeof(FnEntryRecord), s->fn_entry_total, TRACE_FN_ENTRY_RECORDS);
    trace_store_zero_written(s->fn_exit, sizeof(FnExitRecord), s->fn_exit_total, TRACE_FN_EXIT_RECORDS);
    s->fn_entry_total = s->fn_exit_total = 0;
    s->fn_stack_top = 0;
    s->fn_unmatched_returns = s->fn_stack_overflows = s->fn_tail_calls = 0;
    s->fn_direct_seen = s->fn_direct_no_cpu = s->fn_direct_filtered = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Reports the counters, the filter and the ring sizes without changing them. An entry_total above
// entry_capacity means that the oldest entries have been overwritten; the exit pair reads the same
// way.
void handle_fn_stats(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,"
                          "\"unmatched_returns\":%llu,\"stack_overflows\":%llu,\"tail_calls\":%llu,"
                          "\"entry_capacity\":%u,\"exit_capacity\":%u,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\","
                          "\"active\":%d,\"direct_seen\":%llu,\"direct_no_cpu\":%llu,\"direct_filtered\":%llu}\n",
                          id, (ull)s->fn_entry_total, (ull)s->fn_exit_total, s->fn_stack_top,
                          (ull)s->fn_unmatched_returns, (ull)s->fn_stack_overflows, (ull)s->fn_tail_calls,
                          TRACE_FN_ENTRY_RECORDS, TRACE_FN_EXIT_RECORDS, s->fn_filter_lo, s->fn_filter_hi,
                          s->fn_filter_active, (ull)s->fn_direct_seen, (ull)s->fn_direct_no_cpu,
                          (ull)s->fn_direct_filtered);
}

// Shared by the dump and the tail command. The common part ends in a comma, so one of the two
// endings must always follow; the long one adds the call depth and the sequence number of the
// matching exit record.
static void put_fn_entry(ReplyText *t, const FnEntryRecord *r, int first, int with_depth_and_exit)
{
    reply_text_appendf(t,
                       "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                       "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                       "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",",
                       first ? "" : ",", (ull)r->seq, r->func, r->ra, r->a0, r->a1, r->a2, r->a3, r->t1, r->s0, r->s1,
                       r->s2, r->s3);
    if (with_depth_and_exit)
        reply_text_appendf(t, "\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}", r->depth, r->frame, (ull)r->exit_seq);
    else
        reply_text_appendf(t, "\"frame\":%u}", r->frame);
}

// The two overloads let fn_ring_dump format either ring: the record type it is instantiated with
// picks the function.
static void put_dump_record(ReplyText *t, const FnEntryRecord *r, int first)
{
    put_fn_entry(t, r, first, 1);
}

// The exit form carries entry_seq, the link back to the entry record, along with the two return
// value registers.
static void put_dump_record(ReplyText *t, const FnExitRecord *r, int first)
{
    reply_text_appendf(t,
                       "%s{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
                       "\"depth\":%u,\"frame\":%u}",
                       first ? "" : ",", (ull)r->seq, (ull)r->entry_seq, r->func, r->v0, r->v1, r->depth, r->frame);
}

/* fn_entry_dump and fn_exit_dump: records seq_lo .. seq_hi - 1 of the ring
** (seq_lo raised to the oldest held, seq_hi lowered to the total) whose
** function lies in [addr_lo, addr_hi), oldest first, at most count, in a
** text of count x per_record + 256 bytes that takes no further record once
** it is within per_record bytes of its end. */
template <typename R>
static void fn_ring_dump(int id, const char *line, const R *ring, uint64_t total, uint64_t capacity,
                         long long per_record)
{
    // The ring is checked before the request is parsed, so a missing ring is reported as an error
    // and not as an empty list.
    if (!ring) {
        debug_reply_error(id, "not initialized");
        return;
    }
    const uint64_t oldest = trace_store_oldest_held(total, capacity);
    uint64_t lo = 0, hi = 0;
    uint32_t addr_lo = 0, addr_hi = 0;
    int count = 0;
    fn_dump_parse(line, total, &lo, &hi, &addr_lo, &addr_hi, &count);
    // The bounds are limited separately, and a request lying wholly before the oldest record ends
    // with lo above hi. The loop compares seq with hi instead of taking a difference, so that case
    // simply lists nothing.
    if (lo < oldest)
        lo = oldest;
    if (hi > total)
        hi = total;
    // Computed as long long so that a large count cannot overflow int. For 64 entry records this
    // is 64 x 640 + 256 = 41,216 bytes, and the loop stops taking records at 40,576.
    const long long text_bytes = (long long)count * per_record + 256;
    ReplyText t;
    if (!reply_text_begin(&t, text_bytes, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                           "\"entries\":[", id, (ull)total, (ull)oldest, (ull)lo, (ull)hi);
    int emitted = 0;
    for (uint64_t seq = lo; seq < hi && emitted < count; seq++) {
        if ((long long)t.length_bytes >= text_bytes - per_record)
            break;
        const R *r = &ring[seq % capacity];
        // Records outside the address range do not count toward the limit, so the walk goes on
        // past them until count records match or hi is reached.
        if (r->func < addr_lo || r->func >= addr_hi)
            continue;
        // The flag comes from the number already written, not from seq, because the first records
        // of the range may have been filtered out.
        put_dump_record(&t, r, emitted == 0);
        emitted++;
    }
    reply_text_appendf(&t, "],\"emitted\":%d}", emitted);
    reply_text_send(&t, id);
}

void handle_fn_entry_dump(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    // An entry record prints in about 300 characters at most, so 640 bytes for each leaves a wide
    // margin. The exit dump gets by with 512, as its records have fewer fields.
    fn_ring_dump(id, line, s->fn_entry, s->fn_entry_total, TRACE_FN_ENTRY_RECORDS, 640);
}

void handle_fn_exit_dump(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    fn_ring_dump(id, line, s->fn_exit, s->fn_exit_total, TRACE_FN_EXIT_RECORDS, 512);
}

// Lists the newest entries in rising order, in the short form without depth and exit link. There
// is no address filter here; fn_entry_dump has one.
void handle_fn_entry_tail(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    if (!s->fn_entry) {
        debug_reply_error(id, "not initialized");
        return;
    }
    const int count = json_get_int_clamped(line, "count", FN_TAIL_DEFAULT_COUNT, 1, FN_TAIL_MAX_COUNT);
    const uint64_t total = s->fn_entry_total;
    const uint64_t oldest = trace_store_oldest_held(total, TRACE_FN_ENTRY_RECORDS);
    // With 100 entries recorded and count 64, the walk starts at 36. With only 10 recorded it
    // starts at the oldest held, and no subtraction goes below zero.
    const uint64_t first = total - oldest > (uint64_t)count ? total - (uint64_t)count : oldest;
    // The text is 512 bytes longer than this mark, while a short record needs about 250. With
    // count 1 the mark is 256, still beyond the length of the head, so that one record is written.
    const long long stop_at = (long long)count * 512 - 256;
    ReplyText t;
    if (!reply_text_begin(&t, (long long)count * 512 + 256, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    int emitted = 0;
    for (uint64_t seq = first; seq < total; seq++) {
        if ((long long)t.length_bytes >= stop_at)
            break;
        const FnEntryRecord *r = &s->fn_entry[seq % TRACE_FN_ENTRY_RECORDS];
        // Skips a slot whose stored number is not the one expected at this place in the ring.
        if (r->seq != seq)
            continue;
        put_fn_entry(&t, r, emitted == 0, 0);
        emitted++;
    }
    reply_text_appendf(&t, "],\"emitted\":%d}", emitted);
    reply_text_send(&t, id);
}

/* ---- Call-focus ring ------------------------------------------------------ */

static void put_call_focus(ReplyText *t, const CallFocusRecord *r, int first)
{
    reply_text_appendf(
        t,
        "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"sp\":\"0x%08X\","
        "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
        "\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\","
        "\"obj\":\"0x%08X\",\"obj10\":\"0x%08X\",\"obj14\":\"0x%08X\",\"obj18\":\"0x%08X\",\"obj30\":\"0x%08X\",",
        first ? "" : ",", (ull)r->seq, r->func, r->ra, r->pc, r->frame, r->sp, r->v0, r->v1, r->a0, r->a1, r->a2,
        r->a3, r->t0, r->t1, r->s0, r->s1, r->s2, r->s3, r->stk10, r->stk14, r->stk18, r->stk20, r->stk40, r->obj,
        r->obj10, r->obj14, r->obj18, r->obj30);
    reply_text_appendf(
        t,
        "\"obj30_0\":%u,\"obj30_1\":%u,\"obj34\":%u,\"obj35\":%u,\"obj36\":%u,\"obj37\":%u,\"obj38\":%u,"
        "\"obj3c\":\"0x%08X\",\"obj40\":\"0x%08X\",\"obj44\":%u,\"obj45\":%u,\"obj46\":%u,\"obj49\":%u,\"obj4a\":%u,"
        "\"obj50\":%u,\"obje0\":%u,\"obje3\":%u,\"obje4\":%u,\"obje5\":%u,\"obje6\":%u,\"obje8\":%u,\"obje9\":%u,"
        "\"objea\":%u}",
        r->obj30_0, r->obj30_1, r->obj34, r->obj35, r->obj36, r->obj37, r->obj38, r->obj3c, r->obj40, r->obj44,
        r->obj45, r->obj46, r->obj49, r->obj4a, r->obj50, r->obje0, r->obje3, r->obje4, r->obje5, r->obje6, r->obje8,
        r->obje9, r->objea);
}

// Lists call-focus records that pass three tests: sequence range, function, and frame range. The
// sequence range bounds the walk itself, while the other two skip records inside it, and skipped
// records do not use up the count.
void handle_call_focus_dump(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    if (!s->call_focus) {
        debug_reply_error(id, "call_focus not initialized");
        return;
    }
    const uint64_t total = s->call_focus_total;
    const uint64_t oldest = trace_store_oldest_held(total, TRACE_CALL_FOCUS_RECORDS);
    // The defaults cover the whole held range; a request key replaces its own bound only.
    uint64_t lo = oldest, hi = total;
    json_get_number(line, "seq_lo", &lo);
    json_get_number(line, "seq_hi", &hi);
    // Oldest is never above total, so both bounds end inside the held range. A seq_lo past the end
    // becomes total, and a reversed pair fails the loop condition at once; either way the list is
    // empty.
    lo = clamp_u64(lo, oldest, total);
    hi = clamp_u64(hi, oldest, total);
    uint32_t func = 0, func_lo = 0, func_hi = 0xFFFFFFFFu;
    // An exact "func" wins: the range keys are then not even read, and records are tested for
    // equality. Otherwise func_lo is inclusive and func_hi exclusive.
    const int exact = json_get_hex(line, "func", &func);
    if (!exact) {
        json_get_hex(line, "func_lo", &func_lo);
        json_get_hex(line, "func_hi", &func_hi);
    }
    // Half open like the function range: frame_lo 100 with frame_hi 101 selects frame 100 alone.
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    json_get_number(line, "frame_lo", &frame_lo);
    json_get_number(line, "frame_hi", &frame_hi);
    const int count = json_get_int_clamped(line, "count", CALL_FOCUS_DEFAULT_COUNT, 1, CALL_FOCUS_MAX_COUNT);
    const int newest = json_get_int(line, "newest", 0);

    // A record prints in fewer than 1,000 characters, and the text extends 1,280 bytes past this
    // mark, so the last record begun and the closing part both fit. With count 1 the mark is 256,
    // which the head does not reach.
    const long long stop_at = (long long)count * 1280 - 1024;
    ReplyText t;
    if (!reply_text_begin(&t, (long long)count * 1280 + 256, id))
        return;
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,"
                       "\"seq_hi\":%llu,\"entries\":[",
                       id, (ull)total, (ull)(total - oldest), (ull)oldest, (ull)lo, (ull)hi);
    int emitted = 0;
    for (uint64_t i = 0; lo + i < hi && emitted < count; i++) {
        if ((long long)t.length_bytes >= stop_at)
            break;
        // For the range 100 to 110, "newest" visits 109 down to 100, and the default visits 100 up
        // to 109. The direction decides which records remain when count cuts the list short.
        const uint64_t seq = newest ? hi - 1 - i : lo + i;
        const CallFocusRecord *r = &s->call_focus[seq % TRACE_CALL_FOCUS_RECORDS];
        if (r->seq != seq)
            continue;
        if (exact ? r->func != func : (r->func < func_lo || r->func >= func_hi))
            continue;
        if (r->frame < frame_lo || r->frame >= frame_hi)
            continue;
        put_call_focus(&t, r, emitted == 0);
        emitted++;
    }
    reply_text_appendf(&t, "],\"emitted\":%d}", emitted);
    reply_text_send(&t, id);
}

// Reports how far the ring has run without reading a record.
void handle_call_focus_stats(int id, const char *line)
{
    const uint64_t total = debug_trace_store()->call_focus_total;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}", id,
        (ull)total, (int)TRACE_CALL_FOCUS_RECORDS, (ull)trace_store_oldest_held(total, TRACE_CALL_FOCUS_RECORDS),
        (ull)(total ? total - 1 : 0));
}

void handle_call_focus_reset(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    // Wiped before the total is reset, because the total tells how many slots were used. The entry
    // and exit rings and their filter are left alone.
    trace_store_zero_written(s->call_focus, sizeof(CallFocusRecord), s->call_focus_total, TRACE_CALL_FOCUS_RECORDS);
    s->call_focus_total = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
