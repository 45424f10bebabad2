// The launcher's jobs: the job thread, the per-frame poll and its follow-ups.
#include <pthread.h>

#include <cerrno>

#include "launcher_jobs_fixture.h"

using namespace launcher_test;

// The thread start the job code calls, refused while g_refuse_threads is set
// (the launcher test binary is linked with --wrap=pthread_create).
namespace {
// Atomic because thread starts may come from other threads than the test's. While it is set, every
// wrapped start in the test binary fails, so it must be lowered again before the test ends.
std::atomic<bool> g_refuse_threads{false};
}

// With the linker's wrap option, calls to pthread_create go to the `__wrap_` function and the
// `__real_` name reaches the original. C linkage is needed because the linker matches these exact
// names.
extern "C" int __real_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg);
extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    // pthread_create reports failure through its return value rather than errno, and EAGAIN is its
    // code for a lack of resources.
    return g_refuse_threads ? EAGAIN : __real_pthread_create(thread, attr, start, arg);
}

namespace {

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class LauncherModelJobs : public LauncherJobsTest {};

// Follows one job from start to finish: the host callback runs on a job thread, and the model
// changes only when the poll collects reports and results. Here the poll also starts the second
// job.
TEST_F(LauncherModelJobs, PrepareReportsProgressThenChainsTheRebuildAndFinishes)
{
    make_setup_host();
    gi_.rebuild = fake_rebuild;
    gi_.rebuild_after_prepare = 1;
    std::string prepared = (cwd_.dir() / "prepared.bin").string();
    write_file(prepared, {1, 2, 3});
    // Holds the prepare callback after its first report, so the test can look at the model in the
    // middle of the job.
    host_.hold = true;
    host_.result = prepared;
    host_.rebuild_result = (cwd_.dir() / "out" / "game").string();
    LauncherModel *m = build();

    launcher_model_start_prepare_disc(m, image_.c_str());
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->job_text, "Preparing disc image…");
    // The source image is already set at the start; the prepared file replaces it once the job has
    // succeeded.
    EXPECT_EQ(std::string(m->image_path), image_);
    // Without this wait the poll could run before the report arrives, and the text would still be
    // the starting one.
    ASSERT_TRUE(host_.wait_reported());
    launcher_model_poll_prepare_disc(m);
    EXPECT_STREQ(m->job_text, "x");
    EXPECT_EQ(m->job_progress, -1.0f) << "an indeterminate report keeps the bar as it was";

    host_.release();
    // The poll that collects the prepared disc also starts the rebuild, so the job flag does not
    // drop in between. Waiting for idle here would skip past the text being checked.
    ASSERT_TRUE(poll_until([](const LauncherModel &mm) { return std::string(mm.job_text) != "x"; }));
    EXPECT_TRUE(m->job_running) << "the rebuild follows at once";
    EXPECT_STREQ(m->job_text, "Building game…");
    EXPECT_EQ(std::string(m->image_path), prepared);

    ASSERT_TRUE(poll_until_idle());
    EXPECT_STREQ(m->job_text, "Build complete.");
    EXPECT_EQ(std::string(m->relaunch_path), host_.rebuild_result);
    EXPECT_TRUE(m->disc_prepared);
    EXPECT_EQ(m->exit_code, LAUNCHER_EXIT_RUNNING);
    // One call for the prepare and one for the rebuild.
    EXPECT_EQ(host_.calls, 2);
}

TEST_F(LauncherModelJobs, ARebuildWithRelaunchRestartsAndLeavesTheSidecarsBesideTheResult)
{
    make_setup_host();
    gi_.rebuild = fake_rebuild;
    gi_.rebuild_after_prepare = 1;
    gi_.relaunch_after_build = 1;
    // The result's folder has to exist, because a sidecar is written into it as well as into the
    // working folder and the executable's folder.
    std::filesystem::create_directories(cwd_.dir() / "out");
    host_.result = image_;
    host_.rebuild_result = (cwd_.dir() / "out" / "game").string();
    LauncherModel *m = build(image_.c_str());

    launcher_model_start_prepare_disc(m, image_.c_str());
    ASSERT_TRUE(poll_until([](const LauncherModel &mm) { return !mm.job_running && mm.relaunch_path[0]; }));
    EXPECT_STREQ(m->job_text, "Build complete — restarting…");
    EXPECT_EQ(m->exit_code, LAUNCHER_EXIT_RELAUNCH);
    for (const auto &folder : {cwd_.dir(), exe_dir_, cwd_.dir() / "out"}) {
        SCOPED_TRACE(folder.string());
        // The sidecar holds the image path and a newline, which lets the restarted program find
        // the same image from whichever folder it looks in.
        EXPECT_EQ(read_text(folder / "rom.cfg"), image_ + "\n");
    }
}

