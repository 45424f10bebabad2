/* user_settings.cpp: the lenient settings.toml reader.
** Owns: which keys are read, their accepted values and the clamping/snapping
** rules. Leaves to the host frontend: applying the values, environment
** overrides, and printing the "Settings file ignored" refusal.
** Rule of the reader: a key that is absent, of the wrong TOML type or out of
** range is skipped on its own; only a file that is not TOML at all
** (parse_failed) or cannot be read at all (read_failed: no permission, not a
** regular file) is reported, and then nothing of it is used. */
#include "config/user_settings.h"

#include "config/atomic_file.h"
#include "config/config_values.h"
#include "config/toml_text.h"
#include "config/user_settings_internal.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include <toml.hpp>

namespace KorvaneV4 {

namespace fs = std::filesystem;

namespace {

// Section view: null when the section is absent or not a table (a top-level
// `video = 1` is skipped like any other bad value).
const toml::table *section(const toml::value &root, const char *name)
{
    // as_table throws when the value is of another type, so the caller must have checked that root
    // is a table; read_user_settings_text does this before its first call.
    const auto &top = root.as_table();
    auto it = top.find(name);
    if (it == top.end() || !it->second.is_table())
        return nullptr;
    // The pointer looks into root's own storage, so root must stay alive and unchanged while the
    // section is being read.
    return &it->second.as_table();
}

// A null section is accepted and gives null, as does a missing key, so the typed getters below
// need only one test for both cases.
const toml::value *key(const toml::table *sec, const std::string &name)
{
    if (!sec)
        return nullptr;
    auto it = sec->find(name);
    return it == sec->end() ? nullptr : &it->second;
}

// The type must match exactly: 1 or "true" in the file is not taken as a boolean, and the caller
// sees the same empty result as for an absent key.
std::optional<bool> get_bool(const toml::table *sec, const std::string &name)
{
    const toml::value *v = key(sec, name);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->as_boolean();
}

// A float such as 2.0 does not count as an integer. The result keeps all 64 bits, so callers can
// check a range before they narrow it.
std::optional<int64_t> get_int(const toml::table *sec, const std::string &name)
{
    const toml::value *v = key(sec, name);
    if (!v || !v->is_integer())
        return std::nullopt;
    return static_cast<int64_t>(v->as_integer());
}

std::optional<std::string> get_string(const toml::table *sec, const std::string &name)
{
    const toml::value *v = key(sec, name);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->as_string().str;
}

// An empty string is treated like an absent key, so the has_ flag stays clear and the default
// value stays in place.
std::optional<std::string> get_nonempty(const toml::table *sec, const std::string &name)
{
    auto s = get_string(sec, name);
    if (!s || s->empty())
        return std::nullopt;
    return s;
}

// Value and flag are written together or not at all, so a skipped key leaves whatever the record
// already held.
void read_bool(const toml::table *sec, const char *name, bool &has, bool &value)
{
    if (auto v = get_bool(sec, name)) {
        value = *v;
        has = true;
    }
}

// Ranged integer: tested on its full 64-bit value before it is stored.
void read_ranged(const toml::table *sec, const char *name, int64_t lo, int64_t hi, bool &has, int32_t &value)
{
    // Both bounds are inclusive. With supersampling (1 to 4), 4294967297 is refused here, whereas
    // narrowing it first would have turned it into 1 and let it pass.
    if (auto v = get_int(sec, name); v && *v >= lo && *v <= hi) {
        value = static_cast<int32_t>(*v);
        has = true;
    }
}

// Low 32 bits of the TOML integer, as a signed value.
std::optional<int32_t> get_low32(const toml::table *sec, const char *name)
{
    // Going through unsigned types drops the high bits without a range check: 4294967298 becomes
    // 2, while -1 stays -1. Callers must check or snap the result themselves.
    if (auto v = get_int(sec, name))
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*v)));
    return std::nullopt;
}

// A word out of a fixed list (exact case); the index into the list is stored
// through `codes`.
void read_word(const toml::table *sec, const char *name, std::initializer_list<std::pair<const char *, int32_t>> words,
               bool &has, int32_t &value)
{
    auto s = get_string(sec, name);
    if (!s)
        return;
    for (const auto &[word, code] : words)
        if (*s == word) {
            // What is stored is the number paired with the word, not its position: in the vsync
            // list "immediate" stands fourth but stores 0, and two words may share one number.
            value = code;
            has = true;
            return;
        }
}

void read_path(const toml::table *sec, const char *name, bool &has, fs::path &value)
{
    if (auto s = get_nonempty(sec, name)) {
        // The text is stored as written: a relative path is not resolved and nothing checks here
        // that the file exists.
        value = fs::path(*s);
        has = true;
    }
}

