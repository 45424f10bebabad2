/* dirty_ram_commands.cpp: the commands that look into the dirty-RAM path:
** the guard's counters, its table of interpreted entry PCs and its page
** bitmaps, the last block stopped by an unsupported instruction, the block,
** flow and instruction logs and the two log files.
** Leaves to others: the counters and the table (dispatch/), the logs
** (dirty_ram_watch.cpp), the watches and the dirty break
** (dirty_watch_commands.cpp).
** The logs hold one record each, so their replies are a few hundred bytes
** and are formatted in one piece; the statistics are built whole in their
** 64 KiB buffer.
*/
#include <stdio.h>
#include <string.h>

#include "core/safe_file.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"
#include "debug/dirty_ram_watch.h"
#include "debug/reply_text.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/interpreter.h"

#define STATS_BUFFER_BYTES 65536u
#define STATS_PC_BUDGET_BYTES 63487u   /* no further PC once the text passes this */
#define STATS_WORD_BUDGET_BYTES 65471u /* no further bitmap word past this */
#define PC_TABLE_RECORDS 262144u
#define DUMP_PATH_CAPACITY 512        /* "path" holds at most 511 characters */
#define LOG_RECORD_BYTES 1024u

/* ---- dirty_ram_stats ------------------------------------------------------ */

static void append_words(ReplyText *t, const char *key, uint32_t (*word)(uint32_t))
{
    reply_text_appendf(t, ",\"%s\":[", key);
    for (uint32_t i = 0; i < DIRTY_RAM_BITMAP_WORDS && t->length_bytes <= STATS_WORD_BUDGET_BYTES; i++)
        reply_text_appendf(t, "%s\"0x%08X\"", i ? "," : "", word(i));
    reply_text_appendf(t, "]");
}

void handle_dirty_ram_stats(int id, const char *line)
{
    (void)line;
    ReplyText t;
    if (!reply_text_begin(&t, STATS_BUFFER_BYTES, id))
        return;
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,"
                       "\"guard_yields\":%llu,\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
                       id, (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
                       (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields,
                       (unsigned long long)g_dirty_ram_native_handoffs, dirty_ram_get_bitmap());
    int listed = 0;
    for (uint32_t i = 0; g_dirty_ram_pc_table && i < PC_TABLE_RECORDS; i++) {
        const DirtyRamPcRecord *r = &g_dirty_ram_pc_table[i];
        if (r->phys == 0 || r->entries == 0)
            continue;
        if (t.length_bytes > STATS_PC_BUDGET_BYTES)
            break;
        reply_text_appendf(&t,
                           "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\","
                           "\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
                           listed++ ? "," : "", r->phys, (unsigned long long)r->entries,
                           (unsigned long long)r->instructions, (unsigned long long)r->fresh_entries,
                           r->resident_crc, (unsigned)r->crc_valid, r->ra);
    }
    reply_text_appendf(&t, "]");
    append_words(&t, "dirty_bitmap_words", dirty_ram_get_bitmap_word);
    uint64_t mismatches = 0;
    DirtyRamTextMismatch last;
    memset(&last, 0, sizeof last);
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    reply_text_appendf(&t,
                       ",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
                       "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,"
                       "\"text_exact_last_mismatch\":\"0x%08X\",\"text_exact_last_live\":\"0x%08X\","
                       "\"text_exact_last_ref\":\"0x%08X\"",
                       (unsigned long long)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(),
                       (unsigned long long)mismatches, last.range_start, last.range_length, last.first_diff_address,
                       (uint32_t)last.live_byte, (uint32_t)last.ref_byte);
    append_words(&t, "text_modified_bitmap_words", dirty_ram_text_modified_bitmap_word);
    append_words(&t, "text_diverged_bitmap_words", dirty_ram_text_diverged_bitmap_word);
    reply_text_appendf(&t, "}\n");
    reply_text_send(&t, id);
}

void handle_dirty_ram_unsupported(int id, const char *line)
{
    (void)line;
    PsxInterpUnsupported u;
    dirty_ram_get_unsupported(&u);
    char reason[JSON_ESCAPE_BYTES];
    json_escape_string(u.reason, reason);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
                          "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                          "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                          id, (unsigned long long)g_dirty_ram_aborts, (unsigned long long)u.midblock_count,
                          u.block_entry, u.entry_ra, u.entry_sp, u.insns_into_block, u.pc, u.insn, reason);
}

/* ---- The one-record logs -------------------------------------------------- */

/* The record texts. The block record lists "sp" after "t2" in the file and
** before "t0" in the reply; the file's instruction record leaves out the
** task and the at, k0 and k1 members. */
static void block_text(char *out, size_t size, const PsxDirtyBlockRecord *r, int file_order)
{
    char sp[24];
    snprintf(sp, sizeof sp, "\"sp\":\"0x%08X\",", r->sp);
    snprintf(out, size,
             "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
             "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",%s\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\","
             "%s\"frame\":%u}",
             (unsigned long long)r->seq, r->target, r->ra, r->a0, r->a1, r->a2, r->a3, file_order ? "" : sp, r->t0,
             r->t1, r->t2, file_order ? sp : "", r->frame);
}

