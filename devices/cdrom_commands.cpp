/* cdrom_commands.cpp: the command interpreter, second responses and the lid.
** Owns: what each command code does to the drive and what it answers first
** (INT3 or INT5) and later (INT2, INT5 for GetID without a disc), the
** single queue slot for a command written while an interrupt is flagged,
** and the lid-open notification and close.
** Leaves to others: delays and read streams (cdrom_stream.cpp), CD-DA
** (cdrom_cdda.cpp), XA (cdrom_xa.cpp), presentation (cdrom_irq.cpp).
**
** Command flow:
**   write -> irq_flag 0 ? execute : queue (one slot, newest wins)
**   execute -> first response flagged [-> second response after a delay]
**   acknowledge -> due second response first, else the queued command
** A new command cancels a second response that has not been delivered.
*/
#include "devices/cdrom.h"
#include "devices/cdrom_internal.h"
#include "devices/iso_reader_c.h"
#include "devices/spu.h"

#include "debug/scheduler_trace_hooks.h"

#include <string.h>

/* GetID answer with a disc: a licensed Mode 2 data disc whose licence
** string "SCEx" names the disc's region (A NTSC-U, E PAL, I NTSC-J), which a
** retail BIOS of that region accepts. */
static const uint8_t k_getid_tail[6] = {0x00, 0x20, 0x00, 'S', 'C', 'E'};
// cmd_test sends these four bytes for parameter 0x20, with no status byte in front of them.
static const uint8_t k_test_version[4] = {0x94, 0x09, 0x19, 0xC0};

// Delays handed to schedule_second, in the units of cdrom_now(). The other second responses take
// their delay from a function instead.
#define CDROM_INIT_DELAY_CYCLES 131072
#define CDROM_GETID_DELAY_CYCLES 33868
#define CDROM_READTOC_DELAY_CYCLES 30000000

// Matching is exact and case-sensitive. Null and every string other than "PAL" and "NTSC-J" select
// 'A'. The letter becomes the last byte of the GetID reply, so "PAL" makes that reply end in
// "SCEE".
void cdrom_set_disc_region(const char *region)
{
    char letter = 'A';
    if (region && strcmp(region, "PAL") == 0)
        letter = 'E';
    else if (region && strcmp(region, "NTSC-J") == 0)
        letter = 'I';
    g_cdrom_setup.licence_region = letter;
}

// An open lid counts as no disc even while iso_handle is still set, so commands refuse to touch
// the image until cdrom_process_lid closes the lid.
int cdrom_no_disc(void)
{
    return !g_cdrom.iso_handle || g_cdrom.lid_open;
}

// Drops the stream together with any sector notification still waiting, so nothing from the old
// stream is announced after a new command has taken over. stat_reg and a scheduled second response
// are left alone; callers adjust those themselves.
void cdrom_stop_reading(void)
{
    g_cdrom.reading = 0;
    g_cdrom.read_cmd = 0;
    g_cdrom.read_delay = 0;
    cdrom_timing_set_next_due(0);
    g_cdrom.pending_dataready = 0;
    g_cdrom.pending_present_due = 0;
}

// Ends data reading, CD-DA and XA together and empties the audio already handed to the SPU.
// start_play uses the narrower cdrom_stop_reading instead and then sets the CD-DA fields itself.
void cdrom_stop_activity(void)
{
    cdrom_stop_reading();
    cdrom_cdda_stop();
    cdrom_xa_reset_stream();
    spu_cd_audio_reset();
}

