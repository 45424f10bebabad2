/* modal_menus.cpp: the savestate menu and rewind loops of the frame step,
** the menu's slot moves and submit, and the pause present both loops share.
** The requests a submit makes are carried out later at the savestate poll,
** which reports back through the notify hook (savestate_front.cpp). Every
** close arms the input guard, so the key or button that ended a menu does
** not reach the game. */
#include "frontend/modal_menus.h"

#include "config/keybinds.h"
#include "core/fatal_halt.h"
#include "core/freeze_dump.h"
#include "debug/hooks.h"
#include "frontend/frame_step_window.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/input_devices.h"
#include "frontend/input_map.h"
#include "frontend/input_sampling.h"
#include "frontend/sw_present.h"
#include "renderers/gl_renderer.h"
#include "renderers/vk_renderer.h"
#include "state/hooks.h"
#include "state/psx_netplay.h"
#include "state/rewind.h"
#include "state/savestate.h"

#include <SDL3/SDL.h>

#include <cstdio>

namespace {

// Just under half of the stick's 32767 range. The comparisons are strict, so a reading of exactly
// 16000 or -16000 still counts as centred.
constexpr int kStickThreshold = 16000;
constexpr const char *kHostOnly = "Save states are host-only in netplay";

/* PS1 pad word bits (active low). */
constexpr int kPadSelect = 1 << 0;
constexpr int kPadR3 = 1 << 2;
constexpr int kPadRight = 1 << 5;
constexpr int kPadLeft = 1 << 7;
constexpr int kPadCircle = 1 << 13;
constexpr int kPadCross = 1 << 14;

// Outlives a single opening: closing clears only open and open_key, so the next opening starts on
// the slot last selected.
struct MenuState {
    int open;
    int slot;
    int32_t open_key;           /* keycode still held since it opened the menu; 0 none */
    int ignore_toggle_release;  /* the pad binding counts once it was seen released */
    // Levels from the previous pad poll. A button acts only when it is down now and was up then,
    // so holding one does not submit again on the next poll.
    int prev_south, prev_west, prev_east, prev_toggle;
    int held_direction;         /* -1, 0, +1 */
    // On the same clock as the now_ms given to savestate_menu_poll_nav; it is read only while
    // held_direction matches the direction now held.
    uint64_t last_move_ms;
};

MenuState s_menu;

void arm_guard(void)
{
    savestate_input_guard_arm((uint32_t)SDL_GetTicks());
}

// Does nothing on a closed menu, so a second call neither repeats the message nor arms the guard
// again. The slot is kept and handed on with the closed state. A submit passes announce as false,
// so an accepted request closes without the message.
void close_menu(bool announce)
{
    if (!s_menu.open)
        return;
    s_menu.open = 0;
    s_menu.open_key = 0;
    psx_savestate_menu_set_state(0, s_menu.slot);
    if (announce)
        host_osd_push("Save states closed", 800);
    arm_guard();
}

void select_slot(int slot)
{
    s_menu.slot = slot;
    psx_savestate_menu_set_state(s_menu.open, slot);
}

/* "1".."9" slots 0..8, "0" 9, "-" 10, "=" 11; -1 for any other key. */
int slot_for_key(SDL_Keycode key)
{
    // The digit keycodes are consecutive, so subtraction gives the slot: "3" gives 2, which the
    // player sees as slot 3.
    if (key >= SDLK_1 && key <= SDLK_9)
        return (int)(key - SDLK_1);
    switch (key) {
    case SDLK_0:
        return 9;
    case SDLK_MINUS:
        return 10;
    case SDLK_EQUALS:
        return 11;
    default:
        return -1;
    }
}

void menu_key_down(const SDL_KeyboardEvent &key)
{
    // Key repeat is dropped, so a held arrow key moves one slot; only the pad repeats a held
    // direction. The key that opened the menu is ignored until its release clears open_key,
    // otherwise the same press could close the menu again.
    if (key.repeat || (s_menu.open_key != 0 && (int32_t)key.key == s_menu.open_key))
        return;
    const int slot = slot_for_key(key.key);
    // Slot keys are tested before the closing keys, so a menu binding placed on a digit, "-" or
    // "=" selects a slot here instead of closing.
    if (slot >= 0) {
        select_slot(slot);
        return;
    }
    if (host_keymap_match_event(HOST_ACTION_SAVE_STATE_MENU, (int32_t)key.key, (int32_t)key.scancode, key.mod) ||
        key.key == SDLK_ESCAPE || key.key == SDLK_BACKSPACE) {
        close_menu(true);
        return;
    }
    switch (key.key) {
    case SDLK_LEFT:
    case SDLK_UP:
        savestate_menu_move(-1);
        break;
    case SDLK_RIGHT:
    case SDLK_DOWN:
        savestate_menu_move(+1);
        break;
    case SDLK_RETURN:
    case SDLK_SPACE:
        // Return or Space loads, and with Shift held it saves.
        savestate_menu_submit((key.mod & SDL_KMOD_SHIFT) != 0);
        break;
    case SDLK_L:
        savestate_menu_submit(0);
        break;
    case SDLK_S:
        savestate_menu_submit(1);
        break;
    default:
        break;
    }
}

SDL_Gamepad *player1_gamepad(void)
{
    return g_players[0].gamepad;
}

/* The modals hold the guest, so its safe points never see a terminal's
** interrupt or SIGTERM: the loops honour one themselves. */
void honour_soft_exit(void)
{
    if (psx_soft_exit_pending())
        psx_soft_exit_now();
}

void menu_loop(void)
{
    freeze_heartbeat_set_paused(1);
    /* Before the first event is read: a key pressed after this line reaches the menu. */
    std::printf("savestate: menu open (slot %d)\n", s_menu.slot);
    // Stdout may be buffered when it is not a terminal; the flush gets the line out before the
    // loop starts reading events.
    std::fflush(stdout);
    while (s_menu.open) {
        SDL_Event event;
        /* Events left once the menu closed stay queued for the frame step. */
        while (s_menu.open && SDL_PollEvent(&event))
            savestate_menu_handle_event(&event);
        // An event may just have closed the menu. Without this check the pad would still be polled
        // and could move the slot or submit on a closed menu.
        if (s_menu.open) {
            SavestateMenuPad pad;
            savestate_menu_read_pad(&pad);
            savestate_menu_poll_nav(&pad, SDL_GetTicks());
        }
        rewind_pause_present();
        starvation_watchdog_heartbeat();
        honour_soft_exit();
        SDL_Delay(MODAL_MENU_POLL_MS);
    }
    freeze_heartbeat_set_paused(0);
    // close_menu armed the guard when the menu closed, but one more present and delay have run
    // since then; arming again counts from the moment the guest is about to resume.
    arm_guard();
}

/* ---- rewind ------------------------------------------------------------- */

void rewind_loop(void)
{
    freeze_heartbeat_set_paused(1);
    while (psx_rewind_is_open()) {
        SDL_Event event;
        // Unlike the menu loop, this drains the whole queue even if an event closes the strip on
        // the way.
        while (SDL_PollEvent(&event)) {
            if (frame_step_window_common_event(&event))
                continue;
            if (event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat &&
                host_keymap_match_event(HOST_ACTION_REWIND, (int32_t)event.key.key, (int32_t)event.key.scancode,
                                        event.key.mod))
                psx_rewind_toggle();
        }
        // Navigation works from levels sampled once per pass, not from key events; only the toggle
        // binding above is taken from the queue.
        RewindLoopInputs in;
        rewind_loop_read_inputs(SDL_GetKeyboardState(nullptr), &in);
        psx_rewind_nav_held(in.left, in.right, in.confirm, in.cancel, SDL_GetTicks());
        rewind_pause_present();
        starvation_watchdog_heartbeat();
        honour_soft_exit();
        SDL_Delay(MODAL_MENU_POLL_MS);
    }
    freeze_heartbeat_set_paused(0);
    arm_guard();
}

}  // namespace

