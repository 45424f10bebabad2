/* input_devices.cpp: gamepad assignment, rumble and hotkey pad chords.
** Owns: opening and closing the players' gamepads, the pad-type push on every
** assignment change, the motors, and the chord codes.
** Leaves to others: turning a gamepad into pad input (input_sampling.cpp).
** A joystick the other player holds is skipped, so two identical pads go to
** player 1 and player 2 in SDL's list order. */
#include "frontend/input_devices.h"

#include "config/keybinds.h"
#include "core/env_switch.h"
#include "devices/sio.h"
#include "frontend/input_sampling.h"
#include "state/hooks.h"

#include <SDL3/SDL.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

// Keeps each player's gamepad handle in step with the device kind in the shared g_players array. A
// device string becomes a kind and perhaps a GUID; refresh_player_devices then closes or opens
// handles to match and, outside netplay, pushes the resulting pad type to the SIO. Motor values
// read back from the SIO go to the handle the slot holds, and the hotkey and Start queries read
// the same handles. Setting a device changes no handle by itself, so a refresh has to follow.
#define BUTTON_BACK 4
#define BUTTON_START 6
#define RUMBLE_MS 100

static int s_rumble_trace = -1; /* -1 not read yet */

static std::string trimmed_lower(const char *text, bool lower)
{
    std::string s = text ? text : "";
    size_t b = 0, e = s.size();
    while (b < e && isspace((unsigned char)s[b]))
        ++b;
    while (e > b && isspace((unsigned char)s[e - 1]))
        --e;
    s = s.substr(b, e - b);
    if (lower)
        for (char &c : s)
            c = (char)tolower((unsigned char)c);
    return s;
}

// A word that is not a known keyword is stored as a GUID in the letter case it was given, because
// open_gamepad_for compares it with strcmp. An empty string ends as a gamepad with no GUID, which
// takes the first free pad.
void player_set_device(PlayerInput &player, const char *device)
{
    player.guid[0] = 0;
    if (!device) {
        player.kind = PLAYER_KIND_NONE;
        return;
    }
    std::string word = trimmed_lower(device, true);
    if (word == "none") {
        player.kind = PLAYER_KIND_NONE;
    } else if (word == "keyboard") {
        player.kind = PLAYER_KIND_KEYBOARD;
    } else {
        player.kind = PLAYER_KIND_GAMEPAD;
        if (word != "auto" && word != "gamepad" && word != "controller")
            snprintf(player.guid, sizeof player.guid, "%s", trimmed_lower(device, false).c_str());
    }
}

int KorvaneV4::launcher_source_from_device(const char *text)
{
    std::string word = trimmed_lower(text, true);
    if (word.empty() || word == "none")
        return 0;
    return word == "keyboard" ? 1 : 2;
}

static void clear_rumble(PlayerInput &p)
{
    p.last_small_motor = p.last_large_motor = 0;
    p.rumble_primed = p.rumble_error_reported = 0;
}

// Motors are stopped while the handle still exists to send through. Kind and guid are kept, so a
// later refresh can look for the same pad again.
void close_player(PlayerInput &p)
{
    if (p.gamepad) {
        if (p.last_small_motor || p.last_large_motor)
            SDL_RumbleGamepad(p.gamepad, 0, 0, 0);
        SDL_CloseGamepad(p.gamepad);
    }
    p.gamepad = nullptr;
    p.joystick_id = PLAYER_NO_JOYSTICK;
    clear_rumble(p);
}

