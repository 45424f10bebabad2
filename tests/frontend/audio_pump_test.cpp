/* Tests of the audio pump with the real SPU: cycle accounting, the stall
** cap, resync, gates, fade-in and volume, and the output statistics. The
** device is faked by a device id with no stream (locking is then a no-op),
** so the resampler's ring shows exactly what the pump sent. */
#include "frontend/audio_pump.h"
#include "frontend/host_osd.h"
#include "frontend/psx_sdl_audio.h"

#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "dispatch/guest_interface.h"
#include "spu_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint64_t CYCLES_PER_SECOND = 33868800;

class AudioPumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("KORVANE_AUDIO_LEGACY");
        spu_init();
        audio_trace_init();
        audio_pump_reset();
        psx_cycle_count = 0;
        g_psx_cyc_batch = 0;
        volume_before_ = host_volume_get();
        host_volume_set(100);
        host_osd_reset();
    }
    void TearDown() override
    {
        audio_pump_reset();
        spu_init();
        audio_trace_init();
        psx_cycle_count = 0;
        host_volume_set(volume_before_);
        unsetenv("KORVANE_AUDIO_LEGACY");
        host_osd_reset();
    }

    static uint64_t spu_frames() { return audio_trace_tap_total(AUDIO_TAP_SPU_OUT); }

    /* A resampler-mode device without a stream. */
    static void fake_device()
    {
        RabConfig c;
        rab_config_defaults(&c);
        c.input_rate_hz = 44100;
        c.output_rate_hz = 48000;
        ASSERT_EQ(rab_init(&s_drc, &c), 0);
        s_drc_ready = true;
        sdl_audio_device = 7;
    }

    /* CD input at a fixed odd level so every scaling step is visible. */
    static void loud_spu(int audio_frames)
    {
        using namespace spu_fixture;
        spu_write(MAIN_VOL_L, 0x3FFF);
        spu_write(MAIN_VOL_R, 0x3FFF);
        spu_write(CD_VOL_L, 0x7FFF);
        spu_write(CD_VOL_R, 0x7FFF);
        spu_write(CTRL, CTRL_ENABLE | CTRL_CD);
        std::vector<int16_t> cd((size_t)audio_frames * 2);
        for (size_t i = 0; i < cd.size(); i++)
            cd[i] = (int16_t)((i & 1) ? -20004 : 20004);
        spu_cd_audio_push(cd.data(), audio_frames);
    }

    /* The frames the pump left in the ring, as i16. */
    static std::vector<int> ring_left(int audio_frames)
    {
        std::vector<int> v;
        uint64_t first = s_drc.write_pos - (uint64_t)audio_frames;
        for (int i = 0; i < audio_frames; i++) {
            uint64_t slot = (first + (uint64_t)i) % (uint64_t)s_drc.capacity_frames;
            v.push_back((int)std::lrint(s_drc.ring[slot * 2] * 32768.0f));
        }
        return v;
    }

    static std::vector<int> ring_right(int audio_frames)
    {
        std::vector<int> v;
        uint64_t first = s_drc.write_pos - (uint64_t)audio_frames;
        for (int i = 0; i < audio_frames; i++) {
            uint64_t slot = (first + (uint64_t)i) % (uint64_t)s_drc.capacity_frames;
            v.push_back((int)std::lrint(s_drc.ring[slot * 2 + 1] * 32768.0f));
        }
        return v;
    }

    int volume_before_ = 100;
};

} // namespace

TEST_F(AudioPumpTest, CyclesBecomeFramesAndTheLeftoverCarries)
{
    struct Step {
        uint64_t advance_cycles;
        uint64_t frames;
    } steps[] = {
        {1535, 1},                    /* leftover 767 */
        {1, 1},                       /* 767 + 1 */
        {767, 0},
        {768 * 100 + 1, 101},         /* 767 + 768*100 + 1 = 101 frames, leftover 0 */
        {5 * CYCLES_PER_SECOND + 700, 2048}, /* a stall renders one buffer only */
        {767, 0},                     /* and forgot its leftover (700) */
        {1, 1},
    };
    uint64_t frames_before = 0;
    for (const Step &s : steps) {
        psx_cycle_count += s.advance_cycles;
        sdl_audio_pump(true);
        EXPECT_EQ(spu_frames() - frames_before, s.frames) << "after +" << s.advance_cycles;
        EXPECT_EQ(g_turbo_audio_sink_frames, spu_frames());
        frames_before = spu_frames();
    }
}