int savestate_menu_is_open(void)
{
    return s_menu.open;
}

int savestate_menu_selected_slot(void)
{
    return s_menu.slot;
}

// Only marks the menu open and returns; the loop itself runs when the frame step reaches
// frame_step_modal_menus. Opening an already open menu changes nothing, so the first open_key
// stays.
void savestate_menu_open(int32_t key)
{
    if (s_menu.open)
        return;
    s_menu.open = 1;
    s_menu.open_key = key;
    // The pad button that opened the menu may still be down; until one poll sees it released it
    // cannot count as a press that closes the menu.
    s_menu.ignore_toggle_release = 1;
    s_menu.held_direction = 0;
    psx_savestate_menu_set_state(1, s_menu.slot);
}

void savestate_menu_move(int step)
{
    // Wraps both ways: from slot 0 a step of -1 gives -1, then 11; from slot 11 a step of +1 gives
    // 12, then 0. The loops also bring larger steps back into range.
    int slot = s_menu.slot + step;
    while (slot < 0)
        slot += SAVESTATE_MENU_SLOTS;
    while (slot >= SAVESTATE_MENU_SLOTS)
        slot -= SAVESTATE_MENU_SLOTS;
    select_slot(slot);
}

int savestate_menu_submit(int save)
{
    const int slot = s_menu.slot;
    const bool netplay = psx_netplay_active() != 0;
    int accepted;
    if (save) {
        // In netplay only the host may save. The refusal returns 0 and leaves the menu open.
        if (netplay && !psx_netplay_is_host()) {
            host_osd_push(kHostOnly, 1500);
            return 0;
        }
        accepted = netplay ? psx_netplay_request_save(slot) : savestate_request_save(slot);
    } else {
        // Tested before the netplay rule, so a netplay client on an empty slot is told that it is
        // empty. The text counts from 1: slot 0 reads "Slot 1 is empty".
        if (!savestate_slot_exists(slot)) {
            char text[32];
            std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
            host_osd_push(text, 1200);
            return 0;
        }
        arm_guard();
        if (netplay && !psx_netplay_is_host()) {
            host_osd_push(kHostOnly, 1500);
            return 0;
        }
        accepted = netplay ? psx_netplay_request_load(slot) : savestate_request_load(slot);
    }
    // A request that was not accepted leaves the menu open on the same slot, so the player can try
    // again or pick another.
    if (accepted)
        close_menu(false);
    return accepted ? 1 : 0;
}

