// The launcher script driver: parsing and stepping in this process, and
// whole scripted runs of a launcher loop on the virtual X server.
#include "launcher/launcher_debug.h"
#include "platform_fixture.h"
#include "program_run.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using launcher_test::Rgba;
using launcher_test::ScopedEnv;

namespace {

// The script driver takes no handle, so its state outlives a test. Each case sets ZID_SCRIPT
// first, calls launcher_debug_init to read it, and then steps frame by frame against a model of
// its own.
class LauncherScriptTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The test body's own ScopedEnv is already destroyed here. Initialising again with the
        // variable unset drops leftover commands, which the next test in this process would
        // otherwise inherit.
        ScopedEnv none("ZID_SCRIPT", nullptr);
        launcher_debug_init();
    }
    // Steps one frame; the model's exit code afterwards.
    int step()
    {
        // The null platform limits these tests to commands that change the model alone; key, click
        // and shot commands are run through the probe below.
        launcher_debug_step(nullptr, model_.get());
        return model_->exit_code;
    }
    // make_unique value-initialises the model, so it starts zeroed like the probe's calloc:
    // dashboard view, player 0 and the running exit code, which the tests compare with 0.
    std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
};

}  // namespace

TEST_F(LauncherScriptTest, BlankPiecesAreSkippedAndLeadingSpacesTrimmed)
{
    // Three commands remain between the blank pieces, and each takes one step. The space after the
    // 3 must not spoil the number.
    ScopedEnv script("ZID_SCRIPT", ";;  view:settings;   ;player:3 ;quit;");
    launcher_debug_init();
    EXPECT_EQ(launcher_debug_active(), 1);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_SETTINGS);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(model_->config_player, 3);
    EXPECT_EQ(step(), LAUNCHER_EXIT_QUIT);
    // The exit code is put back to running so that the second quit has to come from the driver
    // itself and not from the value left by the step before.
    model_->exit_code = LAUNCHER_EXIT_RUNNING;
    EXPECT_EQ(step(), LAUNCHER_EXIT_QUIT) << "after the last command the next frame quits";
}

TEST_F(LauncherScriptTest, AWaitSkipsThatManyFramesAndTheLastCommandEndsTheRun)
{
    ScopedEnv script("ZID_SCRIPT", "wait:3;view:credits");
    launcher_debug_init();
    // Four frames pass, not three: frame 1 carries out the wait command itself and frames 2 to 4
    // are the ones it skips.
    for (int frame = 1; frame <= 4; frame++) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(step(), 0);
        EXPECT_EQ(model_->view, LAUNCHER_VIEW_DASHBOARD);
    }
    EXPECT_EQ(step(), 0); // frame 5
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_CREDITS);
    EXPECT_EQ(step(), LAUNCHER_EXIT_QUIT); // frame 6
}

TEST_F(LauncherScriptTest, ModelCommandsTakeTheirArgumentsAsTheScreensWould)
{
    // Ten commands, matched by the ten steps below. A command that is refused or out of range
    // still uses up its step, so the steps stay in line with the script.
    ScopedEnv script("ZID_SCRIPT",
                     "view:mods;player:-4;view:netplay;player:12;view:lobby;capbtn:3;caphk:5;caphk:17;size:0x4;quit");
    launcher_debug_init();
    // Set beforehand so that the view:netplay step has something to clear.
    model_->lobby_joined = true;
    step();
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_DASHBOARD) << "the Mods view has no name";
    step();
    // Player numbers are clamped to 0 to 7: -4 becomes 0 here, and 12 becomes 7 further down.
    EXPECT_EQ(model_->config_player, 0);
    step();
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_FALSE(model_->lobby_joined) << "the Netplay screen joins the lobby again";
    step();
    EXPECT_EQ(model_->config_player, 7);
    step();
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_LOBBY);
    step();
    EXPECT_TRUE(model_->capturing);
    EXPECT_EQ(model_->capture_index, 3);
    step();
    EXPECT_TRUE(model_->hotkey_capture);
    EXPECT_EQ(model_->hotkey_index, 5);
    step();
    EXPECT_EQ(model_->hotkey_index, 5) << "hotkey 17 does not exist";
    step(); // a size without a window does nothing
    EXPECT_EQ(step(), LAUNCHER_EXIT_QUIT);
}

