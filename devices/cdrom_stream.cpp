/* cdrom_stream.cpp: read streams, sector timing and the controller's clock.
** Owns: starting a ReadN/ReadS stream, the countdown to each sector, reading
** and routing one sector into the eight-slot ring, the delays of the other
** commands, the speed modes, and cdrom_advance / cdrom_cycles_to_irq.
** Leaves to others: the warm-route tracker (cdrom_warm_route.cpp), XA and
** CD-DA audio (cdrom_xa.cpp, cdrom_cdda.cpp), the ring's consumers
** (cdrom_ports.cpp, cdrom_dma.cpp).
**
** Sector period, first rule that applies:
**   XA stream active or mode & 0x48  real rate (451,584, 225,792 at 2x)
**   warm route active                564,480 / route sectors per frame
**   divisor d != 0                   sector time / d
**   instant (d == 0)                 564,480 / instant budget
** Every accelerated period has a floor of 500 cycles. A stream's first
** sector waits two sector times at the real rate.
*/
#include "devices/cdrom.h"
#include "devices/cdrom_internal.h"
#include "devices/iso_reader_c.h"
#include "devices/spu.h"

#include "core/dma.h"
#include "core/env_switch.h"
#include "core/interrupts.h"
#include "debug/hooks.h"
#include "debug/scheduler_trace_hooks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// These are base delays in CPU cycles before any acceleration. The seek and motor values are
// divided by the speed divisor or replaced by the instant period in the functions below, while the
// idle pause is returned as it stands.
#define SEEK_FAR_CYCLES 1806336
#define SEEK_NEAR_CYCLES 2048
#define MOTOR_CYCLES 30000
#define PAUSE_IDLE_CYCLES 5000

// One second is 75 frames, and the 150 taken off makes disc time 00:02:00 sector 0: (0 * 60 + 2) *
// 75 + 0 - 150 = 0. Earlier times give negative sectors, down to -150 at 00:00:00. The fields need
// not be normalised.
int32_t cdrom_msf_to_lba(int32_t minute, int32_t second, int32_t frame)
{
    return (minute * 60 + second) * 75 + frame - 150;
}

// Packs tens and units into two nibbles: 59 becomes 5 * 16 + 9 = 0x59. Negative input counts as 0,
// and from 160 up the result no longer fits the byte and wraps.
uint8_t cdrom_bcd(int32_t value)
{
    if (value < 0)
        value = 0;
    return (uint8_t)((value / 10) * 16 + value % 10);
}

// The nibbles are not checked, so 0xFF gives 15 * 10 + 15 = 165. Code that uses such a seek target
// must cope with fields past 59 or 74.
int32_t cdrom_from_bcd(uint8_t bcd)
{
    return (bcd >> 4) * 10 + (bcd & 0x0F);
}

// Returns the larger of the argument and the acceleration floor, so 564,480 / 4,096 = 137 cycles
// becomes 500. There is no upper clamp: the argument must fit 32 bits.
static int32_t max_floor(int64_t cycles)
{
    return cycles < CDROM_ACCEL_FLOOR_CYCLES ? CDROM_ACCEL_FLOOR_CYCLES : (int32_t)cycles;
}

static int32_t sector_time(void)
{
    return (g_cdrom.mode_reg & CDROM_MODE_DOUBLE_SPEED) ? CDROM_SECTOR_CYCLES_2X : CDROM_SECTOR_CYCLES_1X;
}

// The budget is divided by the setting, which must therefore stay at 1 or more;
// cdrom_set_instant_rate and the savestate check both hold it in 1..4096. Past 1,128 sectors per
// frame the quotient is below 500 and the floor decides.
static int32_t instant_period(void)
{
    return max_floor(CDROM_FRAME_BUDGET_CYCLES / g_cdrom_setup.instant_max_per_frame);
}

static int is_real_time(void)
{
    return g_cdrom.xa_stream_active || (g_cdrom.mode_reg & 0x48);
}

static int32_t warm_route_period(void)
{
    // Without a valid index the route table must not be read, so a fixed period stands in. It
    // equals what 32 sectors per frame would give.
    if (!cdrom_warm_route_index_valid())
        return 17640;
    int32_t spf = g_cdrom.warm_routes[g_cdrom.warm_route_active_index].sectors_per_frame;
    return max_floor(CDROM_FRAME_BUDGET_CYCLES / spf);
}

