// The launcher's gamepad slots, driven by SDL's virtual gamepads.
#include "launcher/launcher_input.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the launcher's gamepad polling with virtual SDL pads. attach() creates a pad and keeps a
// joystick handle, through which a test sets buttons, axes or sensor data; SDL_UpdateJoysticks
// makes those changes visible. launcher_input_poll then lists the pads and opens or closes the
// slots, and the button mask and at-rest queries answer from an open slot. A test therefore
// attaches and polls before it queries, and calls SDL_UpdateJoysticks after each change.
class LauncherInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) << SDL_GetError();
    }
    void TearDown() override
    {
        // The launcher lets go of its gamepads first, then the test's handles close and the
        // devices are detached. SDL_Quit comes last because each step before it needs SDL running.
        launcher_input_shutdown();
        for (SDL_Joystick *j : handles_)
            SDL_CloseJoystick(j);
        for (SDL_JoystickID id : attached_)
            SDL_DetachVirtualJoystick(id);
        SDL_Quit();
    }

    // A virtual pad with every gamepad button and axis, and a gyroscope
    // when asked; the returned handle sets its controls.
    SDL_Joystick *attach(const char *name, Uint16 product, bool gyro = false)
    {
        // Declared outside the if below because desc keeps a pointer to it until the attach call.
        SDL_VirtualJoystickSensorDesc sensor{};
        sensor.type = SDL_SENSOR_GYRO;
        sensor.rate = 100.0f;
        SDL_VirtualJoystickDesc desc;
        // Clears the description and sets its version, so fields not set below are zero, the
        // sensor count among them.
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.vendor_id = 0x1234;
        // The product number goes into the pad's GUID, so tests give each pad its own.
        desc.product_id = product;
        desc.name = name;
        if (gyro) {
            desc.nsensors = 1;
            desc.sensors = &sensor;
        }
        SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id, 0u) << SDL_GetError();
        attached_.push_back(id);
        SDL_Joystick *j = SDL_OpenJoystick(id);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        handles_.push_back(j);
        return j;
    }
    void detach(SDL_Joystick *j)
    {
        // The id has to be read before the handle is closed. Both lists then drop their entries so
        // that TearDown does not release the pad a second time.
        SDL_JoystickID id = SDL_GetJoystickID(j);
        SDL_CloseJoystick(j);
        std::erase(handles_, j);
        SDL_DetachVirtualJoystick(id);
        std::erase(attached_, id);
    }

    std::vector<SDL_JoystickID> attached_;
    std::vector<SDL_Joystick *> handles_;
};

std::string guid_text(SDL_JoystickID id)
{
    // A GUID's text takes 33 bytes, 32 hex digits and the terminator.
    char text[40];
    SDL_GUIDToString(SDL_GetGamepadGUIDForID(id), text, sizeof text);
    return text;
}

}  // namespace

TEST_F(LauncherInputTest, ListsPadsReadsTheirButtonsAndClosesADetachedOne)
{
    SDL_Joystick *a = attach("Pad A", 1);
    SDL_Joystick *b = attach("Pad B", 2);
    const SDL_JoystickID id_a = SDL_GetJoystickID(a), id_b = SDL_GetJoystickID(b);

    LauncherPadInfo pads[20];
    // A known pattern shows which entries the poll touches: with room for 20, entries 0 to 7 are
    // cleared and entry 8 keeps 0x5A.
    std::memset(pads, 0x5A, sizeof pads);
    ASSERT_EQ(launcher_input_poll(pads, 20, 0), 2);
    EXPECT_EQ(pads[0].id, id_a);
    EXPECT_STREQ(pads[0].name, "Pad A");
    EXPECT_EQ(pads[0].guid, guid_text(id_a));
    EXPECT_EQ(pads[1].id, id_b);
    EXPECT_STREQ(pads[1].name, "Pad B");
    EXPECT_EQ(pads[1].guid, guid_text(id_b));
    EXPECT_NE(std::string(pads[0].guid), pads[1].guid);
    EXPECT_EQ(pads[0].gyro_valid, 0);
    EXPECT_EQ(pads[2].id, 0u) << "min(capacity, 8) entries are cleared";
    EXPECT_EQ(pads[8].id, 0x5A5A5A5Au) << "and no more";

    EXPECT_EQ(launcher_input_gamepad_button_mask(id_a), 0u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id_a), 1);
    SDL_SetJoystickVirtualButton(a, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualButton(a, SDL_GAMEPAD_BUTTON_MISC6, true); // button 25, the last
    SDL_SetJoystickVirtualAxis(b, SDL_GAMEPAD_AXIS_RIGHTY, 7999);
    SDL_UpdateJoysticks();
    EXPECT_EQ(launcher_input_gamepad_button_mask(id_a), (1u << SDL_GAMEPAD_BUTTON_SOUTH) | (1u << 25));
    EXPECT_EQ(launcher_input_gamepad_at_rest(id_a), 0);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id_b), 0u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id_b), 1) << "7999 still counts as at rest";
    // At rest ends at a distance of 8000 from the centre, in either direction: 7999 passed above
    // and -8000 does not.
    SDL_SetJoystickVirtualAxis(b, SDL_GAMEPAD_AXIS_LEFTX, -8000);
    SDL_UpdateJoysticks();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id_b), 0);

    detach(a);
    SDL_UpdateJoysticks();
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
    EXPECT_EQ(pads[0].id, id_b);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id_a), 0u) << "the detached pad's slot is closed";
    // A pad without a slot reads as no buttons and at rest, although this one was detached with
    // two buttons down.
    EXPECT_EQ(launcher_input_gamepad_at_rest(id_a), 1);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id_b), 0);

    launcher_input_shutdown();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id_b), 1) << "shutdown closes every slot";
}