TEST_F(LauncherScriptTest, NoScriptLeavesTheLauncherInteractive)
{
    for (const char *value : {static_cast<const char *>(nullptr), "", ";; ;"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        ScopedEnv script("ZID_SCRIPT", value);
        launcher_debug_init();
        EXPECT_EQ(launcher_debug_active(), 0);
        // Unlike a script that has run out, having no commands must not make a step quit, however
        // many frames go by.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(step(), 0);
    }
    // Sizes that are not positive are refused with 0. No window is opened for this test, so the
    // call has to return before it needs one.
    EXPECT_EQ(launcher_capture_png("never.png", 0, 10), 0);
    EXPECT_EQ(launcher_capture_png("never.png", 10, -1), 0);
}

namespace {

// Runs the probe launcher loop with a script, in a folder of its own.
class ScriptedLauncherRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        display_ = korvane_test_x_display();
        ASSERT_FALSE(display_.empty()) << "no X server could be started";
        // 64 x 64: a key-coloured magenta background around a green square,
        // with a red band along its top right of the key pixel's corner.
        Rgba picture(64, 64);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                // The square covers 16 to 47 on both axes, which is 32 of 64 pixels and so the
                // middle half once stretched.
                const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
                picture.set(x, y, inside ? 0 : 255, inside ? 255 : 0, inside ? 0 : 255, 255);
                // Starting at x = 8 leaves the top left 8 x 8 block magenta, so the corner pixel
                // keeps the key colour and the band itself is not keyed out.
                if (y < 8 && x >= 8)
                    picture.set(x, y, 255, 0, 0, 255);
            }
        ASSERT_TRUE(picture.write_png(folder_.dir() / "picture.png"));
    }
    ProgramResult run(const std::string &script)
    {
        // The forced bounds are smaller than the 1100 x 880 the probe asks for, so the window has
        // to shrink; the shot test expects 968 x 668, 32 less than the bounds each way.
        return folder_.run({"picture.png"}, x_env({"ZID_FORCE_USABLE_BOUNDS=1000x700", "ZID_SCRIPT=" + script}),
                           120000);
    }
    // The display, then `more` (the program runner passes the X authority
    // file on by itself).
    std::vector<std::string> x_env(std::initializer_list<std::string> more) const
    {
        std::vector<std::string> env = {"DISPLAY=" + display_};
        env.insert(env.end(), more);
        return env;
    }

    std::string display_;
    // GoogleTest builds a new fixture for each test, so a shot written by one run is not mistaken
    // for another's.
    ProgramFolder folder_{KORVANE_LAUNCHER_SCRIPT_PROBE};
};

}  // namespace

TEST_F(ScriptedLauncherRun, AShotSavesTheDrawnFrameAtTheDrawableSize)
{
    ProgramResult r = run("wait:2;shot:out.png;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[dbg] script: 3 commands\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> out.png (968x668)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[probe] exit 2 view 0 player 0"), std::string::npos) << r.err;
    // Frame 1 reads the wait, 2 and 3 are skipped, 4 takes the shot and 5 quits. The probe counts
    // a frame after stepping it, so the quitting frame is included.
    EXPECT_NE(r.err.find("frames 5\n"), std::string::npos) << r.err;

    const std::string png = ProgramFolder::read(folder_.dir() / "out.png");
    int w = 0, h = 0, channels = 0;
    ASSERT_EQ(stbi_info_from_memory(reinterpret_cast<const stbi_uc *>(png.data()), static_cast<int>(png.size()), &w,
                                    &h, &channels),
              1);
    EXPECT_EQ(w, 968);
    EXPECT_EQ(h, 668);
    // This is the channel count stored in the file, so the shot must be saved without alpha; the
    // load below asks for 3 channels whatever the file holds.
    EXPECT_EQ(channels, 3);
    unsigned char *rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(png.data()),
                                               static_cast<int>(png.size()), &w, &h, &channels, 3);
    ASSERT_NE(rgb, nullptr);
    auto pixel = [&](int x, int y) {
        // Rows are tightly packed at three bytes a pixel, with the top row first.
        const unsigned char *p = rgb + (static_cast<size_t>(y) * w + x) * 3;
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    };
    // The picture is stretched over the window, top row first: its green
    // square fills the middle half, the red band the top eighth, and the
    // keyed background shows the clear colour (0, 0.25, 0.5).
    EXPECT_EQ(pixel(w / 2, h / 2), "0,255,0");
    EXPECT_EQ(pixel(w * 3 / 8, h * 3 / 8), "0,255,0");
    EXPECT_EQ(pixel(w / 2, 4), "255,0,0");
    EXPECT_EQ(pixel(w - 5, h / 16), "255,0,0");
    // The points near the bottom corners also catch an upside-down shot, which would put the red
    // band at the bottom right.
    for (auto [x, y] : {std::pair{4, 4}, std::pair{4, h / 2}, std::pair{w - 5, h / 4}, std::pair{4, h - 5}, std::pair{w - 5, h - 5}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        // 0.25 and 0.5 of 255 are 63.75 and 127.5, stored as 64 and 128.
        EXPECT_EQ(pixel(x, y), "0,64,128");
    }
    stbi_image_free(rgb);
}

