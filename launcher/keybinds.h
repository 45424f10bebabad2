/* keybinds.h: the generic two-player keyboard binds in keybinds.ini, for
** every console kind without a store of its own. 16 buttons per player (a
** SNES set plus l2, r2, l3, r3), SDL scancodes, 0 unbound. Read once at
** init; a change is written only by an explicit save. Players: 2 is the
** second, any other value the first. */
#ifndef KORVANE_LAUNCHER_KEYBINDS_H
#define KORVANE_LAUNCHER_KEYBINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TELVARUI_KEYBINDS_BUTTONS 16

/* keybinds.ini in the folder of `path` (a path with "/" or "\"), else in
** the working directory; written with the current bindings when missing,
** else read. 0 when the missing file could not be written
** (launcher_binds_write_error says why). */
int telvarui_keybinds_init(const char *path);
/* Writes the whole file ("keybinds.ini" before any init); 1 when written. */
int telvarui_keybinds_save(void);
int32_t telvarui_keybinds_get_button(int player, int button);
void telvarui_keybinds_set_button(int player, int button, int32_t code);
void telvarui_keybinds_reset_player(int player);
/* The 32 codes: player 1's 16, then player 2's. */
int32_t *telvarui_keybinds_get(void);
int telvarui_keybinds_button_count(void);
const char *telvarui_keybinds_button_name(int button);
/* The SNES-style button mask of held keys (`keys`: one byte per scancode,
** nonzero held): r 0x1, l 0x2, x 0x4, a 0x8, right 0x10, left 0x20,
** down 0x40, up 0x80, start 0x100, select 0x200, y 0x400, b 0x800. */
uint32_t telvarui_keybinds_read_player(const uint8_t *keys, int player);

/* Back to the defaults and no path (tests). */
void telvarui_keybinds_unload(void);

#ifdef __cplusplus
}
#endif

#endif