/* `base` is what the real drive takes: one or two sector times. */
static int32_t accelerated(int32_t base)
{
    // The order of these tests is the precedence: an active warm route overrides the divisor, and
    // divisor 0 must be caught before the division because it selects instant mode. With divisor 4
    // at double speed, 225,792 becomes 56,448.
    if (g_cdrom.warm_route_active)
        return warm_route_period();
    if (g_cdrom.disc_speed_divisor != 0)
        return max_floor(base / g_cdrom.disc_speed_divisor);
    // The base is ignored here, so in instant mode the first sector of a stream waits no longer
    // than the later ones.
    return instant_period();
}

// Evaluated again after each sector, so a change of mode, divisor or route takes effect from the
// next period on.
static int32_t sector_period(void)
{
    return is_real_time() ? sector_time() : accelerated(sector_time());
}

// Warm routes play no part here, and a running XA stream keeps the full delay. From divisor 60 up
// the 500-cycle floor decides, as 30,000 / 60 = 500.
int32_t cdrom_motor_delay(void)
{
    if (g_cdrom.xa_stream_active)
        return MOTOR_CYCLES;
    if (g_cdrom.disc_speed_divisor != 0)
        return max_floor(MOTOR_CYCLES / g_cdrom.disc_speed_divisor);
    return instant_period();
}

// Divisor 4 turns a far seek into 451,584 cycles and a near one into 512. In instant mode the
// distance no longer counts, and the period can exceed a near seek: 100 sectors per frame give
// 5,644 cycles against 2,048.
int32_t cdrom_seek_delay(void)
{
    int32_t base = g_cdrom.setloc_seek_far ? SEEK_FAR_CYCLES : SEEK_NEAR_CYCLES;
    if (g_cdrom.xa_stream_active)
        return base;
    if (g_cdrom.disc_speed_divisor != 0)
        return max_floor(base / g_cdrom.disc_speed_divisor);
    return instant_period();
}

// The delay grows with the head's position: the read position while streaming, otherwise the last
// sector read if the status still shows reading or playing. The speed divisor and instant mode do
// not shorten it.
int32_t cdrom_pause_delay(void)
{
    int64_t lba;
    if (g_cdrom.reading)
        lba = cdrom_msf_to_lba(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect);
    else if (g_cdrom.stat_reg & (CDROM_STAT_READING | CDROM_STAT_PLAYING))
        lba = g_cdrom.last_sector_lba;
    else
        return PAUSE_IDLE_CYCLES;
    if (lba < 0)
        lba = 0;
    // Multiplying before dividing, in 64 bits, keeps the precision without overflow. Sector 4,500
    // gives 42,596 + 1,124,584 = 1,167,180 cycles, doubled to 2,334,360 at single speed.
    int64_t delay = lba * 42596 / 4500 + 1124584;
    if (!(g_cdrom.mode_reg & CDROM_MODE_DOUBLE_SPEED))
        delay *= 2;
    if (delay < 0)
        delay = 0;
    return delay > INT32_MAX ? INT32_MAX : (int32_t)delay;
}

int cdrom_current_slot_unread(void)
{
    const CdromSlot *slot = &g_cdrom.ring[g_cdrom.ring_read];
    return slot->size > 0 && slot->read_pos < slot->size;
}

/* PSX_RB_CD_BISECT: one log line per stream start; read once. */
static int bisect_log_enabled(void)
{
    static int s_enabled = -1;
    if (s_enabled < 0)
        s_enabled = env_switch_on("PSX_RB_CD_BISECT");
    return s_enabled;
}

// Only reads state. The remaining presentation delay is 0 when none is set or it has passed, and
// is capped so that the cast to int holds.
static void log_stream_start(int32_t first_delay)
{
    uint64_t now = cdrom_now();
    uint64_t due = g_cdrom.irq_present_due;
    uint64_t present = due > now ? due - now : 0;
    if (present > 0x7FFFFFFF)
        present = 0x7FFFFFFF;
    fprintf(stderr,
            "korvane: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
            "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
            (unsigned long long)now, interrupts_get_cycles_since_vblank(), first_delay, g_cdrom.mode_reg,
            g_cdrom.disc_speed_divisor, g_cdrom.read_cmd,
            cdrom_msf_to_lba(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect), g_cdrom.read_min,
            g_cdrom.read_sec, g_cdrom.read_sect, g_cdrom.irq_flag, (int)present);
}

