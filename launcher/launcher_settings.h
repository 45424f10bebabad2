/* launcher_settings.h: the player's choices as the launcher edits them.
** The host zero-fills one record, sets what it has, and opens the launcher;
** the launcher works on its own copy and, on Play, writes the copy back for
** the host to apply and save. Plain data: texts are terminated char arrays,
** per-player arrays hold 8 entries, zero is every field's default. The field
** order is part of the interface: never reorder or insert. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_SETTINGS_H
#define KORVANE_LAUNCHER_LAUNCHER_SETTINGS_H

#include <stdint.h>

#include "launcher/launcher_records.h"
#include "state/netplay_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TELVAR_LAUNCHER_PAD_INPUTS 24 /* bindable inputs per player */
#define TELVAR_LAUNCHER_PAD_GUID_BYTES 40

typedef struct TelvarLauncherCSettings {
    int32_t video_path;   /* 2 once a shader preset is chosen */
    int32_t render_scale; /* 1..6 */
    int32_t fullscreen;   /* 0 off, 1 borderless, 2 exclusive */
    int32_t reserved_a;
    int32_t linear_filter;
    int32_t widescreen; /* fixed 16:9 view */
    int32_t widescreen_copy;
    int32_t reserved_b;
    int32_t audio_rate; /* 32000, 44100, 48000 or 32040 Hz */
    int32_t volume;     /* 0..100 */
    int32_t input_source[TELVAR_LAUNCHER_MAX_PLAYERS]; /* 0 none, 1 keyboard, 2 gamepad */
    int32_t pad_deadzone[TELVAR_LAUNCHER_MAX_PLAYERS]; /* percent 0..100 */
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_folder[TELVAR_LAUNCHER_PATH_BYTES];
    int32_t pad_mode[TELVAR_LAUNCHER_MAX_PLAYERS]; /* PS1: 1 "Analog", 2 "D-Pad" */
    int32_t aspect_index; /* host view-mode index, else 0 4:3, 1 16:9, 2 21:9 */
    int32_t window_width; /* 960, 1280, 1600 or 1920 */
    int32_t renderer;     /* index into the renderer labels */
    int32_t supersampling; /* 1..4 */
    int32_t antialiasing;  /* 0, 2, 4 or 8 */
    int32_t texture_filter; /* 0 nearest, 1 bilinear */
    int32_t screen_kind;
    int32_t frame_interp;
    int32_t interp_rate; /* 0 (display refresh), 90, 120, 144, 165, 240 */
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language; /* index into the language labels */
    char bios_path[TELVAR_LAUNCHER_PATH_BYTES]; /* empty: the open BIOS */
    char memcard_path[2][TELVAR_LAUNCHER_PATH_BYTES];
    int32_t memcard_enabled[2]; /* 1 yes, 0 no; PS1 writes -1 for no */
    char audio_device[128];     /* empty: the system default */
    char tpak_rom_path[TELVAR_LAUNCHER_TPAK_SLOTS][TELVAR_LAUNCHER_PATH_BYTES];
    char tpak_save_path[TELVAR_LAUNCHER_TPAK_SLOTS][TELVAR_LAUNCHER_PATH_BYTES];
    int32_t tpak_enabled[TELVAR_LAUNCHER_TPAK_SLOTS]; /* > 0 on, < 0 off, 0 automatic */
    int32_t mouse_enabled;
    float mouse_sensitivity; /* 0.01..0.5; 0 or less: not yet set */
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3]; /* action of mouse buttons 1..3, -1 none */
    int32_t integer_scale;
    int32_t hdpack_enabled;
    char hdpack_folder[TELVAR_LAUNCHER_PATH_BYTES];
    int32_t ws_cells; /* 1..16, 0 means 8 */
    int32_t adaptive_view;
    char nickname[64];
    PsxNetplayConfig netplay_config; /* filled by the lobby screens */
    char pad_guid[TELVAR_LAUNCHER_MAX_PLAYERS][TELVAR_LAUNCHER_PAD_GUID_BYTES];
    float gyro_sensitivity; /* 0.25..4 */
    int32_t sharp_scaling;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step; /* 0..8 */
    int32_t solar_full_sun;    /* 300..1,200 */
    int32_t display_layout;
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_mode;
    int32_t key_bind[TELVAR_LAUNCHER_MAX_PLAYERS][TELVAR_LAUNCHER_PAD_INPUTS];
    int32_t pad_bind[TELVAR_LAUNCHER_MAX_PLAYERS][TELVAR_LAUNCHER_PAD_INPUTS];
    int32_t ff_speed;
    int32_t shortcut_key[TELVAR_LAUNCHER_HOST_SHORTCUTS];
    int32_t shortcut_pad[TELVAR_LAUNCHER_HOST_SHORTCUTS];
    int32_t rewind_depth;    /* 50, 100, 150 or 200 */
    int32_t rewind_interval; /* 1, 4, 8, 12, 15 or 30 */
    char identity_text[64];
    char shader_path[TELVAR_LAUNCHER_PATH_BYTES];
    int32_t fmv_filter; /* 1 nearest, 2 bilinear, 3 sharp, 4 bicubic */
    int32_t vsync_mode; /* 1 on, 2 off, 3 adaptive */
    int32_t rom_patch_enabled;
    char rom_patch_path[TELVAR_LAUNCHER_PATH_BYTES];
    char patched_path[TELVAR_LAUNCHER_PATH_BYTES];
    char patched_sha1[41];
    char patched_crc32[9]; /* "%08x" */
    int32_t rewind_enabled;
    int32_t disc_number; /* current disc of a set, from 1 */
    int32_t virtual_stylus; /* 1 on, -1 off */
    int32_t frame_blend;
} TelvarLauncherCSettings;

#ifdef __cplusplus
}
#endif

#endif