void cdrom_write_command(uint8_t code)
{
    // With no interrupt flagged the command runs inside this register write, so its first response
    // is prepared before the write returns.
    if (!g_cdrom.irq_flag) {
        cdrom_exec_command(code);
        return;
    }
    // The parameters are copied with the command because the guest may fill the FIFO again before
    // the queued command runs. The count is forced into 0..CDROM_FIFO_BYTES so that an
    // out-of-range value cannot make the copy leave either array.
    int32_t count = g_cdrom.param_count;
    if (count < 0)
        count = 0;
    if (count > CDROM_FIFO_BYTES)
        count = CDROM_FIFO_BYTES;
    g_cdrom.queued_code = code;
    g_cdrom.queued_count = count;
    for (int32_t i = 0; i < count; i++)
        g_cdrom.queued_params[i] = g_cdrom.param_fifo[i];
    g_cdrom.queued_valid = 1;
    // An empty FIFO lets the guest write parameters for another command without appending to those
    // just queued.
    g_cdrom.param_count = 0;
    trace_cdrom('Q', 0, code, 0);
    cdrom_diag_command('Q', code, g_cdrom.queued_params, count);
    cdrom_diag_bisect_command("QUEUE", code, g_cdrom.queued_params, count);
}

// There is one second-response slot, so a call replaces whatever it held. A delay of zero or less
// makes the response due at once; without that test, a negative delay cast to unsigned would not
// be a valid wait. cdrom_process_pending later picks the answer by this code.
static void schedule_second(uint8_t code, int64_t delay_cycles)
{
    g_cdrom.pending_code = code;
    g_cdrom.pending_active = 1;
    g_cdrom.pending_marker = 1;
    g_cdrom.pending_due = cdrom_now() + (uint64_t)(delay_cycles > 0 ? delay_cycles : 0);
}

// Replaces the whole response before flagging the interrupt, so the guest never finds bytes of an
// earlier reply in front of these. The type is the INT number: 1, 2, 3 or 5.
static void send_bytes(int type, const uint8_t *bytes, int count)
{
    cdrom_response_clear();
    for (int i = 0; i < count; i++)
        cdrom_response_push(bytes[i]);
    cdrom_flag_interrupt(type);
}

// The error bits go into the reply byte only. stat_reg keeps its value, so the next successful
// command does not report the error again.
static void send_error(uint8_t error_bits)
{
    uint8_t b = (uint8_t)(g_cdrom.stat_reg | error_bits);
    send_bytes(5, &b, 1);
}

static void send_error2(uint8_t error_bits, uint8_t second)
{
    uint8_t b[2] = {(uint8_t)(g_cdrom.stat_reg | error_bits), second};
    send_bytes(5, b, 2);
}

// Combines the three Setloc fields, which are held in binary, into a sector number. The result can
// be negative for a position near the start of the disc, which is why cmd_play clamps it.
static int32_t seek_target_lba(void)
{
    return cdrom_msf_to_lba(g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect);
}

// Splits a frame count into BCD minute, second and frame at 75 frames a second and 4500 a minute.
// For 10000: 10000 / 4500 = 2, the remaining 1000 / 75 = 13, and 10000 % 75 = 25, giving 02:13:25.
// Negative input becomes 00:00:00.
static void lba_to_bcd_msf(int64_t absolute, uint8_t out[3])
{
    if (absolute < 0)
        absolute = 0;
    out[0] = cdrom_bcd((int32_t)(absolute / 4500));
    out[1] = cdrom_bcd((int32_t)((absolute % 4500) / 75));
    out[2] = cdrom_bcd((int32_t)(absolute % 75));
}

/* ---- command bodies ------------------------------------------------------ */

static void cmd_getstat(void)
{
    if (!cdrom_no_disc())
        g_cdrom.stat_reg |= CDROM_STAT_MOTOR;
    else
        g_cdrom.stat_reg |= CDROM_STAT_SHELL_OPEN;
    cdrom_send_status(3);
    // Runs after the status was sent, so the guest sees the shell-open bit once more after the lid
    // has closed and then finds it cleared on the next call. While the lid is open the latch stays
    // set.
    if (!g_cdrom.lid_open && g_cdrom.shell_open_latch) {
        g_cdrom.shell_open_latch = 0;
        g_cdrom.stat_reg &= (uint8_t)~CDROM_STAT_SHELL_OPEN;
    }
}

