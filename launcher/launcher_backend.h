/* launcher_backend.h: the launcher's Dear ImGui frame loop on an open
** launcher window. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_BACKEND_H
#define KORVANE_LAUNCHER_LAUNCHER_BACKEND_H

#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_theme.h"

/* Creates the ImGui context on the window, loads the pictures and fonts and
** draws frames until the model's exit code is set or the window is asked to
** close; then shuts ImGui down. Returns the final exit code (1 Play, 2 quit,
** 3 relaunch). Environment: ZID_SMOKE_FRAMES=<n> draws n frames and quits;
** ZID_NAV_ALWAYS=1 keeps the navigation cursor visible. */
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
/* The gamepads connected at the last poll, refreshed once a frame (the
** runtime's controller port owns the name g_pads). */
extern LauncherPadInfo g_launcher_pads[LAUNCHER_INPUT_MAX_PADS];
extern int g_launcher_pad_count;

/* "Dear ImGui". */
const char *launcher_backend_name(void);

#endif
