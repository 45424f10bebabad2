/* game_config_presentation.cpp: [video], [audio] and [controller] of game.toml.
** Owns: the game's presentation defaults, audio buffer and pad setup inside
** RuntimeConfig. The user's settings.toml and the environment may override
** them later; this file only reads and checks.
** Names are compared exactly as written (no case folding) except pad modes.
** Ranges are checked on the full 64-bit TOML integer: a number past 32 bits
** is refused instead of being cut down to a different, valid-looking value.
*/
#include "config/config_values.h"
#include "config/game_config_internal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace KorvaneV4::game_toml {

namespace {

// One accepted spelling and the number stored for it in RuntimeConfig. Several names may share a
// number.
struct NamedValue {
    const char *name;
    int32_t value;
};

/* The value for `text` among `names`, or fail with `message` (with "{}"
** standing for the text). */
template <size_t N>
int32_t pick(const std::string &text, const NamedValue (&names)[N], fmt::string_view message)
{
    // The tables hold a handful of entries, so a linear search does; the first match wins.
    for (const NamedValue &entry : names)
        if (text == entry.name)
            return entry.value;
    // The message arrives as a runtime value, hence vformat. fail() never returns, so no value is
    // needed after it.
    fail(fmt::vformat(message, fmt::make_format_args(text)));
}

// Both bounds are inclusive, and the test comes before the cast. For supersampling, 4294967298 is
// refused here; cut to 32 bits first, it would have passed as 2.
int32_t ranged_int(const toml::value &table, const char *key, int64_t lo, int64_t hi,
                   fmt::string_view message)
{
    const int64_t value = read_int(table, key);
    if (value < lo || value > hi)
        fail(fmt::vformat(message, fmt::make_format_args(value)));
    return static_cast<int32_t>(value);
}

// A key that is absent leaves its field in `rt` alone, so the defaults set earlier survive. Keys
// are checked in the order below, which decides the error reported when several are bad.
void read_video(const toml::value &video, RuntimeConfig &rt)
{
    static const NamedValue FILTERS[] = {{"nearest", 0}, {"bilinear", 1}};
    static const NamedValue FMV_FILTERS[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
    static const NamedValue RENDERERS[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
    static const NamedValue CRT_FILTERS[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
    // "on" and "off" each have a second spelling. "adaptive" is stored as -1, so the field has to
    // stay signed.
    static const NamedValue VSYNC[] = {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};

    auto has = [&video](const char *key) { return video.contains(key); };
    auto flag = [&video](const char *key, bool &field) {
        if (video.contains(key))
            field = read_bool(video, key);
    };
    // These keys are TOML integers, not hex text as in [game]. A literal 0x80010000 arrives as the
    // positive 64-bit number 2147549184, which fits uint32_t but not int32_t.
    auto low32 = [&video](const char *key, uint32_t &field) {
        if (video.contains(key))
            field = static_cast<uint32_t>(read_int(video, key));
    };

    if (has("supersampling"))
        rt.supersampling = ranged_int(video, "supersampling", 1, 4, "[video] supersampling out of range (1..4): {}");
    if (has("window_width"))
        rt.window_width = ranged_int(video, "window_width", 640, 7680,
                                     "[video] window_width out of range (640..7680): {}");
    flag("antialiasing", rt.antialiasing);
    if (has("texture_filtering"))
        rt.texture_filtering = pick(read_string(video, "texture_filtering"), FILTERS,
                                    "[video] texture_filtering must be \"nearest\" or \"bilinear\": {}");
    if (has("fmv_filter"))
        rt.fmv_filter = pick(read_string(video, "fmv_filter"), FMV_FILTERS,
                             "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
    if (has("renderer"))
        rt.renderer = pick(read_string(video, "renderer"), RENDERERS,
                           "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
    // read_recompiler_sections has already read this key into GameConfig's own offer_vulkan, so a
    // value of the wrong type is reported there first.
    flag("offer_vulkan", rt.offer_vulkan);
    flag("geometry_correction", rt.geometry_correction);
    flag("perspective_texturing", rt.perspective_texturing);
    flag("pgxp_cpu_mode", rt.pgxp_cpu_mode);
    if (has("pgxp_tolerance"))
        rt.pgxp_tolerance = read_float(video, "pgxp_tolerance");
    if (has("crt_filter"))
        rt.crt_filter = pick(read_string(video, "crt_filter"), CRT_FILTERS,
                             "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    flag("scanlines", rt.scanlines);
    // Out-of-range strengths are pulled to the nearest end instead of refused: 1.5 becomes 1.0 and
    // -0.2 becomes 0.0. The value must be a TOML float, so a bare 1 raises the library's type
    // error.
    if (has("scanline_strength"))
        rt.scanline_strength = std::clamp(read_float(video, "scanline_strength"), 0.0, 1.0);
    flag("auto_skip_fmv", rt.auto_skip_fmv);
    flag("offer_skip_fmv", rt.offer_skip_fmv);
    low32("fmv_skip_total_table", rt.fmv_skip_total_table);
    low32("fmv_skip_movie_id", rt.fmv_skip_movie_id);
    low32("fmv_skip_end_total", rt.fmv_skip_end_total);
    flag("fmv_skip_no_xa", rt.fmv_skip_no_xa);
    // Both ends are allowed: 4 and 3600 pass, 3 and 3601 fail. The test on the 64-bit value also
    // keeps negatives away from the unsigned cast.
    if (has("fmv_skip_no_xa_hold")) {
        const int64_t hold = read_int(video, "fmv_skip_no_xa_hold");
        if (hold < 4 || hold > 3600)
            fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rt.fmv_skip_no_xa_hold = static_cast<uint32_t>(hold);
    }
    flag("low_latency_input", rt.low_latency_input);
    if (has("vsync"))
        rt.vsync = pick(read_string(video, "vsync"), VSYNC,
                        "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}");
    flag("frame_interpolation", rt.frame_interpolation);
    // The allowed values are zero plus a separate range, which ranged_int cannot express: 0 and 90
    // pass, 60 fails. The INT32_MAX limit keeps the cast exact and shares the same message.
    if (has("frame_interpolation_fps")) {
        const int64_t fps = read_int(video, "frame_interpolation_fps");
        if (fps != 0 && (fps < 90 || fps > INT32_MAX))
            fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rt.frame_interpolation_fps = static_cast<int32_t>(fps);
    }
    flag("offer_frame_interpolation", rt.offer_frame_interpolation);
    if (has("aspect_ratio")) {
        const std::string text = read_string(video, "aspect_ratio");
        // Width and height are written straight into `rt`. Whatever a refused text leaves there
        // does not matter, because the exception discards the whole configuration.
        if (!parse_aspect_ratio(text, rt.aspect_ratio_w, rt.aspect_ratio_h))
            fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider "
                             "than 32:9 (e.g. \"4:3\", \"16:9\"): {}",
                             text));
    }
}

void read_audio(const toml::value &audio, RuntimeConfig &rt)
{
    // The lower bound of 30 rules out negatives, so the cast to unsigned loses nothing.
    if (audio.contains("buffer_ms"))
        rt.buffer_ms = static_cast<uint32_t>(
            ranged_int(audio, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}"));
    if (audio.contains("spu_hq"))
        rt.spu_hq = read_bool(audio, "spu_hq");
}

/* Mode keys apply in this order, so for each player the strongest is the
** last that names it: pN_mode, default_mode, pN_analog, default_analog. */
void read_controller(const toml::value &pad, RuntimeConfig &rt)
{
    // Translates the boolean *_analog keys into the same mode constants that the *_mode keys
    // store.
    auto analog_mode = [](bool analog) { return analog ? PAD_MODE_ANALOG : PAD_MODE_DIGITAL; };
    // has_pad_modes is shared by both players and set by each of the six mode keys. With p1_mode
    // alone it becomes true while p2_mode keeps the value it had.
    if (pad.contains("default_analog")) {
        rt.p1_mode = rt.p2_mode = analog_mode(read_bool(pad, "default_analog"));
        rt.has_pad_modes = true;
    }
    if (pad.contains("p1_analog")) {
        rt.p1_mode = analog_mode(read_bool(pad, "p1_analog"));
        rt.has_pad_modes = true;
    }
    if (pad.contains("p2_analog")) {
        rt.p2_mode = analog_mode(read_bool(pad, "p2_analog"));
        rt.has_pad_modes = true;
    }
    // Overwrites both players, including what p1_analog and p2_analog set above. With p1_analog,
    // default_mode and p2_mode all present, player 1 ends with default_mode and player 2 with
    // p2_mode. Moving these blocks changes which key wins.
    if (pad.contains("default_mode")) {
        rt.p1_mode = rt.p2_mode = pad_mode_from_string(read_string(pad, "default_mode"), PAD_MODE_ANALOG);
        rt.has_pad_modes = true;
    }
    if (pad.contains("p1_mode")) {
        rt.p1_mode = pad_mode_from_string(read_string(pad, "p1_mode"), PAD_MODE_ANALOG);
        rt.has_pad_modes = true;
    }
    if (pad.contains("p2_mode")) {
        rt.p2_mode = pad_mode_from_string(read_string(pad, "p2_mode"), PAD_MODE_ANALOG);
        rt.has_pad_modes = true;
    }
    // An empty device name counts as not given: the text is stored but the flag is false.
    if (pad.contains("p1_device")) {
        rt.p1_device = read_string(pad, "p1_device");
        rt.has_p1_device = !rt.p1_device.empty();
    }
    if (pad.contains("p2_device")) {
        rt.p2_device = read_string(pad, "p2_device");
        rt.has_p2_device = !rt.p2_device.empty();
    }
    if (pad.contains("lock_mode"))
        rt.lock_mode = read_bool(pad, "lock_mode");
    if (pad.contains("lock_device"))
        rt.lock_device = read_bool(pad, "lock_device");
    // Zero is a valid deadzone, so has_deadzone is what shows that the game asked for it. The
    // upper bound is the largest signed 16-bit value.
    if (pad.contains("deadzone")) {
        rt.deadzone = static_cast<uint32_t>(
            ranged_int(pad, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}"));
        rt.has_deadzone = true;
    }
    if (pad.contains("multitap_port")) {
        rt.multitap_port = static_cast<uint32_t>(
            ranged_int(pad, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}"));
        rt.has_multitap_port = true;
    }
    // Read on its own, whether or not multitap_port is present.
    if (pad.contains("multitap_analog")) {
        rt.multitap_analog = read_bool(pad, "multitap_analog");
        rt.has_multitap_analog = true;
    }
    if (pad.contains("legacy_pad_config"))
        rt.legacy_pad_config = read_bool(pad, "legacy_pad_config");
    // Same range and flag rule as deadzone; the two values are not compared with each other.
    if (pad.contains("anti_deadzone")) {
        rt.anti_deadzone = static_cast<uint32_t>(ranged_int(
            pad, "anti_deadzone", 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}"));
        rt.has_anti_deadzone = true;
    }
}

}  // namespace

// Each table is optional, and a missing one leaves its fields as they were. An entry that exists
// but is not a table raises the library's type error at the first lookup inside it.
void read_presentation_sections(const toml::value &root, RuntimeConfig &rt)
{
    if (const toml::value *video = child(root, "video"))
        read_video(*video, rt);
    if (const toml::value *audio = child(root, "audio"))
        read_audio(*audio, rt);
    if (const toml::value *pad = child(root, "controller"))
        read_controller(*pad, rt);
}

}  // namespace KorvaneV4::game_toml
