// launcher_modals.h: the launcher's confirmation modals. Each is open exactly
// while its model flag is set: reopened when ImGui closed it (by a key) and
// closed in the frame its flag is cleared.
#ifndef KORVANE_LAUNCHER_LAUNCHER_MODALS_H
#define KORVANE_LAUNCHER_LAUNCHER_MODALS_H

#include "launcher/launcher_model.h"

// Draws every modal whose flag is set; needs g_th.
void draw_confirm_modals(LauncherModel *model);

#endif
