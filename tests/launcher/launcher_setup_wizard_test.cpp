// The first-run setup wizard and the job progress modal over a setup host
// with fake job callbacks, drawn in a windowless ImGui context and recorded.
#include "wait_for.h"
#include "imgui_item_recorder.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_files.h"
#include "launcher_jobs_fixture.h"
#include "scoped_env.h"
#include "stub_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using launcher_test::RecordedItem;
using launcher_test::ScreenHarness;

// Draws the first-run wizard and the job progress modal without a window and drives them by
// clicks, against a fake host whose job can be held and released. A test sets gi_, calls show() to
// build the model and draw two frames, then clicks or changes the model and looks at the recorded
// items and texts. The job runs on a thread of its own: hold is set before it starts,
// wait_reported() tells that it is under way, and release() lets it end. Its result reaches the
// model when the job is polled, so a job has ended for the modals only once job_running is false.
const char kWizard[] = "First-run setup";
const char kProgress[] = "Setup progress";

// Adds a theme, a recorded screen and helpers for the two modals to the job fixture. A test may
// end with its job still held, because TearDown releases and collects it.
class SetupWizardTest : public launcher_test::LauncherJobsTest {
protected:
    void SetUp() override
    {
        LauncherJobsTest::SetUp();
        theme_ = launcher_theme_make(LauncherThemeSet::PS);
        launcher_theme_apply_style(theme_, &ImGui::GetStyle());
        // The global points into this fixture, so it must be cleared again before the fixture
        // goes; TearDown does that.
        g_th = &theme_;
        make_setup_host();
    }
    void TearDown() override
    {
        // A held job cannot end by itself, so polling without the release would wait for a thread
        // that waits for the test.
        if (model_ && model_->job_running) {
            host_.release();
            poll_until_idle();
        }
        // The picker and its target disc are globals. One left open by a test would otherwise
        // still be open when the next wizard is drawn.
        g_rom_picker = BuiltinRomPicker{};
        g_disc_slot_target = -1;
        g_th = nullptr;
        LauncherJobsTest::TearDown();
    }
    // Builds the model and draws the wizard for two frames (a popup is laid
    // out in the frame after it opens).
    LauncherModel *show(const char *image = nullptr)
    {
        // Each call builds another model in model_, so a pointer returned by an earlier call must
        // not be used after it.
        LauncherModel *m = build(image);
        ui_.set_screen([this] { draw_setup_wizard_modal(model_.get(), theme_); });
        ui_.frames(2);
        return m;
    }
    bool wizard_open() const { return ui_.find(kWizard) != nullptr; }
    bool progress_open() const { return ui_.find(kProgress) != nullptr; }
    // The fill of the progress bar as a fraction of its frame, read from
    // the modal's draw list.
    float bar_fill() const
    {
        // Finds the bar by its colours among the modal's vertices: with a frame from x 100 to 500
        // and a fill from 100 to 300 the result is 200 / 400 = 0.5. It relies on nothing else in
        // the modal using these two colours. Without the modal it returns -1, which no real fill
        // can give.
        const ImGuiWindow *w = ImGui::FindWindowByName(kProgress);
        if (w == nullptr)
            return -1.0f;
        const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram), frame = ImGui::GetColorU32(ImGuiCol_FrameBg);
        // Each range starts out inverted, so the first matching vertex sets both ends and a colour
        // that never occurs leaves its maximum below its minimum.
        float fill_min = 1e9f, fill_max = -1e9f, frame_min = 1e9f, frame_max = -1e9f;
        for (const ImDrawVert &v : w->DrawList->VtxBuffer) {
            if (v.col == fill) {
                fill_min = std::min(fill_min, v.pos.x);
                fill_max = std::max(fill_max, v.pos.x);
            } else if (v.col == frame) {
                frame_min = std::min(frame_min, v.pos.x);
                frame_max = std::max(frame_max, v.pos.x);
            }
        }
        // A missing fill counts as an empty bar, and a frame without width is caught here before
        // it becomes a divisor.
        if (fill_max < fill_min || frame_max <= frame_min)
            return 0.0f;
        return (fill_max - fill_min) / (frame_max - frame_min);
    }
    // Draws frames, as the launcher does, until the job thread's result has
    // been taken (the model's job state); false when it was not within two
    // minutes.
    bool frames_until_the_job_ends()
    {
        return wait_for(
            [&] {
                // The waiting itself draws the frames, since it is a frame that polls the job and
                // takes its result. The state is read again after the frame, so a job that ended
                // in it is noticed at once.
                if (model_->job_running)
                    ui_.frame();
                return !model_->job_running;
            },
            std::chrono::seconds(120));
    }
    // Starts the prepare job from the wizard and leaves it waiting.
    void start_held_job()
    {
        // Set before the start, because the thread could otherwise run to its end before the test
        // looks at it.
        host_.hold = true;
        launcher_model_start_prepare_disc(model_.get(), image_.c_str());
        ASSERT_TRUE(model_->job_running);
        // After this the job is known to be under way, not merely marked as running in the model.
        ASSERT_TRUE(host_.wait_reported());
    }

    ScreenHarness ui_;
    LauncherTheme theme_{};
};

