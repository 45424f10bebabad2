/* input_sampling.cpp: host input into the controller port.
** Owns: the per-frame sample of both slots, the mod presentation-policy query,
** the savestate input guard and the developer merged-input switch.
** Leaves to others: which gamepad a player holds and rumble (input_devices.cpp),
** the tables (input_map.cpp), keyboard binds (config/keybinds.cpp).
** The SDL joystick list is asked afresh on every look-up, so hot-plugged
** devices count at once; nothing about it is kept between frames. */
#include "frontend/input_sampling.h"

#include "config/keybinds.h"
#include "devices/sio.h"
#include "frontend/host_mouse.h"
#include "frontend/input_devices.h"
#include "frontend/psx_stick.h"
#include "state/input_diag_hooks.h"

#include <SDL3/SDL.h>

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

// Turns keyboard, mouse and gamepad state into a pad word, stick bytes and a pad type for up to
// two SIO slots per frame. sample_slot reads the buttons twice: a first word feeds the mod's
// policy callback, which may change the mode, and a second one, read in the settled mode, is sent.
// The savestate guard sits between the two and can replace the input with a neutral pad. The
// override functions build the same state for slot 0 from a given word. Pad words are active low,
// so 0xFFFF is nothing pressed and sources merge with AND.
uint32_t g_savestate_input_guard_min_until;
// Before the min tick the pad is neutral whatever is held; from there to the max tick it stays
// neutral while something is still held.
uint32_t g_savestate_input_guard_max_until;

static int s_dev_input = -1; /* -1 not read yet */
// Set for the length of one sampling call so that the policy query sees the same snapshot as the
// pad words. Outside it is null, and the query asks SDL instead.
static const bool *s_keys;    /* the keyboard state of the sample running now */

static const uint8_t kNeutral[4] = {128, 128, 128, 128};

static int shared_or(int deadzone)
{
    return deadzone > 0 ? deadzone : controller_deadzone;
}

static bool source_active(const ControllerSource &s, SDL_Gamepad *gp, int deadzone)
{
    switch (s.kind) {
    case SOURCE_BUTTON:
        return SDL_GetGamepadButton(gp, (SDL_GamepadButton)s.index);
    case SOURCE_AXIS_POSITIVE:
        // The comparison is strict and covers triggers as well: with a deadzone of 3277, a value
        // of 3277 does not press and 3278 does.
        return SDL_GetGamepadAxis(gp, (SDL_GamepadAxis)s.index) > deadzone;
    case SOURCE_AXIS_NEGATIVE:
        return SDL_GetGamepadAxis(gp, (SDL_GamepadAxis)s.index) < -deadzone;
    default:
        return false;
    }
}

/* ignore_stick_axes: analog mode, where only buttons and triggers press. */
static bool row_pressed(const PsxButtonMap &row, SDL_Gamepad *gp, int deadzone, bool ignore_stick_axes)
{
    for (const ControllerSource &s : row.sources) {
        // Axes 0 to 3 are the two sticks. In analog mode they travel as stick bytes, so letting
        // them press here would report the same push twice; triggers, axes 4 and 5, still count.
        if (ignore_stick_axes && s.kind != SOURCE_BUTTON && s.index >= 0 && s.index <= 3)
            continue;
        if (source_active(s, gp, deadzone))
            return true;
    }
    return false;
}

int controller_pad_buttons(const PsxButtonTable &map, SDL_Gamepad *gamepad, bool analog, int deadzone)
{
    int word = 0xFFFF;
    if (!gamepad)
        return word;
    int dz = shared_or(deadzone);
    for (const PsxButtonMap &row : map) {
        if (!row_pressed(row, gamepad, dz, analog))
            continue;
        word &= ~row.mask;
        // On a digital pad the left stick doubles as the D-pad: ls_up has no mask but alias
        // 0x0010, so pushing up turns 0xFFFF into 0xFFEF.
        if (!analog)
            word &= ~row.digital_alias;
    }
    return word;
}

