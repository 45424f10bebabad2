// launcher_modals.h: the launcher's confirmation modals. Each is open exactly
// while its model flag is set: reopened when ImGui closed it (by a key) and
// closed in the frame its flag is cleared.
#ifndef KORVANE_LAUNCHER_LAUNCHER_MODALS_H
#define KORVANE_LAUNCHER_LAUNCHER_MODALS_H

#include "launcher/launcher_model.h"

// Each draws its modals while their flags are set; draw_ui calls them in
// its modal order (other screens' modals come between them). Need g_th.
// "Switch BIOS?", "BIOS not ready to Play", "Optimize FMV Playback?" and
// "Apply FMV Timing Opt?".
void draw_bios_and_job_modals(LauncherModel *model);
// "Skip the launcher on boot?"
void draw_skip_launcher_modal(LauncherModel *model);
// "Restore default settings?"
void draw_restore_defaults_modal(LauncherModel *model);

// The BIOS modals' "Generate & rebuild…": an image is set and the host
// gave either of its prepare callbacks.
bool launcher_bios_generate_available(const LauncherModel *model);

#endif