// Leaves nothing of the previous stream in the ring, then arms the countdown. No sector is read
// here: the first one comes from sector_step once the delay has run out.
void cdrom_start_read_stream(uint8_t cmd)
{
    // Clears the data request bit, so the data port returns 0 and the status byte reports no data
    // until the guest sets the bit again.
    g_cdrom.request_reg &= 0x7F;
    cdrom_cdda_stop();
    g_cdrom.stat_reg &= (uint8_t)~CDROM_STAT_PLAYING;
    for (int i = 0; i < CDROM_RING_SLOTS; i++) {
        g_cdrom.ring[i].size = 0;
        g_cdrom.ring[i].read_pos = 0;
    }
    g_cdrom.ring_read = g_cdrom.ring_write = 0;
    // A data-ready still pended belongs to the old stream. Left in place, it would later be
    // presented with a slot that has just been emptied.
    g_cdrom.pending_dataready = 0;
    g_cdrom.pending_present_due = 0;
    if (g_cdrom.mode_reg & CDROM_MODE_XA_ADPCM) {
        cdrom_xa_reset_stream();
        spu_cd_audio_reset();
    }
    g_cdrom.setloc_pending = 0;
    g_cdrom.read_cmd = cmd;
    // The seek target is copied, not consumed; from here on only the read position moves.
    g_cdrom.read_min = g_cdrom.seek_min;
    g_cdrom.read_sec = g_cdrom.seek_sec;
    g_cdrom.read_sect = g_cdrom.seek_sect;

    // At single speed this is 903,168 cycles. The doubled time passes through accelerated() as a
    // whole, so a divisor shortens the initial wait in the same proportion as the later periods.
    int32_t two_sectors = 2 * sector_time();
    int32_t delay = is_real_time() ? two_sectors : accelerated(two_sectors);
    g_cdrom.read_delay = delay;
    g_cdrom.reading = 1;
    g_cdrom.stat_reg |= CDROM_STAT_READING;
    // The countdown in read_delay and this absolute deadline describe the same moment, so code
    // that sets one must set the other.
    cdrom_timing_set_next_due(cdrom_now() + (uint64_t)delay);
    cdrom_diag_timing_stream_start();
    cdrom_diag_probe(CDROM_PROBE_READ_START, delay);
    event_ring_record_aux(9, 18, (uint32_t)delay);
    if (bisect_log_enabled())
        log_stream_start(delay);
}

// Carries frames into seconds and seconds into minutes: 00:02:74 is followed by 00:03:00. The >=
// tests also bring back fields that started out of range, so frame 165 becomes 0 with one second
// carried. Minutes have no limit here.
void cdrom_advance_read_position(void)
{
    if (++g_cdrom.read_sect >= 75) {
        g_cdrom.read_sect = 0;
        if (++g_cdrom.read_sec >= 60) {
            g_cdrom.read_sec = 0;
            g_cdrom.read_min++;
        }
    }
}

// Only marks the end. The status response of type 4 follows from sector_step or cdrom_advance when
// no interrupt is flagged. With auto-pause the stream stops at once, which is why sector_step
// tests reading again before it arms another period.
static void end_of_audio_file(void)
{
    g_cdrom.xa_data_end_pending = 1;
    if (g_cdrom.mode_reg & CDROM_MODE_AUTOPAUSE)
        cdrom_stop_reading();
}

