// Periodic overlay autocapture: the gates of the tick, the back-off after
// futile captures and the retry spacing of refused compile requests.
#include "overlay_capture_fixture.h"

#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/interp_decoded.h"

namespace fs = std::filesystem;

namespace {

// Scripted answers for the hooks the autocapture code calls. Tests set accept and libraries to
// steer a tick, then read request_frames to learn when compile requests were made.
struct FakeProvider {
    int accept = 1;
    int libraries = 0;
    uint64_t ms = 0;
    std::vector<uint64_t> request_frames;
};
// The hooks are plain function pointers and cannot carry state, so the fakes share this global,
// which SetUp replaces before each test.
FakeProvider g_provider;

int fake_request()
{
    // The frame is noted before the answer is given, so refused requests are recorded too; the
    // retry test measures its gaps from them.
    g_provider.request_frames.push_back(s_frame_count);
    return g_provider.accept;
}
int fake_busy() { return 0; }
int fake_libraries() { return g_provider.libraries; }
int fake_cdrom() { return 0; }
uint64_t fake_ms() { return g_provider.ms; }

class OverlayAutocaptureTest : public OverlayCaptureFixture {
protected:
    void SetUp() override
    {
        OverlayCaptureFixture::SetUp();
        g_provider = FakeProvider{};
        const OverlayAutocaptureDeps deps = {fake_request, fake_busy, fake_libraries, fake_cdrom, fake_ms};
        overlay_autocapture_set_deps(&deps);
        s_frame_count = 1000;
    }
    void TearDown() override
    {
        OverlayCaptureFixture::TearDown();
        // The fakes stay installed until the base fixture has finished its own teardown.
        overlay_autocapture_set_deps(nullptr);
    }

    // As the tests read it, 0 is no write under way, 1 is a writer running and 2 is a writer
    // finished but not yet joined. The initial -1 would show that the getter wrote nothing.
    int writer_state()
    {
        int state = -1;
        overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        return state;
    }
    // One periodic capture of the same evidence, joined on the next tick.
    void capture_once()
    {
        set_exec_bit(0x80100000u);
        g_dirty_ram_insns_run += 200000;
        // The jump is big enough for the tick to start a capture even when the back-off stands at
        // 128, which the futility test relies on.
        s_frame_count += 100000;
        overlay_autocapture_tick();
        // Started (1), or already finished (2) on a fast writer thread.
        const int started = writer_state();
        ASSERT_TRUE(started == 1 || started == 2) << started << " " << overlay_autocapture_gate_name();
        // Polling does not join the writer; only a tick does. The loop gives up after about ten
        // seconds of sleeps, so a stuck writer fails the assertion below instead of hanging the
        // run.
        for (int i = 0; i < 10000 && writer_state() != 2; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A failed ASSERT returns from this helper only, and the calling test carries on.
        ASSERT_EQ(writer_state(), 2);
        overlay_autocapture_tick();
        EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    }
    uint32_t backoff()
    {
        uint32_t b = 0;
        overlay_autocapture_get_futility(&b, nullptr);
        return b;
    }
};

TEST_F(OverlayAutocaptureTest, WhileOffTheTickRecordsTheDisabledGateAndDoesNothing)
{
    // Evidence, instruction count, dispatch count and elapsed frames are all supplied, so being
    // switched off is what holds the tick back. The exec bit must survive, as no capture consumed
    // it.
    activate(capture_file());
    set_exec_bit(0x80100000u);
    g_dirty_ram_insns_run += 200000;
    g_dirty_window_dispatches += 1000;
    s_frame_count += 100000;
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    EXPECT_EQ(writer_state(), 0);
    EXPECT_TRUE(exec_bit(0x80100000u));
    EXPECT_EQ(overlay_autocapture_ms_since_sample(), 0u);
    // Starts at 1 so that the 0 expected below proves the getter wrote it.
    uint64_t delta = 1;
    overlay_autocapture_get_status(nullptr, nullptr, &delta);
    EXPECT_EQ(delta, 0u);

    // On but not active is the same gate.
    overlay_capture_reset();
    overlay_autocapture_set_enabled(1);
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
}

TEST_F(OverlayAutocaptureTest, AStartedCaptureClearsTheEvidenceAndItsCommitBecomesACompileRequest)
{
    activate(capture_file());
    overlay_autocapture_set_enabled(1);
    // Page 0x100 is the 4 KiB page of 0x80100000: physical 0x100000 shifted right by 12.
    const uint64_t watch = g_interp_page_watch[0x100];
    capture_once();
    EXPECT_FALSE(exec_bit(0x80100000u));
    EXPECT_FALSE(page_bit(0x100));
    EXPECT_NE(g_interp_page_watch[0x100], watch) << "the decoded blocks hear of the cleared bits";
    EXPECT_EQ(g_provider.request_frames.size(), 1u);
    uint32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u);
    EXPECT_NE(read_file(capture_file()).find("\"executed_pcs\": [\"0x80100000\"]"), std::string::npos);
    EXPECT_EQ(overlay_autocapture_last_insns_delta(), 200000u);

