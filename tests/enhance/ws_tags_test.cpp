// HUD tagging: the squash of fixed-size sprites (tagged, by screen third,
// left alone), the packet reader of the taggers and the three packet tag
// tables with their ageing and the GPU state load that clears them.
#include "ws_fixture.h"

#include "core/memory.h"
#include "enhance/ws_tags.h"
#include "test_bios.h"

#include <vector>

namespace {

class WsTags : public WsTest {
protected:
    /* A packet from guest address source passes through the GPU. */
    static void execute_from(uint32_t source)
    {
        // The source has to be set before the words are written, since a tag is found by the
        // address of the packet being executed. Command 0x68 is a one-pixel rectangle, complete
        // after two words.
        gpu_set_gp0_source(source);
        gpu_write_gp0(0x68000000u);
        gpu_write_gp0(0x01000100u);
    }
    static void sprite_tag(uint32_t key, int16_t anchor)
    {
        // The hook gets only the key in a register. The anchor is put in guest memory first, at
        // the address that gpu_ws_configure() was given, and the cast keeps a negative anchor in
        // the low 16 bits.
        psx_write_word(ANCHOR, (uint16_t)anchor);
        CPUState cpu{};
        test_bios_install_accessors(&cpu);
        cpu.gpr[4] = key;
        psx_ws_sprite_tag(&cpu);
    }
    /* Words of a textured rectangle (0x64) at the packet after LIST. */
    static std::vector<uint32_t> put_rect(uint32_t u, uint32_t w, uint32_t h)
    {
        // The words are colour and command, position (16, 16), CLUT with u in the lowest byte, and
        // height over width. The caller keeps the returned copy to search the tag tables with.
        const std::vector<uint32_t> words = {0x64808080u, 0x00100010u, 0x7FC00000u | u, h << 16 | w};
        for (size_t i = 0; i < words.size(); i++)
            psx_write_word(LIST + 4 + 4 * (uint32_t)i, words[i]);
        return words;
    }
    static const WsPacketTag *find(WsPacketTagTable table, const std::vector<uint32_t> &words)
    {
        // A lookup needs both the address and the words, as for a packet being executed. The
        // address is fixed to where put_rect() writes.
        return ws_packet_tag_find(table, LIST + 4, words.data(), (int)words.size());
    }
};

struct SpriteCase {
    const char *name;
    int hud_squash;
    int32_t x, size, expect_x, expect_size; // expect_size 0: left alone
};

TEST_F(WsTags, FixedSizeSpritesSquashTowardTheirScreenThird)
{
    // Offsets from the anchor and sizes become (n x 3 + 2) / 4. At 300 the anchor is 320: 20 gives
    // 15, so x is 305. At 150 it is 160: 10 gives 8, so x is 152. At 8 it is 0, so x is 6. Size 16
    // gives 12, and size 1 stays 1 instead of vanishing.
    const SpriteCase cases[] = {
        {"16 at 300, right third", 1, 300, 16, 305, 12},
        {"16 at 150, middle third", 1, 150, 16, 152, 12},
        {"16 at 8, left third", 1, 8, 16, 6, 12},
        {"1 at 319", 1, 319, 1, 319, 1},
        {"8 at 10 without HUD squash", 0, 10, 8, 10, 0},
    };
    for (const SpriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        gpu_ws_reset();
        gpu_ws_configure(16, 9, 0, c.hud_squash, 1);
        // Declaring the frame 2D gets it widened without any tag, overhang or projection. Without
        // this line every row would be left alone, as the check after the loop shows.
        gpu_ws_set_full_2d(1);
        int32_t x = c.x;
        // The new size is the return value and the new position is written through the pointer.
        // When the result is 0, x must be unchanged.
        EXPECT_EQ(ws_sprt_fixed_transform(&x, 100, c.size), c.expect_size);
        EXPECT_EQ(x, c.expect_x);
    }
    // A frame shown 4:3 leaves every sprite alone.
    gpu_ws_reset();
    gpu_ws_configure(16, 9, 0, 1, 1);
    int32_t x = 300;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 100, 16), 0);
    EXPECT_EQ(x, 300);
}

