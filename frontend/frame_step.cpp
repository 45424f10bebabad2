/* frame_step.cpp: the frame step. Headless runs present nothing; the frame
** still counts so the guest's timing and the diagnostics see every vblank. */
#include "frontend/frame_step.h"

#include "debug/hooks.h"
#include "frontend/frame_step_window.h"
#include "frontend/host_video.h"
#include "frontend/input_devices.h"
#include "frontend/input_sampling.h"
#include "frontend/presentation_setters.h"

extern "C" void sdl_vblank_present(void)
{
    ++s_frame_count;
    if (g_headless)
        return;
    frame_step_window_fps();
    frame_step_window_events();
    frame_step_window_pad_hotkeys();
    sample_pad_into_sio();
    update_controller_rumble();
    if (frame_step_window_pace(0, 0))
        return;
    mod_run_frame_hooks();
    frame_step_window_adaptive_aspect();
    frame_step_window_present();
}
