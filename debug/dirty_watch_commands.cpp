/* dirty_watch_commands.cpp: the commands that arm and read the watches of
** the dirty-RAM path: the instruction gate, the instruction freeze and its
** target snapshot, the s3 smear and ra load watches, the interpreter's
** call/return window and the dirty break.
** Leaves to others: the freeze counting (the dirty-RAM dispatcher), the
** call/return ring (dispatch/xprobe_callret.cpp), the watches' state and the
** dirty break's latch (dirty_ram_watch.cpp).
*/
#include <stdio.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/dirty_ram_watch.h"
#include "debug/reply_text.h"
#include "dispatch/fntrace.h"
#include "dispatch/xprobe.h"

// Parses debug commands that arm, clear and read the watches along interpreted execution, and
// answers them in JSON. The handlers keep no state of their own: they write to the struct behind
// dirty_ram_watch() or to the g_insn_* and g_callret_* globals, and the reply reads the values
// back from there. Short replies go out through debug_server_send_fmt; register dumps and the
// call/return ring are built in a ReplyText, which must be begun, filled and sent in that order.
// The dirty break needs one step more, dirty_ram_watch_sync_check, after each change of its active
// flag.
#define PHYS(a) ((a) & 0x1FFFFFFFu)
// Ample for a register dump: 32 entries of about 18 characters come to under 600 bytes, on top of
// a header of a few hundred at most.
#define SNAPSHOT_BUFFER_BYTES 2048u
// Budget per ring record. With every field at its full width a record stays below 512 characters,
// so adding a field to the format means checking this figure and the tail reserve again.
#define CALLRET_RECORD_BYTES 512u
#define CALLRET_TAIL_BYTES 600u

// The index is the MIPS register number, so the order must match the gpr arrays: 4 is a0, 29 is sp
// and 31 is ra, the same numbers the dispatch check reads.
static const char *const k_reg_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                            "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                            "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

/* "regs":{...} with the 32 registers by name, then the reply's closing "}". */
static void append_regs_and_close(ReplyText *t, const uint32_t gpr[32])
{
    for (int r = 0; r < 32; r++)
        reply_text_appendf(t, "%s\"%s\":\"0x%08X\"", r ? "," : "", k_reg_names[r], gpr[r]);
    // Two braces: the first ends "regs", the second the whole reply. A caller must therefore leave
    // "regs":{ open as the last thing it wrote and append nothing afterwards.
    reply_text_appendf(t, "}}\n");
}

/* ---- Instruction gate and freeze ------------------------------------------ */

void handle_dirty_insn_gate(int id, const char *line)
{
    // The bounds are parsed straight into the watch and are not checked against each other; the
    // reply shows what is stored after parsing.
    DirtyRamWatch *w = dirty_ram_watch();
    json_get_hex(line, "lo", &w->gate_lo);
    json_get_hex(line, "hi", &w->gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, w->gate_lo,
                          w->gate_hi);
}

void handle_insn_freeze(int id, const char *line)
{
    uint32_t addr;
    // Masking to the low 29 bits folds the MIPS segment mirrors together: 0x80012340 and
    // 0xA0012340 both become 0x00012340. Without an "addr" the earlier address stays in force.
    if (json_get_hex(line, "addr", &addr))
        g_insn_freeze_addr = PHYS(addr);
    g_insn_freeze_nth = (uint32_t)json_get_int(line, "nth", 1);
    // Each request restarts the count and thaws the log, even one that only changes "nth", so hits
    // counted under the old setting do not carry over.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                          g_insn_freeze_nth);
}

void handle_insn_freeze_status(int id, const char *line)
{
    (void)line;
    // Reads without changing anything, so it can be polled until "frozen" becomes non-zero.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                          "\"insn_log_seq\":%llu}\n",
                          id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen,
                          (unsigned long long)dirty_ram_watch()->insn_count);
}

void handle_insn_freeze_target(int id, const char *line)
{
    DirtyRamWatch *w = dirty_ram_watch();
    // Kept as sent, without the PHYS mask that handle_insn_freeze applies to its address.
    json_get_hex(line, "target", &w->freeze_target);
    g_insn_log_frozen = 0;
    // Only the valid flag is cleared. The old pc, insn and registers stay in the struct and are
    // still printed, so a client has to look at "valid" before using them.
    w->target_snapshot.valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, w->freeze_target);
}