static void cmd_setloc(const uint8_t *p, int32_t n)
{
    // With fewer than three parameters the target stays as it was, yet the command is still
    // acknowledged with INT3.
    if (n >= 3) {
        // The reference must be read before the seek fields are overwritten, because without a
        // last sector it is the previous target.
        int64_t ref = g_cdrom.last_sector_lba >= 0 ? g_cdrom.last_sector_lba : seek_target_lba();
        g_cdrom.seek_min = cdrom_from_bcd(p[0]);
        g_cdrom.seek_sec = cdrom_from_bcd(p[1]);
        g_cdrom.seek_sect = cdrom_from_bcd(p[2]);
        int32_t lba = seek_target_lba();
        g_cdrom.setloc_lba = lba;
        g_cdrom.setloc_pending = 1;
        // Distance in sectors in either direction, in 64 bits so the subtraction cannot overflow.
        // From sector 1000, a target of 1016 is 16 away and counts as near, while 1017 counts as
        // far.
        int64_t distance = ref > lba ? ref - lba : lba - ref;
        g_cdrom.setloc_seek_far = distance > 16;
        cdrom_warm_route_on_setloc(lba);
    }
    cdrom_send_status(3);
}

// Common end of both audio paths of cmd_play. The lba may lie inside the track or in its pregap,
// not just at its start.
static void start_play(int32_t track, uint32_t lba)
{
    cdrom_stop_reading();
    spu_cd_audio_reset();
    g_cdrom.cdda_playing = 1;
    g_cdrom.cdda_track = track;
    g_cdrom.cdda_lba = lba;
    // The first audio sector falls due one single-speed sector time from now, not immediately.
    g_cdrom.cdda_delay = CDROM_SECTOR_CYCLES_1X;
    g_cdrom.cdda_data_end_pending = 0;
    // Mask 0x1D removes the activity bits 0x20, 0x40 and 0x80 along with motor bit 0x02, then 0x82
    // sets playing and motor. A drive that was reading with status 0x22 therefore reports 0x82.
    g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x1D) | 0x82);
    cdrom_send_status(3);
}

static void cmd_play(const uint8_t *p, int32_t n)
{
    if (cdrom_no_disc()) {
        send_error(CDROM_STAT_ERROR);
        return;
    }
    void *h = g_cdrom.iso_handle;
    int32_t count = iso_track_count(h);
    // The track number is BCD, so 0x12 means track 12. A missing parameter and track 0 both mean
    // "play from the Setloc position".
    int32_t track = n >= 1 ? cdrom_from_bcd(p[0]) : 0;
    if (track != 0) {
        if (track > count || !iso_track_is_audio(h, track)) {
            send_error2(CDROM_STAT_ERROR, 0x10);
            return;
        }
        start_play(track, iso_track_start_lba(h, track));
        return;
    }
    int32_t start = g_cdrom.setloc_lba >= 0 ? g_cdrom.setloc_lba : seek_target_lba();
    if (start < 0)
        start = 0;
    int32_t found = 0;
    // Picks the highest-numbered track whose pregap begins at or before the start sector. With
    // pregaps at 0, 20000 and 30000, a start of 25000 passes for tracks 1 and 2 and gives track 2.
    // Using the pregap makes a start inside it belong to the following track.
    for (int32_t t = 1; t <= count; t++)
        if (iso_track_pregap_lba(h, t) <= (uint32_t)start)
            found = t;
    if (found && iso_track_is_audio(h, found)) {
        start_play(found, (uint32_t)start);
        return;
    }
    // The position is on a data track or before every track: the guest gets the playing status,
    // but no CD-DA position is set up here.
    cdrom_stop_reading();
    g_cdrom.cdda_data_end_pending = 0;
    g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x1D) | 0x82);
    cdrom_send_status(3);
}

