/* cdrom_diag.cpp: the CD-ROM controller's event trace, command and sector
** histories, the last-sector copy and the register snapshot.
** Owns: the three rings with their sequence counts.
** Leaves to others: read bursts and sector timing (cdrom_diag_timing.cpp),
** the controller state itself (cdrom_internal.h).
** A ring record lives at (sequence AND mask); the sequence counts every
** record ever written, so a reader can tell how many were overwritten. The
** rings are mapped at their first use (core/lazy_pages.h); a ring whose
** mapping failed records nothing.
*/
#include "devices/cdrom.h"
#include "devices/cdrom_diag.h"
#include "devices/cdrom_internal.h"

#include "devices/iso_reader_c.h"

#include "core/interrupts.h"
#include "core/lazy_pages.h"
#include "debug/hooks.h"
#include "dispatch/guest_interface.h"
#include "state/netplay_cd_bisect_hooks.h"
#include "state/netplay_report_hooks.h"

#include <stdio.h>
#include <string.h>

// Masking with size - 1 equals a remainder only for powers of two. With 65536 entries the mask is
// 0xFFFF, so sequence 65537 lands in entry 1; for another size some entries would never be used.
static_assert((CDROM_TRACE_ENTRIES & (CDROM_TRACE_ENTRIES - 1)) == 0, "trace ring is a power of two");
static_assert((CDROM_COMMAND_HISTORY_ENTRIES & (CDROM_COMMAND_HISTORY_ENTRIES - 1)) == 0, "power of two");
static_assert((CDROM_SECTOR_HISTORY_ENTRIES & (CDROM_SECTOR_HISTORY_ENTRIES - 1)) == 0, "power of two");

// Null until the ring is first asked for. Each pointer goes with the sequence count below it, and
// the two must be cleared or advanced together.
static void *s_trace_pages; /* CdromTraceEntry[CDROM_TRACE_ENTRIES] */
static uint64_t s_trace_seq;
static void *s_command_pages; /* CdromCommandHistoryEntry[CDROM_COMMAND_HISTORY_ENTRIES] */
static uint64_t s_command_seq;
static void *s_sector_pages; /* CdromSectorHistoryEntry[CDROM_SECTOR_HISTORY_ENTRIES] */
static uint64_t s_sector_seq;

// Maps the ring on the first call, so this and the two accessors below can return null. Writers
// test for that before they touch an entry.
static CdromTraceEntry *trace_ring(void)
{
    return (CdromTraceEntry *)lazy_pages_get(&s_trace_pages, CDROM_TRACE_ENTRIES * sizeof(CdromTraceEntry));
}

static CdromCommandHistoryEntry *command_ring(void)
{
    return (CdromCommandHistoryEntry *)lazy_pages_get(
        &s_command_pages, CDROM_COMMAND_HISTORY_ENTRIES * sizeof(CdromCommandHistoryEntry));
}

static CdromSectorHistoryEntry *sector_ring(void)
{
    return (CdromSectorHistoryEntry *)lazy_pages_get(
        &s_sector_pages, CDROM_SECTOR_HISTORY_ENTRIES * sizeof(CdromSectorHistoryEntry));
}

/* Zeroes the records a ring of `capacity` has received since it was last
** cleared: only those can be non-zero. */
static void clear_used(void *ring, uint64_t seq, uint64_t capacity, size_t record_bytes)
{
    // With 100 records in a ring of 8192, only 100 are zeroed and the untouched pages stay
    // untouched. Once the ring has wrapped, used equals the capacity. A ring that was never mapped
    // is null and is skipped.
    const uint64_t used = seq < capacity ? seq : capacity;
    if (ring && used)
        memset(ring, 0, (size_t)used * record_bytes);
}

// Keeps the low 8 bits of a wider field so it fits a record: 300 is stored as 44 and -1 as 255.
static uint8_t low_byte(int64_t v)
{
    return (uint8_t)(v & 0xFF);
}

// Cycles left until a deadline, where a due of 0 means none is set. Unset and past deadlines both
// give 0, which also keeps the unsigned subtraction from wrapping. Larger distances stop at
// 0x7FFFFFFF, so the result still fits a signed int, as the bisect log needs.
static uint32_t cycles_until(uint64_t due)
{
    uint64_t now = cdrom_now();
    if (!due || due <= now)
        return 0;
    uint64_t d = due - now;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : (uint32_t)d;
}

