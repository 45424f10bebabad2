/* dispatch_commands.cpp: the commands about how control reached guest code
** and the BIOS: dispatches to addresses without code (the unknown-dispatch
** ring and its table of distinct addresses), the dispatch statistics, the
** BIOS-call ring, the high-level BIOS tier's call ring, the active BIOS
** image, and the GPU's transfer histories (the first CPU-to-VRAM uploads
** and VRAM-to-CPU reads with the guest context that issued them).
** Owns: the table of dispatched addresses dispatch_check probes; nothing
** fills it in this system (the per-dispatch hook debug_server_trace_dispatch
** records nothing), so it stays empty.
*/
#include <stdint.h>

#include "core/bios_hle.h"
#include "core/memory.h"
#include "debug/crash_trace_rings.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dispatch_loop.h"
#include "gpu/gpu_diag.h"

// Answers debug queries about dispatches, BIOS calls and GPU transfers by turning records kept by
// other modules into JSON. Several handlers work in two modes: without a positive "tail" they give
// totals or a summary, with one they list the latest records, oldest first. Lists are built in a
// ReplyText, whose length is tested before each record so that the array can still be closed.
// These queries read their sources without changing them, except the unknown-dispatch summary,
// which empties and rebuilds its table.
#define LOG_REPLY_BYTES (2u << 20)
#define UNKNOWN_SUMMARY_MAX 200
// 128 bytes short of the 0x200000-byte buffer. The test comes before an entry is added, and an
// entry of at most about 51 characters plus the closing brackets fits in that gap. Each stop value
// has to move with its buffer size and its record format.
#define UNKNOWN_SUMMARY_STOP_BYTES 0x1FFF80u
#define UNKNOWN_TAIL_STOP_BYTES 0x1FFF00u
#define TAIL_MAX_RECORDS 65536u
#define BIOSCALL_COUNTS_STOP_BYTES 0x1FFF00u
// Leaves 512 bytes, twice the gap of the counts list, because a full call record can reach almost
// 250 characters.
#define BIOSCALL_TAIL_STOP_BYTES 0x1FFE00u
#define HLE_REPLY_BYTES (8u << 20)
#define HLE_STOP_BYTES 0x7FFE00u
// Tied to the ring's own size, as a longer list would ask for records already overwritten.
#define HLE_LIST_MAX PSX_HLE_RING_RECORDS
#define DISPATCH_UNIQUE_SLOTS 4096u
#define A0_REPLY_BYTES 65536u
#define A0_STOP_BYTES 65035u
#define C0_REPLY_BYTES 8192u
#define C0_STOP_BYTES 7892u

typedef unsigned long long ull;

/* Dispatched guest addresses, 0 = an empty slot. */
static uint32_t s_dispatch_unique[DISPATCH_UNIQUE_SLOTS];

// Works on unsigned values, so a signed "tail" must be known to be positive before it is cast; a
// negative one would turn into a huge limit.
static uint64_t min_u64(uint64_t a, uint64_t b)
{
    return a < b ? a : b;
}

/* ---- Unknown dispatches ---------------------------------------------------- */

