/* The host frame step on the headless road: the frame count, the result
** record, both pads released every step, nothing presented, the
** load-transition record of the first step, and the audio gate's movie-skip
** mute, hangover and unmute and its fast-forward sink, and the audio clock
** taken afresh by a self-check reload. */
#include "frontend/frame_step.h"
#include "frontend/frame_step_internal.h"

#include "debug/hooks.h"
#include "devices/audio_trace.h"
#include "devices/sio.h"
#include "frontend/audio_pump.h"
#include "frontend/diag_rings.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_video.h"
#include "frontend/runtime_perf.h"
#include "frontend/savestate_front.h"
#include "frontend/sw_present.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Runs the frame step without a window and checks the state it leaves in globals and in the trace
// rings. Some tests call the whole step through sdl_vblank_present; others feed one of its parts,
// such as the audio gate, load acceleration or movie skip, a sequence of inputs. Those parts
// remember earlier steps, so the order of calls within a test matters and the tables cannot be
// reordered. The fixture puts every module involved back to its start before and after each test.
class HeadlessFrameStep : public testing::Test {
protected:
    void SetUp() override
    {
        reset_all();
        // Set after reset_all, so that none of the resets can undo it.
        g_headless = 1;
    }
    void TearDown() override { reset_all(); }

    static void reset_all()
    {
        unsetenv("PSX_FPS_TELEMETRY");
        frame_step_reset();
        runtime_perf_reset();
        diag_rings_reset();
        audio_pump_reset();
        audio_trace_init();
        frontend_settings_reset();
        sio_init();
        s_frame_count = 0;
    }

    // The newest n audio trace events, oldest first.
    static std::vector<AudioTraceEvent> last_events(uint32_t n)
    {
        std::vector<AudioTraceEvent> events(n);
        // The ring may hold fewer than n events; the list is cut to the number actually copied.
        events.resize(audio_trace_events_get(events.data(), n));
        return events;
    }
};

TEST_F(HeadlessFrameStep, EveryStepReleasesBothPadsAndPresentsNothing)
{
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        sio_set_pad_state_slot(0, 0x1234); // whatever the previous frame left
        sio_set_pad_state_slot(1, 0x0FF0);
        sdl_vblank_present();
        EXPECT_EQ(s_frame_count, static_cast<uint64_t>(step));
        // Pad bits are active low, so 0xFFFF means no button held. Both slots are given pressed
        // buttons before each step, so a release left over from an earlier step cannot pass.
        EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
        EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    }
    EXPECT_EQ(present_ring_total(), 0u);
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_EQ(g_gl_active, 0);
    EXPECT_EQ(g_vk_active, 0);
}

TEST_F(HeadlessFrameStep, BodyGivesUpThePresentWithoutProceeding)
{
    // Calls the body itself, because its result record is what is checked here.
    const FrameStepResult r = sdl_vblank_present_body();
    EXPECT_EQ(r.proceed, 0);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.admit_slot, -1);
}

TEST_F(HeadlessFrameStep, FirstStepWritesALoadTransitionRecordAndSteadyStepsDoNot)
{
    sdl_vblank_present();
    ASSERT_EQ(load_transition_total(), 1u);
    LoadTransitionRecord first{};
    ASSERT_TRUE(load_transition_get(0, &first));
    // The record already carries frame 1, so the frame count goes up before the record is written.
    EXPECT_EQ(first.frame, 1u);
    EXPECT_EQ(first.loading_steps, 0u);
    EXPECT_EQ(first.cd_data_read, 0u);
    EXPECT_EQ(first.loading, 0u);
    EXPECT_EQ(first.turbo, 0u);
    for (int i = 0; i < 5; ++i)
        sdl_vblank_present();
    EXPECT_EQ(load_transition_total(), 1u); // nothing changed since
    // Load acceleration on, but the game has not started: still not loading.
    g_turbo_loads_enabled = 1;
    sdl_vblank_present();
    EXPECT_EQ(load_transition_total(), 1u);
}