void handle_insn_freeze_snapshot(int id, const char *line)
{
    (void)line;
    const DirtyRamWatch *w = dirty_ram_watch();
    ReplyText t;
    if (!reply_text_begin(&t, SNAPSHOT_BUFFER_BYTES, id))
        return;
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
                       "\"target\":\"0x%08X\",\"regs\":{",
                       id, w->target_snapshot.valid, w->target_snapshot.pc, w->target_snapshot.insn,
                       w->target_snapshot.tcb, w->freeze_target);
    // Ends the JSON object as well, which is why nothing is appended between this call and the
    // send.
    append_regs_and_close(&t, w->target_snapshot.gpr);
    reply_text_send(&t, id);
}

/* ---- Register watches ----------------------------------------------------- */

void handle_s3_smear_watch(int id, const char *line)
{
    DirtyRamWatch *w = dirty_ram_watch();
    uint32_t lo;
    // "lo" decides between arming and reading: without it the command leaves the watch alone and
    // reports it.
    if (json_get_hex(line, "lo", &lo)) {
        w->s3.lo = lo;
        // Cleared before parsing so that a request with "lo" alone does not inherit the previous
        // upper bound. With hi at 0 the test lo < hi fails and the watch is off, which makes "lo"
        // alone a way to disarm it.
        w->s3.hi = 0;
        w->s3.excl = 0;
        json_get_hex(line, "hi", &w->s3.hi);
        json_get_hex(line, "excl", &w->s3.excl);
        // A capture belongs to the window it was taken under, so a new window invalidates it.
        w->s3.valid = 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                          "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\","
                          "\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                          id, w->s3.lo < w->s3.hi ? "true" : "false", w->s3.lo, w->s3.hi, w->s3.excl, w->s3.valid,
                          w->s3.pc, w->s3.insn, w->s3.s3_old, w->s3.s3_new, w->s3.call_target, w->s3.frame);
}

void handle_ra_load_watch(int id, const char *line)
{
    DirtyRamWatch *w = dirty_ram_watch();
    // A new value drops the old capture; a request without "value" only reads the watch, leaving a
    // capture in place.
    if (json_get_hex(line, "value", &w->ra.value))
        w->ra.valid = 0;
    ReplyText t;
    if (!reply_text_begin(&t, SNAPSHOT_BUFFER_BYTES, id))
        return;
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\","
                       "\"insn\":\"0x%08X\",\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{",
                       id, w->ra.value, w->ra.valid, w->ra.load_pc, w->ra.insn, w->ra.before_ra, w->ra.src_addr);
    append_regs_and_close(&t, w->ra.gpr);
    reply_text_send(&t, id);
}

/* ---- Call/return window --------------------------------------------------- */

/* "disarm" as a non-zero number or as the JSON literal true, which the
** replies' own hint ("disarm=true") asks for. */
static int wants_disarm(const char *line)
{
    char text[8];
    // The string form is tried first and must be exactly "true"; anything else falls through to
    // the number, where a missing key defaults to 0 and means no disarm.
    if (json_get_str(line, "disarm", text, sizeof text) && strcmp(text, "true") == 0)
        return 1;
    return json_get_int(line, "disarm", 0) != 0;
}

static void callret_disarm(void)
{
    // An empty window is what stops the recording. Resetting the sequence also makes the ring read
    // as empty, so dump the records before disarming.
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
}

