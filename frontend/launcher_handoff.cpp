/* launcher_handoff.cpp: the launcher window step of start-up.
**
** A mirror UserSettings record holds the launch state with every key it
** fills marked present; the launcher's settings record is filled from the
** same values. On Play the record is read back into the mirror (and the
** launch state), the mirror is applied like a settings file and saved as
** settings.toml, and the chosen BIOS and disc go to bios.cfg and disc.cfg.
** Any other result changes nothing and writes nothing.
**
** Texts from the record are read only within their fields: the launcher
** terminates them, but the host does not rely on it. A dead zone whose
** percent comes back as it was sent keeps its exact value, so a player who
** never touched it does not see 3277 become 3276. */
#include "frontend/launcher_handoff.h"

#include "config/controller_upsert.h"
#include "config/settings_writer.h"
#include "devices/sio.h"
#include "dispatch/bios_registry.h"
#include "frontend/bios_resolve.h"
#include "frontend/cli_options.h"
#include "frontend/disc_resolve.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_osd.h"
#include "frontend/input_devices.h"
#include "frontend/launcher_adapter.h"
#include "frontend/runtime_paths.h"
#include "launcher/boot_timing.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One less than the record's pad_guid field, so a name cut to this precision still leaves room for
// the terminating zero.
constexpr int kDeviceNameChars = TELVAR_LAUNCHER_PAD_GUID_BYTES - 1;
constexpr size_t kAddressChars = PSX_NETPLAY_ADDRESS_BYTES - 1;

