// launcher_controller_view.h: the Controller view: one player's input
// source, gamepad profile, dead zone, mouse and motion settings, the 3D
// camera keys, the button bindings (one at a time or all in a row), the
// light gun and the host's shortcuts. Buttons here only start a capture in
// the model; the frame loop's event routing (launcher_capture.cpp) takes
// the next input and stores it through the binding stores. Binding codes
// are shown through launcher_pad_labels.h.
#ifndef KORVANE_LAUNCHER_LAUNCHER_CONTROLLER_VIEW_H
#define KORVANE_LAUNCHER_LAUNCHER_CONTROLLER_VIEW_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// The registry's draw operation of "controller_config".
void panel_controller_config_draw(LauncherModel *model, const LauncherTheme &theme);
void draw_controller_config_view(LauncherModel *model, const LauncherTheme &theme);

// Forgets the view's edit state (rename buffers, saved notices, Auto Map).
void launcher_controller_view_reset();

#endif
