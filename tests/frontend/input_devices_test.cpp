// Gamepad assignment, hot-plug, rumble and hotkey pad chords on virtual pads.
#include "virtual_pad_fixture.h"

namespace {

// Each text goes through the launcher's classification and through player_set_device, and the two
// need not agree. Empty text is source 0 yet still makes a gamepad player, while a null pointer is
// also source 0 but makes the player PLAYER_KIND_NONE.
TEST(DeviceStrings, Classification)
{
    // Surrounding spaces are dropped and the known words match in either case. Other text is taken
    // as a GUID with its letter case kept, so " 0300ABcd " becomes "0300ABcd". The last row has 43
    // characters, of which the first 39 are stored.
    struct Case {
        const char *text;
        int source;  // launcher classification
        int kind;    // player record
        const char *guid;
    } cases[] = {
        {"", 0, PLAYER_KIND_GAMEPAD, ""},
        {"  NONE ", 0, PLAYER_KIND_NONE, ""},
        {"Keyboard", 1, PLAYER_KIND_KEYBOARD, ""},
        {"auto", 2, PLAYER_KIND_GAMEPAD, ""},
        {" Gamepad", 2, PLAYER_KIND_GAMEPAD, ""},
        {"controller", 2, PLAYER_KIND_GAMEPAD, ""},
        {" 0300ABcd ", 2, PLAYER_KIND_GAMEPAD, "0300ABcd"},
        {"0123456789012345678901234567890123456789XYZ", 2, PLAYER_KIND_GAMEPAD,
         "012345678901234567890123456789012345678"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KorvaneV4::launcher_source_from_device(c.text), c.source) << c.text;
        PlayerInput p{};
        // Filled beforehand so that rows wanting an empty GUID prove that the field is cleared; on
        // a zeroed player they would pass even if it were never touched.
        strcpy(p.guid, "old");
        player_set_device(p, c.text);
        EXPECT_EQ(p.kind, c.kind) << c.text;
        EXPECT_STREQ(p.guid, c.guid) << c.text;
    }
    EXPECT_EQ(KorvaneV4::launcher_source_from_device(nullptr), 0);
    PlayerInput p{};
    // Starts from another kind so that the change made by the null device is visible.
    p.kind = PLAYER_KIND_KEYBOARD;
    player_set_device(p, nullptr);
    EXPECT_EQ(p.kind, PLAYER_KIND_NONE);
}

class InputDevices : public VirtualPadTest {};

// A shared GUID cannot tell the pads apart, so the refresh has to skip a pad that is already
// taken. Otherwise both players would match the first one.
TEST_F(InputDevices, IdenticalPadsGoToPlayersInListOrder)
{
    VirtualPad &first = attach();
    VirtualPad &second = attach();
    char guid[40];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(first.id), guid, sizeof guid);
    char second_guid[40];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(second.id), second_guid, sizeof second_guid);
    // The premise of the test: with different GUIDs, each player would find its pad by GUID alone
    // and the list order would go unchecked.
    ASSERT_STREQ(guid, second_guid);
    use_gamepad(0, guid);
    use_gamepad(1, guid);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    // Comparing the whole output also shows that each pad is opened once and that nothing else is
    // printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "korvane runtime: opened controller for slot: Korvane Test Pad\n"
              "korvane runtime: opened controller for slot: Korvane Test Pad\n");
    EXPECT_EQ(g_players[0].joystick_id, first.id);
    EXPECT_EQ(g_players[1].joystick_id, second.id);
    EXPECT_STREQ(g_players[1].guid, guid);
    // The refresh has already pushed connection and type to the port; this test never samples
    // input.
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_analog(0), 1);
}

// Player 0 asks for the second pad in the list, so taking pads purely in order would fail here.
// Player 1 names no GUID and gets what is left, the first pad.
TEST_F(InputDevices, WantedGuidIsPreferredOverTheFirstFreePad)
{
    attach("Pad A", 1);
    VirtualPad &b = attach("Pad B", 2);
    char guid_b[40];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(b.id), guid_b, sizeof guid_b);
    use_gamepad(0, guid_b);
    use_gamepad(1, "auto");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].joystick_id, b.id);
    EXPECT_EQ(g_players[1].joystick_id, pads_[0]->id);
    char guid_a[40];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(pads_[0]->id), guid_a, sizeof guid_a);
    EXPECT_STREQ(g_players[1].guid, guid_a);  // the opened pad's GUID is remembered
}