// Demands a single source, so a row with an extra button beside its axis does not pass as a plain
// axis.
static bool is_source(const PsxButtonMap &row, int kind, int axis)
{
    return row.sources.size() == 1 && row.sources[0].kind == kind && row.sources[0].index == axis;
}

/* One stick: real axes when the four rows are the plain axis directions,
** else synthesised from the rows (right beats left, down beats up). */
static void stick_for(const PsxButtonTable &map, SDL_Gamepad *gp, int first_row, int axis_x, int deadzone,
                      uint8_t *out_x, uint8_t *out_y)
{
    const PsxButtonMap &up = map[first_row], &down = map[first_row + 1];
    const PsxButtonMap &left = map[first_row + 2], &right = map[first_row + 3];
    int axis_y = axis_x + 1;
    // The direct path keeps how far the stick is pushed. Swapped, inverted or extended rows fail
    // this test and take the path below, which knows just the end positions and the centre.
    if (is_source(up, SOURCE_AXIS_NEGATIVE, axis_y) && is_source(down, SOURCE_AXIS_POSITIVE, axis_y) &&
        is_source(left, SOURCE_AXIS_NEGATIVE, axis_x) && is_source(right, SOURCE_AXIS_POSITIVE, axis_x)) {
        psx_stick_to_dualshock(SDL_GetGamepadAxis(gp, (SDL_GamepadAxis)axis_x),
                               SDL_GetGamepadAxis(gp, (SDL_GamepadAxis)axis_y), deadzone, controller_anti_deadzone,
                               out_x, out_y);
        return;
    }
    uint8_t x = 128, y = 128;
    // Stick axes are let through here, unlike in the button pass, because these rows are what
    // moves the stick. With left and right both held, the later test wins and x is 255.
    if (row_pressed(left, gp, deadzone, false))
        x = 0;
    if (row_pressed(right, gp, deadzone, false))
        x = 255;
    if (row_pressed(up, gp, deadzone, false))
        y = 0;
    if (row_pressed(down, gp, deadzone, false))
        y = 255;
    *out_x = x;
    *out_y = y;
}

void pad_sticks_for(const PlayerInput &player, int slot, uint8_t out[4])
{
    (void)slot;
    // Neutral goes in first, so a player without an open gamepad still gets valid stick bytes.
    memcpy(out, kNeutral, 4);
    if (!player.gamepad)
        return;
    const PsxButtonTable &map = controller_map_for(player);
    int dz = shared_or(player.deadzone);
    stick_for(map, player.gamepad, MAP_ROW_LS_UP, 0, dz, &out[0], &out[1]);
    stick_for(map, player.gamepad, MAP_ROW_RS_UP, 2, dz, &out[2], &out[3]);
}

/* ---- Connected gamepads (developer merged input, the guard) ---- */

/* Calls fn for every connected gamepad in SDL's list order, opening it when
** no one has yet. */
template <typename Fn> static void for_each_connected_gamepad(Fn fn)
{
    int count = 0;
    SDL_JoystickID *ids = SDL_GetJoysticks(&count);
    if (!ids)
        return;
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGamepad(ids[i]))
            continue;
        SDL_Gamepad *gp = SDL_GetGamepadFromID(ids[i]);
        // The pad stays open after the walk, so a later call can get it from SDL_GetGamepadFromID
        // without opening it again.
        if (!gp)
            gp = SDL_OpenGamepad(ids[i]);
        if (!gp)
            continue;
        char guid[40];
        SDL_GUIDToString(SDL_GetJoystickGUIDForID(ids[i]), guid, sizeof guid);
        fn(gp, guid);
    }
    SDL_free(ids);
}