void savestate_menu_handle_event(const void *sdl_event)
{
    const SDL_Event &event = *static_cast<const SDL_Event *>(sdl_event);
    if (frame_step_window_common_event(&event))
        return;
    if (event.type == SDL_EVENT_KEY_UP) {
        // Once the opening key is released, its next press counts as an ordinary menu key.
        if (s_menu.open_key != 0 && (int32_t)event.key.key == s_menu.open_key)
            s_menu.open_key = 0;
        return;
    }
    if (event.type == SDL_EVENT_KEY_DOWN && s_menu.open)
        menu_key_down(event.key);
}

void savestate_menu_read_pad(SavestateMenuPad *pad)
{
    *pad = SavestateMenuPad{};
    // Read before the gamepad check, so the binding is still reported when player 1 has no
    // gamepad; the other fields then stay 0.
    pad->toggle = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu) ? 1 : 0;
    SDL_Gamepad *gp = player1_gamepad();
    if (!gp)
        return;
    const int x = SDL_GetGamepadAxis(gp, SDL_GAMEPAD_AXIS_LEFTX);
    pad->prev = SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_DPAD_LEFT) ||
                SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_DPAD_UP) || x < -kStickThreshold;
    pad->next = SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) || x > kStickThreshold ||
                SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    pad->load = SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_SOUTH);
    pad->save = SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_WEST);
    pad->cancel = SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_EAST);
}

