/* input_devices.h: which host gamepad each player holds, hot-plug, rumble,
** and the gamepad chords that stand for host hotkeys. */
#ifndef KORVANE_FRONTEND_INPUT_DEVICES_H
#define KORVANE_FRONTEND_INPUT_DEVICES_H

#include "frontend/frontend_settings.h"

#include <stdint.h>

/* Fills kind and guid from a device string of the settings ("none",
** "keyboard", "auto"/"gamepad"/"controller", or a gamepad GUID text); a null
** string is kind 0. */
void player_set_device(PlayerInput &player, const char *device);

namespace KorvaneV4 {
/* 0 none, 1 keyboard, 2 gamepad. */
int launcher_source_from_device(const char *text);
}  // namespace KorvaneV4

void refresh_player_devices(void);
void close_player(PlayerInput &player);
/* SDL gamepad-removed event: when the joystick is a player's, both players
** are closed and reassigned in order; other removals change nothing. */
void input_devices_on_gamepad_removed(uint32_t joystick_id);

/* Drives the pad motors from what the guest sent (every frame, not headless). */
void update_controller_rumble(void);
/* One slot's rumble pass with the guest's values (small, large). */
void controller_rumble_pass(int slot, uint8_t small_motor, uint8_t large_motor);

bool hotkey_pad_binding_down(int code);
uint32_t psx_sdl_joystick_id_for_index(int index);
bool netplay_sdl_start_held(int player);

/* Closes both gamepads (stopping rumble) and re-reads PSX_RUMBLE_TRACE. */
void input_devices_shutdown(void);

#endif