// Decides whether a read command may leave the running stream alone. It may when no Setloc is
// waiting, or when the waiting Setloc names exactly the position the stream will read next.
static int read_continues_current_stream(void)
{
    if (!g_cdrom.reading)
        return 0;
    if (!g_cdrom.setloc_pending)
        return 1;
    return g_cdrom.seek_min == g_cdrom.read_min && g_cdrom.seek_sec == g_cdrom.read_sec &&
           g_cdrom.seek_sect == g_cdrom.read_sect;
}

static void cmd_read(uint8_t code)
{
    if (cdrom_no_disc()) {
        send_error(CDROM_STAT_ERROR);
        return;
    }
    // Restarting here would interrupt a stream that is already where the guest wants it. The
    // Setloc mark is cleared because the target has been met.
    if (read_continues_current_stream())
        g_cdrom.setloc_pending = 0;
    else
        cdrom_start_read_stream(code);
    cdrom_send_status(3);
}

static void cmd_getloc_l(void)
{
    /* Positions in 64 bits: a restored state may hold any position the
    ** read stream can reach, and none of these sums may overflow. */
    int64_t pos = g_cdrom.last_sector_lba >= 0
                      ? (int64_t)g_cdrom.last_sector_lba + 150
                      : (int64_t)g_cdrom.read_min * 4500 + (int64_t)g_cdrom.read_sec * 75 + g_cdrom.read_sect;
    uint8_t b[8];
    // Bytes 0 to 2 are the absolute time. The 150 added above is the two-second lead: sector 16
    // becomes 166, which is 00:02:16. The read_min fallback is already absolute and gets no such
    // addition.
    lba_to_bcd_msf(pos, b);
    // Mode 2 is reported when no mode was recorded for the last sector.
    b[3] = g_cdrom.last_sector_raw_mode ? g_cdrom.last_sector_raw_mode : 2;
    b[4] = g_cdrom.last_sector_xa_file;
    b[5] = g_cdrom.last_sector_xa_channel;
    b[6] = g_cdrom.last_sector_xa_submode;
    b[7] = g_cdrom.last_sector_xa_coding;
    send_bytes(3, b, 8);
}

static void cmd_getloc_p(void)
{
    int32_t track = 1;
    int64_t base = 0, lba;
    // The most live position wins: the playing audio track, then the read stream, then the last
    // sector or the Setloc target. Only the audio case knows its track; the others report track 1
    // with base 0.
    if (g_cdrom.cdda_playing) {
        track = g_cdrom.cdda_track;
        lba = g_cdrom.cdda_lba;
        base = iso_track_start_lba(g_cdrom.iso_handle, track);
    } else if (g_cdrom.reading) {
        lba = cdrom_msf_to_lba(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect);
    } else {
        lba = g_cdrom.last_sector_lba >= 0 ? g_cdrom.last_sector_lba : seek_target_lba();
    }
    uint8_t b[8];
    b[0] = cdrom_bcd(track);
    b[1] = 0x01;
    // Time within the track comes first, then time on the disc. In a pregap lba is below base, and
    // the conversion turns the negative difference into 00:00:00.
    lba_to_bcd_msf(lba - base, b + 2);
    lba_to_bcd_msf(lba + 150, b + 5);
    send_bytes(3, b, 8);
}

static void cmd_gettn(void)
{
    // Without a disc this still succeeds and reports tracks 1 to 1. A count below 1 from the image
    // is raised to 1 as well.
    int32_t count = 1;
    if (!cdrom_no_disc()) {
        count = iso_track_count(g_cdrom.iso_handle);
        if (count < 1)
            count = 1;
    }
    uint8_t b[3] = {g_cdrom.stat_reg, 0x01, cdrom_bcd(count)};
    send_bytes(3, b, 3);
}

