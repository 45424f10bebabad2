/* frame_step.cpp: the frame step. Headless runs present nothing; the frame
** still counts so the guest's timing and the diagnostics see every vblank. */
#include "frontend/frame_step.h"

#include "debug/hooks.h"

extern "C" void sdl_vblank_present(void)
{
    ++s_frame_count;
}
