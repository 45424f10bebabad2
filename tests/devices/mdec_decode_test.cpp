/* Tests of the MDEC decoder: colour and monochrome output against hand-
** computed values, run-length decoding against the reference transform,
** short input and its outcome codes, and the table commands. */
#include "mdec_harness.h"

#include <cstring>

using namespace mdec_harness;

namespace {

class MdecDecode : public MdecTest {
protected:
    void SetUp() override
    {
        MdecTest::SetUp();
        upload_quant(8, 8);
        upload_transform(dc_table());
    }

    /* The stored (used) form of the uploaded table. */
    static std::vector<int16_t> used_table(const std::vector<int16_t>& t)
    {
        std::vector<int16_t> m(64);
        for (int i = 0; i < 64; i++)
            m[(i & 7) * 8 + (i >> 3)] = static_cast<int16_t>(t[i] >> 3);
        return m;
    }
};

/* Y = 40, Cr = 20, Cb = -30 after the transform (q = 8, first table row
** 0x5A82 gives samples equal to the coefficients). By hand:
**   R = 40 + ((20*359 + 128) >> 8) = 40 + 28 = 68        -> 196
**   G = 40 + ((2624 + -3664 + 128) >> 8) = 40 - 4 = 36   -> 164
**   B = 40 + ((-30*454 + 128) >> 8) = 40 - 53 = -13      -> 115
**   15 bits: (200>>3) | (168>>3)<<5 | (119>>3)<<10 = 25 | 21<<5 | 14<<10 = 0x3AB9 */
TEST_F(MdecDecode, DcOnlyMacroblockDecodesToHandComputedColours)
{
    struct Case {
        const char* what;
        int depth;
        bool is_signed, mask;
        std::vector<uint8_t> pixel;
    };
    const Case cases[] = {
        {"24-bit", 2, false, false, {196, 164, 115}},
        {"24-bit signed", 2, true, false, {196 ^ 0x80, 164 ^ 0x80, 115 ^ 0x80}},
        {"15-bit", 3, false, false, {0xB9, 0x3A}},
        {"15-bit with the mask bit", 3, false, true, {0xB9, 0xBA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        decode(c.depth, dc_macroblock(20, -30, 40), c.is_signed, c.mask);
        std::vector<uint8_t> out = read_output();
        ASSERT_EQ(out.size(), 256 * c.pixel.size());
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_EQ(out[i], c.pixel[i % c.pixel.size()]) << "byte " << i;
        EXPECT_EQ(state().decode_status, 1u);
        EXPECT_EQ(state().units_done, 1u);
    }
    EXPECT_EQ(mdec_get_decode_count(), 4u);
}

TEST_F(MdecDecode, WhiteAtFifteenBits)
{
    /* Y saturates at 127, no chroma: R = G = B = 255. */
    const std::pair<bool, bool> flags[] = {{false, true}, {false, false}, {true, false}};
    const uint16_t expect[] = {0xFFFF, 0x7FFF, 0x3DEF};
    for (int i = 0; i < 3; i++) {
        decode(3, dc_macroblock(0, 0, 511), flags[i].first, flags[i].second);
        std::vector<uint8_t> out = read_output();
        ASSERT_EQ(out.size(), 512u);
        EXPECT_EQ(out[0] | (out[1] << 8), expect[i]) << i;
        EXPECT_EQ(out[510] | (out[511] << 8), expect[i]) << i;
    }
}

/* Each quadrant of the output comes from its own luminance block, and each
** 2x2 square shares one chroma sample. */
TEST_F(MdecDecode, MacroblockLayoutPlacesEachBlock)
{
    std::vector<uint16_t> h = {first(0, 0), END, first(0, 0), END, first(0, -100), END,
                               first(0, -50), END, first(0, 0), END, first(0, 50), END};
    decode(2, h);
    std::vector<uint8_t> out = read_output();
    ASSERT_EQ(out.size(), 768u);
    auto red = [&](int y, int x) { return out[(y * 16 + x) * 3]; };
    EXPECT_EQ(red(0, 0), 28);    /* Y1 = -100 */
    EXPECT_EQ(red(7, 15), 78);   /* Y2 = -50 */
    EXPECT_EQ(red(8, 0), 128);   /* Y3 = 0 */
    EXPECT_EQ(red(15, 15), 178); /* Y4 = 50 */
}

TEST_F(MdecDecode, RunLengthCodesPlaceEachCoefficient)
{
    /* A table without structure, so a coefficient in the wrong place shows. */
    std::vector<int16_t> t(64);
    uint32_t x = 12345;
    for (int16_t& v : t) {
        x = x * 1103515245u + 12345u;
        v = static_cast<int16_t>(x >> 16);
    }
    upload_transform(t);
    uint8_t qy[64];
    for (int i = 0; i < 64; i++)
        qy[i] = static_cast<uint8_t>(3 + i);
    word(2u << 29); /* luminance only: chroma becomes the same */
    for (int i = 0; i < 64; i += 4)
        word(qy[i] | (qy[i + 1] << 8) | (qy[i + 2] << 16) | (static_cast<uint32_t>(qy[i + 3]) << 24));
    EXPECT_EQ(0, std::memcmp(mdec.quant_c, qy, 64));

    struct Coef {
        int index, value;
    };
    struct Case {
        const char* what;
        std::vector<uint16_t> stream;
        std::vector<Coef> coefs; /* by linear index */
    };
    const Case cases[] = {
        /* first: d*q[0]*16 - 8; scale 0 makes every later one e*32 */
        {"scale 0", {first(0, 10), ac(0, 5), ac(2, -3), END}, {{0, 10 * 3 * 16 - 8}, {8, 160}, {9, -96}}},
        /* k = q[pos]*s: ((e*k) >> 3)*16 -+ 8; position 1 has q 4, position 4 has q 7 */
        {"scale 2", {first(2, -10), ac(0, 5), ac(2, -3), END},
         {{0, -10 * 3 * 16 + 8}, {8, ((5 * 8) >> 3) * 16 - 8}, {9, ((-3 * 14) >> 3) * 16 + 8}}},
        /* position 63 ends the block; the next halfword starts the next one */
        {"position 63", {first(1, 1), ac(62, 2), ac(5, 7)}, {{0, 1 * 3 * 16 - 8}, {63, ((2 * 66) >> 3) * 16 - 8}}},
        /* a run past 63 ends the block and is used up */
        {"run past the end", {first(1, 1), ac(0, 2), ac(63, 7)}, {{0, 1 * 3 * 16 - 8}, {8, ((2 * 4) >> 3) * 16 - 8}}},
        /* the first coefficient clamps at 16,383 */
        {"clamped", {first(0, 511), END}, {{0, 16383}}},
        /* leading 0xFE00 are skipped */
        {"skipped ends", {END, END, first(0, -2), END}, {{0, -2 * 3 * 16 + 8}}},
    };
    std::vector<int16_t> m = used_table(t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> s = c.stream;
        if (s.size() % 2)
            s.push_back(END); /* pads the last word; it can only start a later block */
        decode(1, s, true);
        std::vector<uint8_t> out = read_output();
        int16_t coef[64] = {0};
        for (const Coef& k : c.coefs)
            coef[k.index] = static_cast<int16_t>(k.value);
        int8_t expect[64];
        mdec_idct_reference(coef, m.data(), expect);
        ASSERT_GE(out.size(), 64u);
        EXPECT_EQ(0, std::memcmp(out.data(), expect, 64));
    }
}

TEST_F(MdecDecode, FastTransformMatchesTheReferenceOnRealisticTables)
{
    uint32_t x = 777;
    auto next = [&]() {
        x = x * 1664525u + 1013904223u;
        return x;
    };
    for (int round = 0; round < 200; round++) {
        int16_t m[64];
        for (int16_t& v : m)
            v = static_cast<int16_t>(static_cast<int16_t>(next() >> 16) >> 3);
        int16_t coef[64] = {0};
        int used = round % 4 == 0 ? 1 : static_cast<int>(next() % 64) + 1;
        for (int i = 0; i < used; i++)
            coef[next() % 64] = static_cast<int16_t>(static_cast<int32_t>(next() % 32768) - 16384);
        if (round % 50 == 1) {
            /* The extremes: sums of 2^30, whose shifted value wraps in 16 bits. */
            for (int i = 0; i < 64; i++) {
                coef[i] = -32768;
                m[i] = static_cast<int16_t>(round % 100 == 1 ? -4096 : 4095);
            }
        }
        int8_t fast[64], ref[64];
        mdec_idct_fast(coef, m, fast);
        mdec_idct_reference(coef, m, ref);
        ASSERT_EQ(0, std::memcmp(fast, ref, 64)) << "round " << round;
    }
}

TEST_F(MdecDecode, ShortColourInputEndsWithItsCode)
{
    const std::vector<uint16_t> mb = dc_macroblock(1, 2, 3);
    for (int extra = 0; extra <= 5; extra++) {
        SCOPED_TRACE(extra);
        std::vector<uint16_t> h;
        for (int i = 0; i < 2; i++)
            h.insert(h.end(), mb.begin(), mb.end());
        h.insert(h.end(), mb.begin(), mb.begin() + 2 * extra); /* blocks of the third */
        decode(3, h);
        EXPECT_EQ(read_output().size(), 2u * 512u);
        MdecDebugState s = state();
        EXPECT_EQ(s.decode_status, extra == 0 ? 1u : 2u + static_cast<uint32_t>(extra));
        EXPECT_EQ(s.units_done, 2u);
        EXPECT_EQ(s.block_decodes, 12u + static_cast<uint32_t>(extra));
        EXPECT_EQ(s.consumed, h.size());
    }
}

TEST_F(MdecDecode, TrailingEndsMakeOneMoreBlock)
{
    /* Monochrome: the last 0xFE00 serves as a first coefficient (d = -512, s = 63). */
    decode(1, {first(0, 5), END, END, END}, true);
    std::vector<uint8_t> out = read_output();
    ASSERT_EQ(out.size(), 128u);
    EXPECT_EQ(state().units_done, 2u);
    int16_t coef[64] = {-16384}; /* -512 * 8 * 16 + 8, clamped */
    int8_t expect[64];
    std::vector<int16_t> m = used_table(dc_table());
    mdec_idct_reference(coef, m.data(), expect);
    EXPECT_EQ(0, std::memcmp(out.data() + 64, expect, 64));

    /* Colour: the same tail is a Cr block, and the decode ends with code 3. */
    std::vector<uint16_t> h = dc_macroblock(0, 0, 0);
    h.push_back(END);
    h.push_back(END);
    decode(2, h);
    EXPECT_EQ(read_output().size(), 768u);
    EXPECT_EQ(state().decode_status, 3u);
}

TEST_F(MdecDecode, MonochromeDepthsGiveTheSameBytes)
{
    std::vector<std::vector<uint8_t>> outs;
    for (int depth : {0, 1}) {
        decode(depth, {first(0, -20), END});
        outs.push_back(read_output());
    }
    ASSERT_EQ(outs[0].size(), 64u);
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(outs[0][0], 128 - 20); /* unsigned: sample + 128 */
}

TEST_F(MdecDecode, CommandWithNoWordsDecodesNothing)
{
    uint32_t before = mdec_get_decode_count();
    word(decode_cmd(2, 0));
    EXPECT_EQ(mdec_get_decode_count(), before);
    EXPECT_EQ(status() & (1u << 29), 0u); /* not collecting */
    EXPECT_FALSE(mdec_dma_read_ready());
}

} // namespace