TEST_F(ScriptedLauncherRun, InputCommandsReachTheLoopAsEvents)
{
    // Twelve commands, several of them bad on purpose. Each still takes one frame, and one more
    // frame quits, giving the 13 frames expected below.
    ProgramResult r = run("key:nosuchkey;key:escape;key:Return;text:h\xC3\xA9llo;click:10.5,20;click:x,1;size:640x480;"
                          "size:-3x5;shot:missing/out.png;bogus;  view:netplay;capbtn:3");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Lines are looked up one by one, so their order is not checked. The final size of 640x480
    // also shows that size:-3x5 changed nothing.
    for (const char *line : {"[dbg] script: 12 commands\n", "[dbg] unknown key: nosuchkey\n",
                             "[probe] key Escape down scancode Escape\n", "[probe] key Escape up",
                             "[probe] key Return down scancode Return\n", "[probe] text h\xC3\xA9llo\n",
                             "[probe] motion 10.5,20\n", "[probe] button 1 down at 10.5,20 clicks 1\n",
                             "[probe] button 1 up at 10.5,20", "[dbg] shot FAILED -> missing/out.png\n",
                             "[dbg] unknown command: bogus\n",
                             "[probe] exit 2 view 3 player 0 capture 1 hotkey 0 size 640x480 frames 13\n"}) {
        EXPECT_NE(r.err.find(line), std::string::npos) << "missing: " << line << "\n" << r.err;
    }
    // Reading the x of "click:x,1" as zero would have produced this press.
    EXPECT_EQ(r.err.find("[probe] button 1 down at 0,1"), std::string::npos) << "a click needs two numbers";
}

TEST_F(ScriptedLauncherRun, OnlyTheFirst64CommandsAreKept)
{
    std::string script;
    for (int i = 0; i < 70; i++)
        script += "wait:0;";
    ProgramResult r = run(script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[dbg] script: 64 commands\n"), std::string::npos) << r.err;
    // 64 kept commands at one frame each, since wait:0 skips none, plus the frame that quits when
    // the script runs out.
    EXPECT_NE(r.err.find("frames 65\n"), std::string::npos) << r.err;
}

TEST_F(ScriptedLauncherRun, BootTimingMarksTheWindowOpening)
{
    ProgramResult r = folder_.run({}, x_env({"ZID_BOOT_TIMING=1", "ZID_SCRIPT=quit"}), 120000);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The first mark is the starting point for the times, so both are exactly zero; the later mark
    // varies from run to run and is matched by name only.
    EXPECT_NE(r.err.find("[boot-timing] +    0.0 ms  total     0.0 ms  tui:platform_open:begin\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("  tui:platform_open:window+gl_ready\n"), std::string::npos) << r.err;
    // With both variables set, the 0 in PSX_LAUNCHER_BOOT_TIMING wins over the 1 in
    // ZID_BOOT_TIMING, and no timing line may appear.
    ProgramResult quiet =
        folder_.run({}, x_env({"PSX_LAUNCHER_BOOT_TIMING=0", "ZID_BOOT_TIMING=1", "ZID_SCRIPT=quit"}), 120000);
    EXPECT_EQ(quiet.err.find("[boot-timing]"), std::string::npos) << quiet.err;
}
