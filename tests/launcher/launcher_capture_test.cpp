// Event routing while a binding capture runs: which event a key, mouse,
// hotkey, camera, assist or controller capture takes, what reaches ImGui,
// and the PS1 rules for which gamepad input fits which binding. Stores are
// the real binding files in a folder of the test's own; held buttons come
// from SDL's virtual gamepads.
#include "launcher/launcher_capture.h"

#include "bind_stores_fixture.h"
#include "launcher/launcher_binds.h"
#include "launcher_model_fixture.h"
#include "virtual_gamepad.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each case starts a capture on the fixture's model, sends hand-built SDL events through route(),
// and reads the outcome from the model's labels and capture flags and from route()'s return value.
// SetUp builds a PS1 model, and build() swaps in another console. Routing may rewrite an event and
// sets flags, so last_ and state_ keep both for the checks; state_ lives on from one event to the
// next within a test. The wait for release is held outside the model, so TearDown clears it. Cases
// about held buttons extend the same fixture with a virtual gamepad that SDL itself reports.
const char kGuid[] = "030000005e0400008e02000010010000";
// These ids are only written into events and records. No opened device stands behind them, so the
// release wait finds such a pad at rest.
const uint32_t kPadId = 7, kOtherPadId = 9;

// The key code is looked up without modifiers, so a combination keeps its plain key and carries
// the modifier in mod alone.
SDL_Event key(SDL_Scancode scancode, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = scancode;
    e.key.key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
    e.key.mod = mod;
    e.key.down = true;
    e.key.repeat = repeat;
    return e;
}

SDL_Event pad_button(uint32_t pad, int button, bool down = true)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = pad;
    e.gbutton.button = static_cast<Uint8>(button);
    e.gbutton.down = down;
    return e;
}

// SDL axis values are signed 16 bit, so value has to stay within -32768 to 32767 to survive the
// cast.
SDL_Event pad_axis(uint32_t pad, int axis, int value)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = pad;
    e.gaxis.axis = static_cast<Uint8>(axis);
    e.gaxis.value = static_cast<Sint16>(value);
    return e;
}

SDL_Event mouse_button(int button)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.button = static_cast<Uint8>(button);
    e.button.down = true;
    return e;
}

// Holds one model, the list of connected pads and the routing state. pads_ starts empty, so a test
// that needs a pad to be found by its identity has to list it first.
class LauncherCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { build("PLAYSTATION"); }
    void TearDown() override
    {
        // The wait flag outlives the model; left set, it would swallow the first pad press of the
        // next test.
        launcher_capture_set_wait_release(false);
        launcher_model_shutdown(model_.get());
        bind_test::unload_binding_stores();
    }
    // Can be called again inside a test. The earlier model is shut down before the assignment
    // destroys it, and the bindings are loaded anew for the new console.
    void build(const char *console_name)
    {
        TelvarLauncherCGameInfo gi = launcher_test::psx_game_info();
        gi.console_name = console_name;
        TelvarLauncherCSettings s = launcher_test::zero_settings();
        if (model_)
            launcher_model_shutdown(model_.get());
        model_ = launcher_test::built_model(&s, &gi);
        launcher_binds_load(model_.get(), nullptr, nullptr);
    }
    // Player 1 on a remembered PS1 gamepad with SDL instance `id`.
    void on_gamepad(uint32_t id = kPadId)
    {
        // Source 2 is a gamepad. The GUID is what ties the player to an entry of pads_ when the
        // instance id is 0.
        model_->settings.input_source[0] = 2;
        std::strcpy(model_->settings.pad_guid[0], kGuid);
        std::strcpy(model_->pad_name[0], "Test Pad");
        model_->pad_instance_id[0] = id;
    }
    // Routes the event; true when it went on to ImGui.
    bool route(SDL_Event e, float ratio = 1.0f)
    {
        // The event is routed from last_ and not from the parameter, so the coordinates written
        // back by routing can be checked after the call.
        last_ = e;
        return launcher_capture_route_event(model_.get(), pads_.data(), static_cast<int>(pads_.size()), ratio,
                                            &last_, &state_);
    }
    std::string pad_label(int input) const { return model_->pad_labels[0][input]; }

    TempCwd cwd_;
    std::unique_ptr<LauncherModel> model_;
    std::vector<LauncherPadInfo> pads_;
    LauncherEventState state_{false, false};
    SDL_Event last_{};
};

