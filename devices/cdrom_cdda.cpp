/* cdrom_cdda.cpp: CD-DA play, one Red Book sector per single-speed sector
** time, with position reports (INT1) and the end-of-play interrupt (INT4).
** Owns: the play position and its countdown, the track walk at a track's
** end, and the reports. Play is started by cdrom_commands.cpp; the volume
** matrix is cdrom_xa.cpp's.
** A late call plays at most 16 owed sectors and drops the rest of the
** backlog, so a stalled host never floods the SPU ring.
*/
#include "devices/cdrom.h"
#include "devices/cdrom_internal.h"
#include "devices/iso_reader_c.h"
#include "devices/spu.h"

#include <string.h>

// One raw sector holds 588 stereo frames of 4 bytes, 2,352 bytes in all; 75 sectors make a second
// at 44,100 Hz.
#define CDDA_FRAMES_PER_SECTOR 588
#define CDDA_MAX_SECTORS_PER_CALL 16

// Also drops an end-of-play interrupt still waiting to be sent. The position and the status
// register stay as they are.
void cdrom_cdda_stop(void)
{
    g_cdrom.cdda_playing = 0;
    g_cdrom.cdda_track = 0;
    g_cdrom.cdda_delay = 0;
    g_cdrom.cdda_data_end_pending = 0;
}

static void send_end_of_play(void)
{
    g_cdrom.cdda_data_end_pending = 0;
    cdrom_send_status(4);
}

static void report(const int16_t *frames)
{
    // Disc time runs 150 frames (two seconds) ahead of the LBA, so LBA 0 is 00:02:00.
    int64_t absolute = (int64_t)g_cdrom.cdda_lba + 150;
    int32_t frame = (int32_t)(absolute % 75);
    // Only frames 0, 10 .. 70 of a second report. A report that meets an unacknowledged interrupt
    // is skipped, not queued.
    if (frame % 10 != 0 || g_cdrom.irq_flag)
        return;
    uint32_t track_start = iso_track_start_lba(g_cdrom.iso_handle, g_cdrom.cdda_track);
    int32_t peak = 0;
    for (int i = 0; i < CDDA_FRAMES_PER_SECTOR; i++) {
        int32_t v = frames[2 * i];
        v = v < 0 ? -v : v;
        if (v > peak)
            peak = v;
    }
    // A sample of -32768 negates to 32768, which would spill into bit 15 of the peak.
    if (peak > 0x7FFF)
        peak = 0x7FFF;
    cdrom_response_clear();
    cdrom_response_push(g_cdrom.stat_reg);
    cdrom_response_push(cdrom_bcd(g_cdrom.cdda_track));
    cdrom_response_push(track_start <= g_cdrom.cdda_lba ? 1 : 0);
    // Odd tens give track time, marked by 0x80 on the seconds; even tens give disc time. With LBA
    // 4360 and a track start of 4000, absolute is 4510 and frame 10, so the 360 sectors of track
    // time go out as 0 min, 4 s, 60 frames.
    if ((frame / 10) & 1) {
        int64_t d = (int64_t)g_cdrom.cdda_lba - (int64_t)track_start;
        // In the pregap the difference is negative, so its size counts down to the track start.
        int64_t rel = d < 0 ? -d : d;
        cdrom_response_push(cdrom_bcd((int32_t)(rel / 4500)));
        cdrom_response_push((uint8_t)(cdrom_bcd((int32_t)((rel % 4500) / 75)) + 0x80));
        cdrom_response_push(cdrom_bcd((int32_t)(rel % 75)));
    } else {
        cdrom_response_push(cdrom_bcd((int32_t)(absolute / 4500)));
        cdrom_response_push(cdrom_bcd((int32_t)((absolute % 4500) / 75)));
        cdrom_response_push(cdrom_bcd(frame));
    }
    cdrom_response_push((uint8_t)(peak & 0xFF));
    cdrom_response_push((uint8_t)(peak >> 8));
    cdrom_flag_interrupt(1);
}

/* 1 when play goes on after the sector just played. */
static int continue_after_sector(void)
{
    void *h = g_cdrom.iso_handle;
    int32_t count = iso_track_count(h);
    int32_t track = g_cdrom.cdda_track;
    uint32_t end = 0;
    if (h)
        end = (track > 0 && track < count) ? iso_track_pregap_lba(h, track + 1) : (uint32_t)iso_sector_count(h);
    // The caller has already advanced cdda_lba, so this tests the next sector to play.
    if (end != 0 && g_cdrom.cdda_lba < end)
        return 1;
    int32_t next = track + 1;
    if ((g_cdrom.mode_reg & CDROM_MODE_AUTOPAUSE) || next > count || !iso_track_is_audio(h, next)) {
        g_cdrom.cdda_playing = 0;
        g_cdrom.cdda_track = 0;
        g_cdrom.cdda_delay = 0;
        g_cdrom.stat_reg &= (uint8_t)~CDROM_STAT_PLAYING;
        // The flag holds INT4 back while an earlier interrupt is unacknowledged;
        // cdrom_process_cdda_stream sends it later.
        g_cdrom.cdda_data_end_pending = 1;
        if (!g_cdrom.irq_flag)
            send_end_of_play();
        return 0;
    }
    // Only the track number changes; the position runs straight on into the next track's pregap.
    g_cdrom.cdda_track = next;
    return 1;
}

void cdrom_process_cdda_stream(uint32_t elapsed_cycles)
{
    static uint8_t raw[CDROM_RAW_SECTOR_BYTES];
    static int16_t frames[CDDA_FRAMES_PER_SECTOR * 2];
    if (g_cdrom.cdda_playing) {
        int64_t delay = (int64_t)g_cdrom.cdda_delay - elapsed_cycles;
        g_cdrom.cdda_delay = delay < INT32_MIN ? INT32_MIN : (int32_t)delay;
        for (int n = 0; g_cdrom.cdda_playing && g_cdrom.cdda_delay <= 0; n++) {
            if (n == CDDA_MAX_SECTORS_PER_CALL) {
                g_cdrom.cdda_delay = CDROM_SECTOR_CYCLES_1X;
                break;
            }
            if (iso_read_raw_sector(g_cdrom.iso_handle, (int)g_cdrom.cdda_lba, raw, (int)sizeof raw)) {
                for (int i = 0; i < CDDA_FRAMES_PER_SECTOR * 2; i++)
                    frames[i] = (int16_t)(raw[2 * i] | (raw[2 * i + 1] << 8));
            } else {
                // An unreadable sector plays as silence and still takes its time.
                memset(frames, 0, sizeof frames);
            }
            // Reported before muting, so the peak shows the disc's level even when muted.
            if (g_cdrom.mode_reg & CDROM_MODE_REPORT)
                report(frames);
            if (g_cdrom.cd_muted)
                memset(frames, 0, sizeof frames);
            cdrom_apply_volume(frames, CDDA_FRAMES_PER_SECTOR);
            spu_cd_audio_push(frames, CDDA_FRAMES_PER_SECTOR);
            g_cdrom.cdda_sectors_played += 1;
            trace_cdrom('a', 0, g_cdrom.cdda_lba, (uint32_t)g_cdrom.cdda_track);
            // Adding keeps the lateness: a countdown at -100 makes the next wait 100 cycles
            // shorter.
            g_cdrom.cdda_delay += CDROM_SECTOR_CYCLES_1X;
            g_cdrom.cdda_lba += 1;
            continue_after_sector();
        }
    }
    // Outside the play branch, because play has already stopped when this interrupt is owed.
    if (g_cdrom.cdda_data_end_pending && !g_cdrom.irq_flag)
        send_end_of_play();
}