TEST_F(SetupWizardTest, NothingIsDrawnWithoutASetupHostOrWithTheWizardClosed)
{
    gi_.setup_host = 0;
    show();
    EXPECT_FALSE(wizard_open());
    EXPECT_EQ(ui_.recorder().labels().size(), 1u) << "only the screen window";

    gi_.setup_host = 1;
    LauncherModel *m = show(image_.c_str());
    // The image and the setup host stay as they are, so the closed flag alone must keep both
    // modals away.
    m->setup_open = false;
    ui_.frames(2);
    EXPECT_FALSE(wizard_open());
    EXPECT_FALSE(progress_open());
}

TEST_F(SetupWizardTest, AnEmptyTitleReadsThisGameAndAnEmptyImageWordReadsRom)
{
    gi_.title = "";
    gi_.media_word = "";
    gi_.prepare_disc_progress = nullptr; // no generate step: the full setup heading
    show();
    ASSERT_TRUE(wizard_open());
    EXPECT_TRUE(ui_.text_has("Setup required"));
    EXPECT_TRUE(ui_.text_has("this game needs a playable ROM before you can launch.")) << ui_.text();
}

// One console name with the BIOS offer that goes with it, and a piece of the text the wizard must
// show for the pair.
struct KindCase {
    const char *console;
    int bios;
    const char *body;
};

TEST_F(SetupWizardTest, TheConsoleNameChoosesTheTextsByItsFirstMatch)
{
    // The name is searched for known words without regard to case, and the texts follow the word
    // found: "retro snes" reads Super Nintendo. "PS1 and GBA" contains two such words and gets the
    // PlayStation text. "Other box" contains none and falls back to the general wording.
    const KindCase cases[] = {
        {"PlayStation", 1, "Test Game needs a Disc to launch. You must legally own the dumps."},
        {"my psx box", 1, "Test Game needs a Disc to launch."},
        {"PS1 and GBA", 1, "Test Game needs a Disc to launch."}, // the earlier test wins
        {"Game Boy Advance", 1, "needs a Game Boy Advance BIOS dump and a playable Disc"},
        {"retro snes", 0, "needs a playable Super Nintendo Disc before you can launch."},
        {"Other box", 1, "needs a BIOS image and a playable Disc before you can launch."},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.console);
        gi_.console_name = c.console;
        gi_.bios_selectable = c.bios;
        gi_.prepare_disc_progress = nullptr;
        show();
        EXPECT_TRUE(ui_.text_has(c.body)) << ui_.text();
        // Ends this pass's model before the next show() builds another in its place.
        launcher_model_shutdown(model_.get());
    }
}

