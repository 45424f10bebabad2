/* launcher_binds.h: the binding model. Connects the launcher's controller
** screens to the binding stores of the console kind being launched (the
** model's profile tag: "psx", "n64", "nes", "genesis", "gb"/"gbc", "snes",
** "gba", anything else the generic keyboard store) and builds the labels
** the screens show: key_labels, alt_key_labels (PS1), pad_labels and
** camera_labels (NES). Players are numbered from 1; a request for another
** console kind, or a player, input or index outside the kind's range,
** changes nothing. PS1 keyboard bindings exist for players 1 to 5 (the
** runtime's keybinds.ini); players 6 to 8 have gamepad bindings only. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_BINDS_H
#define KORVANE_LAUNCHER_LAUNCHER_BINDS_H

#include <stdint.h>

#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Once when the launcher window opens, after the model is built: keeps the
** two paths (null: "config.ini" and the kind's default file in the working
** folder), loads the kind's stores, builds every label, loads the hotkeys. */
void launcher_binds_load(LauncherModel *model, const char *config_path, const char *keybinds_path);
void reload_player_display(LauncherModel *model, int player);
void launcher_binds_refresh(LauncherModel *model);

/* A keyboard key (0 unbound, 513..517 Mouse1..5, else a scancode). */
void launcher_binds_set_button(LauncherModel *model, int player, int input, int32_t code);
/* PS1: the primary (slot 0) or alternate (1) key of an input. */
void launcher_binds_set_button_slot(LauncherModel *model, int player, int input, int slot, int32_t code);
/* N64: one bind of input.cfg (kind and code as tui_n64_binds_set). */
void launcher_binds_set_field(LauncherModel *model, int player, int field, int slot, int kind, int code);
/* A gamepad button (type 1) or axis direction (type 2). */
void launcher_binds_set_pad_button(LauncherModel *model, int player, int input, int type, int code, int direction);
void launcher_binds_reset_player(LauncherModel *model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel *model, int player);
void launcher_binds_hydrate_psx_pad_names(LauncherModel *model);
/* NES: one camera key (index 0..11), the camera defaults, the labels. */
void launcher_binds_set_camera(LauncherModel *model, int index, int32_t code);
void launcher_binds_reset_camera(LauncherModel *model);
void launcher_binds_refresh_camera(LauncherModel *model);
/* NES: the light gun's mouse aiming and crosshair flags into the file. */
void launcher_binds_set_zapper(int mouse, int crosshair);

/* PS1 pad assignment and profiles (input.ini beside keybinds.ini). */
/* Each launcher frame, after the gamepads were polled. */
void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherPadInfo *pads, int pad_count);
/* When the launcher closes with Play or a relaunch: every gamepad player's
** profile is written. */
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherPadInfo *pads, int pad_count);
/* player_index 0..7 (clamped). */
void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int player_index);
void launcher_binds_save_psx_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_psx_gamepad(LauncherModel *model, int player);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int i, char *guid_out, int guid_capacity, char *name_out, int name_capacity);
int launcher_binds_psx_name_is_custom(const char *guid);

/* "Controller" for no GUID, "Controller <guid>" for up to 7 characters,
** else "Controller …" and the last 8. */
void psx_fallback_pad_label(const char *guid, char *dst, int capacity);

#ifdef __cplusplus
}
#endif

#endif
