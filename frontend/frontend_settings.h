/* frontend_settings.h: module-level settings of the host frontend that mods,
** start-up and the frame step share. Written on the main thread only.
** (Pacing values live in frame_pacing.h, smoothing in frame_interpolation.h.) */
#ifndef KORVANE_FRONTEND_FRONTEND_SETTINGS_H
#define KORVANE_FRONTEND_FRONTEND_SETTINGS_H

#include <stdbool.h>
#include <stdint.h>

struct SDL_Gamepad;

#ifdef __cplusplus
extern "C" {
#endif

/* What a controller presentation policy is asked; size_bytes is 48. */
typedef struct PsxControllerPolicyQuery {
    uint32_t size_bytes;
    uint32_t player;          /* 1-based */
    uint32_t slot;            /* 0-based */
    uint32_t mode;            /* 1 or 2 */
    uint32_t mode_again;
    uint32_t left_stick_active;
    uint32_t dpad_active;
    uint32_t buttons;
    uint32_t left_x, left_y, right_x, right_y;
} PsxControllerPolicyQuery;

/* Answers 1 (present an analog pad) or 2 (digital). */
typedef uint32_t (*PsxControllerPolicyFn)(const PsxControllerPolicyQuery *query);

typedef struct PsxControllerPolicy {
    PsxControllerPolicyFn callback;  /* null: no policy */
    uint32_t initial_mode;           /* 1 or 2 */
    uint32_t config_capable;
} PsxControllerPolicy;

/* One host player of the two local pads. */
typedef struct PlayerInput {
    int32_t kind;                /* 0 none, 1 keyboard, 2 gamepad */
    char guid[40];               /* wanted gamepad's GUID text; empty = any free one */
    uint32_t mode;               /* 1 analog (DualShock), 2 digital */
    int32_t deadzone;            /* 0..32767; 0 or less = controller_deadzone */
    struct SDL_Gamepad *gamepad; /* open gamepad or null */
    uint32_t joystick_id;        /* its instance id; all ones when none */
    uint8_t last_small_motor;    /* rumble pair seen in the previous frame */
    uint8_t last_large_motor;
    uint8_t rumble_primed;       /* a rumble pass ran since the gamepad was opened */
    uint8_t rumble_error_reported;
} PlayerInput;

enum { PLAYER_KIND_NONE = 0, PLAYER_KIND_KEYBOARD = 1, PLAYER_KIND_GAMEPAD = 2 };
enum { PLAYER_MODE_ANALOG = 1, PLAYER_MODE_DIGITAL = 2 };
#define PLAYER_NO_JOYSTICK 0xFFFFFFFFu

extern PlayerInput g_players[2];
extern int g_offline_pad_count;      /* local pads sampled, used clamped to 1..2 */
extern int controller_deadzone;      /* shared stick and trigger deadzone (of 32767) */
extern int controller_anti_deadzone; /* smallest magnitude a deflected stick reports */
extern int g_hotkey_pad_rewind;      /* pad hotkey codes; see hotkey_pad_binding_down */
extern int g_hotkey_pad_save_state_menu;
extern int g_hotkey_pad_fast_forward;
extern int g_hotkey_pad_fast_forward_toggle;

extern int g_video_renderer;                 /* 0 software, 1 OpenGL, 2 Vulkan */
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
extern int g_low_latency_input;
extern int g_fullscreen;
extern int g_audio_freq;
extern bool g_audio_spu_hq;
extern int g_rewind_enabled;
extern int g_rewind_depth;
extern int g_rewind_interval;
extern int g_turbo_loads_enabled;
extern int g_gl_fbo_present;
extern int g_fmv_skip_end_total;
extern int g_fmv_skip_no_xa;
extern uint32_t g_ws_anchor_addr;
extern bool g_ws_hud_sprt;
extern int g_turbo_load_release_frames;
extern int g_turbo_audio_sink_enabled;
extern int g_force_digital_pads;
extern bool g_video_scanlines;
extern float g_video_scanline_strength;      /* 0..1 */
extern int g_video_aspect_num, g_video_aspect_den;
extern int g_ws_adaptive_view;
extern int g_ws_adaptive_max_num, g_ws_adaptive_max_den;
extern int g_frame_interpolation_fps;        /* 0 = the display's rate */
extern int g_frame_interpolation_blend;      /* 0 linear crossfade, 1 motion-adaptive */
extern int g_auto_skip_fmv;
extern const char *g_bezel_path;             /* owned copy, null when none */
extern int g_mod_load_wall_multiplier;       /* -1 = no mod asked */
extern int g_mod_load_release_frames;
extern int g_mod_disc_speed_divisor;         /* -1 = no mod asked */
extern int g_mod_disc_instant_rate;          /* sectors per frame, -1 = off */
extern int g_mod_controller_mode_override[2]; /* -1 = none */
extern PsxControllerPolicy g_mod_controller_policy[2];
extern int g_ws_native_wide;
extern int g_ws_projection_mode;             /* -1 = recompute */
extern uint32_t g_fmv_skip_total_table, g_fmv_skip_movie_id;
extern int g_fmv_skip_no_xa_hold;
extern const char *g_game_config_path;
extern int g_netplay_local_viewport;         /* 1 = local viewport mode */
extern int g_netplay_local_viewport_aspect;  /* 0 off, 1 16:9, 2 21:9, 3 16:9 with 21:9 adaptive */
extern int g_netplay_from_lobby;       /* the active game.toml, null when none */

/* Replaces the bezel path with a copy of path (null clears it). */
void frontend_settings_set_bezel_path(const char *path);
/* Every value here, and the shared ones beside their owners (vsync,
** interpolation, smoothing, headless), back to its start value; tests and a
** host that starts over use it. */
void frontend_settings_reset(void);
/* A pad hotkey code as start-up accepts it: 0, 1..26, 100..111, or a chord
** above 1000 naming at least one of buttons 0..25, stay; anything else
** becomes fallback. */
int validate_pad_hotkey(int code, int fallback);
/* The input settings back to their start-up defaults (closes nothing: the
** gamepads belong to the device code, which must have closed them first). */
void frontend_input_settings_reset(void);


#ifdef __cplusplus
}
#endif

#endif
