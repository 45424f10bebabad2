/* console_binds.h: the keyboard (and partly gamepad) bindings other console
** kinds' runners keep in files of their own: the N64 input.cfg, the NES
** keybinds.ini, the Genesis settings.ini and the Game Boy runtime_prefs.ini.
** Each store loads its file on first use (an init reloads it) and rewrites
** it after every change, through the atomic writer; the other lines of the
** file are kept. A file that exists but cannot be read is never replaced.
** Key codes: 0 unbound, else an SDL scancode. Out-of-range arguments read 0
** and change nothing. Setters return 1 when the file was written. */
#ifndef KORVANE_LAUNCHER_CONSOLE_BINDS_H
#define KORVANE_LAUNCHER_CONSOLE_BINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- N64 input.cfg: devices 0 keyboard ("kb"), 1 gamepad ("pad"); 18
** inputs (A, B, Z, START, DPAD_*, L, R, C_*, STICK_*); slots 0 and 1.
** Kinds: 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+,
** 7 joyaxis-. An empty slot is {0, -1}. A null or empty path is "input.cfg". */
#define N64_BINDS_INPUTS 18
void tui_n64_binds_init(const char *path);
void tui_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *code);
int tui_n64_binds_set(const char *path, int device, int input, int slot, int kind, int code);
int tui_n64_binds_reset_device(const char *path, int device);
void tui_n64_binds_label(int kind, int code, char *dst, int capacity);
/* input.ini beside `path`: the N64 pad profiles. */
void tui_n64_pad_binds_path(const char *path, char *dst, int capacity);

/* ---- NES keybinds.ini: players 0 and 1, buttons up, down, left, right, a,
** b, start, select; the light gun's two flags; 12 camera keys. */
#define NES_BINDS_BUTTONS 8
#define NES_CAMERA_BINDS 12
void tui_nes_binds_init(const char *path);
int32_t tui_nes_binds_get(const char *path, int player, int button);
int tui_nes_binds_set(const char *path, int player, int button, int32_t code);
int tui_nes_binds_reset(const char *path, int player);
void tui_nes_zapper_get(const char *path, int *mouse, int *crosshair);
int tui_nes_zapper_set(const char *path, int mouse, int crosshair);
int32_t tui_nes_camera_bind_get(const char *path, int index);
int tui_nes_camera_bind_set(const char *path, int index, int32_t code);
int tui_nes_camera_bind_reset(const char *path);

/* ---- Genesis settings.ini: players 0 and 1 in [input.p1] / [input.p2],
** 12 buttons (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode), a key
** and a pad bind each (kind 0 none, 1 button, 2 axis; direction -1 or +1
** for an axis, else 0). */
#define GENESIS_BINDS_BUTTONS 12
void tui_genesis_binds_init(const char *path);
int32_t tui_genesis_binds_get_key(const char *path, int player, int button);
void tui_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *code, int *direction);
int tui_genesis_binds_set_key(const char *path, int player, int button, int32_t code);
int tui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int code, int value);
int tui_genesis_binds_reset(const char *path, int player);

/* ---- Game Boy runtime_prefs.ini: one player, 8 actions (up, down, left,
** right, a, b, start, select). A null path keeps the store in memory. */
#define GB_BINDS_ACTIONS 8
void tui_gb_binds_init(const char *path);
int32_t tui_gb_binds_get(const char *path, int action);
int tui_gb_binds_set(const char *path, int action, int32_t code);
int tui_gb_binds_reset(const char *path);

/* Forget the loaded store (tests: it loads again on next use). */
void tui_n64_binds_unload(void);
void tui_nes_binds_unload(void);
void tui_genesis_binds_unload(void);
void tui_gb_binds_unload(void);

#ifdef __cplusplus
}
#endif

#endif