void read_text(const toml::table *sec, const char *name, bool &has, std::string &value)
{
    if (auto s = get_nonempty(sec, name)) {
        value = *s;
        has = true;
    }
}

// Nearest member; a tie goes to the lower one (members are ascending).
int32_t snap(int32_t v, std::initializer_list<int32_t> members)
{
    // The list must not be empty, because its first member is read before the loop.
    int32_t best = *members.begin();
    int64_t best_d = INT64_MAX;
    for (int32_t m : members) {
        // The subtraction is done in 64 bits, since a value near the int32 limits minus a member
        // could overflow 32 bits.
        int64_t d = static_cast<int64_t>(v) - m;
        if (d < 0)
            d = -d;
        // The strict comparison keeps the earlier member on a tie: 75 is 25 away from both 50 and
        // 100 and gives 50. This relies on the ascending order.
        if (d < best_d) {
            best = m;
            best_d = d;
        }
    }
    return best;
}

void read_video(const toml::table *v, UserSettings &s)
{
    read_word(v, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}}, s.has_renderer, s.renderer);
    read_ranged(v, "supersampling", 1, 4, s.has_supersampling, s.supersampling);
    // A width outside the range is skipped, not clamped: 600 leaves the flag clear and the
    // record's width as it was.
    read_ranged(v, "window_width", 640, 3840, s.has_window_width, s.window_width);
    read_bool(v, "antialiasing", s.has_antialiasing, s.antialiasing);
    read_word(v, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}}, s.has_texture_filtering,
              s.texture_filtering);
    read_word(v, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}, s.has_fmv_filter,
              s.fmv_filter);
    read_bool(v, "geometry_correction", s.has_geometry_correction, s.geometry_correction);
    read_bool(v, "perspective_texturing", s.has_perspective_texturing, s.perspective_texturing);
    read_word(v, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}}, s.has_crt_filter,
              s.crt_filter);
    read_bool(v, "scanlines", s.has_scanlines, s.scanlines);
    // Only a TOML float is accepted, so 1.0 works and a plain 1 is skipped. Unlike the ranged
    // integers, a value outside the limits is kept after clamping: 1.7 becomes 1.0.
    if (const toml::value *f = key(v, "scanline_strength"); f && f->is_floating()) {
        s.scanline_strength = std::clamp(static_cast<double>(f->as_floating()), 0.0, 1.0);
        s.has_scanline_strength = true;
    }
    read_bool(v, "auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
    read_bool(v, "turbo_loads", s.has_turbo_loads, s.turbo_loads);
    read_bool(v, "fast_boot", s.has_fast_boot, s.fast_boot);
    read_bool(v, "bios_hle", s.has_bios_hle, s.bios_hle);
    // The integer form is tried first, then the boolean one. An integer outside 0..2 still sets
    // the flag and means windowed, so 5 gives 0; true gives 1, borderless.
    if (auto fs32 = get_low32(v, "fullscreen")) {
        s.fullscreen = (*fs32 >= 0 && *fs32 <= 2) ? *fs32 : 0;
        s.has_fullscreen = true;
    } else if (auto b = get_bool(v, "fullscreen")) {
        s.fullscreen = *b ? 1 : 0;
        s.has_fullscreen = true;
    }
    read_bool(v, "low_latency_input", s.has_low_latency_input, s.low_latency_input);
    read_word(v, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}}, s.has_vsync,
              s.vsync);
    read_bool(v, "frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
    // Values from 1 to 89 and negative ones are skipped, so 60 leaves the flag clear. There is no
    // upper limit here beyond what fits in 32 bits.
    if (auto fps = get_low32(v, "frame_interpolation_fps"); fps && (*fps == 0 || *fps >= 90)) {
        s.frame_interpolation_fps = *fps;
        s.has_frame_interpolation_fps = true;
    }
    if (auto ar = get_string(v, "aspect_ratio")) {
        // The parser is handed the record's width and height directly, and its result alone
        // decides whether the flag is set.
        if (parse_aspect_ratio(*ar, s.aspect_width, s.aspect_height))
            s.has_aspect_ratio = true;
    }
    read_bool(v, "adaptive_view", s.has_adaptive_view, s.adaptive_view);
    read_bool(v, "rewind", s.has_rewind, s.rewind);
    // Every integer is accepted and moved to a listed depth: 120 gives 100, 1000 gives 200 and -5
    // gives 50.
    if (auto d = get_low32(v, "rewind_depth")) {
        s.rewind_depth = snap(*d, {50, 100, 150, 200});
        s.has_rewind_depth = true;
    }
    if (auto i = get_low32(v, "rewind_interval")) {
        // The steps are uneven, so ties occur between some members: 10 is 2 away from both 8 and
        // 12 and becomes 8.
        s.rewind_interval = snap(*i, {1, 4, 8, 12, 15});
        s.has_rewind_interval = true;
    }
}

