// The first-run wizard in a real launcher window on the virtual X server: a
// setup host's launcher opens with the wizard, and its "Quit", clicked with
// the mouse, ends the run as a closed window (result 1).
#include "platform_fixture.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(LauncherSetupWindow, QuitInTheWizardClosesTheLauncher)
{
    const std::string display = korvane_test_x_display();
    ASSERT_FALSE(display.empty()) << "no X server could be started";
    ProgramFolder folder(KORVANE_LAUNCHER_SETUP_PROBE);
    // The smoke limit bounds a run whose click went astray: it too ends
    // with result 1, but only after all its frames.
    const ProgramResult r = folder.run({}, {"DISPLAY=" + display, "ZID_SMOKE_FRAMES=300"}, 120000);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t at = r.err.find("[setup] ");
    ASSERT_NE(at, std::string::npos) << r.err;
    int result = -1, wizard = -1, quit_frame = -1, frames = -1;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "[setup] result %d wizard %d quit_frame %d frames %d", &result, &wizard,
                          &quit_frame, &frames),
              4)
        << r.err;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(wizard, 1) << "the wizard's Quit was drawn";
    ASSERT_GT(quit_frame, 0);
    EXPECT_LE(frames - quit_frame, 4) << "the run ended right after the click, not at the smoke limit";
}

}  // namespace
