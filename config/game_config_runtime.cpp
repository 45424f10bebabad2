/* game_config_runtime.cpp: the runtime block of game.toml.
** Owns: parse_runtime_block with [localization], [runtime] (warm CD routes,
** BIOS tier, overlay machinery) and [quillet_timing]; it hands [video],
** [audio] and [controller] to game_config_presentation.cpp.
** Every integer range is checked on the full 64-bit TOML value, so a negative
** or oversized number is refused and printed as written, never wrapped.
*/
#include "config/config_values.h"
#include "config/game_config_internal.h"

#include <fmt/format.h>

#include <cstdio>
#include <system_error>

namespace KorvaneV4 {

using namespace game_toml;

namespace {

// Turns the parsed game.toml root into one RuntimeConfig. parse_runtime_block hands the same
// object through the section readers in a fixed order, so where two sections set the same field
// the later reader wins. In most places an absent key leaves the field as RuntimeConfig
// initialised it, and a has_ flag beside a field records that the key was really given. The checks
// rely on fail() not returning: the code after each one narrows or stores the value as already
// accepted.
constexpr size_t MAX_WARM_ROUTES = 16;
// The failure texts spell out 1..64 and 1..16 as literals, so changing either limit means changing
// its message too.
constexpr size_t MAX_ROUTE_LBAS = 64;
// The largest int32_t, so a sector number that passes the range test survives the cast to int32_t
// unchanged.
constexpr int64_t MAX_LBA = 2147483647;

void read_localization(const toml::value &root, RuntimeConfig &rt)
{
    const toml::value *loc = child(root, "localization");
    if (!loc)
        return;
    if (loc->contains("language"))
        rt.language = read_string(*loc, "language");
    // Read after "language", so "default" wins when both keys are present. A language key in
    // [runtime] is read later still and overrides both.
    if (loc->contains("default"))
        rt.language = read_string(*loc, "default");
    const toml::value *languages = child(*loc, "languages");
    if (!languages || !languages->is_array())
        return;
    // An entry without a code, or with an empty one, is skipped rather than refused. A missing
    // label falls back to the code, while a label given as "" stays empty.
    for (const toml::value &entry : languages->as_array()) {
        if (!entry.contains("code"))
            continue;
        RuntimeConfig::LanguageOption option;
        option.code = read_string(entry, "code");
        option.label = entry.contains("label") ? read_string(entry, "label") : option.code;
        if (!option.code.empty())
            rt.languages.push_back(std::move(option));
    }
}

// Builds one route from its table. `context` is the prefix of every failure text, so the user can
// tell which route is meant.
RuntimeConfig::WarmCdRoute read_warm_cd_route(const toml::value &table, const std::string &context)
{
    table.as_table();  // a non-table route is the TOML library's type error
    if (!table.contains("arm_lba") || !table.contains("lbas"))
        fail(context + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm = read_int(table, "arm_lba");
    // Tested on the 64-bit value before the cast; 2147483648 would otherwise turn into a negative
    // sector.
    if (arm < 0 || arm > MAX_LBA)
        fail(fmt::format("{} arm_lba out of range: {}", context, arm));
    route.arm_lba = static_cast<int32_t>(arm);
    const toml::array &lbas = toml::find(table, "lbas").as_array();
    // The lower bound matters beyond the file format: add_warm_cd_route calls lbas.front(), which
    // is undefined on an empty vector.
    if (lbas.empty() || lbas.size() > MAX_ROUTE_LBAS)
        fail(context + " lbas must contain 1..64 entries");
    for (const toml::value &element : lbas) {
        const int64_t lba = element.as_integer();
        if (lba < 0 || lba > MAX_LBA)
            fail(fmt::format("{} LBA out of range: {}", context, lba));
        route.lbas.push_back(static_cast<int32_t>(lba));
    }
    // Optional per route; when absent the route keeps the default of WarmCdRoute, and the
    // [runtime] key of the same name is not copied in.
    if (table.contains("instant_max_per_frame")) {
        const int64_t rate = read_int(table, "instant_max_per_frame");
        if (rate < 1 || rate > 4096)
            fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", context, rate));
        route.instant_max_per_frame = static_cast<int32_t>(rate);
    }
    return route;
}

/* Two routes armed at one LBA that start with the same sector would race for
** the same read; a second route at the same arm LBA must start elsewhere. */
void add_warm_cd_route(RuntimeConfig &rt, RuntimeConfig::WarmCdRoute route, const std::string &context)
{
    // Only the arm LBA and the first sector are compared. With {arm 100, lbas 200, 201} stored,
    // {arm 100, lbas 200, 300} is refused, but {arm 100, lbas 300, 200} is accepted.
    for (const RuntimeConfig::WarmCdRoute &existing : rt.warm_cd_routes)
        if (existing.arm_lba == route.arm_lba && existing.lbas.front() == route.lbas.front())
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", context, route.arm_lba,
                             route.lbas.front()));
    rt.warm_cd_routes.push_back(std::move(route));
}

void read_warm_cd_routes(const toml::value &runtime, RuntimeConfig &rt)
{
    // The single-table form is added before the array, so when both describe the same route the
    // failure names the array entry.
    if (const toml::value *single = child(runtime, "warm_cd_route")) {
        std::fputs("korvane: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n",
                   stderr);
        const std::string context = "[runtime.warm_cd_route]";
        add_warm_cd_route(rt, read_warm_cd_route(*single, context), context);
    }
    const toml::value *routes = child(runtime, "warm_cd_routes");
    if (!routes)
        return;
    // Leaving the key out is fine, but once it is present an empty array is an error, not a way to
    // say "no routes".
    if (!routes->is_array() || routes->as_array().empty() || routes->as_array().size() > MAX_WARM_ROUTES)
        fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    const toml::array &entries = routes->as_array();
    for (size_t i = 0; i < entries.size(); i++) {
        if (!entries[i].is_table())
            fail("[[runtime.warm_cd_routes]] entries must be tables");
        // The index in the message counts from 0, so the first [[runtime.warm_cd_routes]] block is
        // reported as entry 0.
        const std::string context = fmt::format("[[runtime.warm_cd_routes]] entry {}", i);
        add_warm_cd_route(rt, read_warm_cd_route(entries[i], context), context);
    }
}

/* The capture folder is joined onto the project root later; it must not be
** able to point anywhere else. */
void check_project_relative(const std::string &text, const std::string &name)
{
    // A std::string can carry a NUL, but a C-string path ends there, so the path opened could
    // differ from the text checked here.
    if (text.find('\0') != std::string::npos)
        fail(name + " must not contain a NUL byte");
    const bool rooted = !text.empty() && (text[0] == '/' || text[0] == '\\');
    // A drive letter is refused even without a slash after it: "C:dump" is relative to the current
    // folder of that drive, not to the project.
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (rooted || drive)
        fail(name + " must be project-relative");
    size_t start = 0;
    // Walks the components between slashes of either kind. "a/.." has size 4: "a" is compared
    // first, then start becomes 2 and ".." is refused. Whole components are compared, so "a..b"
    // passes. At the end start becomes size + 1, which stops the loop; an empty text gets one pass
    // and is accepted.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, end - start, "..") == 0)
            fail(name + " must stay inside the project");
        start = end + 1;
    }
}

