/* psx_pad_binds.h: the PS1 pad profiles of input.ini: the pad profile
** store (pad_binds.h) with the PS1 description kPsxPadLayout. Each call is
** the tui_pad_binds_ call of the same suffix; `path` is the input.ini path. */
#ifndef KORVANE_LAUNCHER_PSX_PAD_BINDS_H
#define KORVANE_LAUNCHER_PSX_PAD_BINDS_H

#include "launcher/pad_binds.h"

#ifdef __cplusplus
extern "C" {
#endif

const PadBindsStore *tui_psx_pad_binds_init(const char *path);
void tui_psx_pad_binds_label(const char *path, const char *guid, int index, char *dst, int capacity);
int tui_psx_pad_binds_set(const char *path, const char *guid, int index, int type, int code, int direction);
int tui_psx_pad_binds_reset(const char *path, const char *guid);
int tui_psx_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
int tui_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
int tui_psx_pad_binds_rename(const char *path, const char *guid, const char *name);
int tui_psx_pad_binds_delete(const char *path, const char *guid);
int tui_psx_pad_binds_known_count(const char *path);
int tui_psx_pad_binds_known_at(const char *path, int i, char *guid_out, int guid_capacity, char *name_out, int name_capacity);
void tui_psx_pad_binds_name(const char *path, const char *guid, char *dst, int capacity);
int tui_psx_pad_binds_name_is_custom(const char *path, const char *guid);
int tui_psx_pad_binds_deadzone(const char *path, const char *guid);

#ifdef __cplusplus
}
#endif

#endif
