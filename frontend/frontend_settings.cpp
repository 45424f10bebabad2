/* frontend_settings.cpp: the input-related frontend settings and their defaults. */
#include "frontend/frontend_settings.h"

#include <string.h>

static const PlayerInput kPlayerDefault = {
    PLAYER_KIND_NONE, {0}, PLAYER_MODE_ANALOG, 3277, nullptr, PLAYER_NO_JOYSTICK, 0, 0, 0, 0,
};

PlayerInput g_players[2] = {kPlayerDefault, kPlayerDefault};
int g_offline_pad_count = 2;
int controller_deadzone = 3277;
int controller_anti_deadzone = 0;
int g_hotkey_pad_rewind = 1272;
int g_hotkey_pad_save_state_menu = 2040;
int g_hotkey_pad_fast_forward = 1528;
int g_hotkey_pad_fast_forward_toggle = 0;

void frontend_input_settings_reset(void)
{
    g_players[0] = kPlayerDefault;
    g_players[1] = kPlayerDefault;
    g_offline_pad_count = 2;
    controller_deadzone = 3277;
    controller_anti_deadzone = 0;
    g_hotkey_pad_rewind = 1272;
    g_hotkey_pad_save_state_menu = 2040;
    g_hotkey_pad_fast_forward = 1528;
    g_hotkey_pad_fast_forward_toggle = 0;
}