TEST_F(HeadlessFrameStep, MovieSkipMutesOnceAndUnmutesAfterEightQuietSteps)
{
    sdl_audio_update(true, false);
    EXPECT_EQ(s_audio_gate, AUDIO_GATE_MUTED);
    sdl_audio_update(true, false); // a second skipping step sends no second fade
    const std::vector<AudioTraceEvent> muted = last_events(8);
    int mutes = 0;
    // Type 5 is the event for going mute and type 6 the one for coming back; value is the fade
    // length, and extra tells the movie skip (0) from the fast-forward sink (2).
    for (const AudioTraceEvent &e : muted)
        if (e.type == 5) {
            ++mutes;
            EXPECT_EQ(e.value, 1764);
            EXPECT_EQ(e.extra, 0u);
        }
    EXPECT_EQ(mutes, 1);

    // Eight steps without skipping stay muted, and the ninth opens the gate. A short gap between
    // skipping steps therefore lets no sound through.
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE(step);
        sdl_audio_update(false, false);
        EXPECT_EQ(s_audio_gate, AUDIO_GATE_MUTED); // the hangover
        EXPECT_EQ(sdl_audio_fadein_left, 0);
    }
    // Cleared so that the check below proves the unmuting step itself raises it.
    g_audio_unmute_resync = false;
    sdl_audio_update(false, false);
    EXPECT_EQ(s_audio_gate, AUDIO_GATE_NORMAL);
    EXPECT_EQ(sdl_audio_fadein_left, 1764);
    EXPECT_TRUE(g_audio_unmute_resync);
    const std::vector<AudioTraceEvent> after = last_events(1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].type, 6);
    EXPECT_EQ(after[0].value, 1764);
    EXPECT_EQ(after[0].extra, 0u);
}

TEST_F(HeadlessFrameStep, TurboSinkEngagesOnlyWithItsSettingAndFadesBackIn)
{
    sdl_audio_update(false, true); // the setting is off: normal pumping
    EXPECT_EQ(s_audio_gate, AUDIO_GATE_NORMAL);
    EXPECT_EQ(g_turbo_audio_sink_active, 0);

    g_turbo_audio_sink_enabled = 1;
    // Taken before the sink engages, so that just the events added by the next two calls are
    // examined.
    const uint64_t before = audio_trace_events_total();
    sdl_audio_update(false, true);
    sdl_audio_update(false, true);
    EXPECT_EQ(s_audio_gate, AUDIO_GATE_SINK);
    EXPECT_EQ(g_turbo_audio_sink_active, 1);
    std::vector<AudioTraceEvent> events = last_events(static_cast<uint32_t>(audio_trace_events_total() - before));
    int sink_mutes = 0;
    for (const AudioTraceEvent &e : events)
        sink_mutes += e.type == 5 && e.value == 0 && e.extra == 2;
    // Two sink steps leave one mute event, so it marks the change of state and not each step. Its
    // value is 0, where the movie mute carries a fade of 1764.
    EXPECT_EQ(sink_mutes, 1);

    // The sink has no hangover: one normal step reopens the gate, where a movie skip needs nine.
    sdl_audio_update(false, false);
    EXPECT_EQ(s_audio_gate, AUDIO_GATE_NORMAL);
    EXPECT_EQ(g_turbo_audio_sink_active, 0);
    EXPECT_EQ(sdl_audio_fadein_left, 1764);
    events = last_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 6);
    EXPECT_EQ(events[0].extra, 2u);
}

// accelerated is the answer expected for this step, given all the steps before it.
struct LoadStepCase {
    bool loading;
    bool accelerated;
    const char *why;
};

TEST_F(HeadlessFrameStep, LoadAccelerationWaitsThreeStepsAndRunsOutItsRelease)
{
    // Two release steps: after an accelerated load ends, two more steps stay accelerated, and the
    // third is normal.
    g_turbo_load_release_frames = 2;
    // One continuous run with no reset between rows. The two steps of the short load must not
    // count towards the long one; if they did, "long load 2" would be the fourth loading step and
    // already accelerated. A load that returns during the countdown skips the three-step wait and
    // refills the countdown to 2.
    const LoadStepCase steps[] = {
        {true, false, "load step 1"},
        {true, false, "load step 2"},
        {true, false, "load step 3"},
        {true, true, "load step 4: accelerated"},
        {false, true, "release 2 -> 1"},
        {false, true, "release 1 -> 0"},
        {false, false, "released"},
        {true, false, "a new short load starts at normal speed"},
        {true, false, "still short"},
        {false, false, "a short load never accelerated"},
        {true, false, "long load 1"},
        {true, false, "long load 2"},
        {true, false, "long load 3"},
        {true, true, "long load 4"},
        {false, true, "release countdown running"},
        {true, true, "a load inside the countdown is accelerated at once"},
        {false, true, "countdown refilled: 2 -> 1"},
        {false, true, "1 -> 0"},
        {false, false, "done"},
    };
    for (const LoadStepCase &c : steps) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(load_acceleration_step(c.loading), c.accelerated);
    }
}