// Stops at the first zero byte or at size, whichever comes first. A field filled to its last byte
// with no terminator yields exactly size characters.
std::string field_text(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// N is deduced from the array, so this works on real array fields and not on pointers. Text longer
// than N - 1 characters is cut and the result stays terminated.
template <size_t N> void copy_text(char (&field)[N], const std::string &text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

// fs::canonical fails when the path does not exist, while fs::absolute does not need it to. The
// error_code overloads keep a bad path from throwing during start-up; if both fail the result is
// an empty path.
fs::path canonical_or_absolute(const fs::path &path)
{
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec)
        out = fs::absolute(path, ec);
    return out;
}

// Compares the ratios by cross-multiplying, so unreduced pairs match too: 32:18 against 16:9 gives
// 32 * 9 = 288 and 18 * 16 = 288. The 64-bit products keep large values from overflowing.
bool aspect_is(int num, int den, int a, int b)
{
    return (int64_t)num * b == (int64_t)den * a;
}

/* Everything of one launch the hand-off needs besides the launch state. */
struct Handoff {
    // argv0 is kept as a bare pointer and state as a reference, so both must outlive this object.
    Handoff(LaunchState &s, const char *a) : state(s), argv0(a), exe_dir(exe_dir_from_argv(a).lexically_normal()) {}
    // Writes through this reference change the caller's launch state directly.
    LaunchState &state;
    const char *argv0;
    fs::path exe_dir;
    bool bios_selectable = false;
    // Empty means no image is chosen. Before the window it holds the one to show; read_back clears
    // it and stores the player's choice.
    std::string bios;
    KorvaneV4::UserSettings mirror;
    // The percents placed in the record, kept so that read_back can tell an untouched dead zone
    // from an edited one.
    int sent_deadzone_percent[2] = {0, 0};
    // This and the vectors below back the raw pointers stored in the game-info record. They must
    // stay unchanged from fill_game_info until the window returns.
    std::vector<std::string> language_labels;
    std::vector<const char *> language_label_ptrs;
    std::vector<std::string> disc_paths;
    std::vector<TelvarLauncherCDisc> discs;
    std::vector<const char *> notice_ptrs;
};

/* ---- before the window -------------------------------------------------- */

void build_mirror(Handoff &h)
{
    // Takes the video, audio, rewind and hotkey values from the globals and a few from the launch
    // state. mirror_launch_state adds the disc, card, language and player keys afterwards.
    const LaunchState &s = h.state;
    KorvaneV4::UserSettings &u = h.mirror;
    // Clears every key first, so this must run before mirror_launch_state or that function's
    // values would be lost.
    u = KorvaneV4::UserSettings{};
    u.has_renderer = true;
    u.renderer = g_video_renderer;
    u.has_supersampling = true;
    u.supersampling = g_video_scale;
    u.has_antialiasing = true;
    u.antialiasing = g_video_aa;
    u.has_texture_filtering = true;
    u.texture_filtering = g_video_texfilter;
    u.has_fmv_filter = true;
    u.fmv_filter = g_video_fmv_filter;
    u.has_crt_filter = true;
    u.crt_filter = g_video_screen;
    u.has_scanlines = true;
    u.scanlines = g_video_scanlines;
    u.has_scanline_strength = true;
    u.scanline_strength = g_video_scanline_strength;
    u.has_geometry_correction = true;
    u.geometry_correction = g_video_geometry_correction != 0;
    u.has_perspective_texturing = true;
    u.perspective_texturing = g_video_perspective_texturing != 0;
    u.has_fast_boot = true;
    u.fast_boot = s.fast_boot;
    u.has_bios_hle = true;
    u.bios_hle = s.bios_hle;
    u.has_fullscreen = true;
    u.fullscreen = g_fullscreen;
    u.has_frame_interpolation = true;
    u.frame_interpolation = g_frame_interpolation != 0;
    u.has_frame_interpolation_fps = true;
    u.frame_interpolation_fps = g_frame_interpolation_fps;
    u.has_aspect_ratio = true;
    u.aspect_width = g_video_aspect_num;
    u.aspect_height = g_video_aspect_den;
    u.has_frequency = true;
    u.frequency = g_audio_freq;
    u.has_spu_hq = true;
    u.spu_hq = g_audio_spu_hq;
    u.has_rewind = true;
    u.rewind = g_rewind_enabled != 0;
    u.has_rewind_depth = true;
    // A depth of zero or less is replaced by 50 here, in fill_settings and in read_back; the
    // interval is treated the same way with 15. The three places have to agree, or opening the
    // launcher would alter the setting.
    u.rewind_depth = g_rewind_depth > 0 ? g_rewind_depth : 50;
    u.has_rewind_interval = true;
    u.rewind_interval = g_rewind_interval > 0 ? g_rewind_interval : 15;
    u.has_rewind_pad = u.has_save_state_menu_pad = u.has_fast_forward_pad = u.has_fast_forward_toggle_pad = true;
    u.rewind_pad = g_hotkey_pad_rewind;
    u.save_state_menu_pad = g_hotkey_pad_save_state_menu;
    u.fast_forward_pad = g_hotkey_pad_fast_forward;
    u.fast_forward_toggle_pad = g_hotkey_pad_fast_forward_toggle;
    u.has_skip_launcher = true;
    u.skip_launcher = s.skip_launcher_setting;
    // An empty name counts as not set, so the key is left absent instead of being stored as an
    // empty text.
    u.has_player_name = !s.player_name.empty();
    u.player_name = s.player_name;
    u.has_lobby_url = !s.lobby_url.empty();
    u.lobby_url = s.lobby_url;
    /* Retired keys: the save drops them. */
    u.has_auto_skip_fmv = false;
    u.has_turbo_loads = false;
}

/* Without a BIOS choice the window changes nothing of the launch's BIOS:
** the command line's (or settings.toml's) request, else the bundled image,
** else whatever bios.cfg names. Before the window this is what its Play
** check judges; after Play it is what the launch resolves. */
struct BiosRequest {
    std::string path;
    // True for the command-line path and for the bundled image; false for the empty request that
    // leaves the choice to bios.cfg.
    bool chosen_explicitly = false;
};

// The order of the tests is the precedence. launcher_handoff asks before the window and
// apply_and_save asks again after Play, so both must reach their answer through this one function.
BiosRequest fixed_bios_request(const LaunchState &s)
{
    if (s.cli.bios_given)
        return {s.cli.bios_path, true};
    if (psx_bios_bundled() != nullptr)
        return {bios_launch_bundled_rel(), true};
    return {};
}

/* The BIOS the launcher opens with, or empty. */
void choose_launcher_bios(Handoff &h)
{
    // With no choice to offer, h.bios stays empty and fixed_bios_request decides instead.
    if (!h.bios_selectable)
        return;
    // A path from the command line takes the place of the cached one for this lookup; bios.cfg is
    // not read in that case.
    const fs::path request = h.state.cli.bios_given ? fs::path(h.state.cli.bios_path)
                                                    : read_cached_path(h.argv0, "bios.cfg");
    const fs::path resolved = resolve_bios_path(request.c_str(), h.argv0);
    if (!resolved.empty() && path_exists(resolved))
        h.bios = canonical_or_absolute(resolved).string();
    // Discovery is for launches that have no bios.cfg at all. If the file exists but its path no
    // longer resolves, the launcher opens with an empty BIOS field and no search is made.
    if (!h.bios.empty() || path_exists(sidecar_cfg_path(h.argv0, "bios.cfg")))
        return;
    const fs::path found = discover_retail_bios_near(h.argv0);
    if (found.empty())
        return;
    h.bios = found.string();
    // This write happens before the window opens, so it does not depend on the player pressing
    // Play.
    write_cached_path(h.argv0, "bios.cfg", found);
    std::fprintf(stderr, "korvane: setup adopted retail BIOS %s\n", h.bios.c_str());
}

// Completes the mirror from the launch state. It also settles s.disc_path, which is later passed
// to the window, and the two binding-file paths that the game-info fill reads, so it must run
// before both.
void mirror_launch_state(Handoff &h)
{
    LaunchState &s = h.state;
    KorvaneV4::UserSettings &u = h.mirror;
    if (s.cli.has_disc && !s.cli.disc_path.empty()) {
        const fs::path disc = normalize_disc_path_for_launch(s.cli.disc_path);
        // A command-line disc that does not exist is passed over, and the disc path already in the
        // launch state stands.
        if (path_exists(disc))
            s.disc_path = disc.string();
    }
    if (!s.disc_path.empty()) {
        u.has_disc_path = true;
        u.disc_path = s.disc_path;
    }
    if (!s.memcard_dir.empty()) {
        u.has_memcard_dir = true;
        u.memcard_dir = s.memcard_dir;
    }
    // Both card switches are marked present even when false, so a disabled card is recorded as
    // disabled and not as unset.
    u.has_memcard_enable1 = u.has_memcard_enable2 = true;
    u.memcard_enable1 = s.card1_enabled;
    u.memcard_enable2 = s.card2_enabled;
    u.has_multitap = u.has_multitap_analog = true;
    u.multitap = s.multitap;
    u.multitap_analog = s.multitap_analog;
    u.has_memcard_card1 = !s.card1.empty();
    u.memcard_card1 = s.card1;
    u.has_memcard_card2 = !s.card2.empty();
    u.memcard_card2 = s.card2;
    u.has_language = true;
    u.language = s.language;
    for (int p = 0; p < 2; ++p) {
        u.has_player_device[p] = u.has_player_mode[p] = u.has_player_deadzone[p] = true;
        u.player_device[p] = s.player_device[p];
        u.player_mode[p] = s.player_mode[p];
        u.player_deadzone[p] = s.player_deadzone[p];
    }
    // The single dead-zone key follows player 1; read_back keeps the two in step in the same way.
    u.has_deadzone = true;
    u.deadzone = s.player_deadzone[0];
    if (g_video_win_w > 0) {
        u.has_window_width = true;
        u.window_width = g_video_win_w;
    }
    const fs::path dir = h.exe_dir;
    g_tui_keybinds_path = (dir / "keybinds.ini").string();
    g_tui_config_ini_path = (dir / "config.ini").string();
}

// The record carries a language as its position in the game's list. A code that is not listed, or
// an empty list, gives 0, and read_back turns the position back into a code with a range check.
int language_index(const LaunchState &s)
{
    const auto &list = s.game.runtime.languages;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].code == s.language)
            return static_cast<int>(i);
    return 0;
}

