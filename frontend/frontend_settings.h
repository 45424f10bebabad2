/* frontend_settings.h: the frontend's module-level settings with their
** built-in defaults. Written by start-up, the launcher read-back and the mod
** setters; read on the main thread. (Vsync, interpolation, smoothing, the
** frame periods and g_headless live beside the code that owns them.) */
#ifndef KORVANE_FRONTEND_FRONTEND_SETTINGS_H
#define KORVANE_FRONTEND_FRONTEND_SETTINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_video_renderer;  /* 0 software, 1 OpenGL, 2 Vulkan */
extern int g_video_scale;     /* supersampling, clamped to 1..4 before use */
extern int g_video_win_w;     /* 0 = choose automatically */
extern bool g_video_win_w_explicit;
extern bool g_video_aa;
extern int g_video_texfilter;  /* 0 nearest, 1 bilinear */
extern int g_video_fmv_filter; /* 0 nearest, 1 bilinear, 2 sharp, 3 bicubic */
extern int g_video_geometry_correction;
extern int g_video_perspective_texturing;
extern int g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;
extern int g_video_screen; /* 0 raw, 1 crt, 2 composite, 3 trinitron */
extern bool g_video_scanlines;
extern float g_video_scanline_strength;
extern int g_video_aspect_num;
extern int g_video_aspect_den;
extern int g_low_latency_input;
extern int g_frame_interpolation_fps; /* 0 = display rate */
extern int g_fullscreen;
extern int g_audio_freq;
extern bool g_audio_spu_hq;
extern int g_rewind_enabled;
extern int g_rewind_depth;
extern int g_rewind_interval;
extern int g_hotkey_pad_rewind;
extern int g_hotkey_pad_save_state_menu;
extern int g_hotkey_pad_fast_forward;
extern int g_hotkey_pad_fast_forward_toggle;
extern int g_auto_skip_fmv;
extern int g_turbo_loads_enabled;
extern int g_gl_fbo_present;
extern uint32_t g_fmv_skip_total_table;
extern uint32_t g_fmv_skip_movie_id;
extern int g_fmv_skip_end_total;
extern int g_fmv_skip_no_xa;
extern int g_fmv_skip_no_xa_hold;
extern uint32_t g_ws_anchor_addr;
extern bool g_ws_hud_sprt;
extern int g_ws_native_wide;
extern int g_offline_pad_count; /* local pads, 1..2 */
extern int controller_deadzone;
extern int controller_anti_deadzone;
extern int g_turbo_load_release_frames;
extern int g_turbo_audio_sink_enabled;
extern int g_force_digital_pads;
extern int g_netplay_local_viewport;        /* 1: vertical split */
extern int g_netplay_local_viewport_aspect; /* 0 4:3, 1 16:9, 2 21:9, 3 adaptive */

/* Every value above (and the shared ones named in the header comment) back to
** its default; tests use it between launches. */
void frontend_settings_reset(void);

/* A pad hotkey code as start-up accepts it: 0, 1..26, 100..111 or above 1000
** stay; anything else becomes fallback. */
int validate_pad_hotkey(int code, int fallback);

#ifdef __cplusplus
}
#endif

#endif