static void callret_dump(int id)
{
    // Taken once, so that the total in the header, the number of records and the loop bounds agree
    // with each other.
    const uint64_t count = g_callret_seq;
    const uint64_t n = count < CALLRET_RING_RECORDS ? count : CALLRET_RING_RECORDS;
    ReplyText t;
    // The extra record's worth of space pays for the header and the closing brackets, and keeps
    // the buffer non-empty when n is 0.
    const size_t capacity = (size_t)(n + 1) * CALLRET_RECORD_BYTES;
    if (!reply_text_begin(&t, capacity, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,"
                           "\"entries\":[",
                       id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi, (unsigned long long)count);
    // Oldest first. If the ring holds R records and R + 3 were written, n is R and seq runs from 3
    // to R + 2; the modulo then maps each one to the slot it was last written to.
    for (uint64_t seq = count - n; seq < count; seq++) {
        // Checked before each record, so that a whole record and the closing "]}" still fit and
        // the JSON is not cut in the middle.
        if (t.length_bytes + CALLRET_TAIL_BYTES > capacity)
            break;
        const CallretRecord *r = &g_callret_ring[seq % CALLRET_RING_RECORDS];
        reply_text_appendf(&t,
                           "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,"
                           "\"sp_b\":\"0x%08X\",\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\","
                           "\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\","
                           "\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,"
                           "\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
                           seq != count - n ? "," : "", (unsigned long long)r->cycle, r->frame, r->pc, r->target,
                           r->path, r->sp_before, r->ra_before, r->s0_before, r->s3_before, r->pc_after, r->ra_after,
                           r->sp_after, r->s0_after, r->s3_after, r->v0_after, r->bail, r->rfe_pending,
                           r->escape_reason, r->in_exception, r->translated_dispatches, r->interpreted_blocks,
                           r->interpreted_insns, r->func_after);
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

void handle_callret_watch(int id, const char *line)
{
    // The order of the cases matters: disarm wins over any window in the same request, then come
    // both bounds, then "lo" alone. Whatever is left, "hi" alone included, dumps the ring.
    if (wants_disarm(line)) {
        callret_disarm();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n",
                              id);
        return;
    }
    uint32_t lo = 0, hi = 0;
    const int has_lo = json_get_hex(line, "lo", &lo);
    const int has_hi = json_get_hex(line, "hi", &hi);
    if (has_lo && has_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        // A new window starts a new log; records of the previous one would otherwise be mixed in
        // with it. This happens for an empty window too.
        g_callret_seq = 0;
        const int armed = callret_armed();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id,
                              g_callret_lo, g_callret_hi, armed ? "true" : "false",
                              armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
        return;
    }
    // A non-zero "lo" alone is refused rather than guessed at, since a half-given window would
    // record nothing or the wrong range. The reply shows the window still in force.
    if (has_lo && lo != 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\","
                              "\"hi\":\"0x%08X\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to "
                              "stop; window left unchanged\"}\n",
                              id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
        return;
    }
    // Only lo = 0 gets here, as the non-zero case has returned above.
    if (has_lo) {
        callret_disarm();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                              "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
                              id);
        return;
    }
    callret_dump(id);
}

/* ---- Dirty break ---------------------------------------------------------- */

void handle_dirty_break_range(int id, const char *line)
{
    uint32_t lo, hi;
    if (!json_get_hex(line, "lo", &lo)) {
        debug_reply_error(id, "missing lo");
        return;
    }
    if (!json_get_hex(line, "hi", &hi)) {
        debug_reply_error(id, "missing hi");
        return;
    }
    // The range is half-open, so lo == hi would match no target. All checks run before the watch
    // is touched, which leaves an earlier break intact when a request is refused.
    if (lo >= hi) {
        debug_reply_error(id, "invalid range");
        return;
    }
    DirtyRamWatch *w = dirty_ram_watch();
    w->brk.lo = lo;
    w->brk.hi = hi;
    // Clears the registers latched by the last hit so they are not taken for this one's. The hits
    // count is left alone and runs on across armings.
    w->brk.target = w->brk.ra = w->brk.a0 = w->brk.a1 = w->brk.a2 = w->brk.a3 = w->brk.sp = w->brk.frame = 0;
    w->brk.active = 1;
    // Must follow the change to active: the dispatcher calls the check only while the flag
    // computed here is set, so without this the break would never fire.
    dirty_ram_watch_sync_check();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_clear(int id, const char *line)
{
    (void)line;
    dirty_ram_watch()->brk.active = 0;
    // Recomputes the flag instead of zeroing it, because an armed cycle watch still needs the
    // check. The latched registers stay readable.
    dirty_ram_watch_sync_check();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_dirty_break_state(int id, const char *line)
{
    (void)line;
    // After a hit "active" is false and "hits" has gone up, while a cleared break shows "active"
    // false with the same count as before. That difference tells the two apart.
    const DirtyRamWatch *w = dirty_ram_watch();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                          "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":%s}",
                          id, w->brk.active ? "true" : "false", w->brk.lo, w->brk.hi, (unsigned long long)w->brk.hits,
                          w->brk.target, w->brk.ra, w->brk.a0, w->brk.a1, w->brk.a2, w->brk.a3, w->brk.sp,
                          w->brk.frame, "false");
}