// Measures the push in raw axis units, so a diagonal counts as a whole: 3000 on both axes gives
// about 4243, above a deadzone of 3277 that neither axis passes alone. Doubles keep the sum of
// squares from overflowing an int.
static double left_stick_magnitude(SDL_Gamepad *gp)
{
    double x = SDL_GetGamepadAxis(gp, SDL_GAMEPAD_AXIS_LEFTX);
    double y = SDL_GetGamepadAxis(gp, SDL_GAMEPAD_AXIS_LEFTY);
    return sqrt(x * x + y * y);
}

// Stick axes bound to the four direction rows are ignored, so the policy can tell a D-pad press
// from a stick push.
static bool dpad_pressed(const PsxButtonTable &map, SDL_Gamepad *gp, int deadzone)
{
    for (int r = MAP_ROW_UP; r <= MAP_ROW_RIGHT; ++r)
        if (row_pressed(map[r], gp, deadzone, true))
            return true;
    return false;
}

/* ---- Policy ---- */

static uint32_t ask_policy(int slot, uint32_t player_number, uint32_t mode, ControllerPolicyQuery *q)
{
    uint32_t answer = g_mod_controller_policy[slot].callback(q);
    // Just 1 and 2 are valid answers; anything else is logged and the caller's mode stands.
    if (answer == 1 || answer == 2)
        return answer;
    fprintf(stderr, "korvane: mod controller policy returned invalid mode %u (player %u)\n", answer, player_number);
    return mode;
}

uint32_t controller_policy_resolve_mode(int slot, uint32_t player_number, uint32_t mode, PadSources sources,
                                        const PlayerInput &player, int button_word, const uint8_t sticks[4])
{
    if (slot < 0 || slot > 1 || !g_mod_controller_policy[slot].callback)
        return mode;
    ControllerPolicyQuery q = {};
    q.size_bytes = sizeof q;
    q.player = player_number;
    q.slot = (uint32_t)slot;
    // The callback sees 2 for mode 2 and 1 for anything else, while a bad answer falls back to the
    // mode as it was passed in.
    q.mode = q.mode_again = mode == 2 ? 2 : 1;

    bool stick = false;
    if (sources.own_device && player.gamepad)
        stick = left_stick_magnitude(player.gamepad) > shared_or(player.deadzone);
    // Other pads are searched just when the player's own stick is at rest, and they are judged by
    // the shared deadzone, not the player's.
    if (!stick && sources.all_gamepads)
        for_each_connected_gamepad([&](SDL_Gamepad *gp, const char *) {
            stick = stick || left_stick_magnitude(gp) > controller_deadzone;
        });

    bool dpad = false;
    if (sources.own_device && player.gamepad)
        dpad = dpad_pressed(controller_map_for(player), player.gamepad, shared_or(player.deadzone));
    if (!dpad && sources.all_gamepads)
        for_each_connected_gamepad([&](SDL_Gamepad *gp, const char *guid) {
            dpad = dpad || dpad_pressed(controller_map_for_guid(guid), gp, controller_deadzone);
        });
    if (!dpad && sources.keyboard)
        dpad = psx_keybinds_dpad_active(s_keys ? s_keys : SDL_GetKeyboardState(nullptr), (int)player_number) != 0;

    q.left_stick_active = stick;
    q.dpad_active = dpad;
    q.buttons = (uint32_t)(button_word & 0xFFFF);
    q.left_x = sticks[0];
    q.left_y = sticks[1];
    q.right_x = sticks[2];
    q.right_y = sticks[3];
    return ask_policy(slot, player_number, mode, &q);
}

uint32_t effective_player_mode_for_sio(const PlayerInput &player, int slot)
{
    // Mode 2 is the digital one. A multitap without analog support forces it, as does a keyboard
    // player, whatever mode the settings hold.
    if (sio_pad_on_multitap(slot) && !sio_get_multitap_analog())
        return 2;
    if (player.kind == PLAYER_KIND_KEYBOARD)
        return 2;
    return player.mode;
}

