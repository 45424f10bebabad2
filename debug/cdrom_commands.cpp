/* cdrom_commands.cpp: the CD-ROM controller's diagnostic commands: its
** registers and read pipeline, the register-access trace, the command and
** sector histories, the bytes of the last sector, the read timing records
** and statistics, read bursts, the accelerated-read rate, the warm routes
** and the interrupt-overwrite counters.
** Everything is read from the controller's own records (devices/cdrom_diag.h,
** devices/cdrom.h); the clears and the knobs call the controller. A record
** is listed only while its ring still holds it (its stored sequence number
** is the one asked for). Emulation thread only.
*/
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/ring_listing.h"
#include "devices/cdrom.h"
#include "devices/cdrom_diag.h"
#include "devices/cdrom_internal.h" /* CDROM_SLOT_BYTES */

// Turns the CD-ROM controller's diagnostic records into JSON replies. The ring listings fetch a
// ring and its running total, work out the oldest record still held, and build the reply in a
// ReplyText, checking each slot's sequence number before printing it. Timing records and bursts
// are sent piece by piece instead. Handlers that both change and report something make the change
// first, so the reply is read afterwards. Some handlers keep their working buffer static, so two
// calls of such a handler must not overlap.
#define TRACE_DEFAULT_COUNT 256
// Allowance per entry in bytes, passed to ring_listing_begin with the count. A new field in an
// entry's format calls for another look at the matching allowance.
#define TRACE_ENTRY_BYTES 360
#define COMMAND_DEFAULT_COUNT 128
#define COMMAND_ENTRY_BYTES 640
#define SECTOR_DEFAULT_COUNT 64
#define SECTOR_ENTRY_BYTES 760
#define SECTOR_DUMP_DEFAULT_BYTES 128
#define TIMING_STATS_BYTES 2048
#define TIMING_DEFAULT_TAIL 1024
#define BURST_DEFAULT_COUNT 32
#define WARM_ROUTE_STATS_BYTES 512

// Used as a cast for %llu: uint64_t is unsigned long on some platforms, and a variadic call does
// not convert it.
typedef unsigned long long ull;

/* ---- Names --------------------------------------------------------------- */

static const char *trace_kind_name(uint8_t tag)
{
    // Case matters: S gives sector and s gives sector_skip, F gives fire_irq and f gives
    // irq_masked. A tag not listed still gives a string, so the reply stays valid JSON.
    switch (tag) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
    }
}

static const char *command_kind_name(uint8_t tag)
{
    return tag == 'C' ? "exec" : tag == 'Q' ? "queued" : "unknown";
}

/* A frame filter bound: negative means none. */
static int frame_in_range(uint32_t frame, int lo, int hi)
{
    // The sign is tested before the cast, since -1 as unsigned is 4294967295 and would shut out
    // nearly every frame. Both bounds are inclusive: 100 and 102 pass frames 100, 101 and 102.
    return (lo < 0 || frame >= (uint32_t)lo) && (hi < 0 || frame <= (uint32_t)hi);
}

static int lba_in_range(int32_t lba, int lo, int hi)
{
    // Compared as signed numbers, unlike the frames, because the LBA is a signed field. With lo 0
    // an LBA of -5 is refused; with lo -1 it passes, as no lower bound is set.
    return (lo < 0 || lba >= lo) && (hi < 0 || lba <= hi);
}

/* ---- Controller state ---------------------------------------------------- */

void handle_cdrom_state(int id, const char *line)
{
    CdromDebugSnapshot s;
    // The controller values all come from this one copy, so the reply does not mix several
    // readings.
    cdrom_debug_snapshot(&s);
    // The arguments must follow the order of the format exactly, as nothing pairs them by name.
    // Some keys differ from their members: read_hold_cycles is present_cycles and phase is
    // pending_marker, while read_hold_events is a constant 0.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":\"0x%02X\",\"stat\":\"0x%02X\","
        "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
        "\"param_count\":%d,\"response_read\":%d,\"response_count\":%d,\"sector_available\":%u,"
        "\"sector_read_pos\":%u,\"sector_size\":%d,\"reading\":%d,\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\","
        "\"read_delay\":%d,\"read_hold_cycles\":%u,\"read_hold_events\":0,\"int1_pended\":%llu,\"int1_lost\":%llu,"
        "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,"
        "\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,"
        "\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%u,\"delay\":%u,\"phase\":%u},"
        "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
        "\"i_stat\":\"0x%08X\"}",
        id, (ull)s.trace_seq, s.disc_ready, s.index_reg, s.stat_reg, s.request_reg, s.irq_enable, s.irq_flag,
        s.mode_reg, s.param_count, s.response_read, s.response_count, s.slot_unread, s.slot_read_pos, s.slot_size,
        s.reading, s.read_min, s.read_sec, s.read_sect, s.read_cmd, s.read_delay, s.present_cycles,
        (ull)s.int1_pended, (ull)s.int1_lost, s.pending_dataready, (ull)s.accel_consumer_waits,
        (ull)s.accel_consumer_wait_cycles, (ull)s.ring_starved, (ull)s.ring_dropped, s.filter_file,
        s.filter_channel, s.cd_muted, s.seek_min, s.seek_sec, s.seek_sect, s.pending_code, s.pending_active,
        s.pending_cycles, s.pending_marker, s.last_sector_lba, s.last_sector_size, s.last_sector_frame,
        s.last_sector_mode, s.last_sector_have_raw, s.i_stat);
}

