// launcher_save_panel.h: the Dashboard's "save" panel: one tile per memory
// card (picture, on/off, name, the 15-block strip, Browse and New), or, on
// a console with a battery save, the save row with its password row. The
// game panel draws the save row too.
#ifndef KORVANE_LAUNCHER_LAUNCHER_SAVE_PANEL_H
#define KORVANE_LAUNCHER_LAUNCHER_SAVE_PANEL_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// Set by the Dashboard just before this panel draws when the card tiles are
// to fill the remaining height; the panel clears it when done.
extern bool g_save_fill_h;

// The registry's draw operation of "save".
void panel_save_draw(LauncherModel *model, const LauncherTheme &theme);
// One card tile, slot 0 or 1, into the current window.
void draw_memcard_slot(LauncherModel *model, const LauncherTheme &theme, int slot);
// The battery-save row, with the password row above it when the host keeps
// a game password.
void draw_save_row(LauncherModel *model, const LauncherTheme &theme);

// New's answer for a slot: a file that holds data waits for the panel's
// "Replace the existing card?", any other name becomes a new formatted card.
void launcher_save_panel_new_card(LauncherModel *model, int slot, const char *path);

// Forgets the password being edited and a replacement question waiting for
// an answer; once per launcher run.
void launcher_save_panel_reset();

#endif
