/* spu_cd_ring.cpp: the CD audio input of the SPU.
** Owns: an eight-second ring of 44.1 kHz stereo frames that the CD-ROM
** controller fills (XA after resampling, CD-DA as read) and the mixer drains
** one frame per output frame, with its push, overflow and underflow counts.
** Leaves to others: what the frames are mixed into (spu_mix.cpp).
** A full ring drops its oldest frames, so the newest audio always plays.
*/
#include "devices/spu_internal.h"

#include "core/cycles.h"
#include "devices/audio_trace.h"

#include <string.h>

static int16_t s_cd_ring[SPU_CD_RING_FRAMES * 2];
static uint32_t s_cd_read_pos, s_cd_write_pos, s_cd_frame_count;
static uint64_t s_cd_push_frames, s_cd_overflow_frames, s_cd_underflow_frames;

void spu_cd_audio_reset(void)
{
    memset(s_cd_ring, 0, sizeof s_cd_ring);
    s_cd_read_pos = s_cd_write_pos = s_cd_frame_count = 0;
    s_cd_push_frames = s_cd_overflow_frames = s_cd_underflow_frames = 0;
}

void spu_cd_audio_push(const int16_t *frames, int audio_frames)
{
    if (!frames || audio_frames <= 0)
        return;
    const int16_t *src = frames;
    uint32_t c = (uint32_t)audio_frames;
    if (c > SPU_CD_RING_FRAMES) {                 /* keep only the newest */
        s_cd_overflow_frames += c - SPU_CD_RING_FRAMES;
        src += (size_t)(c - SPU_CD_RING_FRAMES) * 2;
        c = SPU_CD_RING_FRAMES;
    }
    if (s_cd_frame_count + c > SPU_CD_RING_FRAMES) {
        uint32_t excess = s_cd_frame_count + c - SPU_CD_RING_FRAMES;
        s_cd_overflow_frames += excess;
        s_cd_read_pos = (s_cd_read_pos + excess) % SPU_CD_RING_FRAMES;
        s_cd_frame_count -= excess;
    }
    uint32_t first = SPU_CD_RING_FRAMES - s_cd_write_pos;
    if (first > c)
        first = c;
    memcpy(&s_cd_ring[(size_t)s_cd_write_pos * 2], src, (size_t)first * 4);
    memcpy(s_cd_ring, src + (size_t)first * 2, (size_t)(c - first) * 4);
    s_cd_write_pos = (s_cd_write_pos + c) % SPU_CD_RING_FRAMES;
    s_cd_frame_count += c;
    s_cd_push_frames += c;

    audio_trace_pcm(AUDIO_TAP_CD, src, (int)c);
    audio_trace_event(7, (uint32_t)psx_get_cycle_count(), c);
}

void spu_cd_ring_pop(int16_t out[2], int cd_enabled)
{
    if (s_cd_frame_count == 0) {
        out[0] = out[1] = 0;
        if (cd_enabled && s_cd_push_frames > 0)
            s_cd_underflow_frames++;
        return;
    }
    out[0] = s_cd_ring[(size_t)s_cd_read_pos * 2];
    out[1] = s_cd_ring[(size_t)s_cd_read_pos * 2 + 1];
    s_cd_read_pos = (s_cd_read_pos + 1) % SPU_CD_RING_FRAMES;
    s_cd_frame_count--;
}

uint32_t spu_cd_ring_count(void)
{
    return s_cd_frame_count;
}

void spu_cd_ring_stats(uint64_t *pushed, uint64_t *overflow, uint64_t *underflow)
{
    *pushed = s_cd_push_frames;
    *overflow = s_cd_overflow_frames;
    *underflow = s_cd_underflow_frames;
}
