/* Voices: pitch, ADPCM decoding, envelopes, loop flags and the sound-RAM
** interrupt. Voice 1's output is read back from its capture buffer in sound
** RAM (0x800 + position), which shows the exact per-voice sample. */
#include "spu_fixture.h"

using namespace spu_fixture;

namespace {

constexpr uint32_t BLOCK = 0x1000;

class SpuVoiceTest : public SpuTest {};

/* Rising zero crossings of the left channel. */
int rising_crossings(const std::vector<int16_t> &out)
{
    int count = 0;
    for (size_t i = 2; i < out.size(); i += 2)
        if (out[i - 2] < 0 && out[i] >= 0)
            count++;
    return count;
}

TEST_F(SpuVoiceTest, LoopingSquareBlockAtUnitPitchPlays1575Hz)
{
    put_block(BLOCK, adpcm_block(0x00, LOOP_START | LOOP_END | REPEAT, square_nibbles()));
    setup_voice(0, BLOCK, 0x1000);
    spu_write(CTRL, CTRL_ENABLE);
    key_on(1);
    std::vector<int16_t> out = render(44100);
    /* 44,100 / 28 = 1,575 periods in one second. */
    EXPECT_NEAR(rising_crossings(out), 1575, 1);
    EXPECT_TRUE(voice_state(0).active);
    /* One key on, then a loop event at each of the 1,574 later fetches. */
    EXPECT_EQ(spu_event_total(), 1u + 1574u);
}

TEST_F(SpuVoiceTest, PitchCountsOnlyItsLow14Bits)
{
    struct Case {
        uint16_t pitch;
        uint32_t pos, ctr;      /* after 10 frames */
    };
    static const Case k_cases[] = {
        {0x0000, 0, 0},         /* stalls on the first sample */
        {0x4000, 0, 0},         /* bit 14 is not part of the pitch */
        {0x0800, 5, 0},         /* half speed: 10 x 0x800 */
        {0x4801, 5, 10},        /* low 14 bits of 0x4801 = 0x801 */
    };
    put_block(BLOCK, adpcm_block(0x00, LOOP_START | LOOP_END | REPEAT, constant_nibbles(3)));
    spu_write(CTRL, CTRL_ENABLE);
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.pitch);
        setup_voice(0, BLOCK, c.pitch);
        key_on(1);
        render(10);
        SpuVoiceState s = voice_state(0);
        EXPECT_TRUE(s.active);
        EXPECT_EQ(s.pos, c.pos);
        EXPECT_EQ(s.pitch_ctr, c.ctr);
    }
}

/* Steady output of a block whose 28 samples all equal the decoded value,
** through the Gaussian weights at fraction 0 and a full envelope. */
struct DecodeCase {
    const char *what;
    uint8_t header;
    int nibble;
    int16_t steady;
};

TEST_F(SpuVoiceTest, HeaderSelectsShiftAndFilter)
{
    static const DecodeCase k_cases[] = {
        {"shift 0", 0x00, 7, 28559},          /* 28672 -> 28560 -> x 0x7FFF */
        {"shift 4", 0x04, 7, 1784},           /* 1792 */
        {"shift 12", 0x0C, 7, 5},             /* 7 */
        {"shift 13 decodes as 12", 0x0D, 7, 5},
        {"shift 15 decodes as 12", 0x0F, -8, -8},
        {"header above 0x4F: no filter", 0x5C, 7, 5},
        {"negative full scale", 0x00, -8, -32640},
    };
    spu_write(CTRL, CTRL_ENABLE);
    for (const DecodeCase &c : k_cases) {
        SCOPED_TRACE(c.what);
        reset_all();
        spu_write(MAIN_VOL_L, 0x3FFF);
        spu_write(CTRL, CTRL_ENABLE);
        put_block(BLOCK, adpcm_block(c.header, LOOP_START | LOOP_END | REPEAT, constant_nibbles(c.nibble)));
        setup_voice(1, BLOCK, 0x1000);
        key_on(1u << 1);
        render(64);
        /* Voice 1 capture: sample k of the call at 0x800 + 2k. */
        for (uint32_t k = 40; k < 64; k++)
            ASSERT_EQ(ram16(0x800 + 2 * k), c.steady) << "frame " << k;
    }
}