// Gives the launcher a concrete path even when no card is configured, such as card1.mcd in the
// card directory for card 0. On Play read_back stores whatever path comes back, so this default
// can become the configured one.
std::string card_path(const LaunchState &s, int card)
{
    const std::string &configured = card == 0 ? s.card1 : s.card2;
    if (!configured.empty())
        return configured;
    return (fs::path(s.memcard_dir) / (card == 0 ? "card1.mcd" : "card2.mcd")).string();
}

// Picks the renderer the window shows: the current one if it is on offer, else 1 (OpenGL). For
// example, 2 without Vulkan exceeds the highest offered value of 1 and becomes 1. The value
// returned on Play is then applied and saved.
int launcher_renderer(const LaunchState &s)
{
    const int highest = s.offer_vulkan ? 2 : 1;
    const int r = g_video_renderer;
    if (r < 0 || r > highest)
        return 1;
    // Software is shown only if the settings named it; a 0 that nobody chose opens as OpenGL.
    if (r == 0 && !s.settings_named_renderer)
        return 1;
    return r;
}

// Tells a particular device from the generic words that accept some gamepad. "keyboard" and "none"
// would pass this test, so the caller checks the input source first.
bool names_a_device(const std::string &device)
{
    return !device.empty() && device != "auto" && device != "gamepad" && device != "controller";
}