// Accepts the address either as a hex string or as a TOML integer; both forms meet in `floor` and
// share the physical range test.
void read_overlay_region_floor(const toml::value &runtime, RuntimeConfig &rt)
{
    static const char *const RANGE_MSG =
        "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
    const toml::value &value = toml::find(runtime, "overlay_region_floor");
    uint32_t floor = 0;
    if (value.is_string()) {
        floor = static_cast<uint32_t>(parse_hex(value.as_string().str, "runtime.overlay_region_floor"));
    } else {
        const int64_t number = value.as_integer();
        // Must come before the cast: 0x100010000 would wrap to 0x00010000 and then pass the
        // physical range test.
        if (number < 0 || number > 0xFFFFFFFFll)
            fail(fmt::format("{}{}", RANGE_MSG, number));
        floor = static_cast<uint32_t>(number);
    }
    // The segment prefix is dropped for the test only. 0x80010000 is tested as 0x10000 and
    // accepted, and the field below stores it with its prefix.
    const uint32_t physical = floor & PHYS_MASK;
    if (physical < 0x10000u || physical > 0x1FFFFFu)
        fail(fmt::format("{}0x{:08X}", RANGE_MSG, floor));
    rt.overlay_region_floor = floor;
    rt.has_overlay_region_floor = true;
}

