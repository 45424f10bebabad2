// virtual_gamepad.h: one SDL virtual gamepad with every button and axis,
// attached and opened for a test, whose buttons the test holds down. SDL's
// gamepad subsystem is up while it lives.
#ifndef KORVANE_TESTS_LAUNCHER_VIRTUAL_GAMEPAD_H
#define KORVANE_TESTS_LAUNCHER_VIRTUAL_GAMEPAD_H

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace launcher_test {

class VirtualGamepad {
public:
    explicit VirtualGamepad(const char *name)
    {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = name;
        id_ = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id_, 0u) << SDL_GetError();
        joystick_ = SDL_OpenJoystick(id_);
    }
    ~VirtualGamepad()
    {
        SDL_CloseJoystick(joystick_);
        if (id_ != 0)
            SDL_DetachVirtualJoystick(id_);
    }
    VirtualGamepad(const VirtualGamepad &) = delete;
    VirtualGamepad &operator=(const VirtualGamepad &) = delete;

    SDL_JoystickID id() const { return id_; }
    void hold(int button, bool down = true)
    {
        SDL_SetJoystickVirtualButton(joystick_, button, down);
        SDL_UpdateJoysticks();
    }

private:
    SDL_JoystickID id_ = 0;
    SDL_Joystick *joystick_ = nullptr;
};

} // namespace launcher_test

#endif