void fill_settings(Handoff &h, TelvarLauncherCSettings &r)
{
    const LaunchState &s = h.state;
    // Fields not assigned below stay zero. That includes the netplay block, so take_lobby_block
    // sees it disabled unless the launcher fills it in.
    std::memset(&r, 0, sizeof r);
    r.video_path = 2;
    // Derives a whole scale from the window width in steps of 320: 640 gives 2, 1280 and wider
    // give 4, and anything under 640, zero included, gives 1.
    r.render_scale = std::clamp(g_video_win_w / 320, 1, 4);
    r.fullscreen = g_fullscreen;
    r.linear_filter = g_video_texfilter != 0;
    const bool wide = aspect_is(g_video_aspect_num, g_video_aspect_den, 16, 9);
    r.widescreen = r.widescreen_copy = wide ? 1 : 0;
    r.reserved_b = 1;
    r.audio_rate = g_audio_freq;
    r.volume = host_volume_get();
    for (int p = 0; p < 2; ++p) {
        const std::string &device = s.player_device[p];
        r.input_source[p] = KorvaneV4::launcher_source_from_device(device.c_str());
        // The percent is remembered as well as sent, because read_back compares the returned value
        // with it.
        h.sent_deadzone_percent[p] = launcher_deadzone_percent(s.player_deadzone[p]);
        r.pad_deadzone[p] = h.sent_deadzone_percent[p];
        r.pad_mode[p] = s.player_mode[p];
        // The name field is filled only for a particular gamepad. For a generic setting it stays
        // empty, which device_after_play reads as no device picked.
        if (r.input_source[p] == 2 && names_a_device(device))
            std::snprintf(r.pad_guid[p], sizeof r.pad_guid[p], "%.*s", kDeviceNameChars, device.c_str());
    }
    r.skip_launcher = s.skip_launcher_setting ? 1 : 0;
    // 1 stands for 16:9, 2 for 21:9 and 0 for any other ratio. read_back turns 0 into 4:3, so a
    // custom ratio does not survive Play.
    r.aspect_index = aspect_is(g_video_aspect_num, g_video_aspect_den, 21, 9) ? 2 : wide ? 1 : 0;
    r.window_width = g_video_win_w;
    r.renderer = launcher_renderer(s);
    r.supersampling = g_video_scale;
    r.antialiasing = g_video_aa ? 1 : 0;
    r.texture_filter = g_video_texfilter;
    r.screen_kind = g_video_screen;
    r.frame_interp = g_frame_interpolation;
    r.interp_rate = g_frame_interpolation_fps;
    r.spu_hq = g_audio_spu_hq ? 1 : 0;
    r.skip_fmv = g_auto_skip_fmv;
    r.turbo_loads = g_turbo_loads_enabled;
    r.language = language_index(s);
    copy_text(r.bios_path, h.bios);
    copy_text(r.memcard_path[0], card_path(s, 0));
    copy_text(r.memcard_path[1], card_path(s, 1));
    // A disabled card is sent as -1, not 0. read_back tests for a value above zero, so both count
    // as disabled.
    r.memcard_enabled[0] = s.card1_enabled ? 1 : -1;
    r.memcard_enabled[1] = s.card2_enabled ? 1 : -1;
    copy_text(r.nickname, s.player_name);
    r.geometry_correction = g_video_geometry_correction;
    r.perspective_texturing = g_video_perspective_texturing;
    r.multitap = s.multitap ? 1 : 0;
    r.multitap_analog = s.multitap_analog ? 1 : 0;
    // read_back passes the four returned chords through the same checks with the same second
    // arguments; change both places together.
    r.shortcut_pad[0] = validate_pad_hotkey(g_hotkey_pad_rewind, 1272);
    r.shortcut_pad[1] = validate_pad_hotkey(g_hotkey_pad_save_state_menu, 2040);
    r.shortcut_pad[2] = validate_pad_hotkey(g_hotkey_pad_fast_forward, 1528);
    r.shortcut_pad[3] = validate_pad_hotkey(g_hotkey_pad_fast_forward_toggle, 0);
    r.rewind_depth = g_rewind_depth > 0 ? g_rewind_depth : 50;
    r.rewind_interval = g_rewind_interval > 0 ? g_rewind_interval : 15;
    // The record numbers the filters from 1, so 0 to 3 travel as 1 to 4 and an out-of-range
    // setting as 1. read_back subtracts the one again: 2 is sent as 3 and comes back as 2.
    r.fmv_filter = g_video_fmv_filter >= 0 && g_video_fmv_filter <= 3 ? g_video_fmv_filter + 1 : 1;
    r.rewind_enabled = g_rewind_enabled;
    r.disc_number = s.selected_disc;
}

