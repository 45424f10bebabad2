// Emoji text: the display and stored forms, the sprite limits, and the edit
// field callback in an ImGui context without a window.
#include "launcher/launcher_emoji_sprites.h"
#include "launcher/launcher_emoji_text.h"
#include "launcher/telvar_emoji.h"
#include "screens_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char kGrin[] = "\xF0\x9F\x98\x80";                   // U+1F600
const char kFlagUs[] = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";  // U+1F1FA U+1F1F8
// Sprites get code points from the private use area starting at U+F0000, in the order they are
// made: index 0 is U+F0000 and index 1 is U+F0001.
const char kSprite0[] = "\xF3\xB0\x80\x80";                // U+F0000
const char kSprite1[] = "\xF3\xB0\x80\x81";                // U+F0001

// Every test starts and ends without sprites.
class EmojiTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        launcher_emoji_sprites_clear();
        g_emoji_sprite_px = 18;
    }
    void TearDown() override { launcher_emoji_sprites_clear(); }
    // A sprite for the sequence as the font build leaves one: rendered
    // (without pixels: nothing draws here) or not.
    static void add_sprite(const char *sequence, bool rendered = true)
    {
        LauncherEmojiSprite s{};
        // The code point and the lookup entry both use the list's size before the push, which is
        // the index the new sprite is about to get. Adding the sprite first would leave the lookup
        // one too high.
        s.code_point = 0xF0000 + static_cast<uint32_t>(g_emoji_sprites.size());
        s.text = sequence;
        s.rendered = rendered;
        s.glyph_rect = -1;
        g_emoji_lookup[sequence] = static_cast<int>(g_emoji_sprites.size());
        g_emoji_sprites.push_back(s);
    }
    static std::string display(const std::string &text, size_t capacity = 1024)
    {
        // The buffer is filled with '#' beforehand, and the result is read up to its terminator,
        // so the filling does not show up in the comparisons.
        std::string out(capacity + 8, '#');
        emoji_display(text.c_str(), out.data(), capacity);
        EXPECT_EQ(out[capacity + 1], '#') << "written past the capacity";
        return out.c_str();
    }
    static std::string restore(const std::string &text, size_t capacity = 1024)
    {
        std::string out(capacity + 8, '#');
        emoji_restore(text.c_str(), out.data(), capacity);
        EXPECT_EQ(out[capacity + 1], '#') << "written past the capacity";
        return out.c_str();
    }
};

}  // namespace

TEST_F(EmojiTextTest, TextWithoutEmojiIsCopiedWithinTheCapacity)
{
    EXPECT_EQ(display("Player One"), "Player One");
    // The capacity includes the terminator: 6 leaves room for five letters, and 1, as below, for
    // none.
    EXPECT_EQ(display("abcdefgh", 6), "abcde");
    EXPECT_EQ(display("", 16), "");
    EXPECT_EQ(display("abc", 1), "");
    EXPECT_EQ(restore("abcdefgh", 6), "abcde");
    EXPECT_TRUE(g_emoji_sprites.empty());
}

TEST_F(EmojiTextTest, RestoreTurnsOnlyExistingSpriteCodePointsBack)
{
    const std::string text = std::string("a") + kSprite0 + "b";
    EXPECT_EQ(restore(text), text) << "no sprite: the 4 bytes are copied";
    add_sprite(kFlagUs);
    EXPECT_EQ(restore(text), std::string("a") + kFlagUs + "b");
    EXPECT_EQ(restore(std::string(kSprite1) + kSprite0), std::string(kSprite1) + kFlagUs)
        << "U+F0001 has no sprite yet";
    // Other 4-byte characters, 2- and 3-byte characters, stray continuation
    // bytes and a lead at the very end are copied as they are.
    const std::string mixed = std::string(kGrin) + "\xC3\xA9\xE2\x80\x94\x80z\xF0";
    // The final F0 announces a character of four bytes, but the string ends right after it. Taking
    // the lead at its word would read past the terminator.
    EXPECT_EQ(restore(mixed), mixed);
}

