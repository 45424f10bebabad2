// launcher_tpak_panel.h: the transfer paks of a console that has them (the
// N64 profile's Dashboard panel "tpak"): one tile per pak with the inserted
// cartridge's picture and name, and the "Transfer Pak" modal where the
// cartridge and its battery save are chosen. The PS1 profile lists no such
// panel and its host offers no paks. Tiles ask for the modal through a
// request the modal takes on its next draw.
#ifndef KORVANE_LAUNCHER_LAUNCHER_TPAK_PANEL_H
#define KORVANE_LAUNCHER_LAUNCHER_TPAK_PANEL_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// The registry's draw operation of "tpak": the tiles side by side.
void panel_tpak_draw(LauncherModel *model, const LauncherTheme &theme);
// Pak 0..3's tile; the Controller view draws its player's one too.
void draw_tpak_tile(LauncherModel *model, const LauncherTheme &theme, int pak);
// Once per frame among the modals.
void draw_tpak_modal(LauncherModel *model, const LauncherTheme &theme);

// The pak whose modal a tile asked for, and the pak the open modal shows;
// -1 none.
extern int g_tpak_open_req;
extern int g_tpak_modal_slot;
// Both back to -1; once per launcher run.
void launcher_tpak_panel_reset();

#endif
