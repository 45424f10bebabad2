/* audio_pump.cpp: the audio pump and the resampler's device callback.
** Owns: cycle accounting (768 guest cycles per 44.1 kHz frame), the render
** buffer, fade-in, host volume, the legacy queue and the output statistics.
** Leaves to others: the gate (the frame step), the stream (psx_sdl_audio.cpp),
** resampling (audio_resampler.cpp).
** The SPU is rendered whenever guest time advanced, even with nothing to send
** it to, so guest audio state keeps pace with guest time.
*/
#include "frontend/audio_pump.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL3/SDL.h>

#include "core/cycles.h"
#include "core/env_switch.h"
#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "frontend/host_osd.h"
#include "frontend/psx_sdl_audio.h"
#include "state/hooks.h"

// Turns elapsed guest cycles into SPU frames and hands the last rendered piece to one of two
// outputs: a device queue in legacy mode, or a resampler that the device callback drains.
// host_audio_start opens the device and sets up the resampler, sdl_audio_pump feeds it, and
// host_audio_stop closes the device before freeing the resampler. The callback shares s_drc with
// the pump, so setting it up and pushing to it happen under the stream lock. The clock is kept
// apart from the output, so time is still accounted for when nothing can be sent.
enum {
    TRACE_PUMP = 2,
    TRACE_QUEUE_FULL = 3,
    TRACE_UNDERRUN = 4,
    TRACE_FROM_RESAMPLER = 1, /* an underrun event's extra */
};
// 44100 frames of two 16-bit samples: 44100 * 4 bytes.
static const double LEGACY_BYTES_PER_SECOND = 176400.0;

RabState s_drc;
bool s_drc_ready;
int s_audio_gate;
int sdl_audio_fadein_left;
// Makes the next pump restart its clock at the current cycle count and render nothing, so a gap in
// guest time is skipped instead of played.
bool g_audio_cycle_resync;
bool g_audio_unmute_resync;
uint64_t g_legacy_underruns;
uint64_t g_turbo_audio_sink_frames;
int g_audio_host_rate;
// Interleaved stereo, hence two samples per frame. Each spu_render call writes from the start
// again.
int16_t sdl_audio_buf[AUDIO_PUMP_MAX_FRAMES * 2];
uint32_t sdl_audio_device;

// These two form one clock: the cycle count at the last pump, and the cycles since then too few
// for a whole frame.
static uint64_t s_last_cycles;
static uint64_t s_leftover_cycles;
static bool s_legacy_had_audio;
static uint64_t s_last_underruns;
static int s_legacy_mode = -1; /* -1 unread */

/* A device that keeps running dry or overflowing is said once per run: the
** count must have risen in AUDIO_TROUBLE_PUMPS pumps, so one hiccup (however
** many frames it costs) says nothing. */
typedef struct AudioTrouble {
    uint64_t last_count;
    // Only a full reset lowers this, so the rising pumps need not follow one another.
    int rising_pumps;
    bool said;
} AudioTrouble;
static AudioTrouble s_dry, s_overflow;

bool audio_legacy_mode(void)
{
    // Read once and kept, so that opening the device and each later pump agree on the mode.
    // audio_pump_reset makes it be read again.
    if (s_legacy_mode < 0) {
        s_legacy_mode = env_switch_on("KORVANE_AUDIO_LEGACY") ? 1 : 0;
    }
    return s_legacy_mode == 1;
}

void sdl_drc_callback(void *user, uint8_t *buffer, int length_bytes)
{
    (void)user;
    if (!buffer || length_bytes <= 0)
        return;
    int frames = length_bytes / 4;
    // The callback is handed over when the device is opened, before rab_init has run, and rab_init
    // may fail; silence is played in both cases.
    if (!s_drc_ready) {
        memset(buffer, 0, (size_t)length_bytes);
        return;
    }
    int16_t *out = (int16_t *)buffer;
    rab_pull(&s_drc, out, frames);
    audio_trace_pcm(AUDIO_TAP_HOST, out, frames);
}