TEST_F(SpuVoiceTest, FilterPredictsFromHistoryAcrossBlocks)
{
    /* Block A holds 28672 everywhere; block B has zero nibbles with filter
    ** 1 (60/64): its samples must decay from the history, not drop to 0. */
    put_block(BLOCK, adpcm_block(0x00, 0, constant_nibbles(7)));
    put_block(BLOCK + 16, adpcm_block(0x10, LOOP_END, constant_nibbles(0)));
    setup_voice(1, BLOCK, 0x1000);
    spu_write(CTRL, CTRL_ENABLE);
    key_on(1u << 1);
    render(56);
    /* First sample of block B: (28672 * 60 + 32) >> 6 = 26880; the voice
    ** plays it 3 frames into the Gaussian window, so the output at frame
    ** 28 + 3 is still far above half scale and decreasing. */
    int16_t a = ram16(0x800 + 2 * 31), b = ram16(0x800 + 2 * 40), c = ram16(0x800 + 2 * 54);
    EXPECT_GT(a, 20000);
    EXPECT_GT(a, b);
    EXPECT_GT(b, c);
    EXPECT_GT(c, 5000);
}

TEST_F(SpuVoiceTest, KeyOffReleasesToZeroAndEndsTheVoice)
{
    put_block(BLOCK, adpcm_block(0x00, LOOP_START | LOOP_END | REPEAT, constant_nibbles(5)));
    /* Release rate field 8 (rate 32), linear. */
    setup_voice(0, BLOCK, 0x1000, ADSR1_HOLD, ADSR2_HOLD | 8);
    spu_write(CTRL, CTRL_ENABLE);
    key_on(1);
    render(100);
    ASSERT_EQ(voice_state(0).env_level, 0x7FFF);
    key_off(1);
    EXPECT_EQ(voice_state(0).env_phase, 3);
    ASSERT_EQ(events_of_type(SPU_EVENT_KEY_OFF).size(), 1u);

    uint16_t last = 0x7FFF;
    int frames = 0;
    while (voice_state(0).active && frames < 100000) {
        render(1);
        frames++;
        uint16_t level = voice_state(0).env_level;
        ASSERT_LE(level, last);
        last = level;
    }
    EXPECT_FALSE(voice_state(0).active);
    EXPECT_EQ(voice_state(0).env_level, 0);
    EXPECT_GT(frames, 1);
    /* Rate 32: a step of -8 << 3 every sample, 0x7FFF / 64 = 512 samples. */
    EXPECT_EQ(frames, 512);
    std::vector<int16_t> out = render(32);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);

    key_off(1);     /* a voice that is off: nothing happens */
    EXPECT_EQ(events_of_type(SPU_EVENT_KEY_OFF).size(), 1u);
}

/* Envelope levels by rate, worked out by hand from the rate rules: below
** rate 44 a step of base << ((47 - r) >> 2) every sample; from 44 up the base
** step once the counter crosses bit 15, every 2^((r - 44) >> 2) samples; an
** exponential rise from 0x6000 steps a quarter as far; an exponential fall
** steps by its step times level >> 15. The rates that never step (127 for
** attack, 124 for release) would cross bit 15 after 32,768 frames with an
** increment of 1. The voice stays active throughout. */
TEST_F(SpuVoiceTest, EnvelopeLevelsFollowTheRateRules)
{
    struct Case {
        const char *what;
        uint16_t adsr1, adsr2;
        bool release;     /* key off once the level holds 0x7FFF */
        int frames;       /* after key on, or after key off */
        uint16_t level;
    };
    static const Case k_cases[] = {
        {"attack 44 linear: +7 a sample", 44 << 8 | 0xFF, ADSR2_HOLD, false, 100, 700},
        {"attack 41 linear: +(6 << 1) a sample", 41 << 8 | 0xFF, ADSR2_HOLD, false, 100, 1200},
        {"attack 52 linear: +7 every 4th sample", 52 << 8 | 0xFF, ADSR2_HOLD, false, 100, 175},
        {"attack 63 linear: +4 every 16th sample", 63 << 8 | 0xFF, ADSR2_HOLD, false, 100, 24},
        {"attack 36 exponential: +28, then +7 from 0x6000", 0x8000 | 36 << 8 | 0xFF, ADSR2_HOLD, false, 1000, 25438},
        {"release 40 exponential: (-16 x level) >> 15 a sample", ADSR1_HOLD, ADSR2_HOLD | 0x20 | 10, true, 100,
         31167},
        {"release 48 exponential: (-8 x level) >> 15 every 2nd sample", ADSR1_HOLD, ADSR2_HOLD | 0x20 | 12, true,
         100, 32367},
        {"release 40 exponential, longer", ADSR1_HOLD, ADSR2_HOLD | 0x20 | 10, true, 1000, 19730},
        {"attack 127 linear never steps", 0x7F00, ADSR2_HOLD, false, 40050, 0},
        {"attack 127 exponential never steps", 0xFF00, ADSR2_HOLD, false, 40050, 0},
        {"release 124 linear never steps", ADSR1_HOLD, ADSR2_HOLD | 31, true, 40000, 0x7FFF},
        {"release 124 exponential never steps", ADSR1_HOLD, ADSR2_HOLD | 0x20 | 31, true, 40000, 0x7FFF},
    };
    put_block(BLOCK, adpcm_block(0x00, LOOP_START | LOOP_END | REPEAT, constant_nibbles(5)));
    spu_write(CTRL, CTRL_ENABLE);
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        setup_voice(0, BLOCK, 0x1000, c.adsr1, c.adsr2);
        key_on(1);
        if (c.release) {
            render(50);
            ASSERT_EQ(voice_state(0).env_level, 0x7FFF);
            key_off(1);
        }
        render(c.frames);
        EXPECT_EQ(voice_state(0).env_level, c.level);
        EXPECT_TRUE(voice_state(0).active);
    }
}