// A failure shows the host's message if there is one, else a text for the kind of job. A callback
// that reports success but gives no result path counts as failed too, since there is no file to go
// on with.
TEST_F(LauncherModelJobs, FailuresShowTheHostsMessageElseTheKindsText)
{
    struct Case {
        const char *name;
        int answer;
        const char *result;
        const char *message;
        bool rebuild;
        const char *status;
    } cases[] = {
        {"prepare fails silently", 0, "", "", false, "Disc prepare failed."},
        {"prepare fails with a reason", 0, "", "No space left.", false, "No space left."},
        {"success without a result", 1, "", "", false, "Disc prepare failed."},
        {"rebuild success without a result", 1, "", "", true, "Rebuild failed."},
    };
    make_setup_host();
    gi_.rebuild = fake_rebuild;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fake host is shared by all rows, so each row sets every answer again; a message left
        // from the row before would hide the default text.
        host_.answer = c.answer;
        host_.result = c.result;
        host_.rebuild_result = c.result;
        host_.message = c.message;
        LauncherModel *m = build(image_.c_str());
        if (c.rebuild)
            launcher_model_start_rebuild(m);
        else
            launcher_model_start_prepare_disc(m, image_.c_str());
        ASSERT_TRUE(poll_until_idle());
        EXPECT_STREQ(m->status_message, c.status);
        EXPECT_STREQ(m->job_text, "");
        EXPECT_FALSE(m->disc_prepared);
    }
}

TEST_F(LauncherModelJobs, AFailedJobReturnsToTheWizardWhenTheHostAsks)
{
    make_setup_host();
    gi_.setup_after_jobs = 1;
    host_.answer = 0;
    LauncherModel *m = build(image_.c_str());
    // The wizard is closed by hand, so finding it open afterwards can only be the work of the
    // failed job.
    m->setup_open = false;
    launcher_model_start_prepare_disc(m, image_.c_str());
    ASSERT_TRUE(poll_until_idle());
    EXPECT_TRUE(m->setup_open);
    EXPECT_EQ(m->setup_step, 1);
}

// Covers three reasons to refuse a start. A missing image gives a message for the kind of job,
// while a missing callback or a job already running is refused without one.
TEST_F(LauncherModelJobs, StartersRefuseWithoutAnImageACallbackOrWhileAJobRuns)
{
    make_setup_host();
    gi_.rebuild = fake_rebuild;
    gi_.pgo_optimize = fake_rebuild;
    gi_.fmv_timing = fake_rebuild;
    LauncherModel *m = build();
    launcher_model_start_rebuild(m);
    EXPECT_STREQ(m->status_message, "Select a ROM before rebuilding.");
    // The confirmation opens even without an image; the image is checked only on acceptance, which
    // closes the dialog either way.
    launcher_model_request_pgo_optimize(m);
    ASSERT_TRUE(m->pgo_confirm_open);
    launcher_model_pgo_confirm_accept(m);
    EXPECT_FALSE(m->pgo_confirm_open);
    EXPECT_STREQ(m->status_message, "Select a disc image before optimizing FMV.");
    launcher_model_request_fmv_timing_optimize(m);
    launcher_model_fmv_timing_confirm_accept(m);
    EXPECT_STREQ(m->status_message, "Select a disc image before applying FMV timing.");
    EXPECT_FALSE(m->job_running);

    host_.hold = true;
    host_.result = image_;
    launcher_model_start_prepare_disc(m, image_.c_str());
    ASSERT_TRUE(host_.wait_reported());
    // Three more starts while the first callback is held. The call count of 1 at the end shows
    // that none of them ran or was queued for later.
    launcher_model_start_prepare_disc(m, image_.c_str());
    launcher_model_start_rebuild(m);
    launcher_model_request_pgo_optimize(m);
    EXPECT_FALSE(m->pgo_confirm_open);
    EXPECT_FALSE(launcher_model_can_launch(m)) << "no Play while a job runs";
    host_.release();
    ASSERT_TRUE(poll_until_idle());
    EXPECT_EQ(host_.calls, 1);
    EXPECT_STREQ(m->job_text, "Disc ready.");

    TelvarLauncherCGameInfo bare = psx_game_info();
    auto no_callbacks = built_model(&settings_, &bare, image_.c_str());
    launcher_model_start_prepare_disc(no_callbacks.get(), image_.c_str());
    launcher_model_start_rebuild(no_callbacks.get());
    EXPECT_FALSE(no_callbacks->job_running);
    EXPECT_STREQ(no_callbacks->status_message, "");
}

