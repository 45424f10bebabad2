// The Settings view in the launcher window as a host runs it (the run
// probe), steered by script on the virtual X server: the hotkey binding
// clicked, its accent while it waits, a key pressed through SDL's event
// queue, and the runtime's reader of config.ini taking the binding back.
#include "frontend/host_keymap.h"
#include "launcher/launcher_theme.h"
#include "platform_fixture.h"
#include "program_run.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Places in the 1100 x 880 window with ImGui's own font (no assets beside
// the probe): the Fullscreen hotkey's binding in the right column, and a
// point inside it that its text does not cover.
const char kClickFullscreenHotkey[] = "click:811,632";
const int kBindingFillX = 752, kBindingFillY = 632;

class SettingsWindowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        display_ = korvane_test_x_display();
        ASSERT_FALSE(display_.empty()) << "no X server could be started";
        folder_.write("bios.bin", std::string(512 * 1024, '\0'));
        folder_.write("game.bin", std::string(2352 * 16, '\0'));
        folder_.write("game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }
    void TearDown() override { host_keymap_load(nullptr); }
    ProgramResult run(const std::string &script)
    {
        return folder_.run({}, {"DISPLAY=" + display_, "ZID_SCRIPT=" + script}, 120000);
    }
    std::vector<int> pixel(const char *shot, int x, int y) const
    {
        return launcher_test::RgbShot(folder_.dir() / shot).at(x, y);
    }
    static bool near(const std::vector<int> &got, const ImVec4 &colour)
    {
        const float want[3] = {colour.x, colour.y, colour.z};
        if (got.size() != 3)
            return false;
        for (int c = 0; c < 3; c++)
            if (std::fabs(got[c] - want[c] * 255.0f) > 6.0f)
                return false;
        return true;
    }

    std::string display_;
    ProgramFolder folder_{KORVANE_LAUNCHER_RUN_PROBE};
};

}  // namespace

TEST_F(SettingsWindowRun, AHotkeyClickedAndPressedInTheWindowIsWhatTheRuntimeReads)
{
    const LauncherTheme theme = launcher_theme_make(LauncherThemeSet::PS);
    ProgramResult r = run(std::string("view:settings;wait:6;shot:before.png;") + kClickFullscreenHotkey +
                          ";wait:3;shot:waiting.png;key:F5;wait:3;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(near(pixel("before.png", kBindingFillX, kBindingFillY), theme.accent));
    EXPECT_TRUE(near(pixel("waiting.png", kBindingFillX, kBindingFillY), theme.accent))
        << "the binding waits in the accent colour, though the pointer is over it";

    const std::string config = ProgramFolder::read(folder_.dir() / "config.ini");
    EXPECT_NE(config.find("[KeyMap]\nFullscreen = F5\n"), std::string::npos) << config << "\n" << r.err;
    ASSERT_EQ(host_keymap_load((folder_.dir() / "config.ini").c_str()), 0);
    EXPECT_TRUE(host_keymap_match(HOST_ACTION_FULLSCREEN, SDLK_F5, 0));
    EXPECT_FALSE(host_keymap_match(HOST_ACTION_FULLSCREEN, SDLK_RETURN, SDL_KMOD_LALT));
}