static void flow_text(char *out, size_t size, const DirtyFlowRecord *r)
{
    snprintf(out, size,
             "{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
             "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
             (unsigned long long)r->seq, r->pc, r->target, r->ra, r->a0, r->a1, r->a2, r->a3, r->sp, r->frame);
}

static void insn_text(char *out, size_t size, const DirtyInsnRecord *r, int full)
{
    char extra[320] = "";
    if (full)
        snprintf(extra, sizeof extra,
                 "\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\","
                 "\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",",
                 r->at, r->k0, r->k1, r->current_tcb, r->task_ptr, r->task_mode, r->task_submode);
    snprintf(out, size,
             "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
             "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
             "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
             "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",%s\"frame\":%u,\"transferred\":%u}",
             (unsigned long long)r->seq, r->pc, r->insn, r->next_pc, r->target, r->before_s0, r->after_s0, r->sp, r->ra,
             r->v0, r->v1, r->a0, r->a1, r->a2, r->a3, r->t0, r->t1, r->t2, extra, r->frame, (unsigned)r->transferred);
}

/* One log's reply: the window keys lo_key (hex, default 0) and hi_key
** (default 0xFFFFFFFF, exclusive), and the record when the log holds one,
** `value` (the field the window filters) lies in the window and `keep`
** holds. "count" is read by the clients' habit and changes nothing: there
** is one record at most. */
static void send_log(int id, const char *line, const char *lo_key, const char *hi_key, uint64_t total,
                     uint32_t value, int keep, const char *members, const char *record)
{
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    json_get_hex(line, lo_key, &lo);
    json_get_hex(line, hi_key, &hi);
    const int emit = total > 0 && value >= lo && value < hi && keep;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"%s\":\"0x%08X\","
                          "\"%s\":\"0x%08X\"%s,\"entries\":[%s],\"emitted\":%d}\n",
                          id, (unsigned long long)total, total > 0 ? 1 : 0, lo_key, lo, hi_key, hi, members,
                          emit ? record : "", emit);
}

void handle_dirty_block_log(int id, const char *line)
{
    const DirtyRamWatch *w = dirty_ram_watch();
    char record[LOG_RECORD_BYTES];
    block_text(record, sizeof record, &w->block, 0);
    send_log(id, line, "target_lo", "target_hi", w->block_count, w->block.target, 1, "", record);
}

void handle_dirty_flow_log(int id, const char *line)
{
    const DirtyRamWatch *w = dirty_ram_watch();
    char record[LOG_RECORD_BYTES];
    flow_text(record, sizeof record, &w->flow);
    send_log(id, line, "target_lo", "target_hi", w->flow_count, w->flow.target, 1, "", record);
}

void handle_dirty_insn_log(int id, const char *line)
{
    const DirtyRamWatch *w = dirty_ram_watch();
    const int changed_only = json_get_int(line, "changed_only", 0) != 0;
    char record[LOG_RECORD_BYTES], members[32];
    insn_text(record, sizeof record, &w->insn, 1);
    snprintf(members, sizeof members, ",\"changed_only\":%d", changed_only);
    const int keep = !changed_only || w->insn.before_s0 != w->insn.after_s0;
    send_log(id, line, "pc_lo", "pc_hi", w->insn_count, w->insn.pc, keep, members, record);
}

/* ---- The log files -------------------------------------------------------- */

/* Writes "[", the record when the log holds one, and "]\n" whole through the
** atomic writer into the client's path (in the debug folder), and answers
** with the file and the record count; a file that cannot be opened or
** written answers an error and leaves no file. */
static void write_log_file(int id, const char *line, const char *default_name, uint64_t total, const char *record)
{
    char path[DEBUG_OUTPUT_PATH_BYTES];
    if (!debug_output_path_from_request(id, line, "path", default_name, DUMP_PATH_CAPACITY, path))
        return;
    char text[LOG_RECORD_BYTES + 4];
    snprintf(text, sizeof text, "[%s]\n", total ? record : "");
    SafeFileWriter w;
    int err = safe_file_begin(&w, path, 0);
    if (err) {
        debug_reply_error(id, "open failed");
        return;
    }
    safe_file_write(&w, text, strlen(text));
    err = safe_file_commit(&w);
    if (err) {
        char message[160];
        snprintf(message, sizeof message, "write failed: %s", safe_file_error_text(err));
        debug_reply_error(id, message);
        return;
    }
    char file[JSON_ESCAPE_BYTES];
    json_escape_string(path, file);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, file, total ? 1 : 0);
}

void handle_dirty_insn_dump_file(int id, const char *line)
{
    const DirtyRamWatch *w = dirty_ram_watch();
    char record[LOG_RECORD_BYTES];
    insn_text(record, sizeof record, &w->insn, 0);
    write_log_file(id, line, "dirty_insn_log.json", w->insn_count, record);
}

void handle_dirty_block_dump_file(int id, const char *line)
{
    const DirtyRamWatch *w = dirty_ram_watch();
    char record[LOG_RECORD_BYTES];
    block_text(record, sizeof record, &w->block, 1);
    write_log_file(id, line, "dirty_block_log.json", w->block_count, record);
}
