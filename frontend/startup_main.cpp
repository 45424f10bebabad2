/* startup_main.cpp: start-up in its fixed order. Later steps read what
** earlier ones decided: configuration is pushed before devices are reset, the
** BIOS is in memory before the devices start. To refuse is to print the
** message and return 1. */
#include "frontend/startup.h"

#include "config/game_options.h"
#include "core/fatal_halt.h"
#include "core/memory.h"
#include "debug/debug_output_path.h"
#include "enhance/text_xlate.h"
#include "frontend/bios_resolve.h"
#include "frontend/cli_options.h"
#include "frontend/disc_resolve.h"
#include "frontend/frame_step.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_video.h"
#include "frontend/launcher_handoff.h"
#include "frontend/netplay_front.h"
#include "frontend/overlay_worker.h"
#include "frontend/present_shot.h"
#include "frontend/runtime_paths.h"
#include "frontend/startup_machine.h"
#include "frontend/startup_state.h"
#include "launcher/boot_timing.h"
#include "mods/mod_runtime.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

/* The game.toml in use; empty without one. */
std::string g_active_config_path;

namespace {

/* The executable directory without "." and ".." steps, for the paths shown. */
fs::path exe_dir(const char *argv0)
{
    // The clean-up works on the text of the path alone: no symbolic link is followed and the
    // directory need not exist.
    return exe_dir_from_argv(argv0).lexically_normal();
}

// Both buffers are static because setvbuf goes on using the memory until the stream closes, which
// includes the flush at process exit; locals of begin_output would be gone by then.
char s_stdout_buffer[8192];
char s_stderr_buffer[8192];

void begin_output(void)
{
    // setvbuf is only valid before any other operation on the stream, so korvane_main calls this
    // ahead of everything that may print.
    std::setvbuf(stdout, s_stdout_buffer, _IOLBF, sizeof s_stdout_buffer);
    std::setvbuf(stderr, s_stderr_buffer, _IOLBF, sizeof s_stderr_buffer);
    // Flushed by hand because some C libraries treat _IOLBF as full buffering, and the newline
    // would then not push the line out.
    std::fputs("korvane: main() entered\n", stderr);
    std::fflush(stderr);
}

/* A refusal body on one line, for the launcher window. */
std::string one_paragraph(const std::string &text)
{
    std::string out;
    // A run of newlines becomes a single space, so "a\n\nb" gives "a b"; the inner loop skips to
    // the last newline of the run.
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\n') {
            out += text[i];
            continue;
        }
        while (i + 1 < text.size() && text[i + 1] == '\n')
            i++;
        out += ' ';
    }
    return out;
}

void read_settings_file(LaunchState &state, const char *argv0)
{
    const fs::path path = exe_dir(argv0) / "settings.toml";
    const KorvaneV4::UserSettings settings = KorvaneV4::load_user_settings(path);
    if (settings.read_failed)
        std::fprintf(stderr, "korvane: %s; using the default settings and leaving the file alone\n",
                     settings.read_error.c_str());
    // The launcher gets the same text as stderr, folded to one line. A default-constructed
    // UserSettings is applied instead of the parsed one, so nothing half-read reaches the state
    // while the rules inside apply_user_settings still run.
    if (settings.parse_failed) {
        const std::string body = KorvaneV4::set_aside_broken_settings(path);
        std::fprintf(stderr, "%s: %s\n", "Settings file ignored", body.c_str());
        state.launcher_notices.push_back("Settings file ignored: " + one_paragraph(body));
        apply_user_settings(state, KorvaneV4::UserSettings{});
        return;
    }
    apply_user_settings(state, settings);
}

