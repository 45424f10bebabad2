// launcher_jobs_fixture.h: a fake host for the launcher's jobs, sidecars and
// BIOS selection tests: job callbacks that report, wait for the test and
// answer as told, and a fixture that runs each test in its own temporary
// working folder with a fake executable folder inside it, so no sidecar ever
// lands in the build tree.
#ifndef KORVANE_TESTS_LAUNCHER_LAUNCHER_JOBS_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_LAUNCHER_JOBS_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher_fixture.h"
#include "launcher_model_fixture.h"
#include "temp_cwd.h"

namespace launcher_test {

// What the fake job callbacks do; reset by every fixture.
struct FakeHost {
    std::mutex lock;
    std::condition_variable changed;
    bool hold = false;     // a job waits for release() after its progress report
    bool reported = false; // a job has reported progress
    bool released = false;
    std::atomic<bool> returned{false}; // the last callback is about to return
    std::atomic<int> calls{0};
    int answer = 1;
    std::string result;  // copied into the result buffer
    std::string message; // copied into the message buffer
    std::string rebuild_result;
    std::chrono::milliseconds linger{0}; // sleep after release, before returning
    int toolchain_mode = -1;
    std::string toolchain_zip;
    std::string image_seen;

    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    bool wait_reported()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [this] { return reported; });
    }
};

inline FakeHost *g_fake_host;

inline int fake_job_body(const char *result_text, char *result, size_t result_bytes, char *message,
                         size_t message_bytes, TelvarLauncherProgressFn progress, void *job)
{
    FakeHost &host = *g_fake_host;
    host.calls++;
    progress(job, "x", -1.0f);
    {
        std::unique_lock<std::mutex> guard(host.lock);
        host.reported = true;
        host.changed.notify_all();
        if (host.hold)
            host.changed.wait(guard, [&host] { return host.released; });
    }
    std::this_thread::sleep_for(host.linger);
    std::snprintf(result, result_bytes, "%s", result_text);
    std::snprintf(message, message_bytes, "%s", host.message.c_str());
    host.returned = true;
    return host.answer;
}

inline int fake_prepare(const char *image, char *result, size_t result_bytes, char *message, size_t message_bytes,
                        TelvarLauncherProgressFn progress, void *job)
{
    g_fake_host->image_seen = image;
    return fake_job_body(g_fake_host->result.c_str(), result, result_bytes, message, message_bytes, progress, job);
}

inline int fake_rebuild(const char *, char *result, size_t result_bytes, char *message, size_t message_bytes,
                        TelvarLauncherProgressFn, void *)
{
    g_fake_host->calls++;
    std::snprintf(result, result_bytes, "%s", g_fake_host->rebuild_result.c_str());
    std::snprintf(message, message_bytes, "%s", g_fake_host->message.c_str());
    return g_fake_host->answer;
}

inline int fake_ensure_toolchain(int32_t mode, const char *zip, char *message, size_t message_bytes,
                                 TelvarLauncherProgressFn progress, void *job)
{
    g_fake_host->toolchain_mode = mode;
    g_fake_host->toolchain_zip = zip ? zip : "(null)";
    return fake_job_body("", nullptr, 0, message, message_bytes, progress, job);
}

class LauncherJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fake_host = &host_;
        exe_dir_ = cwd_.dir() / "exe";
        std::filesystem::create_directories(exe_dir_);
        exe_dir_text_ = exe_dir_.string();
        lm_sidecar_exe_folder_override(exe_dir_text_.c_str());
        image_ = (cwd_.dir() / "game.cue").string();
        write_file(image_, {'F', 'I', 'L', 'E'});
        gi_ = psx_game_info();
        settings_ = zero_settings();
    }
    void TearDown() override
    {
        if (model_)
            launcher_model_shutdown(model_.get());
        lm_sidecar_exe_folder_override(nullptr);
        g_fake_host = nullptr;
    }

    // A setup host: the job and setup slots are copied only for one.
    void make_setup_host()
    {
        gi_.setup_host = 1;
        gi_.prepare_disc_progress = fake_prepare;
    }
    LauncherModel *build(const char *image = nullptr)
    {
        model_ = built_model(&settings_, &gi_, image);
        return model_.get();
    }
    // Polls, as the screens do once a frame, until done(model) holds.
    template <class Done> bool poll_until(Done done)
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            launcher_model_poll_prepare_disc(model_.get());
            if (done(*model_))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool poll_until_idle()
    {
        return poll_until([](const LauncherModel &m) { return !m.job_running; });
    }
    std::string read_text(const std::filesystem::path &path)
    {
        auto bytes = read_file(path);
        return std::string(bytes.begin(), bytes.end());
    }

    TempCwd cwd_;
    FakeHost host_;
    std::filesystem::path exe_dir_;
    std::string exe_dir_text_;
    std::string image_;
    TelvarLauncherCGameInfo gi_;
    TelvarLauncherCSettings settings_;
    std::unique_ptr<LauncherModel> model_;
};

} // namespace launcher_test

#endif