static void cmd_gettd(const uint8_t *p, int32_t n)
{
    if (cdrom_no_disc()) {
        send_error2(CDROM_STAT_ERROR, 0x80);
        return;
    }
    int32_t lba;
    // No parameter, track 0 and 0xAA all ask for the end of the disc. The length test must come
    // first because p holds nothing valid beyond n.
    if (n < 1 || p[0] == 0xAA || p[0] == 0)
        lba = iso_sector_count(g_cdrom.iso_handle);
    else
        lba = (int32_t)iso_track_start_lba(g_cdrom.iso_handle, cdrom_from_bcd(p[0]));
    int32_t absolute = lba + 150;
    // Only minute and second are returned; the frames are dropped. Sector 20000 becomes 20150,
    // which is 4 minutes and 2150 / 75 = 28 seconds, so the reply carries 04:28.
    uint8_t b[3] = {g_cdrom.stat_reg, cdrom_bcd(absolute / 4500), cdrom_bcd((absolute % 4500) / 75)};
    send_bytes(3, b, 3);
}

static void cmd_seek(uint8_t code)
{
    if (cdrom_no_disc()) {
        send_error(0x05);
        return;
    }
    // Everything running is stopped before the read position moves to the Setloc target, so no
    // stream continues from the new position by accident. The reply to this command already shows
    // the seeking bit.
    cdrom_stop_activity();
    g_cdrom.read_min = g_cdrom.seek_min;
    g_cdrom.read_sec = g_cdrom.seek_sec;
    g_cdrom.read_sect = g_cdrom.seek_sect;
    g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x7F) | CDROM_STAT_SEEKING);
    cdrom_send_status(3);
    schedule_second(code, cdrom_seek_delay());
    cdrom_diag_probe(CDROM_PROBE_SEEK, cdrom_seek_delay());
}

static void cmd_test(const uint8_t *p, int32_t n)
{
    if (n >= 1 && p[0] == 0x20)
        send_bytes(3, k_test_version, 4);
    else
        cdrom_send_status(3);
}

/* ---- execution ------------------------------------------------------------ */

