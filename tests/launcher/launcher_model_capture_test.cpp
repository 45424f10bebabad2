// Binding capture, input sources and pad modes of the launcher model.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"

namespace {

// A PS1 model as the host's flags leave it: modes offered and selectable,
// assist bindings for four host shortcuts.
std::unique_ptr<LauncherModel> psx_model()
{
    // Bindings and modes that a test never sets are expected to read 0 below, so a default added
    // here would change what those checks mean.
    auto model = std::make_unique<LauncherModel>();
    model->profile = &kSystemProfilePsx;
    model->pad_modes_offered = 1;
    model->pad_mode_selectable = 1;
    model->assist_bindings_offered = 1;
    // Four shortcuts make 0..3 the valid assist indexes, which is the edge the assist test probes
    // with 4 and 3.
    model->host_shortcut_count = 4;
    return model;
}

// Runs map-all with a key or pad answer at each step and returns the input
// indexes bound, in order, and the number of steps that captured.
std::vector<int> walk_map_all(LauncherModel *model, bool pad)
{
    std::vector<int> order;
    launcher_model_begin_map_all(model);
    // A full walk takes 24 steps, so the guard of 40 only stops a walk that fails to end itself;
    // the test then fails on the order instead of hanging.
    for (int guard = 0; model->map_all && guard < 40; guard++) {
        EXPECT_TRUE(model->capturing);
        EXPECT_EQ(model->capture_pad, pad);
        EXPECT_EQ(model->map_all_pad, pad);
        order.push_back(model->capture_index);
        // The answer is built from the input index, not the step number, so a stored value shows
        // which input received it: input 13 gets 113 from a pad or 213 from a key.
        if (pad)
            launcher_model_set_captured_pad(model, 100 + model->capture_index);
        else
            launcher_model_set_captured_key(model, 200 + model->capture_index);
        // Storing an answer leaves the capture on the same input. The advance moves to the next
        // one and, after the last, clears map_all, which ends this loop.
        launcher_model_map_all_advance(model);
    }
    return order;
}

TEST(LauncherModelCapture, MapAllWalksTheTwentyFourPsxInputsAndTheNextAdvanceEndsIt)
{
    // These are input indexes in the order they are asked for, so the fifth step captures input
    // 16. Each of 0..23 appears once; a repeat would overwrite an earlier answer and a gap would
    // leave an input unbound.
    const std::vector<int> expected = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                       20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
    auto model = psx_model();
    // Map-all takes the player from config_player, and that player's input source decides between
    // key and pad answers. Using player 1 rather than 0 shows that the binds do not simply land in
    // the first row.
    model->config_player = 1;
    model->settings.input_source[1] = 1;
    EXPECT_EQ(walk_map_all(model.get(), false), expected);
    EXPECT_FALSE(model->map_all);
    EXPECT_FALSE(model->capturing);
    EXPECT_EQ(model->map_all_step, 0);
    // Every input was visited, so the row reads 200..223 whatever the order of the walk was.
    for (int input = 0; input < 24; input++)
        EXPECT_EQ(model->settings.key_bind[1][input], 200 + input) << input;
    EXPECT_EQ(model->settings.key_bind[0][0], 0) << "only the configured player's binds";

    auto pad_model = psx_model();
    pad_model->settings.input_source[0] = 2;
    // A gamepad source alone is not enough for pad captures: the player also needs a GUID, as the
    // next test shows.
    std::strcpy(pad_model->settings.pad_guid[0], "030000005e0400008e02000010010000");
    EXPECT_EQ(walk_map_all(pad_model.get(), true), expected);
    // Input 13 is the last one asked for, so this also checks that the final answer is stored
    // before the walk closes.
    EXPECT_EQ(pad_model->settings.pad_bind[0][13], 113);
    EXPECT_EQ(pad_model->settings.key_bind[0][13], 0);
}

TEST(LauncherModelCapture, MapAllNeedsThePsxProfileAndAGamepadWithoutGuidMapsKeys)
{
    auto model = psx_model();
    // With another profile the request is refused outright, leaving both flags false, rather than
    // started with a shorter list of inputs.
    model->profile = &kSystemProfileSnes;
    launcher_model_begin_map_all(model.get());
    EXPECT_FALSE(model->map_all);
    EXPECT_FALSE(model->capturing);

    auto no_guid = psx_model();
    no_guid->settings.input_source[0] = 2; // a gamepad the host could not name
    launcher_model_begin_map_all(no_guid.get());
    EXPECT_TRUE(no_guid->capturing);
    // The walk still starts for this player, but it waits for keys, so pad answers would not be
    // taken.
    EXPECT_FALSE(no_guid->capture_pad);
}

TEST(LauncherModelCapture, CancelEndsInputCapturesButLeavesHotkeyAndCameraCaptures)
{
    auto model = psx_model();
    launcher_model_begin_map_all(model.get());
    // Moving past the first input makes the zero step expected after the cancel a real reset and
    // not just the starting value.
    launcher_model_map_all_advance(model.get());
    launcher_model_cancel_capture(model.get());
    EXPECT_FALSE(model->capturing);
    EXPECT_FALSE(model->map_all);
    EXPECT_EQ(model->map_all_step, 0);

    launcher_model_begin_hk_capture(model.get(), 15);
    // The general cancel covers single input captures and map-all. A hotkey capture has its own
    // flag and index, and ends through launcher_model_cancel_hk_capture.
    launcher_model_cancel_capture(model.get());
    EXPECT_TRUE(model->hotkey_capture);
    EXPECT_EQ(model->hotkey_index, 15);
    launcher_model_cancel_hk_capture(model.get());
    EXPECT_FALSE(model->hotkey_capture);

    launcher_model_begin_camera_capture(model.get(), 11);
    launcher_model_cancel_capture(model.get());
    EXPECT_TRUE(model->camera_capture);
    EXPECT_EQ(model->camera_index, 11);

    // Starting an input capture ends the camera capture; a hotkey capture ends an input one.
    launcher_model_begin_capture(model.get(), 3);
    EXPECT_FALSE(model->camera_capture);
    launcher_model_begin_hk_capture(model.get(), 0);
    EXPECT_FALSE(model->capturing);
    // Both indexes are one past their range. The refused hotkey request leaves the running capture
    // on hotkey 0, and the refused camera request opens nothing.
    launcher_model_begin_hk_capture(model.get(), 17);
    launcher_model_begin_camera_capture(model.get(), 12);
    EXPECT_EQ(model->hotkey_index, 0) << "hotkeys are 0..16";
    EXPECT_FALSE(model->camera_capture) << "camera binds are 0..11";
}

TEST(LauncherModelCapture, CapturesOnlyInputsThePlayerCanBind)
{
    auto model = psx_model();
    launcher_model_begin_capture(model.get(), 24);
    EXPECT_FALSE(model->capturing);
    launcher_model_begin_capture(model.get(), -1);
    EXPECT_FALSE(model->capturing);
    // 23 is the last bindable input of the PS1 profile, and the slot argument 1 comes back as
    // capture_alt.
    launcher_model_begin_capture_slot(model.get(), 23, 1);
    EXPECT_TRUE(model->capturing);
    EXPECT_EQ(model->capture_alt, 1);
    EXPECT_TRUE(model->capture_accepts_mouse);

    // Without a profile only twelve inputs are bindable.
    auto plain = psx_model();
    plain->profile = nullptr;
    EXPECT_EQ(launcher_model_active_button_count(plain.get(), 0), 12);
    // The limit follows the active button count, so 12 is the first index refused here although
    // the PS1 profile accepts it.
    launcher_model_begin_capture(plain.get(), 12);
    EXPECT_FALSE(plain->capturing);
}

TEST(LauncherModelCapture, ActiveButtonCountFollowsTheModeOfPlayerOneOrTwo)
{
    auto model = psx_model();
    model->profile = &kSystemProfileGenesis; // 3-Button: 8 inputs, 6-Button: 12
    model->settings.pad_mode[0] = 0;
    model->settings.pad_mode[1] = 1;
    // Mode 0 would give 8 inputs. Expecting 12 for player index 5 therefore proves that its own
    // entry is not read and that the entry at index 1 is used instead.
    model->settings.pad_mode[5] = 0;
    EXPECT_EQ(launcher_model_active_button_count(model.get(), 0), 8);
    EXPECT_EQ(launcher_model_active_button_count(model.get(), 1), 12);
    EXPECT_EQ(launcher_model_active_button_count(model.get(), 5), 12) << "later players use player 2's mode";
    // Mode 7 matches no Genesis mode, so the lookup falls back to the profile's full count of 12
    // rather than to the first mode's 8.
    model->settings.pad_mode[0] = 7;
    EXPECT_EQ(launcher_model_active_button_count(model.get(), 0), 12) << "an unknown mode: the button count";
}

TEST(LauncherModelCapture, KeyAndPadAnswersGoOnlyToTheirOwnCapture)
{
    auto model = psx_model();
    launcher_model_set_captured_key(model.get(), 44);
    EXPECT_EQ(model->settings.key_bind[0][0], 0) << "no capture running";

    launcher_model_begin_pad_capture(model.get(), 5);
    // A key pressed during a pad capture is dropped and the capture keeps waiting, so the pad
    // answer that follows still reaches input 5.
    launcher_model_set_captured_key(model.get(), 44);
    EXPECT_EQ(model->settings.key_bind[0][5], 0);
    launcher_model_set_captured_pad(model.get(), 1007);
    EXPECT_EQ(model->settings.pad_bind[0][5], 1007);
    EXPECT_TRUE(model->capturing) << "the screens end the capture";

    launcher_model_begin_capture(model.get(), 6);
    launcher_model_begin_pad_capture(model.get(), 99);
    EXPECT_TRUE(model->capture_pad) << "an out-of-range index turns the running capture into a pad capture";
    EXPECT_EQ(model->capture_index, 6);
    launcher_model_cancel_capture(model.get());
    // The same call starts nothing once no capture is running, so its effect on a bad index
    // depends on whether one is already open.
    launcher_model_begin_pad_capture(model.get(), 99);
    EXPECT_FALSE(model->capturing);
}

TEST(LauncherModelCapture, AssistCapturesBindHostShortcuts)
{
    auto model = psx_model();
    launcher_model_begin_assist_capture(model.get(), 4, false);
    EXPECT_FALSE(model->capturing) << "four shortcuts: 0..3";
    launcher_model_begin_assist_capture(model.get(), 3, true);
    launcher_model_set_captured_pad(model.get(), 1528);
    EXPECT_EQ(model->settings.shortcut_pad[3], 1528);
    // Index 3 is also a valid input of player 0. The answer must go to the shortcut table alone,
    // so this bind has to stay untouched.
    EXPECT_EQ(model->settings.pad_bind[0][3], 0);
    launcher_model_cancel_capture(model.get());
    EXPECT_FALSE(model->assist_capture);

    model->assist_bindings_offered = 0;
    // Index 0 is within the shortcut count, so the refusal comes from the offered flag alone.
    launcher_model_begin_assist_capture(model.get(), 0, false);
    EXPECT_FALSE(model->capturing);
}

TEST(LauncherModelInput, PadModeRulesForKeyboardAndGamepadPlayers)
{
    auto model = psx_model();
    // Choosing a source also sets the pad mode: source 1, the keyboard, gives mode 2, and source
    // 2, a gamepad, gives mode 1 below.
    launcher_model_set_source(model.get(), 0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(model->settings.pad_mode[0], 2) << "a keyboard drives the D-Pad pad";
    launcher_model_set_pad_mode(model.get(), 0, 1);
    EXPECT_EQ(model->settings.pad_mode[0], 2) << "a keyboard player keeps its mode";

    launcher_model_set_source(model.get(), 1, 2, 7, "Pad", "guid");
    EXPECT_EQ(model->settings.pad_mode[1], 1);
    // Requests are clamped to 1..2 for a gamepad player, so 7 becomes 2 and -3 becomes 1.
    launcher_model_set_pad_mode(model.get(), 1, 7);
    EXPECT_EQ(model->settings.pad_mode[1], 2);
    launcher_model_set_pad_mode(model.get(), 1, -3);
    EXPECT_EQ(model->settings.pad_mode[1], 1);

    // An index beyond the first two players is ignored, not clamped; clamping would have changed
    // the mode of player index 1 or written a sixth entry.
    launcher_model_set_pad_mode(model.get(), 5, 1);
    EXPECT_EQ(model->settings.pad_mode[0], 2);
    EXPECT_EQ(model->settings.pad_mode[1], 1);
    EXPECT_EQ(model->settings.pad_mode[5], 0) << "player 6 has no mode of its own";

    model->pad_mode_selectable = 0;
    // Mode 2 is a valid request for this player, so the unchanged 1 shows that the selectable flag
    // blocks it.
    launcher_model_set_pad_mode(model.get(), 1, 2);
    EXPECT_EQ(model->settings.pad_mode[1], 1);
}

TEST(LauncherModelInput, SourcesKeepThePadOnlyForGamepads)
{
    auto model = psx_model();
    // Player 9 becomes index 7 and source 5 becomes 2, the gamepad. The missing name is replaced
    // by "Gamepad", which makes the label fall back to the GUID.
    launcher_model_set_source(model.get(), 9, 5, 42, nullptr, "0300abcd");
    EXPECT_EQ(model->settings.input_source[7], 2) << "player and source clamped";
    EXPECT_EQ(model->pad_instance_id[7], 42u);
    EXPECT_STREQ(model->pad_name[7], "Gamepad");
    EXPECT_STREQ(launcher_model_player_src_label(model.get(), 7), "0300abcd") << "a plain \"Gamepad\" shows its GUID";

    // The cycle wraps from source 2 to 0. Unlike launcher_model_set_source with a keyboard, it
    // does not drop the pad's instance id.
    launcher_model_cycle_player_src(model.get(), 7);
    EXPECT_EQ(model->settings.input_source[7], 0);
    EXPECT_EQ(model->pad_instance_id[7], 42u) << "cycling keeps the pad for when it comes back";
    EXPECT_STREQ(launcher_model_player_src_label(model.get(), 7), "None");

    // A pad id, name and GUID are passed along with a keyboard source on purpose: the id and GUID
    // must be cleared, not stored.
    launcher_model_set_source(model.get(), 0, 1, 3, "Pad", "guid");
    EXPECT_EQ(model->pad_instance_id[0], 0u);
    EXPECT_STREQ(model->settings.pad_guid[0], "");
    EXPECT_STREQ(launcher_model_player_src_label(model.get(), 0), "Keyboard");
    model->mouse_offered = 1;
    model->settings.mouse_enabled = 1;
    // The negative index is clamped to player 0, whose label gains the mouse once it is both
    // offered and enabled.
    EXPECT_STREQ(launcher_model_player_src_label(model.get(), -4), "Keyboard + Mouse");
    EXPECT_STREQ(launcher_model_player_src_label(nullptr, 0), "");
}

TEST(LauncherModelInput, SkipLauncherAsksBeforeTurningOnOnly)
{
    auto model = psx_model();
    // Turning the option on takes two calls: the request only opens the question, and the confirm
    // writes the setting and closes it. Turning it off again takes effect at the request.
    launcher_model_request_skip_toggle(model.get());
    EXPECT_TRUE(model->skip_confirm_open);
    EXPECT_EQ(model->settings.skip_launcher, 0);
    launcher_model_skip_confirm(model.get());
    EXPECT_EQ(model->settings.skip_launcher, 1);
    EXPECT_FALSE(model->skip_confirm_open);
    launcher_model_request_skip_toggle(model.get());
    EXPECT_EQ(model->settings.skip_launcher, 0);
    EXPECT_FALSE(model->skip_confirm_open);
}

TEST(LauncherModelInput, OptionsClampAndResetsNeedTheirDefaults)
{
    auto model = psx_model();
    launcher_model_deadzone_delta(model.get(), 0, 130);
    EXPECT_EQ(model->settings.pad_deadzone[0], 100);
    launcher_model_set_mouse_sensitivity(model.get(), 3.0f);
    EXPECT_FLOAT_EQ(model->settings.mouse_sensitivity, 0.5f);
    launcher_model_set_mouse_bind(model.get(), 2, -9);
    EXPECT_EQ(model->settings.mouse_bind[2], -1);
    // An offered option would take a clamped value here; without the offer the setting is not
    // written at all.
    launcher_model_set_gyro_sensitivity(model.get(), 9.0f);
    EXPECT_FLOAT_EQ(model->settings.gyro_sensitivity, 0.0f) << "gyro not offered";

    model->settings.key_bind[2][23] = 5;
    launcher_model_reset_player_bindings(model.get(), 2);
    EXPECT_EQ(model->settings.key_bind[2][23], 5) << "no defaults snapshot";
    model->has_defaults = true;
    // A nonzero default tells copying the snapshot apart from merely clearing the binds: the key
    // goes from 5 to 0 and the pad bind becomes 77.
    model->default_settings.pad_bind[2][0] = 77;
    launcher_model_reset_player_bindings(model.get(), 2);
    EXPECT_EQ(model->settings.key_bind[2][23], 0);
    EXPECT_EQ(model->settings.pad_bind[2][0], 77);

    // Shortcut defaults live in a table of their own, separate from default_settings, so this
    // reset restores 2040 from there.
    model->shortcut_pad_default[1] = 2040;
    model->settings.shortcut_pad[1] = 9;
    launcher_model_reset_assist_bindings(model.get());
    EXPECT_EQ(model->settings.shortcut_pad[1], 2040);
}

// The names of indexes from -1 to one past the table, as the screens ask.
std::vector<std::string> names_of(const char *(*name)(int32_t), int32_t count)
{
    std::vector<std::string> names;
    // Starting at -1 and including count gives count + 2 answers, so a table of 12 yields 14
    // strings with a question mark at each end.
    for (int32_t i = -1; i <= count; i++)
        names.push_back(name(i));
    return names;
}

TEST(LauncherNames, TablesAnswerQuestionMarkOutOfRange)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(names_of(launcher_button_name, 12),
              (V{"?", "Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select", "?"}));
    // The 17 names match the hotkey range 0..16 that the capture test relies on.
    EXPECT_EQ(names_of(launcher_hotkey_name, 17),
              (V{"?", "Fullscreen", "Reset", "Pause", "Pause (dimmed)", "Fast-forward", "Window bigger",
                 "Window smaller", "Volume up", "Volume down", "FPS readout", "Toggle renderer", "Solar level up",
                 "Solar level down", "Resume live solar", "Rewind", "Save states menu", "Fast-forward toggle", "?"}));
    EXPECT_EQ(names_of(launcher_view_name, 8), (V{"?", "Dashboard", "Settings", "Controller", "Netplay", "Mods",
                                                 "Assist Tools", "Credits", "Lobby", "?"}));
}

} // namespace
