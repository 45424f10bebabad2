// Emoji sequences in launcher text, the flag sheet and the colour font.
#include "launcher/telvar_emoji.h"
#include "platform_fixture.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

using launcher_test::Rgba;
using launcher_test::ScopedEnv;

namespace {

// Tests the emoji code at three levels: finding the next sequence in a text, drawing flags from a
// sheet of cells, and drawing through the colour font. utf8() builds the input by encoding code
// points in one to four bytes, so 0x1F600 becomes F0 9F 98 80. flag_sheet() paints a sheet that a
// test writes as a PNG and loads. The loaded sheet outlives the load call and even a refused later
// load, so each test that relies on a sheet loads its own first. The font tests skip when the font
// file is not installed.
std::string utf8(std::initializer_list<uint32_t> cps)
{
    std::string s;
    for (uint32_t cp : cps) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return s;
}

// Tells a drawn image from a blank one. A pixel takes four bytes with alpha last, hence the offset
// i * 4 + 3; an image of zero size returns false without reading pixels.
bool any_alpha(const TelvarEmojiImage &img)
{
    for (int i = 0; i < img.width * img.height; i++)
        if (img.pixels[i * 4 + 3] != 0)
            return true;
    return false;
}

// A sheet of 2 x 2 cells: US solid red; GB one blue pixel at half alpha.
Rgba flag_sheet(int width = 52, int height = 52)
{
    // The default 52 x 52 gives 26 columns and 26 rows of 2-pixel cells, one cell for each pair of
    // letters.
    Rgba sheet(width, height);
    // The first letter picks the row and the second the column: US is row 20, column 18, so its
    // pixels are x 36 to 37 and y 40 to 41.
    const int us_row = 'U' - 'A', us_col = 'S' - 'A';
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            sheet.set(us_col * 2 + x, us_row * 2 + y, 255, 0, 0, 255);
    // Row 6, column 1: only the top left pixel of the cell, x 2 and y 12, is painted, which the
    // averaging check relies on.
    sheet.set(('B' - 'A') * 2, ('G' - 'A') * 2, 0, 0, 255, 128);
    return sheet;
}

// Regional indicators run from 0x1F1E6 for A, so U is 20 further on at 0x1F1FA and S 18 further on
// at 0x1F1F8. Each takes four bytes, which makes a flag eight.
const std::string kUs = utf8({0x1F1FA, 0x1F1F8});
const std::string kFr = utf8({0x1F1EB, 0x1F1F7});

}  // namespace