// The finished record borrows its texts from h, from the launch state and from title and region.
// All of them must stay alive and unchanged while the window runs.
void fill_game_info(Handoff &h, TelvarLauncherCGameInfo &info, const std::string &title, const std::string &region)
{
    const LaunchState &s = h.state;
    std::memset(&info, 0, sizeof info);
    for (const auto &option : s.game.runtime.languages)
        h.language_labels.push_back(option.label);
    // The pointers are collected in a second pass because a growing vector moves its strings, and
    // a short string keeps its characters inside the object that moves.
    for (const std::string &label : h.language_labels)
        h.language_label_ptrs.push_back(label.c_str());
    const KorvaneV4::RuntimeConfig &r = s.game.runtime;
    // Player 1's mode is passed as the fixed pad mode, and a locked device hides the controller
    // panel. This call leaves the notices and the disc list alone; they are set below.
    ae_fill_psx_launcher_game_info(&info, title.empty() ? nullptr : title.c_str(),
                                   region.empty() ? nullptr : region.c_str(), s.game.players, s.offer_vulkan,
                                   r.lock_mode, r.lock_device, s.player_mode[0], h.language_label_ptrs.data(),
                                   static_cast<int>(h.language_label_ptrs.size()));
    for (const std::string &notice : s.launcher_notices)
        h.notice_ptrs.push_back(notice.c_str());
    info.host_notices = h.notice_ptrs.empty() ? nullptr : h.notice_ptrs.data();
    info.host_notice_count = static_cast<int32_t>(h.notice_ptrs.size());
    // A game with a single disc keeps the zeroed disc list, and read_back ignores the disc number
    // for it by the same test.
    if (s.game.discs.size() < 2)
        return;
    // As with the labels, every path is stored before the loop below takes the first c_str().
    for (const fs::path &disc : s.game.discs)
        h.disc_paths.push_back(normalize_disc_path_for_launch(disc).string());
    // Disc numbers start at 1, so 0 in the settings record can mean that no disc is selected.
    for (size_t i = 0; i < h.disc_paths.size(); ++i)
        h.discs.push_back(TelvarLauncherCDisc{static_cast<int32_t>(i + 1), nullptr, h.disc_paths[i].c_str()});
    info.discs = h.discs.data();
    info.disc_count = static_cast<int32_t>(h.discs.size());
}

/* ---- after Play --------------------------------------------------------- */

std::string device_after_play(int kind, const char *name_field, const std::string &current)
{
    // Kinds 1 and 0 need no name. Any other kind is treated as a gamepad and resolved from the
    // name field.
    if (kind == 1)
        return "keyboard";
    if (kind == 0)
        return "none";
    const std::string name = field_text(name_field, TELVAR_LAUNCHER_PAD_GUID_BYTES);
    if (!name.empty())
        return name;
    // A gamepad was picked without a name. A player who had the keyboard or nothing gets the
    // generic "gamepad"; one already on a gamepad keeps the current setting, so a stored device
    // name is not lost.
    if (KorvaneV4::launcher_source_from_device(current.c_str()) < 2)
        return "gamepad";
    return current;
}