// Fills the slot after ring_write and makes it the newest. ring_read is left alone, so the caller
// decides when the guest sees the sector. After a stream start the first sector lands in slot 1.
static void deliver(const uint8_t *raw, int have_raw, const uint8_t *data2048)
{
    int32_t index = (g_cdrom.ring_write + 1) % CDROM_RING_SLOTS;
    CdromSlot *slot = &g_cdrom.ring[index];
    // Overwriting a sector the guest has not finished is allowed and only counted; the ring never
    // holds the stream back.
    if (slot->size > 0 && slot->read_pos < slot->size)
        g_cdrom.ring_dropped += 1;
    // The whole slot is copied to last_sector_buffer below, so bytes past a short sector must be
    // zero rather than left from an older one.
    memset(slot->data, 0, sizeof slot->data);
    if (g_cdrom.mode_reg & CDROM_MODE_WHOLE_SECTOR) {
        if (have_raw) {
            // The 12 sync bytes are skipped, so the guest's data begins with the sector header.
            memcpy(slot->data, raw + 12, CDROM_SLOT_BYTES);
            slot->size = CDROM_SLOT_BYTES;
        } else {
            // Without raw bytes the header is rebuilt: BCD disc time and mode 2, then eight zero
            // bytes left by the memset, then user data at offset 12. The time comes from the read
            // position, so that position must not advance before delivery.
            slot->data[0] = cdrom_bcd(g_cdrom.read_min);
            slot->data[1] = cdrom_bcd(g_cdrom.read_sec);
            slot->data[2] = cdrom_bcd(g_cdrom.read_sect);
            slot->data[3] = 2;
            memcpy(slot->data + 12, data2048, CDROM_USER_SECTOR_BYTES);
            slot->size = 12 + CDROM_USER_SECTOR_BYTES;
        }
    } else {
        memcpy(slot->data, data2048, CDROM_USER_SECTOR_BYTES);
        slot->size = CDROM_USER_SECTOR_BYTES;
    }
    slot->read_pos = 0;
    g_cdrom.ring_write = index;
    memcpy(g_cdrom.last_sector_buffer, slot->data, CDROM_SLOT_BYTES);
    g_cdrom.last_sector_size = slot->size;
    g_cdrom.has_delivered_data = 1;
    g_cdrom.last_delivered_frame = (uint32_t)s_frame_count;
    if (g_cdrom.warm_route_active)
        g_cdrom.warm_route_sectors += 1;
    cdrom_diag_burst_sector();
}

/* Reads the sector at the given disc time; 1 when a data sector went into
** the ring. A sector that cannot be read raw is read cooked, one that
** cannot be read at all is zeros: the stream never stops for a bad read. */
int cdrom_read_sector_at(int32_t minute, int32_t second, int32_t frame)
{
    // Static buffers make this function non-reentrant. After a failed raw read, raw may still hold
    // an older sector, so its contents count only when have_raw is set.
    static uint8_t raw[CDROM_RAW_SECTOR_BYTES];
    static uint8_t data[CDROM_USER_SECTOR_BYTES];
    int32_t lba = cdrom_msf_to_lba(minute, second, frame);
    uint8_t mode = 0, file = 0, channel = 0, submode = 0, coding = 0;
    int have_raw = 0;
    memset(data, 0, sizeof data);
    if (g_cdrom.iso_handle) {
        if (iso_read_raw_sector(g_cdrom.iso_handle, lba, raw, (int)sizeof raw)) {
            have_raw = 1;
            memcpy(data, raw + iso_raw_user_data_offset(raw), CDROM_USER_SECTOR_BYTES);
            mode = raw[15];
            // Only mode 2 sectors carry the subheader in bytes 16 to 19. For the others these
            // values stay 0, so the audio tests below cannot match on ordinary data.
            if (mode == 2) {
                file = raw[16];
                channel = raw[17];
                submode = raw[18];
                coding = raw[19];
            }
        } else if (!iso_read_sector(g_cdrom.iso_handle, lba, data)) {
            // A failed read may have left part of a sector in the buffer.
            memset(data, 0, sizeof data);
        }
    }

    int xa_taken = have_raw && cdrom_maybe_deliver_xa_audio(raw, lba, mode, file, channel, submode, coding);
    // Both bits are required: submode 0x80 alone does not end an audio file.
    int end_of_audio = (submode & 0x84) == 0x84;
    int filter_match = !(g_cdrom.mode_reg & CDROM_MODE_XA_FILTER) ||
                       (file == g_cdrom.filter_file && channel == g_cdrom.filter_channel);
    // With the filter on, a sector whose submode has both 0x44 bits is withheld even if the XA
    // player did not take it, for example because it belongs to another channel. Submode 0x64 is
    // withheld, 0x48 is delivered.
    int swallowed = xa_taken || ((g_cdrom.mode_reg & CDROM_MODE_XA_FILTER) && mode == 2 &&
                                 (submode & 0x44) == 0x44);
    int delivered = !swallowed;
    if (end_of_audio && filter_match)
        end_of_audio_file();
    if (delivered) {
        deliver(raw, have_raw, data);
    } else {
        // A withheld sector still becomes the last sector read, always in the 2,048-byte form
        // whatever the whole-sector mode says.
        memset(g_cdrom.last_sector_buffer, 0, sizeof g_cdrom.last_sector_buffer);
        memcpy(g_cdrom.last_sector_buffer, data, CDROM_USER_SECTOR_BYTES);
        g_cdrom.last_sector_size = CDROM_USER_SECTOR_BYTES;
    }
    g_cdrom.last_sector_lba = lba;
    // This is the controller's mode register at the time of the read; the sector's own mode byte
    // goes into last_sector_raw_mode.
    g_cdrom.last_sector_mode = g_cdrom.mode_reg;
    g_cdrom.last_sector_raw_mode = have_raw ? mode : 0;
    g_cdrom.last_sector_have_raw = (uint8_t)have_raw;
    g_cdrom.last_sector_xa_file = file;
    g_cdrom.last_sector_xa_channel = channel;
    g_cdrom.last_sector_xa_submode = submode;
    g_cdrom.last_sector_xa_coding = coding;
    g_cdrom.last_sector_frame = (uint32_t)s_frame_count;
    cdrom_diag_sector(lba, delivered, xa_taken, swallowed, data);
    trace_cdrom('S', 0, (uint32_t)lba, 0);
    if (!delivered)
        trace_cdrom('s', 0, ((uint32_t)file << 24) | ((uint32_t)channel << 16) | ((uint32_t)submode << 8) | coding,
                    0);
    return delivered;
}