/* The summary hands out the counts it reports (largest first) and then
** rebuilds the table from the ring, so the next summary starts from the
** records still held rather than from all-time counts. */
static void unknown_summary(ReplyText *t, int id)
{
    // The totals go out before the first take, since each take below removes an entry from the
    // table that "unique" counts.
    reply_text_appendf(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"summary\":[", id,
                       (ull)crash_trace_unknown_seq_get(), crash_trace_unknown_unique_count());
    uint32_t physical = 0;
    uint64_t count = 0;
    for (int i = 0; i < UNKNOWN_SUMMARY_MAX && t->length_bytes <= UNKNOWN_SUMMARY_STOP_BYTES; i++) {
        if (!crash_trace_unknown_unique_take_largest(&physical, &count))
            break;
        reply_text_appendf(t, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", i ? "," : "", physical, (ull)count);
    }
    reply_text_appendf(t, "]}\n");
    // This makes the query change what the next one reports. If the ring held 4 records and one
    // address had missed 10 times, the first summary would say 10 and the following one 4.
    crash_trace_unknown_unique_rebuild();
}

static void unknown_tail(ReplyText *t, int id, int tail)
{
    const uint64_t total = crash_trace_unknown_seq_get();
    // The smallest of the request, the fixed cap and what the ring can still hold. With total 10
    // and tail 4, n is 4 and seq runs from 6 to 9; with total 0 the list is empty.
    const uint64_t n = min_u64(min_u64((uint64_t)tail, TAIL_MAX_RECORDS), min_u64(total, CRASH_TRACE_UNKNOWN_RING));
    reply_text_appendf(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"tail\":%llu,\"entries\":[", id,
                       (ull)total, crash_trace_unknown_unique_count(), (ull)n);
    for (uint64_t seq = total - n; seq < total; seq++) {
        if (t->length_bytes > UNKNOWN_TAIL_STOP_BYTES)
            break;
        // A local copy is filled for each sequence number, so the formatting below does not read
        // the ring itself.
        PsxUnknownDispatchRecord r;
        crash_trace_unknown_get(seq, &r);
        reply_text_appendf(t,
                           "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                           "\"a1\":\"0x%08X\",\"frame\":%u}",
                           seq == total - n ? "" : ",", (ull)r.seq, r.address, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
    reply_text_appendf(t, "]}\n");
}

void handle_unknown_dispatch_log(int id, const char *line)
{
    const int tail = json_get_int(line, "tail", 0);
    ReplyText t;
    if (!reply_text_begin(&t, LOG_REPLY_BYTES, id))
        return;
    // A missing "tail" reads as 0 and so selects the summary, the mode that rebuilds the table.
    if (tail <= 0)
        unknown_summary(&t, id);
    else
        unknown_tail(&t, id, tail);
    reply_text_send(&t, id);
}

/* ---- Dispatch statistics --------------------------------------------------- */

void handle_dispatch_stats(int id, const char *line)
{
    // The miss figures come from the same source as the unknown-dispatch log. "miss_unique" can
    // therefore drop after a summary request, which rebuilds the table from the ring.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d}", id,
                          (ull)g_dispatch_static_hits, (ull)crash_trace_unknown_seq_get(),
                          (int)crash_trace_unknown_unique_count());
}

/* Probes from slot (addr >> 2) mod 4,096 until the address, an empty slot or
** every slot; an empty slot holds 0, so address 0 is always found. */
void handle_dispatch_check(int id, const char *line)
{
    uint64_t addr64 = 0;
    json_get_number(line, "addr", &addr64);
    // Parsed as 64 bits and cut to the low 32, the width of a guest address.
    const uint32_t addr = (uint32_t)addr64;
    // MIPS instructions are word-aligned, so the two low bits carry no information and are
    // dropped. For 0x80010004 the shift gives 0x20004001, and modulo 4,096 that is slot 1.
    uint32_t slot = (addr >> 2) % DISPATCH_UNIQUE_SLOTS;
    // One step fewer than there are slots: 4,095 are tested inside the loop, and after a full run
    // slot points at the last one, which the reply tests. The bound also keeps a full table from
    // looping forever.
    for (uint32_t k = 0; k < DISPATCH_UNIQUE_SLOTS - 1u; k++) {
        if (s_dispatch_unique[slot] == addr || s_dispatch_unique[slot] == 0)
            break;
        slot = (slot + 1u) % DISPATCH_UNIQUE_SLOTS;
    }
    // The loop can stop on a match, on an empty slot or at its bound, so the slot is compared once
    // more to tell a match from the rest.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}\n", id, addr,
                          s_dispatch_unique[slot] == addr ? "true" : "false", 0ull);
}

/* The dispatch ring has no writer: a fixed empty answer ("count" is read
** and ignored). */
void handle_dispatch_tail(int id, const char *line)
{
    (void)json_get_int(line, "count", 0);
    // Opens the array that the next send closes; the two sends form one JSON object and must stay
    // together.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id, 0ull, 0);
    debug_server_send_line("]}\n");
}

/* ---- BIOS calls ------------------------------------------------------------ */

struct BiosCallFilter {
    int index;       /* -1: any */
    // A separate flag, because 0 is a possible table value and could not also stand for "not
    // given".
    int has_table;
    uint32_t table;
};

static int bioscall_matches(const BiosCallFilter *f, uint32_t table, uint32_t index)
{
    // Any negative index means every index, which leaves only the table to test. With an index
    // given, the table narrows the match further if it was sent too.
    if (f->index >= 0)
        return index == (uint32_t)f->index && (!f->has_table || table == f->table);
    return !f->has_table || table == f->table;
}

void handle_bioscall_dump(int id, const char *line)
{
    const int tail = json_get_int(line, "tail", 0);
    BiosCallFilter f;
    f.index = json_get_int(line, "index", -1);
    uint64_t table = 0;
    // The return value records whether "table" was in the request at all; the number itself is
    // narrowed to 32 bits below.
    f.has_table = json_get_number(line, "table", &table);
    f.table = (uint32_t)table;
    const uint64_t total = crash_trace_bioscall_seq_get();

    ReplyText t;
    if (!reply_text_begin(&t, LOG_REPLY_BYTES, id))
        return;
    if (tail <= 0) {
        // "total" and "unique" describe the whole log, not the filtered part, so they can exceed
        // what the list shows.
        reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"counts\":[", id, (ull)total,
                           crash_trace_bioscall_unique_count());
        int written = 0;
        for (uint32_t slot = 0; slot < CRASH_TRACE_BIOSCALL_UNIQUE; slot++) {
            if (t.length_bytes > BIOSCALL_COUNTS_STOP_BYTES)
                break;
            uint32_t tb = 0, index = 0;
            uint64_t count = 0;
            // The lookup has to come first: it fills tb and index, which the filter then reads.
            // Slots it reports nothing for are skipped.
            if (!crash_trace_bioscall_unique_get(slot, &tb, &index, &count) || !bioscall_matches(&f, tb, index))
                continue;
            reply_text_appendf(&t, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", written ? "," : "", tb,
                               index, (ull)count);
            // Counts the entries actually printed. The slot number could not decide the comma,
            // since skipped slots would leave a comma at the head of the array.
            written++;
        }
    } else {
        // The window is chosen before the filter is applied. With tail 100 and an index filter,
        // the reply holds the matches among the last 100 calls, possibly none, while "tail" still
        // says 100.
        const uint64_t n =
            min_u64(min_u64((uint64_t)tail, TAIL_MAX_RECORDS), min_u64(total, CRASH_TRACE_BIOSCALL_RING));
        reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"entries\":[", id, (ull)total,
                           (ull)n);
        int written = 0;
        for (uint64_t seq = total - n; seq < total; seq++) {
            if (t.length_bytes > BIOSCALL_TAIL_STOP_BYTES)
                break;
            PsxBiosCallRecord r;
            crash_trace_bioscall_get(seq, &r);
            if (!bioscall_matches(&f, r.table, r.index))
                continue;
            reply_text_appendf(&t,
                               "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\","
                               "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
                               "\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                               written ? "," : "", (ull)r.seq, r.table, r.index, r.func, r.a0, r.a1, r.a2, r.a3, r.ra,
                               r.current_func, (unsigned)r.in_exc, r.frame);
            written++;
        }
    }
    reply_text_appendf(&t, "]}\n");
    reply_text_send(&t, id);
}

