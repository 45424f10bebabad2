/* The shadow mix: its switch, the verifier's decisions and what an accepted
** shadow may replace. */
#include "spu_fixture.h"

#include <cmath>

using namespace spu_fixture;

namespace {

class SpuShadowTest : public SpuTest {};

TEST_F(SpuShadowTest, EnvironmentWordDecidesBeforeTheSetting)
{
    struct Case {
        const char *value;     /* nullptr: unset */
        int setting;
        bool on;
    };
    static const Case k_cases[] = {
        {"off", 1, false},     /* a whole word, not its first letter */
        {"OFF", 1, false},
        {"0", 1, false},
        {"false", 1, false},
        {"no", 1, false},
        {"", 1, false},
        {"nonsense", 1, false},
        {"on", 0, true},
        {"On", 0, true},
        {"1", 0, true},
        {"true", 0, true},
        {"YES", 0, true},
        {"onward", 0, false},
        {nullptr, 1, true},
        {nullptr, 0, false},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv env("PSX_AUDIO_SHADOW", c.value);
        spu_shadow_set_enabled(c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.on);
        spu_shadow_reset();
        SpuShadowInfo info;
        spu_shadow_get_info(&info);
        EXPECT_EQ(info.enabled, c.on ? 1 : 0);
    }
}

/* One window of the verifier: 65,536 frames. The canonical level follows a
** slow sine; the shadow follows it, its mirror image or silence. */
enum class Shadow { Same, Mirror };

void feed_window(ShadowVerifier *v, Shadow kind, float canon_scale = 1.0f)
{
    for (int t = 0; t < 65536; t++) {
        float phase = 2.0f * 3.14159265f * (float)t / 16384.0f;
        float a = canon_scale * (0.3f + 0.2f * std::sin(phase));
        float b = kind == Shadow::Same ? a : canon_scale * (0.3f - 0.2f * std::sin(phase));
        float sign = (t & 1) ? -1.0f : 1.0f;
        shadow_verifier_judge(v, sign * a, sign * a, sign * b, sign * b);
    }
}

TEST(ShadowVerifier, DegradesAfterThreeStrikesAndThenWantsTwiceTheEvidence)
{
    static ShadowVerifier v;      /* 16 KiB of envelopes */
    shadow_verifier_init(&v);
    EXPECT_EQ(v.required, 1u);
    EXPECT_EQ(v.gain, 1.0f);

    feed_window(&v, Shadow::Same);
    ASSERT_EQ(v.accepted, 1);
    EXPECT_NEAR(v.last_ratio, 1.0f, 0.01f);
    EXPECT_GT(v.last_corr, 0.99f);

    feed_window(&v, Shadow::Same, 0.001f);      /* silence: no decision */
    EXPECT_EQ(v.accepted, 1);
    EXPECT_EQ(v.strikes, 0);

    feed_window(&v, Shadow::Mirror);
    feed_window(&v, Shadow::Mirror);
    EXPECT_EQ(v.strikes, 2);
    EXPECT_EQ(v.accepted, 1);
    feed_window(&v, Shadow::Mirror);
    EXPECT_EQ(v.accepted, 0);
    EXPECT_EQ(v.degrades, 1u);
    EXPECT_EQ(v.required, 2u);
    EXPECT_LT(v.last_corr, 0.5f);
    EXPECT_EQ(std::string(v.message).rfind("shadow/canon correlation ", 0), 0u) << v.message;
    EXPECT_NE(std::string(v.message).find("(driver variant or unsupported feature)"), std::string::npos);

    feed_window(&v, Shadow::Same);
    EXPECT_EQ(v.accepted, 0);                   /* one pass is not enough now */
    feed_window(&v, Shadow::Same);
    EXPECT_EQ(v.accepted, 1);
}

TEST(ShadowVerifier, LearnsAGainFromThreeSteadyRatios)
{
    static ShadowVerifier v;
    shadow_verifier_init(&v);
    /* Shadow at half the canonical level, same shape: calibration windows. */
    for (int w = 0; w < 3; w++) {
        for (int t = 0; t < 65536; t++) {
            float a = 0.3f + 0.2f * std::sin(2.0f * 3.14159265f * (float)t / 16384.0f);
            shadow_verifier_judge(&v, a, a, 0.5f * a, 0.5f * a);
        }
        EXPECT_EQ(v.accepted, 0);
    }
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.gain, 2.0f, 0.05f);
}

