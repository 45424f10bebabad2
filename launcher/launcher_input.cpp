/* launcher_input.cpp: the launcher's gamepad slots. A steady poll costs only
** SDL queries: opening, the log line and sensor set-up happen once per pad. */
#include "launcher/launcher_input.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <string.h>

namespace {

// Keeps a fixed table of opened SDL gamepads in step with SDL's current list and answers button
// and rest queries from that table. A poll fills one entry per listed pad, opens pads that have no
// slot, reads the gyroscope when asked, then closes slots whose id is not among the entries just
// filled. The two queries look only in the table, so they see a pad once a poll has opened it. A
// slot owns its gamepad handle until a poll or the shutdown closes it.
struct PadSlot {
    uint32_t id;
    SDL_Gamepad *pad; /* null = free */
    bool gyro_on;
};

PadSlot s_open[LAUNCHER_INPUT_MAX_PADS];

const int kButtons = 26;
const int kAxes = 6;
const int kRestLimit = 7999;

PadSlot *slot_for(uint32_t id)
{
    for (PadSlot &s : s_open)
        if (s.pad && s.id == id)
            return &s;
    return nullptr;
}

void close_slot(PadSlot &s)
{
    if (s.gyro_on)
        SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, false);
    SDL_CloseGamepad(s.pad);
    // Clearing the slot nulls `pad`, the mark of a free slot that the lookup and the loops test.
    s = PadSlot{};
}

void open_into_free_slot(const LauncherPadInfo &info)
{
    for (PadSlot &s : s_open) {
        if (s.pad)
            continue;
        SDL_Gamepad *pad = SDL_OpenGamepad(info.id);
        // A failed open leaves the slot free, so the next poll tries the pad again.
        if (!pad)
            return;
        s.id = info.id;
        s.pad = pad;
        s.gyro_on = false;
        // The mapping text is the caller's to free and may be null; SDL_free accepts null too.
        char *mapping = SDL_GetGamepadMapping(pad);
        fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", info.id, info.name,
                info.guid[0] ? info.guid : "unknown", mapping ? mapping : "");
        SDL_free(mapping);
        return;
    }
}

void read_gyro(PadSlot &s, LauncherPadInfo &info, bool want_gyro)
{
    if (!want_gyro) {
        if (s.gyro_on) {
            SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, false);
            s.gyro_on = false;
        }
        return;
    }
    if (!s.gyro_on) {
        if (SDL_GamepadHasSensor(s.pad, SDL_SENSOR_GYRO) && SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, true))
            s.gyro_on = true;
        // The poll that switches the sensor on takes no reading, so gyro_valid stays 0 until a
        // later poll.
        return;
    }
    float values[3] = {0, 0, 0};
    if (SDL_GetGamepadSensorData(s.pad, SDL_SENSOR_GYRO, values, 3)) {
        info.gyro_valid = 1;
        info.gyro_z = values[2];
    }
}

}  // namespace

extern "C" int launcher_input_poll(LauncherPadInfo *pads, int capacity, int want_gyro)
{
    if (!pads || capacity < 1)
        return 0;
    const int n = capacity < LAUNCHER_INPUT_MAX_PADS ? capacity : LAUNCHER_INPUT_MAX_PADS;
    memset(pads, 0, sizeof(LauncherPadInfo) * (size_t)n);
    int count = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&count);
    if (!ids)
        return 0;
    const int filled = count < n ? count : n;
    for (int i = 0; i < filled; i++) {
        LauncherPadInfo &info = pads[i];
        info.id = ids[i];
        const char *name = SDL_GetGamepadNameForID(ids[i]);
        snprintf(info.name, sizeof info.name, "%s", name ? name : "Gamepad");
        SDL_GUIDToString(SDL_GetGamepadGUIDForID(ids[i]), info.guid, (int)sizeof info.guid);
        PadSlot *s = slot_for(info.id);
        if (!s) {
            open_into_free_slot(info);
            s = slot_for(info.id);
        }
        if (s)
            read_gyro(*s, info, want_gyro != 0);
    }
    SDL_free(ids);
    // Closing runs after opening: a pad that arrives while all eight slots are taken gets the slot
    // freed here on the next poll.
    for (PadSlot &s : s_open) {
        if (!s.pad)
            continue;
        bool listed = false;
        for (int i = 0; i < filled && !listed; i++)
            listed = pads[i].id == s.id;
        if (!listed)
            close_slot(s);
    }
    return filled;
}

extern "C" uint32_t launcher_input_gamepad_button_mask(uint32_t id)
{
    PadSlot *s = slot_for(id);
    if (!s)
        return 0;
    uint32_t mask = 0;
    // Buttons 0 and 2 held give 1 | 4 = 5.
    for (int b = 0; b < kButtons; b++)
        if (SDL_GetGamepadButton(s->pad, (SDL_GamepadButton)b))
            mask |= 1u << b;
    return mask;
}

extern "C" int launcher_input_gamepad_at_rest(uint32_t id)
{
    PadSlot *s = slot_for(id);
    if (!s)
        return 1;
    if (launcher_input_gamepad_button_mask(id) != 0)
        return 0;
    for (int a = 0; a < kAxes; a++) {
        int v = SDL_GetGamepadAxis(s->pad, (SDL_GamepadAxis)a);
        if (v < -kRestLimit || v > kRestLimit)
            return 0;
    }
    return 1;
}

extern "C" void launcher_input_shutdown(void)
{
    for (PadSlot &s : s_open)
        if (s.pad)
            close_slot(s);
}