// The slot the guest is reading from, as opposed to ring_write, which cdrom_diag_sector uses for
// the slot just filled.
static const CdromSlot *current_slot(void)
{
    return &g_cdrom.ring[g_cdrom.ring_read];
}

/* ---- trace ring --------------------------------------------------------------- */

void trace_cdrom(char kind, uint32_t address, uint32_t value, uint32_t size)
{
    // Each record pairs the caller's event with the controller state at the moment of the call, so
    // where a caller places the call decides whether the record shows the state before or after
    // its change.
    CdromTraceEntry *ring = trace_ring();
    if (!ring)
        return;
    // The sequence is masked only for indexing; the full value is stored in the entry, so a reader
    // can tell a fresh record from one that an overwrite has replaced.
    CdromTraceEntry *e = &ring[s_trace_seq & (CDROM_TRACE_ENTRIES - 1)];
    const CdromSlot *slot = current_slot();
    e->seq = s_trace_seq;
    e->address = address;
    e->value = value;
    e->func_addr = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    e->frame = (uint32_t)s_frame_count;
    e->i_stat = i_stat;
    e->kind = (uint8_t)kind;
    e->size = (uint8_t)size;
    e->index_reg = g_cdrom.index_reg;
    e->stat_reg = g_cdrom.stat_reg;
    e->irq_enable = g_cdrom.irq_enable;
    e->irq_flag = g_cdrom.irq_flag;
    e->param_count = low_byte(g_cdrom.param_count);
    e->response_read = low_byte(g_cdrom.response_read);
    e->response_count = low_byte(g_cdrom.response_count);
    e->data_available = (uint8_t)cdrom_current_slot_unread();
    e->request_reg = g_cdrom.request_reg;
    e->mode_reg = g_cdrom.mode_reg;
    e->pending_code = g_cdrom.pending_code;
    e->pending_active = low_byte(g_cdrom.pending_active);
    e->reading = low_byte(g_cdrom.reading);
    e->read_cmd = g_cdrom.read_cmd;
    e->slot_read_pos = (uint32_t)slot->read_pos;
    e->slot_size = (uint32_t)slot->size;
    // pending_due is meaningful only while a response is pending, so an idle drive records 0 here
    // and not a leftover deadline.
    e->pending_cycles = g_cdrom.pending_active ? cycles_until(g_cdrom.pending_due) : 0;
    e->read_delay = g_cdrom.read_delay;
    // Advanced last, so the count equals the number of finished records and the newest one is at
    // (count - 1) under the mask.
    s_trace_seq += 1;
}

// Returns the number of records written since the last clear. After 70000 records in a ring of
// 65536, the oldest one still held is 70000 - 65536 = 4464. The ring pointer can be null if the
// mapping failed, and passing null for out_ring asks for the count without mapping anything.
uint64_t cdrom_debug_get_trace(const CdromTraceEntry **out_ring)
{
    if (out_ring)
        *out_ring = trace_ring();
    return s_trace_seq;
}

// Uses the raw page pointer and not trace_ring(), so clearing a ring that was never used does not
// map it. Sequence numbers restart at 0, so a reader's remembered position is no longer valid
// afterwards.
void cdrom_debug_clear_trace(void)
{
    clear_used(s_trace_pages, s_trace_seq, CDROM_TRACE_ENTRIES, sizeof(CdromTraceEntry));
    s_trace_seq = 0;
}

/* ---- command history ------------------------------------------------------------ */

