/* wtrace_boot_commands.cpp: the boot write trace's commands: its dump, its
** per-address summary, its statistics and its reset. The boot trace keeps
** the first 262,144 writes into the write-trace ranges in order and then
** only counts them (debug/bus_trace_recorders.cpp); record i of the store
** is its i-th write.
**
** Summary, per distinct address in order of first appearance (at most
** max_addrs; a write to one more address sets "overflow" and is skipped):
**   first write    writes 1, first_ and last_ fields, min = max = or = new,
**                  transitions [new]
**   later writes   writes + 1, last_ fields, new appended to transitions
**                  when it differs from the last new (8 kept, all counted),
**                  min, max, or
**   every write    0xFF sets has_ff, 0xFFFF has_ffff; a non-zero new counts
**                  and the first one is kept
*/
#include <stdint.h>
#include <stdlib.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/trace_dump.h"
#include "debug/trace_store.h"

// Requests read the boot trace from the shared store without changing it, apart from the reset.
// The dump walks the records and prints those inside the address window; the summary scans them
// from oldest to newest and folds them into one entry per address, found through a small hash
// table, then prints the entries. Both build their text in a budgeted buffer and send it once at
// the end. Statistics and reset work on the counters, and the reset wipes the records before it
// zeroes the count that says how many there are.
#define BOOT_DUMP_DEFAULT_COUNT 256
#define BOOT_DUMP_MAX_COUNT 1024
#define BOOT_ENTRY_BUDGET_BYTES 512
#define SUMMARY_DEFAULT_ADDRS 256
#define SUMMARY_MAX_ADDRS 1024
#define SUMMARY_ENTRY_BUDGET_BYTES 768
#define SUMMARY_TRANSITION_EXTRA_BYTES 448
#define SUMMARY_TRANSITIONS_KEPT 8
// Must stay a power of two, because probing wraps with a mask. At most 1024 addresses are entered,
// so at least half the slots stay free and a search for an unknown address ends at one of them.
#define SUMMARY_HASH_SLOTS 2048u /* twice the most addresses: probes stay short */

typedef unsigned long long ull;

/* The boot trace with the request's address window; null after the
** error is answered when the store does not exist. */
static const DebugTraceStore *boot_trace(int id, const char *line, uint32_t *lo, uint32_t *hi)
{
    const DebugTraceStore *s = debug_trace_store();
    if (!s->wtrace_boot) {
        debug_reply_error(id, "boot trace not initialized");
        return NULL;
    }
    // The window is half open: both users keep an address when it is at least lo and below hi.
    trace_dump_address_window(line, lo, hi);
    return s;
}

void handle_wtrace_boot_dump(int id, const char *line)
{
    uint32_t lo, hi;
    const DebugTraceStore *s = boot_trace(id, line, &lo, &hi);
    if (!s)
        return;
    const int count = json_get_int_clamped(line, "count", BOOT_DUMP_DEFAULT_COUNT, 1, BOOT_DUMP_MAX_COUNT);
    const int newest = json_get_int(line, "newest", 0);
    const uint32_t stored = s->wtrace_boot_stored;
    TraceDump d;
    // The text budget grows with the requested count: the default of 256 entries asks for 131072
    // bytes. On failure the handler returns without a reply of its own.
    if (!trace_dump_begin(&d, id, count, (long long)count * BOOT_ENTRY_BUDGET_BYTES))
        return;
    reply_text_appendf(&d.text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id,
                       (ull)s->wtrace_boot_total, stored);
    trace_dump_walk(&d, stored, TRACE_WTRACE_BOOT_RECORDS, 0, newest, [&](uint64_t index) {
        const WtraceRecord *r = &s->wtrace_boot[index];
        // A record outside the window returns before "emitted" is raised, so the count covers
        // printed records only.
        if (r->addr < lo || r->addr >= hi)
            return;
        reply_text_appendf(&d.text,
                           "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                           "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                           "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                           "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                           trace_dump_sep(&d), (ull)r->seq, r->addr, r->old_value, r->new_value, r->ra, r->func, r->pc,
                           r->cpu_pc, r->sp, r->v0, r->v1, r->a0, r->a1, r->a2, r->a3, r->t0, r->t1, r->frame,
                           (unsigned)r->width_bytes);
        d.emitted++;
    });
    reply_text_appendf(&d.text, "],\"emitted\":%u}", (unsigned)d.emitted);
    reply_text_send(&d.text, id);
}

/* ---- Summary ----------------------------------------------------------------------- */