// Positions and lengths are counted in bytes, not code points. The family row has three people of
// 4 bytes and two joiners of 3, so 4 + 3 + 4 + 3 + 4 = 18. Where a continuation is not valid, the
// sequence ends before it: a trailing joiner leaves 4 bytes, not 7.
TEST(TelvarEmojiScan, FindsWholeSequences)
{
    // Tag characters are ASCII codes raised by 0xE0000, so 0xE0067 is the tag for g. The full row
    // has seven code points of 4 bytes, 28 in all; without the closing 0xE007F only the first 4
    // bytes count.
    const uint32_t tag_g = 0xE0067, tag_b = 0xE0062, tag_e = 0xE0065, tag_n = 0xE006E;
    struct Case {
        const char *what;
        std::string text;
        size_t start;
        int found;
        size_t at, length;
    } cases[] = {
        {"heart alone is text", utf8({0x2764}), 0, 0, 0, 0},
        {"heart with VS16", utf8({0x2764, 0xFE0F}), 0, 1, 0, 6},
        {"copyright alone", utf8({0xA9}), 0, 0, 0, 0},
        {"copyright with VS16", utf8({0xA9, 0xFE0F}), 0, 1, 0, 5},
        {"text-default, VS16 and a skin tone", utf8({0x261D, 0xFE0F, 0x1F3FB}), 0, 1, 0, 10},
        {"thumbs up with a skin tone", utf8({0x1F44D, 0x1F3FD}), 0, 1, 0, 8},
        {"thumbs up, VS16, skin tone", utf8({0x1F44D, 0xFE0F, 0x1F3FD}), 0, 1, 0, 11},
        {"a skin tone takes no second one", utf8({0x1F3FB, 0x1F3FC}), 0, 1, 0, 4},
        {"the second skin tone on its own", utf8({0x1F3FB, 0x1F3FC}), 4, 1, 4, 4},
        {"keycap with VS16", utf8({'#', 0xFE0F, 0x20E3}), 0, 1, 0, 7},
        {"keycap without VS16", utf8({'#', 0x20E3}), 0, 1, 0, 4},
        {"hash alone", "#", 0, 0, 0, 0},
        {"digit and VS16 without the keycap", utf8({'7', 0xFE0F}), 0, 0, 0, 0},
        {"flag pair", kUs, 0, 1, 0, 8},
        {"lone indicator", utf8({0x1F1FA}), 0, 1, 0, 4},
        {"three indicators: a pair first", utf8({0x1F1FA, 0x1F1F8, 0x1F1EC}), 0, 1, 0, 8},
        {"three indicators: then a single", utf8({0x1F1FA, 0x1F1F8, 0x1F1EC}), 8, 1, 8, 4},
        {"indicator takes no skin tone", utf8({0x1F1FA, 0x1F3FB}), 0, 1, 0, 4},
        {"tag sequence", utf8({0x1F3F4, tag_g, tag_b, tag_e, tag_n, tag_g, 0xE007F}), 0, 1, 0, 28},
        {"tags without the cancel tag", utf8({0x1F3F4, tag_g, tag_b, tag_e, tag_n, tag_g}), 0, 1, 0, 4},
        {"cancel tag alone is not taken", utf8({0x1F3F4, 0xE007F}), 0, 1, 0, 4},
        {"family", utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), 0, 1, 0, 18},
        {"trailing joiner left out", utf8({0x1F468, 0x200D}), 0, 1, 0, 4},
        {"joiner before a letter left out", utf8({0x1F468, 0x200D, 'a'}), 0, 1, 0, 4},
        {"joined text-default with VS16", utf8({0x1F3F3, 0xFE0F, 0x200D, 0x26A7, 0xFE0F}), 0, 1, 0, 16},
        {"joined text-default without VS16", utf8({0x1F3F3, 0xFE0F, 0x200D, 0x26A7}), 0, 1, 0, 7},
        {"from offset 0", utf8({'a', 0x1F600, 'b'}), 0, 1, 1, 4},
        {"from offset 5", utf8({'a', 0x1F600, 'b'}), 5, 0, 0, 0},
        {"from inside a sequence", utf8({0x1F600, 0x1F601}), 1, 1, 4, 4},
        {"after malformed bytes", "\xFF\xC3" + utf8({0x1F600}), 0, 1, 2, 4},
        {"truncated at the end", "ab\xF0\x9F\x98", 0, 0, 0, 0},
        {"start past the end", utf8({0x1F600}), 9, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // No row expects 99, so an output that the call leaves unwritten fails in the rows that
        // find something.
        size_t at = 99, length = 99;
        ASSERT_EQ(telvar_emoji_scan(c.text.data(), c.text.size(), c.start, &at, &length), c.found);
        if (c.found) {
            EXPECT_EQ(at, c.at);
            EXPECT_EQ(length, c.length);
        }
    }
    size_t at = 0, length = 0;
    // A null text with a non-zero size and a null output both have to return 0 instead of being
    // dereferenced.
    EXPECT_EQ(telvar_emoji_scan(nullptr, 4, 0, &at, &length), 0);
    EXPECT_EQ(telvar_emoji_scan(kUs.data(), kUs.size(), 0, nullptr, &length), 0);
}

TEST(TelvarEmojiFlags, ReadsExactlyTwoRegionalIndicators)
{
    char a = 0, b = 0;
    ASSERT_EQ(telvar_emoji_flags_code(kUs.data(), kUs.size(), &a, &b), 1);
    EXPECT_EQ(a, 'U');
    EXPECT_EQ(b, 'S');
    // A and Z are the two ends of the indicator range, where an off-by-one in the bounds would
    // show.
    const std::string az = utf8({0x1F1E6, 0x1F1FF});
    ASSERT_EQ(telvar_emoji_flags_code(az.data(), az.size(), &a, &b), 1);
    EXPECT_EQ(a, 'A');
    EXPECT_EQ(b, 'Z');
    // The second text is 8 bytes long like a real pair, so a check of the length alone would
    // accept it. The third starts with U+1F1E5, one below the indicator for A. The others hold
    // three indicators and one.
    for (const std::string &text : {utf8({0x1F1FA, 0x1F1F8, 0x1F1EC}), utf8({0x1F1FA, 'a', 'b', 'c', 'd'}),
                                    std::string("\xF0\x9F\x87\xA5\xF0\x9F\x87\xA6"), utf8({0x1F1FA})}) {
        EXPECT_EQ(telvar_emoji_flags_code(text.data(), text.size(), &a, &b), 0);
    }
}