static void open_gamepad_for(PlayerInput &p, const PlayerInput &other)
{
    int count = 0;
    SDL_JoystickID *ids = SDL_GetJoysticks(&count);
    if (!ids)
        return;
    SDL_JoystickID chosen = 0;
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGamepad(ids[i]) || (other.gamepad && ids[i] == other.joystick_id))
            continue;
        char guid[40];
        SDL_GUIDToString(SDL_GetJoystickGUIDForID(ids[i]), guid, sizeof guid);
        if (p.guid[0] && strcmp(p.guid, guid) == 0) {
            chosen = ids[i];
            break;
        }
        // Holds the first free pad as a fallback while the search for the wanted GUID goes on.
        // With pads A, B and C, A held by the other player and C wanted, B is kept until C
        // matches; if C is not listed, B is opened.
        if (!chosen)
            chosen = ids[i];
    }
    SDL_free(ids);
    if (!chosen)
        return;
    SDL_Gamepad *gp = SDL_OpenGamepad(chosen);
    if (!gp)
        return;
    p.gamepad = gp;
    SDL_JoystickID id = SDL_GetJoystickID(SDL_GetGamepadJoystick(gp));
    p.joystick_id = id ? (uint32_t)id : PLAYER_NO_JOYSTICK;
    // The GUID becomes that of the pad really opened, so after "auto" or a fallback the mapping
    // lookup finds this pad's own table and a reopen prefers the same GUID.
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(chosen), p.guid, sizeof p.guid);
    const char *name = SDL_GetGamepadName(gp);
    printf("korvane runtime: opened controller for slot: %s\n", name ? name : "(unnamed)");
    p.rumble_primed = p.rumble_error_reported = 0;
}

// Mode 1 is presented as analog with centred sticks (128). A slot with a policy callback takes its
// starting mode and config capability from the policy; without one, the pad is config-capable in
// any mode but 2.
static void push_pad_type(int slot, const PlayerInput &p)
{
    uint32_t effective = effective_player_mode_for_sio(p, slot);
    const ControllerPolicyEntry &policy = g_mod_controller_policy[slot];
    uint32_t presented = policy.callback ? policy.initial_mode : effective;
    sio_set_pad_connected(slot, p.kind != PLAYER_KIND_NONE);
    sio_set_pad_analog(slot, presented == 1, 128, 128, 128, 128);
    sio_set_pad_config_capable(slot, policy.callback ? (int32_t)policy.config_capable : effective != 2);
}

void refresh_player_devices(void)
{
    for (int i = 0; i < 2; ++i) {
        PlayerInput &p = g_players[i];
        if (p.kind != PLAYER_KIND_GAMEPAD && p.gamepad) {
            if (p.last_small_motor || p.last_large_motor)
                SDL_RumbleGamepad(p.gamepad, 0, 0, 0);
            SDL_CloseGamepad(p.gamepad);
            p.gamepad = nullptr;
            p.joystick_id = PLAYER_NO_JOYSTICK;
        }
        if (p.kind != PLAYER_KIND_GAMEPAD)
            clear_rumble(p);
        // Opens a pad just when the slot holds none, so a refresh leaves a working assignment
        // alone; changing to another pad needs close_player first.
        if (p.kind == PLAYER_KIND_GAMEPAD && !p.gamepad)
            open_gamepad_for(p, g_players[1 - i]);
        if (!psx_netplay_active())
            push_pad_type(i, p);
    }
}

void input_devices_on_gamepad_removed(uint32_t joystick_id)
{
    bool ours = false;
    for (const PlayerInput &p : g_players)
        ours = ours || (p.gamepad && p.joystick_id == joystick_id);
    if (!ours)
        return;
    // Both handles go before either is reopened, because open_gamepad_for skips a pad the other
    // player holds: with player 2 still open, player 1 could not take over that pad.
    close_player(g_players[0]);
    close_player(g_players[1]);
    refresh_player_devices();
}

/* ---- Rumble ---- */

static bool rumble_trace_on(void)
{
    if (s_rumble_trace < 0) {
        s_rumble_trace = env_switch_on("PSX_RUMBLE_TRACE") ? 1 : 0;
    }
    return s_rumble_trace == 1;
}

static void send_rumble(int slot, PlayerInput &p, uint8_t small_motor, uint8_t large_motor, uint32_t ms)
{
    // Spreads the byte over 16 bits: 255 * 257 = 65535 and 128 * 257 = 32896. The small motor is
    // on or off, so any nonzero value means full strength.
    uint16_t low = (uint16_t)(large_motor * 257);
    uint16_t high = small_motor ? 0xFFFF : 0;
    if (!SDL_RumbleGamepad(p.gamepad, low, high, ms) && !p.rumble_error_reported) {
        fprintf(stderr, "korvane runtime: controller for slot %d rejected rumble: %s\n", slot + 1, SDL_GetError());
        p.rumble_error_reported = 1;
    }
}