// Shutdown must wait for the job thread, because the callback may still be using host data that is
// freed after shutdown returns.
TEST_F(LauncherModelJobs, ShutdownWaitsForTheRunningCallback)
{
    make_setup_host();
    host_.hold = true;
    // Keeps the callback busy for 100 ms after its release, long enough for a shutdown that does
    // not wait to return first and fail the check.
    host_.linger = std::chrono::milliseconds(100);
    host_.result = image_;
    LauncherModel *m = build(image_.c_str());
    launcher_model_start_prepare_disc(m, image_.c_str());
    ASSERT_TRUE(host_.wait_reported());
    host_.release();
    launcher_model_shutdown(m);
    EXPECT_TRUE(host_.returned) << "shutdown returned while the callback still ran";
    EXPECT_FALSE(m->job_running);
    // Polling after shutdown must not pick up the finished job's result.
    launcher_model_poll_prepare_disc(m);
    EXPECT_STREQ(m->status_message, "") << "the dropped result is never collected";
}

// Covers the two ways to install: a zip chosen by the user, passed to the host as mode 0, and an
// automatic update, passed as mode 2. A first download uses mode 1, which a later test checks.
TEST_F(LauncherModelJobs, TheToolchainJobInstallsThroughTheHostOnly)
{
    make_setup_host();
    gi_.toolchain_step = 1;
    gi_.ensure_toolchain = fake_ensure_toolchain;
    LauncherModel *m = build(image_.c_str());
    ASSERT_FALSE(m->toolchain_ready);

    // With neither a zip nor automatic download there is no source to install from, so the step is
    // refused and the wizard cannot move on.
    m->toolchain_auto_download = false;
    launcher_model_start_ensure_toolchain(m);
    EXPECT_STREQ(m->status_message, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    EXPECT_FALSE(launcher_model_can_advance_toolchain(m));

    // The fake host only records this path, so the file does not have to exist.
    std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", "/tmp/tools.zip");
    ASSERT_TRUE(launcher_model_can_advance_toolchain(m));
    launcher_model_start_ensure_toolchain(m);
    EXPECT_STREQ(m->job_title, "Installing build tools…");
    EXPECT_STREQ(m->job_text, "Installing toolchain from zip…");
    ASSERT_TRUE(poll_until_idle());
    EXPECT_EQ(host_.toolchain_mode, 0);
    EXPECT_EQ(host_.toolchain_zip, "/tmp/tools.zip");
    EXPECT_TRUE(m->toolchain_ready);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_STREQ(m->job_text, "Build tools ready — continue with BIOS and disc.");

    // The toolchain is installed by now, so a pending update is what makes the next start run a
    // job instead of using what is there.
    m->toolchain_update_available = true;
    m->toolchain_auto_download = true;
    host_.answer = 0;
    launcher_model_start_ensure_toolchain(m);
    EXPECT_STREQ(m->job_title, "Updating build tools…");
    EXPECT_STREQ(m->job_text, "Downloading toolchain update…");
    ASSERT_TRUE(poll_until_idle());
    EXPECT_EQ(host_.toolchain_mode, 2);
    // With automatic download on, the zip chosen earlier is not passed to the host.
    EXPECT_EQ(host_.toolchain_zip, "(null)");
    EXPECT_STREQ(m->status_message, "Toolchain install failed.");
}

// Gives the rebuild the same signature as the two helpers below, so that one table can hold all
// three kinds.
void start_rebuild(LauncherModel *m)
{
    launcher_model_start_rebuild(m);
}

// This kind takes two steps: the request opens the confirmation, and accepting it starts the job.
void start_pgo(LauncherModel *m)
{
    launcher_model_request_pgo_optimize(m);
    launcher_model_pgo_confirm_accept(m);
}

void start_fmv_timing(LauncherModel *m)
{
    launcher_model_request_fmv_timing_optimize(m);
    launcher_model_fmv_timing_confirm_accept(m);
}

// Runs three kinds of build against three outcomes, nine jobs in all, to catch a text or flag
// taken from the wrong kind.
TEST_F(LauncherModelJobs, EachBuildKindShowsItsOwnTitleProgressAndOutcomeTexts)
{
    struct Kind {
        const char *name;
        void (*start)(LauncherModel *);
        const char *title, *running, *done, *restarting, *failed;
    } kinds[] = {
        {"rebuild", start_rebuild, "", "Building game…", "Build complete.", "Build complete — restarting…",
         "Rebuild failed."},
        {"FMV optimize", start_pgo, "Optimize FMV Playback", "Optimizing FMV (instrument → train → rebuild)…",
         "FMV optimize complete.", "FMV optimize complete — restarting…", "FMV optimize failed."},
        {"FMV timing", start_fmv_timing, "Apply FMV Timing Opt", "Regenerating sources and rebuilding…",
         "FMV timing applied.", "FMV timing applied — restarting…", "FMV timing apply failed."},
    };
    enum Outcome { kDone, kRestarting, kFailed };
    make_setup_host();
    gi_.rebuild = fake_rebuild;
    gi_.pgo_optimize = fake_rebuild;
    gi_.fmv_timing = fake_rebuild;
    host_.rebuild_result = (cwd_.dir() / "built").string();
    for (const Kind &kind : kinds)
        for (Outcome outcome : {kDone, kRestarting, kFailed}) {
            SCOPED_TRACE(testing::Message() << kind.name << " outcome " << outcome);
            // The outcome is chosen before the model is built, since the model is built from this
            // record.
            gi_.relaunch_after_build = outcome == kRestarting;
            host_.answer = outcome == kFailed ? 0 : 1;
            LauncherModel *m = build(image_.c_str());
            // Plants a title from an earlier job. The plain rebuild has no title, so it must clear
            // this one rather than leave it showing.
            std::snprintf(m->job_title, sizeof m->job_title, "%s", "earlier title");
            kind.start(m);
            ASSERT_TRUE(m->job_running);
            EXPECT_STREQ(m->job_title, kind.title);
            EXPECT_STREQ(m->job_text, kind.running);
            ASSERT_TRUE(poll_until_idle());
            // Progress and outcome texts go to different fields: a failure empties the job text
            // and fills the status message, while success does the opposite.
            EXPECT_STREQ(m->job_text, outcome == kDone ? kind.done : outcome == kRestarting ? kind.restarting : "");
            EXPECT_STREQ(m->status_message, outcome == kFailed ? kind.failed : "");
            EXPECT_EQ(m->exit_code, outcome == kRestarting ? LAUNCHER_EXIT_RELAUNCH : LAUNCHER_EXIT_RUNNING);
            EXPECT_EQ(m->disc_prepared, outcome != kFailed);
        }
}

// Host texts replace the defaults for the running and finished states. When the launcher is about
// to restart, its own notice wins over the host's "done" text, as the user would otherwise not be
// told about the restart.
TEST_F(LauncherModelJobs, TheHostsTextsReplaceTheDefaultsButNotTheRestartNotice)
{
    make_setup_host();
    gi_.prepare_text = "Host preparing";
    gi_.disc_ready_text = "Host disc ready";
    gi_.pgo_optimize = fake_rebuild;
    gi_.pgo_text = "Host optimizing";
    gi_.pgo_done_text = "Host optimized";
    host_.result = image_;
    host_.rebuild_result = (cwd_.dir() / "built").string();
    LauncherModel *m = build(image_.c_str());
    launcher_model_start_prepare_disc(m, image_.c_str());
    EXPECT_STREQ(m->job_text, "Host preparing");
    ASSERT_TRUE(poll_until_idle());
    EXPECT_STREQ(m->job_text, "Host disc ready");

    // A second job on the same model, whose texts must replace those left by the finished prepare.
    start_pgo(m);
    EXPECT_STREQ(m->job_text, "Host optimizing");
    ASSERT_TRUE(poll_until_idle());
    EXPECT_STREQ(m->job_text, "Host optimized");

    gi_.relaunch_after_build = 1;
    m = build(image_.c_str());
    start_pgo(m);
    ASSERT_TRUE(poll_until_idle());
    EXPECT_STREQ(m->job_text, "FMV optimize complete — restarting…");
}

// A refused thread start must undo what the starter has already set, or the model would wait for a
// job that does not exist and block Play.
TEST_F(LauncherModelJobs, AThreadThatCannotStartLeavesNoJobRunning)
{
    make_setup_host();
    gi_.toolchain_step = 1;
    gi_.ensure_toolchain = fake_ensure_toolchain;
    LauncherModel *m = build(image_.c_str());
    g_refuse_threads = true;
    launcher_model_start_prepare_disc(m, image_.c_str());
    // The outcome is copied out here so that the flag can be lowered before the checks begin.
    const bool prepare_running = m->job_running;
    const std::string prepare_text = m->job_text, prepare_status = m->status_message;
    // Cleared so that the message found later must come from the toolchain start. Both kinds of
    // job use the same "prepare thread" wording.
    m->status_message[0] = '\0';
    launcher_model_start_ensure_toolchain(m);
    g_refuse_threads = false;
    EXPECT_FALSE(prepare_running);
    EXPECT_EQ(prepare_text, "");
    EXPECT_EQ(prepare_status, "Failed to start prepare thread.");
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_text, "");
    EXPECT_STREQ(m->status_message, "Failed to start prepare thread.");
    EXPECT_EQ(host_.calls, 0);
    // A poll with no thread behind it must leave the message alone and not report a result.
    launcher_model_poll_prepare_disc(m);
    EXPECT_STREQ(m->status_message, "Failed to start prepare thread.") << "no result to collect";

    // After a failed start the model must be usable again, without being rebuilt.
    host_.result = image_;
    launcher_model_start_prepare_disc(m, image_.c_str());
    ASSERT_TRUE(poll_until_idle()) << "the next start works";
    EXPECT_STREQ(m->job_text, "Disc ready.");
}

