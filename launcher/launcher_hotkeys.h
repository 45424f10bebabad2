/* launcher_hotkeys.h: the seventeen launcher hotkeys in section KeyMap of
** config.ini, and the two binding-file paths every binding store derives
** from. The runtime reads eight of the same actions at start
** (frontend/host_keymap.h), so a value is one binding: the prefixes
** "Ctrl+", "Alt+", "Shift+" in that order, then SDL's key name (in the file
** form of config/keybinds_scancodes.h: "Comma" for ","). */
#ifndef KORVANE_LAUNCHER_LAUNCHER_HOTKEYS_H
#define KORVANE_LAUNCHER_LAUNCHER_HOTKEYS_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LAUNCHER_HOTKEY_TEXT_BYTES 64 /* a binding text keeps at most 63 characters */

/* The paths of config.ini and of the console kind's keyboard binds file
** (null or empty: the default file name in the working directory). Set once
** per launcher run by the binding model's load. */
void launcher_binds_set_paths(const char *config_path, const char *keybinds_path);
/* config.ini's path: the one set, else "config.ini". */
const char *launcher_binds_config_path(void);
/* The keyboard binds path set, else "". */
const char *launcher_binds_keybinds_path(void);

/* The binding text of a captured key: "" for key 0 or a key SDL cannot
** name; Ctrl, Alt and Shift of the SDL modifier state (either side) become
** prefixes, every other modifier is ignored. */
void launcher_hotkey_binding_text(int32_t key, uint16_t modifiers, char *dst, size_t capacity);
/* Writes hotkey `index` (0..LAUNCHER_HOTKEYS - 1) into KeyMap of config.ini and shows it in
** hotkey_texts ("(unbound)" for an empty text). A failed write puts
** "Could not save <file name>: <reason>." in the model's status_message.
** 1 when written. */
int launcher_binds_set_hotkey(LauncherModel *model, int index, int32_t key, uint16_t modifiers);
/* hotkey_texts from the defaults, then from KeyMap of config.ini. */
void launcher_binds_load_hotkeys(LauncherModel *model);

#ifdef __cplusplus
}
#endif

#endif