    // Too soon after the last check.
    set_exec_bit(0x80100000u);
    // Fresh evidence and work are supplied again, which leaves the ten-frame gap as the reason for
    // the refusal.
    g_dirty_ram_insns_run += 200000;
    s_frame_count += 10;
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
    EXPECT_EQ(writer_state(), 0);
}

TEST_F(OverlayAutocaptureTest, SameSignatureWithNoNewLibraryDoublesTheBackoffUpTo128)
{
    activate(capture_file());
    overlay_autocapture_set_enabled(1);
    capture_once(); // accepted: the reference signature
    ASSERT_EQ(backoff(), 1u);
    // The first capture left the back-off at 1. Eight repeats double it seven times to 128, where
    // it stays, while the futile count still rises to 8 and no further request is sent.
    const uint32_t expect[] = {2, 4, 8, 16, 32, 64, 128, 128};
    for (uint32_t b : expect) {
        capture_once();
        EXPECT_EQ(backoff(), b);
    }
    uint32_t futile = 0;
    overlay_autocapture_get_futility(nullptr, &futile);
    EXPECT_EQ(futile, 8u);
    EXPECT_EQ(g_provider.request_frames.size(), 1u);

    // A new library makes the same capture worth compiling again.
    g_provider.libraries = 1;
    capture_once();
    EXPECT_EQ(backoff(), 1u);
    EXPECT_EQ(g_provider.request_frames.size(), 2u);
}

TEST_F(OverlayAutocaptureTest, ARefusedCompileRequestIsRetriedAfter6To60FramesThenEvery60)
{
    activate(capture_file());
    overlay_autocapture_set_enabled(1);
    g_provider.accept = 0;
    capture_once();
    // One tick per frame, so that each retry is seen on the exact frame it falls due.
    for (int i = 0; i < 800; i++) {
        s_frame_count++;
        overlay_autocapture_tick();
        EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
    }
    // 330 frames for the first ten retries, then one every 60 frames.
    std::vector<uint64_t> gaps, expect = {6, 12, 18, 24, 30, 36, 42, 48, 54, 60};
    for (size_t i = 1; i < g_provider.request_frames.size(); i++)
        gaps.push_back(g_provider.request_frames[i] - g_provider.request_frames[i - 1]);
    // 6 + 12 + ... + 60 is 330 frames, leaving 470; 470 / 60 rounds down to 7 more gaps, and the
    // last 50 frames are too few for another. That makes 17 gaps.
    expect.insert(expect.end(), (800 - 330) / 60, 60);
    EXPECT_EQ(gaps, expect);
    int pending = 0;
    uint32_t attempts = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, &attempts);
    EXPECT_EQ(pending, 1);
    // The extra one is the first request, made by the join tick before any gap.
    EXPECT_EQ(attempts, expect.size() + 1);
}

TEST_F(OverlayAutocaptureTest, AFailedPeriodicWriteIsRetriedAndHandedToThePreserveWriterAtShutdown)
{
    // A regular file stands where a folder is needed, so every write fails whatever rights the
    // user has, root included.
    const fs::path blocker = dir / "not_a_folder";
    std::ofstream(blocker) << "x";
    activate((blocker / "overlay_captures.json").string());
    overlay_autocapture_set_enabled(1);
    capture_once();
    int job = 0;
    uint32_t retries = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, &job, &retries, nullptr, nullptr);
    // The join keeps the failed job for a retry instead of dropping it.
    EXPECT_EQ(job, 1);
    EXPECT_EQ(retries, 1u);
    s_frame_count += 1;
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-retry");
    EXPECT_EQ(writer_state(), 0) << "not before its retry frame";
    // Six frames after the failed join in total, by which time the first retry is due.
    s_frame_count += 5;
    overlay_autocapture_tick();
    const int started = writer_state(); // 2 when the writer already failed again
    ASSERT_TRUE(started == 1 || started == 2) << started;
    for (int i = 0; i < 10000 && writer_state() != 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    overlay_autocapture_tick();
    overlay_autocapture_get_gates(nullptr, nullptr, &job, &retries, nullptr, nullptr);
    EXPECT_EQ(retries, 2u);

    // Shutdown: the waiting job goes to the preserve writer, which gives up
    // after its shutdown retries with a line rather than hanging.
    overlay_autocapture_shutdown();
    // Capturing starts before the wait, because the expected line is looked for only in what is
    // printed from here on.
    testing::internal::CaptureStderr();
    overlay_capture_wait_pending();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("korvane: ERROR: outgoing overlay snapshot could not be retained after shutdown retries"),
              std::string::npos)
        << err;
    overlay_autocapture_get_gates(nullptr, nullptr, &job, nullptr, nullptr, nullptr);
    EXPECT_EQ(job, 0);
    EXPECT_EQ(overlay_capture_preserve_pending(), 0u);
}

} // namespace