TEST_F(EmojiTextTest, RestoreStopsBeforeAPieceThatDoesNotFit)
{
    add_sprite(kFlagUs); // 8 bytes where the code point took 4
    // 1015 letters and the 8 bytes of the flag make 1023, which with the terminator fills the 1024
    // bytes exactly.
    const std::string head(1015, 'a');
    EXPECT_EQ(restore(head + kSprite0), head + kFlagUs) << "ends exactly at byte 1023";
    const std::string longer(1020, 'a');
    // 1020 + 8 is 1028, past the 1023 usable bytes. The "b" alone would still fit, but copying
    // stops at the first piece that does not, so nothing after a gap is written.
    EXPECT_EQ(restore(longer + kSprite0 + "b"), longer) << "the sequence would pass byte 1023";
    EXPECT_EQ(restore(std::string("ab") + "\xC3\xA9", 4), "ab") << "a character is never split";
    EXPECT_EQ(restore(std::string("ab") + kGrin, 6), "ab");
}

TEST_F(EmojiTextTest, DisplayShowsEachReadySpriteAsItsCodePoint)
{
    // The order matters: the grin becomes index 0 and so kSprite0, the flag index 1 and so
    // kSprite1.
    add_sprite(kGrin);
    add_sprite(kFlagUs);
    const std::string text = std::string("hi ") + kGrin + " and " + kFlagUs + kGrin;
    EXPECT_EQ(display(text), std::string("hi ") + kSprite0 + " and " + kSprite1 + kSprite0);
    EXPECT_EQ(g_emoji_sprites.size(), 2u) << "known sequences make no new sprite";
    EXPECT_EQ(restore(display(text)), text);
    // A code point is written whole or not at all.
    EXPECT_EQ(display(std::string("ab") + kGrin + "c", 6), "ab");
    // Two letters and the 4-byte code point take 6 bytes and the terminator the seventh, so the
    // "c" is dropped. With capacity 6 the code point does not fit either.
    EXPECT_EQ(display(std::string("ab") + kGrin + "c", 7), std::string("ab") + kSprite0);
    // A sprite whose rendering failed shows its sequence as text, cut to fit.
    launcher_emoji_sprites_clear();
    g_emoji_sprite_px = 18;
    add_sprite(kFlagUs, false);
    EXPECT_EQ(display(std::string("x") + kFlagUs), std::string("x") + kFlagUs);
    // Six bytes are usable: the "x" and the first five of the flag's eight. Sequences shown as
    // text may be cut inside a character, unlike code points.
    EXPECT_EQ(display(std::string("x") + kFlagUs, 7), std::string("x") + std::string(kFlagUs, 5));
}

TEST_F(EmojiTextTest, WithoutASpriteSizeSequencesStayTextAndNoSpriteIsMade)
{
    g_emoji_sprite_px = 0;
    const std::string text = std::string("go ") + kGrin;
    EXPECT_EQ(display(text), text);
    EXPECT_TRUE(g_emoji_sprites.empty());
    // The lookup stays empty too, so the sequence is not marked as tried and can still get a
    // sprite once a size is set.
    EXPECT_TRUE(g_emoji_lookup.empty());
}

TEST_F(EmojiTextTest, ANewSequenceGetsOneSpriteWhetherOrNotItRenders)
{
    // The same sequence twice in one text must share a single sprite.
    const std::string text = std::string(kGrin) + "-" + kGrin;
    const std::string shown = display(text);
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_EQ(g_emoji_lookup.at(kGrin), 0);
    // A reference into the vector, which adding a sprite could invalidate. It is not read again
    // after the second display() below.
    const LauncherEmojiSprite &s = g_emoji_sprites[0];
    EXPECT_EQ(s.code_point, 0xF0000u);
    EXPECT_EQ(s.text, kGrin);
    EXPECT_EQ(s.glyph_rect, -1);
    // Whether the sprite renders depends on the machine's emoji font, so both outcomes are
    // checked, each by its own rules.
    if (s.rendered) {
        EXPECT_EQ(shown, std::string(kSprite0) + "-" + kSprite0);
        EXPECT_EQ(s.height, 18);
        EXPECT_TRUE(g_emoji_atlas_dirty);
        // Four bytes per pixel: a picture 18 wide and 18 high would count 18 * 18 * 4 = 1,296
        // bytes.
        EXPECT_EQ(g_emoji_sprite_bytes, static_cast<size_t>(s.width) * s.height * 4);
    } else {
        // No backend here: the sequence stays text and is not tried again.
        EXPECT_EQ(shown, text);
        EXPECT_EQ(g_emoji_sprite_bytes, 0u);
        EXPECT_EQ(display(text), text);
        EXPECT_EQ(g_emoji_sprites.size(), 1u);
    }
    // The skip comes last, so the checks above have already run and count even on a machine
    // without the font.
    if (!telvar_emoji_backend_available())
        GTEST_SKIP() << "no colour emoji font: the rendered sprite was not shown";
}