/* A voice whose volume the test moves between calls, so both mixes have a
** level envelope to compare; rendered until the verifier accepts. */
void play_until_accepted()
{
    put_block(0x1000, adpcm_block(0x00, LOOP_START | LOOP_END | REPEAT, square_nibbles()));
    setup_voice(0, 0x1000, 0x0800);
    spu_write(CTRL, CTRL_ENABLE | CTRL_CD);
    spu_write(CD_VOL_L, 0x7FFF);
    spu_write(CD_VOL_R, 0x7FFF);
    key_on(1);
    for (int call = 0; call < 40; call++) {
        int vol = 0x1000 + (int)(0x2000 * std::fabs(std::sin(call * 0.4)));
        spu_write(voice_reg(0, 0), (uint32_t)vol);
        spu_write(voice_reg(0, 1), (uint32_t)vol);
        render(2048);
    }
}

TEST_F(SpuShadowTest, AcceptedShadowKeepsCdAudio)
{
    spu_shadow_set_enabled(1);
    spu_init();
    spu_write(MAIN_VOL_L, 0x3FFF);
    spu_write(MAIN_VOL_R, 0x3FFF);
    play_until_accepted();
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.accepted, 1) << "ratio " << info.last_ratio << " corr " << info.last_corr;

    /* Voice silent, CD audio playing: the output is the CD audio. */
    spu_write(voice_reg(0, 0), 0);
    spu_write(voice_reg(0, 1), 0);
    std::vector<int16_t> cd(2 * 512);
    for (int i = 0; i < 512; i++) {
        cd[2 * i] = 8000;
        cd[2 * i + 1] = -8000;
    }
    spu_cd_audio_push(cd.data(), 512);
    std::vector<int16_t> out = render(512);
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.accepted, 1);
    /* 8000 x 0x7FFF >> 15 = 7999, x main 0x7FFE >> 15 = 7998 (-7999). */
    for (int i = 0; i < 512; i++) {
        ASSERT_NEAR(out[2 * i], 7998, 1) << i;
        ASSERT_NEAR(out[2 * i + 1], -7999, 1) << i;
    }
}

TEST_F(SpuShadowTest, AcceptedShadowKeepsNoiseReverbAndCdOfTheExactMix)
{
    spu_shadow_set_enabled(1);
    spu_init();
    spu_write(MAIN_VOL_L, 0x3FFF);
    spu_write(MAIN_VOL_R, 0x3FFF);
    play_until_accepted();
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.accepted, 1);

    /* Voice 0 turns into a noise voice feeding the reverb; CD audio on top.
    ** Nothing is left for the shadow to re-mix, so with the shadow accepted
    ** the output must match the exact mix of the same state. */
    spu_write(voice_reg(0, 0), 0x2000);
    spu_write(voice_reg(0, 1), 0x2000);
    spu_write(NON_LO, 1);
    spu_write(EON_LO, 1);
    spu_write(REV_BASE, 0xF000);
    for (uint32_t r = 0x1F801DC0; r <= 0x1F801DFE; r += 2)
        spu_write(r, 0x0400 + (r & 0x3E) * 8);
    spu_write(REV_OUT_L, 0x4000);
    spu_write(REV_OUT_R, 0x4000);
    spu_write(CTRL, CTRL_ENABLE | CTRL_CD | CTRL_REVERB_WRITE | 0x3F00);
    render(2000);                                /* fill the work area */
    const std::vector<uint8_t> section = snapshot();
    const std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    std::vector<int16_t> cd(2 * 512);
    for (int i = 0; i < 512; i++) {
        cd[2 * i] = (int16_t)(3000 + 7 * i);
        cd[2 * i + 1] = (int16_t)(-2000 - 5 * i);
    }

    spu_cd_audio_reset();
    spu_cd_audio_push(cd.data(), 512);
    std::vector<int16_t> shadowed = render(512);
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.accepted, 1);

    spu_shadow_set_enabled(0);
    std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    ASSERT_EQ(spu_snapshot_read(section.data(), (uint32_t)section.size()), 1);
    spu_cd_audio_reset();
    spu_cd_audio_push(cd.data(), 512);
    std::vector<int16_t> exact = render(512);

    int loud = 0;
    for (size_t i = 0; i < exact.size(); i++) {
        ASSERT_NEAR(shadowed[i], exact[i], 1) << i;
        loud += std::abs(exact[i]) > 1000;
    }
    EXPECT_GT(loud, 500);
}

