/* launcher_entry_internal.h: the launcher entry's last steps on their own,
** so the result codes can be checked without a window. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_ENTRY_INTERNAL_H
#define KORVANE_LAUNCHER_LAUNCHER_ENTRY_INTERNAL_H

#include <stddef.h>

#include "launcher/launcher_model.h"

/* Turns the frame loop's exit code into the entry's result. Play (1) and
** relaunch (3) commit the working settings into `settings` and write the
** image to boot into out_path (the effective image, else rom_path, else
** empty; cut to out_cap - 1 bytes); a relaunch also keeps the model's
** relaunch path. Any other code returns TELVAR_LAUNCHER_CLOSED with the
** settings record and out_path untouched. */
int launcher_entry_result(int exit_code, const LauncherModel *model, TelvarLauncherCSettings *settings,
                          const char *rom_path, char *out_path, size_t out_cap);

#endif