TEST_F(EmojiTextTest, PastTheSpriteCountOrPixelBudgetSequencesStayText)
{
    const std::string text = std::string("x") + kGrin;
    // Fills the list to one below the limit, 1,023 entries. They are unrendered and add nothing to
    // the byte count, so only the number of sprites is put to the test.
    for (int i = 0; i < LAUNCHER_EMOJI_MAX_SPRITES - 1; i++)
        add_sprite(("seq" + std::to_string(i)).c_str(), false);
    display(text);
    EXPECT_EQ(g_emoji_sprites.size(), 1024u) << "the 1,024th sprite is still made";
    EXPECT_EQ(g_emoji_lookup.count(kGrin), 1u);

    EXPECT_EQ(display(std::string("y") + kFlagUs), std::string("y") + kFlagUs);
    EXPECT_EQ(g_emoji_sprites.size(), 1024u);
    // A sequence refused for lack of room leaves no lookup entry, unlike one whose rendering
    // failed.
    EXPECT_EQ(g_emoji_lookup.count(kFlagUs), 0u);

    // Empties the list, so that from here on the byte budget is the only limit in play.
    launcher_emoji_sprites_clear();
    g_emoji_sprite_px = 18;
    g_emoji_sprite_bytes = LAUNCHER_EMOJI_MAX_SPRITE_BYTES + 1;
    EXPECT_EQ(display(text), text);
    EXPECT_TRUE(g_emoji_sprites.empty());
    // The budget is compared with the bytes already used, not with what the new sprite will add,
    // so the total may pass the limit by one sprite.
    g_emoji_sprite_bytes = LAUNCHER_EMOJI_MAX_SPRITE_BYTES;
    display(text);
    EXPECT_EQ(g_emoji_sprites.size(), 1u) << "at the budget's last byte a sprite is still made";
}

namespace {

// Needs the ImGui context of ScreensTest as well as a clean sprite list, so it sets up both, and
// clears the sprites before the base fixture goes.
class EmojiFieldTest : public launcher_test::ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        launcher_emoji_sprites_clear();
        g_emoji_sprite_px = 18;
    }
    void TearDown() override
    {
        launcher_emoji_sprites_clear();
        ScreensTest::TearDown();
    }
    void field()
    {
        // The callback runs after each edit and can change the text inside the field, so buf_ ends
        // up holding the sprite's code point and not the emoji that was typed.
        ImGui::InputText("##chat", buf_, sizeof buf_, ImGuiInputTextFlags_CallbackEdit, emoji_input_callback);
    }
    char buf_[256] = "";
};

}  // namespace

TEST_F(EmojiFieldTest, PastingALetterAnEmojiAndALetterLeavesOnePictureAndTheCursorAtTheEnd)
{
    // The sprite is entered by hand and marked as rendered, so the result does not depend on an
    // emoji font being installed.
    LauncherEmojiSprite s{};
    s.code_point = 0xF0000;
    s.text = kGrin;
    s.rendered = true;
    s.glyph_rect = -1;
    g_emoji_sprites.push_back(s);
    g_emoji_lookup[kGrin] = 0;

    // Draws the field once, so that its window exists when the ID is looked up in the next line.
    frame([&] { field(); });
    // The new variable hides the fixture's id() from its own initializer on, hence the this->.
    const ImGuiID id = this->id(window("screen"), {"##chat"});
    press(id, [&] { field(); }, 1);
    ASSERT_EQ(GImGui->ActiveId, id);
    // The emoji and its sprite both lie above U+FFFF, so ImGui must be built with 32-bit
    // characters for them to pass through the field.
    ImGui::GetIO().AddInputCharactersUTF8((std::string("a") + kGrin + "b").c_str());
    frame([&] { field(); });
    frame([&] { field(); });
    EXPECT_EQ(std::string(buf_), std::string("a") + kSprite0 + "b");
    const ImGuiInputTextState *state = ImGui::GetInputTextState(id);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetCursorPos(), 3) << "behind the last letter, the emoji one character";
    char stored[1024];
    // What is stored must be the real emoji: the code point has a meaning only together with the
    // current sprite list.
    emoji_restore(buf_, stored, sizeof stored);
    EXPECT_EQ(std::string(stored), std::string("a") + kGrin + "b");
    EXPECT_EQ(g_emoji_sprites.size(), 1u);
}
