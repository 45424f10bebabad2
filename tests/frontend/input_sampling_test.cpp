// Host input into the controller port: button words, sticks, the policy
// query and the savestate input guard, driven through virtual gamepads.
#include "frontend/psx_stick.h"
#include "virtual_pad_fixture.h"

#include <cmath>

namespace {

// The deadzone is measured on the stick's distance from the centre, not on each axis, and the
// range beyond it is stretched to the full byte range around 128.
TEST(PsxStick, DeadzoneAndAntiDeadzone)
{
    // On the full diagonal the length, about 46340, is cut to 32767, leaving about 23170 on each
    // axis; 23170 / 256 is 90.5, hence 128 + 90 = 218. With no deadzone, 16384 / 256 = 64 gives
    // 192.
    struct Case {
        int x, y, dz, ad, want_x, want_y;
    } cases[] = {
        {32767, 0, 3277, 0, 255, 128},
        {-32768, 0, 3277, 0, 0, 128},
        {0, 32767, 3277, 0, 128, 255},
        {3277, 0, 3277, 0, 128, 128},        // exactly at the deadzone: centred
        {0, -3277, 3277, 0, 128, 128},
        {32767, 32767, 0, 0, 218, 218},      // radial: the diagonal keeps its direction
        {20000, 0, 32767, 0, 128, 128},      // deadzone at the top: always centred
        {20000, 0, 40000, 0, 128, 128},
        {16384, 0, -5, 0, 192, 128},         // negative deadzone clamps to 0
        {0, 0, 0, 0, 128, 128},
    };
    for (const Case &c : cases) {
        uint8_t x = 0, y = 0;
        psx_stick_to_dualshock(c.x, c.y, c.dz, c.ad, &x, &y);
        EXPECT_EQ(x, c.want_x) << c.x << "," << c.y << " dz " << c.dz;
        EXPECT_EQ(y, c.want_y) << c.x << "," << c.y << " dz " << c.dz;
    }
    // Just beyond the deadzone the reported deflection is at least the anti-deadzone.
    const int anti = 8000;
    uint8_t x = 0, y = 0;
    psx_stick_to_dualshock(3278, 0, 3277, anti, &x, &y);
    // One output step is worth 256 input units, so the bounds leave room for rounding. With 8000
    // they accept deflections of 31 to 33 steps, that is 159 to 161.
    EXPECT_GE((x - 128) * 256, anti - 256);
    EXPECT_LT((x - 128) * 256, anti + 512);
    psx_stick_to_dualshock(0, -3300, 3277, anti, &x, &y);
    EXPECT_LE((128 - y) * 256, anti + 512);
    EXPECT_GE((128 - y) * 256, anti - 256);
    EXPECT_EQ(x, 128);
}

class InputSampling : public VirtualPadTest {};

// The word is active low: 0xFFFF means nothing is pressed, and cross clears its bit, giving
// 0xBFFF. The sample before the press shows that the idle pad clears nothing.
TEST_F(InputSampling, SouthButtonClearsCrossInSlotZero)
{
    VirtualPad &pad = attach();
    use_gamepad(0);
    refresh_player_devices();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    sample();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    press(pad, SDL_GAMEPAD_BUTTON_SOUTH);
    sample();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000);
    // Player 2 is nobody: its slot is never written.
    EXPECT_EQ(sio_get_pad_connected(1), 0);
}

// The same stick position is tried in both modes. Analog mode reports it as a stick byte and
// leaves the d-pad bits alone; digital mode clears the left bit, 0x0080, and centres the stick.
TEST_F(InputSampling, LeftStickPressesDpadOnlyWhenDigital)
{
    VirtualPad &pad = attach();
    use_gamepad(0);
    refresh_player_devices();
    axis(pad, SDL_GAMEPAD_AXIS_LEFTX, -30000);
    // With the default deadzone of 3277, (30000 - 3277) / (32767 - 3277) is about 0.906 of full
    // travel, or 116 steps left of 128, hence 12.
    struct Case {
        uint32_t mode;
        int word;
        int analog;
        uint8_t lx;
    } cases[] = {
        {PLAYER_MODE_ANALOG, 0xFFFF, 1, 12},  // (30000 - dz) rescaled
        {PLAYER_MODE_DIGITAL, 0xFFFF & ~0x0080, 0, 128},
    };
    for (const Case &c : cases) {
        // The mode is changed without a refresh, so sampling has to read it afresh each time.
        g_players[0].mode = c.mode;
        sample();
        EXPECT_EQ(sio_get_pad_buttons_slot(0), c.word) << c.mode;
        EXPECT_EQ(requested_analog(0), c.analog) << c.mode;
        EXPECT_EQ(g_pads[0].stick[0], c.lx) << c.mode;
    }
}

