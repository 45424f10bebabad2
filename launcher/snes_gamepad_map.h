/* snes_gamepad_map.h: SNES gamepad bindings in config.ini, in the form the
** SNES runtime reads: [GamepadMap] holds each player's list of twelve
** controls ("Controls", "ControlsP2"; runtime order Up, Down, Left, Right,
** Select, Start, A, B, X, Y, L, R), and one [Controller.<GUID>] section per
** pad holds its saved profile (Controls, Deadzone, Name, NameCustom).
** Every call reads config.ini afresh and writes one key at a time through
** launcher_ini_kv_write. Players are 1 or 2; every call does nothing unless
** the model's console tag is "snes". */
#ifndef KORVANE_LAUNCHER_SNES_GAMEPAD_MAP_H
#define KORVANE_LAUNCHER_SNES_GAMEPAD_MAP_H

#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the player's pad has a saved profile with a non-empty Controls or
** Name. */
int launcher_binds_snes_profile_exists(const LauncherModel *model, int player);
/* Each launcher frame: pad names of players 1 and 2 from their profiles,
** else from the connected pad with their GUID. */
void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherPadInfo *pads, int pad_count);
void launcher_binds_save_snes_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel *model, int player, const char *name);
/* Empties the profile's values; the section stays. */
void launcher_binds_delete_snes_gamepad(LauncherModel *model, int player);
/* The saved profile becomes the player's controls, dead zone and name. */
void launcher_binds_apply_snes_pad_profile(LauncherModel *model, int player);

/* The binding model's calls (player_index 0 or 1, input 0..11 in launcher
** order Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select). A button
** 0..14, or the trigger axes 4 and 5 moved in the positive direction, are
** bindable; anything else changes nothing. */
void snes_gamepad_set_button(LauncherModel *model, int player_index, int input, int type, int code, int direction);
void snes_gamepad_reset_player(int player_index);
/* pad_labels of the player from its list. */
void snes_gamepad_fill_labels(LauncherModel *model, int player_index);

#ifdef __cplusplus
}
#endif

#endif