TEST_F(LauncherCaptureTest, WithoutACaptureEveryEventGoesToImguiAndAPadPressArmsNavigation)
{
    EXPECT_TRUE(route(key(SDL_SCANCODE_A)));
    // Checked before the press further down, because the test does not reset state_ and an armed
    // flag would hide what the key did.
    EXPECT_FALSE(state_.pad_nav_armed) << "a key press leaves gamepad navigation off";
    EXPECT_TRUE(route(pad_button(kPadId, SDL_GAMEPAD_BUTTON_SOUTH, false)));
    EXPECT_FALSE(state_.pad_nav_armed) << "so does a release";
    EXPECT_TRUE(route(pad_button(kPadId, SDL_GAMEPAD_BUTTON_SOUTH)));
    EXPECT_TRUE(state_.pad_nav_armed);
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    EXPECT_TRUE(route(quit)) << "ImGui still sees a close request";
    EXPECT_TRUE(state_.quit_requested);
}

TEST_F(LauncherCaptureTest, MouseCoordinatesAreTurnedIntoLayoutUnits)
{
    SDL_Event motion;
    SDL_zero(motion);
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.x = 300;
    motion.motion.y = 90;
    motion.motion.xrel = -6;
    // The ratio divides positions and relative motion alike: 300 / 1.5 = 200, 90 / 1.5 = 60 and -6
    // / 1.5 = -4.
    route(motion, 1.5f);
    EXPECT_FLOAT_EQ(last_.motion.x, 200.0f);
    EXPECT_FLOAT_EQ(last_.motion.y, 60.0f);
    EXPECT_FLOAT_EQ(last_.motion.xrel, -4.0f);
    SDL_Event wheel;
    SDL_zero(wheel);
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.mouse_x = 30;
    wheel.wheel.y = 1;
    route(wheel, 1.5f);
    // The pointer position inside a wheel event is scaled too, 30 / 1.5 = 20, while the scroll
    // amount of 1 is not a position.
    EXPECT_FLOAT_EQ(last_.wheel.mouse_x, 20.0f);
    EXPECT_FLOAT_EQ(last_.wheel.y, 1.0f) << "scroll amounts stay";
}

TEST_F(LauncherCaptureTest, Ps1KeyCaptureBindsEvenAModifierKeyAndNothingReachesImgui)
{
    launcher_model_begin_capture(model_.get(), PAD_CROSS);
    ASSERT_TRUE(model_->capturing);
    EXPECT_FALSE(route(key(SDL_SCANCODE_LSHIFT)));
    EXPECT_STREQ(model_->key_labels[0][PAD_CROSS], "Left Shift");
    EXPECT_FALSE(model_->capturing);

    // Slot 1 is the alternate key. The primary label is checked again afterwards, to show that the
    // two slots are written separately.
    launcher_model_begin_capture_slot(model_.get(), PAD_CROSS, 1);
    EXPECT_FALSE(route(mouse_button(4)));
    EXPECT_STREQ(model_->alt_key_labels[0][PAD_CROSS], "Mouse4") << "two key slots: a mouse button binds";
    EXPECT_STREQ(model_->key_labels[0][PAD_CROSS], "Left Shift");
}

TEST_F(LauncherCaptureTest, MapAllBindsAHeldKeyOnceAndMovesOn)
{
    launcher_model_begin_map_all(model_.get());
    ASSERT_TRUE(model_->map_all);
    // The index is read from the model rather than written down, so the test does not depend on
    // which input map-all starts with.
    const int first = model_->capture_index;
    route(key(SDL_SCANCODE_J));
    const int second = model_->capture_index;
    ASSERT_NE(first, second);
    EXPECT_STREQ(model_->key_labels[0][first], "J");
    const std::string before = model_->key_labels[0][second];
    // The same key again, now flagged as a repeat. Were it taken, the second input would become J
    // as well and the walk would run on while the key is held.
    route(key(SDL_SCANCODE_J, SDL_KMOD_NONE, true));
    EXPECT_EQ(model_->capture_index, second) << "the repeat of a held key is not the next binding";
    EXPECT_EQ(model_->key_labels[0][second], before);
    route(key(SDL_SCANCODE_K));
    EXPECT_STREQ(model_->key_labels[0][second], "K");
}

