// launcher_setup.h: the first-run setup wizard, the job progress modal and
// the Assist Tools view. The wizard and the progress modal show only for a
// host that offers first-run setup and its job callbacks (model->setup_host);
// the host frontend of this system offers none, so they never show there.
// The launcher itself downloads and runs nothing: every install, preparation
// and rebuild is the host's callback, started through the model.
#ifndef KORVANE_LAUNCHER_LAUNCHER_SETUP_H
#define KORVANE_LAUNCHER_LAUNCHER_SETUP_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

#include <cstddef>

// Once per frame, first among the modals: polls the job and draws the
// wizard "First-run setup" or, while a job runs, the progress modal.
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);
// "Setup progress": opened, centred and drawn every frame while a job runs.
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme);
// The body of the Assist Tools view.
void draw_assist_tools(LauncherModel *model, const LauncherTheme &theme);

// The progress modal's status text cut to fit two lines of wrap_width:
// the longest prefix ending on a UTF-8 character boundary that fits with
// "…" after it; the whole text when it fits. Needs an ImGui frame (it
// measures with the current font).
void setup_fit_status(const char *text, float wrap_width, char *out, size_t capacity);
// The progress bar's fill: the job's fraction when it reports one, else
// the model's sweeping pulse.
float setup_progress_fill(const LauncherModel *model);

#endif