bool dev_any_input_enabled(void)
{
    // Read from the environment once and cached; input_sampling_reset clears the cache. An unset
    // variable counts as an empty word, which means off.
    if (s_dev_input < 0) {
        const char *v = getenv("PSX_DEV_INPUT");
        std::string word = v ? v : "";
        while (!word.empty() && isspace((unsigned char)word.back()))
            word.pop_back();
        size_t b = 0;
        while (b < word.size() && isspace((unsigned char)word[b]))
            ++b;
        word.erase(0, b);
        for (char &c : word)
            c = (char)tolower((unsigned char)c);
        s_dev_input = word == "1" || word == "true" || word == "yes" || word == "on";
    }
    return s_dev_input == 1;
}

/* ---- Savestate input guard ---- */

void savestate_input_guard_arm(uint32_t now_ms)
{
    // Armed at tick 1000, the guard is unconditional until 1090 and ends at 1700 at the latest, or
    // earlier once everything is released.
    g_savestate_input_guard_min_until = now_ms + 90;
    g_savestate_input_guard_max_until = now_ms + 700;
    // 0 means off: a tick that wraps onto 0 is moved by one.
    if (!g_savestate_input_guard_max_until)
        g_savestate_input_guard_max_until = 1;
}

static bool anything_held(const bool *keys)
{
    // These keys count even when no pad button is bound to them.
    if (keys && (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER] || keys[SDL_SCANCODE_SPACE] ||
                 keys[SDL_SCANCODE_L]))
        return true;
    if ((psx_keybinds_pad_word(keys, 1) & 0xFFFF) != 0xFFFF)
        return true;
    bool held = false;
    for_each_connected_gamepad([&](SDL_Gamepad *gp, const char *) {
        // Buttons alone are tested, so a pushed stick or trigger does not prolong the guard.
        for (int b = 0; b < 26 && !held; ++b)
            held = SDL_GetGamepadButton(gp, (SDL_GamepadButton)b);
    });
    return held;
}

/* True when the slot must show a neutral pad this frame. */
static bool guard_holds(const bool *keys, uint32_t now_ms)
{
    if (!g_savestate_input_guard_max_until)
        return false;
    // The signed difference works across the wrap of the 32-bit tick: now 5 against a limit of
    // 0xFFFFFFF0 gives 21, so the limit has passed. This test comes first so that a key held down
    // cannot keep the guard alive beyond its limit.
    if ((int32_t)(now_ms - g_savestate_input_guard_max_until) >= 0) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return false;
    }
    if ((int32_t)(now_ms - g_savestate_input_guard_min_until) < 0)
        return true;
    if (anything_held(keys))
        return true;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return false;
}

/* ---- One frame ---- */

static void send_slot(int slot, int word, const uint8_t s[4], bool analog)
{
    if (sio_pad_on_multitap(slot) && !sio_get_multitap_analog())
        sio_set_pad_config_capable(slot, 0);
    sio_set_pad_state_slot(slot, word);
    sio_set_pad_sticks(slot, s[0], s[1], s[2], s[3]);
    sio_request_pad_type(slot, analog);
    psx_selfcheck_note_pad(slot, word, s[0], s[1], s[2], s[3], analog);
}

