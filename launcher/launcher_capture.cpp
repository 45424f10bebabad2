/* launcher_capture.cpp: event routing during binding captures.
** Owns: which event a capture takes, the PS1 rules for which gamepad input
** fits which binding, the wait for a released pad.
** Leaves to others: the capture state itself (launcher_model_capture.cpp)
** and storing a binding (the binding model).
**
** One event, in this order:
**   mouse coordinates scaled -> quit noted -> no capture: to ImGui
**   -> camera capture (keys) -> hotkey capture (keys) -> binding capture:
**      key capture (keys, mouse buttons on two-slot consoles)
**      assist pad capture (button, chord, axis)
**      player pad capture (the player's gamepad only; PS1 fits) */
#include "launcher/launcher_capture.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_hotkeys.h"

#include <SDL3/SDL.h>

#include <bit>
#include <cstring>

namespace {

// Gamepad axis travel that counts as a deliberate push.
const int kAxisThreshold = 20000;
// Mouse buttons bind as this plus the button number (1..5).
const int32_t kMouseCodeBase = 512;
// Assist chords store this plus the mask of the buttons held.
const int32_t kChordCodeBase = 1000;
// Assist axes store this plus twice the axis plus 1 when positive.
const int32_t kAxisCodeBase = 100;

bool s_wait_release = false;

int config_player(const LauncherModel *m)
{
    return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
}

const char *console_tag(const LauncherModel *m)
{
    return m->profile != nullptr && m->profile->tag != nullptr ? m->profile->tag : "";
}

bool is_psx(const LauncherModel *m) { return std::strcmp(console_tag(m), "psx") == 0; }

void cancel_all(LauncherModel *m)
{
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
}

// After a binding was stored: the next map-all step, or the end.
void advance_or_end(LauncherModel *m)
{
    if (m->map_all)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

bool is_escape(const SDL_Event &e) { return e.key.key == SDLK_ESCAPE; }

void scale_mouse(SDL_Event *e, float ratio)
{
    if (ratio == 1.0f || !(ratio > 0.0f))
        return;
    switch (e->type) {
    case SDL_EVENT_MOUSE_MOTION:
        e->motion.x /= ratio;
        e->motion.y /= ratio;
        e->motion.xrel /= ratio;
        e->motion.yrel /= ratio;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        e->button.x /= ratio;
        e->button.y /= ratio;
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        e->wheel.mouse_x /= ratio;
        e->wheel.mouse_y /= ratio;
        break;
    default:
        break;
    }
}

void camera_key(LauncherModel *m, const SDL_Event &e)
{
    if (e.type != SDL_EVENT_KEY_DOWN)
        return;
    if (is_escape(e)) {
        cancel_all(m);
        return;
    }
    launcher_binds_set_camera(m, m->camera_index, e.key.scancode);
    launcher_model_cancel_camera_capture(m);
}

void hotkey_key(LauncherModel *m, const SDL_Event &e)
{
    if (e.type != SDL_EVENT_KEY_DOWN)
        return;
    if (is_escape(e)) {
        cancel_all(m);
        return;
    }
    // A modifier alone waits for the key it modifies.
    if (e.key.scancode >= SDL_SCANCODE_LCTRL && e.key.scancode <= SDL_SCANCODE_RGUI)
        return;
    launcher_binds_set_hotkey(m, m->hotkey_index, static_cast<int32_t>(e.key.key), e.key.mod);
    launcher_model_cancel_hk_capture(m);
}

void key_capture(LauncherModel *m, const SDL_Event &e)
{
    const int player = config_player(m) + 1;
    const int key_slots = m->profile != nullptr ? m->profile->key_slots : 0;
    if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
        if (key_slots >= 2 && m->capture_accepts_mouse && e.button.button >= 1 && e.button.button <= 5) {
            launcher_binds_set_button_slot(m, player, m->capture_index, m->capture_alt,
                                           kMouseCodeBase + e.button.button);
            advance_or_end(m);
        }
        return;
    }
    if (e.type != SDL_EVENT_KEY_DOWN)
        return;
    if (m->map_all && e.key.repeat)
        return; // a key held through map-all binds once
    const int32_t scancode = e.key.scancode;
    if (m->assist_capture)
        launcher_model_set_captured_key(m, scancode);
    else if (m->profile == nullptr || key_slots < 2)
        launcher_binds_set_button(m, player, m->capture_index, scancode);
    else if (is_psx(m))
        launcher_binds_set_button_slot(m, player, m->capture_index, m->capture_alt, scancode);
    else
        launcher_binds_set_field(m, player, m->capture_index, m->capture_alt, 1, scancode);
    advance_or_end(m);
}

void assist_pad_capture(LauncherModel *m, const SDL_Event &e)
{
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        const uint32_t mask = launcher_input_gamepad_button_mask(e.gbutton.which) | (1u << e.gbutton.button);
        if (std::popcount(mask) >= 2) {
            launcher_model_set_captured_pad(m, kChordCodeBase + static_cast<int32_t>(mask));
        } else {
            if (e.gbutton.button == SDL_GAMEPAD_BUTTON_BACK)
                return; // Back alone is the pad's way out, never an action
            launcher_model_set_captured_pad(m, e.gbutton.button + 1);
        }
        launcher_model_cancel_capture(m);
    } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        if (e.gaxis.value > -kAxisThreshold && e.gaxis.value < kAxisThreshold)
            return;
        launcher_model_set_captured_pad(m, kAxisCodeBase + 2 * e.gaxis.axis + (e.gaxis.value > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
    }
}

// The player's gamepad: its assigned instance, else the connected pad the
// player's remembered identity names; 0 when neither is known.
uint32_t source_pad(const LauncherModel *m, int player, const LauncherPadInfo *pads, int pad_count)
{
    uint32_t id = m->pad_instance_id[player];
    const char *identity = m->settings.pad_guid[player];
    if (id == 0 && m->settings.input_source[player] == 2 && identity[0] != '\0' && pads != nullptr)
        for (int i = 0; i < pad_count; i++)
            if (std::strncmp(pads[i].guid, identity, sizeof pads[i].guid) == 0)
                return pads[i].id;
    return id;
}

// PS1: the d-pad inputs (0..3) take only their own d-pad button; every
// other input takes anything but the d-pad.
bool psx_button_fits(int index, int button)
{
    const bool dpad = button >= SDL_GAMEPAD_BUTTON_DPAD_UP && button <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT;
    if (index >= 0 && index <= 3)
        return button == SDL_GAMEPAD_BUTTON_DPAD_UP + index;
    return !dpad;
}

// PS1: stick axes fit only the analog stick directions (16..23); the
// triggers fit anything.
bool psx_axis_fits(int index, int axis)
{
    if (axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)
        return true;
    return index >= 16 && index <= 23;
}

void player_pad_capture(LauncherModel *m, const SDL_Event &e, const LauncherPadInfo *pads, int pad_count)
{
    uint32_t which = 0;
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP)
        which = e.gbutton.which;
    else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION)
        which = e.gaxis.which;
    else
        return;
    const int player = config_player(m);
    uint32_t source = source_pad(m, player, pads, pad_count);
    if (source == 0) {
        const char *tag = console_tag(m);
        if (std::strcmp(tag, "psx") == 0 || std::strcmp(tag, "n64") == 0)
            return; // these bind only the player's own pad
        source = which;
    }
    if (which != source)
        return;
    if (s_wait_release) {
        if (launcher_input_gamepad_at_rest(source))
            s_wait_release = false;
        return;
    }
    const bool psx = is_psx(m);
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        if (psx && !psx_button_fits(m->capture_index, e.gbutton.button))
            return;
        launcher_binds_set_pad_button(m, player + 1, m->capture_index, 1, e.gbutton.button, 0);
        advance_or_end(m);
    } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        if (e.gaxis.value > -kAxisThreshold && e.gaxis.value < kAxisThreshold)
            return;
        if (psx && !psx_axis_fits(m->capture_index, e.gaxis.axis))
            return;
        launcher_binds_set_pad_button(m, player + 1, m->capture_index, 2, e.gaxis.axis, e.gaxis.value < 0 ? -1 : 1);
        advance_or_end(m);
    }
}