TEST(TelvarEmojiFlags, SheetCellsScaleWithAlphaWeightedColour)
{
    TempCwd cwd;
    ASSERT_TRUE(flag_sheet().write_png("flags.png"));
    ASSERT_EQ(telvar_emoji_flags_load("flags.png"), 1);
    EXPECT_EQ(telvar_emoji_flags_available(), 1);
    EXPECT_EQ(telvar_emoji_flags_has('U', 'S'), 1);
    // Lower case letters name the same cell as upper case ones.
    EXPECT_EQ(telvar_emoji_flags_has('u', 's'), 1);
    EXPECT_EQ(telvar_emoji_flags_has('G', 'B'), 1);
    EXPECT_EQ(telvar_emoji_flags_has('F', 'R'), 0);
    EXPECT_EQ(telvar_emoji_flags_has('1', 'S'), 0);

    TelvarEmojiImage img;
    ASSERT_EQ(telvar_emoji_flags_render('U', 'S', 4, &img), 1);
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(img.height, 4);
    // The cell grows from 2 to 4 pixels. Its neighbours are unpainted, so blending them in at the
    // border would lower the alpha below 255.
    for (int i = 0; i < 16; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(img.pixels[i * 4 + 0], 255);
        EXPECT_EQ(img.pixels[i * 4 + 1], 0);
        EXPECT_EQ(img.pixels[i * 4 + 3], 255);
    }
    // Freeing also resets the fields, so the same image can be passed to the next render.
    telvar_emoji_free(&img);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);

    // Height 1 averages the whole 2 x 2 cell: the colour is the visible
    // pixel's own, the alpha a quarter of its alpha.
    ASSERT_EQ(telvar_emoji_flags_render('g', 'b', 1, &img), 1);
    ASSERT_EQ(img.width, 1);
    EXPECT_EQ(img.pixels[0], 0);
    // An average that ignored alpha would count the three unpainted pixels as black and give about
    // 255 / 4 = 64.
    EXPECT_EQ(img.pixels[2], 255);
    // 128 spread over four pixels is 32.
    EXPECT_EQ(img.pixels[3], 32);
    telvar_emoji_free(&img);

    // A pair the sheet holds is drawn from it at any requested height.
    ASSERT_EQ(telvar_emoji_render(kUs.data(), kUs.size(), 32, &img), 1);
    EXPECT_EQ(img.width, 32);
    EXPECT_EQ(img.height, 32);
    EXPECT_EQ(img.pixels[0], 255);
    telvar_emoji_free(&img);

    // An absent pair, a character that is no letter and a height of zero each fail without leaving
    // pixels behind.
    EXPECT_EQ(telvar_emoji_flags_render('F', 'R', 8, &img), 0);
    EXPECT_EQ(telvar_emoji_flags_render('U', '!', 8, &img), 0);
    EXPECT_EQ(telvar_emoji_flags_render('U', 'S', 0, &img), 0);
    EXPECT_EQ(img.pixels, nullptr);
    telvar_emoji_free(nullptr);
}

TEST(TelvarEmojiFlags, ASheetOfTheWrongShapeIsRefusedAndThePreviousStays)
{
    TempCwd cwd;
    ASSERT_TRUE(flag_sheet().write_png("good.png"));
    // Loads a good sheet first, so that there is a known one to keep whatever ran before.
    ASSERT_EQ(telvar_emoji_flags_load("good.png"), 1);
    // 50 pixels do not divide into 26 columns.
    Rgba narrow = flag_sheet(50, 52);
    narrow.set(0, 0, 1, 1, 1, 255); // would make AA present
    ASSERT_TRUE(narrow.write_png("narrow.png"));
    // 13 pixels are fewer than 26 columns, so a cell would be less than one pixel wide.
    ASSERT_TRUE(Rgba(13, 13).write_png("small.png"));
    for (const char *path : {"narrow.png", "small.png", "missing.png"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(telvar_emoji_flags_load(path), 0);
        // US still present and AA still absent together show that nothing of the refused sheet was
        // taken over.
        EXPECT_EQ(telvar_emoji_flags_has('U', 'S'), 1);
        EXPECT_EQ(telvar_emoji_flags_has('A', 'A'), 0);
    }
}

// Base of the tests that need the installed font. The member font_ is set when the fixture is
// constructed, before SetUp and the test body, so the variable is in place at the first use of the
// font. A skip in SetUp keeps the body from running.
class TelvarEmojiFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"))
            GTEST_SKIP() << "the colour emoji font (Debian package fonts-noto-color-emoji) is not installed";
    }
    // The font is chosen once per process: every test that can be first
    // names a missing file, so the choice always falls through to the
    // installed candidate.
    ScopedEnv font_{"TELVAR_UI_EMOJI_FONT", "/nonexistent/emoji-font.ttf"};
};

