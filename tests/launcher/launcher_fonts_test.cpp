// The launcher's font atlas: the main font's glyph ranges, the fallback to
// ImGui's own font, the rasteriser density, and emoji sprites copied into
// their custom glyphs. Built headless: no GL texture is made.
#include "launcher/launcher_emoji_sprites.h"
#include "launcher/launcher_fonts.h"
#include "launcher/telvar_emoji.h"
#include "platform_fixture.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

namespace {

using launcher_test::Rgba;

// Builds font atlases in a fresh ImGui context for each test and reads the result back from the
// atlas: fonts, their settings, glyphs and pixels. Lookups use FindGlyphNoFallback, which gives
// null for an absent glyph where the ordinary lookup would return a substitute. The emoji sprites
// are globals outside the context, so the fixture has to clear them itself. Building again on the
// same atlas replaces the earlier fonts, and pointers to them must be fetched anew.
const char kSystemFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class LauncherFontsTest : public ::testing::Test {
protected:
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override
    {
        // The sprites would otherwise carry over into the next test, along with glyph indices that
        // belong to an atlas destroyed here.
        launcher_emoji_sprites_clear();
        ImGui::DestroyContext();
    }
    // Belongs to the current context, so it is usable only between SetUp and TearDown.
    ImFontAtlas *atlas() { return ImGui::GetIO().Fonts; }
};

TEST_F(LauncherFontsTest, WithoutItsFontFilesTheLauncherUsesImguisFontAtItsSize)
{
    // Two paths that do not exist and two empty names: neither kind adds a font, which leaves the
    // built-in one alone in the atlas.
    LauncherFontFiles files{"/nonexistent/Lato.ttf", "", "/nonexistent/symbols.ttf", ""};
    launcher_fonts_build(atlas(), files, 18.0f, 0.0f);
    ASSERT_EQ(atlas()->Fonts.Size, 1);
    EXPECT_FLOAT_EQ(atlas()->Fonts[0]->FontSize, 18.0f);
    EXPECT_TRUE(atlas()->IsBuilt());
    EXPECT_FLOAT_EQ(atlas()->ConfigData[0].RasterizerDensity, 1.0f) << "a scale not above 0 rasterises at 1";
}

TEST_F(LauncherFontsTest, TheMainFontCoversLatin1AndThePunctuationRangeOnly)
{
    if (!std::filesystem::exists(kSystemFont))
        GTEST_SKIP() << "no DejaVu Sans on this machine to stand in for the main font";
    LauncherFontFiles files{kSystemFont, "", "", ""};
    launcher_fonts_build(atlas(), files, 18.0f, 2.0f);
    ASSERT_EQ(atlas()->Fonts.Size, 1);
    ImFont *font = atlas()->Fonts[0];
    EXPECT_FLOAT_EQ(atlas()->ConfigData[0].RasterizerDensity, 2.0f);
    EXPECT_EQ(atlas()->ConfigData[0].OversampleH, 2);
    EXPECT_EQ(atlas()->ConfigData[0].OversampleV, 2);
    EXPECT_NE(font->FindGlyphNoFallback(0x00E9), nullptr); // é
    EXPECT_NE(font->FindGlyphNoFallback(0x2026), nullptr); // …
    EXPECT_EQ(font->FindGlyphNoFallback(0x0101), nullptr) << "Latin Extended-A is not in the main ranges";
    // The file itself does contain this arrow, as the merge below proves, so null here comes from
    // the range limit and not from a gap in the font.
    EXPECT_EQ(font->FindGlyphNoFallback(0x2190), nullptr) << "arrows come from the symbol font";

    // The same file merged as the symbol font brings its arrows in.
    files.symbols = kSystemFont;
    launcher_fonts_build(atlas(), files, 18.0f, 1.0f);
    ASSERT_EQ(atlas()->Fonts.Size, 1) << "merged, not a font of its own";
    EXPECT_NE(atlas()->Fonts[0]->FindGlyphNoFallback(0x2190), nullptr);
}

// The fonts the build puts beside the product, as the launcher loads them:
// every file is read, and each brings the characters of its slot.
TEST_F(LauncherFontsTest, TheShippedFontsEachLoadAndCoverTheirRanges)
{
    const LauncherFontFiles files = launcher_fonts_in(KORVANE_SHIPPED_FONTS_DIR);
    for (const std::string *file : {&files.main, &files.japanese, &files.symbols, &files.emoji})
        ASSERT_TRUE(std::filesystem::is_regular_file(*file)) << *file << " is not beside the product";
    launcher_fonts_build(atlas(), files, 18.0f, 1.0f);
    // ImGui keeps one configuration entry for each source merged into a font, so four files give
    // four entries, though all their glyphs are looked up in Fonts[0].
    ASSERT_EQ(atlas()->ConfigData.Size, 4) << "a font file was not read";
    ASSERT_TRUE(atlas()->IsBuilt());
    const ImFont *font = atlas()->Fonts[0];
    struct Glyph {
        // Has to be ImGui's 32-bit variant: the emoji values below, such as 0x1F3AE, do not fit in
        // 16 bits.
        ImWchar code_point;
        const char *from;
    };
    const Glyph glyphs[] = {
        {0x00E9, "main: Latin-1"},          {0x2014, "main: the em dash"},
        {0x2026, "main: the ellipsis"},     {0x3042, "Japanese: hiragana"},
        {0x6F22, "Japanese: a kanji"},      {0x30FC, "Japanese: the long vowel mark"},
        {0x2192, "symbols: an arrow"},      {0x2713, "symbols: the check mark"},
        {0x25B6, "symbols: a triangle"},    {0x1F3AE, "emoji: the game controller"},
        {0x1F600, "emoji: a face"},
    };
    for (const Glyph &g : glyphs)
        EXPECT_NE(font->FindGlyphNoFallback(g.code_point), nullptr) << g.from;
    EXPECT_EQ(font->FindGlyphNoFallback(0x0101), nullptr) << "Latin Extended-A is not in the main ranges";
}

TEST_F(LauncherFontsTest, ARenderedSpriteBecomesAGlyphWithItsPixelsInTheAtlas)
{
    TempCwd cwd;
    // A flag sheet whose US cell is solid red renders the US flag sprite.
    Rgba sheet(52, 52);
    // The sheet is a 26 by 26 grid of 2-pixel cells, 52 pixels a side. The first letter picks the
    // row and the second the column, so US fills x 36 to 37 and y 40 to 41.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            sheet.set(('S' - 'A') * 2 + x, ('U' - 'A') * 2 + y, 255, 0, 0, 255);
    ASSERT_TRUE(sheet.write_png("flags.png"));
    ASSERT_EQ(telvar_emoji_flags_load("flags.png"), 1);
    // A private-use code point, so it cannot clash with a real character in the font.
    const uint32_t kCodePoint = 0xF0000;
    // Queued by hand in its unrendered state, with no pixels yet. The text is the regional
    // indicators U and S in UTF-8, and the dirty flag set next announces the new entry to the
    // build.
    g_emoji_sprites.push_back({kCodePoint, "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", nullptr, 0, 0, false, -1});
    g_emoji_atlas_dirty = true;

    launcher_fonts_build(atlas(), LauncherFontFiles{}, 18.0f, 1.0f);
    EXPECT_FALSE(g_emoji_atlas_dirty);
    EXPECT_EQ(g_emoji_sprite_px, 18);
    const LauncherEmojiSprite &s = g_emoji_sprites[0];
    ASSERT_TRUE(s.rendered);
    EXPECT_EQ(s.height, 18);
    EXPECT_EQ(g_emoji_sprite_bytes, static_cast<size_t>(s.width) * s.height * 4);
    const ImFontGlyph *glyph = atlas()->Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(kCodePoint));
    ASSERT_NE(glyph, nullptr);
    // The advance is one pixel wider than the sprite, which leaves a gap before the next glyph.
    EXPECT_FLOAT_EQ(glyph->AdvanceX, static_cast<float>(s.width + 1));
    const ImFontAtlasCustomRect *rect = atlas()->GetCustomRectByIndex(s.glyph_rect);
    ASSERT_NE(rect, nullptr);
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    atlas()->GetTexDataAsRGBA32(&pixels, &w, &h);
    // Address of the sprite's centre pixel: row times atlas width plus column, times 4 bytes. With
    // a height of 18 the row is rect->Y + 9.
    const unsigned char *p = pixels + (static_cast<size_t>(rect->Y + s.height / 2) * w + rect->X + s.width / 2) * 4;
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[3], 255);

    // The same size again: the sprite is not rendered anew.
    const unsigned char *kept = s.pixels;
    launcher_fonts_build(atlas(), LauncherFontFiles{}, 18.0f, 1.0f);
    // The same pointer shows that the pixel buffer was reused; a new rendering would have to
    // replace it.
    EXPECT_EQ(g_emoji_sprites[0].pixels, kept);
}

}  // namespace