/* The noise generator's sequence as a noise voice plays it (voice 1's
** capture buffer), one frame after each step: at the fastest clock the
** register shifts every sample; at step 5, shift 12 every 32 / 5 samples.
** Each new bit is NOT(b15 ^ b12 ^ b11 ^ b10). */
TEST_F(SpuVoiceTest, NoiseVoicePlaysTheGeneratorSequence)
{
    struct Case {
        const char *what;
        uint16_t noise_bits;     /* control bits 8-13 */
        std::vector<int16_t> frames4to35;
    };
    const Case k_cases[] = {
        {"fastest clock", 0x3F00,
         {14, 30, 62, 126, 254, 510, 1022, 2046, 4093, 8188, 16377, 32755, -24, -47, -93, -185,
          -369, -737, -1473, -2946, -5892, -11783, -23565, 18405, -28724, 8087, 16175, 32351, -832, -1663, -3326,
          -6651}},
        {"step 5, shift 12", 0x3100,
         {0, 0, 0, 2, 2, 2, 2, 2, 2, 6, 6, 6, 6, 6, 6, 6, 14, 14, 14, 14, 14, 14, 30, 30, 30, 30, 30, 30, 30, 62,
          62, 62}},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        spu_init();
        put_block(BLOCK, adpcm_block(0x00, LOOP_START | LOOP_END | REPEAT, constant_nibbles(0)));
        setup_voice(1, BLOCK, 0x1000);
        spu_write(NON_LO, 1u << 1);
        spu_write(CTRL, CTRL_ENABLE | c.noise_bits);
        key_on(1u << 1);
        render(36);
        std::vector<int16_t> got;
        for (uint32_t k = 4; k < 36; k++)
            got.push_back(ram16(0x800 + 2 * k));   /* the envelope holds 0x7FFF from frame 3 */
        EXPECT_EQ(got, c.frames4to35);
    }
}

TEST_F(SpuVoiceTest, LoopEndWithoutRepeatSetsEndxAndSilencesAtNextFetch)
{
    /* Loop start and loop end, no repeat: the loop address points at the
    ** block itself, ENDX is set when it starts, and the voice stops at the
    ** fetch after it. */
    put_block(BLOCK, adpcm_block(0x00, LOOP_START | LOOP_END, constant_nibbles(5)));
    setup_voice(2, BLOCK, 0x1000);
    spu_write(voice_reg(2, 7), 0x200);    /* repeat register elsewhere */
    spu_write(CTRL, CTRL_ENABLE);
    key_on(1u << 2);
    EXPECT_EQ(spu_read(ENDX_LO), 0u);
    render(1);
    EXPECT_EQ(spu_read(ENDX_LO), 1u << 2);
    EXPECT_EQ(voice_state(2).loop_addr, BLOCK);
    EXPECT_EQ(spu_read(voice_reg(2, 7)), BLOCK >> 3);
    render(27);
    EXPECT_TRUE(voice_state(2).active);
    render(1);                            /* the next fetch */
    EXPECT_FALSE(voice_state(2).active);
    std::vector<SpuEvent> ends = events_of_type(SPU_EVENT_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].voice, 2);
    EXPECT_EQ(ends[0].value, BLOCK);
}