TEST_F(WsTags, ATaggedSpriteSquashesAboutItsAnchor)
{
    // HUD squash is off here, which leaves untagged sprites alone, so the squash below can come
    // only from the tag.
    gpu_ws_configure(16, 9, ANCHOR, 0, 1);
    gpu_ws_set_full_2d(1);
    sprite_tag(LIST, 100);
    // The tag is made with the address of the list node, and the packet starts one word later,
    // after the node's header.
    execute_from(LIST + 4);
    int32_t anchor = 0;
    ASSERT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, 100);
    int32_t x = 120, left = 80;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 50, 16), 12);
    EXPECT_EQ(x, 115); // 100 + (20 x 3 + 2) / 4
    EXPECT_EQ(ws_sprt_fixed_transform(&left, 50, 8), 6);
    EXPECT_EQ(left, 85); // 100 - (20 x 3 + 2) / 4
    // The two queries differ on purpose: the anchor is offered only while the frame is widened,
    // whereas the mark on the packet does not depend on how the frame is shown.
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(ws_tagged_anchor(&anchor), 0) << "shown 4:3";
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1) << "still tagged";
}

TEST_F(WsTags, NothingIsTaggedInModeZeroOrWithoutAnAnchorAddress)
{
    sprite_tag(LIST, 1); // mode 0
    gpu_ws_configure(16, 9, 0, 0, 1);
    sprite_tag(LIST, 1); // no anchor address
    execute_from(LIST + 4);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    gpu_ws_configure(16, 9, ANCHOR, 0, 1);
    sprite_tag(0x80000000u, 1); // a key of 0
    execute_from(0x80000004u);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    // A valid tag is in place before the last attempt, so the unknown source address is the one
    // reason for the packet to count as untagged.
    sprite_tag(LIST, 1);
    gpu_set_gp0_source(0xFFFFFFFFu); // unknown source
    gpu_write_gp0(0x68000000u);
    gpu_write_gp0(0x01000100u);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
}

