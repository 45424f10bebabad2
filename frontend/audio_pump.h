/* audio_pump.h: turns guest time into SPU audio and sends it to the host
** device, through the resampler or (KORVANE_AUDIO_LEGACY) straight onto the
** stream. Main thread, except sdl_drc_callback (SDL's audio thread). */
#ifndef KORVANE_FRONTEND_AUDIO_PUMP_H
#define KORVANE_FRONTEND_AUDIO_PUMP_H

#include <stdint.h>

#include "frontend/audio_resampler.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_PUMP_CYCLES_PER_FRAME 768      /* 33,868,800 Hz / 44,100 Hz */
#define AUDIO_PUMP_MAX_FRAMES 2048
#define AUDIO_PUMP_FADE_FRAMES 1764          /* 40 ms */
#define AUDIO_LEGACY_QUEUE_LIMIT_BYTES 35281 /* just over 200 ms of 44.1 kHz stereo */
#define AUDIO_SPU_RATE_HZ 44100
#define AUDIO_TROUBLE_PUMPS 8                /* pumps that saw new underruns (or overflows) before it is said */
#define AUDIO_TROUBLE_OSD_MS 6000

enum { AUDIO_GATE_NORMAL = 0, AUDIO_GATE_MUTED = 1, AUDIO_GATE_SINK = 2 };

extern RabState s_drc;
extern bool s_drc_ready;
extern int s_audio_gate;
extern int sdl_audio_fadein_left;
extern bool g_audio_cycle_resync;
extern bool g_audio_unmute_resync;
extern uint64_t g_legacy_underruns;
extern uint64_t g_turbo_audio_sink_frames;
extern int g_audio_host_rate;
extern int16_t sdl_audio_buf[AUDIO_PUMP_MAX_FRAMES * 2];
extern uint32_t sdl_audio_device;

bool audio_legacy_mode(void);
void sdl_drc_callback(void *user, uint8_t *buffer, int length_bytes);
void sdl_audio_pump(bool turbo);
void sdl_audio_pump_midframe(void);
/* The pump's place in guest time: the cycle count it last rendered to and
** the cycles since then that make no whole 44.1 kHz frame yet. The SPU moves
** only when the pump renders, so the self-check keeps this with a snapshot
** and puts it back after each reload: every replay then renders at the guest
** cycles the recording did. Putting it back drops a pending resync. */
void sdl_audio_pump_clock(uint64_t *last_cycles, uint64_t *leftover_cycles);
void sdl_audio_pump_set_clock(uint64_t last_cycles, uint64_t leftover_cycles);

/* Opens the default device at rate_hz (signed 16-bit stereo) and, unless in
** legacy mode, the resampler; resumes the device. 1 when a device opened. */
int host_audio_start(int rate_hz);
/* Clears and closes the stream, frees the resampler. */
void host_audio_stop(void);
/* Back to the start state, legacy switch read again (tests). */
void audio_pump_reset(void);

#ifdef __cplusplus
}
#endif

#endif
