/* netplay_front.cpp: netplay hooks of the host frontend.
** Owns: the pad sample records and the netplay-only viewport aspect.
** Leaves to others: the session itself (state/), the aspect setters
** (presentation_setters.cpp), the split viewport (the widescreen module).
*/
#include "frontend/netplay_front.h"

#include "enhance/gpu_ws_netplay.h"
#include "frontend/frontend_settings.h"
#include "frontend/presentation_setters.h"
#include "state/hooks.h"
#include "state/netplay_pad.h"
#include "state/netplay_session.h"

#include "config/keybinds.h"
#include "devices/sio.h"
#include "frontend/host_video.h"
#include "frontend/input_map.h"
#include "frontend/input_sampling.h"

#include <SDL3/SDL.h>

#include <stdlib.h>
#include <string.h>

/* Present timing for the performance line: -1 not read yet, 0 off, 1 on. */
static int s_np_timing_enabled = -1;
static uint64_t s_np_last_admit_end;  /* performance counter at the last admission; 0 before */
static uint64_t s_np_guest_ticks;     /* counter ticks spent outside the barrier */
static uint64_t s_np_admit_ticks;     /* ... and inside it */
static uint64_t s_np_timing_frames;   /* barriers entered after a previous admission */
enum { PRESENT_GAPS_MAX = 128 };
static uint32_t s_present_gaps_ms[PRESENT_GAPS_MAX];
static int s_present_gaps_n;
static uint64_t s_present_last_ms;    /* SDL tick of the last present; 0 = none */

PsxNetPad netplay_pad_blank(void)
{
    PsxNetPad p = {0xFFFF, 128, 128, 128, 128, 0, 0};
    return p;
}

PsxNetPad netplay_pad_fallback(void)
{
    PsxNetPad p = {0xFFFF, 128, 128, 128, 128, 1, 1};
    return p;
}

void netplay_barrier_admit(int32_t word)
{
    (void)word;
    /* Without an active session there is nothing to wait for; this check
    ** comes before any SDL call so a headless run never touches SDL here. */
    if (!psx_netplay_active())
        return;
}