TEST_F(TelvarEmojiFontTest, RendersAColourEmojiAtTheRequestedHeight)
{
    EXPECT_EQ(telvar_emoji_backend_available(), 1);
    EXPECT_STREQ(telvar_emoji_backend_name(), "freetype+harfbuzz");
    const std::string grin = utf8({0x1F600});
    TelvarEmojiImage img;
    ASSERT_EQ(telvar_emoji_render(grin.data(), grin.size(), 32, &img), 1);
    EXPECT_EQ(img.height, 32);
    // The height is exact, but the width follows the glyph's own proportions, hence a range.
    EXPECT_GE(img.width, 28);
    EXPECT_LE(img.width, 40);
    EXPECT_TRUE(any_alpha(img));
    // The face is yellow: somewhere a fully opaque pixel is much more red
    // than blue.
    bool yellow = false;
    // Stops at the first match. Testing for high red and low blue also guards the channel order,
    // since swapped channels would not pass as yellow.
    for (int i = 0; i < img.width * img.height && !yellow; i++) {
        const uint8_t *p = img.pixels + i * 4;
        yellow = p[3] == 255 && p[0] > 200 && p[2] < 100;
    }
    EXPECT_TRUE(yellow);
    telvar_emoji_free(&img);
}

TEST_F(TelvarEmojiFontTest, AJoinedSequenceIsShapedIntoOneGlyph)
{
    const std::string one = utf8({0x1F468});
    const std::string family = utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
    TelvarEmojiImage a, b;
    ASSERT_EQ(telvar_emoji_render(one.data(), one.size(), 24, &a), 1);
    ASSERT_EQ(telvar_emoji_render(family.data(), family.size(), 24, &b), 1);
    // Three separate glyphs side by side would make a wider image than one person does; equal
    // widths mean that the joiners were applied.
    EXPECT_EQ(b.width, a.width);
    EXPECT_TRUE(any_alpha(b));
    telvar_emoji_free(&a);
    telvar_emoji_free(&b);
}

TEST_F(TelvarEmojiFontTest, AFlagMissingFromTheSheetComesFromTheFont)
{
    TempCwd cwd;
    ASSERT_TRUE(flag_sheet().write_png("flags.png"));
    ASSERT_EQ(telvar_emoji_flags_load("flags.png"), 1);
    // A precondition: without a French cell in the sheet, a successful render below can only come
    // from the font.
    ASSERT_EQ(telvar_emoji_flags_has('F', 'R'), 0);
    TelvarEmojiImage img;
    ASSERT_EQ(telvar_emoji_render(kFr.data(), kFr.size(), 20, &img), 1);
    EXPECT_EQ(img.height, 20);
    EXPECT_TRUE(any_alpha(img));
    telvar_emoji_free(&img);
}

TEST_F(TelvarEmojiFontTest, FailuresLeaveTheImageZeroed)
{
    const std::string grin = utf8({0x1F600});
    TelvarEmojiImage img;
    // Starts from non-zero sizes, so the zeros checked below must have been written by the failing
    // call. The pixel pointer is null, as no buffer is owned yet.
    img.width = 7, img.height = 7, img.pixels = nullptr;
    EXPECT_EQ(telvar_emoji_render("abc", 3, 16, &img), 0) << "no glyph for plain letters";
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 0);
    EXPECT_EQ(telvar_emoji_render(grin.data(), grin.size(), 0, &img), 0);
    // A valid pointer with length 0 and a null pointer with length 4 are separate cases, and both
    // are refused.
    EXPECT_EQ(telvar_emoji_render(grin.data(), 0, 16, &img), 0);
    EXPECT_EQ(telvar_emoji_render(nullptr, 4, 16, &img), 0);
    EXPECT_EQ(telvar_emoji_render(grin.data(), grin.size(), 16, nullptr), 0);
}
