// Native-wide rendering as the renderer sees it: the wide surfaces, the
// target the draw area selects and the pieces of a repeated edge (recorded
// in place of the software backend's), and HUD-anchor tags, which decide a
// packet's corner shift before any screen-third rule.
#include "ws_fixture.h"
#include "ws_wide_recorder.h"

#include "core/memory.h"
#include "enhance/gpu_ws_netplay.h"
#include "enhance/ws_tags.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Swaps in a recorder that logs renderer requests as text, so tests compare exact calls in exact
// order. Packets are placed at LIST + 4, tagged through their header at LIST, and then sent to the
// GPU with LIST + 4 as their source.
class WsNativeWide : public WsTest {
protected:
    void SetUp() override
    {
        // The base fixture initialises the GPU first and the recorder goes in after that; TearDown
        // undoes the two in reverse order.
        WsTest::SetUp();
        wsrec::install();
    }
    void TearDown() override
    {
        wsrec::remove();
        // Clears the header and the packet words at LIST, so the next test does not find this
        // one's packet in RAM.
        std::memset(memory_get_ram_ptr() + (LIST & 0x1FFFFFu), 0, 64);
        WsTest::TearDown();
    }
    static void native_wide(int num = 16, int den = 9)
    {
        gpu_ws_configure(num, den, 0, 0, 2);
        gpu_ws_set_full_2d(1);
    }
    static void draw_area(int left, int top, int right, int bottom)
    {
        // Columns sit in the low bits and rows from bit 10 up. Both corners are inclusive, so a
        // full display ends at 319 and 239.
        gpu_write_gp0(0xE3000000u | (uint32_t)left | (uint32_t)top << 10);
        gpu_write_gp0(0xE4000000u | (uint32_t)right | (uint32_t)bottom << 10);
    }
    /* What the renderer is asked after the draw area's second half. */
    static Calls sync_for_draw_area(int left, int top, int right, int bottom)
    {
        gpu_write_gp0(0xE3000000u | (uint32_t)left | (uint32_t)top << 10);
        // The log is cleared between the two halves, so what is returned was caused by the second
        // one alone.
        wsrec::calls().clear();
        gpu_write_gp0(0xE4000000u | (uint32_t)right | (uint32_t)bottom << 10);
        return wsrec::calls();
    }
    /* A flat 0x60 rectangle at (x, 10), w x 16, in RAM after LIST. */
    static std::vector<uint32_t> put_rect(int x, int w)
    {
        const std::vector<uint32_t> words = {0x6000FF00u, 10u << 16 | (uint32_t)x, 16u << 16 | (uint32_t)w};
        for (size_t i = 0; i < words.size(); i++)
            psx_write_word(LIST + 4 + 4 * (uint32_t)i, words[i]);
        return words;
    }
    static void execute(const std::vector<uint32_t> &words)
    {
        // The source must be the packet's address for a tag given at LIST, one word before it, to
        // be found.
        gpu_set_gp0_source(LIST + 4);
        for (uint32_t w : words)
            gpu_write_gp0(w);
    }
};

struct TargetCase {
    const char *name;
    std::function<void()> setup;
    int left, right; // the draw area's columns, rows 0..239
    Calls expected;
};