void cdrom_exec_command(uint8_t code)
{
    trace_cdrom('C', 0, code, 0);
    cdrom_diag_command('C', code, g_cdrom.param_fifo, g_cdrom.param_count);
    event_ring_record_aux(9, 17, code);
    // The trace is taken before the flag is cleared, so its record still shows which response was
    // dropped and how many cycles it had left.
    if (g_cdrom.pending_active) {
        trace_cdrom('X', 0, g_cdrom.pending_code, 0);
        g_cdrom.pending_active = 0;
    }
    // A bounded private copy of the parameters. Bytes at n and beyond are not initialised, so each
    // handler must check n before it reads p. The copy also serves the final log call, which runs
    // after the FIFO count has been reset.
    uint8_t p[CDROM_FIFO_BYTES];
    int32_t n = g_cdrom.param_count;
    if (n < 0)
        n = 0;
    if (n > CDROM_FIFO_BYTES)
        n = CDROM_FIFO_BYTES;
    for (int32_t i = 0; i < n; i++)
        p[i] = g_cdrom.param_fifo[i];
    cdrom_response_clear();

    switch (code) {
    case 0x01: cmd_getstat(); break;
    case 0x02: cmd_setloc(p, n); break;
    case 0x03: cmd_play(p, n); break;
    case 0x06: case 0x1B: cmd_read(code); break;
    case 0x07:
        // A motor that is already on makes this command an error with code 0x20, and no second
        // response is scheduled.
        if (g_cdrom.stat_reg & CDROM_STAT_MOTOR) {
            send_error2(CDROM_STAT_ERROR, 0x20);
        } else {
            cdrom_send_status(3);
            schedule_second(code, cdrom_motor_delay());
            cdrom_diag_probe(CDROM_PROBE_MOTOR, cdrom_motor_delay());
        }
        break;
    case 0x08:
        cdrom_stop_activity();
        // The motor bit 0x02 survives this mask and is removed by 0x1D when the second response is
        // delivered. Status 0x82 thus becomes 0x02 now and 0x00 later.
        g_cdrom.stat_reg &= 0x1F;
        cdrom_send_status(3);
        schedule_second(code, cdrom_motor_delay());
        cdrom_diag_probe(CDROM_PROBE_STOP, cdrom_motor_delay());
        break;
    case 0x09: {
        // Taken before the stop, which clears reading, read_cmd and read_delay, so the delay is
        // worked out from the state the drive was in when the command arrived.
        int32_t delay = cdrom_pause_delay();
        cdrom_stop_activity();
        g_cdrom.stat_reg &= 0x5F;
        cdrom_send_status(3);
        schedule_second(code, delay);
        cdrom_diag_probe(CDROM_PROBE_PAUSE, delay);
        break;
    }
    case 0x0A:
        g_cdrom.stat_reg &= (uint8_t)~CDROM_STAT_PLAYING;
        cdrom_stop_activity();
        // Overwrites the whole status, so error and activity bits from before do not survive.
        g_cdrom.stat_reg = cdrom_no_disc() ? CDROM_STAT_SHELL_OPEN : CDROM_STAT_MOTOR;
        cdrom_send_status(3);
        schedule_second(code, CDROM_INIT_DELAY_CYCLES);
        break;
    case 0x0B: g_cdrom.cd_muted = 1; cdrom_send_status(3); break;
    case 0x0C: g_cdrom.cd_muted = 0; cdrom_send_status(3); break;
    case 0x0D:
        if (n >= 2) {
            g_cdrom.filter_file = p[0];
            g_cdrom.filter_channel = p[1];
            cdrom_xa_reset_stream();
        }
        cdrom_send_status(3);
        break;
    case 0x0E:
        if (n >= 1) {
            g_cdrom.mode_reg = p[0];
            // Turning XA off discards the partly decoded stream and the audio already queued,
            // which would otherwise play on.
            if (!(p[0] & CDROM_MODE_XA_ADPCM)) {
                cdrom_xa_reset_stream();
                spu_cd_audio_reset();
            }
        }
        cdrom_send_status(3);
        break;
    case 0x0F: {
        uint8_t b[5] = {g_cdrom.stat_reg, g_cdrom.mode_reg, 0x00, g_cdrom.filter_file, g_cdrom.filter_channel};
        send_bytes(3, b, 5);
        break;
    }
    case 0x10: cmd_getloc_l(); break;
    case 0x11: cmd_getloc_p(); break;
    case 0x13: cmd_gettn(); break;
    case 0x14: cmd_gettd(p, n); break;
    case 0x15: case 0x16: cmd_seek(code); break;
    case 0x19: cmd_test(p, n); break;
    case 0x1A:
        cdrom_send_status(3);
        schedule_second(code, CDROM_GETID_DELAY_CYCLES);
        break;
    case 0x1E:
        cdrom_send_status(3);
        schedule_second(code, CDROM_READTOC_DELAY_CYCLES);
        break;
    // An unknown code gets INT5 with the error bit and has no effect on the drive.
    default: send_error(CDROM_STAT_ERROR); break;
    }

    // Parameters belong to one command; left in place, they would be taken as the first parameters
    // of the next one.
    g_cdrom.param_count = 0;
    cdrom_fire_irq();
    cdrom_diag_bisect_command("ISSUE", code, p, n);
}