void binding_capture(LauncherModel *m, const SDL_Event &e, const LauncherPadInfo *pads, int pad_count)
{
    if (e.type == SDL_EVENT_KEY_DOWN && is_escape(e)) {
        cancel_all(m);
        return;
    }
    if (m->camera_capture) {
        camera_key(m, e);
        return;
    }
    if (!m->capture_pad)
        key_capture(m, e);
    else if (m->assist_capture)
        assist_pad_capture(m, e);
    else
        player_pad_capture(m, e, pads, pad_count);
}

}  // namespace

bool launcher_capture_route_event(LauncherModel *model, const LauncherPadInfo *pads, int pad_count,
                                  float pixel_ratio, SDL_Event *event, LauncherEventState *state)
{
    scale_mouse(event, pixel_ratio);
    const SDL_Event &e = *event;
    if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED)
        state->quit_requested = true;
    if (!model->capturing)
        s_wait_release = false;
    if (!model->capturing && !model->hotkey_capture && !model->camera_capture) {
        if (e.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN)
            state->pad_nav_armed = true;
        return true;
    }
    if (model->capturing)
        binding_capture(model, e, pads, pad_count);
    else if (model->camera_capture)
        camera_key(model, e);
    else
        hotkey_key(model, e);
    return false;
}

void launcher_capture_poll_dpad(LauncherModel *m)
{
    if (!m->capturing) {
        s_wait_release = false;
        return;
    }
    // An assist capture stores into its action, never into the player's pad.
    if (!m->capture_pad || m->assist_capture)
        return;
    const uint32_t id = m->pad_instance_id[config_player(m)];
    if (s_wait_release && id != 0 && launcher_input_gamepad_at_rest(id))
        s_wait_release = false;
    const int index = m->capture_index;
    if (s_wait_release || index < 0 || index > 3 || !is_psx(m) || id == 0)
        return;
    const int button = SDL_GAMEPAD_BUTTON_DPAD_UP + index;
    if ((launcher_input_gamepad_button_mask(id) & (1u << button)) == 0)
        return;
    launcher_binds_set_pad_button(m, config_player(m) + 1, index, 1, button, 0);
    advance_or_end(m);
}

void launcher_capture_set_wait_release(bool wait) { s_wait_release = wait; }

bool launcher_capture_waits_release(void) { return s_wait_release; }
