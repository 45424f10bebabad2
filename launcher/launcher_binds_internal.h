/* launcher_binds_internal.h: what the binding model's files share. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_BINDS_INTERNAL_H
#define KORVANE_LAUNCHER_LAUNCHER_BINDS_INTERNAL_H

#include "launcher/launcher_model.h"

#include "launcher/launcher_input.h"

#include <string>
#include <vector>

enum { BINDS_SOURCE_KEYBOARD = 1, BINDS_SOURCE_GAMEPAD = 2 };

/* The model's console tag; "" without a profile. */
const char *binds_tag(const LauncherModel *model);
bool binds_is_psx(const LauncherModel *model);
/* keybinds.ini's path for the PS1 ("keybinds.ini" when none was set) and
** input.ini beside it. */
const char *binds_psx_keybinds_path(void);
std::string binds_psx_pad_path(void);
/* The connected pads with names and GUIDs cleaned of control characters,
** so what the model shows is what the files hold; none for a missing list. */
std::vector<LauncherPadInfo> binds_clean_pads(const LauncherPadInfo *pads, int pad_count);
/* An empty name or "Gamepad": the launcher has no name to show. */
bool binds_is_placeholder_name(const char *name);

/* Held for the length of one model operation: a binding-file write that
** failed meanwhile becomes the model's status line ("Could not save <file
** name>: <reason>."), even when a later write of the same change worked. */
class BindsWriteReport {
public:
    explicit BindsWriteReport(LauncherModel *model);
    ~BindsWriteReport();
    BindsWriteReport(const BindsWriteReport &) = delete;
    BindsWriteReport &operator=(const BindsWriteReport &) = delete;

private:
    LauncherModel *model_;
    unsigned failures_before_;
};

#endif