TEST_F(LauncherInputTest, CapacityLimitsTheListAndPadsPastItAreClosed)
{
    SDL_Joystick *a = attach("Pad A", 1);
    SDL_Joystick *b = attach("Pad B", 2);
    // The held button makes an open slot visible, since a closed one reads as mask 0.
    SDL_SetJoystickVirtualButton(b, SDL_GAMEPAD_BUTTON_EAST, true);
    SDL_UpdateJoysticks();
    LauncherPadInfo pads[2];
    ASSERT_EQ(launcher_input_poll(pads, 2, 0), 2);
    EXPECT_NE(launcher_input_gamepad_button_mask(SDL_GetJoystickID(b)), 0u);
    // With room for one pad, B falls off the list and its slot is closed, although it is still
    // attached and its button still held.
    ASSERT_EQ(launcher_input_poll(pads, 1, 0), 1);
    EXPECT_EQ(pads[0].id, SDL_GetJoystickID(a));
    EXPECT_EQ(launcher_input_gamepad_button_mask(SDL_GetJoystickID(b)), 0u);
    // No room, or no list, gives a count of 0.
    EXPECT_EQ(launcher_input_poll(pads, 0, 0), 0);
    EXPECT_EQ(launcher_input_poll(nullptr, 4, 0), 0);
}

TEST_F(LauncherInputTest, ANinthPadIsNeitherListedNorOpened)
{
    std::vector<SDL_Joystick *> pads;
    for (int i = 0; i < 9; i++)
        pads.push_back(attach(("Pad " + std::to_string(i)).c_str(), static_cast<Uint16>(i + 1)));
    // Start is held on all nine, so a mask of 0 below can only mean that the pad has no open slot.
    for (SDL_Joystick *j : pads)
        SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_START, true);
    SDL_UpdateJoysticks();
    LauncherPadInfo info[20];
    // The array has room for 20, but the list stops at 8.
    ASSERT_EQ(launcher_input_poll(info, 20, 0), 8);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(info[i].id, SDL_GetJoystickID(pads[i]));
        EXPECT_EQ(launcher_input_gamepad_button_mask(info[i].id), 1u << SDL_GAMEPAD_BUTTON_START);
    }
    EXPECT_EQ(launcher_input_gamepad_button_mask(SDL_GetJoystickID(pads[8])), 0u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(SDL_GetJoystickID(pads[8])), 1);

    // With the first gone, the ninth moves into the list at once; the gone
    // pad's slot is freed at the end of that poll, so the ninth opens on the
    // next.
    detach(pads[0]);
    SDL_UpdateJoysticks();
    ASSERT_EQ(launcher_input_poll(info, 20, 0), 8);
    EXPECT_EQ(info[7].id, SDL_GetJoystickID(pads[8]));
    EXPECT_EQ(launcher_input_gamepad_button_mask(info[7].id), 0u);
    ASSERT_EQ(launcher_input_poll(info, 20, 0), 8);
    EXPECT_EQ(launcher_input_gamepad_button_mask(info[7].id), 1u << SDL_GAMEPAD_BUTTON_START);
}

TEST_F(LauncherInputTest, AGyroscopeIsReadOnlyWhenAskedAndThePadHasOne)
{
    SDL_Joystick *plain = attach("Plain", 1);
    SDL_Joystick *gyro = attach("Gyro", 2, true);
    LauncherPadInfo pads[8];
    ASSERT_EQ(launcher_input_poll(pads, 8, 1), 2); // enables the sensor
    // Three different values, each exact in binary, so reading the wrong axis would show. gyro_z
    // has to be the third.
    const float rates[3] = {0.25f, -0.5f, 1.75f};
    ASSERT_TRUE(SDL_SendJoystickVirtualSensorData(gyro, SDL_SENSOR_GYRO, 1, rates, 3)) << SDL_GetError();
    SDL_UpdateJoysticks();
    // The first poll only switched the sensor on; this one picks up the data sent since.
    ASSERT_EQ(launcher_input_poll(pads, 8, 1), 2);
    ASSERT_EQ(pads[1].id, SDL_GetJoystickID(gyro));
    EXPECT_EQ(pads[1].gyro_valid, 1);
    EXPECT_FLOAT_EQ(pads[1].gyro_z, 1.75f);
    EXPECT_EQ(pads[0].id, SDL_GetJoystickID(plain));
    EXPECT_EQ(pads[0].gyro_valid, 0);

    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 2);
    EXPECT_EQ(pads[1].gyro_valid, 0);
    // Finds the gamepad that the launcher's slot already holds open. It opens nothing new, so
    // there is nothing to close here.
    SDL_Gamepad *g = SDL_GetGamepadFromID(SDL_GetJoystickID(gyro));
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(SDL_GamepadSensorEnabled(g, SDL_SENSOR_GYRO)) << "without the flag the sensor is switched off";
}
