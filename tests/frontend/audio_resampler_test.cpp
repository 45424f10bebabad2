/* Tests of the rab_ resampler: configuration checks, the ring and its
** overflow rule, priming, the rate controller's limits and the pitch of a
** resampled tone. Each test owns its state and frees it. */
#include "frontend/audio_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

RabConfig host_config(double out_rate)
{
    RabConfig c;
    rab_config_defaults(&c);
    c.input_rate_hz = 44100.0;
    c.output_rate_hz = out_rate;
    return c;
}

struct Resampler {
    RabState st{};
    explicit Resampler(const RabConfig &c) { EXPECT_EQ(rab_init(&st, &c), 0); }
    ~Resampler() { rab_free(&st); }
};

std::vector<int16_t> sine_frames(double freq, double rate, uint64_t first, int frames, double amp)
{
    std::vector<int16_t> v((size_t)frames * 2);
    for (int i = 0; i < frames; i++) {
        double s = amp * std::sin(2.0 * M_PI * freq * (double)(first + (uint64_t)i) / rate);
        v[2 * (size_t)i] = v[2 * (size_t)i + 1] = (int16_t)std::lrint(s);
    }
    return v;
}

} // namespace

TEST(AudioResampler, InitRejectsEachBadFieldWithItsCode)
{
    struct Case {
        const char *what;
        void (*edit)(RabConfig &);
        int code;
    } cases[] = {
        {"three channels", [](RabConfig &c) { c.channels = 3; }, 2},
        {"no channels", [](RabConfig &c) { c.channels = 0; }, 2},
        {"odd taps", [](RabConfig &c) { c.taps = 31; }, 3},
        {"two taps", [](RabConfig &c) { c.taps = 2; }, 3},
        {"eight phases", [](RabConfig &c) { c.phases = 8; }, 4},
        {"zero input rate", [](RabConfig &c) { c.input_rate_hz = 0; }, 5},
        {"negative output rate", [](RabConfig &c) { c.output_rate_hz = -48000; }, 5},
        {"NaN rate", [](RabConfig &c) { c.output_rate_hz = NAN; }, 5},
    };
    for (const Case &k : cases) {
        RabConfig c = host_config(48000);
        k.edit(c);
        RabState st{};
        EXPECT_EQ(rab_init(&st, &c), k.code) << k.what;
        EXPECT_EQ(st.bank, nullptr) << k.what;
        EXPECT_EQ(st.ring, nullptr) << k.what;
    }
    RabConfig c = host_config(48000);
    EXPECT_EQ(rab_init(nullptr, &c), 1);
    RabState st{};
    EXPECT_EQ(rab_init(&st, nullptr), 1);
}

TEST(AudioResampler, DefaultsGiveTheHostRingAndNormalisedPhases)
{
    RabConfig c;
    rab_config_defaults(&c);
    EXPECT_EQ(c.taps, 32);
    EXPECT_EQ(c.phases, 512);
    EXPECT_DOUBLE_EQ(c.target_fill_ms, 180.0);
    EXPECT_DOUBLE_EQ(c.ratio_slew_pct_per_s, 0.75);

    Resampler r(host_config(48000));
    EXPECT_EQ(r.st.capacity_frames, 12382);
    EXPECT_DOUBLE_EQ(r.st.read_pos, 15.0);
    EXPECT_DOUBLE_EQ(r.st.step, 44100.0 / 48000.0);
    for (int p : {0, 1, 255, 511}) {
        double sum = 0;
        for (int j = 0; j < 32; j++)
            sum += r.st.bank[p * 32 + j];
        EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
    }
    /* Phase 0 is centred on tap half - 1: its peak sits there. */
    const float *row0 = r.st.bank;
    for (int j = 0; j < 32; j++) {
        if (j != 15) {
            EXPECT_LT(row0[j], row0[15]) << j;
        }
    }

    /* Downsampling lowers the cutoff: the centre tap of phase 0 shrinks. */
    Resampler down(host_config(22050));
    EXPECT_LT(down.st.bank[15], row0[15]);
}

