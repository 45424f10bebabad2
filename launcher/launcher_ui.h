// launcher_ui.h: one launcher frame: the themed background, the header with
// the view buttons, the body of the current view, the footer with Play and
// every modal. Drawn from the model alone, once per frame between ImGui's
// new frame and render; needs g_th.
#ifndef KORVANE_LAUNCHER_LAUNCHER_UI_H
#define KORVANE_LAUNCHER_LAUNCHER_UI_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

#include <cstddef>

// width: the window's logical width (the Dashboard lays out by it).
void draw_ui(LauncherModel *model, const LauncherTheme &theme, int width);
// The footer of every view but Netplay and Lobby: the Dashboard's
// skip-launcher box, the Settings view's Restore Defaults, NETPLAY and Play.
void draw_footer(LauncherModel *model, const LauncherTheme &theme);

// Why a disabled Play button is disabled, first reason first: a format
// with at most one %s, which takes *noun (the host's image noun, else
// "ROM").
const char *launcher_play_blocked_reason(const LauncherModel *model, const char **noun);
// That reason as the Play button's tooltip shows it, the noun filled in.
void launcher_play_blocked_text(const LauncherModel *model, char *out, size_t out_size);

// The body of the current view (launcher_views.cpp).
void draw_view_body(LauncherModel *model, const LauncherTheme &theme, int width);
// Forgets the views' edit state; once per launcher run.
void launcher_views_reset();

#endif
