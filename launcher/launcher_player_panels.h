// launcher_player_panels.h: the Dashboard's "controller" panel: one card per
// visible player with the controller picture, the mode buttons, the input
// source drop-down, Configure and the connection status. The drop-down's
// entries are shared with the Controller view.
#ifndef KORVANE_LAUNCHER_LAUNCHER_PLAYER_PANELS_H
#define KORVANE_LAUNCHER_LAUNCHER_PLAYER_PANELS_H

#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

#include <cstdint>

#define LAUNCHER_SOURCE_ENTRIES 32

// One gamepad of the source list.
struct LauncherSourceEntry {
    char guid[TELVAR_LAUNCHER_PAD_GUID_BYTES]; // the identity players remember
    char name[64];                             // "Controller" when the pad has no name of its own
    uint32_t instance_id;                      // 0 while not connected and never seen
    bool connected;
};

// The registry's draw operation of "controller".
void panel_controller_draw(LauncherModel *model, const LauncherTheme &theme);
// One player's card, player 0..7, `width` wide.
void draw_player_panel(LauncherModel *model, const LauncherTheme &theme, int player, float width);
// The entries of an open source drop-down for the player; the caller opens
// and closes the drop-down.
void draw_source_selectables(LauncherModel *model, int player);

// The gamepads the player may choose, each identity once, at most
// `capacity`: on the PS1 first every remembered pad profile, then the
// player's own remembered pad, then every connected pad with an identity;
// on other consoles only the connected pads. Returns the count.
int launcher_source_entries(const LauncherModel *model, int player, const LauncherPadInfo *pads, int pad_count,
                            LauncherSourceEntry *out, int capacity);

#endif