static void trace_rumble(int slot, uint8_t small_motor, uint8_t large_motor)
{
    if (rumble_trace_on())
        printf("korvane rumble: slot=%d small=%u large=%u\n", slot + 1, small_motor, large_motor);
}

void controller_rumble_pass(int slot, uint8_t small_motor, uint8_t large_motor)
{
    if (slot < 0 || slot > 1)
        return;
    PlayerInput &p = g_players[slot];
    if (!p.gamepad)
        return;
    const bool any = small_motor || large_motor;
    // Unprimed means no earlier pass on this handle, so zero motors send nothing. On a primed pad
    // a change to zero does send, with duration 0, to stop the motors.
    if (p.rumble_primed) {
        if (small_motor == p.last_small_motor && large_motor == p.last_large_motor) {
            // Resent every frame: the motors stop within 100 ms of a stalled guest.
            if (any)
                send_rumble(slot, p, small_motor, large_motor, RUMBLE_MS);
        } else {
            send_rumble(slot, p, small_motor, large_motor, any ? RUMBLE_MS : 0);
            trace_rumble(slot, small_motor, large_motor);
        }
    } else {
        if (any)
            send_rumble(slot, p, small_motor, large_motor, RUMBLE_MS);
        trace_rumble(slot, small_motor, large_motor);
    }
    p.last_small_motor = small_motor;
    p.last_large_motor = large_motor;
    p.rumble_primed = 1;
}

void update_controller_rumble(void)
{
    for (int slot = 0; slot < 2; ++slot) {
        uint8_t small_motor = 0, large_motor = 0;
        sio_get_pad_rumble(slot, &small_motor, &large_motor);
        controller_rumble_pass(slot, small_motor, large_motor);
    }
}

/* ---- Hotkey chords ---- */

bool hotkey_pad_binding_down(int code)
{
    SDL_Gamepad *gp = g_players[0].gamepad;
    if (!gp || code == 0)
        return false;
    // Codes 1 to 26 mean Back plus button code - 1; code 1 is Back with button 0.
    if (code >= 1 && code <= 26)
        return SDL_GetGamepadButton(gp, SDL_GamepadButton(BUTTON_BACK)) &&
               SDL_GetGamepadButton(gp, (SDL_GamepadButton)(code - 1));
    // Two codes per axis, odd for the positive direction, again with Back held: 103 gives (103 -
    // 100) / 2 = axis 1 and needs a value above 16000.
    if (code >= 100 && code <= 111) {
        if (!SDL_GetGamepadButton(gp, SDL_GamepadButton(BUTTON_BACK)))
            return false;
        int16_t v = SDL_GetGamepadAxis(gp, (SDL_GamepadAxis)((code - 100) / 2));
        return (code & 1) ? v > 16000 : v < -16000;
    }
    if (code <= 1000)
        return false;
    // The rest is a bit mask of buttons that must be down together, with Back not implied: 1080
    // leaves 80, bits 4 and 6, so Back and Start.
    uint32_t bits = (uint32_t)(code - 1000);
    for (int b = 0; b < 26; ++b)
        if ((bits >> b & 1u) && !SDL_GetGamepadButton(gp, (SDL_GamepadButton)b))
            return false;
    return true;
}

uint32_t psx_sdl_joystick_id_for_index(int index)
{
    int count = 0;
    SDL_JoystickID *ids = SDL_GetJoysticks(&count);
    // Gives 0, SDL's invalid joystick id, when the index is out of range or the list could not be
    // had.
    uint32_t id = ids && index >= 0 && index < count ? (uint32_t)ids[index] : 0;
    SDL_free(ids);
    return id;
}

bool netplay_sdl_start_held(int player)
{
    if (player < 0 || player > 1)
        return false;
    const PlayerInput &p = g_players[player];
    // The keyboard's pad word is active low, so a clear 0x0008 bit means Start is down.
    if (p.kind == PLAYER_KIND_KEYBOARD)
        return (psx_keybinds_pad_word(SDL_GetKeyboardState(nullptr), player + 1) & 0x0008) == 0;
    if (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad)
        return SDL_GetGamepadButton(p.gamepad, SDL_GamepadButton(BUTTON_START));
    return false;
}

void input_devices_shutdown(void)
{
    close_player(g_players[0]);
    close_player(g_players[1]);
    s_rumble_trace = -1;
}