/* ---- the clock ------------------------------------------------------------- */

static int consumer_behind(void)
{
    // A flagged interrupt of whatever type counts as behind, unless a CD DMA transfer is running
    // and so proves the guest is taking data.
    return g_cdrom.pending_dataready || (g_cdrom.irq_flag && !dma_cdrom_transfer_active());
}

/* A guest that has not taken the last sector holds an accelerated stream
** for at most one sector time (a warm route holds it for as long as it
** takes); returns 1 when this call's sector step is skipped. */
static int consumer_wait(uint32_t elapsed)
{
    if (g_cdrom.warm_route_active) {
        if (!consumer_behind())
            return 0;
        g_cdrom.warm_route_consumer_wait_cycles += elapsed;
        g_cdrom.warm_route_consumer_waits += 1;
        return 1;
    }
    // Streams at real rate, and those with divisor 1, are never held.
    if (g_cdrom.xa_stream_active || (g_cdrom.mode_reg & 0x68) || g_cdrom.disc_speed_divisor == 1)
        return 0;
    // The accumulated wait is tested before this call's cycles are added, so the hold can run past
    // one sector time by up to one call. sector_step zeroes the accumulator after reading a
    // sector.
    if (!consumer_behind() || g_cdrom.accel_block_accum >= sector_time())
        return 0;
    int64_t accum = (int64_t)g_cdrom.accel_block_accum + elapsed;
    g_cdrom.accel_block_accum = accum > INT32_MAX ? INT32_MAX : (int32_t)accum;
    g_cdrom.accel_consumer_wait_cycles += elapsed;
    g_cdrom.accel_consumer_waits += 1;
    return 1;
}

