/* psx_sdl_audio.h: the host audio output as the frontend's diagnostics read it. */
#ifndef KORVANE_FRONTEND_PSX_SDL_AUDIO_H
#define KORVANE_FRONTEND_PSX_SDL_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fill and target in milliseconds, underrun and overflow counts, the rate
** correction, the legacy-path flag and the device rate; each may be null.
** 1 in resampler mode; otherwise whether a device is open. */
int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                        double *ratio, int *legacy, int *host_rate);

#ifdef __cplusplus
}
#endif

#endif
