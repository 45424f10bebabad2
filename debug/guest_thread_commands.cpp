/* guest_thread_commands.cpp: the commands over the server's own guest
** thread rings (debug/guest_thread_rings.h): restore events, thread events,
** saved registers and probe hits, each with its dump and its clear.
** Every dump returns a window of its ring, oldest first unless asked
** otherwise, and stops adding records at a text budget ("emitted" says how
** many were written). Emulation thread only.
*/
#include <stdint.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/guest_thread_rings.h"
#include "debug/reply_text.h"

#define RESTORE_DEFAULT_COUNT 200
// A fixed 4 MiB, because the number of records inside a byte_seq window is not known until the
// ring has been scanned.
#define RESTORE_WINDOW_REPLY_BYTES (4u << 20)
#define THREAD_DEFAULT_COUNT 200
// The cap bounds the reply buffer as well as the list: 2048 records at 1152 bytes each, plus 256,
// make 2359552 bytes.
#define THREAD_MAX_COUNT 2048
#define SREG_DEFAULT_COUNT 256
#define SREG_MAX_COUNT 4096
#define SREG_FIND_DEFAULT_WINDOW 24
// Applies to each side of the match, so a find returns at most 2 * 80 + 1 = 161 records.
#define SREG_FIND_MAX_WINDOW 80
#define PROBE_DEFAULT_COUNT 200

typedef unsigned long long ull;

static uint64_t min_u64(uint64_t a, uint64_t b)
{
    return a < b ? a : b;
}

/* Records held: min(total, capacity). */
static uint64_t held(uint64_t total, uint64_t capacity)
{
    return min_u64(total, capacity);
}

/* A budget of n × per_record + offset bytes (it may be negative: no record). */
static long long budget(uint64_t n, long long per_record, long long offset)
{
    // The arithmetic is signed on purpose. For n = 0 and an offset of -256 the result is -256; in
    // unsigned arithmetic it would be a huge mark that stops nothing.
    return (long long)n * per_record + offset;
}

/* ---- Restore events ------------------------------------------------------ */

static void put_restore(ReplyText *t, const RestoreTraceRecord *r, int first)
{
    // The separator is written in front of the record, so the caller only has to know whether this
    // is the first one, and an early stop leaves no trailing comma.
    reply_text_appendf(t,
                       "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\","
                       "\"cpu_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,"
                       "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
                       "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                       "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
                       "\"in_exc\":%u}",
                       first ? "" : ",", (ull)r->seq, r->kind, restore_kind_name(r->kind), r->jmp, r->target,
                       r->cpu_pc, r->func, r->store_pc, r->byte_seq, r->ra, r->sp, r->v0, r->v1, r->a0, r->a1, r->a2,
                       r->a3, r->s0, r->s1, r->sr, r->epc, r->istat, r->imask, r->frame, (unsigned)r->in_exc);
}

