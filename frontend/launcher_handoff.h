/* launcher_handoff.h: the launcher window as a step of start-up. Before the
** window opens the host fills the launcher's settings and game-info records
** from the launch state; after Play it reads the settings record back into
** the launch state and the frontend settings and saves settings.toml and
** the bios.cfg and disc.cfg caches. Main thread only. */
#ifndef KORVANE_FRONTEND_LAUNCHER_HANDOFF_H
#define KORVANE_FRONTEND_LAUNCHER_HANDOFF_H

#include "frontend/startup_state.h"
#include "launcher/launcher_entry.h"

#include <string>

/* The launcher's entry point as the hand-off calls it (tests stand in a
** player that edits the records). */
using LauncherRunWindowFn = int (*)(const char *title, TelvarLauncherCSettings *settings,
                                    const TelvarLauncherCGameInfo *game, const char *exe_dir, const char *disc_path,
                                    char *status, size_t status_bytes);

enum class LauncherHandoff {
    Skipped,   /* not opened (skip rules, or SDL could not start) */
    Continued, /* opened; Play read back, or a failure or relaunch changed nothing */
    Closed,    /* the player closed it: start-up ends with exit code 0 */
};

/* Runs the hand-off for this launch. On Closed "korvane: launcher closed;
** exiting." has been printed; the caller joins its worker, quits SDL and
** returns 0. */
LauncherHandoff launcher_handoff(LaunchState &state, const char *argv0,
                                 LauncherRunWindowFn run = telvar_launcher_run_window);

/* "(USA)", "(Europe)" or "(Japan)" from game.toml's region when set, else
** from the game id's prefix; empty when neither tells. */
std::string launcher_region_tag(const std::string &region, const std::string &game_id);

/* A dead zone (0..32767) as the launcher's percent, and back. */
int launcher_deadzone_percent(int deadzone);
int launcher_deadzone_from_percent(int percent);

#endif