void cdrom_diag_command(char kind, uint8_t code, const uint8_t *params, int32_t count)
{
    // Called with 'C' before the command runs and with 'Q' after it was queued, so the register
    // fields show the state just before execution or just after queueing.
    CdromCommandHistoryEntry *ring = command_ring();
    if (!ring)
        return;
    CdromCommandHistoryEntry *e = &ring[s_command_seq & (CDROM_COMMAND_HISTORY_ENTRIES - 1)];
    // Entries are reused after a wrap. Zeroing first keeps parameter bytes of an older, longer
    // command from showing behind a shorter one.
    memset(e, 0, sizeof *e);
    // The count comes straight from the controller state, so it is bounded before it becomes a
    // memcpy length; a negative value would turn into a huge size_t.
    if (count < 0)
        count = 0;
    if (count > CDROM_FIFO_BYTES)
        count = CDROM_FIFO_BYTES;
    e->seq = s_command_seq;
    e->cycle = cdrom_now();
    e->frame = (uint32_t)s_frame_count;
    e->func_addr = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    e->i_stat = i_stat;
    e->kind = (uint8_t)kind;
    e->code = code;
    e->param_count = (uint8_t)count;
    // With null params the stored count stays as given and the bytes remain zero.
    if (params)
        memcpy(e->params, params, (size_t)count);
    e->stat_reg = g_cdrom.stat_reg;
    e->request_reg = g_cdrom.request_reg;
    e->irq_enable = g_cdrom.irq_enable;
    e->irq_flag = g_cdrom.irq_flag;
    e->mode_reg = g_cdrom.mode_reg;
    e->seek_min = low_byte(g_cdrom.seek_min);
    e->seek_sec = low_byte(g_cdrom.seek_sec);
    e->seek_sect = low_byte(g_cdrom.seek_sect);
    e->read_min = low_byte(g_cdrom.read_min);
    e->read_sec = low_byte(g_cdrom.read_sec);
    e->read_sect = low_byte(g_cdrom.read_sect);
    e->read_cmd = g_cdrom.read_cmd;
    // Flags are reduced to 0 or 1 here, while the trace ring stores the low byte of the raw value.
    e->reading = g_cdrom.reading ? 1 : 0;
    e->pending_code = g_cdrom.pending_code;
    e->pending_active = g_cdrom.pending_active ? 1 : 0;
    e->queued_code = g_cdrom.queued_code;
    e->queued_valid = g_cdrom.queued_valid ? 1 : 0;
    s_command_seq += 1;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandHistoryEntry **out_ring)
{
    if (out_ring)
        *out_ring = command_ring();
    return s_command_seq;
}

void cdrom_debug_clear_command_history(void)
{
    clear_used(s_command_pages, s_command_seq, CDROM_COMMAND_HISTORY_ENTRIES, sizeof(CdromCommandHistoryEntry));
    s_command_seq = 0;
}

/* ---- sector history ---------------------------------------------------------------- */

void cdrom_diag_sector(int32_t lba, int delivered, int xa_taken, int routed_audio, const uint8_t *data2048)
{
    // Records each sector offered, including those that did not reach the guest; the three flags
    // tell what became of it.
    CdromSectorHistoryEntry *ring = sector_ring();
    if (!ring)
        return;
    CdromSectorHistoryEntry *e = &ring[s_sector_seq & (CDROM_SECTOR_HISTORY_ENTRIES - 1)];
    // The entry describes the slot at ring_write, so for a delivered sector the call has to come
    // after that slot was filled and before ring_write moves on.
    const CdromSlot *written = &g_cdrom.ring[g_cdrom.ring_write];
    e->seq = s_sector_seq;
    e->lba = lba;
    // A sector that was not delivered has no slot, so the plain user-data size is recorded for it.
    e->size_bytes = delivered ? written->size : CDROM_USER_SECTOR_BYTES;
    e->frame = (uint32_t)s_frame_count;
    e->mode_reg = g_cdrom.mode_reg;
    e->have_raw = g_cdrom.last_sector_have_raw;
    e->header_mode = g_cdrom.last_sector_raw_mode;
    e->xa_file = g_cdrom.last_sector_xa_file;
    e->xa_channel = g_cdrom.last_sector_xa_channel;
    e->xa_submode = g_cdrom.last_sector_xa_submode;
    e->xa_coding = g_cdrom.last_sector_xa_coding;
    e->delivered = delivered ? 1 : 0;
    e->xa_taken = xa_taken ? 1 : 0;
    e->routed_audio = routed_audio ? 1 : 0;
    e->captured_bytes = CDROM_SECTOR_HISTORY_CAPTURE_BYTES;
    // Copies a fixed 128 bytes from the start of the sector. When delivered is 0 the source is
    // data2048, which must then be non-null and hold at least that much; for a delivered sector it
    // is not read.
    memcpy(e->data, delivered ? written->data : data2048, CDROM_SECTOR_HISTORY_CAPTURE_BYTES);
    s_sector_seq += 1;
}

// Same contract as cdrom_debug_get_trace, with the mask taken from the sector ring's size.
uint64_t cdrom_debug_get_sector_history(const CdromSectorHistoryEntry **out_ring)
{
    if (out_ring)
        *out_ring = sector_ring();
    return s_sector_seq;
}

void cdrom_debug_clear_sector_history(void)
{
    clear_used(s_sector_pages, s_sector_seq, CDROM_SECTOR_HISTORY_ENTRIES, sizeof(CdromSectorHistoryEntry));
    s_sector_seq = 0;
}