TEST_F(WsNativeWide, TheWideTargetFollowsTheDrawArea)
{
    // Showing x 512 and then x 0 leaves 512 known as a framebuffer base although it is no longer
    // the one displayed.
    const auto second_base = [] {
        native_wide();
        gpu_write_gp1(0x05000000u | 512u); // the game's other framebuffer
        gpu_write_gp1(0x05000000u);
    };
    // A viewport is configured but the two halves are not drawn beforehand, so the margin expected
    // is still that of the full width, 53.
    const auto one_half_drawn = [] {
        native_wide();
        gpu_ws_set_netplay_local_viewport(1, 1);
    };
    // Both halves are drawn and the vblank then closes the frame, after which the split counts.
    // The view is now 160 columns wide, so the margin becomes (426 - 160) / 2 = 133.
    const auto split_slot_1 = [] {
        native_wide();
        gpu_ws_set_netplay_local_viewport(1, 1);
        draw_area(0, 0, 159, 239);
        draw_area(160, 0, 319, 239);
        split_trace_vblank();
    };
    // "configure" carries the surface width and the margin: at 21:9, 320 * 7 / 4 = 560 and (560 -
    // 320) / 2 = 120. A lone "disable" means native-wide is not in effect; "configure" followed by
    // "disable" means it is, but this draw area has no wide target. An area may start anywhere
    // inside the display, as 100 does, but at another framebuffer it must start at the base: 512
    // is accepted and 700 is not.
    const TargetCase cases[] = {
        {"16:9 on the display", [] { native_wide(); }, 0, 319, {"configure 426 53", "target 0"}},
        {"21:9 on the display", [] { native_wide(21, 9); }, 0, 319, {"configure 560 120", "target 0"}},
        {"inside the display, not at its base", [] { native_wide(); }, 100, 419, {"configure 426 53", "target 0"}},
        {"mode 2 at 4:3", [] { native_wide(4, 3); }, 0, 319, {"disable"}},
        {"frame shown 4:3", [] { gpu_ws_configure(16, 9, 0, 0, 2); }, 0, 319, {"disable"}},
        {"squash", squash_16_9_widened, 0, 319, {"disable"}},
        {"movie frame", [] { native_wide(); display_320x240(true); }, 0, 319, {"disable"}},
        {"at another framebuffer base", second_base, 512, 831, {"configure 426 53", "target 512"}},
        {"off every target", second_base, 700, 1019, {"configure 426 53", "disable"}},
        {"viewport configured, one half drawn: the base still counts", one_half_drawn, 0, 319,
         {"configure 426 53", "target 0"}},
        {"viewport configured, one half drawn: the display does not", one_half_drawn, 100, 419,
         {"configure 426 53", "disable"}},
        {"split screen, right player's half", split_slot_1, 160, 319, {"configure 426 133", "target 160"}},
        {"split screen, the other half: its base still counts", split_slot_1, 0, 159,
         {"configure 426 133", "target 0"}},
        {"split screen, the other half off the base", split_slot_1, 8, 159, {"configure 426 133", "disable"}},
    };
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.name);
        gpu_ws_reset();
        ws_gpu_reset();
        // Comes before the setup, which may change the display again; the movie row leaves it at
        // 24 bits and the next row needs 15.
        display_320x240();
        c.setup();
        EXPECT_EQ(sync_for_draw_area(c.left, 0, c.right, 239), c.expected);
    }
}

TEST_F(WsNativeWide, ConfiguringTheModeResynchronisesTheTarget)
{
    // The draw area is sent before the mode is set and never again, so the calls checked below can
    // only come from gpu_ws_configure.
    draw_area(0, 0, 319, 239);
    gpu_ws_set_full_2d(1);
    wsrec::calls().clear();
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(wsrec::calls(), (Calls{"configure 426 53", "target 0"}));
    wsrec::calls().clear();
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(wsrec::calls(), (Calls{"disable"}));
}

// One tagged or untagged rectangle and the horizontal shift expected for it; negative is left.
struct AnchorCase {
    const char *name;
    int side;     // tagged side; 2: not tagged
    bool corners; // the screen-third rule applies too
    int x, w;
    uint32_t frames_later;
    bool rewritten; // the packet's words change after tagging
    int shift;
};

TEST_F(WsNativeWide, AHudAnchorTagDecidesTheShiftBeforeTheScreenThirds)
{
    // The tagged sides are chosen against the rectangle's position. At x 280 the corner rule gives
    // +53, so -53 proves that the tag decided and +53 that it no longer counts. A tag holds for
    // two more frames and has lapsed by the third.
    const AnchorCase cases[] = {
        {"left tag in the right third", -1, false, 280, 32, 0, false, -53},
        {"right tag in the left third", 1, false, 8, 40, 0, false, 53},
        {"no-side tag with corners on", 0, true, 8, 40, 0, false, 0},
        {"tag two frames old", -1, false, 280, 32, 2, false, -53},
        {"tag three frames old: the corner rule again", -1, true, 280, 32, 3, false, 53},
        {"packet rewritten: the corner rule again", -1, true, 280, 32, 0, true, 53},
        {"untagged, corners off", 2, false, 8, 40, 0, false, 0},
    };
    for (const AnchorCase &c : cases) {
        SCOPED_TRACE(c.name);
        gpu_ws_reset();
        native_wide();
        gpu_ws_set_nw_hud_corners(c.corners);
        // The words must be in RAM before tagging, because the tag is tied to the packet's
        // contents as well as its address.
        std::vector<uint32_t> words = put_rect(c.x, c.w);
        if (c.side != 2)
            gpu_ws_tag_hud_prim(LIST, c.side);
        next_frame(c.frames_later);
        // One pixel more in width, changed both in RAM and in the words executed, is enough to
        // make the tag void.
        if (c.rewritten)
            words = put_rect(c.x, c.w + 1);
        execute(words);
        EXPECT_EQ(ws_nw_hud_shift(c.x, c.w), c.shift);
    }
}

