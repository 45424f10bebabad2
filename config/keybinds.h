/* keybinds.h: keyboard and mouse bindings of up to five PS1 pads (keybinds.ini).
** Binding codes: 0 unbound, 1..511 a keyboard scancode (index into the host's
** keyboard state array), 513..517 mouse buttons 1..5. */
#ifndef KORVANE_CONFIG_KEYBINDS_H
#define KORVANE_CONFIG_KEYBINDS_H

#include <stdbool.h>
#include <stdint.h>

#define PSX_KEYBINDS_PLAYERS 5
#define PSX_KEYBINDS_BUTTONS 24
/* The largest keybinds.ini read (the written file is about 4 KiB). */
#define PSX_KEYBINDS_FILE_MAX_BYTES (256u * 1024u)

#ifdef __cplusplus
extern "C" {
#endif

/* Derives the keybinds.ini path from argv[0] (may be null), then loads the
** file, or writes the defaults when there is no file. A file that exists but
** cannot be read (no permission, a FIFO or device) is left alone, and saving
** is refused until an init reads it. */
void psx_keybinds_init(const char *argv0);
/* Writes the tables to the file (to "keybinds.ini" before any init). False,
** with a message, when the save was refused or the write failed. */
bool psx_keybinds_save(void);

/* Queries of the host frame step; `keys` is the host keyboard state array
** (indexed by scancode), player is 1..5. */
int32_t psx_keybinds_pad_word(const bool *keys, int player);
void psx_keybinds_sticks(const bool *keys, int player, uint8_t sticks[4]);
int32_t psx_keybinds_dpad_active(const bool *keys, int player);

int32_t (*psx_keybinds_get(void))[PSX_KEYBINDS_BUTTONS];
int psx_keybinds_button_count(void);
const char *psx_keybinds_button_name(int index);
const char *psx_keybinds_button_label(int index);
int32_t psx_keybinds_get_button(int player, int index);
void psx_keybinds_set_button(int player, int index, int32_t code);
int32_t psx_keybinds_get_button_alt(int player, int index);
void psx_keybinds_set_button_alt(int player, int index, int32_t code);
void psx_keybinds_reset_player(int player);
/* Back to the start-up state: default tables, no path. */
void psx_keybinds_reset(void);

#ifdef __cplusplus
}
#endif

#endif
