/* psx_sdl_audio.h: the host audio output. A pull-callback audio device over
** one SDL3 audio stream (psx_sdl_audio_*), and the output statistics of the
** audio pump. SDL types stay inside frontend/: formats are plain numbers. */
#ifndef KORVANE_FRONTEND_PSX_SDL_AUDIO_H
#define KORVANE_FRONTEND_PSX_SDL_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fills exactly length_bytes of buffer. Runs on SDL's audio thread. */
typedef void (*PsxAudioCallback)(void *user, uint8_t *buffer, int length_bytes);

typedef struct PsxAudioSpec {
    int32_t rate_hz;
    uint32_t format;          /* an SDL audio format (signed 16-bit LE for the host) */
    uint8_t channels;
    uint16_t buffer_frames;   /* kept for the caller only */
    PsxAudioCallback callback;
    void *user;
} PsxAudioSpec;

/* Device id (non-zero), 0 on failure: null spec, a stream already open, or SDL refused. */
uint32_t psx_sdl_audio_open(const PsxAudioSpec *want, PsxAudioSpec *obtained);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear(void);
int psx_sdl_audio_queued_size(void);
int psx_sdl_audio_queue(uint32_t device, const void *data, int length_bytes);
/* The lock SDL holds while it runs the callback. */
void psx_sdl_audio_lock(void);
void psx_sdl_audio_unlock(void);

/* 1 in resampler mode; otherwise whether a device is open. */
int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                        double *ratio, int *legacy, int *host_rate_hz);

#ifdef __cplusplus
}
#endif

#endif