/* Notes this pump's count; the first time it has risen in enough pumps,
** says so on standard error and on screen. */
static void watch_trouble(AudioTrouble *t, uint64_t count, const char *what)
{
    if (count > t->last_count)
        t->rising_pumps++;
    t->last_count = count;
    if (t->said || t->rising_pumps < AUDIO_TROUBLE_PUMPS)
        return;
    t->said = true;
    fprintf(stderr, "korvane: the audio device keeps %s; the sound will break up\n", what);
    char text[HOST_OSD_TEXT_MAX + 1];
    snprintf(text, sizeof text, "Audio device keeps %s", what);
    host_osd_push(text, AUDIO_TROUBLE_OSD_MS);
}

/* Step 1: may this pump send anything? */
static bool output_allowed(bool turbo)
{
    // Leaves before any statistics are touched, so turbo does not count as trouble.
    if (turbo || !sdl_audio_device)
        return false;
    if (audio_legacy_mode()) {
        int queued = psx_sdl_audio_queued_size();
        // Skips this pump's sound instead of letting the queue, and with it the delay, keep
        // growing.
        if (queued >= AUDIO_LEGACY_QUEUE_LIMIT_BYTES) {
            audio_trace_event(TRACE_QUEUE_FULL, (uint32_t)queued, 0);
            return false;
        }
        // An empty queue is an underrun only after something was queued. Clearing the flag makes
        // one long gap count once; the next queued piece arms it again.
        if (queued == 0 && s_legacy_had_audio) {
            g_legacy_underruns++;
            s_legacy_had_audio = false;
            audio_trace_event(TRACE_UNDERRUN, 0, 0); /* a single underrun */
        }
        watch_trouble(&s_dry, g_legacy_underruns, "running dry");
        return true;
    }
    if (!s_drc_ready)
        return false;
    uint64_t underruns = s_drc.stats.underruns;
    // Moving the baseline hides the underruns of the mute from watch_trouble, and the else keeps
    // them out of the trace.
    if (g_audio_unmute_resync) {
        g_audio_unmute_resync = false;
        s_dry.last_count = underruns; /* the gap of a mute is no trouble */
    } else if (underruns > s_last_underruns) {
        audio_trace_event(TRACE_UNDERRUN, (uint32_t)(underruns - s_last_underruns), TRACE_FROM_RESAMPLER);
    }
    s_last_underruns = underruns;
    watch_trouble(&s_dry, underruns, "running dry");
    watch_trouble(&s_overflow, s_drc.stats.overflows, "overflowing");
    return true;
}

static void apply_fade_in(int16_t *buf, int frames)
{
    if (sdl_audio_fadein_left <= 0)
        return;
    int left = sdl_audio_fadein_left;
    int n = frames < left ? frames : left;
    // The gain runs linearly from 0 to 1 over the whole fade and carries on across calls: if the
    // first piece is a quarter of the fade it climbs from 0 towards 0.25, and the next starts at
    // 0.25.
    double from = 1.0 - (double)left / AUDIO_PUMP_FADE_FRAMES;
    double to = 1.0 - (double)(left - n) / AUDIO_PUMP_FADE_FRAMES;
    for (int i = 0; i < n; i++) {
        double g = from + (to - from) * i / n;
        buf[2 * i] = (int16_t)(buf[2 * i] * g);
        buf[2 * i + 1] = (int16_t)(buf[2 * i + 1] * g);
    }
    sdl_audio_fadein_left = left - n;
}

static void apply_volume(int16_t *buf, int frames)
{
    int v = host_volume_get();
    if (v >= 100)
        return;
    // The volume is a percentage: at 50 a sample of 1000 becomes 500. The product is formed as
    // int, so it does not overflow 16 bits before the division.
    for (int i = 0; i < frames * 2; i++)
        buf[i] = (int16_t)(buf[i] * v / 100);
}