// Index 0 is filled first: with pads a and b assigned, losing a moves b from index 1 to index 0
// and leaves index 1 empty, rather than leaving index 0 waiting for a new pad.
TEST_F(InputDevices, PullingPlayerOnesPadReassignsInOrder)
{
    VirtualPad &a = attach("Pad A", 1);
    VirtualPad &b = attach("Pad B", 2);
    VirtualPad &c = attach("Pad C", 3);
    use_gamepad(0);
    use_gamepad(1);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    ASSERT_EQ(g_players[0].joystick_id, a.id);
    ASSERT_EQ(g_players[1].joystick_id, b.id);
    // A pad nobody holds: nothing changes.
    detach(c);
    // There is no refresh call between detach and these checks, so any reassignment has to happen
    // as part of the detach.
    EXPECT_EQ(g_players[0].joystick_id, a.id);
    EXPECT_EQ(g_players[1].joystick_id, b.id);
    detach(a);
    EXPECT_EQ(g_players[0].joystick_id, b.id);
    EXPECT_EQ(g_players[1].gamepad, nullptr);
    // The id is checked as well as the handle, because a stale id would still name a pad that now
    // belongs to the other player.
    EXPECT_EQ(g_players[1].joystick_id, PLAYER_NO_JOYSTICK);
    // A new pad goes to player 2 on the next refresh (the added event).
    VirtualPad &d = attach("Pad D", 4);
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[1].joystick_id, d.id);
    // The index counts the joysticks connected now: with a and c gone, b is 0 and d is 1. An index
    // past the end or below zero gives 0, which SDL never uses for a real joystick.
    EXPECT_EQ(psx_sdl_joystick_id_for_index(0), b.id);
    EXPECT_EQ(psx_sdl_joystick_id_for_index(1), d.id);
    EXPECT_EQ(psx_sdl_joystick_id_for_index(2), 0u);
    EXPECT_EQ(psx_sdl_joystick_id_for_index(-1), 0u);
}

// A keyboard player is a connected digital pad without config support, and "none" leaves the port
// empty. Once a policy answers 1, the same keyboard player is pushed as an analog pad with config
// support.
TEST_F(InputDevices, PadTypePushFollowsKindModeAndPolicy)
{
    use_gamepad(0, "keyboard");
    use_gamepad(1, "none");
    refresh_player_devices();
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_analog(0), 0);
    EXPECT_EQ(g_pads[0].supports_config, 0);
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    g_mod_controller_policy[0] = {[](const ControllerPolicyQuery *) -> uint32_t { return 1; }, 1, 1};
    refresh_player_devices();
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    EXPECT_EQ(g_pads[0].supports_config, 1);
}

