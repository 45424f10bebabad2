/* frontend_settings.h: the module-level values of the host frontend that the
** input code reads. Start-up writes them from the game and player settings;
** everything else reads them on the main thread. */
#ifndef KORVANE_FRONTEND_FRONTEND_SETTINGS_H
#define KORVANE_FRONTEND_FRONTEND_SETTINGS_H

#include <SDL3/SDL.h>
#include <stdint.h>

/* One host player of the two local pads. */
typedef struct PlayerInput {
    int32_t kind;                /* 0 none, 1 keyboard, 2 gamepad */
    char guid[40];               /* wanted gamepad's GUID text; empty = any free one */
    uint32_t mode;               /* 1 analog (DualShock), 2 digital */
    int32_t deadzone;            /* 0..32767; 0 or less = controller_deadzone */
    SDL_Gamepad *gamepad;        /* open gamepad or null */
    uint32_t joystick_id;        /* its instance id; all ones when none */
    uint8_t last_small_motor;    /* rumble pair seen in the previous frame */
    uint8_t last_large_motor;
    uint8_t rumble_primed;       /* a rumble pass ran since the gamepad was opened */
    uint8_t rumble_error_reported;
} PlayerInput;

enum { PLAYER_KIND_NONE = 0, PLAYER_KIND_KEYBOARD = 1, PLAYER_KIND_GAMEPAD = 2 };
enum { PLAYER_MODE_ANALOG = 1, PLAYER_MODE_DIGITAL = 2 };
#define PLAYER_NO_JOYSTICK 0xFFFFFFFFu

extern PlayerInput g_players[2];
extern int g_offline_pad_count;      /* local pads sampled, used clamped to 1..2 */
extern int controller_deadzone;      /* shared stick and trigger deadzone (of 32767) */
extern int controller_anti_deadzone; /* smallest magnitude a deflected stick reports */
extern int g_hotkey_pad_rewind;      /* pad hotkey codes; see hotkey_pad_binding_down */
extern int g_hotkey_pad_save_state_menu;
extern int g_hotkey_pad_fast_forward;
extern int g_hotkey_pad_fast_forward_toggle;

/* Back to the start-up defaults (closes nothing: the gamepads belong to the
** device code, which must have closed them first). */
void frontend_input_settings_reset(void);

#endif