// Settles the directory that later steps write under: --memcard-dir first, then whatever the
// configuration left in state, then the executable's own directory. Only the command-line
// directory is created here, and only its failure returns false, which ends start-up.
bool create_memcard_dir(LaunchState &state, const char *argv0)
{
    if (state.cli.has_memcard_dir) {
        state.memcard_dir = cli_memcard_dir(state.cli.memcard_dir, argv0);
        // Card paths gathered earlier are dropped, so they cannot outrank the directory named on
        // the command line.
        state.card1.clear();
        state.card2.clear();
        std::error_code ec;
        fs::create_directories(state.memcard_dir, ec);
        // The second test catches a path that is there but is not a directory when no error was
        // reported; ec is clear in that case, so the text is taken from ENOTDIR.
        if (ec || !fs::is_directory(state.memcard_dir)) {
            const std::string why = ec ? ec.message() : std::generic_category().message(ENOTDIR);
            std::fprintf(stderr, "korvane: cannot create --memcard-dir %s: %s\n", state.memcard_dir.c_str(),
                         why.c_str());
            return false;
        }
        std::printf("korvane: CLI writable-state directory = %s\n", state.memcard_dir.c_str());
    }
    // Must precede the two calls below, which would otherwise be handed an empty directory.
    if (state.memcard_dir.empty())
        state.memcard_dir = exe_dir(argv0).string();
    present_shot_set_state_dir(state.memcard_dir.c_str());
    debug_output_set_state_dir(state.memcard_dir.c_str());
    return true;
}

// Reads game_options.toml from beside the loaded game.toml and hands its fields over as parallel
// arrays. An empty list arms nothing, and an exception costs only the options, not the launch.
// Needs the memcard_dir that create_memcard_dir settled, since the path of the values file is
// built from it.
void arm_game_options(const LaunchState &state)
{
    try {
        const fs::path file = fs::path(state.game_config_path).parent_path() / "game_options.toml";
        const std::vector<KorvaneV4::GameOption> options = KorvaneV4::load_game_options(file);
        if (options.empty())
            return;
        const std::string values =
            KorvaneV4::game_options_values_path(state.memcard_dir, state.game.id).string();
        // Entry i of each array describes options[i]. The names are pointers into the strings of
        // options, so that vector must not change before the call below.
        std::vector<uint32_t> addrs;
        std::vector<uint8_t> sizes;
        std::vector<const char *> names;
        std::vector<int32_t> vmin, vmax;
        for (const KorvaneV4::GameOption &o : options) {
            addrs.push_back(o.address);
            sizes.push_back(static_cast<uint8_t>(o.size));
            names.push_back(o.name.c_str());
            // An option without a range gets the whole int32 span, so its limits exclude no value.
            vmin.push_back(o.has_range ? static_cast<int32_t>(o.min) : INT32_MIN);
            vmax.push_back(o.has_range ? static_cast<int32_t>(o.max) : INT32_MAX);
        }
        const int count = static_cast<int>(options.size());
        game_options_configure(values.c_str(), addrs.data(), sizes.data(), names.data(), vmin.data(), vmax.data(),
                               count);
        std::printf("korvane: game options persistence armed (%d field(s)) -> %s\n", count, values.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvane: game_options.toml ignored: %s\n", e.what());
    }
}

// Collects what the worker needs before its thread starts, while the launcher has not yet run.
// memcard_dir has to be final enough to serve as the state directory by then.
OverlayWorkerInputs overlay_inputs(const LaunchState &state, const char *argv0)
{
    const KorvaneV4::RuntimeConfig &r = state.game.runtime;
    OverlayWorkerInputs in;
    in.argv0 = argv0;
    in.project_root = state.game.project_root;
    in.state_dir = state.memcard_dir;
    in.game_id = state.game.id;
    in.capture_history = r.overlay_capture_history;
    in.capture_persist_dir = r.overlay_capture_persist_dir;
    in.codegen_hash = KorvaneV4::overlay_codegen_config_hash(state.game);
    in.native_block = r.overlay_native_block;
    in.backend_request = r.overlay_backend;
    in.game_config_file = state.game_config_path.c_str();
    in.gcc_command = r.overlay_autocompile_cmd;
    in.has_gcc_command = r.has_overlay_autocompile_cmd;
    in.tcc_command = r.overlay_autocompile_cmd_tcc;
    in.has_tcc_command = r.has_overlay_autocompile_cmd_tcc;
    return in;
}

/* Mod-facing knobs back to their start values before the plugins run. */
void reset_mod_knobs(LaunchState &state)
{
    // In these override knobs -1 means that no plugin asked for anything; apply_mod_choices acts
    // only on values of 0 and above.
    for (int p = 0; p < 2; ++p) {
        g_mod_controller_policy[p] = PsxControllerPolicy{nullptr, 1, 1};
        g_mod_controller_mode_override[p] = -1;
    }
    g_mod_load_wall_multiplier = -1;
    g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = -1;
    g_mod_disc_instant_rate = -1;
    // Restored from the configured value because apply_mod_choices may switch the sink on for a
    // mod.
    g_turbo_audio_sink_enabled = state.turbo_audio_sink_configured;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    g_turbo_loads_enabled = 0;
    g_frame_interpolation_blend = 0;
}

/* What the activation plugins asked for, applied over the launch choices. */
void apply_mod_choices(LaunchState &state)
{
    for (int p = 0; p < 2; ++p)
        if (g_mod_controller_mode_override[p] >= 0)
            state.player_mode[p] = g_mod_controller_mode_override[p];
    // Zero means uncapped and 1 or more is a multiplier. For example, 4 with no release count
    // switches turbo loads on, keeps the 6 release frames from reset_mod_knobs, and also enables
    // the audio sink because 4 is above 1; 0 leaves the sink as configured.
    if (g_mod_load_wall_multiplier >= 0) {
        g_turbo_loads_enabled = 1;
        g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
        if (g_mod_load_release_frames >= 0)
            g_turbo_load_release_frames = g_mod_load_release_frames;
        if (g_mod_load_wall_multiplier > 1)
            g_turbo_audio_sink_enabled = 1;
        if (g_mod_load_wall_multiplier >= 1)
            std::printf("korvane: mod selected %dx load acceleration (%d release frames)\n",
                        g_mod_load_wall_multiplier, g_turbo_load_release_frames);
        else
            std::printf("korvane: mod selected uncapped load acceleration (%d release frames)\n",
                        g_turbo_load_release_frames);
    }
    text_xlate_set_language(state.language.c_str());
}

// Runs after the settings, the launcher and the mods, so the command line has the last word. The
// memory card directory is set a second time in case state changed since create_memcard_dir, which
// has already created it.
void apply_cli_overrides(LaunchState &state, const char *argv0)
{
    // A negative override means the command line named no renderer.
    if (state.cli.renderer_override >= 0)
        g_video_renderer = state.cli.renderer_override;
    if (state.cli.has_window_title)
        state.window_title = state.cli.window_title;
    if (state.cli.has_memcard_dir) {
        state.memcard_dir = cli_memcard_dir(state.cli.memcard_dir, argv0);
        state.card1.clear();
        state.card2.clear();
    }
}

}  // namespace

