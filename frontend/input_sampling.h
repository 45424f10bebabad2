/* input_sampling.h: once per presented frame, the host keyboard and gamepads
** become what the controller port shows the game: a button word (16 bits,
** active low), four stick bytes and an analog/digital request per slot. */
#ifndef KORVANE_FRONTEND_INPUT_SAMPLING_H
#define KORVANE_FRONTEND_INPUT_SAMPLING_H

#include "frontend/frontend_settings.h"
#include "frontend/input_map.h"

#include <stdint.h>

/* A mod's presentation policy (frontend_settings.h: g_mod_controller_policy). */
typedef PsxControllerPolicyQuery ControllerPolicyQuery;
typedef PsxControllerPolicy ControllerPolicyEntry;

/* Which host inputs may feed a slot. */
struct PadSources {
    bool own_device;   /* the player's keyboard or gamepad */
    bool keyboard;     /* the player's keyboard binds */
    bool all_gamepads; /* every connected gamepad (developer merged input) */
};

/* Savestate input guard: SDL tick values, 0 = off; compared with wrap-around. */
extern uint32_t g_savestate_input_guard_min_until;
extern uint32_t g_savestate_input_guard_max_until;
/* Keeps pads neutral for 90 ms, and up to 700 ms while anything is held. */
void savestate_input_guard_arm(uint32_t now_ms);

void sample_pad_into_sio(void);
/* The same with the keyboard state array (indexed by scancode, may be null)
** and the SDL tick given. */
void sample_pad_into_sio_with(const bool *keys, uint32_t now_ms);
void apply_input_override_to_sio(int32_t word);
/* Whether an override word is presented analog: player 1's mode and policy. */
bool input_override_wants_analog(int32_t word);
/* The override's sticks: the left stick mirrors the d-pad when analog. */
void input_override_sticks(int32_t word, bool analog, uint8_t s[4]);
uint32_t effective_player_mode_for_sio(const PlayerInput &player, int slot);

int controller_pad_buttons(const PsxButtonTable &map, SDL_Gamepad *gamepad, bool analog, int deadzone);
void pad_sticks_for(const PlayerInput &player, int slot, uint8_t out[4]);
uint32_t controller_policy_resolve_mode(int slot, uint32_t player_number, uint32_t mode, PadSources sources,
                                        const PlayerInput &player, int button_word, const uint8_t sticks[4]);
/* PSX_DEV_INPUT: every host gamepad also feeds player 1. Read once. */
bool dev_any_input_enabled(void);

/* Back to the start-up state: no policies, guard off, switch re-read. */
void input_sampling_reset(void);

#endif