TEST_F(AudioPumpTest, ResyncSkipsTheTimeWithoutRendering)
{
    fake_device();
    psx_cycle_count = 768 * 10;
    sdl_audio_pump(false);
    ASSERT_EQ(spu_frames(), 10u);
    ASSERT_EQ(s_drc.stats.frames_pushed, 10u);

    g_audio_cycle_resync = true;
    psx_cycle_count += 768 * 500 + 300;
    sdl_audio_pump(false);
    EXPECT_EQ(spu_frames(), 10u);
    EXPECT_FALSE(g_audio_cycle_resync);
    EXPECT_TRUE(g_audio_unmute_resync);

    psx_cycle_count += 768;
    sdl_audio_pump(false);
    EXPECT_EQ(spu_frames(), 11u);
    EXPECT_FALSE(g_audio_unmute_resync); /* the next pump re-based the underrun count */
}

TEST_F(AudioPumpTest, MidframePumpFollowsTheGate)
{
    fake_device();
    struct Case {
        int gate;
        uint64_t rendered, sunk, pushed;
    } cases[] = {
        {AUDIO_GATE_MUTED, 0, 0, 0},
        {AUDIO_GATE_SINK, 30, 30, 0},   /* includes the muted stretch */
        {AUDIO_GATE_NORMAL, 10, 0, 10},
    };
    psx_cycle_count = 768 * 20;
    for (const Case &k : cases) {
        uint64_t r0 = spu_frames(), s0 = g_turbo_audio_sink_frames, p0 = s_drc.stats.frames_pushed;
        s_audio_gate = k.gate;
        sdl_audio_pump_midframe();
        EXPECT_EQ(spu_frames() - r0, k.rendered) << "gate " << k.gate;
        EXPECT_EQ(g_turbo_audio_sink_frames - s0, k.sunk) << "gate " << k.gate;
        EXPECT_EQ(s_drc.stats.frames_pushed - p0, k.pushed) << "gate " << k.gate;
        psx_cycle_count += 768 * 10;
    }
}

TEST_F(AudioPumpTest, NoDeviceStillRendersButSendsNothing)
{
    psx_cycle_count = 768 * 40;
    sdl_audio_pump(false);
    EXPECT_EQ(spu_frames(), 40u);
    EXPECT_EQ(g_turbo_audio_sink_frames, 0u);
    double fill = -1;
    int legacy = -1, rate = -1;
    EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, &legacy, &rate), 0);
    EXPECT_EQ(fill, 0.0);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 0);
}

TEST_F(AudioPumpTest, VolumeScalesByTruncationAndFadeInRamps)
{
    /* Reference: what the SPU itself renders for this input. */
    loud_spu(64);
    std::vector<int16_t> ref(128);
    spu_render(ref.data(), 64);
    ASSERT_NE(ref[0], 0) << ref[0] << " " << ref[1];
    ASSERT_NE(ref[1] % 2, 0) << ref[1] << "pick an input whose half is not whole";
    ASSERT_LT(ref[1], 0) << "truncation toward zero shows on negative samples";
    spu_init();

    fake_device();
    loud_spu(64);
    host_volume_set(50);
    sdl_audio_fadein_left = 20;
    psx_cycle_count = 768 * 64;
    sdl_audio_pump(false);
    ASSERT_EQ(s_drc.stats.frames_pushed, 64u);
    EXPECT_EQ(sdl_audio_fadein_left, 0);
    std::vector<int> got = ring_left(64);
    for (int i = 0; i < 64; i++) {
        double g = i < 20 ? (1.0 - 20.0 / 1764.0) + (20.0 / 1764.0) * i / 20 : 1.0;
        int faded = (int)(int16_t)(ref[2 * (size_t)i] * g);
        EXPECT_EQ(got[(size_t)i], faded * 50 / 100) << "frame " << i;
        int faded_right = (int)(int16_t)(ref[2 * (size_t)i + 1] * g);
        EXPECT_EQ(ring_right(64)[(size_t)i], faded_right * 50 / 100) << "frame " << i;
    }
}