/* ---- High-level BIOS calls ------------------------------------------------- */

void handle_hle_dump(int id, const char *line)
{
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0) {
        char backend[JSON_ESCAPE_BYTES];
        // Escaped because the name is placed inside a JSON string, where a quote or backslash
        // would end or distort it.
        json_escape_string(psx_bios_hle_backend_name(), backend);
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu}\n",
            id, backend, psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(), (ull)total);
        return;
    }
    // -1 stands for "not given" in all three, so function 0 and route 0 can still be asked for.
    const int since = json_get_int(line, "since", -1);
    const int fn = json_get_int(line, "fn", -1);
    const int route = json_get_int(line, "route", -1);
    uint64_t start;
    // Without "since" the list covers the last "tail" records. With it, "tail" only has to be
    // positive, and the list starts at "since" unless that lies more than a ring's length back.
    // For a ring of 1,000 and a total of 5,000, since 4,500 starts at 4,500, but since 100 starts
    // at 4,000. A "since" at or past the total gives an empty list, which suits polling.
    if (since < 0)
        start = total - min_u64(min_u64(total, (uint64_t)tail), HLE_LIST_MAX);
    else
        start = (uint64_t)since + HLE_LIST_MAX < total ? total - HLE_LIST_MAX : (uint64_t)since;

    ReplyText t;
    if (!reply_text_begin(&t, HLE_REPLY_BYTES, id))
        return;
    // "start" is sent back so that a client can see a jump past the "since" it asked for, meaning
    // that records in between were lost.
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (ull)total,
                       (ull)start);
    int written = 0, truncated = 0;
    for (uint64_t seq = start; seq < total; seq++) {
        if (t.length_bytes > HLE_STOP_BYTES) {
            // Tells the client that the list stopped for space, not at the end of the ring. As it
            // runs oldest first, the rest can be fetched with "since" set to the last seq plus
            // one.
            truncated = 1;
            break;
        }
        const PsxHleRecord *r = psx_hle_ring_entry(seq);
        // The null test must stay in front, as the filters read through the pointer. Skipped
        // records still use up their place in the window.
        if (!r || (fn >= 0 && r->function != (uint32_t)fn) || (route >= 0 && r->outcome != (uint32_t)route))
            continue;
        // The record names the guest registers by number, the reply by role: r4 to r7 are a0 to a3
        // and r31 is ra. "route" prints the outcome field, the same one the "route" filter tests.
        reply_text_appendf(&t,
                           "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\","
                           "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
                           "\"v0\":\"0x%08X\",\"repeat\":%u,\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                           written ? "," : "", (ull)r->seq, (ull)r->first_cycle, (ull)r->last_cycle, r->vector,
                           r->function, r->r4, r->r5, r->r6, r->r7, r->r31, r->result, r->repeat_count, r->tcb,
                           (unsigned)r->in_exception, (unsigned)r->outcome);
        written++;
    }
    reply_text_appendf(&t, "],\"truncated\":%d}\n", truncated);
    reply_text_send(&t, id);
}

