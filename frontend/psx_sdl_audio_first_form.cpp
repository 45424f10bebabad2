/* psx_sdl_audio_first_form.cpp: audio output statistics before the host audio
** path exists: no device, nothing queued, nothing lost. */
#include "frontend/psx_sdl_audio.h"

int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                        double *ratio, int *legacy, int *host_rate)
{
    if (fill_ms)
        *fill_ms = 0.0;
    if (target_ms)
        *target_ms = 0.0;
    if (underruns)
        *underruns = 0;
    if (overflows)
        *overflows = 0;
    if (ratio)
        *ratio = 0.0;
    if (legacy)
        *legacy = 1;
    if (host_rate)
        *host_rate = 0;
    return 0;
}
