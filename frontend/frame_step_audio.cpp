/* frame_step_audio.cpp: the frame step's audio gate (step 13 of the body).
** Owns: the gate's movie-skip mute with its fade-out block and 8-step
** hangover, the unmute fade-in, and the fast-forward sink switch.
** Leaves to others: rendering and sending audio (audio_pump.cpp), the
** decisions to skip a movie or accelerate (frame_step.cpp).
**
** Gate states (s_audio_gate, also read by the mid-frame pump):
**   normal (0) --movie skip--> muted (1): one fade-out block goes out
**   muted --8 steps without a skip--> normal: fade-in armed, resync
**   normal <--> sink (2) while the turbo flag and the sink setting hold
*/
#include "frontend/frame_step.h"

#include "debug/hooks.h"
#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "frontend/audio_pump.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_osd.h"
#include "frontend/psx_sdl_audio.h"

int g_turbo_audio_sink_active;

namespace {

constexpr int kFadeFrames = AUDIO_PUMP_FADE_FRAMES; /* 1764 frames, 40 ms */
constexpr int kHangoverSteps = 8;
enum { kEventMute = 5, kEventUnmute = 6 };

struct AudioGateState {
    bool movie_muted;   /* the fade-out went out; the gate stays muted */
    int hangover;       /* steps without a skip still muted */
};

AudioGateState s_gate = {false, 0};
int16_t s_fade_block[kFadeFrames * 2];

/* The SPU's next 1764 frames, faded from the current loudness to silence,
** sent once; a fade-in in progress is cancelled. */
void send_fade_out(void)
{
    const double start_gain = (1.0 - static_cast<double>(sdl_audio_fadein_left) / kFadeFrames) *
                              static_cast<double>(host_volume_get()) / 100.0;
    sdl_audio_fadein_left = 0;
    spu_render(s_fade_block, kFadeFrames);
    for (int i = 0; i < kFadeFrames; ++i) {
        const double gain = start_gain * (1.0 - static_cast<double>(i) / kFadeFrames);
        s_fade_block[2 * i] = static_cast<int16_t>(s_fade_block[2 * i] * gain);
        s_fade_block[2 * i + 1] = static_cast<int16_t>(s_fade_block[2 * i + 1] * gain);
    }
    audio_trace_event(kEventMute, kFadeFrames, 0);
    if (!sdl_audio_device)
        return;
    if (audio_legacy_mode()) {
        audio_trace_pcm(AUDIO_TAP_HOST, s_fade_block, kFadeFrames);
        psx_sdl_audio_queue(sdl_audio_device, s_fade_block, kFadeFrames * 4);
    } else if (s_drc_ready) {
        psx_sdl_audio_lock();
        rab_push(&s_drc, s_fade_block, kFadeFrames);
        psx_sdl_audio_unlock();
    }
}

void arm_fade_in(uint32_t gate)
{
    sdl_audio_fadein_left = kFadeFrames;
    audio_trace_event(kEventUnmute, kFadeFrames, gate);
    g_audio_unmute_resync = true;
}

}  // namespace

extern "C" void sdl_audio_update(bool movie_skipping, bool turbo)
{
    audio_trace_note_frame(static_cast<uint32_t>(s_frame_count));
    if (movie_skipping) {
        if (!s_gate.movie_muted) {
            send_fade_out();
            s_gate.movie_muted = true;
        }
        s_audio_gate = AUDIO_GATE_MUTED;
        s_gate.hangover = kHangoverSteps;
        return;
    }
    if (s_gate.movie_muted) {
        if (s_gate.hangover > 0) {
            --s_gate.hangover;
            return;
        }
        s_gate.movie_muted = false;
        arm_fade_in(AUDIO_GATE_NORMAL);
    }
    if (turbo && g_turbo_audio_sink_enabled) {
        if (!g_turbo_audio_sink_active)
            audio_trace_event(kEventMute, 0, AUDIO_GATE_SINK);
        g_turbo_audio_sink_active = 1;
        s_audio_gate = AUDIO_GATE_SINK;
        sdl_audio_pump(true);
        return;
    }
    if (g_turbo_audio_sink_active)
        arm_fade_in(AUDIO_GATE_SINK);
    g_turbo_audio_sink_active = 0;
    s_audio_gate = AUDIO_GATE_NORMAL;
    sdl_audio_pump(false);
}

extern "C" void frame_step_audio_reset(void)
{
    s_gate = {false, 0};
    g_turbo_audio_sink_active = 0;
}
