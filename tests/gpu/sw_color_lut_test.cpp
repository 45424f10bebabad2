// sw_color_lut_test.cpp: the display colour table per screen kind.
#include "gpu/color_lut.h"

#include <gtest/gtest.h>

struct Rgb {
    uint8_t r, g, b;
};

// Looks up one 15-bit colour, with red in the low five bits, and returns its three 8-bit channels
// so that tests can compare them by name.
static Rgb entry(const ColorLut *lut, uint16_t c)
{
    Rgb out{};
    color_lut_map555(lut, c, &out.r, &out.g, &out.b);
    return out;
}

TEST(ColorLut, IdentityTableWidensChannelsAndIsPassThrough)
{
    ColorLut *lut = color_lut_create(nullptr);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(lut), 1);
    // 0x0421 holds 1 in each channel. Widening repeats the top bits at the bottom: 1 becomes (1 <<
    // 3) | (1 >> 2) = 8, and 31 becomes 248 | 7 = 255.
    const Rgb white = entry(lut, 0x7FFF), grey = entry(lut, 0x0421), red = entry(lut, 0x001F);
    // A channel cannot exceed 255, so the sum is reached only when all three are full.
    EXPECT_EQ(white.r + white.g + white.b, 3 * 255);
    EXPECT_EQ(grey.r, 8);
    EXPECT_EQ(grey.b, 8);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    color_lut_destroy(lut);
    // A null table is accepted and counts as not pass-through.
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

TEST(ColorLut, EachScreenKindRaisesBlackAndCapsWhiteAsItsModelSays)
{
    struct Case {
        int kind;
        int black;
        int white; // -1: not checked
    };
    const Case cases[] = {{1, 13, 246}, {2, 29, -1}, {3, 7, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const ColorLutParams params = {c.kind, -1.0, 0};
        ColorLut *lut = color_lut_create(&params);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(lut), 0);
        const Rgb black = entry(lut, 0);
        EXPECT_EQ(black.r, c.black);
        EXPECT_EQ(black.g, c.black);
        EXPECT_EQ(black.b, c.black);
        if (c.white >= 0) {
            const Rgb white = entry(lut, 0x7FFF);
            EXPECT_EQ(white.r, c.white);
            EXPECT_EQ(white.g, c.white);
            EXPECT_EQ(white.b, c.white);
        }
        // Bit 15 is the mask flag and not part of the colour, so 0x9234 and 0x1234 must map alike.
        const Rgb masked = entry(lut, 0x8000 | 0x1234), plain = entry(lut, 0x1234);
        EXPECT_EQ(masked.r, plain.r);
        EXPECT_EQ(masked.g, plain.g);
        EXPECT_EQ(masked.b, plain.b);
        color_lut_destroy(lut);
    }
}

TEST(ColorLut, StrengthRaisesTheGammaOfCrtButNotOfTrinitron)
{
    // Within each pair only the strength differs, so a difference in output can come from nothing
    // else.
    const ColorLutParams crt_plain = {1, -1.0, 0}, crt_strong = {1, 2.0, 0};
    const ColorLutParams tri_plain = {3, -1.0, 0}, tri_strong = {3, 2.0, 0};
    ColorLut *a = color_lut_create(&crt_plain), *b = color_lut_create(&crt_strong);
    ColorLut *c = color_lut_create(&tri_plain), *d = color_lut_create(&tri_strong);
    // 0x3DEF is 15 in each channel. Mid grey is used because a gamma curve leaves 0 and 1 where
    // they are and bends the values between them.
    EXPECT_GT(entry(a, 0x3DEF).g, entry(b, 0x3DEF).g) << "gamma 2.8 darkens mid grey";
    EXPECT_EQ(entry(c, 0x3DEF).g, entry(d, 0x3DEF).g);
    color_lut_destroy(a);
    color_lut_destroy(b);
    color_lut_destroy(c);
    color_lut_destroy(d);
}

TEST(ColorLut, ScreenKindNamesAreExactAndCaseSensitive)
{
    // 9 is a marker: a failed lookup must return 0 and leave the output alone.
    int kind = 9;
    EXPECT_EQ(screen_kind_from_name("CRT", &kind), 0);
    EXPECT_EQ(kind, 9);
    EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
    EXPECT_EQ(screen_kind_from_name("trinitron", &kind), 1);
    // The same number selects this screen in ColorLutParams in the tests above.
    EXPECT_EQ(kind, 3);
}
