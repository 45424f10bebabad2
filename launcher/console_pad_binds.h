/* console_pad_binds.h: the SNES and N64 pad profiles of input.ini: the pad
** profile store (pad_binds.h) with kSnesPadLayout or kN64PadLayout. Each call is
** the tui_pad_binds_ call of the same suffix ("source" is its "label"). */
#ifndef KORVANE_LAUNCHER_CONSOLE_PAD_BINDS_H
#define KORVANE_LAUNCHER_CONSOLE_PAD_BINDS_H

#include "launcher/pad_binds.h"

#ifdef __cplusplus
extern "C" {
#endif

const PadBindsStore *tui_snes_pad_binds_init(const char *path);
void tui_snes_pad_binds_label(const char *path, const char *guid, int index, char *dst, int capacity);
int tui_snes_pad_binds_set(const char *path, const char *guid, int index, int type, int code, int direction);
int tui_snes_pad_binds_reset(const char *path, const char *guid);
int tui_snes_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
int tui_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
int tui_snes_pad_binds_rename(const char *path, const char *guid, const char *name);
int tui_snes_pad_binds_delete(const char *path, const char *guid);
int tui_snes_pad_binds_known_count(const char *path);
int tui_snes_pad_binds_known_at(const char *path, int i, char *guid_out, int guid_capacity, char *name_out,
                                int name_capacity);
void tui_snes_pad_binds_name(const char *path, const char *guid, char *dst, int capacity);
int tui_snes_pad_binds_name_is_custom(const char *path, const char *guid);
int tui_snes_pad_binds_deadzone(const char *path, const char *guid);
/* The store index of launcher row 0..11 (up, down, left, right, a, b, x, y,
** l, r, start, select); -1 outside. */
int tui_snes_pad_binds_index_from_ui(int row);
/* The current source word of an old one ("l1" -> "leftshoulder"), matched
** ignoring case; null when it has none. */
const char *tui_snes_pad_binds_legacy_token(const char *old_token);

const PadBindsStore *tui_n64_pad_binds_init(const char *path);
void tui_n64_pad_binds_source(const char *path, const char *guid, int index, char *dst, int capacity);
int tui_n64_pad_binds_set(const char *path, const char *guid, int index, int type, int code, int direction);
int tui_n64_pad_binds_reset(const char *path, const char *guid);
int tui_n64_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
int tui_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
int tui_n64_pad_binds_rename(const char *path, const char *guid, const char *name);
int tui_n64_pad_binds_delete(const char *path, const char *guid);
int tui_n64_pad_binds_known_count(const char *path);
int tui_n64_pad_binds_known_at(const char *path, int i, char *guid_out, int guid_capacity, char *name_out,
                               int name_capacity);
void tui_n64_pad_binds_name(const char *path, const char *guid, char *dst, int capacity);
int tui_n64_pad_binds_name_is_custom(const char *path, const char *guid);
int tui_n64_pad_binds_deadzone(const char *path, const char *guid);

#ifdef __cplusplus
}
#endif

#endif