TEST_F(SetupWizardTest, WithOpenBiosChosenTheOpenBiosButtonIsGreyedWithItsReason)
{
    gi_.bios_selectable = 1;
    show();
    EXPECT_TRUE(ui_.text_has("1. PlayStation BIOS (optional)"));
    EXPECT_TRUE(ui_.text_has("OpenBIOS"));
    // The suffix matters: the block that asks for a rebuild has its own "Use OpenBIOS" without it,
    // and the two must not be confused when looked up.
    const RecordedItem *use = ui_.find("Use OpenBIOS##setup");
    ASSERT_NE(use, nullptr);
    EXPECT_TRUE(use->disabled);
    ui_.hover("Use OpenBIOS##setup");
    EXPECT_TRUE(ui_.text_has("OpenBIOS is already selected.")) << ui_.text();
}

TEST_F(SetupWizardTest, QuitSetsExitCodeTwoOnEitherPage)
{
    LauncherModel *m = show();
    ASSERT_TRUE(ui_.has("Quit"));
    ui_.click("Quit");
    EXPECT_EQ(m->exit_code, LAUNCHER_EXIT_QUIT);

    gi_.toolchain_step = 1;
    gi_.ensure_toolchain = launcher_test::fake_ensure_toolchain;
    // The new model starts without the exit code of the first half, so the second check cannot
    // pass on the old value.
    m = show();
    ASSERT_TRUE(ui_.text_has("Build tools")) << ui_.text();
    ui_.click("Quit");
    EXPECT_EQ(m->exit_code, LAUNCHER_EXIT_QUIT);
}

TEST_F(SetupWizardTest, TheToolchainPageAdvancesOnlyWithADownloadOrAZipAndHandsOverToTheProgressModal)
{
    gi_.toolchain_step = 1;
    gi_.ensure_toolchain = launcher_test::fake_ensure_toolchain;
    LauncherModel *m = show();
    // With the download off and no zip chosen there is no source for the toolchain, which is the
    // one state in which Next has to refuse.
    m->toolchain_auto_download = false;
    ui_.frames(2); // the modal fits its new content, then centres again
    ASSERT_TRUE(ui_.has("Next##tc_next"));
    EXPECT_TRUE(ui_.find("Next##tc_next")->disabled);
    EXPECT_TRUE(ui_.has("Browse zip\xE2\x80\xA6##tc"));
    ui_.hover("Next##tc_next");
    EXPECT_TRUE(ui_.text_has("Enable automatic download or select a toolchain zip"));

    // Keeps the install waiting, so that the progress modal can be examined before the job is
    // over.
    host_.hold = true;
    // The job ends a while after its release, as an install does on a busy
    // host: the modal waits for the job's state, not for a number of frames.
    host_.linger = std::chrono::milliseconds(500);
    ui_.click("Download latest portable toolchain##tc");
    ui_.frame();
    EXPECT_TRUE(m->toolchain_auto_download);
    // The download and the zip are alternatives: choosing the first takes the button for the
    // second away and enables Next.
    EXPECT_FALSE(ui_.has("Browse zip\xE2\x80\xA6##tc"));
    EXPECT_FALSE(ui_.find("Next##tc_next")->disabled);
    ui_.click("Next##tc_next");
    ASSERT_TRUE(m->job_running);
    EXPECT_TRUE(progress_open());
    // The two modals take turns. The wizard is hidden while the job runs although setup is still
    // open, and it returns when the job has ended.
    EXPECT_FALSE(wizard_open());
    EXPECT_TRUE(ui_.text_has("Installing build tools\xE2\x80\xA6")) << ui_.text();
    ASSERT_TRUE(host_.wait_reported());
    host_.release();
    ASSERT_TRUE(frames_until_the_job_ends());
    ui_.frames(2);
    EXPECT_FALSE(progress_open());
    EXPECT_TRUE(wizard_open()) << "setup is still open: the wizard comes back";
    EXPECT_TRUE(ui_.text_has("Build tools ready")) << ui_.text();
}