void handle_restore_trace(int id, const char *line)
{
    const uint64_t total = restore_trace_total();
    const uint64_t available = held(total, RESTORE_TRACE_RECORDS);
    // A count of 0 is allowed and returns the totals with an empty list.
    const int count = json_get_int_clamped(line, "count", RESTORE_DEFAULT_COUNT, 0, (int)RESTORE_TRACE_RECORDS);
    const uint64_t n = min_u64((uint64_t)count, available);
    // The mark lies 512 bytes below the buffer size. For n = 200 the buffer holds 102656 bytes and
    // no new record is started past 102144. The test comes before each append, so that gap has to
    // take the last record and the closing brackets.
    const long long stop_after = budget(n, 512, -256);
    ReplyText t;
    if (!reply_text_begin(&t, budget(n, 512, 256), id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total,
                       (ull)available);
    // s is a record's number since the start of the trace, and restore_trace_slot maps it to its
    // place in the ring. With a total of 1000 and n = 200 it runs from 800 to 999; an early stop
    // therefore loses the newest records, not the oldest.
    for (uint64_t s = total - n, i = 0; s < total; s++, i++) {
        if ((long long)t.length_bytes > stop_after)
            break;
        put_restore(&t, restore_trace_slot(s), i == 0);
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

void handle_restore_trace_window(int id, const char *line)
{
    // The default of -1 makes a missing key and a negative value the same error, while 0 can still
    // be asked for.
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) {
        debug_reply_error(id, "missing byte_seq");
        return;
    }
    const int before = json_get_int(line, "before", 8);
    const int after = json_get_int(line, "after", 16);
    // The lower end is worked out in signed 64-bit arithmetic and held at 0, and a negative
    // "before" or "after" counts as 0. For byte_seq 5 with the defaults, 5 - 8 = -3 becomes 0 and
    // the upper end is 21, both ends included.
    const long long lo_signed = (long long)byte_seq - (before > 0 ? before : 0);
    const uint64_t lo = lo_signed > 0 ? (uint64_t)lo_signed : 0;
    const uint64_t hi = (uint64_t)byte_seq + (uint64_t)(after > 0 ? after : 0);

    const uint64_t total = restore_trace_total();
    const uint64_t available = held(total, RESTORE_TRACE_RECORDS);
    ReplyText t;
    if (!reply_text_begin(&t, RESTORE_WINDOW_REPLY_BYTES, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[",
                       id, (ull)total, (ull)available, byte_seq);
    int emitted = 0;
    // byte_seq is a field of the record, not its position in the ring, so every held record is
    // examined instead of jumping to a computed slot.
    for (uint64_t s = total - available; s < total; s++) {
        // Leaves 512 bytes for one more record and the closing members.
        if (t.length_bytes > RESTORE_WINDOW_REPLY_BYTES - 512)
            break;
        const RestoreTraceRecord *r = restore_trace_slot(s);
        if (r->byte_seq < lo || r->byte_seq > hi)
            continue;
        put_restore(&t, r, emitted == 0);
        emitted++;
    }
    reply_text_appendf(&t, "],\"emitted\":%d}", emitted);
    reply_text_send(&t, id);
}

void handle_restore_trace_clear(int id, const char *line)
{
    restore_trace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* ---- Thread events ------------------------------------------------------- */

/* One thread-trace entry, every field of the record in order. */
static void append_thread_entry(ReplyText *t, const ThreadTraceRecord *r, int first)
{
    reply_text_appendf(
        t,
        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
        "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\",\"target_pc\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
        "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
        "\"s3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\","
        "\"saved_a2\":\"0x%08X\",\"saved_a3\":\"0x%08X\",\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\","
        "\"saved_s2\":\"0x%08X\",\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\","
        "\"saved_pc\":\"0x%08X\",\"saved_sr\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\","
        "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
        "\"in_exc\":%u}",
        first ? "" : ",", (ull)r->seq, r->kind, thread_kind_name(r->kind), r->current_tcb, r->target_tcb,
        r->current_state, r->target_state, r->current_ptr, r->target_pc, r->func, r->store_pc, r->ra, r->sp, r->a0,
        r->a1, r->a2, r->a3, r->s0, r->s1, r->s2, r->s3, r->sr, r->epc, r->saved_a0, r->saved_a1, r->saved_a2,
        r->saved_a3, r->saved_s0, r->saved_s1, r->saved_s2, r->saved_s3, r->saved_sp, r->saved_ra, r->saved_pc,
        r->saved_sr, r->task_ptr, r->task_state, r->task_mode, r->task_submode, r->istat, r->imask, r->frame,
        (unsigned)r->in_exc);
}

/* The filters of thread_trace; a filter is on when its key is present. */
struct ThreadFilter {
    // Separate flags are needed because 0 is a legitimate value to look for: "kind":0 must select
    // kind 0, not switch the filter off. The frame range needs no flag, since its defaults cover
    // every frame.
    int has_kind, has_current, has_target, has_tcb;
    uint32_t kind, current_tcb, target_tcb, tcb;
    uint32_t frame_lo, frame_hi;
};

static int thread_matches(const ThreadFilter *f, const ThreadTraceRecord *r)
{
    // Both ends of the frame range are included.
    if (r->frame < f->frame_lo || r->frame > f->frame_hi)
        return 0;
    if (f->has_kind && r->kind != f->kind)
        return 0;
    if (f->has_current && r->current_tcb != f->current_tcb)
        return 0;
    if (f->has_target && r->target_tcb != f->target_tcb)
        return 0;
    // "tcb" accepts a record with that thread on either side. A switch from A to B is found by
    // asking for A or for B, whereas current_tcb and target_tcb each test one side. All filters
    // given must hold together.
    if (f->has_tcb && r->current_tcb != f->tcb && r->target_tcb != f->tcb)
        return 0;
    return 1;
}

/* A number key cut to 32 bits; 1 when present. */
static int number_u32(const char *line, const char *key, uint32_t *out)
{
    // When the key is absent, out is left untouched, so defaults stored there beforehand survive.
    uint64_t v = 0;
    if (!json_get_number(line, key, &v))
        return 0;
    *out = (uint32_t)v;
    return 1;
}

// Chooses a starting record, then walks the ring in either direction until n records are written,
// the range ends or the text budget is reached.
void handle_thread_trace(int id, const char *line)
{
    const uint64_t total = thread_trace_total();
    const uint64_t available = held(total, THREAD_TRACE_RECORDS);
    const uint64_t oldest = total - available;
    const int count = json_get_int_clamped(line, "count", THREAD_DEFAULT_COUNT, 0, THREAD_MAX_COUNT);
    // n is limited to what the ring holds, so that total - n below cannot go under the oldest
    // record.
    uint64_t n = min_u64((uint64_t)count, available);
    const int newest = json_get_int(line, "newest", 0);

    ThreadFilter f = {};
    f.frame_lo = 0;
    f.frame_hi = 0xFFFFFFFFu;
    number_u32(line, "frame_lo", &f.frame_lo);
    number_u32(line, "frame_hi", &f.frame_hi);
    f.has_kind = number_u32(line, "kind", &f.kind);
    f.has_current = number_u32(line, "current_tcb", &f.current_tcb);
    f.has_target = number_u32(line, "target_tcb", &f.target_tcb);
    f.has_tcb = number_u32(line, "tcb", &f.tcb);
    // Frame limits sent with their default values do not count as filtering, as they exclude
    // nothing.
    const int filtering =
        f.has_kind || f.has_current || f.has_target || f.has_tcb || f.frame_lo != 0 || f.frame_hi != 0xFFFFFFFFu;

    uint64_t start, seq_lo = 0;
    if (json_get_number(line, "seq_lo", &seq_lo)) {
        // The start is kept within the records still held. With oldest 900 and total 5000, a
        // seq_lo of 100 becomes 900, and 6000 becomes 5000, which leaves n at 0 and the list
        // empty.
        start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
        n = min_u64(n, total - start);
    } else {
        // A filter may match anywhere, so the scan begins at the oldest record. Without one the
        // last n are wanted: for a total of 5000 and n = 200 it starts at 4800.
        start = filtering ? oldest : total - n;
    }

    // This mark and the buffer size are 1152 bytes apart, one record's allowance. For n = 1 the
    // mark is 256, above the short opening text, so the single record is still written.
    const long long stop_after = budget(n, 1152, -896);
    ReplyText t;
    if (!reply_text_begin(&t, budget(n, 1152, 256), id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total,
                       (ull)available);
    int emitted = 0;
    // i counts records visited and emitted counts those written. They differ under a filter, so
    // both limits are needed.
    for (uint64_t i = 0; i < total - start && (uint64_t)emitted < n; i++) {
        if ((long long)t.length_bytes > stop_after)
            break;
        // With "newest" the walk comes down from the last record and start becomes its lower
        // bound. Combined with seq_lo this gives the latest n records at or after seq_lo, not the
        // n that follow it.
        const uint64_t s = newest ? total - 1 - i : start + i;
        const ThreadTraceRecord *r = thread_trace_slot(s);
        if (filtering && !thread_matches(&f, r))
            continue;
        append_thread_entry(&t, r, emitted == 0);
        emitted++;
    }
    // The oldest number still held lets a client choose a valid seq_lo for its next request.
    reply_text_appendf(&t, "],\"emitted\":%d,\"oldest_seq\":%llu}", emitted, (ull)oldest);
    reply_text_send(&t, id);
}

void handle_thread_trace_clear(int id, const char *line)
{
    thread_trace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* ---- Saved registers ----------------------------------------------------- */

/* The record number the slot of s holds, or not. */
static const SregTraceRecord *sreg_held(uint64_t s)
{
    const SregTraceRecord *r = sreg_trace_slot(s);
    // The slot counts only if the record in it carries the number asked for. If it holds another,
    // the result is null, and the callers step over the gap instead of ending the dump or listing
    // a record under the wrong position.
    return r->seq == s ? r : nullptr;
}

static void put_sreg(ReplyText *t, const SregTraceRecord *r, int first)
{
    reply_text_appendf(
        t,
        "%s{\"seq\":%llu,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\","
        "\"s6\":\"0x%08X\",\"s7\":\"0x%08X\",\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"prev_s2\":\"0x%08X\","
        "\"prev_s3\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\","
        "\"stk28\":\"0x%08X\",\"stk40\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\","
        "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"frame\":%u,\"reason\":%u}",
        first ? "" : ",", (ull)r->seq, r->tcb, r->func, r->ra, r->sp, r->s0, r->s1, r->s2, r->s3, r->s4, r->s5, r->s6,
        r->s7, r->prev_s0, r->prev_s1, r->prev_s2, r->prev_s3, r->a0, r->a1, r->a2, r->a3, r->stk10, r->stk14,
        r->stk18, r->stk1c, r->stk20, r->stk28, r->stk40, r->task_ptr, r->task_state, r->task_mode, r->task_submode,
        r->frame, (unsigned)r->reason);
}

// Works like handle_thread_trace, with two differences: slots are checked through sreg_held, and n
// stays as requested instead of being cut to the records held, so the buffer is sized by the
// request.
void handle_sreg_trace_dump(int id, const char *line)
{
    const uint64_t total = sreg_trace_total();
    const uint64_t available = held(total, SREG_TRACE_RECORDS);
    const uint64_t oldest = total - available;
    const uint64_t n = (uint64_t)json_get_int_clamped(line, "count", SREG_DEFAULT_COUNT, 1, SREG_MAX_COUNT);
    const int newest = json_get_int(line, "newest", 0);
    uint32_t tcb = 0, func_lo = 0, func_hi = 0xFFFFFFFFu, frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    // The tcb and function limits are read as hexadecimal, the frame limits as ordinary numbers.
    const int has_tcb = json_get_hex(line, "tcb", &tcb);
    json_get_hex(line, "func_lo", &func_lo);
    json_get_hex(line, "func_hi", &func_hi);
    number_u32(line, "frame_lo", &frame_lo);
    number_u32(line, "frame_hi", &frame_hi);
    const int filtering =
        has_tcb || func_lo != 0 || frame_lo != 0 || func_hi != 0xFFFFFFFFu || frame_hi != 0xFFFFFFFFu;

    uint64_t start, seq_lo = 0;
    // seq_lo takes precedence and is kept within the held range. In the unfiltered case total > n
    // is tested before the subtraction because the values are unsigned: with a total of 100 and n
    // = 256, total - n would wrap around, so the dump starts at the oldest record.
    if (json_get_number(line, "seq_lo", &seq_lo))
        start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    else if (filtering)
        start = oldest;
    else
        start = total > n && total - n > oldest ? total - n : oldest;

    // For the default count of 256 the buffer has 262400 bytes and the mark is 261376, which
    // leaves 1024 for the last record and the closing text.
    const long long stop_after = budget(n, 1024, -768);
    ReplyText t;
    if (!reply_text_begin(&t, budget(n, 1024, 256), id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[",
                       id, (ull)total, (ull)available, (ull)oldest);
    int emitted = 0;
    for (uint64_t i = 0; i < total - start && (uint64_t)emitted < n; i++) {
        if ((long long)t.length_bytes > stop_after)
            break;
        const SregTraceRecord *r = sreg_held(newest ? total - 1 - i : start + i);
        if (!r)
            continue;
        // The function range excludes its upper end while the frame range includes it: func_lo
        // 0x80010000 with func_hi 0x80010100 takes 0x800100FC but not 0x80010100.
        if (filtering && ((has_tcb && r->tcb != tcb) || r->func < func_lo || r->func >= func_hi ||
                          r->frame < frame_lo || r->frame > frame_hi))
            continue;
        put_sreg(&t, r, emitted == 0);
        emitted++;
    }
    reply_text_appendf(&t, "],\"emitted\":%d}", emitted);
    reply_text_send(&t, id);
}

/* The game's three thread-yield functions. */
static int is_yield_function(uint32_t func)
{
    // The recorded func must equal one of these addresses exactly; an address inside one of the
    // functions does not match.
    return func == 0x800171D4u || func == 0x800223E0u || func == 0x8005B40Cu;
}

// Works in two passes: the first looks for one matching record, the second lists its neighbours by
// record number, always in ascending order. "newest" affects only the direction of the first pass.
void handle_sreg_trace_find(int id, const char *line)
{
    const uint64_t total = sreg_trace_total();
    // An empty trace is answered directly, in a shorter form without "available" or "oldest_seq".
    if (total == 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
        return;
    }
    const uint64_t available = held(total, SREG_TRACE_RECORDS);
    const uint64_t oldest = total - available;
    uint32_t tcb = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    const int has_tcb = json_get_hex(line, "tcb", &tcb);
    number_u32(line, "frame_lo", &frame_lo);
    number_u32(line, "frame_hi", &frame_hi);
    // Both conditions are on by default, so a bare request finds the oldest held record made in a
    // yield function with s0 and s1 both zero. Sending 0 for either key drops that condition.
    const int zero = json_get_int(line, "zero", 1);
    const int yield_only = json_get_int(line, "yield_only", 1);
    const int newest = json_get_int(line, "newest", 0);
    const uint64_t window =
        (uint64_t)json_get_int_clamped(line, "window", SREG_FIND_DEFAULT_WINDOW, 0, SREG_FIND_MAX_WINDOW);

    const SregTraceRecord *match = nullptr;
    // The loop ends at the first match, so with "newest" set it returns the latest matching record
    // and otherwise the earliest.
    for (uint64_t i = 0; i < available && !match; i++) {
        const SregTraceRecord *r = sreg_held(newest ? total - 1 - i : oldest + i);
        if (!r || (has_tcb && r->tcb != tcb) || r->frame < frame_lo || r->frame > frame_hi)
            continue;
        if (yield_only && !is_yield_function(r->func))
            continue;
        // The OR is zero only if both registers are: s0 = 0 with s1 = 4 is passed over.
        if (zero && (r->s0 | r->s1) != 0) /* s0 and s1 tested as one 64-bit word */
            continue;
        match = r;
    }

    // The records on both sides plus the match itself. The default window of 24 gives a span of 49
    // and a buffer of 49 * 640 + 512 = 31872 bytes.
    const long long span = 2 * (long long)window + 1;
    ReplyText t;
    if (!reply_text_begin(&t, span * 640 + 512, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"found\":%s",
                       id, (ull)total, (ull)available, (ull)oldest, match ? "true" : "false");
    // The opening text already says "found":false, so this path only has to add an empty list and
    // close the object.
    if (!match) {
        reply_text_appendf(&t, ",\"entries\":[]}");
        reply_text_send(&t, id);
        return;
    }
    const uint64_t m = match->seq;
    reply_text_appendf(&t, ",\"match_seq\":%llu,\"match_frame\":%u,\"entries\":[", (ull)m, match->frame);
    // Testing window >= m first prevents an unsigned wrap for a match near the start of the trace.
    // With m = 1000, window 24 and oldest 990, the list starts at 990 rather than 976.
    const uint64_t from = window >= m ? oldest : (m - window > oldest ? m - window : oldest);
    // The upper end is exclusive, hence the + 1: for m = 1000 and window 24 it is 1025, or total
    // if that is smaller.
    const uint64_t to = min_u64(total, m + window + 1);
    const long long stop_after = span * 640 - 128;
    int emitted = 0;
    for (uint64_t s = from; s < to; s++) {
        if ((long long)t.length_bytes > stop_after)
            break;
        const SregTraceRecord *r = sreg_held(s);
        // Neighbours are filtered by thread only. The frame, zero and yield conditions chose the
        // match and are not applied again, so the records around it show what led up to it and
        // what followed.
        if (!r || (has_tcb && r->tcb != tcb))
            continue;
        reply_text_appendf(
            &t,
            "%s{\"seq\":%llu,\"frame\":%u,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
            "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"prev_s0\":\"0x%08X\","
            "\"prev_s1\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\","
            "\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"task_state\":\"0x%08X\","
            "\"task_mode\":\"0x%08X\",\"reason\":%u}",
            emitted ? "," : "", (ull)r->seq, r->frame, r->tcb, r->func, r->ra, r->sp, r->s0, r->s1, r->s2, r->s3,
            r->prev_s0, r->prev_s1, r->stk10, r->stk14, r->stk18, r->stk1c, r->stk20, r->stk40, r->task_state,
            r->task_mode, (unsigned)r->reason);
        emitted++;
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

void handle_sreg_trace_stats(int id, const char *line)
{
    const uint64_t total = sreg_trace_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id, (ull)total,
                          (ull)held(total, SREG_TRACE_RECORDS), SREG_TRACE_RECORDS);
}

void handle_sreg_trace_clear(int id, const char *line)
{
    sreg_trace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* ---- Probe hits ---------------------------------------------------------- */

/* One line per record: the ring can hold 65,536 of them. */
void handle_probe_trace(int id, const char *line)
{
    const uint64_t total = probe_trace_total();
    const uint64_t available = held(total, PROBE_TRACE_RECORDS);
    // The whole ring may be requested. Records go straight to the server one by one, so unlike the
    // other dumps there is no text budget here and nothing ends the list early.
    const int count = json_get_int_clamped(line, "count", PROBE_DEFAULT_COUNT, 0, (int)PROBE_TRACE_RECORDS);
    const uint64_t n = min_u64((uint64_t)count, available);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total,
                          (ull)available);
    // The first number, total - n, also marks the record that gets no comma. With n = 0 the loop
    // does not run and the list is empty.
    for (uint64_t s = total - n; s < total; s++) {
        const ProbeTraceRecord *r = probe_trace_slot(s);
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,"
            "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
            "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
            s == total - n ? "" : ",", (ull)r->seq, r->pc, r->func, r->store_pc, r->byte_seq, r->ra, r->sp, r->v0,
            r->v1, r->a0, r->a1, r->a2, r->a3, r->sr, r->epc, r->istat, r->imask, r->frame, (unsigned)r->in_exc);
    }
    debug_server_send_line("]}\n");
}

void handle_probe_clear(int id, const char *line)
{
    probe_trace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
