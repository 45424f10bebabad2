// launcher_controller_internal.h: what the Controller view's two source
// files share: the binding section (launcher_controller_binds.cpp) and the
// small pieces both draw with.
#ifndef KORVANE_LAUNCHER_LAUNCHER_CONTROLLER_INTERNAL_H
#define KORVANE_LAUNCHER_LAUNCHER_CONTROLLER_INTERNAL_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// Input sources of settings.input_source.
enum { CONTROLLER_SOURCE_NONE = 0, CONTROLLER_SOURCE_KEYBOARD = 1, CONTROLLER_SOURCE_GAMEPAD = 2 };

// Section 6 of the view: the binding tables of player p (0..7).
void draw_controller_bindings(LauncherModel *model, const LauncherTheme &theme, int player);
void controller_bindings_reset();

bool controller_is_psx(const LauncherModel *model);
// The player uses a gamepad the stores know by its identity.
bool controller_on_identified_pad(const LauncherModel *model, int player);
// The profile's name of input `index`, "?" when it has none.
const char *controller_input_name(const LauncherModel *model, int index);
// A line of text in a colour, aligned to the frame padding.
void controller_status(const ImVec4 &colour, const char *text);

#endif
