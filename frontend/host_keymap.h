/* host_keymap.h: the nine host actions and their keyboard bindings, read from
** the [KeyMap] section of config.ini with built-in defaults. */
#ifndef KORVANE_FRONTEND_HOST_KEYMAP_H
#define KORVANE_FRONTEND_HOST_KEYMAP_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

enum HostKeymapAction {
    HOST_ACTION_FULLSCREEN = 0,
    HOST_ACTION_TURBO,
    HOST_ACTION_VOLUME_UP,
    HOST_ACTION_VOLUME_DOWN,
    HOST_ACTION_DISPLAY_PERF,
    HOST_ACTION_REWIND,
    HOST_ACTION_SAVE_STATE_MENU,
    HOST_ACTION_SCANLINES,
    HOST_ACTION_TURBO_TOGGLE,
    HOST_ACTION_COUNT
};

/* 0 when the file was read; otherwise (no path, or it cannot be opened) the
** defaults are loaded and 1 is returned. */
int host_keymap_load(const char *path);
/* Start-up's load: config.ini in the executable directory when that is a
** regular file, else config.ini in the working directory when that is one,
** else the defaults alone. */
int host_keymap_load_for_exe(const char *argv0);
bool host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t modifiers);
bool host_keymap_match(int action, int32_t keycode, uint32_t modifiers);
/* keys: SDL's keyboard state array, indexed by scancode. */
bool host_keymap_down(int action, const bool *keys, uint32_t modifiers);
const char *host_keymap_label(int action, char *buffer, size_t size);
/* Bindings of an action, for the launcher and tests. */
int host_keymap_binding_count(int action);

#endif