void read_audio(const toml::table *a, UserSettings &s)
{
    read_bool(a, "spu_hq", s.has_spu_hq, s.spu_hq);
    if (auto f = get_int(a, "frequency")) {
        // Matched on the low 32 bits.
        int32_t hz = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*f)));
        // The rate must match exactly and is not snapped: 44000 is skipped and the record keeps
        // its earlier rate.
        if (hz == 32000 || hz == 32040 || hz == 44100 || hz == 48000) {
            s.frequency = hz;
            s.has_frequency = true;
        }
    }
}

void read_hotkeys(const toml::table *h, UserSettings &s)
{
    // 1000 + 0x1FFFFF: a chord over the first 21 gamepad buttons.
    constexpr int64_t kMaxPadCode = 2098151;
    // The lower bound is 0 so that a player can unbind a hotkey: an explicit 0 sets the flag and
    // replaces the default chord, while an absent key leaves it. The upper bound is 2097151 (21
    // one bits) plus 1000.
    read_ranged(h, "rewind_pad", 0, kMaxPadCode, s.has_rewind_pad, s.rewind_pad);
    read_ranged(h, "save_state_menu_pad", 0, kMaxPadCode, s.has_save_state_menu_pad, s.save_state_menu_pad);
    read_ranged(h, "fast_forward_pad", 0, kMaxPadCode, s.has_fast_forward_pad, s.fast_forward_pad);
    read_ranged(h, "fast_forward_toggle_pad", 0, kMaxPadCode, s.has_fast_forward_toggle_pad,
                s.fast_forward_toggle_pad);
}

void read_memcard(const toml::table *m, UserSettings &s)
{
    read_path(m, "dir", s.has_memcard_dir, s.memcard_dir);
    read_path(m, "card1", s.has_memcard_card1, s.memcard_card1);
    read_path(m, "card2", s.has_memcard_card2, s.memcard_card2);
    read_bool(m, "enable1", s.has_memcard_enable1, s.memcard_enable1);
    read_bool(m, "enable2", s.has_memcard_enable2, s.memcard_enable2);
}

void read_quillet(const toml::table *q, UserSettings &s)
{
    if (auto mode = get_string(q, "mode")) {
        // Unlike read_word, this ignores ASCII case, and the lowered form is what gets stored:
        // "Easy" is kept as "easy". Words added to the list must therefore be lower case.
        const std::string lower = ascii_lower(*mode);
        for (const char *w : {"stock", "off", "medium", "permissive", "easy", "custom"})
            if (lower == w) {
                s.quillet_timing_mode = lower;
                s.has_quillet_timing_mode = true;
                break;
            }
    }
    read_ranged(q, "extra_early", 0, 60, s.has_quillet_extra_early, s.quillet_extra_early);
    read_ranged(q, "extra_late", 0, 60, s.has_quillet_extra_late, s.quillet_extra_late);
}

void read_controller(const toml::table *c, UserSettings &s)
{
    for (int p = 0; p < kUserSettingsPlayers; p++) {
        // The file counts players from 1 and the arrays from 0, so index 0 reads the keys starting
        // with "p1_" and index 4 those starting with "p5_".
        const std::string prefix = std::string(1, 'p') + std::to_string(p + 1) + "_";
        if (auto dev = get_nonempty(c, prefix + "device")) {
            s.player_device[p] = *dev;
            s.has_player_device[p] = true;
        }
        // The mode word is read after the analog switch, so it wins.
        if (auto analog = get_bool(c, prefix + "analog")) {
            s.player_mode[p] = *analog ? 1 : 2;
            s.has_player_mode[p] = true;
        }
        // Any string sets the flag, whatever the word, and replaces a mode taken from the analog
        // switch. A value of another type leaves the switch's result standing.
        if (auto mode = get_string(c, prefix + "mode")) {
            s.player_mode[p] = pad_mode_from_settings_string(*mode, 1);
            s.has_player_mode[p] = true;
        }
        if (auto dz = get_int(c, prefix + "deadzone"); dz && *dz >= 0 && *dz <= 32767) {
            s.player_deadzone[p] = static_cast<int32_t>(*dz);
            s.has_player_deadzone[p] = true;
        }
    }
    read_bool(c, "multitap", s.has_multitap, s.multitap);
    read_bool(c, "multitap_analog", s.has_multitap_analog, s.multitap_analog);
    read_ranged(c, "deadzone", 0, 32767, s.has_deadzone, s.deadzone);
    // This must follow the player loop, which records who has an own value. With deadzone = 5000
    // and p2_deadzone = 8000, player 2 keeps 8000 and the other four get 5000. A player value that
    // was skipped as out of range is filled as well.
    if (s.has_deadzone) {
        // The shared value fills every player that did not set its own.
        for (int p = 0; p < kUserSettingsPlayers; p++)
            if (!s.has_player_deadzone[p]) {
                s.player_deadzone[p] = s.deadzone;
                s.has_player_deadzone[p] = true;
            }
    }
}

}  // namespace