TEST_F(LauncherCaptureTest, EscapeEndsEveryKindOfCaptureAndBindsNothing)
{
    // Copied into a string, since the label is a buffer inside the model that a binding would
    // overwrite.
    const std::string before = model_->key_labels[0][PAD_CROSS];
    launcher_model_begin_capture(model_.get(), PAD_CROSS);
    route(key(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(model_->capturing);
    EXPECT_EQ(model_->key_labels[0][PAD_CROSS], before);
    launcher_model_begin_hk_capture(model_.get(), 4);
    route(key(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(model_->hotkey_capture);
}

TEST_F(LauncherCaptureTest, ACloseRequestDuringACaptureBindsNothing)
{
    const std::string before = model_->key_labels[0][PAD_CROSS];
    launcher_model_begin_capture(model_.get(), PAD_CROSS);
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_EVENT_QUIT;
    // The return value is false here, unlike a close request without a capture: the capture keeps
    // the event from ImGui, yet the quit flag is still raised.
    EXPECT_FALSE(route(quit));
    EXPECT_TRUE(state_.quit_requested);
    EXPECT_EQ(model_->key_labels[0][PAD_CROSS], before);
}

TEST_F(LauncherCaptureTest, HotkeyCaptureWaitsPastAModifierForTheKeyItModifies)
{
    launcher_model_begin_hk_capture(model_.get(), 4);
    // A PS1 key capture takes Left Shift as a binding, but here the modifier alone leaves the
    // capture running, or Ctrl+F5 could not be entered.
    EXPECT_FALSE(route(key(SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL)));
    EXPECT_TRUE(model_->hotkey_capture);
    EXPECT_FALSE(route(key(SDL_SCANCODE_F5, SDL_KMOD_LCTRL)));
    EXPECT_FALSE(model_->hotkey_capture);
    EXPECT_STREQ(model_->hotkey_texts[4], "Ctrl+F5");
}

TEST_F(LauncherCaptureTest, AOneSlotConsoleDropsMouseButtonsAndTheNesCameraTakesAKey)
{
    // Replaces the PS1 model from SetUp, so labels have to be read after this call.
    build("NINTENDO ENTERTAINMENT SYSTEM");
    const std::string before = model_->key_labels[0][4];
    launcher_model_begin_capture(model_.get(), 4);
    route(mouse_button(1));
    EXPECT_TRUE(model_->capturing) << "a mouse button is no key on this console";
    route(key(SDL_SCANCODE_N));
    EXPECT_STREQ(model_->key_labels[0][4], "N");

    launcher_model_begin_camera_capture(model_.get(), 3);
    // The click is consumed although it binds nothing; the camera capture stays open for the key
    // that follows.
    EXPECT_FALSE(route(mouse_button(1)));
    EXPECT_TRUE(model_->camera_capture);
    route(key(SDL_SCANCODE_I));
    EXPECT_FALSE(model_->camera_capture);
    EXPECT_STREQ(model_->camera_labels[3], "I");
}

TEST_F(LauncherCaptureTest, Ps1DpadBindingsTakeOnlyTheirDpadButtonAndOthersNoDpad)
{
    on_gamepad();
    launcher_model_begin_pad_capture(model_.get(), PAD_UP);
    const std::string before = pad_label(PAD_UP);
    // A face button is refused for Up without ending the capture, so the player can simply press
    // again.
    route(pad_button(kPadId, SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_TRUE(model_->capturing);
    EXPECT_EQ(pad_label(PAD_UP), before);
    route(pad_button(kPadId, SDL_GAMEPAD_BUTTON_DPAD_UP));
    EXPECT_FALSE(model_->capturing);
    EXPECT_EQ(pad_label(PAD_UP), "dpup");

    launcher_model_begin_pad_capture(model_.get(), PAD_CROSS);
    route(pad_button(kPadId, SDL_GAMEPAD_BUTTON_DPAD_UP));
    EXPECT_TRUE(model_->capturing) << "the d-pad belongs to the d-pad bindings";
    // The label is SDL's mapping name for the button, so the north button reads \"y\" whatever is
    // printed on the pad.
    route(pad_button(kPadId, SDL_GAMEPAD_BUTTON_NORTH));
    EXPECT_FALSE(model_->capturing);
    EXPECT_EQ(pad_label(PAD_CROSS), "y");
}

TEST_F(LauncherCaptureTest, Ps1SticksBindOnlyStickDirectionsWhileTriggersBindAnything)
{
    on_gamepad();
    launcher_model_begin_pad_capture(model_.get(), PAD_LS_LEFT);
    // Just short of a push. The sign of a full push picks the direction, so -30000 on the left
    // stick's x axis becomes \"leftx-\".
    route(pad_axis(kPadId, SDL_GAMEPAD_AXIS_LEFTX, -19999));
    EXPECT_TRUE(model_->capturing) << "19999 is not yet a push";
    route(pad_axis(kPadId, SDL_GAMEPAD_AXIS_LEFTX, -30000));
    EXPECT_FALSE(model_->capturing);
    EXPECT_EQ(pad_label(PAD_LS_LEFT), "leftx-");

    launcher_model_begin_pad_capture(model_.get(), PAD_CROSS);
    // Even a full stick push is refused for Cross, while the right trigger, also an axis, is
    // accepted by the same capture.
    route(pad_axis(kPadId, SDL_GAMEPAD_AXIS_LEFTY, 30000));
    EXPECT_TRUE(model_->capturing);
    route(pad_axis(kPadId, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 30000));
    EXPECT_FALSE(model_->capturing);
    EXPECT_EQ(pad_label(PAD_CROSS), "righttrigger+");
}

TEST_F(LauncherCaptureTest, OnlyThePlayersOwnGamepadBindsAndAWaitingCaptureBindsNothing)
{
    on_gamepad(0); // remembered, not yet assigned: found by its identity
    launcher_model_begin_pad_capture(model_.get(), PAD_CROSS);
    const std::string before = pad_label(PAD_CROSS);
    // pads_ is still empty, so the remembered GUID leads to no instance id and the press has no
    // owner.
    route(pad_button(kPadId, SDL_GAMEPAD_BUTTON_NORTH));
    EXPECT_TRUE(model_->capturing) << "PS1: no known pad, no binding";

    // Zero-initialised, so just the id and the GUID carry a meaning for the lookup.
    LauncherPadInfo listed{};
    listed.id = kPadId;
    std::strcpy(listed.guid, kGuid);
    pads_.push_back(listed);
    route(pad_button(kOtherPadId, SDL_GAMEPAD_BUTTON_NORTH));
    EXPECT_TRUE(model_->capturing) << "another pad is ignored";

    launcher_capture_set_wait_release(true);
    // The event says pressed, but the wait looks at the pad's own state, which shows nothing held.
    // This press is used up to end the wait, and the identical one after it binds.
    route(pad_button(kPadId, SDL_GAMEPAD_BUTTON_NORTH));
    EXPECT_TRUE(model_->capturing) << "a pad at rest only ends the wait";
    EXPECT_FALSE(launcher_capture_waits_release());
    EXPECT_EQ(pad_label(PAD_CROSS), before);
    route(pad_button(kPadId, SDL_GAMEPAD_BUTTON_NORTH));
    EXPECT_FALSE(model_->capturing);
    EXPECT_EQ(pad_label(PAD_CROSS), "y");

    launcher_capture_set_wait_release(true);
    route(key(SDL_SCANCODE_A));
    EXPECT_FALSE(launcher_capture_waits_release()) << "no capture, nothing to wait for";
}

TEST_F(LauncherCaptureTest, AssistCaptureStoresButtonsAndAxesAndIgnoresBackAlone)
{
    // A stored code is the button number plus 1, so 0 stays free to mean nothing. An axis is 100 +
    // 2 * axis, plus 1 for the positive direction: axis 2 pushed right gives 105, axis 1 pushed up
    // gives 102.
    struct Case {
        const char *what;
        SDL_Event event;
        int32_t code; // 0: nothing stored, the capture goes on
    };
    const Case cases[] = {
        {"Back alone", pad_button(kPadId, SDL_GAMEPAD_BUTTON_BACK), 0},
        {"B", pad_button(kPadId, SDL_GAMEPAD_BUTTON_EAST), SDL_GAMEPAD_BUTTON_EAST + 1},
        {"small push", pad_axis(kPadId, SDL_GAMEPAD_AXIS_RIGHTX, 19999), 0},
        {"right stick right", pad_axis(kOtherPadId, SDL_GAMEPAD_AXIS_RIGHTX, 20000), 100 + 2 * 2 + 1},
        {"left stick up", pad_axis(kPadId, SDL_GAMEPAD_AXIS_LEFTY, -20000), 100 + 2 * 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A value that equals none of the expected codes, so an untouched setting can be told from
        // a stored one.
        model_->settings.shortcut_pad[1] = -5;
        launcher_model_begin_assist_capture(model_.get(), 1, true);
        ASSERT_TRUE(model_->capturing);
        route(c.event);
        EXPECT_EQ(model_->capturing, c.code == 0);
        EXPECT_EQ(model_->settings.shortcut_pad[1], c.code != 0 ? c.code : -5);
        // The refused rows leave their capture running; it is ended here so that the next row
        // starts from a fresh one.
        launcher_model_cancel_capture(model_.get());
    }
}

// Held buttons, which only a real (virtual) gamepad has.
class LauncherCapturePadTest : public LauncherCaptureTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        // The base fixture builds the model first. The pad is then created and polled once, so the
        // launcher's input code knows it before a test asks for held buttons.
        LauncherCaptureTest::SetUp();
        pad_ = std::make_unique<launcher_test::VirtualGamepad>("Capture Pad");
        id_ = pad_->id();
        ASSERT_NE(id_, 0u);
        LauncherPadInfo pads[LAUNCHER_INPUT_MAX_PADS];
        ASSERT_EQ(launcher_input_poll(pads, LAUNCHER_INPUT_MAX_PADS, 0), 1);
    }
    void TearDown() override
    {
        // The launcher lets go of the pad before the virtual device is destroyed, and SDL ends
        // after both.
        launcher_input_shutdown();
        pad_.reset();
        SDL_Quit();
        LauncherCaptureTest::TearDown();
    }
    // Changes the device's state alone. The tests hand the matching press event to route()
    // themselves, so state and event can be varied separately.
    void hold(int button, bool down = true) { pad_->hold(button, down); }
    std::unique_ptr<launcher_test::VirtualGamepad> pad_;
    SDL_JoystickID id_ = 0;
};

TEST_F(LauncherCapturePadTest, AnAssistChordStoresEveryButtonHeld)
{
    launcher_model_begin_assist_capture(model_.get(), 0, true);
    hold(SDL_GAMEPAD_BUTTON_SOUTH);
    // East comes from the event and South from the held state, and both are stored: 1000 + (1 | 2)
    // = 1003.
    route(pad_button(id_, SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_FALSE(model_->capturing);
    EXPECT_EQ(model_->settings.shortcut_pad[0],
              1000 + ((1 << SDL_GAMEPAD_BUTTON_SOUTH) | (1 << SDL_GAMEPAD_BUTTON_EAST)));

    launcher_model_begin_assist_capture(model_.get(), 0, true);
    hold(SDL_GAMEPAD_BUTTON_SOUTH);
    // Back is button 4, so the mask is 1 | 16 and the code 1017. Alone it would have been ignored.
    route(pad_button(id_, SDL_GAMEPAD_BUTTON_BACK));
    EXPECT_EQ(model_->settings.shortcut_pad[0], 1000 + ((1 << SDL_GAMEPAD_BUTTON_SOUTH) | (1 << SDL_GAMEPAD_BUTTON_BACK)))
        << "Back with another button is a chord";
}

TEST_F(LauncherCapturePadTest, AHeldDpadButtonBindsWithoutAPressAndAHeldPadIsWaitedFor)
{
    on_gamepad(id_);
    hold(SDL_GAMEPAD_BUTTON_DPAD_UP);
    launcher_model_begin_pad_capture(model_.get(), PAD_UP);
    launcher_capture_set_wait_release(true);
    launcher_capture_poll_dpad(model_.get());
    EXPECT_TRUE(model_->capturing) << "held from before: wait for the release first";
    hold(SDL_GAMEPAD_BUTTON_DPAD_UP, false);
    // The poll that sees the release just ends the wait. Binding takes a later poll that finds the
    // button down again.
    launcher_capture_poll_dpad(model_.get());
    EXPECT_FALSE(launcher_capture_waits_release());
    EXPECT_TRUE(model_->capturing);
    hold(SDL_GAMEPAD_BUTTON_DPAD_UP);
    launcher_capture_poll_dpad(model_.get());
    EXPECT_FALSE(model_->capturing);
    EXPECT_EQ(pad_label(PAD_UP), "dpup");

    launcher_model_begin_assist_capture(model_.get(), 0, true);
    // Up is still held and the index is set by hand to the d-pad input, so the poll would bind
    // here if it looked at the index alone.
    model_->capture_index = PAD_UP;
    launcher_capture_poll_dpad(model_.get());
    EXPECT_TRUE(model_->capturing) << "an assist capture takes its input from events only";
}

}  // namespace