typedef struct BootAddress {
    // An entry starts zeroed from calloc. The flags, the non-zero counter and the later OR
    // operations rely on that, since the first write does not set them separately.
    uint32_t addr;
    uint64_t writes, first_seq, last_seq;
    uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func;
    uint32_t first_frame, last_frame, first_w, last_w;
    uint32_t nonzero_writes, min_new, max_new, or_new;
    int has_ff, has_ffff;
    // These four fields have meaning only when nonzero_writes is above 0, and the output leaves
    // them out otherwise.
    uint64_t first_nonzero_seq;
    uint32_t first_nonzero_new, first_nonzero_pc, first_nonzero_frame;
    uint32_t transitions[SUMMARY_TRANSITIONS_KEPT];
    // Counts every change, so it can exceed the number of values kept in the array above.
    uint32_t transition_count;
} BootAddress;

// Entries fill in order of first appearance, and the hash slots only point into them, so output
// order does not depend on the hash. The structure must be zeroed before use, as a zero slot means
// free.
typedef struct BootSummary {
    BootAddress entry[SUMMARY_MAX_ADDRS];
    int16_t slot[SUMMARY_HASH_SLOTS]; /* entry index + 1; 0 free */
    int distinct;
    int overflow;
} BootSummary;

/* The entry of addr, a new one while fewer than max_addrs exist, else null. */
static BootAddress *summary_entry(BootSummary *sum, uint32_t addr, int max_addrs, int *is_new)
{
    // The multiplication wraps at 32 bits and its top 11 bits give a slot from 0 to 2047. Address
    // 1 gives 0x9E3779B1 >> 21, which is slot 1265.
    uint32_t h = (addr * 0x9E3779B1u) >> 21; /* 11 bits: SUMMARY_HASH_SLOTS */
    // Linear probing: a slot taken by another address moves the search on by one, and slot 2047 is
    // followed by slot 0. Entries are never removed, so a free slot proves the address is unknown.
    for (;; h = (h + 1) & (SUMMARY_HASH_SLOTS - 1u)) {
        const int k = sum->slot[h];
        if (k == 0)
            break;
        if (sum->entry[k - 1].addr == addr) {
            *is_new = 0;
            return &sum->entry[k - 1];
        }
    }
    // Tested after the search, so addresses already entered are still found once the limit is
    // reached.
    if (sum->distinct >= max_addrs)
        return NULL;
    BootAddress *e = &sum->entry[sum->distinct++];
    e->addr = addr;
    // The count has just been raised, so it equals the new entry's index plus one, as the slot
    // format requires. The largest value, 1024, fits in 16 bits.
    sum->slot[h] = (int16_t)sum->distinct;
    *is_new = 1;
    return e;
}

static void summary_add(BootAddress *e, const WtraceRecord *r, int is_new)
{
    const uint32_t v = r->new_value;
    if (is_new) {
        e->writes = 1;
        e->first_seq = r->seq;
        e->first_new = v;
        e->first_pc = r->pc;
        e->first_ra = r->ra;
        e->first_func = r->func;
        e->first_frame = r->frame;
        e->first_w = r->width_bytes;
        e->min_new = e->max_new = e->or_new = v;
        e->transitions[0] = v;
        e->transition_count = 1;
    } else {
        e->writes++;
        // Compared with the previous value, which is why last_new is overwritten further down and
        // not before. Writes of 5, 5, 7, 5 give transitions 5, 7, 5 and a count of 3.
        if (v != e->last_new) {
            // The ninth and later changes are counted but not stored, which keeps the index inside
            // the array.
            if (e->transition_count < SUMMARY_TRANSITIONS_KEPT)
                e->transitions[e->transition_count] = v;
            e->transition_count++;
        }
        e->min_new = v < e->min_new ? v : e->min_new;
        e->max_new = v > e->max_new ? v : e->max_new;
        e->or_new |= v;
    }
    e->last_seq = r->seq;
    e->last_new = v;
    e->last_pc = r->pc;
    e->last_ra = r->ra;
    e->last_func = r->func;
    e->last_frame = r->frame;
    e->last_w = r->width_bytes;
    // The whole 32-bit value must match: 0x1FF does not set has_ff. Once set, a flag stays set.
    e->has_ff |= v == 0xFFu;
    e->has_ffff |= v == 0xFFFFu;
    if (v != 0) {
        // Must run before the counter is raised, as a count of zero is what identifies the first
        // non-zero write.
        if (e->nonzero_writes == 0) {
            e->first_nonzero_seq = r->seq;
            e->first_nonzero_new = v;
            e->first_nonzero_pc = r->pc;
            e->first_nonzero_frame = r->frame;
        }
        e->nonzero_writes++;
    }
}

