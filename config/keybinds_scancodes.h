/* keybinds_scancodes.h: key names of the keyboard scancodes, as SDL3 names
** them (USB HID usage numbers). keybinds.ini stores bindings by these names.
** FIXME: when the SDL3 window arrives, call SDL_GetScancodeName and
** SDL_GetScancodeFromName instead; the table is kept identical to them. */
#ifndef KORVANE_CONFIG_KEYBINDS_SCANCODES_H
#define KORVANE_CONFIG_KEYBINDS_SCANCODES_H

#include <stdint.h>

/* The name of scancode `code` (1..511); "" when it has none. */
const char *keybinds_scancode_name(int32_t code);
/* The scancode whose name equals `name` ignoring ASCII case; 0 when none. */
int32_t keybinds_scancode_from_name(const char *name);

#endif