// Reads at most one sector per call, then arms the next period. What the guest learns depends on
// the interrupt flag: with none, the sector is announced at once; during a DMA transfer it becomes
// current without an interrupt; otherwise its data-ready is pended until the acknowledge.
static void sector_step(uint32_t elapsed)
{
    if (g_cdrom.read_delay != 0) {
        // Overshoot is kept as a negative delay and shortens the next period: 100 left with 300
        // elapsed gives -200, and a period of 56,448 then becomes 56,248.
        int64_t left = (int64_t)g_cdrom.read_delay - elapsed;
        g_cdrom.read_delay = left < INT32_MIN ? INT32_MIN : (int32_t)left;
    }
    if (g_cdrom.read_delay > 0)
        return;

    int delivered;
    cdrom_diag_timing_open(cdrom_msf_to_lba(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect));
    if (!g_cdrom.irq_flag) {
        if (cdrom_current_slot_unread())
            trace_cdrom('O', 0, (uint32_t)g_cdrom.ring[g_cdrom.ring_read].read_pos, 0);
        // The position advances only after the read, because deliver() builds its header from it.
        delivered = cdrom_read_sector_at(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect);
        cdrom_advance_read_position();
        // The end of an audio file takes the place of the data-ready interrupt, since only one
        // response can be flagged at a time.
        if (g_cdrom.xa_data_end_pending) {
            g_cdrom.xa_data_end_pending = 0;
            cdrom_send_status(4);
            cdrom_diag_timing_delivered(CDROM_TIMING_HOW_FLAGGED);
        } else if (delivered) {
            // The new sector must be current before the interrupt is flagged, so that the guest's
            // handler reads it; older unread slots are skipped.
            g_cdrom.ring_read = g_cdrom.ring_write;
            cdrom_send_status(1);
            g_cdrom.dataready_fires += 1;
            cdrom_diag_timing_delivered(CDROM_TIMING_HOW_FLAGGED);
        }
    } else if (dma_cdrom_transfer_active()) {
        delivered = cdrom_read_sector_at(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect);
        cdrom_advance_read_position();
        if (delivered) {
            g_cdrom.ring_read = g_cdrom.ring_write;
            cdrom_diag_timing_delivered(CDROM_TIMING_HOW_DMA);
        }
    } else {
        delivered = cdrom_read_sector_at(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect);
        cdrom_advance_read_position();
        if (delivered) {
            g_cdrom.ring_read = g_cdrom.ring_write;
            // There is room for one pended data-ready. A second sector replaces the first, whose
            // interrupt is then never presented.
            if (g_cdrom.pending_dataready) {
                g_cdrom.int1_lost += 1;
                trace_cdrom('P', 0, (uint32_t)g_cdrom.last_sector_lba, 0);
                cdrom_diag_timing_pended_lost();
            }
            g_cdrom.pending_dataready = 1;
            // Status and slot are recorded now, because both may have changed by the time the
            // acknowledge lets the interrupt out.
            g_cdrom.pending_dataready_stat = g_cdrom.stat_reg;
            g_cdrom.pending_dataready_slot = g_cdrom.ring_write;
            g_cdrom.int1_pended += 1;
            cdrom_diag_timing_delivered(CDROM_TIMING_HOW_PENDED);
        }
    }

    g_cdrom.accel_block_accum = 0;
    if (!g_cdrom.reading)
        return; /* an auto-pause ended the stream */
    int32_t period = sector_period();
    int64_t next = (int64_t)g_cdrom.read_delay + period;
    // When a call overshoots by a whole period or more, the missed sectors are not caught up:
    // -60,000 + 56,448 is still negative, so a full period starts again.
    g_cdrom.read_delay = next <= 0 ? period : (int32_t)next;
    cdrom_timing_set_next_due(cdrom_now() + (uint64_t)g_cdrom.read_delay);
}

// cdrom_acknowledge sets the deadline tested here, so a pended sector is announced only some time
// after the guest acknowledged the interrupt before it.
static void present_pended_dataready(void)
{
    if (!g_cdrom.pending_present_due || cdrom_now() < g_cdrom.pending_present_due)
        return;
    // Cleared even if another interrupt is flagged by now. The data-ready then stays pended, and
    // the next acknowledge sets a new deadline, which it does only when none is set.
    g_cdrom.pending_present_due = 0;
    if (!g_cdrom.pending_dataready || g_cdrom.irq_flag)
        return;
    cdrom_response_clear();
    cdrom_response_push(g_cdrom.pending_dataready_stat);
    g_cdrom.ring_read = g_cdrom.pending_dataready_slot;
    g_cdrom.pending_dataready = 0;
    cdrom_flag_interrupt(1);
    g_cdrom.dataready_fires += 1;
    cdrom_diag_timing_pended_flagged();
}

/* Nothing for the clock to do: no stream, audio play or response pending,
** no queued command, no interrupt waiting to be presented, no end of play to
** report, the lid settled. Advancing then changes nothing and no event of
** ours is near; the device service asks at every step. */
int cdrom_clock_is_idle(void)
{
    if (g_cdrom.reading || g_cdrom.pending_active || g_cdrom.queued_valid || g_cdrom.pending_present_due ||
        g_cdrom.xa_data_end_pending || g_cdrom.cdda_playing || g_cdrom.cdda_data_end_pending ||
        g_cdrom.lid_irq_pending || (g_cdrom.lid_open && g_cdrom.lid_close_cycle))
        return 0;
    // A masked interrupt or one already raised leaves nothing to do. A pended data-ready alone is
    // idle too, since it waits for the acknowledge to give it a deadline.
    return !(g_cdrom.irq_flag & g_cdrom.irq_enable & 7) || g_cdrom.intc_request_latched;
}