// decoded is a running count, not a flag: a value different from the last step's means a new movie
// frame. xa says whether XA audio goes with it, and acting is the expected answer.
struct MovieStepCase {
    uint32_t decoded;
    bool xa;
    bool acting;
    const char *why;
};

TEST_F(HeadlessFrameStep, MovieSkipHoldsStartOnPadOneWhileActing)
{
    g_fmv_skip_no_xa = 0;
    // Only a changed count sets the hold. It stays at 1 for five steps, so the hold of 4 covers
    // four of them and the fifth lets go.
    const MovieStepCase steps[] = {
        {1, true, true, "a new frame with XA: hold 4"},
        {1, true, true, "hold 3"},
        {1, true, true, "hold 2"},
        {1, true, true, "hold 1"},
        {1, true, false, "hold 0: the movie plays on"},
        {2, false, false, "a new frame without XA and no-XA mode off"},
        {2, false, false, "unchanged, nothing held"},
    };
    for (const MovieStepCase &c : steps) {
        SCOPED_TRACE(c.why);
        // Released before every step, so that a Start press left by the previous one cannot pass
        // for a new one.
        sio_set_pad_state_slot(0, 0xFFFF);
        EXPECT_EQ(movie_skip_step(c.decoded, c.xa), c.acting);
        // 0xFFF7 has only bit 3 clear, which is Start held on an active-low pad.
        EXPECT_EQ(sio_get_pad_buttons_slot(0), c.acting ? 0xFFF7 : 0xFFFF);
    }

    // Carries on from the table above, whose last count was 2, so 3 is a new frame. With a hold of
    // 2 it acts for two steps and then stops, even without XA.
    g_fmv_skip_no_xa = 1;
    g_fmv_skip_no_xa_hold = 2;
    const MovieStepCase no_xa[] = {
        {3, false, true, "no-XA mode: a new frame sets the hold to 2"},
        {3, false, true, "hold 1"},
        {3, false, false, "hold 0"},
    };
    for (const MovieStepCase &c : no_xa) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(movie_skip_step(c.decoded, c.xa), c.acting);
    }
}

TEST_F(HeadlessFrameStep, FpsReadoutPrintsOnceASecondWhenSwitchedOn)
{
    setenv("PSX_FPS_TELEMETRY", "1", 1);
    testing::internal::CaptureStderr();
    sdl_vblank_present(); // the measurement starts here
    sdl_vblank_present(); // under a second: nothing yet
    // Slightly over a second, so the next step is past the print interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    sdl_vblank_present();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_FPS_TELEMETRY");
    // Searching backwards from position 0 can match only at the very start, so nothing may be
    // printed before the readout.
    EXPECT_EQ(err.rfind("[FPS] game: ", 0), 0u) << err;
    EXPECT_NE(err.find(" fps ("), std::string::npos) << err;
    // The frame figure is the total count, not the frames in the interval: the step that began the
    // measurement is included.
    EXPECT_NE(err.find("x) | frames: 3\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("[FPS]", 1), std::string::npos) << err; // one line only

    frame_step_reset();
    // "0" must switch the readout off like an unset variable. The wait is the same as above, so a
    // readout wrongly left on would print here.
    setenv("PSX_FPS_TELEMETRY", "0", 1);
    testing::internal::CaptureStderr();
    sdl_vblank_present();
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    sdl_vblank_present();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unsetenv("PSX_FPS_TELEMETRY");
}

}  // namespace

TEST_F(HeadlessFrameStep, ASelfcheckReloadCountsAudioAfreshAndDropsTheMovieCutOver)
{
    sdl_vblank_present_body();
    // Both flags are shown to be clear after an ordinary step, so the request seen later comes
    // from the reload.
    EXPECT_FALSE(g_audio_cycle_resync || g_audio_unmute_resync);
    s_d24_cutover_blank = 2; // a movie cut-over was staging black
    // Besides asking for a fresh audio clock, the reload drops the black pictures still due; left
    // at 2, the count would blank pictures after the reload.
    psx_frontend_on_rb_snap_loaded();
    EXPECT_TRUE(g_audio_cycle_resync);
    EXPECT_EQ(s_d24_cutover_blank, 0);
}