TEST_F(InputDevices, RumbleReachesThePadAndIsResent)
{
    VirtualPad &pad = attach();
    use_gamepad(0);
    // Set before the shutdown call, which is what makes the new value count.
    setenv("PSX_RUMBLE_TRACE", "1", 1);
    input_devices_shutdown();  // re-reads the switch
    testing::internal::CaptureStdout();
    refresh_player_devices();
    // The guest's motor values, as the pad protocol stores them.
    g_pads[0].rumble_small = 1;
    g_pads[0].rumble_large = 200;
    update_controller_rumble();
    update_controller_rumble();
    // Only the first and last entries are compared, so the test does not depend on how many
    // repeats reach the virtual pad.
    ASSERT_FALSE(pad.rumble.empty());
    // The large motor comes first, widened from a byte to 16 bits: 200 * 257 = 51400. The small
    // motor is on or off, so 1 becomes 65535.
    EXPECT_EQ(pad.rumble[0], std::make_pair(uint16_t(51400), uint16_t(65535)));
    g_pads[0].rumble_small = 0;
    g_pads[0].rumble_large = 0;
    update_controller_rumble();
    update_controller_rumble();  // unchanged zero: nothing sent
    EXPECT_EQ(pad.rumble.back(), std::make_pair(uint16_t(0), uint16_t(0)));
    std::string out = testing::internal::GetCapturedStdout();
    // The trace numbers slots from 1, so g_pads[0] appears as slot=1.
    EXPECT_NE(out.find("korvane rumble: slot=1 small=1 large=200\n"), std::string::npos) << out;
    EXPECT_NE(out.find("korvane rumble: slot=1 small=0 large=0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("slot=2"), std::string::npos) << out;  // no pad in slot 2
    unsetenv("PSX_RUMBLE_TRACE");
}

TEST_F(InputDevices, RefusedRumbleIsReportedOncePerOpenedPad)
{
    VirtualPad &pad = attach();
    pad.accept_rumble = false;
    use_gamepad(0);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame)
        controller_rumble_pass(0, 0, 255);
    // Every frame resends the unchanged value (a refused one is not remembered by SDL).
    EXPECT_EQ(pad.rumble.size(), 3u);
    EXPECT_EQ(pad.rumble[2], std::make_pair(uint16_t(65535), uint16_t(0)));
    std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 is a "starts with" test.
    EXPECT_EQ(err.rfind("korvane runtime: controller for slot 1 rejected rumble: ", 0), 0u) << err;
    // The expected prefix is 56 characters long and holds "rejected" at offset 39. Searching from
    // 60 skips it and would find a second report.
    EXPECT_EQ(err.find("rejected", 60), std::string::npos) << err;
    EXPECT_NE(err.find("motor unplugged"), std::string::npos) << err;
}

// Codes from 1000 up carry a button mask: 1272 - 1000 = 272 = (1 << 4) + (1 << 8), Back with the
// right stick button, and 1016 is Back alone. An empty mask, 1000, never fires here. The small
// codes are one button plus one, so 7 is Start (6), and they need Back held too, as do the axis
// codes 104 and 105.
TEST_F(InputDevices, HotkeyPadCodes)
{
    VirtualPad &pad = attach();
    use_gamepad(0);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    // These are SDL's gamepad button numbers, which the virtual pad uses as its button indexes.
    enum { BACK = 4, START = 6, RSTICK = 8 };
    struct Case {
        std::vector<int> buttons;
        int16_t right_x;
        int code;
        bool fires;
    } cases[] = {
        {{BACK, RSTICK}, 0, 1272, true},
        {{RSTICK}, 0, 1272, false},
        {{BACK}, 0, 1272, false},
        {{BACK, RSTICK}, 0, 1000, false},
        {{BACK, START}, 0, 7, true},
        {{START}, 0, 7, false},
        {{BACK, START}, 0, 0, false},
        {{BACK, START}, 0, 27, false},
        {{BACK}, 20000, 105, true},   // axis 2 positive
        {{BACK}, 20000, 104, false},  // axis 2 negative
        {{BACK}, -20000, 104, true},
        {{BACK}, 15000, 105, false},
        {{}, 20000, 105, false},
        {{BACK}, 0, 1016, true},      // chord of back alone
    };
    for (const Case &c : cases) {
        // The pad keeps its state from row to row, so each row first releases every button.
        for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b)
            SDL_SetJoystickVirtualButton(pad.joystick, b, false);
        for (int b : c.buttons)
            SDL_SetJoystickVirtualButton(pad.joystick, b, true);
        SDL_SetJoystickVirtualAxis(pad.joystick, SDL_GAMEPAD_AXIS_RIGHTX, c.right_x);
        // Virtual input set above reaches the gamepad state only when SDL updates its joysticks.
        SDL_UpdateJoysticks();
        EXPECT_EQ(hotkey_pad_binding_down(c.code), c.fires) << c.code << " case with axis " << c.right_x;
    }
}

// The only pad belongs to index 1, so its Start button must count there and not for the keyboard
// player at index 0. Index 2 is no player and reads as not held.
TEST_F(InputDevices, StartHeldPerPlayerDevice)
{
    VirtualPad &pad = attach();
    use_gamepad(1);
    use_gamepad(0, "keyboard");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(netplay_sdl_start_held(1));
    press(pad, SDL_GAMEPAD_BUTTON_START);
    EXPECT_TRUE(netplay_sdl_start_held(1));
    EXPECT_FALSE(netplay_sdl_start_held(0));
    EXPECT_FALSE(netplay_sdl_start_held(2));
    EXPECT_FALSE(hotkey_pad_binding_down(1016));  // only player 1's gamepad counts
}

}  // namespace