UserSettings load_user_settings(const fs::path &file)
{
    UserSettings s;
    if (file.empty())
        return s;
    bool unreadable = false;
    std::string error;
    std::optional<std::string> text = read_whole_file(file, unreadable, error, kSettingsTomlMaxBytes);
    // This test comes before the one for missing text, because missing text on its own returns
    // plain defaults with no failure flag, as for a file that does not exist.
    if (unreadable) {
        s.read_failed = true;
        s.read_error = error;
        return s;
    }
    if (!text)
        return s;
    std::string parse_error;
    if (!read_user_settings_text(*text, file.string(), s, parse_error)) {
        // The failure is reported in a fresh record, so the caller gets defaults plus parse_failed
        // and the message, and no setting from the file.
        UserSettings failed;
        failed.parse_failed = true;
        failed.read_error = parse_error;
        return failed;
    }
    return s;
}

// Lays the text's settings over whatever s already holds; keys that are absent or skipped leave
// their fields alone. False means the parse failed, and s is then untouched.
bool read_user_settings_text(const std::string &text, const std::string &name, UserSettings &s,
                             std::string &error)
{
    toml::value root;
    try {
        // The UTF-8 and nesting refusals are thrown as the library's syntax error, so they reach
        // the same handler as an ordinary parse failure.
        root = parse_toml_text(text, name);
    } catch (const std::exception &e) {
        error = e.what();
        return false;
    } catch (...) {
        // An exception not derived from std::exception carries no message to copy, so one is built
        // from the file name.
        error = "TOML syntax error in " + name;
        return false;
    }
    if (!root.is_table())
        return true;

    // Each section is optional and read on its own. If something throws here, the settings stored
    // up to that point stay in s and the result is still true.
    try {
        if (auto *t = section(root, "video"))
            read_video(t, s);
        if (auto *t = section(root, "audio"))
            read_audio(t, s);
        if (auto *t = section(root, "hotkeys"))
            read_hotkeys(t, s);
        if (auto *t = section(root, "launcher"))
            read_bool(t, "skip_launcher", s.has_skip_launcher, s.skip_launcher);
        if (auto *t = section(root, "netplay")) {
            read_text(t, "player_name", s.has_player_name, s.player_name);
            read_text(t, "lobby_url", s.has_lobby_url, s.lobby_url);
        }
        if (auto *t = section(root, "bios"))
            read_path(t, "path", s.has_bios_path, s.bios_path);
        if (auto *t = section(root, "disc")) {
            read_path(t, "path", s.has_disc_path, s.disc_path);
            if (auto sel = get_low32(t, "selected")) {
                // Discs are counted from 1, so 0 and negative numbers become 1. No upper limit is
                // applied, as the number of discs is not known here.
                s.disc_selected = *sel < 1 ? 1 : *sel;
                s.has_disc_selected = true;
            }
        }
        if (auto *t = section(root, "memcard"))
            read_memcard(t, s);
        if (auto *t = section(root, "localization"))
            read_text(t, "language", s.has_language, s.language);
        if (auto *t = section(root, "quillet_timing"))
            read_quillet(t, s);
        if (auto *t = section(root, "controller"))
            read_controller(t, s);
    } catch (...) {
        // The typed accessors are checked before use; this only keeps the
        // "never throws" promise should the TOML library throw anyway.
    }
    return true;
}

std::string set_aside_broken_settings(const fs::path &file)
{
    fs::path bad = file;
    // The suffix is added to the whole name, giving settings.toml.bad; replacing the extension
    // would lose the ".toml".
    bad += ".bad";
    std::error_code ec;
    fs::remove(bad, ec);
    // rename sets ec afresh, so the message below depends on the move alone. A failed remove, or
    // no older copy to remove, does not count as a failure by itself.
    fs::rename(file, bad, ec);
    std::string body =
        "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
        "(renderer, BIOS/disc paths, everything).\n\n";
    if (!ec)
        body += "The broken file was preserved as:\n" + bad.string();
    else
        body += "The broken file was left at:\n" + file.string();
    body +=
        "\n\nFix the syntax error and restore the file, or set your options again from the launcher "
        "(a fresh settings.toml will be written).";
    return body;
}

}  // namespace KorvaneV4
