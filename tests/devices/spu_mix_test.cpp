/* The mixer: disabled output, CD audio input and capture, main volume
** saturation and the reverb's half-rate rhythm and work area. */
#include "spu_fixture.h"

using namespace spu_fixture;

namespace {

// Programs the mixer through register writes, feeds it CD frames or keyed voices, renders a few
// stereo frames and compares exact samples, counters and sound RAM. Output is interleaved: frame f
// has its left sample at out[2 * f] and its right at out[2 * f + 1]. The CD ring, the capture
// position and the reverb's address and phase carry over between render calls within a test, so
// the order and length of those calls decide the expected numbers. Where a test leaves the main
// volume alone it is 0x7FFE, just under unity, which can put a result one below the plain product.
class SpuMixTest : public SpuTest {};

SpuDebugInfo info()
{
    SpuDebugInfo d;
    spu_debug_info(&d);
    return d;
}

SpuGlobalState globals()
{
    SpuGlobalState g;
    spu_get_global_state(&g);
    return g;
}

// Left counts up and right counts down from the start values, so a sample shows which frame and
// which channel it came from.
std::vector<int16_t> cd_frames(int count, int16_t left0, int16_t right0)
{
    std::vector<int16_t> f((size_t)count * 2);
    for (int i = 0; i < count; i++) {
        f[2 * i] = (int16_t)(left0 + i);
        f[2 * i + 1] = (int16_t)(right0 - i);
    }
    return f;
}

TEST_F(SpuMixTest, DisabledSpuIsSilentAndLeavesEverythingWhereItWas)
{
    put_block(0x1000, adpcm_block(0, LOOP_START | LOOP_END | REPEAT, constant_nibbles(7)));
    setup_voice(0, 0x1000, 0x1000);
    spu_write(REV_BASE, 0x8000);
    spu_write(CTRL, CTRL_ENABLE | CTRL_CD | CTRL_REVERB_WRITE);
    key_on(1);
    render(10);
    std::vector<int16_t> cd = cd_frames(100, 1000, -1000);
    spu_cd_audio_push(cd.data(), 100);
    spu_write(CTRL, CTRL_CD | CTRL_REVERB_WRITE);          /* bit 15 clear */
    // Taken after the control write, so that a difference can only come from the 50 disabled
    // frames.
    SpuVoiceState before = voice_state(0);
    uint32_t rev_before = globals().rev_cur;
    uint64_t voices_tap = audio_trace_tap_total(AUDIO_TAP_VOICES);

    std::vector<int16_t> out = render(50);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);
    EXPECT_EQ(info().cd_frame_count, 100u);
    EXPECT_EQ(globals().rev_cur, rev_before);
    EXPECT_EQ(voice_state(0).pos, before.pos);
    EXPECT_EQ(voice_state(0).env_level, before.env_level);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_VOICES), voices_tap);
    // The output tap counts the silence too: 10 enabled frames plus 50 disabled ones.
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_SPU_OUT), 60u);
}

TEST_F(SpuMixTest, CdRingDrainsAndCapturesRawSamplesEvenWhenCdAudioIsOff)
{
    spu_write(CD_VOL_L, 0x4000);
    spu_write(CD_VOL_R, 0x4000);
    spu_write(CTRL, CTRL_ENABLE);                          /* CD audio off */
    std::vector<int16_t> cd = cd_frames(10, 16000, -16000);
    spu_cd_audio_push(cd.data(), 10);
    std::vector<int16_t> out = render(10);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);
    EXPECT_EQ(info().cd_frame_count, 0u);
    // Capture stores one halfword per frame, left from 0x000 and right from 0x400, ahead of the CD
    // volume: 16000 arrives whole although 0x4000 would halve it.
    for (uint32_t i = 0; i < 10; i++) {
        EXPECT_EQ(ram16(0x000 + 2 * i), 16000 + (int)i);
        EXPECT_EQ(ram16(0x400 + 2 * i), -16000 - (int)i);
    }
    render(5);
    EXPECT_EQ(info().cd_underflow_frames, 0u);             /* only counted while on */

    spu_write(CTRL, CTRL_ENABLE | CTRL_CD);
    spu_cd_audio_push(cd.data(), 10);
    out = render(15);
    /* 16000 x 0x4000 >> 15 = 8000, then main volume 0x7FFE: 7999. */
    EXPECT_EQ(out[0], 7999);
    // -16000 halves to -8000; times 0x7FFE that is about -7999.5, and the right shift rounds down
    // to -8000.
    EXPECT_EQ(out[1], -8000);
    // Frame 10 is the first to find the ring empty. Frames 10 to 14 are the 5 underflows.
    EXPECT_EQ(out[2 * 10], 0);
    EXPECT_EQ(info().cd_underflow_frames, 5u);
    EXPECT_EQ(info().cd_push_frames, 20u);

    spu_cd_audio_reset();
    EXPECT_EQ(info().cd_push_frames, 0u);
    EXPECT_EQ(info().cd_underflow_frames, 0u);
}

