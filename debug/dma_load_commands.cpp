/* dma_load_commands.cpp: the DMA controller's diagnostic commands (its
** channels and GPU ordering-table walks, its trace and the history of CD-ROM
** transfers, the log of CD sectors copied into RAM) and the loading knobs
** and records of the host frame step: turbo during loads, the turbo audio
** sink, load transitions and the data-shard replay switch.
** Everything is read from the owners' own records (core/dma.h,
** frontend/diag_rings.h, core/datashard.h); a knob changes only when its
** key holds 0 or 1. Emulation thread only.
*/

#include "core/datashard.h"
#include "core/dma.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/ring_listing.h"
#include "devices/cdrom.h"
#include "dispatch/fntrace.h"
#include "frontend/audio_pump.h"
#include "frontend/diag_rings.h"
#include "frontend/frame_step.h"
#include "frontend/frame_step_window.h"
#include "frontend/frontend_settings.h"

// Text length at which handle_dma_state stops adding channels and cancel records. The closing
// brackets are still appended after that, so a cut list still ends as a closed object.
#define DMA_STATE_FULL 3904
#define DMA_TRACE_DEFAULT_COUNT 256
#define DMA_TRACE_ENTRY_BYTES 512
#define DMA_HISTORY_DEFAULT_COUNT 256
#define DMA_HISTORY_ENTRY_BYTES 1152
#define CD_READ_LOG_DEFAULT_TAIL 256
#define LOAD_TRANSITIONS_DEFAULT_COUNT 128
#define DATA_SHARD_STATS_BYTES 1024
// Modulus for reading the cancel ring. It has to equal the modulus the ring is written with, or
// the records come out in the wrong order.
#define GPU_OT_CANCEL_SLOTS 8u

// The %llu conversions need exactly unsigned long long, while uint64_t is a different type on some
// platforms, so 64-bit values are cast through this on their way into the variadic calls.
typedef unsigned long long ull;

// The DICR kind is listed as "write". A kind outside the three gets a name too, so a record is
// never printed with a null string.
static const char *dma_trace_kind_name(uint32_t kind)
{
    switch (kind) {
    case DMA_TRACE_START: return "start";
    case DMA_TRACE_DICR: return "write";
    case DMA_TRACE_COMPLETE: return "complete";
    default: return "unknown";
    }
}

static int frame_in_range(uint32_t frame, int lo, int hi)
{
    // A negative limit leaves its side open, and both limits are inclusive: lo 100 with hi -1
    // passes frame 100 and refuses 99. The sign is tested before the cast, because -1 as uint32_t
    // is 4294967295 and as a lower limit would refuse nearly every frame.
    return (lo < 0 || frame >= (uint32_t)lo) && (hi < 0 || frame <= (uint32_t)hi);
}

/* A knob key: 0 or 1 sets, anything else (or no key) leaves the knob. */
static int switch_value(const char *line, const char *key)
{
    // A missing key and a value such as 2 both end as -1, which the callers take as "report only".
    const int v = json_get_int(line, key, -1);
    return v == 0 || v == 1 ? v : -1;
}

/* ---- Controller state ------------------------------------------------------ */