/* ---- Register-access trace ---------------------------------------------- */

void handle_cdrom_trace_dump(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", TRACE_DEFAULT_COUNT, 1, (int)CDROM_TRACE_ENTRIES);
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const CdromTraceEntry *ring = NULL;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = ring_oldest_held(total, CDROM_TRACE_ENTRIES);
    ReplyText t;
    if (!ring_listing_begin(&t, id, count, TRACE_ENTRY_BYTES, 144, total, oldest))
        return;
    int emitted = 0;
    // Runs from older to newer over the window that count selects, and the frame filter then thins
    // that window. A filtered reply may thus hold fewer than count entries even if older records
    // would match.
    for (uint64_t seq = ring_last_records_start(total, (uint64_t)count, CDROM_TRACE_ENTRIES);
         ring && seq < total && ring_listing_open(&t); seq++) {
        const CdromTraceEntry *e = &ring[seq & (CDROM_TRACE_ENTRIES - 1)];
        // Records whose numbers differ by the ring's size share a slot, so the index alone does
        // not prove that the slot holds record seq.
        if (e->seq != seq || !frame_in_range(e->frame, frame_lo, frame_hi))
            continue;
        // The comma depends on the entries written, not on seq, since skipped records print
        // nothing; emitted++ tests and counts in one step.
        reply_text_appendf(
            &t,
            "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
            "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
            "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
            "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,"
            "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
            "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
            emitted++ ? "," : "", (ull)e->seq, trace_kind_name(e->kind), e->address, e->value, e->size, e->func_addr,
            e->store_pc, e->frame, e->i_stat, e->index_reg, e->stat_reg, e->request_reg, e->irq_enable, e->irq_flag,
            e->mode_reg, e->param_count, e->response_read, e->response_count, e->data_available,
            (int)e->slot_read_pos, (int)e->slot_size, e->pending_code, e->pending_active, (int)e->pending_cycles,
            e->reading, e->read_cmd, e->read_delay);
    }
    ring_listing_end(&t, id, emitted);
}

