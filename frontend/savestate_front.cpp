/* savestate_front.cpp: what the frontend does when a savestate operation
** ends. A load repairs the presentation around the restored machine: the
** mods' writes again, a forced present, fresh smoothing, pacing and audio
** clocks, the 24-bit cut-over started over with the display's depth, and the
** renderers' VRAM staged again from the restored array. Every result is
** shown on screen. */
#include "frontend/savestate_front.h"

#include "devices/cdrom.h"
#include "devices/mdec_activity.h"
#include "frontend/audio_pump.h"
#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/frame_step_window.h"
#include "frontend/host_osd.h"
#include "frontend/input_sampling.h"
#include "frontend/post_load_probe.h"
#include "frontend/sw_present.h"
#include "gpu/gpu.h"
#include "mods/mod_runtime.h"
#include "renderers/gl_renderer.h"
#include "renderers/vk_renderer.h"
#include "state/psx_netplay.h"
#include "state/rewind_menu.h"

#include <SDL3/SDL.h>

#include <stdio.h>

static void restage_renderer_vram(void)
{
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
}

void psx_frontend_on_savestate_loaded(void)
{
    mod_runtime_on_savestate_loaded();

    frame_step_window_force_present();
    smooth_60_reset();
    s_frame_pacer = 0;
    fps_readout_restart();
    g_audio_cycle_resync = true;

    gpu_depth24_on_savestate_loaded();
    s_d24_cutover_blank = 0;
    frame_step_window_restart_cutover(gpu_display_is_depth24());

    restage_renderer_vram();
    post_load_probe_arm();
}

void psx_frontend_on_rb_snap_loaded(void)
{
    g_audio_cycle_resync = true;
    gpu_depth24_on_savestate_loaded();
    s_d24_cutover_blank = 0;
    const int depth24 = gpu_display_is_depth24();
    if (depth24 || mdec_recently_active(8) || cdrom_fmv_stream_pending() || cdrom_xa_stream_active()) {
        frame_step_window_restart_cutover(depth24 || mdec_recently_active(8));
        frame_step_window_force_present();
    }
    restage_renderer_vram();
    psx_netplay_on_rb_snap_loaded();
}

void psx_frontend_on_savestate_notify(int operation, int slot, int ok)
{
    const char *what = operation == 0 ? (ok ? "Saved" : "Save failed") : (ok ? "Loaded" : "Load failed");
    char text[48];
    snprintf(text, sizeof text, "%s slot %d", what, slot + 1);
    if (operation == 1 && ok)
        savestate_input_guard_arm((uint32_t)SDL_GetTicks());
    if (operation == 0 && ok)
        psx_savestate_menu_note_slots_changed();
    host_osd_push(text, 2000);
}