void sdl_audio_pump(bool turbo)
{
    // Asked before the clock is looked at, so underruns are noticed even by pumps too short to
    // render a frame.
    bool allowed = output_allowed(turbo);
    uint64_t now = psx_get_cycle_count();

    if (g_audio_cycle_resync) {
        s_last_cycles = now;
        s_leftover_cycles = 0;
        g_audio_cycle_resync = false;
        // Legacy mode discards what is still queued. Otherwise the flag is raised after
        // output_allowed has run, so it takes effect on the next pump.
        if (audio_legacy_mode() && sdl_audio_device)
            psx_sdl_audio_clear();
        else
            g_audio_unmute_resync = true;
        return;
    }

    // With 100 cycles left over and 1000 new ones, 1100 cycles give one frame and leave 332.
    // Carrying the remainder keeps short pumps from losing time.
    uint64_t elapsed = now + s_leftover_cycles - s_last_cycles;
    s_last_cycles = now;
    s_leftover_cycles = elapsed % AUDIO_PUMP_CYCLES_PER_FRAME;
    uint64_t frames = elapsed / AUDIO_PUMP_CYCLES_PER_FRAME;
    if (frames == 0)
        return;

    /* Only the last piece stays in the buffer; that is what gets sent. */
    int out_frames = 0;
    // In netplay a long gap is rendered in full, piece by piece, so the SPU advances by the exact
    // guest time; the shortcut below would leave it behind.
    if (frames <= AUDIO_PUMP_MAX_FRAMES || psx_netplay_active()) {
        uint64_t todo = frames;
        while (todo > 0) {
            int piece = todo > AUDIO_PUMP_MAX_FRAMES ? AUDIO_PUMP_MAX_FRAMES : (int)todo;
            spu_render(sdl_audio_buf, piece);
            if (turbo)
                g_turbo_audio_sink_frames += (uint64_t)piece;
            // One buffer plus 10 frames is rendered as two pieces, and only the 10 are sent.
            out_frames = piece;
            todo -= (uint64_t)piece;
        }
    } else {
        /* A stall: render one buffer and forget the rest of the time. */
        spu_render(sdl_audio_buf, AUDIO_PUMP_MAX_FRAMES);
        if (turbo)
            g_turbo_audio_sink_frames += AUDIO_PUMP_MAX_FRAMES;
        out_frames = AUDIO_PUMP_MAX_FRAMES;
        // The fraction of a frame is part of the time being forgotten.
        s_leftover_cycles = 0;
    }

    // The SPU has already advanced by now. The fade is used up only past this point, so it waits
    // until sound is really sent.
    if (!allowed || !sdl_audio_device)
        return;
    apply_fade_in(sdl_audio_buf, out_frames);
    apply_volume(sdl_audio_buf, out_frames);

    if (audio_legacy_mode()) {
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, out_frames * 4);
        s_legacy_had_audio = true;
        audio_trace_pcm(AUDIO_TAP_HOST, sdl_audio_buf, out_frames);
        audio_trace_event(TRACE_PUMP, (uint32_t)out_frames, (uint32_t)psx_sdl_audio_queued_size());
    } else {
        // The device callback pulls from the same resampler, so the push must not run beside it.
        psx_sdl_audio_lock();
        rab_push(&s_drc, sdl_audio_buf, out_frames);
        psx_sdl_audio_unlock();
        audio_trace_event(TRACE_PUMP, (uint32_t)out_frames, (uint32_t)rab_fill_ms(&s_drc));
    }
}

void sdl_audio_pump_clock(uint64_t *last_cycles, uint64_t *leftover_cycles)
{
    if (last_cycles)
        *last_cycles = s_last_cycles;
    if (leftover_cycles)
        *leftover_cycles = s_leftover_cycles;
}

void sdl_audio_pump_set_clock(uint64_t last_cycles, uint64_t leftover_cycles)
{
    s_last_cycles = last_cycles;
    s_leftover_cycles = leftover_cycles;
    // A pending resync would make the next pump overwrite the clock just set.
    g_audio_cycle_resync = false;
}

void sdl_audio_pump_midframe(void)
{
    // Muted leaves the clock untouched, so the time passed still counts at the next pump unless a
    // resync is asked for. The sink gate renders as turbo does: frames are counted but not sent.
    if (s_audio_gate == AUDIO_GATE_MUTED)
        return;
    sdl_audio_pump(s_audio_gate == AUDIO_GATE_SINK);
}

