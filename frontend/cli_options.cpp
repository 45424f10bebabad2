/* cli_options.cpp: command-line options and start-up environment rules. */
#include "frontend/cli_options.h"

#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_settings.h"
#include "frontend/runtime_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Text with no leading number gives 0 and anything after the digits is dropped, so "12abc" is 12
// and "abc" is 0; callers cannot tell a bad number from a real 0.
int parse_int(const char *text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

void copy_address(char (&dst)[64], const char *src)
{
    // strncpy adds no terminator when the source fills the limit, so the last byte is set by hand
    // and an address over 63 characters is cut to 63.
    std::strncpy(dst, src, sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}

bool is(const char *arg, const char *option)
{
    return std::strcmp(arg, option) == 0;
}

}  // namespace

// One pass from left to right, so a later value replaces an earlier one. Options that take a value
// match only when another argument follows; written last, "--net-slot" matches no branch, starts
// with "-" and is skipped without a message, as an unknown option is.
void parse_command_line(int argc, char **argv, CliOptions &options, PsxNetplayConfig &netplay)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (has_value && is(arg, "--bios")) {
            options.bios_path = join_path_argument(argv, argc, i);
            options.bios_given = true;
        } else if (has_value && is(arg, "--game")) {
            options.game_path = join_path_argument(argv, argc, i);
            options.has_game = true;
        } else if (has_value && is(arg, "--disc")) {
            options.disc_path = join_path_argument(argv, argc, i);
            options.has_disc = true;
        } else if (has_value && is(arg, "--memcard-dir")) {
            options.memcard_dir = join_path_argument(argv, argc, i);
            options.has_memcard_dir = true;
        } else if (has_value && is(arg, "--debug-port")) {
            options.debug_port = parse_int(argv[++i]);
        } else if (has_value && is(arg, "--renderer")) {
            const char *name = argv[++i];
            // An unknown name is still consumed but leaves the override as it was, -1 unless an
            // earlier --renderer set it.
            if (is(name, "software"))
                options.renderer_override = 0;
            else if (is(name, "opengl"))
                options.renderer_override = 1;
            else if (is(name, "vulkan"))
                options.renderer_override = 2;
        } else if (has_value && is(arg, "--window-title")) {
            options.window_title = argv[++i];
            options.has_window_title = true;
        } else if (is(arg, "--launcher")) {
            options.force_launcher = true;
        } else if (is(arg, "--no-launcher")) {
            options.skip_launcher = true;
        } else if (is(arg, "--headless")) {
            options.headless = true;
            // This does not outrank --launcher: launcher_is_skipped tests force_launcher first, so
            // with both options given the launcher is not skipped.
            options.skip_launcher = true;
        } else if (is(arg, "--netplay")) {
            netplay.enabled = 1;
        } else if (has_value && is(arg, "--net-slot")) {
            netplay.slot = parse_int(argv[++i]);
            netplay.enabled = 1;
        } else if (has_value && is(arg, "--net-input-player")) {
            netplay.input_player = parse_int(argv[++i]);
            netplay.enabled = 1;
        } else if (has_value && is(arg, "--net-bind")) {
            copy_address(netplay.bind, argv[++i]);
            netplay.enabled = 1;
        } else if (has_value && is(arg, "--net-peer")) {
            copy_address(netplay.peer, argv[++i]);
            netplay.enabled = 1;
        } else if (has_value && is(arg, "--net-delay")) {
            netplay.delay = parse_int(argv[++i]);
            netplay.enabled = 1;
        } else if (has_value && is(arg, "--net-session-id")) {
            netplay.session_id = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            netplay.enabled = 1;
        } else if (arg[0] != '-') {
            // A bare argument counts only while no BIOS was given in either form, but a later
            // --bios still replaces it. An empty argument also lands here, as its first character
            // is not "-".
            if (!options.bios_given) {
                options.bios_path = arg;
                options.bios_given = true;
            } else {
                std::fprintf(stderr, "korvane: ignoring unexpected positional argument after BIOS selection: %s\n",
                             arg);
            }
        }
    }
}

uint32_t env_number_or(const char *name, uint32_t fallback)
{
    const char *v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    // Base 0 reads "0x10" as 16 and "010" as 8; text that is no number gives 0, not the fallback.
    return static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
}

bool env_switch_present(const char *name, int &value)
{
    if (!std::getenv(name))
        return false;
    value = env_switch_on(name) ? 1 : 0;
    return true;
}

bool launcher_is_skipped(const CliOptions &options, bool settings_skip)
{
    if (options.force_launcher)
        return false;
    return std::getenv("PSX_NO_LAUNCHER") != nullptr || options.skip_launcher || settings_skip;
}

void apply_late_env_overrides(void)
{
    if (const char *v = std::getenv("PSX_LOW_LATENCY_INPUT"))
        g_low_latency_input = parse_int(v) != 0 ? 1 : 0;
    if (const char *v = std::getenv("PSX_VSYNC"))
        g_video_vsync = parse_int(v);
    // Unlike the two overrides above, this one and the next can only turn a feature on: "0" leaves
    // the current value as it is.
    if (const char *v = std::getenv("PSX_SMOOTH_60FPS"))
        if (parse_int(v) != 0)
            g_smooth_60fps = 1;
    if (const char *v = std::getenv("PSX_FRAME_INTERPOLATION"))
        if (parse_int(v) != 0)
            g_frame_interpolation = 1;
    if (const char *v = std::getenv("PSX_FRAME_INTERPOLATION_FPS")) {
        const int fps = parse_int(v);
        // 1 to 89 and negative numbers leave the current rate alone: "60" changes nothing, "144"
        // sets 144, and "abc" parses as 0 and is taken.
        if (fps == 0 || fps > 89)
            g_frame_interpolation_fps = fps;
    }
}
