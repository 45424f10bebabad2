/* frontend_settings.cpp: the start values of the shared frontend settings. */
#include "frontend/frontend_settings.h"

#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_video.h"

#include <stdlib.h>
#include <string.h>

// Holds the settings shared by start-up, mods and the frame step as plain globals, and can put
// them back to their start values at run time. Every value is written twice, once as an
// initialiser and once in a reset function, so a changed default has to be changed in both. The
// general reset also covers four globals kept by other modules and finishes with the input reset.
// The bezel path owns heap memory and is therefore changed through its setter.
int g_video_renderer = 1;
int g_video_scale = 1;
int g_video_win_w = 0;
bool g_video_win_w_explicit = false;
bool g_video_aa = true;
int g_video_texfilter = 0;
int g_video_fmv_filter = 0;
int g_video_geometry_correction = 0;
int g_video_perspective_texturing = 0;
int g_video_pgxp_cpu_mode = 0;
float g_video_pgxp_tolerance = 0.5f;
int g_video_screen = 0;
int g_low_latency_input = 1;
int g_fullscreen = 0;
int g_audio_freq = 44100;
bool g_audio_spu_hq = false;
int g_rewind_enabled = 0;
int g_rewind_depth = 50;
int g_rewind_interval = 15;
int g_turbo_loads_enabled = 0;
int g_gl_fbo_present = 1;
int g_fmv_skip_end_total = 3;
int g_fmv_skip_no_xa = 0;
uint32_t g_ws_anchor_addr = 0;
bool g_ws_hud_sprt = false;
int g_turbo_load_release_frames = 6;
int g_turbo_audio_sink_enabled = 0;
int g_force_digital_pads = 0;
bool g_video_scanlines = false;
float g_video_scanline_strength = 0.5f;
int g_video_aspect_num = 4, g_video_aspect_den = 3;
int g_ws_adaptive_view = 0;
int g_ws_adaptive_max_num = 4, g_ws_adaptive_max_den = 3;
int g_frame_interpolation_fps = 0;
int g_frame_interpolation_blend = 0;
int g_auto_skip_fmv = 0;
const char *g_bezel_path = NULL;
int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int g_mod_controller_mode_override[2] = {-1, -1};
PsxControllerPolicy g_mod_controller_policy[2] = {{NULL, 1, 0}, {NULL, 1, 0}};
int g_ws_native_wide = 1;
int g_ws_projection_mode = -1;
uint32_t g_fmv_skip_total_table = 0, g_fmv_skip_movie_id = 0;
int g_fmv_skip_no_xa_hold = 4;
const char *g_game_config_path = NULL;
int g_netplay_local_viewport = 0;
int g_netplay_local_viewport_aspect = 0;
int g_netplay_from_lobby = 0;

// The heap block behind g_bezel_path. The public pointer is const, so this one is kept for free().
static char *s_bezel_copy;

void frontend_settings_set_bezel_path(const char *path)
{
    // Copy before freeing: path may be g_bezel_path itself. A failed strdup gives null, the same
    // state as no bezel. Pointers read from g_bezel_path before the call dangle afterwards.
    char *copy = path ? strdup(path) : NULL;
    free(s_bezel_copy);
    s_bezel_copy = copy;
    g_bezel_path = copy;
}