TEST_F(WsNativeWide, ATaggedPolygonShiftsEvenWithASpriteAnchorAddress)
{
    gpu_ws_configure(16, 9, ANCHOR, 0, 2);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_nw_hud_corners(1);
    const std::vector<uint32_t> words = put_rect(8, 40);
    gpu_ws_tag_hud_prim(LIST, 1);
    execute(words);
    // The left and right edges of the rectangle at x 8, 40 wide. The corner rule would move it
    // left, so +53 comes from the tag, and equal shifts keep the width.
    int32_t xs[4] = {8, 48, 8, 48};
    ws_nw_hud_shift_vertices(xs, 4);
    EXPECT_EQ(xs[0], 8 + 53);
    EXPECT_EQ(xs[3], 48 + 53);
}

// One rectangle, its repeat period, and the extra pieces expected after it. An empty list means
// that the rectangle is drawn once and not repeated.
struct RepeatCase {
    const char *name;
    int period;     // 0: not tagged
    int draw_right; // the draw area's last column
    bool rewritten; // the packet changes after tagging
    Calls pieces;   // drawn after the rectangle itself
};

TEST_F(WsNativeWide, ARepeatTaggedRectangleIsCopiedIntoBothMarginsPieceByPiece)
{
    // A 16 x 1 textured rectangle at (0, 100): copies every `period` pixels,
    // clipped to [-53, 0) and [320, 373).
    const RepeatCase cases[] = {
        {"period 16", 16, 319, false,
         {"rect -53 100 5 1 11 0", "rect -48 100 16 1 0 0", "rect -32 100 16 1 0 0", "rect -16 100 16 1 0 0",
          "rect 320 100 16 1 0 0", "rect 336 100 16 1 0 0", "rect 352 100 16 1 0 0", "rect 368 100 5 1 0 0"}},
        {"period 40: gaps between the copies", 40, 319, false,
         {"rect -40 100 16 1 0 0", "rect 320 100 16 1 0 0", "rect 360 100 13 1 0 0"}},
        {"period 1: 136 pieces are more than 128", 1, 319, false, {}},
        {"a draw area narrower than the display", 16, 255, false, {}},
        {"not tagged", 0, 319, false, {}},
        {"rewritten after tagging", 16, 319, true, {}},
    };
    for (const RepeatCase &c : cases) {
        SCOPED_TRACE(c.name);
        gpu_ws_reset();
        native_wide();
        gpu_write_gp0(0xE1000000u | 9u | 2u << 7); // 15-bit page at x 576
        draw_area(0, 0, c.draw_right, 239);
        std::vector<uint32_t> words = {0x65808080u, 100u << 16, 0u, 1u << 16 | 16u};
        for (size_t i = 0; i < words.size(); i++)
            psx_write_word(LIST + 4 + 4 * (uint32_t)i, words[i]);
        if (c.period)
            gpu_ws_tag_repeat_rect(LIST, c.period);
        if (c.rewritten) {
            // Moves the texture's u from 0 to 1. It happens after tagging, so the copies are
            // dropped while the rectangle itself is still drawn with the new u.
            words[2] = 1u;
            psx_write_word(LIST + 12, words[2]);
        }
        // Setting the mode and the draw area also logs calls; clearing here leaves just those of
        // the packet.
        wsrec::calls().clear();
        execute(words);
        Calls expected = {c.rewritten ? "rect 0 100 16 1 1 0" : "rect 0 100 16 1 0 0"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(wsrec::calls(), expected);
    }
}

} // namespace