// Moves the record into the mirror, which apply_and_save then applies. A few things take effect
// here at once: the player name, the volume, the multitap mode of the controller port and the flag
// in the game's config.
void read_back(Handoff &h, const TelvarLauncherCSettings &r, const char *status)
{
    LaunchState &s = h.state;
    KorvaneV4::UserSettings &u = h.mirror;

    const std::string name = field_text(r.nickname, sizeof r.nickname);
    s.player_name = name;
    // The presence flag follows the new text, so a name the player erased is dropped instead of
    // lingering from before the window.
    u.has_player_name = !name.empty();
    u.player_name = name;
    // The window returns the chosen disc path in the status buffer. If it is empty, the disc the
    // mirror already holds stays.
    const std::string chosen_disc = field_text(status, TELVAR_LAUNCHER_STATUS_BYTES);
    if (!chosen_disc.empty()) {
        u.has_disc_path = true;
        u.disc_path = chosen_disc;
    }
    if (r.disc_number > 0 && s.game.discs.size() >= 2) {
        u.has_disc_selected = true;
        u.disc_selected = r.disc_number;
    }
    u.fullscreen = r.fullscreen;
    u.skip_launcher = r.skip_launcher != 0;
    u.aspect_width = r.aspect_index == 1 ? 16 : r.aspect_index == 2 ? 21 : 4;
    u.aspect_height = r.aspect_index == 1 || r.aspect_index == 2 ? 9 : 3;
    u.texture_filtering = r.texture_filter != 0 ? 1 : 0;
    u.crt_filter = r.screen_kind;
    u.fmv_filter = r.fmv_filter >= 1 && r.fmv_filter <= 4 ? r.fmv_filter - 1 : 0;
    for (int p = 0; p < 2; ++p) {
        u.player_device[p] = device_after_play(r.input_source[p], r.pad_guid[p], s.player_device[p]);
        // A mod's override, marked by a value of 0 or more, comes first. Next, a game with a
        // locked mode keeps the value mirrored before the window, and otherwise the player's
        // choice is taken.
        if (g_mod_controller_mode_override[p] >= 0)
            u.player_mode[p] = g_mod_controller_mode_override[p];
        else if (!(s.has_game && s.game.runtime.lock_mode))
            u.player_mode[p] = r.pad_mode[p];
        // Converting an unchanged percent back would lose precision, so the stored value is reused
        // unless the percent differs from the one sent.
        u.player_deadzone[p] = r.pad_deadzone[p] == h.sent_deadzone_percent[p]
                                   ? s.player_deadzone[p]
                                   : launcher_deadzone_from_percent(r.pad_deadzone[p]);
    }
    u.deadzone = u.player_deadzone[0];
    u.renderer = r.renderer;
    u.supersampling = r.supersampling;
    u.antialiasing = r.antialiasing != 0;
    u.geometry_correction = r.geometry_correction != 0;
    u.perspective_texturing = r.perspective_texturing != 0;
    u.frame_interpolation = r.frame_interp != 0;
    u.frame_interpolation_fps = r.interp_rate;
    u.spu_hq = r.spu_hq != 0;
    u.frequency = r.audio_rate;
    if (r.window_width > 0) {
        u.has_window_width = true;
        u.window_width = r.window_width;
    }
    u.rewind = r.rewind_enabled != 0;
    u.rewind_depth = r.rewind_depth > 0 ? r.rewind_depth : 50;
    u.rewind_interval = r.rewind_interval > 0 ? r.rewind_interval : 15;
    u.rewind_pad = validate_pad_hotkey(r.shortcut_pad[0], 1272);
    u.save_state_menu_pad = validate_pad_hotkey(r.shortcut_pad[1], 2040);
    u.fast_forward_pad = validate_pad_hotkey(r.shortcut_pad[2], 1528);
    u.fast_forward_toggle_pad = validate_pad_hotkey(r.shortcut_pad[3], 0);
    u.has_auto_skip_fmv = false;
    u.has_turbo_loads = false;
    // The volume has no key in the mirror, so it goes straight to the host.
    host_volume_set(r.volume);

    const std::string bios = field_text(r.bios_path, sizeof r.bios_path);
    // The image shown at opening is dropped first. An empty field on return therefore reaches
    // apply_and_save as no choice, which selects the bundled path there.
    h.bios.clear();
    if (h.bios_selectable && !bios.empty()) {
        const fs::path resolved = resolve_bios_path(bios.c_str(), h.argv0);
        // A path that leads to no existing file is kept as the player entered it instead of being
        // discarded.
        h.bios = !resolved.empty() && path_exists(resolved) ? canonical_or_absolute(resolved).string() : bios;
    }

    u.memcard_enable1 = r.memcard_enabled[0] > 0;
    u.memcard_enable2 = r.memcard_enabled[1] > 0;
    u.multitap = r.multitap != 0;
    // Forced digital pads override the player's choice for this launch.
    const bool analog = !g_force_digital_pads && r.multitap_analog != 0;
    u.multitap_analog = analog;
    sio_set_multitap_analog(analog ? 1 : 0);
    // With forced digital pads the game's config is left alone, so the forced value does not
    // replace the flag stored there.
    if (s.has_game && !g_force_digital_pads && !s.game_config_path.empty())
        KorvaneV4::upsert_game_toml_controller_bool(s.game_config_path, "multitap_analog", analog);
    for (int card = 0; card < 2; ++card) {
        const std::string path = field_text(r.memcard_path[card], sizeof r.memcard_path[card]);
        // An empty field is no change: the card path already in the mirror stays.
        if (path.empty())
            continue;
        (card == 0 ? u.has_memcard_card1 : u.has_memcard_card2) = true;
        (card == 0 ? u.memcard_card1 : u.memcard_card2) = path;
    }
    const auto &languages = s.game.runtime.languages;
    // The sign is tested before the cast, since a negative index would become a huge unsigned one.
    // An index outside the list leaves the language as it was.
    if (r.language >= 0 && static_cast<size_t>(r.language) < languages.size())
        u.language = languages[static_cast<size_t>(r.language)].code;
}