void frontend_settings_reset(void)
{
    // Through the setter, so the old copy is freed rather than leaked.
    frontend_settings_set_bezel_path(NULL);
    g_video_renderer = 1;
    g_video_scanlines = false;
    g_video_scanline_strength = 0.5f;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_ws_adaptive_view = 0;
    g_ws_adaptive_max_num = 4;
    g_ws_adaptive_max_den = 3;
    g_frame_interpolation_fps = 0;
    g_frame_interpolation_blend = 0;
    g_auto_skip_fmv = 0;
    g_mod_load_wall_multiplier = -1;
    g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = -1;
    g_mod_disc_instant_rate = -1;
    for (int p = 0; p < 2; p++) {
        g_mod_controller_mode_override[p] = -1;
        g_mod_controller_policy[p] = PsxControllerPolicy{NULL, 1, 0};
    }
    g_ws_native_wide = 1;
    g_ws_projection_mode = -1;
    g_fmv_skip_total_table = 0;
    g_fmv_skip_movie_id = 0;
    g_fmv_skip_no_xa_hold = 4;
    // Just dropped, not freed: this pointer is not owned here.
    g_game_config_path = NULL;
    g_netplay_local_viewport = 0;
    g_netplay_local_viewport_aspect = 0;
    g_netplay_from_lobby = 0;
    g_video_scale = 1;
    g_video_win_w = 0;
    g_video_win_w_explicit = false;
    g_video_aa = true;
    g_video_texfilter = 0;
    g_video_fmv_filter = 0;
    g_video_geometry_correction = 0;
    g_video_perspective_texturing = 0;
    g_video_pgxp_cpu_mode = 0;
    g_video_pgxp_tolerance = 0.5f;
    g_video_screen = 0;
    g_low_latency_input = 1;
    g_fullscreen = 0;
    g_audio_freq = 44100;
    g_audio_spu_hq = false;
    g_rewind_enabled = 0;
    g_rewind_depth = 50;
    g_rewind_interval = 15;
    g_turbo_loads_enabled = 0;
    g_gl_fbo_present = 1;
    g_fmv_skip_end_total = 3;
    g_fmv_skip_no_xa = 0;
    g_ws_anchor_addr = 0;
    g_ws_hud_sprt = false;
    g_turbo_load_release_frames = 6;
    g_turbo_audio_sink_enabled = 0;
    g_force_digital_pads = 0;
    g_video_vsync = 1;
    g_frame_interpolation = 0;
    g_smooth_60fps = 0;
    g_headless = 0;
    frontend_input_settings_reset();
}

// Positional initialiser: it must follow the field order of PlayerInput. 3277 is a tenth of the
// 32767 range.
static const PlayerInput kPlayerDefault = {
    PLAYER_KIND_NONE, {0}, PLAYER_MODE_ANALOG, 3277, nullptr, PLAYER_NO_JOYSTICK, 0, 0, 0, 0,
};

PlayerInput g_players[2] = {kPlayerDefault, kPlayerDefault};
int g_offline_pad_count = 2;
int controller_deadzone = 3277;
int controller_anti_deadzone = 0;
// Chord codes are 1000 plus a button mask: 1272 is 256 + 16 (buttons 8 and 4), 2040 is 1024 + 16
// (10 and 4), 1528 is 512 + 16 (9 and 4).
int g_hotkey_pad_rewind = 1272;
int g_hotkey_pad_save_state_menu = 2040;
int g_hotkey_pad_fast_forward = 1528;
int g_hotkey_pad_fast_forward_toggle = 0;

// Overwrites both players whole, so an open gamepad handle still stored there would be lost.
void frontend_input_settings_reset(void)
{
    g_players[0] = kPlayerDefault;
    g_players[1] = kPlayerDefault;
    g_offline_pad_count = 2;
    controller_deadzone = 3277;
    controller_anti_deadzone = 0;
    g_hotkey_pad_rewind = 1272;
    g_hotkey_pad_save_state_menu = 2040;
    g_hotkey_pad_fast_forward = 1528;
    g_hotkey_pad_fast_forward_toggle = 0;
}

// Codes in the gaps, such as 27..99, 112..1000 and negatives, give fallback, which is returned
// unchecked.
int validate_pad_hotkey(int code, int fallback)
{
    /* A chord names gamepad buttons 0..25 in the bits of code - 1000; one
    ** with no such bit would need nothing held and fire every frame. */
    const uint32_t kChordButtons = (1u << 26) - 1u;
    // 1272 leaves mask 272 and passes. 1000 + (1 << 26) has only bit 26 set, so the mask leaves 0
    // and it is refused. Bits above 25 beside a valid one stay in the returned code.
    const bool chord = code > 1000 && ((uint32_t)(code - 1000) & kChordButtons) != 0;
    const bool kept = code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || chord;
    return kept ? code : fallback;
}
