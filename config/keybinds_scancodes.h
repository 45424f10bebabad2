/* keybinds_scancodes.h: key names of the keyboard scancodes, as SDL3 names
** them (USB HID usage numbers). keybinds.ini stores bindings by these names.
** The table is SDL_GetScancodeName's default names but for one: SDL calls
** both 40 and 158 "Return", which reads back as 40, so 158 is "Return2" here
** and in the files the launcher writes. It lives here rather than in SDL
** because config/ does not call SDL, and because the names in the files
** must not follow a keymap: SDL's X11 keyboard renames keys once it starts
** (Application becomes "Menu"). A launcher test keeps it equal to SDL's. */
#ifndef KORVANE_CONFIG_KEYBINDS_SCANCODES_H
#define KORVANE_CONFIG_KEYBINDS_SCANCODES_H

#include <stdint.h>

/* The name of scancode `code` (1..511); "" when it has none. */
const char *keybinds_scancode_name(int32_t code);
/* The scancode whose name equals `name` ignoring ASCII case, the file words
** below included; 0 when none. */
int32_t keybinds_scancode_from_name(const char *name);

/* Binding files split values at "," and cut comments at "#" and ";", so the
** keys whose SDL names hold one of them are written as words: "," "Comma",
** "Keypad ," "Keypad Comma", "#" "Hash", "Keypad #" "Keypad Hash", ";"
** "Semicolon". keybinds_key_file_name gives the word for such a name and the
** name itself otherwise; keybinds_key_sdl_name gives the SDL name of a word
** (ASCII case ignored) and `name` itself otherwise. Every reader and writer of
** keybinds.ini, input.ini and [KeyMap] goes through these two. */
const char *keybinds_key_file_name(const char *sdl_name);
const char *keybinds_key_sdl_name(const char *name);

/* The code of a short key word of hand-written files ("enter", "lshift",
** "esc", "mouse1", "lmb", ...): its first 31 characters compared ignoring
** ASCII case. 0 for "none" and for any other text. */
int32_t keybinds_code_from_alias(const char *name);

#endif