// The elapsed cycles n drive only the read stream and CD-DA; other waits compare absolute
// deadlines with cdrom_now(). Each step may flag an interrupt, and the later ones test the flag,
// so their order is the priority: second response, queued command, pended data-ready, new sector,
// end of audio.
void cdrom_advance(uint32_t n)
{
    if (cdrom_clock_is_idle())
        return;
    cdrom_process_lid();
    cdrom_present_irq();

    // A due second response that cannot go out yet also holds back the queued command, the same
    // order cdrom_acknowledge keeps.
    int pending_blocks_queue = 0;
    if (g_cdrom.pending_active && cdrom_now() >= g_cdrom.pending_due) {
        if (g_cdrom.irq_flag)
            pending_blocks_queue = 1;
        else
            cdrom_process_pending();
    }
    if (!pending_blocks_queue && g_cdrom.queued_valid && !g_cdrom.irq_flag)
        cdrom_run_queued_command();

    present_pended_dataready();

    if (g_cdrom.reading && !consumer_wait(n))
        sector_step(n);

    cdrom_process_cdda_stream(n);

    // Catches an end of audio found while another interrupt was flagged, even if auto-pause has
    // stopped the stream since.
    if (g_cdrom.xa_data_end_pending && !g_cdrom.irq_flag) {
        g_cdrom.xa_data_end_pending = 0;
        cdrom_send_status(4);
    }

    cdrom_process_lid();
    cdrom_present_irq();
}

void cdrom_tick(void)
{
    cdrom_advance(33868);
}

// A deadline of 0 counts as due now, not as none, so callers test for an unset deadline first.
static uint32_t until(uint64_t due)
{
    uint64_t now = cdrom_now();
    if (due <= now)
        return 0;
    uint64_t d = due - now;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : (uint32_t)d;
}

static uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

uint32_t cdrom_cycles_to_irq(uint32_t irq_mask)
{
    if (!(irq_mask & 0x04))
        return 0xFFFFFFFFu;
    uint32_t d = 0xFFFFFFFFu;
    /* An interrupt already raised waits for the guest's acknowledge: that is
    ** no event of ours, and answering 0 would service devices every cycle. */
    if ((g_cdrom.irq_flag & g_cdrom.irq_enable & 7) && !g_cdrom.intc_request_latched)
        d = min_u32(d, g_cdrom.irq_present_due ? until(g_cdrom.irq_present_due) : 0);
    if (g_cdrom.pending_active) {
        uint32_t left = until(g_cdrom.pending_due);
        /* A due response behind a flagged interrupt waits for the acknowledge. */
        if (left > 0 || !g_cdrom.irq_flag)
            d = min_u32(d, left);
    }
    if (g_cdrom.pending_present_due)
        d = min_u32(d, until(g_cdrom.pending_present_due));
    // A held warm route has a frozen countdown with no known end, so it offers no deadline. Other
    // held streams still count, because their hold is limited.
    if (g_cdrom.reading && g_cdrom.read_delay > 0 && !(g_cdrom.warm_route_active && consumer_behind()))
        d = min_u32(d, (uint32_t)g_cdrom.read_delay);
    return d;
}

/* ---- speed settings --------------------------------------------------------- */

void cdrom_set_game_speed(int32_t divisor)
{
    // Takes effect only at cdrom_notify_game_started; cdrom_set_speed changes the running divisor
    // directly. In both, 0 selects instant mode.
    g_cdrom_setup.game_divisor = divisor;
}

void cdrom_notify_game_started(void)
{
    g_cdrom.disc_speed_divisor = g_cdrom_setup.game_divisor;
}

void cdrom_set_speed(int32_t divisor)
{
    g_cdrom.disc_speed_divisor = divisor;
}

void cdrom_set_instant_rate(int32_t sectors_per_frame)
{
    // The lower bound prevents a division by zero in instant_period. The range matches the
    // savestate check, which refuses a section with a rate outside it.
    if (sectors_per_frame < 1)
        sectors_per_frame = 1;
    if (sectors_per_frame > 4096)
        sectors_per_frame = 4096;
    g_cdrom_setup.instant_max_per_frame = sectors_per_frame;
}

int32_t cdrom_get_instant_rate(void)
{
    return g_cdrom_setup.instant_max_per_frame;
}