/* ---- BIOS image ------------------------------------------------------------ */

void handle_bios_info(int id, const char *line)
{
    const PsxBiosImage *b = &psx_bios_image;
    // One buffer per string, since both are read by the same send below.
    char image_id[JSON_ESCAPE_BYTES], sha256[JSON_ESCAPE_BYTES];
    json_escape_string(b->image_id, image_id);
    json_escape_string(b->sha256, sha256);
    // "match" compares this sum with the image's own word sum and nothing else; the sha256 and
    // crc32 are printed as the image record gives them, not computed from the loaded BIOS.
    const uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\","
                          "\"size\":%u,\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\","
                          "\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\","
                          "\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
                          id, image_id, sha256, b->crc32, b->size, (int)b->bundled, b->kbless_ram_lo, b->kbless_ram_hi,
                          b->kbless_rom_off, b->shell_entry_phys, b->deliver_event_ret, b->image_wordsum, loaded,
                          b->image_wordsum == loaded ? 1 : 0);
}

/* ---- GPU transfer histories ------------------------------------------------ */

void handle_a0_history(int id, const char *line)
{
    ReplyText t;
    // The open call takes no id, so a failed allocation is answered here; the slack is added on
    // top of the reply size.
    if (!reply_text_open(&t, A0_REPLY_BYTES + REPLY_TEXT_SLACK_BYTES)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
        return;
    }
    uint32_t count = 0;
    const GpuTransferRecord *h = gpu_get_a0_history(&count);
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"count\":%u,\"uploads\":[", id, count);
    // "count" above is the full history, while the list ends early once the text passes the stop
    // length, so the array may be shorter than "count". The length is tested per upload, not per
    // stack word.
    for (uint32_t i = 0; i < count && t.length_bytes <= A0_STOP_BYTES; i++) {
        const GpuTransferRecord *r = &h[i];
        reply_text_appendf(&t,
                           "%s{\"i\":%u,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\","
                           "\"words\":%u,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\","
                           "\"s2\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
                           i ? "," : "", i, r->x, r->y, r->w, r->h, r->first[0], r->first[1], r->words, r->func, r->sp,
                           r->ra, r->s1, r->s2, r->a0, r->a1, r->frame);
        // Inner array of the stack words stored with the upload; k restarts for each one and so
        // decides its own commas.
        for (uint32_t k = 0; k < GPU_TRANSFER_STACK_WORDS; k++)
            reply_text_appendf(&t, "%s\"0x%08X\"", k ? "," : "", r->stack[k]);
        reply_text_appendf(&t, "]}");
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

void handle_c0_history(int id, const char *line)
{
    ReplyText t;
    // Here the slack is taken out of the reply size, unlike in handle_a0_history, which adds it.
    if (!reply_text_begin(&t, C0_REPLY_BYTES - REPLY_TEXT_SLACK_BYTES, id))
        return;
    uint32_t count = 0;
    const GpuTransferRecord *h = gpu_get_c0_history(&count);
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"count\":%u,\"reads\":[", id, count);
    // Stops on length as well, so compare the number of entries with "count" before treating the
    // list as complete. The "reads" field inside an entry is the record's word count, not a number
    // of entries.
    for (uint32_t i = 0; i < count && t.length_bytes < C0_STOP_BYTES; i++) {
        const GpuTransferRecord *r = &h[i];
        reply_text_appendf(&t,
                           "%s{\"i\":%u,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
                           "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%u}",
                           i ? "," : "", i, r->x, r->y, r->w, r->h, r->func, r->sp, r->s1, r->first[0], r->first[1],
                           r->words);
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}