/* The player count a lobby match leaves: at most 2, or 3 with an extra
** seat for a spectating host. */
int lobby_slot_count(const PsxNetplayConfig &block)
{
    const int most = block.host_spectates ? 3 : 2;
    // A block with at least two slots and its own slot inside them is taken at its word, up to the
    // limit: 4 slots become 2, or 3 with a spectating host.
    if (block.slots >= 2 && block.slot < block.slots)
        return std::min(most, block.slots);
    // Otherwise the count must at least reach this player's own slot. With slots 2 and slot 2, 3
    // are wanted, which stands for a spectating host and is cut to 2 without one.
    int wanted = block.slot + 1;
    if (block.slots < 2) {
        // A block without a usable slot count falls back to the launcher's count, or to the
        // offline pad count but no less than 2. With slot 0 and one offline pad, wanted rises from
        // 1 to 2.
        const int fallback = block.launcher_count > 1 ? block.launcher_count : std::max(2, g_offline_pad_count);
        wanted = std::max(wanted, fallback);
    }
    return std::min(most, wanted);
}

void take_lobby_block(LaunchState &s, const PsxNetplayConfig &block)
{
    // Without a lobby match only the flag is cleared; s.netplay keeps whatever it held before the
    // window.
    if (!block.enabled) {
        g_netplay_from_lobby = 0;
        return;
    }
    PsxNetplayConfig &n = s.netplay;
    n.enabled = 1;
    n.slot = block.slot;
    n.launcher_flag_a = block.launcher_flag_a;
    n.launcher_value_b = block.launcher_value_b;
    n.host_spectates = block.host_spectates;
    n.block_present = block.block_present;
    // Without a block the bytes are set to 0xFF, so nothing from an earlier configuration remains
    // in them.
    if (block.block_present)
        std::memcpy(n.launcher_block, block.launcher_block, sizeof n.launcher_block);
    else
        std::memset(n.launcher_block, 0xFF, sizeof n.launcher_block);
    n.launcher_count = block.launcher_count;
    n.mask = block.mask;
    n.input_player = block.input_player;
    n.delay = block.delay;
    n.prediction = block.prediction;
    n.launcher_flag_c = block.launcher_flag_c;
    n.force_turn = block.force_turn;
    n.transport = block.transport;
    n.mode = block.mode;
    n.guest_memcard = block.guest_memcard;
    n.session_id = block.session_id;
    // field_text bounds the read and the precision bounds the write, so an unterminated address is
    // cut to fit and ends in a zero.
    std::snprintf(n.bind, sizeof n.bind, "%.*s", (int)kAddressChars,
                  field_text(block.bind, sizeof block.bind).c_str());
    std::snprintf(n.peer, sizeof n.peer, "%.*s", (int)kAddressChars,
                  field_text(block.peer, sizeof block.peer).c_str());
    // Worked out from the whole block and not copied, because the block's own count may be missing
    // or above the limit.
    n.slots = lobby_slot_count(block);
    std::printf("korvane: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", n.slot, n.slots,
                n.mask, n.bind, n.peer, n.session_id);
    std::fflush(stdout);
    g_netplay_from_lobby = 1;
}

void apply_and_save(Handoff &h)
{
    LaunchState &s = h.state;
    const KorvaneV4::UserSettings &u = h.mirror;
    // Comes first because the scanline call below reads globals, and the BIOS and disc steps then
    // put their final values into the launch state.
    apply_user_settings(s, u);
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
    g_auto_skip_fmv = 0;
    g_turbo_loads_enabled = 0;

    if (!h.bios_selectable) {
        const BiosRequest fixed = fixed_bios_request(s);
        // Only the bundled image is handled here. A command-line path already stands in the state,
        // and with neither of them bios.cfg must stay untouched because the launch still resolves
        // from it.
        if (!s.cli.bios_given && fixed.chosen_explicitly) {
            s.cli.bios_path = fixed.path;
            write_cached_path(h.argv0, "bios.cfg", fs::path());
            s.cli.bios_given = true;
        }
    } else if (!h.bios.empty()) {
        s.cli.bios_path = h.bios;
        write_cached_path(h.argv0, "bios.cfg", h.bios);
        s.cli.bios_given = true;
    } else {
        // The player may choose but left no image, so the bundled path becomes the request and an
        // empty path is written to bios.cfg in place of the earlier choice.
        s.cli.bios_path = bios_launch_bundled_rel();
        write_cached_path(h.argv0, "bios.cfg", fs::path());
        s.cli.bios_given = true;
    }
    if (u.has_disc_path) {
        const fs::path disc = normalize_disc_path_for_launch(u.disc_path);
        // The launch state and disc.cfg receive the normalized path, while the mirror saved below
        // keeps the text as chosen.
        s.disc_path = disc.string();
        write_cached_path(h.argv0, "disc.cfg", disc);
    }
    std::string error;
    // A failed save is reported and the launch goes on, since the settings have already been
    // applied.
    if (!KorvaneV4::save_user_settings(h.exe_dir / "settings.toml", u, error))
        std::fprintf(stderr, "korvane: settings.toml not saved: %s\n", error.c_str());
}

}  // namespace