TEST_F(SetupWizardTest, WithoutTheHostsToolchainCallbackNothingIsDownloadedOrStarted)
{
    gi_.toolchain_step = 1; // no ensure_toolchain: this host installs nothing
    LauncherModel *m = show();
    m->toolchain_auto_download = true;
    ui_.frames(2);
    ui_.click("Next##tc_next");
    EXPECT_FALSE(m->job_running);
    // The refusal comes before any job is started: the host was not called, and the reason is left
    // in the status line of the wizard, which stays open.
    EXPECT_EQ(host_.calls, 0);
    EXPECT_STREQ(m->status_message, "Toolchain install is not available in this build.");
    EXPECT_TRUE(ui_.text_has("Toolchain install is not available in this build.")) << ui_.text();
    EXPECT_TRUE(wizard_open());
}

TEST_F(SetupWizardTest, FindOtherDiscsNeedsSomeButNotEveryDiscLocated)
{
    const std::string second = (cwd_.dir() / "game (Disc 2).cue").string();
    const std::string third = (cwd_.dir() / "game (Disc 3).cue").string();
    // The records hold bare pointers into image_, second and third, so these strings must live as
    // long as a model built from gi_ is in use.
    const TelvarLauncherCDisc discs[] = {{1, "Disc 1", image_.c_str()}, {2, "Disc 2", second.c_str()},
                                         {3, "Disc 3", third.c_str()}};
    gi_.discs = discs;
    gi_.disc_count = 3;
    // The button needs one disc to start from and one left to find. With 1 of 3 it is enabled,
    // with 0 there is nothing to go by, and with 3 nothing is missing.
    struct Case {
        bool second_exists, first_exists, enabled;
        const char *located;
    } cases[] = {
        {false, true, true, "1 of 3 located"},
        {false, false, false, "0 of 3 located"},
        {true, true, false, "3 of 3 located"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.located);
        // What counts as located follows from the files on disk, so each case starts from none and
        // creates its own before the model is built. The third disc comes and goes with the
        // second.
        std::filesystem::remove(image_);
        std::filesystem::remove(second);
        std::filesystem::remove(third);
        if (c.first_exists)
            launcher_test::write_file(image_, {'F'});
        if (c.second_exists) {
            launcher_test::write_file(second, {'F'});
            launcher_test::write_file(third, {'F'});
        }
        show();
        // The number before the heading depends on whether another step stands above it, which is
        // not what is tested here, so either is accepted.
        EXPECT_TRUE(ui_.text_has("2. Disc images (3)") || ui_.text_has("1. Disc images (3)")) << ui_.text();
        EXPECT_TRUE(ui_.text_has(c.located));
        ASSERT_TRUE(ui_.has("Find other discs"));
        EXPECT_EQ(ui_.find("Find other discs")->disabled, !c.enabled);
        launcher_model_shutdown(model_.get());
    }
    launcher_test::write_file(image_, {'F'});
}

