/* startup_state.h: the launch state start-up gathers from the command line,
** game.toml and settings.toml, and the steps that move configuration values
** into the frontend settings and the other subsystems. */
#ifndef KORVANE_FRONTEND_STARTUP_STATE_H
#define KORVANE_FRONTEND_STARTUP_STATE_H

#include "config/game_config.h"
#include "config/user_settings.h"
#include "frontend/cli_options.h"
#include "state/netplay_config.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct LaunchState {
    CliOptions cli;
    PsxNetplayConfig netplay{};

    bool has_game = false;
    KorvaneV4::GameConfig game;
    std::string game_config_path;

    std::string disc_path;
    int selected_disc = 1;  // counted from 1
    std::string memcard_dir;
    std::string card1, card2;
    bool card1_enabled = true, card2_enabled = true;
    bool multitap = true, multitap_analog = true;
    std::string language = "en";
    std::string window_title = "Tarnwick";
    std::string player_device[2] = {"keyboard", "none"};
    int player_mode[2] = {1, 1};
    int player_deadzone[2] = {3277, 3277};
    int global_deadzone = -1;
    bool skip_launcher_setting = false;
    bool settings_named_renderer = false;  // settings.toml chose the renderer
    std::string player_name, lobby_url;

    bool fast_boot = false, bios_hle = false, bios_hle_keep_intro = false;
    bool offer_vulkan = false;
    int turbo_audio_sink_configured = 0;
    std::string disc_speed;
    bool has_instant_budget = false;
    uint32_t instant_budget = 0;
    bool overlay_cache = false;
    /* Start-up trouble the launcher shows (each also printed): a settings
    ** file set aside, mod packages refused. */
    std::vector<std::string> launcher_notices;
};

/* Path of the game.toml to load, or empty: --game as given (a relative name
** looked up from the executable when it exists there), else a found
** "game.toml". */
std::string locate_game_config(const CliOptions &cli, const char *argv0);

/* game.toml values pushed in their fixed order, with their lines. */
void apply_game_config(LaunchState &state);

/* settings.toml values, each only when the file set it, then the rules that
** follow (pad count, locked pad modes). */
void apply_user_settings(LaunchState &state, const KorvaneV4::UserSettings &settings);

/* The disc of a launch among a game's discs. */
struct DiscChoice {
    std::string path;
    int index = 1;
};
DiscChoice choose_launch_disc(const std::vector<std::filesystem::path> &discs, const std::string &current,
                              bool has_selected, int selected, bool cli_disc_given);

/* The four legacy settings mods own, reset with their lines. */
void reset_mod_owned_values(void);

/* The --memcard-dir value made absolute beside the executable and normalised. */
std::string cli_memcard_dir(const std::string &value, const char *argv0);

#endif