TEST_F(SpuMixTest, FullRingKeepsTheNewestFrames)
{
    struct Case {
        const char *what;
        uint32_t queued_first;      /* frames already in the ring */
        uint32_t pushed;
        uint64_t overflow;
        int16_t first_out;          /* left sample of the first frame played */
    };
    static const Case k_cases[] = {
        {"one push longer than the ring", 0, SPU_CD_RING_FRAMES + 5, 5, 5},
        {"a push that overfills a partly full ring", 10, SPU_CD_RING_FRAMES - 5, 5, 5},
    };
    spu_write(CTRL, CTRL_ENABLE);
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        spu_cd_audio_reset();
        if (c.queued_first) {
            // Left samples are numbered across both pushes: the head holds 0 to 9 and the big push
            // goes on from 10. With the 5 oldest frames dropped, 5 comes out first in both cases.
            std::vector<int16_t> head = cd_frames((int)c.queued_first, 0, 0);
            spu_cd_audio_push(head.data(), (int)c.queued_first);
        }
        std::vector<int16_t> big((size_t)c.pushed * 2);
        for (uint32_t i = 0; i < c.pushed; i++)
            big[2 * i] = (int16_t)((i + c.queued_first) & 0x7FFF);
        spu_cd_audio_push(big.data(), (int)c.pushed);
        EXPECT_EQ(info().cd_overflow_frames, c.overflow);
        EXPECT_EQ(info().cd_frame_count, SPU_CD_RING_FRAMES);
        // Read before rendering, since the first case has already moved the capture position on.
        uint32_t cap = globals().capture_pos;
        render(1);
        EXPECT_EQ(ram16(cap), c.first_out);
    }
}

TEST_F(SpuMixTest, FullScaleNegativeTimesNegativeMainVolumeGives7FFF)
{
    /* Two voices at -32,640 each clamp the dry sum to -32,768; the main
    ** volume register 0x4000 is -32,768 in fixed mode. */
    put_block(0x1000, adpcm_block(0, LOOP_START | LOOP_END | REPEAT, constant_nibbles(-8)));
    setup_voice(0, 0x1000, 0x1000);
    // One voice is not enough: -32,640 x -32,768 >> 15 is 32,640, below the upper clamp. The
    // clamped sum gives 32,768, one more than an int16_t holds.
    setup_voice(2, 0x1000, 0x1000);
    spu_write(MAIN_VOL_L, 0x4000);
    spu_write(MAIN_VOL_R, 0x4000);
    spu_write(CTRL, CTRL_ENABLE);
    key_on(0x5);
    std::vector<int16_t> out = render(64);
    for (int f = 40; f < 64; f++) {
        ASSERT_EQ(out[2 * f], 0x7FFF) << f;
        ASSERT_EQ(out[2 * f + 1], 0x7FFF) << f;
    }
    EXPECT_EQ(info().last_peak, 0x7FFFu);
}

