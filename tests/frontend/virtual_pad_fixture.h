// SDL3 without a display: virtual gamepads under the dummy video driver, each
// recording the rumble that reaches it, and the controller port reset around
// every test.
#ifndef KORVANE_TESTS_FRONTEND_VIRTUAL_PAD_FIXTURE_H
#define KORVANE_TESTS_FRONTEND_VIRTUAL_PAD_FIXTURE_H

#include "config/keybinds.h"
#include "devices/sio.h"
#include "devices/sio_internal.h"
#include "frontend/frontend_settings.h"
#include "frontend/input_devices.h"
#include "frontend/input_map.h"
#include "frontend/input_sampling.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Ties one SDL virtual joystick to the test's record of what reached it. SDL is given this
// object's address as callback userdata, so the object must stay at one address for as long as the
// joystick is attached.
struct VirtualPad {
    SDL_JoystickID id = 0;
    SDL_Joystick *joystick = nullptr;  // our own handle, to set state
    bool accept_rumble = true;
    std::vector<std::pair<uint16_t, uint16_t>> rumble;  // (low, high) that reached the pad

    // The request is recorded before it can be refused, so a test with accept_rumble off still
    // sees the attempt. SDL_SetError returns false, which is how the driver callback reports
    // failure.
    static bool SDLCALL on_rumble(void *userdata, Uint16 low, Uint16 high)
    {
        auto *pad = static_cast<VirtualPad *>(userdata);
        pad->rumble.emplace_back(low, high);
        if (!pad->accept_rumble)
            return SDL_SetError("motor unplugged");
        return true;
    }
};

// Tests attach pads, set their state through press() and axis(), then call sample() to carry it
// into the SIO. SetUp and TearDown both reset the shared globals, so no test depends on what ran
// before it.
class VirtualPadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Override priority: a normal hint is refused (false) while the same
        // variable is set in the environment, dummy included.
        ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE));
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD));
        sio_init();
        input_map_reset();
        frontend_input_settings_reset();
        input_sampling_reset();
        psx_keybinds_reset();
    }
    void TearDown() override
    {
        // Runs while SDL is still up and the pads are still attached; SDL_Quit comes only after
        // both are dealt with.
        input_devices_shutdown();
        for (auto &pad : pads_) {
            // A pad that went through detach() has a null joystick and id 0, so neither is
            // released twice.
            if (pad->joystick)
                SDL_CloseJoystick(pad->joystick);
            if (pad->id)
                SDL_DetachVirtualJoystick(pad->id);
        }
        // Freed only after the joysticks are detached, because SDL holds pointers to these objects
        // until then.
        pads_.clear();
        SDL_Quit();
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
        input_map_reset();
        frontend_input_settings_reset();
        input_sampling_reset();
        psx_keybinds_reset();
        controller_deadzone = 3277;
        sio_init();
    }

    // The returned reference stays valid until TearDown, even when more pads are attached, since
    // the vector moves only the unique_ptrs. Failures use EXPECT because ASSERT cannot return from
    // a non-void function.
    VirtualPad &attach(const char *name = "Korvane Test Pad", uint16_t product = 0x0001)
    {
        pads_.push_back(std::make_unique<VirtualPad>());
        VirtualPad &pad = *pads_.back();
        SDL_VirtualJoystickDesc desc;
        // Clears the descriptor and fills in its version field, which SDL checks, so it must come
        // before the other assignments.
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.vendor_id = 0x1209;
        desc.product_id = product;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = name;
        desc.userdata = &pad;
        desc.Rumble = VirtualPad::on_rumble;
        pad.id = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(pad.id, 0u) << SDL_GetError();
        pad.joystick = SDL_OpenJoystick(pad.id);
        EXPECT_NE(pad.joystick, nullptr) << SDL_GetError();
        return pad;
    }
    // Plays the unplugging through by calling the removal handler directly. The handler needs the
    // old id, so that is cleared last. The pad stays in pads_, with its rumble record still
    // readable.
    void detach(VirtualPad &pad)
    {
        SDL_CloseJoystick(pad.joystick);
        pad.joystick = nullptr;
        SDL_DetachVirtualJoystick(pad.id);
        SDL_UpdateJoysticks();
        input_devices_on_gamepad_removed(pad.id);
        pad.id = 0;
    }
    // Setting a virtual button only stores the wanted state; SDL_UpdateJoysticks makes it the
    // state that later reads return.
    static void press(VirtualPad &pad, int button, bool down = true)
    {
        SDL_SetJoystickVirtualButton(pad.joystick, button, down);
        SDL_UpdateJoysticks();
    }
    static void axis(VirtualPad &pad, int which, int16_t value)
    {
        SDL_SetJoystickVirtualAxis(pad.joystick, which, value);
        SDL_UpdateJoysticks();
    }
    static void use_gamepad(int player, const char *device = "auto")
    {
        player_set_device(g_players[player], device);
    }
    // What the port will present: a pending type request, else the current type.
    static int requested_analog(int slot)
    {
        // A negative type_request means nothing is pending: with type_request -1 and analog 1 the
        // result is 1, while type_request 0 wins over analog 1.
        return g_pads[slot].type_request >= 0 ? g_pads[slot].type_request : g_pads[slot].analog;
    }
    static void sample(const bool *keys = nullptr, uint32_t now = 1000)
    {
        // Static storage is zeroed, so this is a full-size keyboard with no key held. With the
        // default now, repeated calls see no time pass.
        static const bool none[SDL_SCANCODE_COUNT] = {};
        sample_pad_into_sio_with(keys ? keys : none, now);
    }

    std::vector<std::unique_ptr<VirtualPad>> pads_;
};

#endif