static void sample_slot(int i, const bool *keys, uint32_t now_ms, bool consumer_on, uint32_t offline_frame)
{
    PlayerInput &p = g_players[i];
    const int player = i + 1;
    PadSources src;
    // With developer input on, slot 0 is sampled even when player 1 has no device, and the
    // connected gamepads are merged into it.
    if (dev_any_input_enabled() && i == 0) {
        src = {p.kind != PLAYER_KIND_NONE, true, true};
    } else {
        // A player without a device sends nothing at all, not even a neutral pad.
        if (p.kind == PLAYER_KIND_NONE)
            return;
        src = {true, true, false};
    }
    const bool has_policy = g_mod_controller_policy[i].callback != nullptr;
    const PsxButtonTable &map = controller_map_for(p);

    // Pre-policy view, for the policy query only.
    uint32_t mode;
    uint8_t sticks[4];
    memcpy(sticks, kNeutral, 4);
    if (sio_pad_on_multitap(i) && !sio_get_multitap_analog()) {
        mode = 2;
        if (p.kind == PLAYER_KIND_KEYBOARD && has_policy)
            psx_keybinds_sticks(keys, player, sticks);
    } else if (p.kind == PLAYER_KIND_KEYBOARD) {
        // Keyboard play is mode 2, so its sticks are filled in just for a policy, which may look
        // at them before choosing analog.
        mode = 2;
        if (has_policy)
            psx_keybinds_sticks(keys, player, sticks);
    } else {
        mode = p.mode;
        if (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad && (mode == 1 || has_policy))
            pad_sticks_for(p, i, sticks);
    }
    // First reading, made in analog form so that a stick push does not reach the policy disguised
    // as a D-pad press.
    int word = 0xFFFF;
    if (src.own_device) {
        if (p.kind == PLAYER_KIND_KEYBOARD)
            word = psx_keybinds_pad_word(keys, player);
        else if (p.kind == PLAYER_KIND_GAMEPAD)
            word = controller_pad_buttons(map, p.gamepad, true, p.deadzone);
    }
    const bool analog = controller_policy_resolve_mode(i, (uint32_t)player, mode, src, p, word, sticks) == 1;

    // Checked after the mode is settled, so a guarded frame hides the input but still requests the
    // right pad type.
    if (guard_holds(keys, now_ms)) {
        send_slot(i, 0xFFFF, kNeutral, analog);
        return;
    }

    // The buttons are read again because the policy may have chosen digital, where the stick rows
    // press their D-pad aliases.
    word = 0xFFFF;
    if (src.own_device) {
        if (p.kind == PLAYER_KIND_KEYBOARD)
            word = psx_keybinds_pad_word(keys, player);
        else if (p.kind == PLAYER_KIND_GAMEPAD)
            word = controller_pad_buttons(map, p.gamepad, analog, p.deadzone);
    }
    // Keyboard binds work alongside a gamepad. For a keyboard player this repeats the same word,
    // and AND with itself changes nothing.
    word &= psx_keybinds_pad_word(keys, player);

    if (src.all_gamepads) {
        for_each_connected_gamepad([&](SDL_Gamepad *gp, const char *guid) {
            word &= controller_pad_buttons(controller_map_for_guid(guid), gp, analog, controller_deadzone);
        });
        // Discards the sticks gathered for the policy and rebuilds them from the keyboard and the
        // connected pads.
        memcpy(sticks, kNeutral, 4);
        if (analog) {
            psx_keybinds_sticks(keys, player, sticks);
            for_each_connected_gamepad([&](SDL_Gamepad *gp, const char *) {
                for (int stick = 0; stick < 2; ++stick) {
                    uint8_t x, y;
                    psx_stick_to_dualshock(SDL_GetGamepadAxis(gp, (SDL_GamepadAxis)(2 * stick)),
                                           SDL_GetGamepadAxis(gp, (SDL_GamepadAxis)(2 * stick + 1)),
                                           controller_deadzone, controller_anti_deadzone, &x, &y);
                    // A centred pad leaves the earlier value alone. If one pad gives (200, 128)
                    // and the next is centred, 200 stays; if both are off centre, the later one in
                    // SDL's order wins.
                    if (x != 128 || y != 128) {
                        sticks[2 * stick] = x;
                        sticks[2 * stick + 1] = y;
                    }
                }
            });
        }
    } else if (analog) {
        psx_keybinds_sticks(keys, player, sticks);
    } else {
        // Sticks read for the policy must not leak out once the mode is digital.
        memcpy(sticks, kNeutral, 4);
    }

    send_slot(i, word, sticks, analog);
    if (consumer_on)
        psx_start_consumer_note(i, offline_frame, word);
    if (psx_start_bisect_enabled() && i == 0) {
        int pressed = (word & 0x0008) == 0;
        psx_start_bisect_log("offline", offline_frame, netplay_sdl_start_held(0), pressed, pressed,
                             (sio_get_pad_buttons_slot(0) & 0x0008) == 0, 1, 0, 0);
    }
}

