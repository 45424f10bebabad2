// The Assist Tools view and the texts of controller binding codes.
#include "imgui_item_recorder.h"
#include "launcher/launcher_pad_labels.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_theme.h"
#include "launcher_model_fixture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using launcher_test::ScreenHarness;

// One binding code with the text expected for it; why goes into the failure trace, since a bare
// number says little there.
struct PadCase {
    int code;
    const char *text;
    const char *why;
};

TEST(SettingsPadLabel, EachKindOfCodeReadsAsItsButtonsAxisOrChord)
{
    // A button code is SDL's number plus 1, which keeps 0 free for "unbound": the south button, 0
    // in SDL, is code 1.
    const int a = 1 + SDL_GAMEPAD_BUTTON_SOUTH, back = 1 + SDL_GAMEPAD_BUTTON_BACK;
    // Axis codes start at 100 with two per axis, negative first. Left X is axis 0, so its positive
    // side is 101; left Y is axis 1, so its negative side is 102.
    const int lx_plus = 100 + 2 * SDL_GAMEPAD_AXIS_LEFTX + 1, ly_minus = 100 + 2 * SDL_GAMEPAD_AXIS_LEFTY;
    // A chord is 1000 plus one bit per button: 512 for the left shoulder (9) and 16 for back (4)
    // make 1528. The text goes from the lowest bit up, so select comes before l1 although it is
    // added last here.
    const int chord = 1000 + (1 << SDL_GAMEPAD_BUTTON_LEFT_SHOULDER) + (1 << SDL_GAMEPAD_BUTTON_BACK);
    const PadCase cases[] = {
        {0, "(unbound)", "nothing bound"},
        {-4, "(unbound)", "below zero"},
        {a, "a", "a button: SDL's name"},
        {back, "select", "back is shown as select"},
        {1 + SDL_GAMEPAD_BUTTON_LEFT_STICK, "l3", "left stick button"},
        {1 + SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, "r1", "right shoulder"},
        {99, "button", "a button SDL has no name for"},
        {lx_plus, "leftx+", "odd codes are the positive direction"},
        {ly_minus, "lefty-", "even codes the negative"},
        {998, "axis-", "an axis SDL has no name for"},
        {chord, "select + l1", "a chord in button order"},
        {1000, "(unbound)", "a chord of no button"},
    };
    for (const PadCase &c : cases) {
        SCOPED_TRACE(c.why);
        char out[kPadLabelBytes];
        settings_pad_label(c.code, out);
        EXPECT_STREQ(out, c.text);
    }
    // Every button held: the text is cut to its buffer, never past it.
    char out[kPadLabelBytes];
    // Sets the low 23 button bits at once, for a text longer than the buffer.
    settings_pad_label(1000 + 0x7FFFFF, out);
    EXPECT_LT(std::string(out).size(), kPadLabelBytes);
    // rfind from position 0 tests for a prefix: the cut must take the end of the text and keep its
    // beginning.
    EXPECT_EQ(std::string(out).rfind("a + b", 0), 0u);
}

// Draws the Assist Tools view from a model built out of settings_ and info_. A test that needs
// other game info must change info_ before it calls show(), which builds the model and draws the
// first frame.
class AssistToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme_ = launcher_theme_make(LauncherThemeSet::PS);
        launcher_theme_apply_style(theme_, &ImGui::GetStyle());
        g_th = &theme_;
        info_ = launcher_test::psx_game_info();
        info_.assist_tools_offered = 1;
        info_.ff_speed_min = 2;
        info_.ff_speed_max = 8;
    }
    void TearDown() override
    {
        // Guards a test that ends before show() has built a model.
        if (model_)
            launcher_model_shutdown(model_.get());
        g_th = nullptr;
    }
    LauncherModel *show()
    {
        model_ = launcher_test::built_model(&settings_, &info_);
        // The lambda reads model_ anew on each draw, so a change made through the returned pointer
        // shows in the next frame.
        ui_.set_screen([this] { draw_assist_tools(model_.get(), theme_); });
        ui_.frame();
        return model_.get();
    }

    ScreenHarness ui_;
    LauncherTheme theme_{};
    TelvarLauncherCSettings settings_ = launcher_test::zero_settings();
    TelvarLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(AssistToolsTest, TheSwitchTheSpeedAndTheBindingsWriteTheWorkingSettings)
{
    LauncherModel *m = show();
    ASSERT_TRUE(ui_.has("Enable Assist Tools / Cheats"));
    ui_.click("Enable Assist Tools / Cheats");
    // The click changes the model's own copy of the settings, which is why the test looks there
    // and not at settings_.
    EXPECT_EQ(m->settings.assist_mode, 1);
    EXPECT_TRUE(ui_.text_has("This optional host mode enables game-specific convenience features."));
    ASSERT_TRUE(ui_.has("##assist_fast_forward_speed"));
    EXPECT_TRUE(ui_.text_has("ASSIST CONTROLS"));
    for (const char *column : {"Action", "Keyboard", "Controller"})
        EXPECT_TRUE(ui_.text_has(column)) << column;
    EXPECT_TRUE(ui_.text_has("Fast-forward toggle"));
    EXPECT_TRUE(ui_.has("Reset Assist Controls"));
}

TEST_F(AssistToolsTest, ACaptureForARowShowsItsPromptAndListening)
{
    LauncherModel *m = show();
    launcher_model_begin_assist_capture(m, 1, false);
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("[ press a key... ]")) << ui_.text();
    EXPECT_TRUE(ui_.text_has("Listening... (Esc cancels)"));
    // The keyboard capture is ended before one for a controller begins, so the last check can
    // demand that the old prompt is gone.
    launcher_model_cancel_capture(m);
    launcher_model_begin_assist_capture(m, 0, true);
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("[ press a button... ]"));
    EXPECT_FALSE(ui_.text_has("[ press a key... ]"));
}

TEST_F(AssistToolsTest, EqualSpeedBoundsHideTheSliderAndNoActionsHideTheTable)
{
    // Equal to the minimum of 2 from SetUp, so there is no range left to choose from.
    info_.ff_speed_max = 2;
    info_.host_shortcut_count = 0;
    info_.assist_tools_offered = 0;
    // The note holds a format specifier on purpose: it must be drawn as plain text, since as a
    // format string it would read an argument that does not exist.
    info_.assist_tools_note = "Host note %s";
    show();
    EXPECT_FALSE(ui_.has("##assist_fast_forward_speed"));
    EXPECT_FALSE(ui_.text_has("Keyboard"));
    EXPECT_TRUE(ui_.text_has("Host note %s"));
}

} // namespace
