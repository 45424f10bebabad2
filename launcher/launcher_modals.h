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

// A modal open exactly while `flag` is set: opened (again after ImGui
// closed it) and centred when it appears, `width` px wide when above 0,
// else sized to its content; a flag cleared while it is open closes it in
// that frame. close_button (may be null) gets the title bar's close box.
// True when the modal is drawn: then launcher_end_flag_modal follows, with
// the flag as it stands after the modal's own buttons.
bool launcher_begin_flag_modal(const char *title, bool flag, float width = 0.0f, bool *close_button = nullptr);
void launcher_end_flag_modal(bool flag);

// The BIOS modals' "Generate & rebuild…": an image is set and the host
// gave either of its prepare callbacks.
bool launcher_bios_generate_available(const LauncherModel *model);

#endif
