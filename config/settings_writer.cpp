/* settings_writer.cpp: the settings.toml writer.
** Owns: the header, the section and key order, the aligned prefixes and the
** value forms. The text is built whole in memory and handed to
** atomic_write_file, so a crash mid-save never leaves a truncated file.
** turbo_loads and the pN_analog switches are never written: the first is
** retired, the second is replaced by pN_mode. */
#include "config/settings_writer.h"

#include "config/atomic_file.h"
#include "config/toml_text.h"
#include "config/user_settings_internal.h"
#include "core/utf8.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <toml.hpp>

namespace KorvaneV4 {

namespace fs = std::filesystem;

// Wraps text in quotes as a one-line TOML string, byte by byte: the five bytes from a"b\c come out
// as "a\"b\\c". Bytes of 0x80 and above pass through unchanged, so UTF-8 stays intact but is not
// checked here; text_problem does that before a save.
std::string toml_basic_string(const std::string &text)
{
    std::string out = "\"";
    // The loop variable must be unsigned: where char is signed, bytes of 0x80 and above would be
    // negative, pass the c < 0x20 test and be escaped as control characters.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

namespace {

// Collects the output text line by line. Prefixes carry the key, the equals sign and the alignment
// spaces and are copied as they stand, so a value is the only part that may need escaping.
class Lines {
public:
    void line(const std::string &text) { out_ += text + "\n"; }
    // A section after the first: a blank line, then its header.
    void section(const char *header)
    {
        line("");
        line(header);
    }
    void put(const char *prefix, const std::string &value) { line(prefix + value); }
    void put(const char *prefix, int32_t v) { put(prefix, std::to_string(v)); }
    // Separate from put because a bool handed to put would choose the int32_t overload and be
    // written as 1 or 0.
    void put_bool(const char *prefix, bool v) { put(prefix, std::string(v ? "true" : "false")); }
    // The word is quoted without escaping, so it may only be a fixed word free of quotes and
    // backslashes; free text goes through put_text.
    void put_word(const char *prefix, const char *word) { put(prefix, std::string("\"") + word + "\""); }
    void put_text(const char *prefix, const std::string &v) { put(prefix, toml_basic_string(v)); }
    void put_path(const char *prefix, const fs::path &p) { put_text(prefix, p.generic_string()); }
    // Non-const so that format_user_settings can move the finished buffer out.
    std::string &text() { return out_; }

private:
    std::string out_;
};

// Up to six significant digits, always in a form TOML reads as a float.
std::string float_text(double v)
{
    // NaN and infinity return early because their text can lack both "." and "e", and the last
    // step would then turn it into something like "inf.0", which is not TOML.
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    // %g drops trailing zeros and the point: 1.0 prints as "1", which TOML would read as an
    // integer, so ".0" is added below. 0.25 stays "0.25", and 1000000 prints as "1e+06", already a
    // float.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// A number outside the known ones falls to the last word, here "software", so an odd value still
// gives a valid line. The next two functions work the same way with "bicubic" and "raw".
const char *renderer_word(int32_t v)
{
    return v == 1 ? "opengl" : v == 2 ? "vulkan" : "software";
}

const char *fmv_word(int32_t v)
{
    return v == 0 ? "nearest" : v == 1 ? "bilinear" : v == 2 ? "sharp" : "bicubic";
}

const char *crt_word(int32_t v)
{
    return v == 1 ? "crt" : v == 2 ? "composite" : v == 3 ? "trinitron" : "raw";
}

// Only the sign counts: 0 is "immediate", -1 or lower "adaptive", and 1 or 2 both "on", so a
// larger interval is not kept in the file.
const char *vsync_word(int32_t v)
{
    return v == 0 ? "immediate" : v < 0 ? "adaptive" : "on";
}

void write_video(Lines &o, const UserSettings &s)
{
    o.line("[video]");
    if (s.has_renderer) o.put_word("renderer          = ", renderer_word(s.renderer));
    if (s.has_supersampling) o.put("supersampling     = ", s.supersampling);
    if (s.has_window_width) o.put("window_width      = ", s.window_width);
    if (s.has_antialiasing) o.put_bool("antialiasing      = ", s.antialiasing);
    if (s.has_texture_filtering)
        o.put_word("texture_filtering = ", s.texture_filtering == 0 ? "nearest" : "bilinear");
    if (s.has_fmv_filter) o.put_word("fmv_filter        = ", fmv_word(s.fmv_filter));
    if (s.has_geometry_correction) o.put_bool("geometry_correction   = ", s.geometry_correction);
    if (s.has_perspective_texturing) o.put_bool("perspective_texturing = ", s.perspective_texturing);
    if (s.has_crt_filter) o.put_word("crt_filter        = ", crt_word(s.crt_filter));
    if (s.has_scanlines) o.put_bool("scanlines         = ", s.scanlines);
    if (s.has_scanline_strength) o.put("scanline_strength = ", float_text(s.scanline_strength));
    if (s.has_auto_skip_fmv) o.put_bool("auto_skip_fmv     = ", s.auto_skip_fmv);
    if (s.has_fast_boot) o.put_bool("fast_boot         = ", s.fast_boot);
    if (s.has_bios_hle) o.put_bool("bios_hle          = ", s.bios_hle);
    if (s.has_fullscreen) o.put("fullscreen        = ", s.fullscreen);
    if (s.has_low_latency_input) o.put_bool("low_latency_input = ", s.low_latency_input);
    if (s.has_vsync) o.put_word("vsync             = ", vsync_word(s.vsync));
    if (s.has_frame_interpolation) o.put_bool("frame_interpolation = ", s.frame_interpolation);
    if (s.has_frame_interpolation_fps) o.put("frame_interpolation_fps = ", s.frame_interpolation_fps);
    if (s.has_aspect_ratio)
        o.put("aspect_ratio      = ",
              std::string(1, '"') + std::to_string(s.aspect_width) + ":" + std::to_string(s.aspect_height) + "\"");
    if (s.has_adaptive_view) o.put_bool("adaptive_view     = ", s.adaptive_view);
    if (s.has_rewind) o.put_bool("rewind            = ", s.rewind);
    if (s.has_rewind_depth) o.put("rewind_depth      = ", s.rewind_depth);
    if (s.has_rewind_interval) o.put("rewind_interval   = ", s.rewind_interval);
}

void write_controller(Lines &o, const UserSettings &s)
{
    // Whether any key will follow is worked out first, so an empty [controller] header is never
    // written. A new key in this section must be added to this test too, or it is lost when it is
    // the only one set.
    bool any = s.has_deadzone || s.has_multitap || s.has_multitap_analog;
    for (int p = 0; p < kUserSettingsPlayers; p++)
        any = any || s.has_player_device[p] || s.has_player_mode[p] || s.has_player_deadzone[p];
    if (!any)
        return;
    o.section("[controller]");
    for (int p = 0; p < kUserSettingsPlayers; p++) {
        // Players count from 0 in the arrays and from 1 in the file: index 0 gives "p1".
        const std::string n = std::string(1, 'p') + std::to_string(p + 1);
        if (s.has_player_device[p])
            o.line(n + "_device = " + toml_basic_string(s.player_device[p]));
        // Mode 2 is "digital" and every other number "analog", the same numbering as
        // pad_mode_from_settings_string.
        if (s.has_player_mode[p])
            o.line(n + "_mode   = " + (s.player_mode[p] == 2 ? "\"digital\"" : "\"analog\""));
        if (s.has_player_deadzone[p])
            o.line(n + "_deadzone = " + std::to_string(s.player_deadzone[p]));
    }
    if (s.has_multitap) o.put_bool("multitap  = ", s.multitap);
    if (s.has_multitap_analog) o.put_bool("multitap_analog = ", s.multitap_analog);
    // Player 1's own deadzone wins over the general one: with 12 for player 1 and 20 in
    // s.deadzone, both p1_deadzone and deadzone are written as 12.
    if (s.has_deadzone || s.has_player_deadzone[0])
        o.put("deadzone  = ", s.has_player_deadzone[0] ? s.player_deadzone[0] : s.deadzone);
}

}  // namespace

// Turns the record into the whole file text without touching the disk. It does not judge values;
// save_user_settings checks the text ones before and after calling it.
std::string format_user_settings(const UserSettings &s)
{
    Lines o;
    o.line("# korvane user settings - written by the launcher. Safe to hand-edit.");
    o.line("# Overrides the bundled game.toml; the command line overrides this file.");
    o.line("");
    write_video(o, s);

    o.section("[audio]");
    if (s.has_frequency) o.put("frequency = ", s.frequency);
    if (s.has_spu_hq) o.put_bool("spu_hq = ", s.spu_hq);

    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_pad || s.has_fast_forward_toggle_pad) {
        o.section("[hotkeys]");
        if (s.has_rewind_pad) o.put("rewind_pad = ", s.rewind_pad);
        if (s.has_save_state_menu_pad) o.put("save_state_menu_pad = ", s.save_state_menu_pad);
        if (s.has_fast_forward_pad) o.put("fast_forward_pad = ", s.fast_forward_pad);
        if (s.has_fast_forward_toggle_pad) o.put("fast_forward_toggle_pad = ", s.fast_forward_toggle_pad);
    }
    if (s.has_skip_launcher) {
        o.section("[launcher]");
        o.put_bool("skip_launcher = ", s.skip_launcher);
    }
    // An empty name or address counts as not set. text_keys passes skip_empty for these two keys
    // for the same reason; if the two places disagreed, the read-back check would refuse an empty
    // value.
    const bool name = s.has_player_name && !s.player_name.empty();
    const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        o.section("[netplay]");
        if (name) o.put_text("player_name = ", s.player_name);
        if (lobby) o.put_text("lobby_url = ", s.lobby_url);
    }
    if (s.has_bios_path) {
        o.section("[bios]");
        o.put_path("path = ", s.bios_path);
    }
    if (s.has_disc_path || s.has_disc_selected) {
        o.section("[disc]");
        if (s.has_disc_path) o.put_path("path = ", s.disc_path);
        if (s.has_disc_selected) o.put("selected = ", s.disc_selected);
    }
    if (s.has_memcard_dir || s.has_memcard_card1 || s.has_memcard_card2 || s.has_memcard_enable1 ||
        s.has_memcard_enable2) {
        o.section("[memcard]");
        if (s.has_memcard_dir) o.put_path("dir     = ", s.memcard_dir);
        if (s.has_memcard_card1) o.put_path("card1   = ", s.memcard_card1);
        if (s.has_memcard_card2) o.put_path("card2   = ", s.memcard_card2);
        if (s.has_memcard_enable1) o.put_bool("enable1 = ", s.memcard_enable1);
        if (s.has_memcard_enable2) o.put_bool("enable2 = ", s.memcard_enable2);
    }
    write_controller(o, s);
    if (s.has_language) {
        o.section("[localization]");
        o.put_text("language = ", s.language);
    }
    if (s.has_quillet_timing_mode || s.has_quillet_extra_early || s.has_quillet_extra_late) {
        o.section("[quillet_timing]");
        if (s.has_quillet_timing_mode) o.put_text("mode = ", s.quillet_timing_mode);
        if (s.has_quillet_extra_early) o.put("extra_early = ", s.quillet_extra_early);
        if (s.has_quillet_extra_late) o.put("extra_late = ", s.quillet_extra_late);
    }
    // The buffer is a member reached through a reference, so a plain return would copy it.
    return std::move(o.text());
}

namespace {

// One text setting (string or path) of the record, for the checks below.
struct TextKey {
    std::string name;  // as the player sees it: "[netplay] player_name"
    // Must give the same answer as the condition in format_user_settings under which the key is
    // written.
    std::function<bool(const UserSettings &)> written;
    std::function<std::string(const UserSettings &)> value;
    // Copies the has_ flag along with the value, so copying from a record where the key is unset
    // also unsets it in the target.
    std::function<void(UserSettings &to, const UserSettings &from)> copy;
};

// Lists the string and path settings that the formatter writes. A new one needs an entry here:
// without it a value TOML cannot hold is not singled out, and the read-back in save_user_settings
// may fail for the whole file.
std::vector<TextKey> text_keys()
{
    std::vector<TextKey> keys;
    auto text = [&](const char *name, bool UserSettings::*has, std::string UserSettings::*v, bool skip_empty) {
        // The stored functions capture the member pointers by value because they outlive this
        // call; only the helper itself holds a reference to keys.
        keys.push_back({name,
                        [=](const UserSettings &s) { return s.*has && !(skip_empty && (s.*v).empty()); },
                        [=](const UserSettings &s) { return s.*v; },
                        [=](UserSettings &to, const UserSettings &from) {
                            to.*has = from.*has;
                            to.*v = from.*v;
                        }});
    };
    auto path = [&](const char *name, bool UserSettings::*has, fs::path UserSettings::*v) {
        // Paths are compared in the generic form, with forward slashes, since that is the form
        // put_path writes.
        keys.push_back({name, [=](const UserSettings &s) { return s.*has; },
                        [=](const UserSettings &s) { return (s.*v).generic_string(); },
                        [=](UserSettings &to, const UserSettings &from) {
                            to.*has = from.*has;
                            to.*v = from.*v;
                        }});
    };
    text("[netplay] player_name", &UserSettings::has_player_name, &UserSettings::player_name, true);
    text("[netplay] lobby_url", &UserSettings::has_lobby_url, &UserSettings::lobby_url, true);
    path("[bios] path", &UserSettings::has_bios_path, &UserSettings::bios_path);
    path("[disc] path", &UserSettings::has_disc_path, &UserSettings::disc_path);
    path("[memcard] dir", &UserSettings::has_memcard_dir, &UserSettings::memcard_dir);
    path("[memcard] card1", &UserSettings::has_memcard_card1, &UserSettings::memcard_card1);
    path("[memcard] card2", &UserSettings::has_memcard_card2, &UserSettings::memcard_card2);
    for (int p = 0; p < kUserSettingsPlayers; p++)
        keys.push_back({"[controller] p" + std::to_string(p + 1) + "_device",
                        [=](const UserSettings &s) { return s.has_player_device[p]; },
                        [=](const UserSettings &s) { return s.player_device[p]; },
                        [=](UserSettings &to, const UserSettings &from) {
                            to.has_player_device[p] = from.has_player_device[p];
                            to.player_device[p] = from.player_device[p];
                        }});
    text("[localization] language", &UserSettings::has_language, &UserSettings::language, false);
    text("[quillet_timing] mode", &UserSettings::has_quillet_timing_mode, &UserSettings::quillet_timing_mode,
         false);
    return keys;
}

// Why the value cannot stand in settings.toml, or "" when it can: TOML strings
// are UTF-8, and the value must come back from the TOML library unchanged.
std::string text_problem(const std::string &value)
{
    // The offset of the first bad byte equals the size when there is none, so anything else means
    // invalid UTF-8.
    if (psx_utf8_invalid_offset(reinterpret_cast<const unsigned char *>(value.data()), value.size()) !=
        value.size())
        return "it is not UTF-8 text";
    try {
        // Tries the value alone in a one-key document, so a failure can be pinned on this value.
        // An exception and a changed value both end in the refusal below.
        toml::value root = parse_toml_text("v = " + toml_basic_string(value) + "\n", "value");
        if (toml::find<std::string>(root, "v") == value)
            return "";
    } catch (...) {
    }
    return "TOML cannot hold it";
}

}  // namespace

// Map of a save:
//   refuse each text value TOML cannot hold -> format -> read the text back
//   -> refuse each value that did not come back as written -> format again
// A refused value is replaced by the one the file on disk holds now (or left
// out when it holds none), so a save never loses what was there and never
// writes a file its own reader would throw away.
bool save_user_settings(const fs::path &file, const UserSettings &settings, std::string &error)
{
    error.clear();
    // Loaded before anything is written, because these values stand in for refused ones.
    UserSettings on_disk = load_user_settings(file);
    if (on_disk.read_failed) {
        // The player's file is there but could not be read: replacing it
        // would lose every setting in it.
        error = on_disk.read_error + "; settings not saved, the file was left as it is";
        return false;
    }
    // Unlike an unreadable file, one that does not parse is replaced. It offers no values to fall
    // back on, so a refused key ends up unset.
    if (on_disk.parse_failed)
        on_disk = UserSettings{};
    const std::vector<TextKey> keys = text_keys();
    UserSettings out = settings;
    std::string refusals;
    // Adds one line to the report and puts the disk's value into out, for example "settings.toml:
    // [netplay] player_name was not saved (it is not UTF-8 text); it is left unset". The caller's
    // settings are never changed.
    auto refuse = [&](const TextKey &k, const std::string &why) {
        if (!refusals.empty())
            refusals += '\n';
        refusals += file.filename().string() + ": " + k.name +
                    " was not saved (" + why + "); " +
                    (k.written(on_disk) ? "the value saved before was kept" : "it is left unset");
        k.copy(out, on_disk);
    };
    // Bad values are weeded out one at a time first; a single one left in could make the full text
    // unreadable and stop the whole save at the read-back.
    for (const TextKey &k : keys)
        if (k.written(out))
            if (std::string why = text_problem(k.value(out)); !why.empty())
                refuse(k, why);

    std::string text;
    // Pass 0 swaps a value that did not survive for the one on disk. From pass 1 on, such a key is
    // unset instead, as the disk's value may fail too. Each later pass that changes something
    // leaves fewer keys to check, so the loop ends, provided a default UserSettings has its flags
    // clear.
    for (int pass = 0;; pass++) {
        text = format_user_settings(out);
        UserSettings back;
        std::string parse_error;
        // The text must be accepted by the settings reader before it may replace the file; on
        // failure the old file is still untouched.
        if (!read_user_settings_text(text, file.string(), back, parse_error)) {
            error = "settings not saved, the text would not read back: " + parse_error;
            return false;
        }
        bool changed = false;
        for (const TextKey &k : keys) {
            if (!k.written(out) || (k.written(back) && k.value(back) == k.value(out)))
                continue;
            if (pass == 0) {
                refuse(k, "it would not read back as written");
            } else {
                UserSettings unset;
                k.copy(out, unset);
            }
            changed = true;
        }
        // Leaving only on an unchanged pass means the text written below is exactly the text that
        // was read back and compared.
        if (!changed)
            break;
    }

    // A bare file name has no folder to create.
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);  // a failure shows up as a failed write
    }
    std::string write_error;
    if (!atomic_write_file(file, text, write_error)) {
        // Nothing was saved, so the write error is reported in place of the refusals.
        error = write_error;
        return false;
    }
    error = refusals;
    // False here does not mean that nothing was saved: the file has been written, but at least one
    // value was refused, and error names each.
    return refusals.empty();
}

// For callers that do not show the reason; a false result still covers both a failed save and a
// partly refused one.
bool save_user_settings(const fs::path &file, const UserSettings &settings)
{
    std::string error;
    return save_user_settings(file, settings, error);
}

}  // namespace KorvaneV4