TEST_F(WsTags, ThePacketReaderTakesOnlyWholeDrawingPacketsInRam)
{
    // Twelve words hold the longest polygon packet, the Gouraud textured quad: one command word,
    // four vertices, four texture words and three further colours.
    uint32_t words[12];
    int count = 0;
    psx_write_word(0x80030100u, 0x28000000u); // flat quad: 5 words
    ASSERT_EQ(ws_hud_command_words(0x80030100u, words, &count), 1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(words[0], 0x28000000u);
    psx_write_word(0x80030100u, 0x1F000000u);
    EXPECT_EQ(ws_hud_command_words(0x80030100u, words, &count), 0) << "not a drawing command";
    psx_write_word(0x80030100u, 0x48000000u);
    EXPECT_EQ(ws_hud_command_words(0x80030100u, words, &count), 0) << "a polyline has no length";
    psx_write_word(0x801FFFFCu, 0x28000000u);
    EXPECT_EQ(ws_hud_command_words(0x801FFFFCu, words, &count), 0) << "runs past the end of RAM";
    // RAM ends at 0x80200000, so two words fit from 0x801FFFF8 and a flat rectangle needs three.
    // Starting one word earlier, at 0x801FFFF4, it fits exactly, and the uncached view 0xA01FFFF4
    // reaches the same bytes.
    psx_write_word(0x801FFFF8u, 0x60000000u); // flat rectangle: 3 words, one too many
    EXPECT_EQ(ws_hud_command_words(0x801FFFF8u, words, &count), 0);
    psx_write_word(0x801FFFF4u, 0x60000000u);
    EXPECT_EQ(ws_hud_command_words(0xA01FFFF4u, words, &count), 1) << "the last whole packet, any view of RAM";
    EXPECT_EQ(ws_hud_command_words(0x80200000u, words, &count), 0) << "past RAM";
}

TEST_F(WsTags, PacketTagsHoldForTwoFramesAndOnlyForTheSameWords)
{
    std::vector<uint32_t> rect = put_rect(0, 16, 16);
    // The taggers take the address of the list node and read the packet behind it, so the words
    // must already be in memory when they are called.
    gpu_ws_tag_black_reveal_rect(LIST);
    EXPECT_EQ(find(WS_TAG_REVEAL_CLEAR, rect), nullptr) << "mode 0";
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_tag_black_reveal_rect(LIST);
    EXPECT_EQ(find(WS_TAG_REVEAL_CLEAR, rect), nullptr) << "squash";
    gpu_ws_configure(4, 3, 0, 0, 2);
    gpu_ws_tag_black_reveal_rect(LIST);
    EXPECT_EQ(find(WS_TAG_REVEAL_CLEAR, rect), nullptr) << "native-wide at 4:3";

    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_tag_black_reveal_rect(LIST);
    ASSERT_NE(find(WS_TAG_REVEAL_CLEAR, rect), nullptr);
    EXPECT_EQ(ws_is_reveal_clear_packet((int32_t)(LIST + 4), rect.data(), (int)rect.size()), 1);
    EXPECT_EQ(find(WS_TAG_HUD_ANCHOR, rect), nullptr) << "each table on its own";
    std::vector<uint32_t> moved = rect;
    // The words in memory and the address stay the same; x 17 instead of 16 in the words searched
    // for is enough to lose the match.
    moved[1] += 1;
    EXPECT_EQ(find(WS_TAG_REVEAL_CLEAR, moved), nullptr) << "other words, other hash";
    next_frame(2);
    EXPECT_NE(find(WS_TAG_REVEAL_CLEAR, rect), nullptr);
    next_frame();
    EXPECT_EQ(find(WS_TAG_REVEAL_CLEAR, rect), nullptr);

    // Only the command word changes, which makes a five-word flat quad out of the four words of
    // put_rect(). That is why the words are read back with ws_hud_command_words() and not taken
    // from rect.
    psx_write_word(LIST + 4, 0x28000000u); // not a rectangle
    gpu_ws_tag_black_reveal_rect(LIST);
    gpu_ws_tag_hud_prim(LIST, -5);
    uint32_t quad[12];
    int n = 0;
    ASSERT_EQ(ws_hud_command_words(LIST + 4, quad, &n), 1);
    const WsPacketTag *hud = ws_packet_tag_find(WS_TAG_HUD_ANCHOR, LIST + 4, quad, n);
    ASSERT_NE(hud, nullptr);
    // The side is kept as a sign and not as a distance: -5 comes back as 255, which is -1 in an
    // unsigned byte.
    EXPECT_EQ(hud->side, 255);
    EXPECT_EQ(ws_packet_tag_find(WS_TAG_REVEAL_CLEAR, LIST + 4, quad, n), nullptr);
}

struct RepeatTagCase {
    const char *name;
    uint32_t u, w, h;
    int period;
    bool stored;
};

TEST_F(WsTags, RepeatTagsTakeOnlyRectanglesThatFitTheirTexturePage)
{
    // The texture span may end exactly at 256: 0 + 256 is stored, while 250 + 16 = 266 is refused.
    // A refused rectangle leaves no entry at all, not one with a corrected size or period.
    const RepeatTagCase cases[] = {
        {"16 wide, period 16", 0, 16, 16, 16, true},
        {"256 wide at u 0", 0, 256, 1, 1, true},
        {"u + w past 256", 250, 16, 16, 16, false},
        {"width 0", 0, 0, 16, 16, false},
        {"height 512", 0, 16, 512, 16, false},
        {"period 0", 0, 16, 16, 0, false},
        {"period 4097", 0, 16, 16, 4097, false},
    };
    for (const RepeatTagCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Three rows share the same 16 x 16 packet at the same address. Without the reset, the tag
        // stored by the first would make the rows with periods 0 and 4097 look accepted.
        gpu_ws_reset();
        gpu_ws_configure(16, 9, 0, 0, 2);
        const std::vector<uint32_t> rect = put_rect(c.u, c.w, c.h);
        gpu_ws_tag_repeat_rect(LIST, c.period);
        const WsPacketTag *t = find(WS_TAG_REPEAT_RECT, rect);
        EXPECT_EQ(t != nullptr, c.stored);
        // EXPECT_EQ does not stop the test, so the pointer must be checked before the period is
        // read.
        if (t) {
            EXPECT_EQ(t->period, c.period);
        }
    }
}

TEST_F(WsTags, AGpuStateLoadForgetsThePacketTags)
{
    std::vector<uint8_t> state(gpu_snapshot_bytes());
    // The snapshot is taken before the tag exists. After the load, frame and words are the same as
    // when the tag was found, so only the load can explain that it is gone.
    gpu_snapshot_write(state.data());
    gpu_ws_configure(16, 9, 0, 0, 2);
    const std::vector<uint32_t> rect = put_rect(0, 16, 16);
    gpu_ws_tag_repeat_rect(LIST, 16);
    ASSERT_NE(find(WS_TAG_REPEAT_RECT, rect), nullptr);
    ASSERT_EQ(gpu_snapshot_read(state.data(), state.size()), 1);
    EXPECT_EQ(find(WS_TAG_REPEAT_RECT, rect), nullptr);
}

} // namespace