TEST_F(SpuVoiceTest, InterruptAtTheBlockAddressFiresOnce)
{
    put_block(BLOCK, adpcm_block(0x00, LOOP_START | LOOP_END | REPEAT, square_nibbles()));
    setup_voice(0, BLOCK, 0x1000);
    spu_write(IRQ_ADDR, BLOCK >> 3);
    spu_write(CTRL, CTRL_ENABLE | CTRL_IRQ);
    key_on(1);
    render(28 * 50);                      /* 50 fetches of the block */
    EXPECT_EQ(i_stat & (1u << 9), 1u << 9);
    std::vector<SpuEvent> irqs = events_of_type(SPU_EVENT_IRQ);
    ASSERT_EQ(irqs.size(), 1u);
    EXPECT_EQ(irqs[0].value, BLOCK);
    EXPECT_EQ(irqs[0].voice, 255);
    EXPECT_EQ(spu_read(STATUS) & 0x40u, 0x40u);

    /* Acknowledge by clearing bit 6; re-enabled, the next fetch fires again. */
    i_stat = 0;
    spu_write(CTRL, CTRL_ENABLE);
    EXPECT_EQ(spu_read(STATUS) & 0x40u, 0u);
    spu_write(CTRL, CTRL_ENABLE | CTRL_IRQ);
    render(28 * 2);
    EXPECT_EQ(events_of_type(SPU_EVENT_IRQ).size(), 2u);
    EXPECT_EQ(i_stat & (1u << 9), 1u << 9);
}

TEST_F(SpuVoiceTest, NoiseVoiceStillWalksItsBlocks)
{
    put_block(BLOCK, adpcm_block(0x00, LOOP_START | LOOP_END, constant_nibbles(0)));
    setup_voice(1, BLOCK, 0x1000);
    spu_write(NON_LO, 1u << 1);
    spu_write(CTRL, CTRL_ENABLE | 0x3F00);   /* fastest noise clock */
    key_on(1u << 1);
    render(20);
    /* The block is silent; the voice plays the generator instead. */
    int nonzero = 0;
    for (uint32_t k = 4; k < 20; k++)
        nonzero += ram16(0x800 + 2 * k) != 0;
    EXPECT_GT(nonzero, 8);
    EXPECT_EQ(spu_read(ENDX_LO), 1u << 1);
    render(8);
    EXPECT_TRUE(voice_state(1).active);
    render(1);                            /* fetch after the loop end */
    EXPECT_FALSE(voice_state(1).active);
}

TEST_F(SpuVoiceTest, VolumeSweepRisesAndReadsBackItsLevel)
{
    put_block(BLOCK, adpcm_block(0x00, LOOP_START | LOOP_END | REPEAT, constant_nibbles(5)));
    setup_voice(0, BLOCK, 0x1000);
    spu_write(voice_reg(0, 0), 0x8000 | 0x10);   /* sweep: linear increase, rate 16 */
    spu_write(CTRL, CTRL_ENABLE);
    key_on(1);
    /* The fixed value before was 0x3FFF x 2; sweep mode keeps that level. */
    EXPECT_EQ(spu_read(voice_reg(0, 0)), 0x7FFEu);
    render(4);
    /* Rate 16 linear: +7 << 7 = 896 a frame, clamped at 0x7FFF. */
    EXPECT_EQ(spu_read(voice_reg(0, 0)), 0x7FFFu);
    spu_write(voice_reg(0, 0), 0x8000 | 0x2000 | 0x10);   /* linear decrease */
    render(4);
    EXPECT_EQ(spu_read(voice_reg(0, 0)), (uint32_t)(0x7FFF - 4 * (8 << 7)));
    EXPECT_EQ(spu_read(0x1F801E00), (uint32_t)(0x7FFF - 4 * (8 << 7)));
}

} // namespace