// The wizard's disc pickers (a disc of a set, and the disc to prepare) take
// every image kind the runtime mounts, a .chd among them.
TEST_F(SetupWizardTest, TheDiscPickersAcceptEveryImageTheRuntimeMounts)
{
    const char *const kinds[] = {"game.cue", "game.bin", "game.img", "game.iso", "game.chd", "GAME.CAR"};
    {
        // Holds for this block only: the disc of a set is chosen in the built-in browser, while
        // the second half of the test goes through the desktop's file dialog.
        ScopedEnv builtin("TELVAR_UI_BUILTIN_FILE_PICKER", "1");
        const std::string second = (cwd_.dir() / "game (Disc 2).cue").string();
        const TelvarLauncherCDisc discs[] = {{1, "Disc 1", image_.c_str()}, {2, "Disc 2", second.c_str()}};
        gi_.discs = discs;
        gi_.disc_count = 2;
        show();
        ui_.click("Browse");
        ASSERT_TRUE(g_rom_picker.open);
        EXPECT_EQ(g_rom_picker.kind, BuiltinPickerKind::DiscSlot);
        for (const char *name : kinds)
            EXPECT_TRUE(builtin_picker_matches(name)) << name;
        EXPECT_FALSE(builtin_picker_matches("game.txt"));
        launcher_model_shutdown(model_.get());
        g_rom_picker = BuiltinRomPicker{};
        // The records are locals of this block, so gi_ must let go of them before the next model
        // is built.
        gi_.discs = nullptr;
        gi_.disc_count = 0;
    }
    gi_.setup_after_jobs = 1; // the generate step, choosing its own disc
    // Stands in for the desktop's dialog program and answers with the path and exit status given
    // to it, so each image kind passes through the code that handles a real choice.
    launcher_test::StubZenity zenity(cwd_.dir() / "bin");
    for (const char *name : kinds) {
        SCOPED_TRACE(name);
        const std::string chosen = (cwd_.dir() / name).string();
        zenity.answer(chosen, 0);
        {
            std::lock_guard<std::mutex> guard(host_.lock);
            // Left set from the previous pass, reported would let wait_reported() return before
            // the new job has begun, and released would let that job run through despite the hold.
            // The lock is needed because the job thread uses the same fields.
            host_.reported = host_.released = false;
        }
        LauncherModel *m = show();
        ASSERT_TRUE(ui_.has("Prepare disc\xE2\x80\xA6")) << ui_.text();
        host_.hold = true;
        ui_.click("Prepare disc\xE2\x80\xA6");
        ASSERT_TRUE(m->job_running) << "the picker refused " << name;
        ASSERT_TRUE(host_.wait_reported());
        EXPECT_EQ(host_.image_seen, chosen);
        host_.release();
        // The job must be over and its result taken before the model it reports to is shut down.
        poll_until_idle();
        launcher_model_shutdown(model_.get());
    }
}

TEST_F(SetupWizardTest, TheBuiltInBrowserOpenedFromTheWizardReplacesItsWholeContent)
{
    ScopedEnv builtin("TELVAR_UI_BUILTIN_FILE_PICKER", "1");
    gi_.bios_selectable = 1;
    show();
    // Measured before the click, because the browser is drawn in this same modal and widens it;
    // the last check compares against this value.
    const float narrow = ui_.find(kWizard)->rect.GetWidth();
    ui_.click("Browse BIOS##setup");
    ASSERT_TRUE(g_rom_picker.open);
    EXPECT_TRUE(g_rom_picker.embed_in_wizard);
    EXPECT_EQ(g_rom_picker.kind, BuiltinPickerKind::BiosFile);
    // The BIOS picker brings its own patterns and label, so nothing of the disc kinds may show up
    // here.
    EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_EQ(g_rom_picker.filter_label, "BIOS image (.bin .rom)");
    ui_.frames(2);
    EXPECT_TRUE(ui_.text_has("Built-in browser")) << ui_.text();
    EXPECT_FALSE(ui_.has("Quit"));
    EXPECT_FALSE(ui_.has("Browse BIOS##setup"));
    EXPECT_GT(ui_.find(kWizard)->rect.GetWidth(), narrow);
}

TEST_F(SetupWizardTest, ARetailBiosWithoutItsCodeOffersRegenerationWithTheBlockersReasonOrOpenBios)
{
    gi_.bios_selectable = 1;
    LauncherModel *m = show();
    // The state is written straight into the model, so no real BIOS file is needed to bring up the
    // rebuild block.
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/retail.bin");
    m->bios_needs_generation = true;
    ui_.frames(2);
    EXPECT_TRUE(ui_.text_has("Rebuild required for this BIOS")) << ui_.text();
    ASSERT_TRUE(ui_.has("Generate & rebuild"));
    // A rebuild needs a disc image as well, and show() was called without one. OpenBIOS, which
    // needs no rebuild, stays available as the way out.
    EXPECT_TRUE(ui_.find("Generate & rebuild")->disabled);
    ui_.hover("Generate & rebuild");
    EXPECT_TRUE(ui_.text_has("Select a disc image first"));
    ASSERT_TRUE(ui_.has("Use OpenBIOS"));
    ui_.click("Use OpenBIOS");
    EXPECT_STREQ(m->settings.bios_path, "");
}

