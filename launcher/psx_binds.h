/* psx_binds.h: the launcher's PS1 keyboard bindings in keybinds.ini.
** Five players, 24 pad inputs, a primary and an alternate key per input.
** The runtime reads the same file at start (config/keybinds.h), so every
** change rewrites the whole file at once, through the atomic writer.
** Key codes: 0 unbound, an SDL scancode (1..512), 513..517 Mouse1..Mouse5.
** Players are 0..4, inputs 0..23 (kPsxKbKeyName order: up, down, left,
** right, triangle, circle, cross, square, l1, l2, r1, r2, l3, r3, start,
** select, ls_up .. ls_right, rs_up .. rs_right); slot 1 is the alternate,
** any other slot the primary. A null path means "keybinds.ini". Calls that
** write return 1, or 0 when nothing was changed or the write failed
** (launcher_binds_write_error says why). */
#ifndef KORVANE_LAUNCHER_PSX_BINDS_H
#define KORVANE_LAUNCHER_PSX_BINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BINDS_PLAYERS 5
#define PSX_BINDS_INPUTS 24

/* Loads the file again (defaults first; a missing file is written with
** them). 0 when a write it needed failed. */
int tui_psx_binds_init(const char *path);
int32_t tui_psx_binds_get_slot(const char *path, int player, int input, int slot);
/* A nonzero code is held by one input and slot of a player at most: the
** others that held it are cleared. */
int tui_psx_binds_set_slot(const char *path, int player, int input, int slot, int32_t code);
int32_t tui_psx_binds_get(const char *path, int player, int input);
int tui_psx_binds_set(const char *path, int player, int input, int32_t code);
int tui_psx_binds_save(const char *path);
/* The player's primaries back to the defaults, its alternates cleared. */
int tui_psx_binds_reset(const char *path, int player);
int psx_kb_write_ini(const char *path);
/* SDL scancode names as the runtime's table spells them (with the file
** words of config/keybinds_scancodes.h), else SDL's current names, else the
** short words "enter", "lshift", "esc", "mouse1", "lmb", ...; 0 for
** anything else. */
int32_t psx_kb_name_to_scancode(const char *name);

/* Forgets the loaded bindings (tests: the store loads again on next use). */
void tui_psx_binds_unload(void);

#ifdef __cplusplus
}
#endif

#endif