TEST_F(SpuMixTest, ReverbHalfRateContinuesAcrossCalls)
{
    // The register counts in units of 8 bytes, so 0x1000 is address 0x8000.
    spu_write(REV_BASE, 0x1000);
    spu_write(CTRL, CTRL_ENABLE);
    ASSERT_EQ(globals().rev_cur, 0x8000u);
    render(3);                                  /* hold, step, hold */
    EXPECT_EQ(globals().rev_cur, 0x8002u);
    render(1);                                  /* phase 1: steps at once */
    EXPECT_EQ(globals().rev_cur, 0x8004u);
    render(1);
    EXPECT_EQ(globals().rev_cur, 0x8004u);
}

TEST_F(SpuMixTest, ReverbWithWritesOffStillReadsTheWorkAreaAndMoves)
{
    constexpr uint32_t base = 0x40000;
    for (uint32_t a = base; a < base + 0x1000; a += 2)
        spu_get_ram_ptr()[a + 1] = 0x27, spu_get_ram_ptr()[a] = 0x10;   /* 10000 */
    spu_write(REV_BASE, base >> 3);
    spu_write(0x1F801DFA, 0x10);                /* APF2_R: 0x80 bytes ahead */
    spu_write(REV_OUT_R, 0x7FFF);
    spu_write(CTRL, CTRL_ENABLE);               /* reverb writes off */
    // Sound RAM below 0x1000 is left out because capture writes there while the SPU is enabled.
    std::vector<uint8_t> ram_before(spu_get_ram_ptr() + 0x1000, spu_get_ram_ptr() + 0x80000);

    std::vector<int16_t> out = render(8);
    /* Right output: work-area sample x OUT_R, averaged with the previous
    ** output on step frames, then main volume. */
    EXPECT_EQ(out[2 * 0 + 1], 0);
    // The first step gives 10000 x 0x7FFF >> 15 = 9999, averaged with the previous 0 to 4999. The
    // hold frame after it plays 9999 in full.
    EXPECT_EQ(out[2 * 1 + 1], (int16_t)((4999 * 0x7FFE) >> 15));
    EXPECT_EQ(out[2 * 2 + 1], (int16_t)((9999 * 0x7FFE) >> 15));
    for (int f = 0; f < 8; f++)
        EXPECT_EQ(out[2 * f], 0);
    // Eight frames hold four steps of 2 bytes.
    EXPECT_EQ(globals().rev_cur, base + 8);
    EXPECT_TRUE(std::equal(ram_before.begin(), ram_before.end(), spu_get_ram_ptr() + 0x1000));
}

TEST_F(SpuMixTest, SmallestWorkAreaStaysInsideSoundRam)
{
    put_block(0x1000, adpcm_block(0, LOOP_START | LOOP_END | REPEAT, square_nibbles()));
    setup_voice(0, 0x1000, 0x1000);
    spu_write(EON_LO, 1);
    spu_write(REV_BASE, 0xFFFF);                /* 8 bytes at 0x7FFF8 */
    // Offsets count in 8 bytes as well, so 0xFFFF reaches 0x7FFF8 bytes ahead and has to wrap
    // within an area of four halfwords.
    for (uint32_t r = 0x1F801DC0; r <= 0x1F801DFE; r += 2)
        spu_write(r, 0xFFFF);                   /* every offset as far as it goes */
    spu_write(REV_OUT_L, 0x7FFF);
    spu_write(REV_OUT_R, 0x7FFF);
    spu_write(CTRL, CTRL_ENABLE | CTRL_REVERB_WRITE);
    key_on(1);
    std::vector<uint8_t> ram_before(spu_get_ram_ptr() + 0x2000, spu_get_ram_ptr() + 0x7FFF8);
    // The odd call length makes successive calls begin on alternate reverb phases.
    for (int i = 0; i < 50; i++) {
        render(7);
        uint32_t cur = globals().rev_cur;
        ASSERT_GE(cur, 0x7FFF8u);
        ASSERT_LE(cur, 0x7FFFEu);
    }
    EXPECT_TRUE(std::equal(ram_before.begin(), ram_before.end(), spu_get_ram_ptr() + 0x2000));
}

} // namespace
