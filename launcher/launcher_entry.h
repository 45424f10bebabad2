/* launcher_entry.h: the launcher window's entry points for the host. The
** host zero-fills a settings record and a game-info record, calls
** telvar_launcher_run_window once on the main thread before the guest
** exists, and on Play reads the committed settings record back. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_ENTRY_H
#define KORVANE_LAUNCHER_LAUNCHER_ENTRY_H

#include <stddef.h>

#include "launcher/launcher_records.h"
#include "launcher/launcher_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TELVAR_LAUNCHER_PLAY = 0,     /* settings committed; status may hold the image path to boot */
    TELVAR_LAUNCHER_CLOSED = 1,   /* the player closed the window: the host's record is as it was */
    TELVAR_LAUNCHER_FAILED = 2,   /* no window: the host starts as if skipped */
    TELVAR_LAUNCHER_RELAUNCH = 3, /* a finished job asks for a relaunch */
};
#define TELVAR_LAUNCHER_STATUS_BYTES 1024

/* Runs the launcher window until Play, close, a relaunch or failure. title
** may be null ("Launcher"); game may be null; exe_dir is not read;
** disc_path (may be null) is the image to preselect. On Play and relaunch
** the settings are committed and status receives the image path to boot
** (at most status_bytes - 1 bytes); on close and failure neither is
** touched. */
int telvar_launcher_run_window(const char *title, TelvarLauncherCSettings *settings,
                               const TelvarLauncherCGameInfo *game, const char *exe_dir, const char *disc_path,
                               char *status, size_t status_bytes);
/* Non-zero keeps SDL initialised after the window closes (the host goes on
** to use it for the game). */
void telvar_launcher_set_preserve_sdl(int preserve);
/* For hosts that relaunch: when the last run ended with a relaunch that named
** an executable, copies its path into out (cut to cap - 1 characters) and
** returns 1; otherwise returns 0 and leaves out alone. */
int telvar_launcher_relaunch_exe(char *out, size_t cap);

#ifdef __cplusplus
}
#endif

#endif
