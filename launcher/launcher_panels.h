// launcher_panels.h: the fixed registry of launcher panels. The Dashboard,
// Settings and Controller views are composed of registry rows named by the
// console profile's panel lists, each row drawn only while its availability
// predicate accepts the model.
#ifndef KORVANE_LAUNCHER_LAUNCHER_PANELS_H
#define KORVANE_LAUNCHER_LAUNCHER_PANELS_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

enum LauncherPanelColumn { LAUNCHER_PANEL_LEFT = 0, LAUNCHER_PANEL_MIDDLE = 1, LAUNCHER_PANEL_RIGHT = 2 };

struct LauncherPanel {
    const char *id; // null ends the registry
    int view;       // LAUNCHER_VIEW_*
    int column;     // LauncherPanelColumn; the views place their panels themselves
    bool (*available)(const LauncherModel *model); // null: always
    // Null until the panel's screen exists; such a row is listed but draws
    // nothing.
    void (*draw)(LauncherModel *model, const LauncherTheme &theme);
};

// The first row; the rows end with one whose id is null.
const LauncherPanel *launcher_panels_all();
// The row with that id; null for an unknown or null id.
const LauncherPanel *launcher_panel_find(const char *id);
// 0 for a null row, 1 for a row without predicate, else the predicate's answer.
int launcher_panel_available(const LauncherPanel *row, const LauncherModel *model);
// The row for id when id is listed in the null-terminated panel_ids and
// the row is available; null otherwise (also for a null list or id).
const LauncherPanel *find_composed(const char *const *panel_ids, const char *id, LauncherModel *model);
// Draws the row when it exists, is available and has a screen.
void launcher_panel_draw(const LauncherPanel *row, LauncherModel *model, const LauncherTheme &theme);

#endif
