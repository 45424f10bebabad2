/* frame_step.h: the host frame step the GPU's vblank calls once per
** presented guest frame. */
#ifndef KORVANE_FRONTEND_FRAME_STEP_H
#define KORVANE_FRONTEND_FRAME_STEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void sdl_vblank_present(void);

#ifdef __cplusplus
}
#endif

#endif
