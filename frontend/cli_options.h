/* cli_options.h: the command line of the program and the few environment
** rules start-up shares with it. Parsing is a pure function of argv and the
** netplay record it fills, so every option can be checked without a launch. */
#ifndef KORVANE_FRONTEND_CLI_OPTIONS_H
#define KORVANE_FRONTEND_CLI_OPTIONS_H

#include "core/env_switch.h" /* env_switch_on, the usual switch rule */
#include "state/netplay_config.h"

#include <cstdint>
#include <string>

struct CliOptions {
    std::string bios_path = "bios/SCPH1001.BIN";
    bool bios_given = false;
    bool has_game = false;
    std::string game_path;
    bool has_disc = false;
    std::string disc_path;
    bool has_memcard_dir = false;
    std::string memcard_dir;
    int debug_port = 0;          // read, never used
    int renderer_override = -1;  // -1 none, 0 software, 1 OpenGL, 2 Vulkan
    bool has_window_title = false;
    std::string window_title;
    bool force_launcher = false;
    bool skip_launcher = false;
    bool headless = false;
};

/* Reads argv[1..argc-1] into options and the netplay record (already holding
** its defaults and environment values). Ignored positional arguments are
** reported on standard error. */
void parse_command_line(int argc, char **argv, CliOptions &options, PsxNetplayConfig &netplay);

/* The switch parsed as an unsigned number in any C base when set and not
** empty, else fallback. */
uint32_t env_number_or(const char *name, uint32_t fallback);
/* A switch that, when present at all, decides on or off by the usual rule;
** returns false and leaves value alone when absent. */
bool env_switch_present(const char *name, int &value);

/* The launcher stays closed: PSX_NO_LAUNCHER set at all (even empty or "0"),
** --no-launcher, headless mode or the player's skip setting; --launcher wins. */
bool launcher_is_skipped(const CliOptions &options, bool settings_skip);

/* Environment overrides read after settings.toml, in their order. */
void apply_late_env_overrides(void);

#endif