TEST_F(SetupWizardTest, TheProgressBarShowsTheFractionOrElseThePulse)
{
    show(image_.c_str());
    start_held_job();
    model_->job_progress = 0.5f;
    ui_.frames(2);
    ASSERT_TRUE(progress_open());
    EXPECT_NEAR(bar_fill(), 0.5f, 0.02f);
    // A negative progress means that no fraction is known, and the bar then shows the pulse
    // instead. One frame moves it from 0.30 to 0.32, and both the drawn bar and
    // setup_progress_fill() must agree on that.
    model_->job_progress = -1.0f;
    model_->job_spinner = 0.30f;
    ui_.frame(); // the frame's poll moves the pulse on by 0.02
    EXPECT_NEAR(model_->job_spinner, 0.32f, 1e-4f);
    EXPECT_NEAR(bar_fill(), 0.32f, 0.02f);
    EXPECT_FLOAT_EQ(setup_progress_fill(model_.get()), 0.32f);
}

// Whether text is whole UTF-8: no character is cut.
bool whole_utf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: below 0x80 one byte, from 0xC0 two, from 0xE0 three,
        // from 0xF0 four. The remaining range, 0x80 to 0xBF, belongs inside a character and yields
        // 0. A lone C3 asks for two bytes, runs past the end and is refused.
        const size_t width = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (width == 0 || i + width > text.size())
            return false;
        // Every further byte of a character has 10 as its top two bits; anything else means that
        // the character was cut short.
        for (size_t k = 1; k < width; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += width;
    }
    return true;
}

TEST_F(SetupWizardTest, ALongStatusEndsInAnEllipsisWithoutCuttingACharacterAndTheBarStaysPut)
{
    show(image_.c_str());
    start_held_job();
    safe_copy(model_->job_text, sizeof model_->job_text, "Short status");
    ui_.frames(2);
    ASSERT_TRUE(progress_open());
    const ImGuiWindow *w = ImGui::FindWindowByName(kProgress);
    ASSERT_NE(w, nullptr);
    std::string long_status;
    // Stops while there is still room for the terminator, so the copy below cuts no character in
    // half: a buffer of 256 bytes would get 254.
    while (long_status.size() + 2 < sizeof model_->job_text)
        long_status += "\xC3\xA9"; // two bytes each
    safe_copy(model_->job_text, sizeof model_->job_text, long_status.c_str());
    ui_.frames(2);
    EXPECT_TRUE(ui_.text_has("\xC3\xA9\xE2\x80\xA6")) << ui_.text();

    // Straight through the fitting rule, at the modal's width.
    std::string fitted, next;
    // The measuring has to happen inside a frame, where the font is set, so the checks are made in
    // the screen's own draw function. It captures locals by reference and must not be drawn after
    // the test returns.
    ui_.set_screen([&] {
        char out[260];
        setup_fit_status(long_status.c_str(), 300.0f, out, sizeof out);
        fitted = out;
        // Two lines of text, with one pixel to spare for rounding.
        const float limit = ImGui::GetTextLineHeight() * 2.0f + 1.0f;
        EXPECT_LE(ImGui::CalcTextSize(out, nullptr, false, 300.0f).y, limit);
        // One more character would not fit.
        const std::string kept = fitted.substr(0, fitted.size() - 3);
        // Takes the ellipsis off, three bytes, adds one more character and puts it back. That this
        // is too tall proves the text was cut no earlier than needed.
        next = kept + "\xC3\xA9\xE2\x80\xA6";
        EXPECT_GT(ImGui::CalcTextSize(next.c_str(), nullptr, false, 300.0f).y, limit);
        // A text that fits comes back unchanged, without an ellipsis.
        setup_fit_status("fits", 300.0f, out, sizeof out);
        EXPECT_STREQ(out, "fits");
    });
    ui_.frame();
    // Guards the substr below, whose start would wrap around for a text shorter than the ellipsis.
    ASSERT_GE(fitted.size(), 3u);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "\xE2\x80\xA6");
    EXPECT_TRUE(whole_utf8(fitted));
    EXPECT_LT(fitted.size(), long_status.size());
}