// Covers the three rings of this file only; the timing records have their own reset,
// cdrom_timing_reset.
void cdrom_diag_clear_histories(void)
{
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
}

/* ---- last sector and snapshot ---------------------------------------------------------- */

uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t *dst, CdromLastSectorInfo *info)
{
    const CdromSlot *slot = current_slot();
    // info is filled even when no bytes are copied, so a caller can pass a null dst to ask for the
    // size first. unread, read_pos and slot_size describe the slot the guest is reading, while the
    // remaining fields describe the last sector, which may be a different one.
    if (info) {
        memset(info, 0, sizeof *info);
        info->unread = (uint32_t)cdrom_current_slot_unread();
        info->read_pos = (uint32_t)slot->read_pos;
        info->slot_size = slot->size;
        info->lba = g_cdrom.last_sector_lba;
        info->size_bytes = g_cdrom.last_sector_size;
        info->frame = g_cdrom.last_sector_frame;
        info->mode = g_cdrom.last_sector_mode;
        info->have_raw = g_cdrom.last_sector_have_raw;
    }
    /* The size is kept within the buffer by every writer and by the restore. */
    int32_t size = g_cdrom.last_sector_size;
    if (size > CDROM_SLOT_BYTES)
        size = CDROM_SLOT_BYTES;
    // Testing size for zero or less first makes the cast to unsigned below valid, and offset below
    // size keeps the subtraction from wrapping.
    if (!dst || size <= 0 || offset >= (uint32_t)size)
        return 0;
    uint32_t available = (uint32_t)size - offset;
    // With a size of 2048, an offset of 2000 and a length of 100, available is 48 and 48 bytes are
    // copied.
    uint32_t n = length < available ? length : available;
    memcpy(dst, g_cdrom.last_sector_buffer + offset, n);
    return n;
}

uint64_t cdrom_get_dataready_fires(void)
{
    return g_cdrom.dataready_fires;
}

void cdrom_debug_snapshot(CdromDebugSnapshot *out)
{
    if (!out)
        return;
    // The snapshot only reads controller state, so taking one does not disturb a running game.
    const CdromSlot *slot = current_slot();
    // Clears the padding between fields too, so two snapshots of the same state compare equal byte
    // for byte.
    memset(out, 0, sizeof *out);
    out->trace_seq = s_trace_seq;
    out->index_reg = g_cdrom.index_reg;
    out->stat_reg = g_cdrom.stat_reg;
    out->request_reg = g_cdrom.request_reg;
    out->irq_enable = g_cdrom.irq_enable;
    out->irq_flag = g_cdrom.irq_flag;
    out->mode_reg = g_cdrom.mode_reg;
    out->seek_min = low_byte(g_cdrom.seek_min);
    out->seek_sec = low_byte(g_cdrom.seek_sec);
    out->seek_sect = low_byte(g_cdrom.seek_sect);
    out->pending_code = g_cdrom.pending_code;
    out->queued_code = g_cdrom.queued_code;
    out->queued_valid = low_byte(g_cdrom.queued_valid);
    out->queued_count = low_byte(g_cdrom.queued_count);
    out->disc_ready = cdrom_has_disc();
    out->param_count = g_cdrom.param_count;
    out->response_read = g_cdrom.response_read;
    out->response_count = g_cdrom.response_count;
    out->slot_read_pos = (uint32_t)slot->read_pos;
    // A negative read position counts as 0, so a filled slot that has not been started is reported
    // as unread, and an empty slot with size 0 is not.
    out->slot_unread = (slot->read_pos > 0 ? slot->read_pos : 0) < slot->size;
    out->slot_size = slot->size;
    out->reading = (int32_t)g_cdrom.reading;
    out->read_min = g_cdrom.read_min;
    out->read_sec = g_cdrom.read_sec;
    out->read_sect = g_cdrom.read_sect;
    out->read_cmd = g_cdrom.read_cmd;
    out->filter_file = g_cdrom.filter_file;
    out->filter_channel = g_cdrom.filter_channel;
    out->cd_muted = g_cdrom.cd_muted;
    out->read_delay = g_cdrom.read_delay;
    // Uses the deadline for showing the interrupt to the guest, which is separate from the second
    // response's deadline below. Both read 0 when nothing is due.
    out->present_cycles = cycles_until(g_cdrom.irq_present_due);
    out->pending_active = g_cdrom.pending_active;
    out->pending_cycles = g_cdrom.pending_active ? cycles_until(g_cdrom.pending_due) : 0;
    out->pending_marker = g_cdrom.pending_marker;
    out->disc_speed_divisor = g_cdrom.disc_speed_divisor;
    out->i_stat = i_stat;
    out->last_sector_lba = g_cdrom.last_sector_lba;
    out->last_sector_size = g_cdrom.last_sector_size;
    out->last_sector_frame = g_cdrom.last_sector_frame;
    out->last_sector_mode = g_cdrom.last_sector_mode;
    out->last_sector_have_raw = g_cdrom.last_sector_have_raw;
    out->int1_pended = g_cdrom.int1_pended;
    out->int1_lost = g_cdrom.int1_lost;
    out->ring_starved = g_cdrom.ring_starved;
    out->ring_dropped = g_cdrom.ring_dropped;
    out->accel_consumer_waits = g_cdrom.accel_consumer_waits;
    out->accel_consumer_wait_cycles = g_cdrom.accel_consumer_wait_cycles;
    out->pending_dataready = g_cdrom.pending_dataready;
}