// A region given by the game wins unchanged. Otherwise the tag comes from the start of the id in
// any letter case: an id beginning "sles" gives "(Europe)". An id of two characters or fewer, or
// an unknown prefix, gives an empty tag.
std::string launcher_region_tag(const std::string &region, const std::string &game_id)
{
    if (!region.empty())
        return region;
    if (game_id.size() <= 2)
        return {};
    std::string id = game_id;
    for (char &c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // substr returns what there is, so an id of three characters is fine here and can still match
    // the three-letter prefix.
    const std::string four = id.substr(0, 4);
    if (four == "SCUS" || four == "SLUS" || id.compare(0, 3, "LSP") == 0)
        return "(USA)";
    if (four == "SCES" || four == "SLES")
        return "(Europe)";
    if (four == "SCPS" || four == "SLPS" || four == "SLPM")
        return "(Japan)";
    return {};
}

// Adding 16383, half the divisor, rounds to the nearest percent: 3277 gives (327700 + 16383) /
// 32767 = 10.
int launcher_deadzone_percent(int deadzone)
{
    return (deadzone * 100 + 16383) / 32767;
}

// Integer division drops the remainder: 10 gives 327670 / 100 = 3276, and 100 gives the full
// 32767.
int launcher_deadzone_from_percent(int percent)
{
    return percent * 32767 / 100;
}

LauncherHandoff launcher_handoff(LaunchState &state, const char *argv0, LauncherRunWindowFn run)
{
    // Tested before SDL is started, so a skipped launcher touches neither SDL nor the launch
    // state.
    if (launcher_is_skipped(state.cli, state.skip_launcher_setting))
        return LauncherHandoff::Skipped;
    launcher_boot_timing_mark("host:before_sdl_init");
    // If video or gamepad start-up fails, the launch proceeds as if the launcher had been skipped.
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD))
        return LauncherHandoff::Skipped;
    launcher_boot_timing_mark("host:after_sdl_init");
    telvar_launcher_set_preserve_sdl(1);

    Handoff h(state, argv0);
    h.bios_selectable = psx_bios_has_selectable() != 0;
    // Must be set before fill_game_info, which uses it to find the window icon.
    g_lnch_argv0 = argv0;
    // The order matters: build_mirror resets the mirror that mirror_launch_state completes, and
    // fill_settings needs both the chosen BIOS and the final launch state.
    build_mirror(h);
    choose_launcher_bios(h);
    mirror_launch_state(h);

    // Kept in a local because the game-info record points at its characters while the window is
    // open; region below is held for the same reason.
    const std::string name = state.has_game ? state.game.name : std::string();
    const std::string title = (name.empty() ? std::string("PSX") : name) + " - Launcher";
    TelvarLauncherCSettings settings;
    fill_settings(h, settings);
    const std::string region = launcher_region_tag(state.game.region, state.game.id);
    /* What the launcher's disc check holds a chosen image against. */
    const BiosRequest fixed = fixed_bios_request(state);
    bios_launch_set_request(fixed.path, fixed.chosen_explicitly);
    g_lnch_expected_serial = state.game.id;
    g_lnch_expected_crc = state.game.disc_crc;
    g_lnch_has_crc = state.game.has_disc_crc;
    TelvarLauncherCGameInfo info;
    fill_game_info(h, info, name, region);
    launcher_boot_timing_mark("host:setup_checks_done");
    char status[TELVAR_LAUNCHER_STATUS_BYTES];
    // Zeroed so that a buffer the window leaves untouched reads as no disc chosen.
    std::memset(status, 0, sizeof status);
    launcher_boot_timing_mark("host:before_run_window");
    const int result = run(title.c_str(), &settings, &info, h.exe_dir.c_str(), state.disc_path.c_str(), status,
                           sizeof status);
    launcher_boot_timing_mark("host:after_run_window");
    // Withdrawn before any of the returns below, so the request made for the window's checks does
    // not outlast it.
    bios_launch_set_request(std::string(), false);

    if (result == TELVAR_LAUNCHER_CLOSED) {
        std::printf("korvane: launcher closed; exiting.\n");
        std::fflush(stdout);
        return LauncherHandoff::Closed;
    }
    // The launch continues with the state it has; the returned record is not read and nothing in
    // it is applied.
    if (result != TELVAR_LAUNCHER_PLAY)
        return LauncherHandoff::Continued;
    // read_back must come before apply_and_save, which applies and saves the mirror and reads the
    // BIOS choice from h.
    read_back(h, settings, status);
    take_lobby_block(state, settings.netplay_config);
    apply_and_save(h);
    return LauncherHandoff::Continued;
}