static void put_summary_entry(ReplyText *t, const BootAddress *e, int first, size_t transitions_stop_bytes)
{
    reply_text_appendf(
        t,
        "%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%08X\","
        "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\","
        "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,"
        "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
        "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
        first ? "" : ",", e->addr, (ull)e->writes, (ull)e->first_seq, (ull)e->last_seq, e->first_new, e->last_new,
        e->first_pc, e->last_pc, e->first_ra, e->last_ra, e->first_func, e->last_func, e->first_frame, e->last_frame,
        e->first_w, e->last_w, e->nonzero_writes, e->min_new, e->max_new, e->or_new, e->has_ff ? "true" : "false",
        e->has_ffff ? "true" : "false");
    if (e->nonzero_writes)
        reply_text_appendf(t,
                           ",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":\"0x%08X\","
                           "\"first_nonzero_frame\":%u",
                           (ull)e->first_nonzero_seq, e->first_nonzero_new, e->first_nonzero_pc, e->first_nonzero_frame);
    reply_text_appendf(t, ",\"transitions\":[");
    const uint32_t kept =
        e->transition_count < SUMMARY_TRANSITIONS_KEPT ? e->transition_count : SUMMARY_TRANSITIONS_KEPT;
    // The list ends at the kept values or at the byte limit, whichever comes first. The
    // transition_count that follows still gives the full number of changes.
    for (uint32_t i = 0; i < kept && t->length_bytes < transitions_stop_bytes; i++)
        reply_text_appendf(t, "%s\"0x%08X\"", i ? "," : "", e->transitions[i]);
    reply_text_appendf(t, "],\"transition_count\":%u}", e->transition_count);
}

void handle_wtrace_boot_summary(int id, const char *line)
{
    uint32_t lo, hi;
    const DebugTraceStore *s = boot_trace(id, line, &lo, &hi);
    if (!s)
        return;
    const int max_addrs = json_get_int_clamped(line, "max_addrs", SUMMARY_DEFAULT_ADDRS, 1, SUMMARY_MAX_ADDRS);
    // Zeroed memory gives an empty table: free slots, no entries and no overflow. The structure
    // holds 1024 entries, which is large for a stack.
    BootSummary *sum = (BootSummary *)calloc(1, sizeof *sum);
    if (!sum) {
        debug_reply_error(id, "oom");
        return;
    }
    const uint32_t stored = s->wtrace_boot_stored;
    for (uint32_t i = 0; i < stored; i++) {
        const WtraceRecord *r = &s->wtrace_boot[i];
        if (r->addr < lo || r->addr >= hi)
            continue;
        int is_new = 0;
        BootAddress *e = summary_entry(sum, r->addr, max_addrs, &is_new);
        if (!e) {
            sum->overflow = 1;
            // The scan goes on after an overflow, because later records may belong to addresses
            // that already have an entry.
            continue;
        }
        summary_add(e, r, is_new);
    }
    /* Entries stop once the text reaches 768 bytes per distinct address. */
    const size_t budget = (size_t)sum->distinct * SUMMARY_ENTRY_BUDGET_BYTES;
    ReplyText t;
    // For 3 addresses the budget is 2304 bytes and the buffer 2752. The budget decides whether
    // another entry may start, and the extra 448 bytes lie beyond that point.
    if (!reply_text_begin(&t, (long long)(budget + SUMMARY_TRANSITION_EXTRA_BYTES), id)) {
        free(sum);
        return;
    }
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[",
                       id, (ull)s->wtrace_boot_total, stored, sum->distinct, sum->overflow ? "true" : "false");
    // Stopping on the budget can leave fewer entries in the array than "distinct" announces.
    for (int i = 0; i < sum->distinct && t.length_bytes < budget; i++)
        put_summary_entry(&t, &sum->entry[i], i == 0, budget + SUMMARY_TRANSITION_EXTRA_BYTES);
    reply_text_appendf(&t, "]}");
    free(sum);
    reply_text_send(&t, id);
}

void handle_wtrace_boot_stats(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    const uint64_t total = s->wtrace_boot_total;
    // Only counters are read, so this works without the check that the record array exists. Writes
    // that were counted but not stored still move newest_seq: a total of 300000 gives 299999. A
    // total of 0 reports 0 instead of wrapping.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,"
                          "\"ranges\":%d,\"full\":%s}",
                          id, (ull)total, s->wtrace_boot_stored, (int)TRACE_WTRACE_BOOT_RECORDS,
                          (ull)(total ? total - 1 : 0), s->wtrace_boot_range_count,
                          s->wtrace_boot_stored >= TRACE_WTRACE_BOOT_RECORDS ? "true" : "false");
}

void handle_wtrace_boot_reset(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    // Uses the stored count to know how many records to wipe, so it has to come before that count
    // is set to 0. The configured ranges are left in place.
    trace_store_zero_written(s->wtrace_boot, sizeof(WtraceRecord), s->wtrace_boot_stored, TRACE_WTRACE_BOOT_RECORDS);
    s->wtrace_boot_total = 0;
    s->wtrace_boot_stored = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