TEST(AudioResampler, PushIntoFullRingDropsOldestOneByOne)
{
    RabConfig c = host_config(48000);
    c.capacity_ms = 0;
    c.target_fill_ms = 0;   /* ring of 40 ms: 1764 + 34 frames */
    Resampler r(c);
    const int64_t cap = r.st.capacity_frames;
    ASSERT_EQ(cap, 1798);

    std::vector<int16_t> ramp(((size_t)cap + 30) * 2);
    for (size_t i = 0; i < ramp.size() / 2; i++)
        ramp[2 * i] = ramp[2 * i + 1] = (int16_t)i;
    /* The ring starts with read at half - 1, so it is full after cap - 1 + 15 pushes. */
    int room = (int)(cap - 1 + 15);
    rab_push(&r.st, ramp.data(), room);
    EXPECT_EQ(r.st.stats.overflows, 0u);
    rab_push(&r.st, ramp.data() + 2 * room, 7);
    RabStats s;
    rab_get_stats(&r.st, &s);
    EXPECT_EQ(s.overflows, 7u);
    EXPECT_EQ(s.frames_pushed, (uint64_t)room + 7);
    EXPECT_DOUBLE_EQ(r.st.read_pos, 15.0 + 7.0);
    EXPECT_NEAR(rab_fill_ms(&r.st), (cap - 1) * 1000.0 / 44100.0, 1e-9);
    /* The newest frame is kept: slot of the last write holds its value / 32768. */
    uint64_t last = r.st.write_pos - 1;
    EXPECT_FLOAT_EQ(r.st.ring[(last % cap) * 2], (float)(room + 6) / 32768.0f);
}

/* A 1 kHz tone pushed in 10 ms pieces and pulled in 1024-frame pieces, the
** two clocks interleaved in time as the emulation and audio threads are. */
struct ToneRun {
    std::vector<int16_t> out;
    std::vector<double> pull_time_s, fill_before_ms, ratio_after;
    uint64_t underruns_after_prime = 0;
    double first_sound_s = -1;
};

static ToneRun run_tone(double seconds, double consumer_speed)
{
    ToneRun run;
    Resampler r(host_config(48000));
    const double pull_period = 1024.0 / (48000.0 * consumer_speed);
    double next_push = 0, next_pull = pull_period;
    uint64_t pushed = 0;
    std::vector<int16_t> buf(2048);
    uint64_t underruns_at_prime = 0;
    while (next_pull < seconds) {
        if (next_push <= next_pull) {
            std::vector<int16_t> in = sine_frames(1000, 44100, pushed, 441, 16000);
            rab_push(&r.st, in.data(), 441);
            pushed += 441;
            next_push += 0.010;
            continue;
        }
        bool was_primed = r.st.is_primed;
        run.fill_before_ms.push_back(rab_fill_ms(&r.st));
        rab_pull(&r.st, buf.data(), 1024);
        if (!was_primed && r.st.is_primed)
            underruns_at_prime = r.st.stats.underruns;
        run.pull_time_s.push_back(next_pull);
        run.ratio_after.push_back(r.st.stats.ratio_adjust);
        for (int i = 0; i < 2048; i++) {
            if (buf[(size_t)i] != 0 && run.first_sound_s < 0)
                run.first_sound_s = next_pull;
        }
        run.out.insert(run.out.end(), buf.begin(), buf.end());
        next_pull += pull_period;
    }
    run.underruns_after_prime = r.st.stats.underruns - underruns_at_prime;
    return run;
}

