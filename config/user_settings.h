/* user_settings.h: the player's settings.toml record and its lenient reader.
** Every setting has a has_ flag beside it: the host applies exactly the values
** the file set and leaves everything else where game.toml or the defaults put it. */
#ifndef KORVANE_CONFIG_USER_SETTINGS_H
#define KORVANE_CONFIG_USER_SETTINGS_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace KorvaneV4 {

inline constexpr int kUserSettingsPlayers = 5;
// The largest settings.toml read (it holds about sixty keys).
inline constexpr uint64_t kSettingsTomlMaxBytes = 1ull << 20;

struct UserSettings {
    bool parse_failed = false;  // the file exists but is not valid TOML
    bool read_failed = false;   // the file exists but could not be read (a FIFO, no permission, ...)
    std::string read_error;     // why, for read_failed or parse_failed: "cannot read <path>: <reason>"

    // [video]
    bool has_renderer = false;
    int32_t renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
    bool has_supersampling = false;
    int32_t supersampling = 1;
    bool has_window_width = false;
    int32_t window_width = 1280;  // pixels
    bool has_antialiasing = false;
    bool antialiasing = true;
    bool has_texture_filtering = false;
    int32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
    bool has_fmv_filter = false;
    int32_t fmv_filter = 0;  // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    bool has_geometry_correction = false;
    bool geometry_correction = false;
    bool has_perspective_texturing = false;
    bool perspective_texturing = false;
    bool has_crt_filter = false;
    int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool has_scanlines = false;
    bool scanlines = false;
    bool has_scanline_strength = false;
    double scanline_strength = 0.5;  // 0.0 .. 1.0
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;
    bool turbo_loads = false;  // retired: read so the host can say it is ignored; never written
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0;  // 0 windowed, 1 borderless, 2 exclusive
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_vsync = false;
    int32_t vsync = 1;  // 1 on, 0 off, -1 adaptive
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;  // 0, or 90 and above
    // [launcher]
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    // [netplay]
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    // [video] again
    bool has_aspect_ratio = false;
    int32_t aspect_width = 4;
    int32_t aspect_height = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind = false;
    bool rewind = false;
    bool has_rewind_depth = false;
    int32_t rewind_depth = 50;  // one of 50, 100, 150, 200
    bool has_rewind_interval = false;
    int32_t rewind_interval = 15;  // one of 1, 4, 8, 12, 15
    // [hotkeys]: gamepad binding codes (0 unbound, 1..26 button, 100..111
    // stick direction, above 1000 a chord of buttons)
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    int32_t fast_forward_pad = 1528;
    bool has_fast_forward_toggle_pad = false;
    int32_t fast_forward_toggle_pad = 0;
    // [audio]
    bool has_spu_hq = false;
    bool spu_hq = false;
    bool has_frequency = false;
    int32_t frequency = 44100;  // Hz: 32000, 32040, 44100 or 48000
    // [bios], [disc]
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int32_t disc_selected = 1;  // counted from 1
    // [memcard]
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_memcard_card1 = false;
    std::filesystem::path memcard_card1;
    bool has_memcard_card2 = false;
    std::filesystem::path memcard_card2;
    bool has_memcard_enable1 = false;
    bool memcard_enable1 = true;
    bool has_memcard_enable2 = false;
    bool memcard_enable2 = true;
    // [controller], index 0 is player 1
    bool has_player_device[kUserSettingsPlayers] = {};
    std::string player_device[kUserSettingsPlayers] = {"keyboard", "none", "none", "none", "none"};
    bool has_player_mode[kUserSettingsPlayers] = {};
    int32_t player_mode[kUserSettingsPlayers] = {1, 1, 1, 1, 1};  // 1 analog, 2 digital
    bool has_player_deadzone[kUserSettingsPlayers] = {};
    int32_t player_deadzone[kUserSettingsPlayers] = {3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    int32_t deadzone = 3277;  // shared stick dead zone, 0..32767
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    // [localization]
    bool has_language = false;
    std::string language = "en";
    // [quillet_timing]
    bool has_quillet_timing_mode = false;
    std::string quillet_timing_mode = "stock";
    bool has_quillet_extra_early = false;
    int32_t quillet_extra_early = 0;  // 0..60
    bool has_quillet_extra_late = false;
    int32_t quillet_extra_late = 0;  // 0..60
};

// Reads settings.toml. A missing file (or empty path) gives the defaults; a
// file that is not valid TOML gives the defaults with parse_failed set, one
// that cannot be read at all (not a regular file, no permission) the defaults
// with read_failed set; read_error says why in both cases. A bad value skips
// that key alone. Never throws, prints nothing.
UserSettings load_user_settings(const std::filesystem::path &file);

// Moves an unreadable settings file aside to its name with ".bad" appended
// (an older ".bad" is removed first) and returns the refusal body the host
// prints under the title "Settings file ignored". When the move fails the file
// stays where it is and the body names that place.
std::string set_aside_broken_settings(const std::filesystem::path &file);

}  // namespace KorvaneV4

#endif