// A gamepad trigger in SDL runs from 0 to 32767, so a row bound to its negative direction is never
// pressed, even with the trigger fully pulled.
TEST_F(InputSampling, TriggerRowsFollowTheirSuffix)
{
    VirtualPad &pad = attach();
    use_gamepad(0);
    refresh_player_devices();
    axis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
    struct Case {
        const char *source;
        bool pressed;
    } cases[] = {{"lefttrigger-", false}, {"lefttrigger+", true}, {"lefttrigger", true}, {"a, lefttrigger", true}};
    for (const Case &c : cases) {
        apply_sources_to_map("l2", c.source);
        // Bit 0x0100 is l2, and a cleared bit means pressed.
        EXPECT_EQ((controller_pad_buttons(controller_map, g_players[0].gamepad, true, 0) & 0x0100) == 0, c.pressed)
            << c.source;
    }
    EXPECT_EQ(controller_pad_buttons(controller_map, nullptr, false, 0), 0xFFFF);
}

// Once one row of a stick is bound to something other than its own axis, the stick is built from
// its four rows as fully deflected or centred. An axis value of 20000 then gives 255, where the
// proportional reading would be about 200.
TEST_F(InputSampling, NonStandardStickRowsAreSynthesised)
{
    VirtualPad &pad = attach();
    use_gamepad(0);
    refresh_player_devices();
    apply_sources_to_map("ls_left", "dpleft");
    uint8_t s[4];
    press(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    pad_sticks_for(g_players[0], 0, s);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 128);
    axis(pad, SDL_GAMEPAD_AXIS_LEFTX, 20000);  // past the deadzone: full right
    pad_sticks_for(g_players[0], 0, s);
    // D-pad left is still held here, so right wins when both directions are active.
    EXPECT_EQ(s[0], 255);
    press(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
    pad_sticks_for(g_players[0], 0, s);
    EXPECT_EQ(s[0], 255);
    axis(pad, SDL_GAMEPAD_AXIS_LEFTX, 2000);  // inside it: centre
    pad_sticks_for(g_players[0], 0, s);
    EXPECT_EQ(s[0], 128);
    // The right stick still reads its axes, with the player's own deadzone.
    g_players[0].deadzone = 20000;
    axis(pad, SDL_GAMEPAD_AXIS_RIGHTY, 19000);
    pad_sticks_for(g_players[0], 0, s);
    // 19000 is well past the default deadzone of 3277 but inside this player's 20000, so the
    // centre shows which one was used.
    EXPECT_EQ(s[3], 128);
    axis(pad, SDL_GAMEPAD_AXIS_RIGHTY, 32767);
    pad_sticks_for(g_players[0], 0, s);
    EXPECT_EQ(s[3], 255);
}

// A policy is a plain function pointer with no place for test state, so the log is static. It
// outlives each test, which is why the tests clear it.
struct PolicyLog {
    static inline std::vector<ControllerPolicyQuery> queries;
    // In these tests 1 asks for analog and 2 for digital, while 3 is refused as invalid.
    static inline uint32_t answer = 1;
    static uint32_t callback(const ControllerPolicyQuery *q)
    {
        // Stores a copy, because the query belongs to the caller and is inspected only after the
        // sample.
        queries.push_back(*q);
        return answer;
    }
};

// One key is bound to both d-pad up and stick up, so the mode decides what shows. Digital clears
// only 0x0010 and keeps the stick at 128; when the policy answers 1, the stick goes to 0 as well.
TEST_F(InputSampling, KeyboardPlayersAreDigitalUnlessThePolicySaysOtherwise)
{
    PolicyLog::queries.clear();
    use_gamepad(0, "Keyboard");
    refresh_player_devices();
    bool keys[SDL_SCANCODE_COUNT] = {};
    keys[SDL_SCANCODE_UP] = true;  // default bind of up and of ls_up
    sample(keys);
    EXPECT_EQ(requested_analog(0), 0);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x0010);
    EXPECT_EQ(g_pads[0].stick[1], 128);

    g_mod_controller_policy[0].callback = PolicyLog::callback;
    PolicyLog::answer = 1;
    sample(keys);
    EXPECT_EQ(requested_analog(0), 1);
    EXPECT_EQ(g_pads[0].stick[1], 0);  // keyboard stick binds in analog mode
    ASSERT_EQ(PolicyLog::queries.size(), 1u);
    const ControllerPolicyQuery &q = PolicyLog::queries[0];
    EXPECT_EQ(q.size_bytes, 48u);
    // The player number counts from 1 and the slot from 0.
    EXPECT_EQ(q.player, 1u);
    EXPECT_EQ(q.slot, 0u);
    EXPECT_EQ(q.mode, 2u);
    EXPECT_EQ(q.mode_again, 2u);
    // The keyboard's stick deflection does not count as stick activity, although left_y below
    // already carries it; the d-pad flag is set instead.
    EXPECT_EQ(q.left_stick_active, 0u);
    EXPECT_EQ(q.dpad_active, 1u);
    EXPECT_EQ(q.buttons, 0xFFFFu & ~0x0010u);
    EXPECT_EQ(q.left_y, 0u);

    PolicyLog::answer = 3;
    testing::internal::CaptureStderr();
    sample(keys);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvane: mod controller policy returned invalid mode 3 (player 1)\n");
    // After a refused answer the keyboard player is back to digital, as without a policy.
    EXPECT_EQ(requested_analog(0), 0);
    PolicyLog::queries.clear();
}