TEST(AudioResampler, ToneIsSilentUntilPrimedThenPlaysAtPitch)
{
    ToneRun run = run_tone(6.0, 1.0);
    /* Silent until the first pull that finds 180 ms buffered. */
    size_t first_loud = 0;
    while (run.fill_before_ms[first_loud] < 180.0)
        first_loud++;
    for (size_t i = 0; i < first_loud * 2048; i++)
        ASSERT_EQ(run.out[i], 0) << "sample " << i;
    EXPECT_NEAR(run.first_sound_s, run.pull_time_s[first_loud], 1e-9);
    EXPECT_GT(run.first_sound_s, 0.175);
    EXPECT_LT(run.first_sound_s, 0.215);
    EXPECT_EQ(run.underruns_after_prime, 0u);

    /* Pitch from rising zero crossings over the last 4 seconds (left channel). */
    size_t start = run.out.size() / 2 - 4 * 48000;
    double first_x = -1, last_x = -1;
    int crossings = 0;
    for (size_t i = start; i + 1 < run.out.size() / 2; i++) {
        int a = run.out[2 * i], b = run.out[2 * i + 2];
        if (a < 0 && b >= 0) {
            double x = (double)i + (double)-a / (double)(b - a);
            if (first_x < 0)
                first_x = x;
            else
                crossings++;
            last_x = x;
        }
    }
    double freq = crossings / ((last_x - first_x) / 48000.0);
    EXPECT_NEAR(freq, 1000.0, 5.0);
}

TEST(AudioResampler, RatioAdjustmentIsBoundedAndSlewLimited)
{
    /* The device drains 2 % fast: the controller must hit its limit, slowly. */
    ToneRun run = run_tone(4.0, 1.02);
    const double dt = 1024.0 / 48000.0;
    double prev = 0, lowest = 0;
    for (double ratio : run.ratio_after) {
        EXPECT_LE(std::fabs(ratio), 0.005 + 1e-15);
        EXPECT_LE(std::fabs(ratio - prev), 0.0075 * dt + 1e-12);
        lowest = std::min(lowest, ratio);
        prev = ratio;
    }
    EXPECT_DOUBLE_EQ(lowest, -0.005);
}

TEST(AudioResampler, FillWithinDeadbandLeavesRatioAtZero)
{
    Resampler r(host_config(48000));
    std::vector<int16_t> in = sine_frames(1000, 44100, 0, 1, 8000);
    std::vector<int16_t> out(96);
    for (int pull = 0; pull < 2000; pull++) {
        /* Refill to just above the target before every 1 ms pull. */
        while (rab_fill_ms(&r.st) < 180.5)
            rab_push(&r.st, in.data(), 1);
        rab_pull(&r.st, out.data(), 48);
        ASSERT_EQ(r.st.stats.ratio_adjust, 0.0) << "pull " << pull;
    }
    /* Just outside the deadband the controller moves. */
    while (rab_fill_ms(&r.st) < 185.0)
        rab_push(&r.st, in.data(), 1);
    rab_pull(&r.st, out.data(), 48);
    EXPECT_GT(r.st.stats.ratio_adjust, 0.0);
}

TEST(AudioResampler, UnderrunHoldsLastFrameAndFadesToSilenceIn3ms)
{
    Resampler r(host_config(48000));
    std::vector<int16_t> dc(8000 * 2, 12000);
    rab_push(&r.st, dc.data(), 8000);
    std::vector<int16_t> out(2 * 10000);
    rab_pull(&r.st, out.data(), 200); /* primes, ramps in over 144 frames */
    EXPECT_LT(out[0], 200);
    EXPECT_NEAR(out[2 * 199], 12000, 2);
    /* Drain the ring and keep pulling into the gap. */
    rab_pull(&r.st, out.data(), 10000);
    ASSERT_GT(r.st.stats.underruns, 0u);
    EXPECT_EQ(r.st.stats.frames_pulled, 10200u);
    /* The held frame fades over 144 frames (3 ms at 48 kHz), not at once. */
    size_t first_under = 0;
    while (first_under < 10000 && out[2 * first_under] >= 11990)
        first_under++;
    ASSERT_LT(first_under + 150, 10000u);
    EXPECT_GT(out[2 * first_under], 11000);
    EXPECT_GT(out[2 * (first_under + 100)], 0);
    EXPECT_EQ(out[2 * (first_under + 144)], 0);
    EXPECT_EQ(out[2 * 9999 + 1], 0);
}

