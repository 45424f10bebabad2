// launcher_dashboard.h: the launcher's first view: the game panel (the
// picture of the game, whether its image was recognised, its file and the
// Browse button), beside it the controller, identity and save panels and
// below them the transfer paks, as the console profile lists them.
#ifndef KORVANE_LAUNCHER_LAUNCHER_DASHBOARD_H
#define KORVANE_LAUNCHER_LAUNCHER_DASHBOARD_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// Set by the Dashboard just before the game panel draws: the panel fills
// the height of its column.
extern bool g_game_fill_h;

// The Dashboard body; width is the window's logical width (one column
// below 820).
void draw_dashboard(LauncherModel *model, const LauncherTheme &theme, int width);
// The registry's draw operation of "game": draw_game_panel with g_game_fill_h.
void panel_game_draw(LauncherModel *model, const LauncherTheme &theme);
void draw_game_panel(LauncherModel *model, const LauncherTheme &theme, bool fill_height);
// The verdict of a disc console's image: the head line, the disc choice of
// a set and the checklist.
void draw_verdict_block(LauncherModel *model, const LauncherTheme &theme, float width);
// The registry's draw operation of "identity": the online name.
void panel_identity_draw(LauncherModel *model, const LauncherTheme &theme);

#endif