// The first sample moves only the stick. The second presses d-pad right and brings the stick to
// 3000, inside the deadzone, so the two activity flags swap.
TEST_F(InputSampling, PolicySeesTheGamepadStickAndDpad)
{
    PolicyLog::queries.clear();
    VirtualPad &pad = attach();
    use_gamepad(0);
    refresh_player_devices();
    g_players[0].mode = PLAYER_MODE_DIGITAL;
    g_mod_controller_policy[0].callback = PolicyLog::callback;
    PolicyLog::answer = 2;
    axis(pad, SDL_GAMEPAD_AXIS_LEFTY, 30000);  // d-pad rows ignore stick axes
    sample();
    press(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    axis(pad, SDL_GAMEPAD_AXIS_LEFTY, 3000);
    sample();
    ASSERT_EQ(PolicyLog::queries.size(), 2u);
    EXPECT_EQ(PolicyLog::queries[0].left_stick_active, 1u);
    EXPECT_EQ(PolicyLog::queries[0].dpad_active, 0u);
    EXPECT_EQ(PolicyLog::queries[0].mode, 2u);
    // The same deflection of about 116 steps as in the d-pad test above, here downwards. The
    // player is digital, so the policy sees the real position even though the port gets a centred
    // stick.
    EXPECT_EQ(PolicyLog::queries[0].left_y, 243u);  // sticks read for the query
    EXPECT_EQ(PolicyLog::queries[1].left_stick_active, 0u);
    EXPECT_EQ(PolicyLog::queries[1].dpad_active, 1u);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x0020);
    EXPECT_EQ(g_pads[0].stick[1], 128);  // digital: neutral sticks
    PolicyLog::queries.clear();
}