void sample_pad_into_sio_with(const bool *keys, uint32_t now_ms)
{
    // Clamped to 1 or 2, the number of slots handled here, so slot 0 is visited even for a count
    // of zero.
    int n = g_offline_pad_count < 1 ? 1 : (g_offline_pad_count > 2 ? 2 : g_offline_pad_count);
    const bool consumer_on = psx_start_consumer_enabled();
    const uint32_t offline_frame = consumer_on ? psx_start_consumer_offline_frame() : 0;
    s_keys = keys;
    for (int i = 0; i < n; ++i)
        sample_slot(i, keys, now_ms, consumer_on, offline_frame);
    s_keys = nullptr;
}

void sample_pad_into_sio(void)
{
    host_mouse_set_buttons(SDL_GetMouseState(nullptr, nullptr)); // Mouse1..Mouse5 bindings read it
    // The 64-bit tick is cut to 32 bits and wraps after about 49.7 days, which the guard's signed
    // comparisons allow for.
    sample_pad_into_sio_with(SDL_GetKeyboardState(nullptr), (uint32_t)SDL_GetTicks());
}

bool input_override_wants_analog(int32_t word)
{
    const PlayerInput &p = g_players[0];
    uint32_t mode;
    if (p.kind == PLAYER_KIND_KEYBOARD)
        mode = 2;
    else if (p.kind == PLAYER_KIND_NONE && dev_any_input_enabled())
        mode = 1;
    else
        mode = p.mode;
    if (g_mod_controller_policy[0].callback) {
        ControllerPolicyQuery q = {};
        q.size_bytes = sizeof q;
        q.player = 1;
        q.slot = 0;
        q.mode = q.mode_again = mode == 2 ? 2 : 1;
        q.left_stick_active = 0;
        // Any cleared direction bit counts: for 0xFFEF the masked value is 0x00E0, not 0x00F0, so
        // the D-pad is active. The word carries no stick data, so the sticks are reported at rest.
        q.dpad_active = (word & 0x00F0) != 0x00F0;
        q.buttons = (uint32_t)(word & 0xFFFF);
        q.left_x = q.left_y = q.right_x = q.right_y = 128;
        mode = ask_policy(0, 1, mode, &q);
    }
    return mode == 1;
}

void input_override_sticks(int32_t word, bool analog, uint8_t s[4])
{
    memcpy(s, kNeutral, 4);
    if (analog) {
        // In analog mode the D-pad bits also push the left stick: 0xFFDF has right cleared and
        // gives 255. Right beats left and down beats up, as in stick_for.
        s[0] = !(word & 0x0020) ? 255 : (!(word & 0x0080) ? 0 : 128);
        s[1] = !(word & 0x0040) ? 255 : (!(word & 0x0010) ? 0 : 128);
    }
}

void apply_input_override_to_sio(int32_t word)
{
    // The mode is needed first, since the stick bytes depend on it.
    const bool analog = input_override_wants_analog(word);
    uint8_t s[4];
    input_override_sticks(word, analog, s);
    sio_set_pad_state_slot(0, word);
    sio_set_pad_sticks(0, s[0], s[1], s[2], s[3]);
    sio_request_pad_type(0, analog);
    psx_selfcheck_note_pad(0, word, s[0], s[1], s[2], s[3], analog);
}

void input_sampling_reset(void)
{
    // With the callbacks gone, the mode comes from the player and device again.
    for (ControllerPolicyEntry &e : g_mod_controller_policy)
        e = {nullptr, 1, 0};
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    s_dev_input = -1;
}