void read_runtime_table(const toml::value &root, const std::filesystem::path &project_root, RuntimeConfig &rt)
{
    const toml::value *runtime = child(root, "runtime");
    if (!runtime)
        return;
    const toml::value &rtab = *runtime;
    // Reads an optional bool in place; an absent key leaves the default of RuntimeConfig
    // untouched.
    auto flag = [&rtab](const char *key, bool &field) {
        if (rtab.contains(key))
            field = read_bool(rtab, key);
    };

    if (rtab.contains("language"))
        rt.language = read_string(rtab, "language");
    if (rtab.contains("debug_port")) {
        const int64_t port = read_int(rtab, "debug_port");
        // Port 0 is accepted and still sets has_debug_port, so test that flag and not the number
        // to see whether a port was given.
        if (port < 0 || port > 65535)
            fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", port));
        rt.debug_port = static_cast<uint16_t>(port);
        rt.has_debug_port = true;
    }
    if (rtab.contains("window_title")) {
        rt.window_title = read_string(rtab, "window_title");
        rt.has_window_title = true;
    }
    if (rtab.contains("controller")) {
        // Lower-cased before the comparison, so "DualShock" is accepted. The stored value and the
        // one in the failure text are the lower-case form.
        const std::string controller = ascii_lower(read_string(rtab, "controller"));
        if (controller != "digital" && controller != "dualshock")
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", controller));
        rt.controller = controller;
        rt.has_controller = true;
    }
    if (rtab.contains("memcard_dir")) {
        rt.memcard_dir = project_path(project_root, read_string(rtab, "memcard_dir"));
        rt.has_memcard_dir = true;
    }
    if (rtab.contains("disc_speed")) {
        rt.disc_speed = read_string(rtab, "disc_speed");
        rt.has_disc_speed = true;
    }
    if (rtab.contains("instant_max_per_frame")) {
        const int64_t rate = read_int(rtab, "instant_max_per_frame");
        if (rate < 1 || rate > 4096)
            fail(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", rate));
        rt.instant_max_per_frame = static_cast<uint32_t>(rate);
        rt.has_instant_max_per_frame = true;
    }
    read_warm_cd_routes(rtab, rt);
    flag("fast_boot", rt.fast_boot);
    flag("openbios", rt.openbios);
    flag("bios_hle", rt.bios_hle);
    flag("bios_hle_keep_intro", rt.bios_hle_keep_intro);
    flag("hle_scheduler", rt.hle_scheduler);
    flag("overlay_cache", rt.overlay_cache);
    flag("overlay_capture_history", rt.overlay_capture_history);
    if (rtab.contains("overlay_capture_persist_dir")) {
        const std::string dir = read_string(rtab, "overlay_capture_persist_dir");
        // Checked before anything is stored. The field keeps the relative text as written, unlike
        // memcard_dir, which goes through project_path with the project root.
        check_project_relative(dir, "runtime.overlay_capture_persist_dir");
        rt.overlay_capture_persist_dir = dir;
    }
    if (rtab.contains("turbo_loads")) {
        rt.turbo_loads = read_bool(rtab, "turbo_loads");
        // Lets a reader tell an explicit false from a key that was left out.
        rt.has_turbo_loads = true;
    }
    if (rtab.contains("offer_turbo_loads")) {
        rt.offer_turbo_loads = read_bool(rtab, "offer_turbo_loads");
        rt.has_offer_turbo_loads = true;
    }
    flag("turbo_audio_sink", rt.turbo_audio_sink);
    flag("idle_skip", rt.idle_skip);
    // Stored as read; see RuntimeConfig: they run as an argument vector, never through a shell.
    if (rtab.contains("overlay_autocompile_cmd")) {
        rt.overlay_autocompile_cmd = read_string(rtab, "overlay_autocompile_cmd");
        // An empty command counts as not given, so here the flag follows the text and not the mere
        // presence of the key.
        rt.has_overlay_autocompile_cmd = !rt.overlay_autocompile_cmd.empty();
    }
    if (rtab.contains("overlay_autocompile_cmd_tcc")) {
        rt.overlay_autocompile_cmd_tcc = read_string(rtab, "overlay_autocompile_cmd_tcc");
        rt.has_overlay_autocompile_cmd_tcc = !rt.overlay_autocompile_cmd_tcc.empty();
    }
    if (rtab.contains("overlay_backend"))
        rt.overlay_backend = read_string(rtab, "overlay_backend");
    if (rtab.contains("overlay_region_floor"))
        read_overlay_region_floor(rtab, rt);
    if (rtab.contains("overlay_native_block"))
        rt.overlay_native_block =
            read_hex_list(rtab, "overlay_native_block", "runtime.overlay_native_block");
}

// Returns 0 for an absent key, so the caller can assign the result unconditionally.
uint32_t read_timing_extra(const toml::value &table, const char *key)
{
    if (!table.contains(key))
        return 0;
    const int64_t extra = read_int(table, key);
    if (extra < 0 || extra > 60)
        fail(fmt::format("[quillet_timing] {} out of range (0..60): {}", key, extra));
    return static_cast<uint32_t>(extra);
}

void read_quillet_timing(const toml::value &root, RuntimeConfig &rt)
{
    const toml::value *timing = child(root, "quillet_timing");
    if (!timing)
        return;
    // The table's presence alone sets this, even when it is empty; both extras are then 0 and the
    // mode keeps its default.
    rt.has_quillet_timing = true;
    if (timing->contains("mode"))
        rt.quillet_timing_mode = ascii_lower(read_string(*timing, "mode"));
    rt.quillet_extra_early = read_timing_extra(*timing, "extra_early");
    rt.quillet_extra_late = read_timing_extra(*timing, "extra_late");
}

}  // namespace

// The order of the calls is part of the result: read_localization must run before
// read_runtime_table so that the [runtime] language overrides the [localization] one.
RuntimeConfig parse_runtime_block(const toml::value &root, const std::filesystem::path &project_root)
{
    RuntimeConfig rt;
    read_localization(root, rt);
    read_runtime_table(root, project_root, rt);
    read_quillet_timing(root, rt);
    read_presentation_sections(root, rt);
    return rt;
}

}  // namespace KorvaneV4