TEST_F(InputSampling, GuardKeepsSlotsNeutralWhileSpaceIsHeld)
{
    VirtualPad &pad = attach();
    use_gamepad(0);
    use_gamepad(1, "keyboard");
    refresh_player_devices();
    press(pad, SDL_GAMEPAD_BUTTON_EAST);
    axis(pad, SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    bool keys[SDL_SCANCODE_COUNT] = {};
    keys[SDL_SCANCODE_SPACE] = true;
    const uint32_t armed = 0xFFFFFF00u;  // the tick wraps during the guard
    // The guard lasts at most 700 ticks, so its end wraps round to 444, below the start value.
    // Comparing the two ticks directly would end the guard at once; the samples at 0 to 90 fall
    // before the wrap and those at 400 and 699 after it.
    savestate_input_guard_arm(armed);
    for (uint32_t t : {0u, 89u, 90u, 400u, 699u}) {
        sample(keys, armed + t);
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(sio_get_pad_buttons_slot(slot), 0xFFFF) << t;
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(g_pads[slot].stick[s], 128) << t;
        }
    }
    EXPECT_EQ(requested_analog(0), 1);  // the type request still follows the mode
    sample(keys, armed + 700);
    // Exactly at the limit the guard gives up although Space is still held, and the held button
    // and stick come through.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x2000);
    EXPECT_EQ(g_pads[0].stick[2], 255);
    // Zero stands for no guard running.
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);

    // Released after min-until: the guard ends at once.
    savestate_input_guard_arm(5000);
    keys[SDL_SCANCODE_SPACE] = false;
    press(pad, SDL_GAMEPAD_BUTTON_EAST, false);
    sample(keys, 5050);
    // At 50 ticks the guard still runs with everything released, since it also has a minimum time;
    // its limit is 5000 + 700.
    EXPECT_EQ(g_savestate_input_guard_max_until, 5700u);
    sample(keys, 5100);
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
}

// The override word is written to the port as given, and on an analog pad its d-pad bits also
// drive the left stick. In the first row left and right are both pressed and right wins, giving
// 255, while up gives 0. A digital pad keeps a centred stick.
TEST_F(InputSampling, OverrideWordMirrorsTheDpadOnAnalogPads)
{
    use_gamepad(0);
    struct Case {
        uint32_t mode;
        int word;
        uint8_t lx, ly;
        int analog;
    } cases[] = {
        {PLAYER_MODE_ANALOG, 0xFFFF & ~0x0020 & ~0x0080 & ~0x0010, 255, 0, 1},
        {PLAYER_MODE_ANALOG, 0xFFFF & ~0x0040, 128, 255, 1},
        {PLAYER_MODE_DIGITAL, 0xFFFF & ~0x0020, 128, 128, 0},
    };
    for (const Case &c : cases) {
        g_players[0].mode = c.mode;
        apply_input_override_to_sio(c.word);
        EXPECT_EQ(sio_get_pad_buttons_slot(0), c.word);
        EXPECT_EQ(g_pads[0].stick[0], c.lx);
        EXPECT_EQ(g_pads[0].stick[1], c.ly);
        EXPECT_EQ(requested_analog(0), c.analog);
    }
}

// No player is given a device and no refresh is run, yet both pads reach slot 0: the pressed
// buttons of a and b are combined, and the stick follows the pad that is deflected.
TEST_F(InputSampling, DeveloperSwitchMergesEveryGamepadIntoPlayerOne)
{
    VirtualPad &a = attach("Pad A", 1);
    VirtualPad &b = attach("Pad B", 2);
    // The word is accepted with spaces and in mixed case, whereas "2" below counts as off.
    setenv("PSX_DEV_INPUT", " On ", 1);
    // The switch is remembered once read, so each change of the variable needs this reset,
    // including the one at the end that keeps it from leaking into later tests.
    input_sampling_reset();
    EXPECT_TRUE(dev_any_input_enabled());
    g_offline_pad_count = 5;  // clamped to 2
    sample();                  // player 1 has kind 0 yet is sampled
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    press(a, SDL_GAMEPAD_BUTTON_SOUTH);
    press(b, SDL_GAMEPAD_BUTTON_NORTH);
    axis(b, SDL_GAMEPAD_AXIS_LEFTX, 32767);
    sample();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000 & ~0x1000);
    EXPECT_EQ(g_pads[0].stick[0], 255);
    setenv("PSX_DEV_INPUT", "2", 1);
    input_sampling_reset();
    EXPECT_FALSE(dev_any_input_enabled());
    unsetenv("PSX_DEV_INPUT");
    input_sampling_reset();
}

}  // namespace