/* The demo's 1 kHz tone: one 28-sample sine period in each of two looping
** blocks (filter 0, shift 0), at the demo's pitch and volumes. Once the
** verifier accepts the shadow, its output must stay within the verifier's
** tolerance (a level within 15 %) of the exact mix of the same state: it
** interpolates the point the Gaussian does, between true neighbours, so it
** neither runs two samples ahead nor flattens at every block edge. */
TEST_F(SpuShadowTest, AcceptedShadowOfTheDemoToneStaysWithinToleranceOfTheExactMix)
{
    const std::array<int, 28> sine = {0, 1, 2, 3, 4, 5, 5, 5, 5, 5, 4, 3, 2, 1,
                                      0, -1, -2, -3, -4, -5, -5, -5, -5, -5, -4, -3, -2, -1};
    spu_shadow_set_enabled(1);
    spu_init();
    put_block(0x1000, adpcm_block(0x00, LOOP_START, sine));
    put_block(0x1010, adpcm_block(0x00, LOOP_END | REPEAT, sine));
    setup_voice(0, 0x1000, 2601, 0x000F, 0x1F00);
    spu_write(voice_reg(0, 7), 0x1000 >> 3);
    spu_write(MAIN_VOL_L, 0x3FFF);
    spu_write(MAIN_VOL_R, 0x3FFF);
    spu_write(CTRL, CTRL_ENABLE);
    key_on(1);
    SpuShadowInfo info{};
    for (int call = 0; call < 80 && !info.accepted; call++) {
        render(2048);
        spu_shadow_get_info(&info);
    }
    ASSERT_EQ(info.accepted, 1) << "ratio " << info.last_ratio << " corr " << info.last_corr;

    const std::vector<uint8_t> section = snapshot();
    const std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    const std::vector<int16_t> shadowed = render(2048);
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.accepted, 1);
    spu_shadow_set_enabled(0);
    std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    ASSERT_EQ(spu_snapshot_read(section.data(), (uint32_t)section.size()), 1);
    const std::vector<int16_t> exact = render(2048);

    double signal = 0.0, error = 0.0;
    for (size_t i = 0; i < exact.size(); i++) {
        signal += (double)exact[i] * exact[i];
        error += ((double)shadowed[i] - exact[i]) * ((double)shadowed[i] - exact[i]);
    }
    ASSERT_GT(signal, 0.0);
    EXPECT_LT(std::sqrt(error / signal), 0.15) << "shadow off the exact mix by " << 10.0 * std::log10(error / signal)
                                               << " dB";
}

TEST_F(SpuShadowTest, TapHoldsAtMost2048FramesAndZerosWhenDisabled)
{
    spu_shadow_set_enabled(1);
    spu_init();
    put_block(0x1000, adpcm_block(0x00, LOOP_START | LOOP_END | REPEAT, square_nibbles()));
    setup_voice(0, 0x1000, 0x1000);
    spu_write(CTRL, CTRL_ENABLE);
    key_on(1);
    render(100);
    EXPECT_EQ(spu_shadow_tap_count(), 100u);
    EXPECT_EQ(spu_shadow_tap_buffer()[50].voices[0].active, 1);
    EXPECT_EQ(spu_shadow_tap_buffer()[50].enabled, 1);
    std::vector<int16_t> big(2 * 3000);
    spu_render(big.data(), 3000);
    EXPECT_EQ(spu_shadow_tap_count(), 2048u);
    spu_write(CTRL, 0);
    render(10);
    EXPECT_EQ(spu_shadow_tap_buffer()[5].enabled, 0);
    EXPECT_EQ(spu_shadow_tap_buffer()[5].voices[0].active, 0);
}

} // namespace