/* ---- bisect log ---------------------------------------------------------------------- */

/* Bytes as "0a,ff,..", or "-" when there are none; out holds 16 * 3 bytes. */
static void hex_list(const uint8_t *bytes, int32_t count, char *out)
{
    // The text is "-" for an empty list, so every field of the log line holds something and the
    // columns stay aligned for comparison. bytes is not touched in this case, which allows the
    // null params of the "DONE" call.
    if (count <= 0) {
        strcpy(out, "-");
        return;
    }
    char *p = out;
    // Every byte after the first brings its own comma: 0x0a and 0xff give "0a,ff". Sixteen bytes
    // need 32 digits, 15 commas and the terminator, which is 48 characters.
    for (int32_t i = 0; i < count; i++)
        p += sprintf(p, i ? ",%02x" : "%02x", bytes[i]);
}

static int32_t clamp_count(int32_t n)
{
    return n < 0 ? 0 : n > CDROM_FIFO_BYTES ? CDROM_FIFO_BYTES : n;
}

// Writes one line to stderr per command stage, for comparing two runs. The "ISSUE" and "DONE"
// calls come after the command has acted, so they show its reply, while "QUEUE" still shows the
// response that is waiting to be acknowledged.
void cdrom_diag_bisect_command(const char *label, uint8_t code, const uint8_t *params, int32_t count)
{
    // Tested first, so normal play pays for neither the formatting nor the disc queries.
    if (!psx_netplay_cd_bisect_active())
        return;
    char param_text[CDROM_FIFO_BYTES * 3 + 2];
    char resp_text[CDROM_FIFO_BYTES * 3 + 2];
    count = clamp_count(count);
    int32_t resp_count = clamp_count(g_cdrom.response_count);
    hex_list(params, count, param_text);
    hex_list(g_cdrom.response_fifo, resp_count, resp_text);
    // The defaults mark values that were not looked up: tracks stays 0 and td_lba stays -1 unless
    // the command asks for them and a disc image is attached.
    int32_t tracks = 0, td_lba = -1;
    if (code == 0x13 && g_cdrom.iso_handle)
        tracks = iso_track_count(g_cdrom.iso_handle);
    // Repeats the choice made in cmd_gettd, so the log shows the exact sector behind a reply that
    // carries only minute and second. The count test guards params[0].
    if (code == 0x14 && count >= 1 && g_cdrom.iso_handle)
        td_lba = params[0] == 0xAA || params[0] == 0
                     ? iso_sector_count(g_cdrom.iso_handle)
                     : (int32_t)iso_track_start_lba(g_cdrom.iso_handle, cdrom_from_bcd(params[0]));
    fprintf(stderr,
            "korvane: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
            "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
            "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
            label, psx_netplay_sim_tick(), (unsigned long long)cdrom_now(), interrupts_get_cycles_since_vblank(),
            code, (int)count, param_text, g_cdrom.stat_reg, (int)resp_count, resp_text, g_cdrom.irq_flag,
            g_cdrom.mode_reg, g_cdrom.reading ? 1 : 0, g_cdrom.pending_active ? 1 : 0,
            g_cdrom.pending_active ? (int)cycles_until(g_cdrom.pending_due) : 0,
            g_cdrom.pending_active ? g_cdrom.pending_code : 0, g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect,
            (int)cdrom_msf_to_lba(g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect), g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect, (int)tracks, (int)td_lba,
            psx_netplay_is_resimulating());
    // Flushed after each line so the log is complete up to the last command if the process stops
    // abruptly.
    fflush(stderr);
}