int korvane_main(int argc, char **argv)
{
    // argc may be 0, and argv[0] is then a null pointer.
    const char *argv0 = argc > 0 ? argv[0] : "korvane";
    begin_output();
    launcher_boot_timing_mark("host:main_enter");
    psx_crash_trace_install_handlers();
    launcher_boot_timing_mark("host:crash_handlers");

    LaunchState state;
    // Each source overwrites the one before: defaults, then the environment, then the command
    // line, which receives the same netplay record.
    psx_netplay_config_defaults(&state.netplay);
    psx_netplay_apply_env(&state.netplay);

    parse_command_line(argc, argv, state.cli, state.netplay);
    // The environment switch also skips the launcher, and it is read before g_headless is set so
    // that both ways of asking end in the same flag.
    if (env_switch_on("PSX_HEADLESS")) {
        state.cli.headless = true;
        state.cli.skip_launcher = true;
    }
    g_headless = state.cli.headless ? 1 : 0;

    g_active_config_path = locate_game_config(state.cli, argv0);
    // Having no game.toml is allowed and leaves has_game false; one that was located but does not
    // load refuses the launch.
    if (!g_active_config_path.empty()) {
        std::string error;
        if (!KorvaneV4::load_game_config(g_active_config_path, state.game, error)) {
            std::fprintf(stderr, "korvane: failed to load --game %s: %s\n", g_active_config_path.c_str(),
                         error.c_str());
            return 1;
        }
        state.has_game = true;
        state.game_config_path = g_active_config_path;
        apply_game_config(state);
        std::printf("korvane: loaded game config %s (%s, %s)\n", g_active_config_path.c_str(),
                    state.game.name.c_str(), state.game.id.c_str());
    }
    launcher_boot_timing_mark("host:game_config_done");

    // Comes after apply_game_config, so values the player set replace those of the game. The reset
    // of mod-owned values follows both files, so neither can leave its own value there.
    read_settings_file(state, argv0);
    reset_mod_owned_values();
    apply_late_env_overrides();
    if (!create_memcard_dir(state, argv0))
        return 1;
    // Waits for create_memcard_dir because the option values are stored under that directory.
    if (state.has_game)
        arm_game_options(state);

    std::string mod_error;
    // A failure here is not fatal: it is printed and queued as a launcher notice. The refusals
    // come later, at commit or at the clearing for netplay.
    if (!KorvaneV4::mod_runtime_initialize(exe_dir(argv0) / "mods", state.game.id, state.game.entry_pc,
                                           state.game.exe_path, mod_error)) {
        std::fprintf(stderr, "korvane: mods unavailable: %s\n", mod_error.c_str());
        state.launcher_notices.push_back("Mods unavailable: " + mod_error);
    }
    for (const std::string &warning : KorvaneV4::mod_runtime_scan_warnings())
        state.launcher_notices.push_back("Mod package ignored: " + warning);

    launcher_boot_timing_mark("host:pre_overlay_worker");
    // Both objects must outlive the thread, and destroying a joinable std::thread ends the
    // process. So no return may be added between the start and a join; the closed-launcher path
    // joins as well. Without a game or overlay cache the thread object stays empty.
    std::thread worker;
    std::exception_ptr worker_error;
    if (state.has_game && state.overlay_cache)
        worker = overlay_worker_start(overlay_inputs(state, argv0), worker_error);

    // Closing the launcher is a normal exit with code 0, so the worker's result is ignored; the
    // join is still required.
    if (launcher_handoff(state, argv0) == LauncherHandoff::Closed) {
        (void)overlay_worker_join(worker, worker_error);
        SDL_Quit();
        psx_soft_exit_now(); /* a signal closed the window: the report names it */
        return 0;
    }

    if (overlay_worker_join(worker, worker_error) != 0)
        return 1;

    // With no game and no disc named, the path stays empty and start-up goes on with the BIOS
    // alone. A game whose disc cannot be resolved is refused.
    if (state.cli.has_disc || state.has_game || !state.disc_path.empty()) {
        const fs::path disc = resolve_disc_for_runtime(state.disc_path, state.cli.has_disc ? state.cli.disc_path.c_str()
                                                                                           : nullptr,
                                                       std::string(), argv0);
        state.disc_path = disc.string();
        if (state.has_game && state.disc_path.empty()) {
            std::fprintf(stderr, "korvane: no disc image selected; exiting.\n");
            return 1;
        }
    }

    // Netplay runs without mods; otherwise the selection is committed against the disc, which is
    // why the disc has to be resolved first.
    if (state.netplay.enabled) {
        if (!KorvaneV4::mod_runtime_clear_for_netplay(mod_error)) {
            std::fprintf(stderr, "korvane: cannot clear mods for netplay: %s\n", mod_error.c_str());
            return 1;
        }
    } else if (!KorvaneV4::mod_runtime_commit(state.disc_path, mod_error)) {
        std::fprintf(stderr, "korvane: cannot launch with selected mods: %s\n", mod_error.c_str());
        return 1;
    }

    // The order matters: the knobs are cleared, the plugins write them, the results are copied
    // over the launch choices, and the command line is applied last. Clearing any later would wipe
    // what the plugins asked for.
    reset_mod_knobs(state);
    mod_runtime_activate_plugins();
    apply_netplay_local_viewport_aspect(state.netplay.enabled ? 1 : 0);
    apply_mod_choices(state);
    apply_cli_overrides(state, argv0);

    const fs::path bios =
        resolve_bios_for_runtime(state.cli.bios_path.c_str(), argv0, state.cli.bios_given);
    if (bios.empty()) {
        std::fprintf(stderr, "korvane: no BIOS selected; exiting.\n");
        return 1;
    }
    // Only this local copy is redirected to the mod's disc; state.disc_path goes on naming the
    // stock image.
    std::string mount = state.disc_path;
    const fs::path mod_disc = KorvaneV4::mod_runtime_effective_disc_path();
    if (!mod_disc.empty()) {
        std::printf("korvane: stock disc remains %s; mounting private mod cache %s\n", state.disc_path.c_str(),
                    mod_disc.c_str());
        mount = mod_disc.string();
    }
    std::printf("korvane runtime: loading BIOS from %s%s\n", bios.c_str(), "");
    reset_for_boot();
    // The image has to pass this check before memory_init loads it.
    if (!validate_bios_for_launch(bios)) {
        std::fprintf(stderr, "korvane: BIOS activate failed for %s%s\n", bios.c_str(), "");
        return 1;
    }
    memory_init(bios.c_str());
    return run_machine(state, bios, mount, argv0);
}