void handle_dma_state(int id, const char *line)
{
    DmaDebugState st;
    dma_debug_get_state(&st);
    GpuOtStats ot;
    dma_debug_get_gpu_ot_stats(&ot);
    ReplyText t;
    if (!reply_text_begin(&t, DMA_STATE_FULL, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, st.dpcr,
                       st.dicr);
    // The length is tested before each channel, so the loop ends between objects and never starts
    // one past the limit.
    for (int ch = 0; ch < DMA_CHANNEL_COUNT && t.length_bytes < DMA_STATE_FULL; ch++) {
        const DmaDebugChannel *c = &st.channels[ch];
        reply_text_appendf(&t,
                           "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                           "\"remaining_words\":%u,\"cycles_accum\":%u}",
                           ch ? "," : "", ch, c->madr, c->bcr, c->chcr, c->busy, c->words_outstanding, c->cycles);
    }
    // Several JSON keys differ from the fields behind them: "words_last" and "words_max" carry the
    // step counts, and "starts_dropped" carries starts_ignored. "cancels" is the walk counter,
    // while "cancel_ring_count" is the count that indexes the ring below.
    reply_text_appendf(&t,
                       "],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,"
                       "\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,"
                       "\"cycles_max\":%llu,\"active\":%u},\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,"
                       "\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
                       (ull)ot.walks_started, (ull)ot.starts_ignored, (ull)ot.walks_completed, (ull)ot.walks_cancelled,
                       ot.last_nodes, ot.max_nodes, ot.last_steps, ot.max_steps, (ull)ot.last_cycles,
                       (ull)ot.max_cycles, ot.walk_running, (ull)ot.chcr2_reads, (ull)ot.chcr2_reads_in_walk,
                       ot.cancel_count, ot.initiator_pc);
    // Until eight cancels have been recorded, only the slots already written are listed.
    const uint32_t held = ot.cancel_count < GPU_OT_CANCEL_SLOTS ? ot.cancel_count : GPU_OT_CANCEL_SLOTS;
    for (uint32_t k = 0; k < held && t.length_bytes < DMA_STATE_FULL; k++) {
        // Oldest first. With cancel_count 11, held is 8 and k runs over records 3 to 10, that is
        // slots 3 to 7 and then 0 to 2. With cancel_count 3, it starts at slot 0.
        const GpuOtCancelRecord *c = &ot.cancels[(ot.cancel_count - held + k) % GPU_OT_CANCEL_SLOTS];
        reply_text_appendf(&t,
                           "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,"
                           "\"polls\":%u}",
                           k ? "," : "", c->store_pc, c->chcr, c->nodes, c->steps, c->cycles, c->polls);
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

/* ---- DMA trace --------------------------------------------------------------- */

void handle_dma_trace_dump(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", DMA_TRACE_DEFAULT_COUNT, 1, (int)DMA_TRACE_RECORDS);
    const DmaTraceRecord *ring = NULL;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = ring_oldest_held(total, DMA_TRACE_RECORDS);
    ReplyText t;
    if (!ring_listing_begin(&t, id, count, DMA_TRACE_ENTRY_BYTES, 256, total, oldest))
        return;
    int emitted = 0;
    // The ring pointer is part of the condition because it starts as NULL and is filled only
    // through dma_debug_get_trace. Without a ring the listing is closed with no entries.
    for (uint64_t seq = ring_last_records_start(total, (uint64_t)count, DMA_TRACE_RECORDS);
         ring && seq < total && ring_listing_open(&t); seq++) {
        const DmaTraceRecord *r = &ring[seq % DMA_TRACE_RECORDS];
        // A slot counts only if it carries the sequence number expected there. Anything else is
        // skipped, so the list may hold fewer than count entries.
        if (r->seq != seq)
            continue;
        // emitted++ does two jobs: it is 0 for the first entry, which gets no comma, and it ends
        // as the total passed to ring_listing_end.
        reply_text_appendf(
            &t,
            "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%d,\"words\":%u,\"madr\":\"0x%08X\","
            "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\","
            "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\","
            "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
            emitted++ ? "," : "", (ull)r->seq, r->frame, dma_trace_kind_name(r->kind), (int32_t)r->channel, r->words,
            r->madr, r->bcr, r->chcr, r->dpcr, r->dicr_before, r->dicr_after, r->istat_before, r->istat_after,
            r->func_addr, r->store_pc);
    }
    ring_listing_end(&t, id, emitted);
}

void handle_dma_trace_clear(int id, const char *line)
{
    dma_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* ---- CD-ROM transfer history ----------------------------------------------------- */

/* The controller's snapshot values kept with each transfer: LBA, sector
** size and read position at the start, the read position at the end, the
** mode, and whether a sector was available at the start and at the end. */
static void put_cdrom_transfer(ReplyText *t, const CdromDmaCaptureEntry *e, int first)
{
    reply_text_appendf(
        t,
        "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
        "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
        "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%u,\"sector_read_pos_start\":%u,"
        "\"sector_read_pos_end\":%u,\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,"
        "\"completed\":%u,\"first_words\":",
        first ? "" : ",", (ull)e->seq, e->frame_start, e->frame_finish, e->start_address, e->end_address,
        e->total_words, e->words_moved, e->bcr, e->chcr, e->dpcr, e->dicr_start, e->dicr_finish, e->istat_start,
        e->istat_finish, e->func_addr, e->store_pc, (int32_t)e->snap_start[0], e->snap_start[1], e->snap_start[2],
        e->snap_finish, e->snap_value_start, e->snap_flag_start, e->snap_flag_finish, e->completed);
    // append_word_array works on the raw buffer and length instead of going through the ReplyText,
    // so a text already marked lost has to be caught here and again before the second array.
    if (t->lost)
        return;
    // The stored count is capped at 16 words: a first_count of 5 prints five words, and one of 40
    // prints sixteen. The same cap holds for last_words.
    append_word_array(t->buf, t->capacity_bytes, &t->length_bytes, e->first_words,
                      e->first_count < 16 ? e->first_count : 16);
    reply_text_appendf(t, ",\"last_words\":");
    if (t->lost)
        return;
    append_word_array(t->buf, t->capacity_bytes, &t->length_bytes, e->last_words, e->last_count < 16 ? e->last_count : 16);
    reply_text_appendf(t, "}");
}

// Lists transfers filtered by the frame they started in; frame_finish plays no part in the choice.
// Output is in rising sequence order whether or not "newest" is set, since that key only moves the
// starting point.
void handle_dma_cdrom_history(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", DMA_HISTORY_DEFAULT_COUNT, 1, (int)DMA_CDROM_HISTORY_ENTRIES);
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const int newest = json_get_int(line, "newest", 0);
    const CdromDmaCaptureEntry *ring = NULL;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = ring_oldest_held(total, DMA_CDROM_HISTORY_ENTRIES);
    ReplyText t;
    if (!ring_listing_begin(&t, id, count, DMA_HISTORY_ENTRY_BYTES, 896, total, oldest))
        return;
    // With "newest" the walk starts count records before the end, and the frame filter then
    // applies inside that window. For count 10 and 50 records held, it looks at the last ten, and
    // if three match, three are returned. Without it the walk starts at the oldest record and goes
    // on until ten have matched.
    uint64_t seq = newest ? ring_last_records_start(total, (uint64_t)count, DMA_CDROM_HISTORY_ENTRIES) : oldest;
    int emitted = 0;
    for (; ring && seq < total && emitted < count && ring_listing_open(&t); seq++) {
        // The mask equals a modulo only while DMA_CDROM_HISTORY_ENTRIES is a power of two.
        const CdromDmaCaptureEntry *e = &ring[seq & (DMA_CDROM_HISTORY_ENTRIES - 1)];
        if (e->seq != seq || !frame_in_range(e->frame_start, frame_lo, frame_hi))
            continue;
        put_cdrom_transfer(&t, e, emitted++ == 0);
    }
    ring_listing_end(&t, id, emitted);
}

/* ---- CD sectors copied into RAM ------------------------------------------------------ */

void handle_cd_read_log(int id, const char *line)
{
    // A negative tail becomes a very large unsigned number, which the limits below reduce to the
    // whole held log.
    const uint32_t tail = (uint32_t)json_get_int(line, "tail", CD_READ_LOG_DEFAULT_TAIL);
    const int lba_lo = json_get_int(line, "lba_lo", -1);
    const int lba_hi = json_get_int(line, "lba_hi", -1);
    const int max_entries = json_get_int(line, "max_entries", (int)DMA_CD_LOG_ENTRIES);
    const uint32_t total = cd_dma_log_get_total();
    uint32_t window = tail < total ? tail : total;
    if (window > DMA_CD_LOG_ENTRIES)
        window = DMA_CD_LOG_ENTRIES;
    // "count" is the size of the window before filtering; the entries array can be shorter.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, window);
    int sent = 0;
    // With total 5000 and tail 256 the walk covers indexes 4744 to 4999. max_entries cuts from the
    // newer end, because the walk goes upward; 0 or less gives an empty list.
    for (uint32_t index = total - window; index < total && sent < max_entries; index++) {
        // The preset of -1 means an entry the log does not fill in is dropped by the negative test
        // below.
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(index, &lba, &dest, &size);
        if (lba < 0 || (lba_lo >= 0 && lba < lba_lo) || (lba_hi >= 0 && lba > lba_hi))
            continue;
        debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", sent ? "," : "", lba, dest, size);
        sent++;
    }
    debug_server_send_line("]}\n");
}

/* ---- Loading knobs and records ---------------------------------------------------------- */

void handle_turbo_loads(int id, const char *line)
{
    const int n = switch_value(line, "n");
    if (n >= 0)
        g_turbo_loads_enabled = n;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}\n", id,
        g_turbo_loads_enabled, cdrom_load_in_progress(), fntrace_is_game_started(), (ull)g_turbo_loads_frames);
}

// Works like handle_turbo_loads. "enabled" is the knob set here, while "active" is a separate flag
// that this command only reports.
void handle_turbo_audio_sink(int id, const char *line)
{
    const int n = switch_value(line, "n");
    if (n >= 0)
        g_turbo_audio_sink_enabled = n;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                          g_turbo_audio_sink_enabled, g_turbo_audio_sink_active, (ull)g_turbo_audio_sink_frames);
}

void handle_load_transitions(int id, const char *line)
{
    const int count =
        json_get_int_clamped(line, "count", LOAD_TRANSITIONS_DEFAULT_COUNT, 1, LOAD_TRANSITION_RING_SIZE);
    const uint64_t total = load_transition_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (ull)total);
    int sent = 0;
    for (uint64_t seq = ring_last_records_start(total, (uint64_t)count, LOAD_TRANSITION_RING_SIZE); seq < total;
         seq++) {
        LoadTransitionRecord r;
        // A record that can no longer be fetched is skipped. The comma therefore depends on how
        // many were sent, not on the position in the loop.
        if (!load_transition_get(seq, &r))
            continue;
        debug_server_send_fmt("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,"
                              "\"load_run\":%u}",
                              sent ? "," : "", (ull)seq, r.frame, r.ticks_ms, r.cd_data_read, r.loading, r.turbo,
                              r.loading_steps);
        sent++;
    }
    debug_server_send_line("]}\n");
}

// Reused by every call, which holds because the commands run on one thread.
static char s_data_shard_stats[DATA_SHARD_STATS_BYTES];

void handle_data_shards(int id, const char *line)
{
    const int enable = switch_value(line, "enable");
    if (enable >= 0)
        ds_set_enabled(enable);
    ds_stats_json(s_data_shard_stats, sizeof s_data_shard_stats);
    // The statistics are pasted inside the reply's own braces, so ds_stats_json has to yield bare
    // members without an enclosing object.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, s_data_shard_stats);
}