/* Amplitude of frequency f (Hz) in the left channel of frames [first, end) at
** rate (Goertzel), as a fraction of full scale. */
static double tone_level(const std::vector<int16_t> &frames, size_t first, size_t end, double f, double rate)
{
    const double w = 2.0 * M_PI * f / rate, coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = first; i < end; i++) {
        const double s0 = frames[2 * i] / 32768.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(power > 0.0 ? power : 0.0) / (double)(end - first);
}

/* Resamples one second of a tone of amplitude 0.5 at in_rate, pushed and
** pulled in 10 ms pieces after priming; returns the output frames. */
static std::vector<int16_t> resample_tone(double freq, double in_rate, double out_rate)
{
    RabConfig c;
    rab_config_defaults(&c);
    c.input_rate_hz = in_rate;
    c.output_rate_hz = out_rate;
    c.max_ratio_adjust = 0.0; /* the filter alone: no rate correction moves the tone */
    Resampler r(c);
    const int in_piece = (int)(in_rate / 100), out_piece = (int)(out_rate / 100);
    uint64_t pushed = 0;
    for (int i = 0; i < 20; i++) { /* 200 ms: primed */
        std::vector<int16_t> in = sine_frames(freq, in_rate, pushed, in_piece, 16384);
        rab_push(&r.st, in.data(), in_piece);
        pushed += (uint64_t)in_piece;
    }
    std::vector<int16_t> out, piece((size_t)out_piece * 2);
    for (int i = 0; i < 100; i++) {
        std::vector<int16_t> in = sine_frames(freq, in_rate, pushed, in_piece, 16384);
        rab_push(&r.st, in.data(), in_piece);
        pushed += (uint64_t)in_piece;
        rab_pull(&r.st, piece.data(), out_piece);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(r.st.stats.underruns, 0u);
    return out;
}

/* The windowed-sinc filter's response: flat through the audible band, and a
** tone the output rate cannot carry (or the image of one it can) is kept
** far below the signal. Levels from the steady last half second. */
TEST(AudioResampler, FrequencyResponseIsFlatInBandAndRejectsAliases)
{
    struct Case {
        const char *what;
        double in_rate, out_rate, tone_hz;
        double measured_hz;     /* where the output is measured */
        double min_db, max_db;  /* against the input's -6 dBFS */
    };
    const Case cases[] = {
        {"1 kHz up to 48 kHz", 44100, 48000, 1000, 1000, -0.1, 0.1},
        {"10 kHz up to 48 kHz", 44100, 48000, 10000, 10000, -0.1, 0.1},
        {"16 kHz up to 48 kHz", 44100, 48000, 16000, 16000, -0.2, 0.1},
        {"1 kHz down to 32 kHz", 44100, 32000, 1000, 1000, -0.1, 0.1},
        {"10 kHz down to 32 kHz", 44100, 32000, 10000, 10000, -0.2, 0.1},
        /* 20 kHz at 44.1 kHz images at 24.1 kHz, which 48 kHz folds to 23.9 kHz. */
        {"image of 20 kHz up to 48 kHz", 44100, 48000, 20000, 23900, -200, -60},
        /* 20 kHz cannot pass 32 kHz output (16 kHz Nyquist): it would alias to 12 kHz. */
        {"alias of 20 kHz down to 32 kHz", 44100, 32000, 20000, 12000, -200, -60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int16_t> out = resample_tone(c.tone_hz, c.in_rate, c.out_rate);
        const size_t frames = out.size() / 2;
        const double level = tone_level(out, frames / 2, frames, c.measured_hz, c.out_rate);
        const double db = 20.0 * std::log10(level / 0.5 + 1e-12);
        EXPECT_GE(db, c.min_db);
        EXPECT_LE(db, c.max_db);
    }
}