int toolchain_present_yes()
{
    return 1;
}

// Goes through the cases in which the toolchain step needs no install or cannot do one: no host
// installer, a toolchain already present, an update the user skips, and a host without the step.
TEST_F(LauncherModelJobs, TheToolchainStepUsesAToolchainThatIsThereAndSaysWhenNoneCanBeInstalled)
{
    make_setup_host();
    gi_.toolchain_step = 1;
    LauncherModel *m = build(image_.c_str());
    launcher_model_start_ensure_toolchain(m);
    EXPECT_STREQ(m->status_message, "Toolchain install is not available in this build.");
    EXPECT_FALSE(m->toolchain_ready);

    gi_.toolchain_present = toolchain_present_yes;
    m = build(image_.c_str());
    m->toolchain_ready = false; // gone since the model was built, and back now
    m->setup_step = 0;
    // The presence check runs again at the start of the step, so a toolchain that has turned up
    // since is used and the wizard moves on without a job.
    launcher_model_start_ensure_toolchain(m);
    EXPECT_TRUE(m->toolchain_ready);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_STREQ(m->job_text, "Using existing portable toolchain.");
    EXPECT_FALSE(m->job_running);

    // Without a presence check the toolchain counts as missing. Automatic download is left at its
    // default here, so the host is called with mode 1.
    gi_.toolchain_present = nullptr;
    gi_.ensure_toolchain = fake_ensure_toolchain;
    m = build(image_.c_str());
    launcher_model_start_ensure_toolchain(m);
    EXPECT_STREQ(m->job_title, "Installing build tools…");
    EXPECT_STREQ(m->job_text, "Downloading portable cmake/clang…");
    ASSERT_TRUE(poll_until_idle());
    EXPECT_EQ(host_.toolchain_mode, 1);

    m->toolchain_update_available = true;
    m->setup_step = 0;
    EXPECT_TRUE(launcher_model_can_advance_toolchain(m)) << "the update can be downloaded";
    // Skipping is remembered in the model, so the start below settles for the installed toolchain
    // although the update is still flagged as available.
    launcher_model_skip_toolchain_update(m);
    EXPECT_TRUE(m->toolchain_update_skipped);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_STREQ(m->job_text, "Keeping current toolchain — continue with BIOS and disc.");
    launcher_model_start_ensure_toolchain(m);
    EXPECT_FALSE(m->job_running) << "a skipped update is not downloaded";
    EXPECT_STREQ(m->job_text, "Using existing portable toolchain.");

    gi_.toolchain_step = 0;
    m = build(image_.c_str());
    // Readiness is cleared by hand to show that a host without this step is never held up by it:
    // the wizard may advance, and starting the step simply marks the toolchain ready.
    m->toolchain_ready = false;
    EXPECT_TRUE(launcher_model_can_advance_toolchain(m));
    launcher_model_start_ensure_toolchain(m);
    EXPECT_TRUE(m->toolchain_ready) << "without a toolchain step there is nothing to install";
    EXPECT_FALSE(m->job_running);
}

} // namespace