void apply_netplay_local_viewport_aspect(int netplay_on)
{
    int aspect = g_netplay_local_viewport_aspect;
    if (!netplay_on || g_netplay_local_viewport != 1 || aspect == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
    switch (aspect) {
    case 1: psx_mod_set_fixed_display_aspect(16, 9); break;
    case 2: psx_mod_set_fixed_display_aspect(21, 9); break;
    case 3:
        psx_mod_set_fixed_display_aspect(16, 9);
        psx_mod_set_adaptive_display_aspect(21, 9);
        break;
    default: break;
    }
}

/* ---- Local pad capture ---- */

static bool player_has_device(const PlayerInput &p)
{
    return p.kind == PLAYER_KIND_KEYBOARD || (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad);
}

bool capture_pad_slot_exclusive_with(int player, PsxNetPad *pad, int slot, const bool *keys)
{
    if (!pad)
        return false;
    *pad = netplay_pad_blank();
    if (player < 0 || player > 1)
        return false;
    const PlayerInput &p = g_players[player];
    if (p.kind == PLAYER_KIND_NONE)
        return false;
    // Only this player's own device and keyboard binds: a netplay peer must
    // never see another local pad's input.
    const PadSources src = {true, true, false};
    const int number = player + 1;
    const bool has_policy = g_mod_controller_policy[player].callback != nullptr;
    const PsxButtonTable &map = controller_map_for(p);

    uint32_t mode;
    uint8_t sticks[4] = {128, 128, 128, 128};
    if ((sio_pad_on_multitap(slot) && !sio_get_multitap_analog()) || p.kind == PLAYER_KIND_KEYBOARD) {
        mode = 2;
        if (p.kind == PLAYER_KIND_KEYBOARD && has_policy)
            psx_keybinds_sticks(keys, number, sticks);
    } else {
        mode = p.mode;
        if (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad && (mode == 1 || has_policy))
            pad_sticks_for(p, slot, sticks);
    }
    int word = 0xFFFF;
    if (p.kind == PLAYER_KIND_KEYBOARD)
        word = psx_keybinds_pad_word(keys, number);
    else if (p.kind == PLAYER_KIND_GAMEPAD)
        word = controller_pad_buttons(map, p.gamepad, true, p.deadzone);
    const bool analog = controller_policy_resolve_mode(player, (uint32_t)number, mode, src, p, word, sticks) == 1;

    if (p.kind == PLAYER_KIND_KEYBOARD)
        word = psx_keybinds_pad_word(keys, number);
    else if (p.kind == PLAYER_KIND_GAMEPAD)
        word = controller_pad_buttons(map, p.gamepad, analog, p.deadzone);
    else
        word = 0xFFFF;
    pad->buttons = (uint16_t)(word & 0xFFFF);
    if (analog) {
        pad->left_x = sticks[0];
        pad->left_y = sticks[1];
        pad->right_x = sticks[2];
        pad->right_y = sticks[3];
    }
    pad->analog = analog ? 1 : 0;
    pad->valid = 1;
    return true;
}

bool capture_pad_slot_exclusive(int player, PsxNetPad *pad, int slot)
{
    return capture_pad_slot_exclusive_with(player, pad, slot, SDL_GetKeyboardState(nullptr));
}

PsxNetPad capture_local_human_pad_with(int32_t word, const bool *keys)
{
    if (g_headless)
        return netplay_pad_fallback();
    if (word >= 0) {
        // Self-check override: player 1's presentation decides analog.
        const bool analog = input_override_wants_analog(word);
        uint8_t s[4];
        input_override_sticks(word, analog, s);
        PsxNetPad pad = {(uint16_t)(word & 0xFFFF), s[0], s[1], 128, 128, (uint8_t)(analog ? 1 : 0), 1};
        return pad;
    }
    int player = psx_netplay_input_player();
    if (player != 0 && player != 1)
        player = 0;
    int slot = psx_netplay_local_slot();
    if (slot < 0)
        slot = player;
    // A local player without a device plays on the other player's device.
    int captured = player_has_device(g_players[player]) ? player : 1 - player;
    PsxNetPad pad;
    if (!player_has_device(g_players[captured]) || !capture_pad_slot_exclusive_with(captured, &pad, slot, keys))
        pad = netplay_pad_fallback();
    pad.valid = 1;
    psx_netplay_normalize_pad(&pad);
    psx_netplay_pad_trace_dev(captured, &pad);
    return pad;
}

PsxNetPad capture_local_human_pad(int32_t word)
{
    return capture_local_human_pad_with(word, g_headless ? nullptr : SDL_GetKeyboardState(nullptr));
}

/* ---- Present timing ---- */

static bool netplay_timing_enabled(void)
{
    if (s_np_timing_enabled < 0) {
        const char *v = getenv("PSX_NETPLAY_TIMING");
        s_np_timing_enabled = v && v[0] && v[0] != '0';
    }
    return s_np_timing_enabled == 1;
}

void netplay_note_present(void)
{
    if (!psx_netplay_active() || !netplay_timing_enabled())
        return;
    uint64_t now = SDL_GetTicks();
    if (s_present_last_ms && s_present_last_ms <= now && s_present_gaps_n < PRESENT_GAPS_MAX)
        s_present_gaps_ms[s_present_gaps_n++] = (uint32_t)(now - s_present_last_ms);
    s_present_last_ms = now ? now : 1;
}

void netplay_front_reset(void)
{
    s_np_timing_enabled = -1;
    s_np_last_admit_end = s_np_guest_ticks = s_np_admit_ticks = s_np_timing_frames = 0;
    memset(s_present_gaps_ms, 0, sizeof s_present_gaps_ms);
    s_present_gaps_n = 0;
    s_present_last_ms = 0;
}