void cdrom_process_pending(void)
{
    // The slot is released before the answer is built, so the same response cannot be delivered
    // twice. pending_code keeps its value and means nothing while pending_active is 0.
    uint8_t code = g_cdrom.pending_code;
    g_cdrom.pending_active = 0;
    g_cdrom.pending_due = 0;
    cdrom_response_clear();
    switch (code) {
    case 0x07: g_cdrom.stat_reg |= CDROM_STAT_MOTOR; cdrom_send_status(2); break;
    case 0x08: g_cdrom.stat_reg &= 0x1D; cdrom_send_status(2); break;
    case 0x09: g_cdrom.stat_reg &= (uint8_t)~CDROM_STAT_READING; cdrom_send_status(2); break;
    case 0x0A: case 0x1E: cdrom_send_status(2); break;
    case 0x15: case 0x16:
        g_cdrom.setloc_seek_far = 0;
        g_cdrom.setloc_pending = 0;
        g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & ~CDROM_STAT_SEEKING) | CDROM_STAT_READING);
        cdrom_send_status(2);
        break;
    case 0x1A:
        // Checked at delivery and not when the command was issued, so a lid opened during the
        // delay changes the answer to INT5.
        if (cdrom_no_disc()) {
            send_error2(CDROM_STAT_ID_ERROR, 0x80);
        } else {
            uint8_t b[8];
            b[0] = g_cdrom.stat_reg;
            for (int i = 0; i < 6; i++)
                b[1 + i] = k_getid_tail[i];
            b[7] = (uint8_t)g_cdrom_setup.licence_region;
            send_bytes(2, b, 8);
        }
        break;
    case 0x06: case 0x1B:
        /* Only a restored state holds these: deliver the next sector. */
        if (g_cdrom.reading) {
            int delivered = cdrom_read_sector_at(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect);
            // The position moves on whether or not the sector was delivered, so a sector that was
            // filtered out is not read again.
            cdrom_advance_read_position();
            if (delivered) {
                // Points the guest at the slot just written, ahead of the INT1 that tells it to
                // read.
                g_cdrom.ring_read = g_cdrom.ring_write;
                cdrom_send_status(1);
            }
        }
        break;
    default: break;
    }
    cdrom_diag_bisect_command("DONE", code, NULL, 0);
}

/* ---- lid -------------------------------------------------------------------- */

void cdrom_lid_notify(void)
{
    // Waits while another interrupt is flagged, since send_bytes would overwrite the response the
    // guest has not yet acknowledged.
    if (!g_cdrom.lid_irq_pending || g_cdrom.irq_flag)
        return;
    static const uint8_t k_lid_open[2] = {0x11, 0x08};
    g_cdrom.stat_reg = 0x11;
    g_cdrom.lid_irq_pending = 0;
    send_bytes(5, k_lid_open, 2);
}

void cdrom_process_lid(void)
{
    if (g_cdrom.lid_irq_pending) {
        // Returning here also holds back the close below, so the guest is told of the open lid
        // before the lid can shut.
        if (g_cdrom.irq_flag)
            return;
        cdrom_lid_notify();
    }
    // A lid_close_cycle of 0 means no close is scheduled.
    if (g_cdrom.lid_open && g_cdrom.lid_close_cycle && cdrom_now() >= g_cdrom.lid_close_cycle) {
        g_cdrom.lid_open = 0;
        g_cdrom.lid_close_cycle = 0;
        // Mask 0x1E drops the error bit and the activity bits. From 0x11 this keeps 0x10, giving
        // 0x12 with a disc and 0x10 without. The shell-open bit stays until cmd_getstat has
        // reported it.
        uint8_t keep = g_cdrom.stat_reg & 0x1E;
        g_cdrom.stat_reg = (uint8_t)(keep | (g_cdrom.iso_handle ? 0x12 : 0x10));
        trace_cdrom('w', 0, g_cdrom.iso_handle ? 1u : 0u, 0);
    }
}

// Simulates opening the lid and schedules its closing. The disc image stays attached, so the same
// disc is found when the lid shuts.
void debug_force_cd_reinsert(void)
{
    cdrom_stop_reading();
    g_cdrom.stat_reg &= (uint8_t)~CDROM_STAT_PLAYING;
    cdrom_cdda_stop();
    cdrom_xa_reset_stream();
    spu_cd_audio_reset();
    g_cdrom.stat_reg = 0x11;
    g_cdrom.lid_open = 1;
    g_cdrom.lid_close_cycle = cdrom_now() + CDROM_LID_CLOSE_CYCLES;
    g_cdrom.shell_open_latch = 1;
    g_cdrom.lid_irq_pending = 1;
    // Delivers at once if no interrupt is flagged; otherwise lid_irq_pending stays set and
    // cdrom_process_lid tries again.
    cdrom_lid_notify();
    trace_cdrom('O', 0, CDROM_LID_CLOSE_CYCLES, 0);
}