int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                        double *ratio, int *legacy, int *host_rate_hz)
{
    bool is_legacy = audio_legacy_mode();
    if (legacy)
        *legacy = is_legacy ? 1 : 0;
    if (host_rate_hz)
        *host_rate_hz = g_audio_host_rate;
    if (!is_legacy && s_drc_ready) {
        if (fill_ms)
            *fill_ms = s_drc.stats.fill_ms;
        if (target_ms)
            *target_ms = s_drc.cfg.target_fill_ms;
        if (underruns)
            *underruns = s_drc.stats.underruns;
        if (overflows)
            *overflows = s_drc.stats.overflows;
        if (ratio)
            *ratio = s_drc.stats.ratio_adjust;
        return 1;
    }
    // Reached in legacy mode and also while the resampler is not ready. The fill comes from the
    // queued bytes: 17640 bytes are 100 ms.
    if (fill_ms)
        *fill_ms = sdl_audio_device ? psx_sdl_audio_queued_size() * 1000.0 / LEGACY_BYTES_PER_SECOND : 0.0;
    if (target_ms)
        *target_ms = 0.0;
    if (underruns)
        *underruns = g_legacy_underruns;
    if (overflows)
        *overflows = 0;
    if (ratio)
        *ratio = 0.0;
    return sdl_audio_device ? 1 : 0;
}

int host_audio_start(int rate_hz)
{
    bool legacy = audio_legacy_mode();
    PsxAudioSpec want;
    memset(&want, 0, sizeof(want));
    want.rate_hz = rate_hz > 0 ? rate_hz : AUDIO_SPU_RATE_HZ;
    want.format = SDL_AUDIO_S16LE;
    want.channels = 2;
    want.buffer_frames = 1024;
    // Without a callback the pump has to queue its sound itself, which is the legacy path.
    want.callback = legacy ? NULL : sdl_drc_callback;
    PsxAudioSpec got;
    sdl_audio_device = psx_sdl_audio_open(&want, &got);
    if (!sdl_audio_device)
        return 0;
    if (!legacy) {
        RabConfig cfg;
        rab_config_defaults(&cfg);
        cfg.channels = 2;
        cfg.input_rate_hz = AUDIO_SPU_RATE_HZ;
        // Uses the rate the device was opened with, which may differ from the one asked for.
        cfg.output_rate_hz = got.rate_hz;
        psx_sdl_audio_lock();
        // A failure here still leaves the device open and the start successful: the callback plays
        // silence and the pump sends nothing.
        s_drc_ready = rab_init(&s_drc, &cfg) == RAB_OK;
        psx_sdl_audio_unlock();
    }
    g_audio_host_rate = got.rate_hz;
    audio_trace_set_tap_rate(AUDIO_TAP_HOST, got.rate_hz);
    // Resumed last, once the resampler and the rates are in place.
    psx_sdl_audio_resume(sdl_audio_device);
    return 1;
}

void host_audio_stop(void)
{
    if (sdl_audio_device) {
        psx_sdl_audio_clear();
        // Must come before rab_free, because an open device could still call back into the
        // resampler.
        psx_sdl_audio_close(sdl_audio_device);
    }
    sdl_audio_device = 0;
    s_drc_ready = false;
    rab_free(&s_drc);
}

void audio_pump_reset(void)
{
    // Has to run before the memset, which would wipe the resampler state that rab_free needs.
    host_audio_stop();
    memset(&s_drc, 0, sizeof(s_drc));
    s_audio_gate = AUDIO_GATE_NORMAL;
    sdl_audio_fadein_left = 0;
    g_audio_cycle_resync = false;
    g_audio_unmute_resync = false;
    g_legacy_underruns = 0;
    g_turbo_audio_sink_frames = 0;
    g_audio_host_rate = 0;
    s_last_cycles = 0;
    s_leftover_cycles = 0;
    s_legacy_had_audio = false;
    s_last_underruns = 0;
    s_legacy_mode = -1;
    s_dry = AudioTrouble{};
    s_overflow = AudioTrouble{};
}