void handle_cdrom_trace_clear(int id, const char *line)
{
    cdrom_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* ---- Command history ------------------------------------------------------ */

static void put_command(ReplyText *t, const CdromCommandHistoryEntry *e, int first)
{
    reply_text_appendf(t,
                       "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\","
                       "\"param_count\":%u,\"params\":[",
                       first ? "" : ",", (ull)e->seq, (ull)e->cycle, e->frame, command_kind_name(e->kind), e->code,
                       e->param_count);
    // At most 16 parameters are listed, while param_count goes out as stored: a stored 20 would
    // show 20 and 16 values.
    const unsigned params = e->param_count < 16 ? e->param_count : 16;
    for (unsigned i = 0; i < params; i++)
        reply_text_appendf(t, "%s\"0x%02X\"", i ? "," : "", e->params[i]);
    reply_text_appendf(t,
                       "],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
                       "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
                       "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
                       "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\"}",
                       e->stat_reg, e->request_reg, e->irq_enable, e->irq_flag, e->mode_reg, e->seek_min, e->seek_sec,
                       e->seek_sect, e->read_min, e->read_sec, e->read_sect, e->read_cmd, e->reading, e->pending_code,
                       e->pending_active, e->queued_code, e->queued_valid, e->func_addr, e->store_pc, e->i_stat);
}

void handle_cdrom_command_history(int id, const char *line)
{
    const int count =
        json_get_int_clamped(line, "count", COMMAND_DEFAULT_COUNT, 1, (int)CDROM_COMMAND_HISTORY_ENTRIES);
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const CdromCommandHistoryEntry *ring = NULL;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = ring_oldest_held(total, CDROM_COMMAND_HISTORY_ENTRIES);
    ReplyText t;
    if (!ring_listing_begin(&t, id, count, COMMAND_ENTRY_BYTES, 384, total, oldest))
        return;
    int emitted = 0;
    // Newest first, and only matching records use up count, so a filtered request searches back as
    // far as oldest to fill it. seq is one past the record to read next: with a total of 10, the
    // first one read is 9.
    for (uint64_t seq = total; ring && seq > oldest && emitted < count && ring_listing_open(&t);) {
        const CdromCommandHistoryEntry *e = &ring[--seq & (CDROM_COMMAND_HISTORY_ENTRIES - 1)];
        if (e->seq != seq || !frame_in_range(e->frame, frame_lo, frame_hi))
            continue;
        put_command(&t, e, emitted++ == 0);
    }
    ring_listing_end(&t, id, emitted);
}

void handle_cdrom_command_history_clear(int id, const char *line)
{
    cdrom_debug_clear_command_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* ---- Sector history --------------------------------------------------------- */

static void put_sector(ReplyText *t, const CdromSectorHistoryEntry *e, int first)
{
    // The clamp keeps the hex dump within the captured bytes. In the reply, size is the sector's
    // own size and bytes_len is how many bytes the hex string covers.
    const unsigned stored =
        e->captured_bytes < CDROM_SECTOR_HISTORY_CAPTURE_BYTES ? e->captured_bytes : CDROM_SECTOR_HISTORY_CAPTURE_BYTES;
    // Leaves the hex string open; the next two appends fill and close it, so the three must stay
    // in order. Keys differ from members here too: data_delivered is delivered, xa_audio_delivered
    // is xa_taken and skip_reason is routed_audio.
    reply_text_appendf(
        t,
        "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,\"raw_mode\":%u,"
        "\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,"
        "\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
        first ? "" : ",", (ull)e->seq, e->lba, e->size_bytes, e->frame, e->mode_reg, e->have_raw, e->header_mode,
        e->xa_file, e->xa_channel, e->xa_submode, e->xa_coding, e->delivered, e->xa_taken, e->routed_audio, stored);
    reply_text_append_hex(t, e->data, stored, 0);
    reply_text_appendf(t, "\"}");
}

void handle_cdrom_sector_history(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", SECTOR_DEFAULT_COUNT, 1, (int)CDROM_SECTOR_HISTORY_ENTRIES);
    uint32_t lba_filter = 0;
    // The return value tells whether a filter was given, so LBA 0 can be asked for. The filter is
    // read as hexadecimal while entries print lba in decimal: the entry shown as 256 is hex 100.
    const int by_lba = json_get_hex(line, "lba", &lba_filter);
    const CdromSectorHistoryEntry *ring = NULL;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = ring_oldest_held(total, CDROM_SECTOR_HISTORY_ENTRIES);
    ReplyText t;
    if (!ring_listing_begin(&t, id, count, SECTOR_ENTRY_BYTES, 504, total, oldest))
        return;
    int emitted = 0;
    // The same backward walk as in the command history: count limits the matches, not the records
    // examined, so an old sector is found as long as the ring holds it.
    for (uint64_t seq = total; ring && seq > oldest && emitted < count && ring_listing_open(&t);) {
        const CdromSectorHistoryEntry *e = &ring[--seq & (CDROM_SECTOR_HISTORY_ENTRIES - 1)];
        if (e->seq != seq || (by_lba && (uint32_t)e->lba != lba_filter))
            continue;
        put_sector(&t, e, emitted++ == 0);
    }
    ring_listing_end(&t, id, emitted);
}

void handle_cdrom_sector_history_clear(int id, const char *line)
{
    cdrom_debug_clear_sector_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* ---- Last sector ------------------------------------------------------------ */

/* Not a local: a command may run on a guest fiber's small stack. */
static uint8_t s_sector_bytes[CDROM_SLOT_BYTES];

void handle_cdrom_sector_dump(int id, const char *line)
{
    // A negative offset would turn into a huge unsigned number in the copy call, so it is raised
    // to 0, and the reply reports the raised value.
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0)
        offset = 0;
    // The upper limit is the size of s_sector_bytes, so the copy is not asked for more than the
    // buffer holds.
    const int len = json_get_int_clamped(line, "len", SECTOR_DUMP_DEFAULT_BYTES, 1, CDROM_SLOT_BYTES);
    CdromLastSectorInfo info;
    // From here on copied is used, not len: it sets the reply's size, the reported len and the
    // length of the hex string.
    const uint32_t copied = cdrom_debug_copy_last_sector((uint32_t)offset, (uint32_t)len, s_sector_bytes, &info);
    ReplyText t;
    // Two hex digits per byte: 128 copied bytes need 256 characters.
    if (!reply_text_begin(&t, 2 * (long long)copied, id))
        return;
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%u,\"read_pos\":%u,\"size\":%d},"
                       "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
                       "\"offset\":%d,\"len\":%u,\"hex\":\"",
                       id, info.unread, info.read_pos, info.slot_size, info.lba, info.size_bytes, info.frame, info.mode,
                       info.have_raw, offset, copied);
    reply_text_append_hex(&t, s_sector_bytes, copied, 0);
    reply_text_appendf(&t, "\"}");
    reply_text_send(&t, id);
}

/* ---- Read timing -------------------------------------------------------------- */

static char s_timing_stats[TIMING_STATS_BYTES];

void handle_cdrom_timing(int id, const char *line)
{
    // Only the value 1 resets. This comes before the statistics are read, so the reply shows them
    // as they are after the reset.
    if (json_get_int(line, "reset", 0) == 1)
        cdrom_timing_reset();
    cdrom_timing_stats_json(s_timing_stats, (int32_t)sizeof s_timing_stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, s_timing_stats);
}

void handle_cdrom_timing_dump(int id, const char *line)
{
    const int tail = json_get_int_clamped(line, "tail", TIMING_DEFAULT_TAIL, 1, (int)CDROM_TIMING_ENTRIES);
    const int lba_lo = json_get_int(line, "lba_lo", -1);
    const int lba_hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    int sent = 0;
    // As in the trace, a window of the newest records is listed oldest first, and the LBA filter
    // thins it; matches older than the window are not searched for.
    for (uint64_t seq = ring_last_records_start(total, (uint64_t)tail, CDROM_TIMING_ENTRIES); seq < total; seq++) {
        CdromTimingRecord r;
        // The order of the tests matters: r is looked at only after cdrom_timing_record has
        // reported success.
        if (!cdrom_timing_record(seq, &r) || !lba_in_range(r.lba, lba_lo, lba_hi))
            continue;
        // The double negation turns each flag bit into 0 or 1, whatever its position. The times go
        // out under other names: due is scheduled_cycle, buffer is actual_cycle, irq_arm is
        // flag_cycle and intc is exposure_cycle.
        debug_server_send_fmt("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                              "\"intc\":%llu,\"data\":%d,\"dma\":%d,\"pended\":%d,\"lost\":%d,\"irq_armed\":%d,"
                              "\"intc_seen\":%d}",
                              sent ? "," : "", (ull)r.seq, r.lba, r.frame, (ull)r.scheduled_cycle,
                              (ull)r.actual_cycle, (ull)r.flag_cycle, (ull)r.exposure_cycle,
                              !!(r.flags & CDROM_TIMING_DATA), !!(r.flags & CDROM_TIMING_DMA_REFILL),
                              !!(r.flags & CDROM_TIMING_PENDED), !!(r.flags & CDROM_TIMING_LOST),
                              !!(r.flags & CDROM_TIMING_FLAGGED), !!(r.flags & CDROM_TIMING_EXPOSED));
        sent++;
    }
    debug_server_send_line("]}\n");
}

/* ---- Bursts, rates and routes ----------------------------------------------------- */

static CdromBurst s_bursts[CDROM_BURST_ENTRIES];

void handle_cdrom_bursts(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", BURST_DEFAULT_COUNT, 1, (int)CDROM_BURST_ENTRIES);
    const int n = cdrom_get_bursts(s_bursts, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                          cdrom_get_burst_total(), cdrom_get_instant_rate());
    for (int i = 0; i < n; i++) {
        const CdromBurst *b = &s_bursts[i];
        // Both end frames are counted: 100 to 103 is 4 frames, and a burst within one frame is 1,
        // not 0.
        debug_server_send_fmt("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,"
                              "\"rate\":%u,\"divisor\":%u}",
                              i ? "," : "", b->first_frame, b->last_frame, b->last_frame - b->first_frame + 1u,
                              (ull)(b->last_ms - b->start_ms), b->sectors, b->sectors_per_frame, b->divisor);
    }
    debug_server_send_line("]}\n");
}

void handle_cdrom_instant_rate(int id, const char *line)
{
    const int n = json_get_int(line, "n", 0);
    // A missing n gives 0, which only reads the rate; zero and negative values cannot be set here.
    // The reply asks the controller again, so it shows the rate the controller reports, not the
    // number requested.
    if (n > 0)
        cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

/* Interrupt results replaced before the guest acknowledged them: nothing in
** this system counts them, so every count and code is 0. */
void handle_cd_overwrite(int id, const char *line)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,"
                          "\"frame\":0},\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}",
                          id);
}

static char s_warm_route_stats[WARM_ROUTE_STATS_BYTES];

void handle_warm_cd_route(int id, const char *line)
{
    const int enable = json_get_int(line, "enable", -1);
    // A missing enable gives -1, and any value other than 0 or 1 only reads the statistics. The
    // switch comes first, so the statistics are read after it.
    if (enable == 0 || enable == 1)
        cdrom_warm_route_set_enabled(enable);
    cdrom_warm_route_stats_json(s_warm_route_stats, (int32_t)sizeof s_warm_route_stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, s_warm_route_stats);
}
