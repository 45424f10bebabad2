// telvar_launcher_run_window as the host calls it, in a program of its own
// on the virtual X server: the smoke limit and the start-up marks, Play by
// script with the edited settings and the image to boot, closing with the
// host's record untouched, and the console's accent in the header band.
#include "platform_fixture.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using launcher_test::ScopedEnv;

// The Play button and the skip-launcher box of the 1100 x 880 window: the
// footer row sits at a fixed distance above the window's bottom edge.
const char kClickSkipBox[] = "click:40,819";
const char kClickPlay[] = "click:971,819";

class LauncherRunWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        display_ = korvane_test_x_display();
        ASSERT_FALSE(display_.empty()) << "no X server could be started";
        folder_.write("bios.bin", std::string(512 * 1024, '\0'));
        folder_.write("game.bin", std::string(2352 * 16, '\0'));
        folder_.write("game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }
    ProgramResult run(const std::vector<std::string> &env, const std::vector<std::string> &args = {})
    {
        std::vector<std::string> e = {"DISPLAY=" + display_};
        e.insert(e.end(), env.begin(), env.end());
        return folder_.run(args, e, 120000);
    }
    static std::string report(const ProgramResult &r)
    {
        const size_t at = r.err.find("[run] result ");
        return at == std::string::npos ? std::string() : r.err.substr(at, r.err.find('\n', at) - at);
    }
    // The labels of the "[boot-timing]" lines, in order.
    static std::vector<std::string> marks(const std::string &err)
    {
        std::vector<std::string> labels;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("[boot-timing] ", 0) == 0)
                labels.push_back(line.substr(line.rfind("  ") + 2));
        return labels;
    }
    bool exists(const char *name) const { return std::filesystem::exists(folder_.dir() / name); }
    // Pixel (x, y) of a shot as r, g, b.
    std::vector<int> pixel(const char *shot, int x, int y) const
    {
        return launcher_test::RgbShot(folder_.dir() / shot).at(x, y);
    }

    std::string display_;
    ProgramFolder folder_{KORVANE_LAUNCHER_RUN_PROBE};
};

TEST_F(LauncherRunWindow, ASmokeRunDrawsItsFramesAndMarksTheStartUpInOrder)
{
    // The script steps once per drawn frame: three frames take three shots.
    ProgramResult r = run({"ZID_SMOKE_FRAMES=3", "PSX_LAUNCHER_BOOT_TIMING=1",
                           "ZID_SCRIPT=shot:1.png;shot:2.png;shot:3.png;shot:4.png;shot:5.png"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(report(r), "[run] result 1 out (untouched) record unchanged skip 1 bios bios.bin relaunch 0") << r.err;
    EXPECT_TRUE(exists("3.png"));
    EXPECT_FALSE(exists("4.png")) << r.err;
    const std::vector<std::string> expected = {
        "tui:run_window:enter",   "tui:platform_open:begin", "tui:platform_open:window+gl_ready",
        "tui:model+binds_ready",  "tui:backend_run:begin",   "tui:imgui_gl_ready",
        "tui:textures_loaded",    "tui:fonts_built",         "tui:first_swap",
    };
    EXPECT_EQ(marks(r.err), expected) << r.err;
}

TEST_F(LauncherRunWindow, TheFirstTimingSwitchSetDecidesEvenWhenItSaysOff)
{
    ProgramResult r = run({"ZID_SMOKE_FRAMES=1", "PSX_LAUNCHER_BOOT_TIMING=0", "ZID_BOOT_TIMING=1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("[boot-timing]"), std::string::npos) << r.err;
    ProgramResult on = run({"ZID_SMOKE_FRAMES=1", "PSX_LAUNCHER_BOOT_TIMING=", "ZID_BOOT_TIMING=1"});
    EXPECT_EQ(marks(on.err).size(), 9u) << "an empty first switch leaves the choice to the second\n" << on.err;
}

TEST_F(LauncherRunWindow, PlayByScriptCommitsTheEditedSettingsAndNamesTheImage)
{
    // Unticking skip-launcher needs no confirmation; then Play.
    ProgramResult r =
        run({std::string("ZID_SCRIPT=wait:2;") + kClickSkipBox + ";wait:2;" + kClickPlay + ";wait:5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(report(r), "[run] result 0 out game.cue record changed skip 0 bios bios.bin relaunch 0") << r.err;
}

TEST_F(LauncherRunWindow, ClosingDropsTheEditsAndLeavesTheRecordAsPassed)
{
    ProgramResult r = run({std::string("ZID_SCRIPT=wait:2;") + kClickSkipBox + ";wait:2;quit"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(report(r), "[run] result 1 out (untouched) record unchanged skip 1 bios bios.bin relaunch 0") << r.err;
}

// The header band is the accent at a tenth of its alpha over the
// background at the window's top edge.
std::vector<int> band_top(float bg_r, float bg_g, float bg_b, float acc_r, float acc_g, float acc_b)
{
    const float a = 0.1f * (1.0f - 2.0f / 90.0f); // row 2 of the 90-px band
    auto mix = [a](float bg, float acc) { return static_cast<int>(255.0f * (bg * (1 - a) + acc * a) + 0.5f); };
    return {mix(bg_r, acc_r), mix(bg_g, acc_g), mix(bg_b, acc_b)};
}

void expect_near(const std::vector<int> &got, const std::vector<int> &want)
{
    ASSERT_EQ(got.size(), 3u);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(got[c], want[c], 2) << "channel " << c;
}

TEST_F(LauncherRunWindow, TheHeaderBandCarriesTheConsolesAccent)
{
    ProgramResult ps = run({"ZID_SCRIPT=wait:2;shot:ps.png;quit"});
    ASSERT_EQ(ps.exit_code, 0) << ps.err;
    ProgramResult plain = run({"ZID_SCRIPT=wait:2;shot:plain.png;quit"}, {"--no-info"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    SCOPED_TRACE("the PS set for the \"psx\" tag, the default set without game information");
    expect_near(pixel("ps.png", 550, 2), band_top(.039f, .047f, .078f, .180f, .490f, 1.0f));
    expect_near(pixel("plain.png", 550, 2), band_top(.039f, .051f, .086f, .604f, .361f, 1.0f));
}

}  // namespace