void savestate_menu_poll_nav(const SavestateMenuPad *pad, uint64_t now_ms)
{
    const bool south = pad->load && !s_menu.prev_south;
    const bool west = pad->save && !s_menu.prev_west;
    const bool east = pad->cancel && !s_menu.prev_east;
    bool toggle = false;
    // With the binding held since opening, polls are ignored up to the first one that sees it up;
    // that poll only clears the flag, and the next press closes the menu.
    if (s_menu.ignore_toggle_release) {
        if (!pad->toggle)
            s_menu.ignore_toggle_release = 0;
    } else {
        toggle = pad->toggle && !s_menu.prev_toggle;
    }
    // Stored before any action, so the levels are up to date even when this poll closes the menu
    // and returns early.
    s_menu.prev_south = pad->load;
    s_menu.prev_west = pad->save;
    s_menu.prev_east = pad->cancel;
    s_menu.prev_toggle = pad->toggle;

    // One action per poll: load wins over save, and save over cancel. The toggle gives way to a
    // fresh South or West press, so a binding that shares one of those buttons submits instead of
    // closing.
    if (toggle && !south && !west)
        close_menu(true);
    else if (south)
        savestate_menu_submit(0);
    else if (west)
        savestate_menu_submit(1);
    else if (east)
        close_menu(true);
    if (!s_menu.open)
        return;

    // Next wins when both directions are held. A new or reversed direction moves at once; a held
    // one moves again when more than 159 ms have passed, so after a move at 1000 a poll at 1159
    // does nothing and one at 1160 moves.
    const int direction = pad->next ? +1 : pad->prev ? -1 : 0;
    if (direction == 0) {
        s_menu.held_direction = 0;
    } else if (direction != s_menu.held_direction) {
        s_menu.held_direction = direction;
        s_menu.last_move_ms = now_ms;
        savestate_menu_move(direction);
    } else if (now_ms - s_menu.last_move_ms > SAVESTATE_MENU_REPEAT_MS) {
        s_menu.last_move_ms = now_ms;
        savestate_menu_move(direction);
    }
}

void rewind_loop_read_inputs(const bool *keys, RewindLoopInputs *in)
{
    in->left = keys[SDL_SCANCODE_LEFT];
    in->right = keys[SDL_SCANCODE_RIGHT];
    in->confirm = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE] || keys[SDL_SCANCODE_Z] ||
                  keys[SDL_SCANCODE_A];
    in->cancel = keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE] || keys[SDL_SCANCODE_X] ||
                 keys[SDL_SCANCODE_B];
    const PlayerInput &p1 = g_players[0];
    // Active low, so all ones means nothing pressed; this stands when player 1 uses neither a
    // keyboard nor a gamepad. A word of 0xFF7F has only bit 7 clear and so reads as left.
    int word = 0xFFFF;
    if (p1.kind == PLAYER_KIND_KEYBOARD)
        word = psx_keybinds_pad_word(keys, 1);
    else if (p1.kind == PLAYER_KIND_GAMEPAD)
        word = controller_pad_buttons(controller_map_for(p1), p1.gamepad, p1.mode == PLAYER_MODE_ANALOG, p1.deadzone);
    in->left |= !(word & kPadLeft);
    in->right |= !(word & kPadRight);
    in->confirm |= !(word & kPadCross);
    in->cancel |= !(word & kPadCircle) || !(word & kPadSelect) || !(word & kPadR3);
    // The gamepad's own buttons are added to the mapped word, so the D-pad, stick and face buttons
    // work here whatever the player's map says.
    if (SDL_Gamepad *gp = player1_gamepad()) {
        const int x = SDL_GetGamepadAxis(gp, SDL_GAMEPAD_AXIS_LEFTX);
        in->left |= SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_DPAD_LEFT) || x < -kStickThreshold;
        in->right |= SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) || x > kStickThreshold;
        in->confirm |= SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_SOUTH);
        in->cancel |= SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_EAST) ||
                      SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_BACK) ||
                      SDL_GetGamepadButton(gp, SDL_GAMEPAD_BUTTON_RIGHT_STICK);
    }
}

void rewind_pause_present(void)
{
    // Runs before the renderer is chosen, so the strip's tick advances on each pass of either
    // modal loop, whichever renderer is active.
    psx_rewind_present_tick(SDL_GetTicks());
    if (g_gl_active) {
        gl_renderer_set_interpolation_suspended(1);
        gl_renderer_present_hold_last();
    } else if (g_vk_active) {
        vk_renderer_present_blank();
    } else if (SDL_Renderer *renderer = host_video_sdl_renderer()) {
        // Cleared to black first, then the held picture, then the on-screen messages, so the
        // messages lie on top.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        sw_present_draw_held(renderer);
        host_osd_draw_sdl(renderer);
        SDL_RenderPresent(renderer);
    }
}

void frame_step_modal_menus(void)
{
    // Each loop blocks until its own modal closes. Rewind is tested after the menu loop returns,
    // so a strip open by then runs in the same frame step.
    if (s_menu.open)
        menu_loop();
    if (psx_rewind_is_open())
        rewind_loop();
}

void modal_menus_reset(void)
{
    // Unlike close_menu, this shows no message and does not arm the input guard.
    s_menu = MenuState{};
    psx_savestate_menu_set_state(0, 0);
}
