/* launcher_adapter.h: what the launcher learns about this PlayStation game:
** the console row, the game-info record the host fills before the window
** opens, and the memory-card inspection callback. Main thread only. */
#ifndef KORVANE_FRONTEND_LAUNCHER_ADAPTER_H
#define KORVANE_FRONTEND_LAUNCHER_ADAPTER_H

#include "launcher/launcher_records.h"

#include <string>

/* The launcher's row for a console: its tag, display name and media noun. */
struct AeConsoleRow {
    const char *tag;
    const char *display_name;
    const char *media_noun;
    int pad_modes_offered;
};
/* The PlayStation row for "psx", "ps1" or "playstation" in any letter case;
** null for any other tag. */
const AeConsoleRow *ae_console_row(const char *tag);

/* The files the launcher's binding screens edit (empty: none); start-up
** sets them, and g_lnch_argv0 (bios_resolve.h) for the icon, before the fill. */
extern std::string g_tui_keybinds_path;
extern std::string g_tui_config_ini_path;

/* Fills a zeroed record for this game. title and region may be null; a null
** label list or a count below 1 stores none. fixed_pad_mode: 1 analog,
** 2 digital. The disc list of a multi-disc game is stored by the caller. */
void ae_fill_psx_launcher_game_info(TelvarLauncherCGameInfo *info, const char *title, const char *region,
                                    int players, int offer_vulkan, int pad_mode_locked, int controller_hidden,
                                    int fixed_pad_mode, const char *const *language_labels, int label_count);

/* The launcher's card inspection: 0 for a null or empty path or a null
** record; otherwise 1 with the card's summary (a missing or short file is
** unformatted with no block in use). */
int ae_memcard_inspect(const char *path, TelvarLauncherCMemcard *out);

#endif