TEST_F(AudioPumpTest, VolumeZeroSendsSilenceWhileTheControllerMoves)
{
    fake_device();
    loud_spu(2000);
    host_volume_set(0);
    psx_cycle_count = 768 * 2000;
    sdl_audio_pump(false);
    ASSERT_EQ(s_drc.stats.frames_pushed, 2000u);
    for (int v : ring_left(2000))
        ASSERT_EQ(v, 0);
    std::vector<int16_t> out(2048);
    sdl_drc_callback(nullptr, (uint8_t *)out.data(), 4096);
    EXPECT_LT(s_drc.stats.ratio_adjust, 0.0); /* 45 ms is far below the 180 ms target */

    double fill = 0, target = 0, ratio = 0;
    uint64_t under = 9, over = 9;
    int legacy = -1, rate = -1;
    g_audio_host_rate = 48000;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &ratio, &legacy, &rate), 1);
    EXPECT_NEAR(fill, (2000 - 15) * 1000.0 / 44100.0, 1e-9);
    EXPECT_EQ(target, 180.0);
    EXPECT_EQ(ratio, s_drc.stats.ratio_adjust);
    EXPECT_EQ(under, 0u);
    EXPECT_EQ(over, 0u);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 48000);
}

/* The newest audio trace event of a type, or one of type 0 when none. */
static AudioTraceEvent newest_event(uint16_t type)
{
    std::vector<AudioTraceEvent> events(256);
    events.resize(audio_trace_events_get(events.data(), (uint32_t)events.size()));
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->type == type)
            return *it;
    return AudioTraceEvent{};
}

/* Underrun events carry what the event table says: from the resampling path
** the count of new underruns with extra 1; from the legacy queue, which sees
** one underrun at a time, 0 and 0. */
TEST_F(AudioPumpTest, UnderrunEventsCarryTheirCountAndPath)
{
    fake_device();
    for (int i = 0; i < 5; i++) {
        psx_cycle_count += 2048 * AUDIO_PUMP_CYCLES_PER_FRAME;
        sdl_audio_pump(false);
    }
    std::vector<int16_t> buf(2 * 30000);
    rab_pull(&s_drc, buf.data(), 30000); /* the device asks for more than there is */
    const uint64_t underruns = s_drc.stats.underruns;
    ASSERT_GT(underruns, 0u);
    psx_cycle_count += AUDIO_PUMP_CYCLES_PER_FRAME;
    sdl_audio_pump(false);
    AudioTraceEvent e = newest_event(4);
    EXPECT_EQ(e.type, 4);
    EXPECT_EQ((uint64_t)e.value, underruns);
    EXPECT_EQ(e.extra, 1u);

    audio_pump_reset();
    setenv("KORVANE_AUDIO_LEGACY", "1", 1);
    sdl_audio_device = 7; /* no stream: nothing stays queued */
    for (int i = 0; i < 2; i++) {
        psx_cycle_count += 100 * AUDIO_PUMP_CYCLES_PER_FRAME;
        sdl_audio_pump(false);
    }
    EXPECT_EQ(g_legacy_underruns, 1u);
    e = newest_event(4);
    EXPECT_EQ(e.type, 4);
    EXPECT_EQ(e.value, 0);
    EXPECT_EQ(e.extra, 0u);
}

/* A device that keeps running dry is said once, on standard error and on
** screen; one that runs dry once says nothing. */
TEST_F(AudioPumpTest, DeviceThatKeepsRunningDryIsSaidOnce)
{
    setenv("KORVANE_AUDIO_LEGACY", "1", 1);
    sdl_audio_device = 7; /* no stream: every pump after the first finds the queue empty */
    testing::internal::CaptureStderr();
    auto pump = [](int times) {
        for (int i = 0; i < times; i++) {
            psx_cycle_count += 100 * AUDIO_PUMP_CYCLES_PER_FRAME;
            sdl_audio_pump(false);
        }
    };
    pump(1 + AUDIO_TROUBLE_PUMPS - 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host_osd_needs_present(), 0);
    testing::internal::CaptureStderr();
    pump(20);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvane: the audio device keeps running dry; the sound will break up\n");
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(g_legacy_underruns, (uint64_t)AUDIO_TROUBLE_PUMPS + 19);
}

TEST_F(AudioPumpTest, CallbackWritesSilenceBeforeTheResamplerIsReady)
{
    std::vector<uint8_t> buf(4096, 0xAB);
    sdl_drc_callback(nullptr, buf.data(), 4096);
    for (uint8_t b : buf)
        ASSERT_EQ(b, 0);
}