TEST_F(SetupWizardTest, TheStatusAreaIsAlwaysTwoLinesTallAndAnEmptyStatusReadsWorking)
{
    show(image_.c_str());
    start_held_job();
    // Finds the highest vertex in the bar's frame colour, measured from the top of the modal, so a
    // modal that moves on the screen does not change the result.
    auto bar_top = [&] {
        const ImGuiWindow *w = ImGui::FindWindowByName(kProgress);
        const ImU32 frame = ImGui::GetColorU32(ImGuiCol_FrameBg);
        float top = 1e9f;
        for (const ImDrawVert &v : w->DrawList->VtxBuffer)
            if (v.col == frame)
                top = std::min(top, v.pos.y - w->Pos.y);
        return top;
    };
    ui_.frame(); // takes the job's first report
    model_->job_text[0] = '\0';
    ui_.frames(2);
    EXPECT_TRUE(ui_.text_has("Working\xE2\x80\xA6")) << ui_.text();
    const float short_top = bar_top();
    std::string two_lines(200, 'w');
    safe_copy(model_->job_text, sizeof model_->job_text, two_lines.c_str());
    ui_.frames(2);
    // The same position under a one-word and a 200-character status shows that the room is
    // reserved, so the bar does not jump when the job's messages change in length.
    EXPECT_FLOAT_EQ(bar_top(), short_top);
}

TEST_F(SetupWizardTest, AnAutoFinishingHostClosesTheWizardWhenSetupCanFinishButNotForARelaunch)
{
    gi_.setup_after_jobs = 1;
    LauncherModel *m = show(image_.c_str());
    m->setup_open = true;
    // Sets by hand what a finished prepare job would leave behind, so setup could be completed at
    // once. The exit code is then the one thing that differs between the two halves of the test.
    m->disc_prepared = true;
    m->disc_verdict = 1;
    m->exit_code = LAUNCHER_EXIT_RELAUNCH;
    ui_.frames(2);
    EXPECT_TRUE(m->setup_open);
    EXPECT_FALSE(ui_.has("Continue to launcher"));
    // With no relaunch pending the same model closes its wizard just by being drawn, without a
    // click.
    m->exit_code = LAUNCHER_EXIT_RUNNING;
    ui_.frames(2);
    EXPECT_FALSE(m->setup_open);
    EXPECT_FALSE(wizard_open());
}

TEST_F(SetupWizardTest, TheGenerateStepStartsTheHostsJobOnTheSelectedImage)
{
    gi_.setup_after_jobs = 1; // a host that finishes setup by itself offers the generate step
    gi_.setup_flag_a = 1;     // the generate step uses the selected image
    gi_.setup_text_a = "Build from disc";
    LauncherModel *m = show();
    ASSERT_TRUE(ui_.has("Build from disc"));
    EXPECT_TRUE(ui_.find("Build from disc")->disabled) << "no image yet";
    ui_.hover("Build from disc");
    EXPECT_TRUE(ui_.text_has("Select a verified Disc first"));

    // The image is set on the model already shown, so the button must become usable from the next
    // frames and not from a new build.
    launcher_model_set_rom(m, image_.c_str());
    host_.hold = true;
    ui_.frames(2);
    ui_.click("Build from disc");
    ASSERT_TRUE(m->job_running);
    // The button carries the same text as the heading, so this check comes first: it establishes
    // that the progress modal is up before the text is looked for.
    EXPECT_TRUE(progress_open());
    EXPECT_TRUE(ui_.text_has("Build from disc")) << "the host's label heads the progress modal";
    ASSERT_TRUE(host_.wait_reported()); // the job has read its image by then
    EXPECT_EQ(host_.image_seen, image_);
}

}  // namespace
