// The automatic UI squash: ordering tables in guest RAM, walked by the real
// DMA channel 2 after the prepass, the UI groups on hand-made pieces, and
// the JSON reports of the prepass and the backdrop ring.
#include "ws_fixture.h"
#include "ws_list.h"

#include "core/memory.h"
#include "enhance/dma_ws_hooks.h"
#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_debug.h"
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_ui_groups.h"
#include "gpu/gpu_diag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace wslist;

class WsUiPrepass : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        dma_init();
        // The lists of these tests lie in the 64 KiB from 0x10000. Clearing them on both sides of
        // a test keeps a stale node or packet from being walked by another one.
        std::memset(memory_get_ram_ptr() + 0x10000, 0, 0x10000);
        squash_16_9_widened();
        gpu_ws_set_auto_ui_squash(1);
    }
    void TearDown() override
    {
        dma_init();
        std::memset(memory_get_ram_ptr() + 0x10000, 0, 0x10000);
        WsTest::TearDown();
    }
    /* Back bucket: one rectangle; front bucket: the four HUD pieces in two
    ** nodes; an empty last bucket ends the list. */
    static void hud_list()
    {
        // An empty node opens a bucket and the nodes with packets after it share its rank. The
        // rectangle at 0x10100 therefore has rank 0, and both nodes at 0x10300 and 0x10380 have
        // rank 1, the highest rank that holds pieces.
        node(0x10000, 0x10100);
        node(0x10100, 0x10200, rect(200, 100, 40));
        node(0x10200, 0x10300);
        node(0x10300, 0x10380, join({rect(8, 10, 40), rect(50, 10, 30)}));
        node(0x10380, 0x10400, join({rect(140, 10, 40), rect(280, 10, 32)}));
        node(0x10400, 0xFFFFFF);
    }
    static uint32_t reject(int kind)
    {
        // The counters are copied out as a whole array, so kind has to be below
        // WS_UI_REJECT_KINDS.
        uint32_t r[WS_UI_REJECT_KINDS];
        ws_ui_prepass_rejects(r);
        return r[kind];
    }
    static GpuWsDebug debug()
    {
        // The record is a copy of the moment. A test that goes on drawing has to call this again
        // to see new counts.
        GpuWsDebug d;
        gpu_ws_get_debug(&d);
        return d;
    }
};

TEST_F(WsUiPrepass, FrontBucketPiecesGetTheAnchorsOfTheirGroups)
{
    hud_list();
    // Starting the DMA runs the prepass over the whole list, so the records can be checked here,
    // before the walk in finish_list() sends the packets to the GPU.
    start_list(0x80010000u);
    int n = 0;
    const WsUiPrepassRecord *r = ws_ui_prepass_records(&n);
    ASSERT_EQ(n, 4);
    // (8, 40) and (50, 30) join (equal keys, 2 apart) in the left third;
    // (140, 40) is centred; (280, 32) is in the right third.
    const int32_t anchors[4] = {0, 0, 160, 320};
    // Packets begin one word after the node's header, and each rectangle has four words: 0x10300 +
    // 4 = 0x10304, then 16 bytes on to 0x10314.
    const uint32_t sources[4] = {0x10304, 0x10314, 0x10384, 0x10394};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].anchor, anchors[i]);
        EXPECT_EQ(r[i].packet_address, sources[i]);
        EXPECT_EQ(r[i].rank, 1);
    }
    EXPECT_EQ(reject(WS_UI_REJECT_RANK), 1u) << "the back bucket's rectangle";
    EXPECT_EQ(debug().ui_prepass_rank, 1);
    finish_list();
    const GpuWsDebug d = debug();
    EXPECT_EQ(d.auto_ui_candidates, 4u);
    EXPECT_EQ(d.auto_ui_transforms, 4u);
    EXPECT_EQ(reject(WS_UI_REJECT_STALE), 0u);
    EXPECT_EQ(gpu_ws_linked_list_rank(), -1) << "outside a list";
}

TEST_F(WsUiPrepass, PacketRewrittenBeforeTheWalkReachesItDropsThePrepassOnce)
{
    hud_list();
    start_list(0x80010000u);
    // The packet starts at 0x10384, and its third word, which holds the CLUT, is at 0x1038C. The
    // write comes after the prepass has recorded the piece and before the walk gets there, so
    // record and packet no longer agree.
    put(0x1038C, {0x7F100000u}); // another CLUT for (140, 40)
    finish_list();
    EXPECT_EQ(reject(WS_UI_REJECT_STALE), 1u);
    const GpuWsDebug d = debug();
    // The piece at x 280 is unchanged but comes after the mismatch, and it loses its squash too,
    // because the prepass is dropped as a whole. One stale count stands for both.
    EXPECT_EQ(d.auto_ui_transforms, 2u) << "the two pieces before the changed node only";
    EXPECT_EQ(d.ui_prepass_rank, -1);
    // Starting from -1 shows that the call writes the count even when it returns no records.
    int n = -1;
    EXPECT_EQ(ws_ui_prepass_records(&n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(WsUiPrepass, FortyFrontCandidatesWithoutGameModeAllAnchorAtTheCentre)
{
    std::vector<uint32_t> sprites;
    // Sprites of 8 pixels at steps of 34 leave gaps of 26, just over the joining distance of 24,
    // and the rows are 50 lines apart. Each piece is its own group, so a common anchor can come
    // only from the dense rule.
    for (int i = 0; i < 40; i++) // 8 x 8 textured sprites, 26 apart: none join
        sprites.insert(sprites.end(), {0x74808080u, (uint32_t)(10 + (i / 10) * 50) << 16 | (uint32_t)(i % 10) * 34,
                                       0x7F000000u});
    node(0x10000, 0x10100);
    node(0x10100, 0xFFFFFF, sprites);
    // Both passes read the same list, and the prepass is called directly, without DMA, because
    // only its records matter. Game mode is the single difference: it switches the dense rule off,
    // and the pieces near the edges then get the outer anchors.
    for (int game_mode = 0; game_mode < 2; game_mode++) {
        SCOPED_TRACE(game_mode);
        gpu_ws_set_gte_game_mode(game_mode);
        gpu_ws_prepass_linked_list(0x10000);
        int n = 0;
        const WsUiPrepassRecord *r = ws_ui_prepass_records(&n);
        ASSERT_EQ(n, 40);
        EXPECT_EQ(debug().auto_ui_dense, game_mode ? 0 : 1);
        int centred = 0;
        for (int i = 0; i < n; i++)
            centred += r[i].anchor == 160;
        if (game_mode)
            EXPECT_LT(centred, 40) << "grouped by thirds instead";
        else
            EXPECT_EQ(centred, 40);
    }
}

TEST_F(WsUiPrepass, FullScreenTexturedQuadIsNeverSquashed)
{
    // 0x2C textured quad over the whole display, then one small piece.
    const std::vector<uint32_t> quad = {0x2C808080u, 0u, 0x7F000000u, 320u, 0x00040000u, 240u << 16, 0u,
                                        240u << 16 | 320u, 0u};
    node(0x10000, 0x10100);
    node(0x10100, 0xFFFFFF, join({quad, rect(8, 10, 40)}));
    gpu_ws_prepass_linked_list(0x10000);
    int n = 0;
    ws_ui_prepass_records(&n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(reject(WS_UI_REJECT_TOO_BIG), 1u);
    int32_t xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    // The quad is sent by hand with the address it has in the list, 0x10100 plus the header word.
    // The transform can thus look it up as it would during a walk, and finding no record it must
    // leave the coordinates as they are.
    gpu_set_gp0_source(0x80010104u);
    for (uint32_t w : quad)
        gpu_write_gp0(w);
    ws_auto_ui_transform_quad(xs, ys);
    EXPECT_EQ(xs[1], 320);
    EXPECT_EQ(debug().auto_ui_transforms, 0u);
}

TEST_F(WsUiPrepass, ListsThatNeverEndOrLoopKeepNoRecords)
{
    node(0x10000, 0x10100);
    node(0x10100, 0x10100, rect(8, 10, 40)); // links to itself
    // The list has no end marker, so the walk must stop by its own limit on nodes; that this call
    // returns is part of the check. Pieces seen before the limit are discarded as well.
    gpu_ws_prepass_linked_list(0x10000);
    int n = -1;
    EXPECT_EQ(ws_ui_prepass_records(&n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_GE(reject(WS_UI_REJECT_CAP), 1u) << "8192 nodes recorded";
}

TEST_F(WsUiPrepass, PrepassNeedsAutomaticSquashOnAWidenedFrame)
{
    hud_list();
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_prepass_linked_list(0x10000);
    int n = -1;
    ws_ui_prepass_records(&n);
    EXPECT_EQ(n, 0);
    gpu_ws_set_auto_ui_squash(1);
    // The automatic squash is on again here, so the empty result comes from mode 0, in which no
    // frame is widened.
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_prepass_linked_list(0x10000);
    ws_ui_prepass_records(&n);
    EXPECT_EQ(n, 0);
}

TEST_F(WsUiPrepass, RejectsCountOpcodesRotatedQuadsAndEmptySizes)
{
    // The corners are (0, 0), (20, 0), (5, 10) and (25, 10). The lower edge is shifted by 5, so
    // the sides slant and the quad has no upright box to squash.
    const std::vector<uint32_t> rotated = {0x2C808080u, 0u, 0x7F000000u, 20u, 0u, 10u << 16 | 5u, 0u,
                                           10u << 16 | 25u, 0u};
    const std::vector<uint32_t> flat_triangle = {0x20808080u, 0u, 10u, 10u << 16};
    // The last word gives height 16 and width 0.
    const std::vector<uint32_t> empty_rect = {0x64808080u, 0u, 0x7F000000u, 16u << 16};
    node(0x10000, 0x10100);
    // The packets have 9, 4, 4 and 4 words in one node. Rejecting one must still step over its
    // full length, or the good rectangle at the end would not be found.
    node(0x10100, 0xFFFFFF, join({rotated, flat_triangle, empty_rect, rect(8, 10, 40)}));
    gpu_ws_prepass_linked_list(0x10000);
    EXPECT_EQ(reject(WS_UI_REJECT_NOT_AXIS), 1u);
    EXPECT_EQ(reject(WS_UI_REJECT_OPCODE), 1u);
    EXPECT_EQ(reject(WS_UI_REJECT_DEGENERATE), 1u);
    int n = 0;
    ws_ui_prepass_records(&n);
    EXPECT_EQ(n, 1);
}

/* A textured 0x64 rectangle as rect() makes, with another CLUT field. */
std::vector<uint32_t> rect_clut(int x, int y, int w, uint32_t clut)
{
    std::vector<uint32_t> r = rect(x, y, w);
    // The CLUT is the high half of the third word. Replacing the whole word also sets the texture
    // coordinates to 0.
    r[2] = clut << 16;
    return r;
}

struct ListGroupCase {
    const char *name;
    std::vector<uint32_t> b; // drawn after a = rect(60, 10, 40)
    bool piece_between;      // a far piece drawn between them
    int32_t a_anchor;        // 160 when a joins b (a group over 60..164), else 0
};

TEST_F(WsUiPrepass, FrontPiecesJoinByKeyOrByDrawOrderThroughTheList)
{
    // Piece a spans 60..100, so b at 124 is 24 away. Alone, a centres at 80, in the left third
    // (below 106.7), and gets 0. Joined, the group spans 60..164 and centres at 112, which moves a
    // to 160. Rectangles are 16 high, so y 30 is 4 below the bottom of a at 26.
    const ListGroupCase cases[] = {
        {"equal keys 24 apart", rect(124, 10, 40), false, 160},
        {"equal keys 30 apart", rect(130, 10, 40), false, 0},
        {"equal keys 24 apart, not neighbours in draw order", rect(124, 10, 40), true, 160},
        {"other keys, neighbours, 24 across and 4 down", rect_clut(124, 30, 40, 0x7F10), false, 160},
        {"other keys, neighbours, 5 down", rect_clut(124, 31, 40, 0x7F10), false, 0},
        {"other keys, neighbours, 25 across", rect_clut(125, 10, 40, 0x7F10), false, 0},
        {"other keys, not neighbours", rect_clut(124, 10, 40, 0x7F10), true, 0},
    };
    for (const ListGroupCase &c : cases) {
        SCOPED_TRACE(c.name);
        // This piece is too far away to join either of the others. Drawn between them, it only
        // breaks their being neighbours in draw order.
        const std::vector<uint32_t> between = rect(280, 200, 32);
        node(0x10000, 0x10100);
        const std::vector<uint32_t> a = rect(60, 10, 40);
        node(0x10100, 0xFFFFFF, c.piece_between ? join({a, between, c.b}) : join({a, c.b}));
        start_list(0x80010000u);
        int n = 0;
        const WsUiPrepassRecord *r = ws_ui_prepass_records(&n);
        ASSERT_EQ(n, c.piece_between ? 3 : 2);
        EXPECT_EQ(r[0].anchor, c.a_anchor);
        // The last record is b with or without the piece between. It proves nothing about joining,
        // since b alone spans 124..164 and centres at 144; the anchor of a is the telling one.
        EXPECT_EQ(r[n - 1].anchor, 160) << "b alone or joined centres in the middle third";
        // The walk is completed so that the next row does not start a list while the channel is
        // still busy with this one.
        finish_list();
    }
}

TEST_F(WsUiPrepass, KeysCombineBandTexturePageClutAndFamily)
{
    const std::vector<uint32_t> flat_quad = {0x2C808080u, 30u << 16 | 100u, 0x12340000u, 30u << 16 | 140u,
                                             0x00150000u, 50u << 16 | 100u, 0u, 50u << 16 | 140u, 0u};
    // Gouraud packets carry a colour before each vertex after the first, which shifts the second
    // texture word, and the page with it, from word 4 to word 5. Position, CLUT and page equal
    // those of the flat quad, so the keys must be equal.
    const std::vector<uint32_t> gouraud_quad = {0x3C808080u, 30u << 16 | 100u, 0x12340000u, 0x808080u,
                                                30u << 16 | 140u, 0x00150000u, 0x808080u, 50u << 16 | 100u,
                                                0u, 0x808080u, 50u << 16 | 140u, 0u};
    // 0xFFE2 and 0xFFF6 are -30 and -10, so the quad lies above the screen with its centre at -20.
    const std::vector<uint32_t> quad_above = {0x2C808080u, 0xFFE2u << 16 | 100u, 0x12340000u,
                                              0xFFE2u << 16 | 140u, 0x00150000u, 0xFFF6u << 16 | 100u, 0u,
                                              0xFFF6u << 16 | 140u, 0u};
    node(0x10000, 0x10100);
    node(0x10100, 0xFFFFFF,
         join({rect(8, 10, 40), rect(8, 50, 40), rect(8, -20, 40), flat_quad, gouraud_quad, quad_above}));
    gpu_ws_prepass_linked_list(0x10000);
    // 0x7F00 x 0x9E3779B1 = 0x855ECF00 and 0x1234 x 0x9E3779B1 = 0x09D329F4 (32 bits);
    // the page field 0x15 << 11 is 0xA800.
    const uint32_t keys[] = {
        0x855ECF02u, // band 0 (centre 18), rectangle family 2
        0x855ECF12u, // band 2 << 3 (centre 58)
        0x855ECF02u, // centre -12: band 0
        0x09D381FDu, // band 1 << 3, page 0x15 << 11, polygon family 1
        0x09D381FDu, // the Gouraud quad's page is in its word 5
        0x09D381F5u, // centre -20: the page alone
    };
    int n = 0;
    const WsUiPrepassRecord *r = ws_ui_prepass_records(&n);
    ASSERT_EQ(n, 6);
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].key, keys[i]);
    }
}

TEST_F(WsUiPrepass, TheGp0RingRecordsEachPacketsOrderingTableRank)
{
    // The ring is emptied before recording and again at the end, and recording is switched off, so
    // packets of other tests do not mix with these.
    gpu_trace_reset();
    gpu_diag_rings_enable(1);
    hud_list();
    start_list(0x80010000u);
    finish_list();
    std::vector<Gp0RingRecord> ring(64);
    // The dump returns how many records it wrote. Shrinking the vector to that number removes the
    // unused entries before the loop reads them.
    ring.resize(gpu_gp0_ring_dump_frame(1000, ring.data(), ring.size()));
    std::vector<int32_t> ranks;
    for (const Gp0RingRecord &g : ring)
        if (g.opcode == 0x64)
            ranks.push_back(g.ot_rank);
    // The first rectangle is the one in the back bucket. The other four share rank 1 although they
    // come from two nodes.
    EXPECT_EQ(ranks, (std::vector<int32_t>{0, 1, 1, 1, 1}));
    gpu_diag_rings_enable(0);
    gpu_trace_reset();
}

TEST_F(WsUiPrepass, ADmaStateLoadMidListRebuildsThePrepassAndItsRank)
{
    hud_list();
    start_list(0x80010000u);
    // One cycle at a time stops the walk as soon as it enters the front bucket. The limit of 1000
    // steps turns a rank that does not advance into a failed assertion instead of an endless loop.
    for (int i = 0; i < 1000 && gpu_ws_linked_list_rank() < 1; i++)
        dma_advance(1);
    ASSERT_EQ(gpu_ws_linked_list_rank(), 1) << "inside the front bucket";
    std::vector<uint8_t> state(dma_snapshot_bytes());
    dma_snapshot_write(state.data());
    finish_list();
    // Emptying the prepass before the load makes sure that the four records found afterwards were
    // built by the load and are not left over from the first walk.
    gpu_ws_prepass_linked_list(0x10400); // a list without pieces: the prepass is empty
    int n = -1;
    ws_ui_prepass_records(&n);
    ASSERT_EQ(n, 0);
    ASSERT_EQ(dma_snapshot_read(state.data(), (uint32_t)state.size()), 1);
    EXPECT_EQ(gpu_ws_linked_list_rank(), 1);
    ws_ui_prepass_records(&n);
    EXPECT_EQ(n, 4);
    // The rest of the walk checks the rebuilt records against the packets. Guest RAM has not
    // changed since the snapshot, so none may be stale.
    finish_list();
    EXPECT_EQ(gpu_ws_linked_list_rank(), -1);
    EXPECT_EQ(reject(WS_UI_REJECT_STALE), 0u);
}

// ---- groups ------------------------------------------------------------------

struct GroupCase {
    const char *name;
    // The values are key, x, width, y and height, as the row names and positions show. The two
    // zeros after them are the fields that ws_ui_group_assign() fills in, the root and the anchor.
    WsUiItem a, b, c;
    bool a_with_b, a_with_c;
};

TEST(WsUiGroups, PiecesJoinByEqualKeysWithin24PixelsOrByAdjacentDrawOrder)
{
    // A filler with its own key, far from the other pieces, that joins nothing. Placed second, it
    // separates the other two in draw order.
    const WsUiItem far = {9, 200, 10, 200, 10, 0, 0};
    const GroupCase cases[] = {
        {"equal keys 24 apart", {1, 0, 20, 0, 10, 0, 0}, {1, 44, 20, 0, 10, 0, 0}, far, true, false},
        {"equal keys 30 apart", {1, 0, 20, 0, 10, 0, 0}, {1, 50, 20, 0, 10, 0, 0}, far, false, false},
        {"equal keys 24 apart, not adjacent", {1, 0, 20, 0, 10, 0, 0}, far, {1, 44, 20, 0, 10, 0, 0}, false, true},
        {"different keys, adjacent, 24 across 4 down", {1, 0, 20, 0, 10, 0, 0}, {2, 44, 20, 14, 10, 0, 0}, far, true,
         false},
        {"different keys, adjacent, 5 down", {1, 0, 20, 0, 10, 0, 0}, {2, 44, 20, 15, 10, 0, 0}, far, false, false},
        {"different keys, adjacent, 25 across", {1, 0, 20, 0, 10, 0, 0}, {2, 45, 20, 0, 10, 0, 0}, far, false, false},
        {"different keys, not adjacent", {1, 0, 20, 0, 10, 0, 0}, far, {2, 44, 20, 0, 10, 0, 0}, false, false},
        {"overlapping x, 4 down", {1, 0, 20, 0, 10, 0, 0}, {2, 10, 20, 14, 10, 0, 0}, far, true, false},
        {"overlapping x, 5 down", {1, 0, 20, 0, 10, 0, 0}, {2, 10, 20, 15, 10, 0, 0}, far, false, false},
    };
    for (const GroupCase &c : cases) {
        SCOPED_TRACE(c.name);
        WsUiItem items[3] = {c.a, c.b, c.c};
        // The order of the array is the draw order. Items belong to one group when their roots are
        // equal, so the checks compare roots and do not expect a certain value.
        ws_ui_group_assign(items, 3, 320, 0);
        EXPECT_EQ(items[0].root == items[1].root, c.a_with_b);
        EXPECT_EQ(items[0].root == items[2].root, c.a_with_c);
    }
}

TEST(WsUiGroups, AGroupIsAnchoredByTheThirdItsWholeExtentCentresIn)
{
    // Alone, (100, 10) would be in the left third; joined with (115, 60) the
    // group spans 100..175 and centres in the middle third.
    WsUiItem items[2] = {{1, 100, 10, 0, 10, 0, 0}, {1, 115, 60, 0, 10, 0, 0}};
    // 100 + 10 / 2 = 105 is just below 320 / 3, about 106.7. Joining moves the centre to 137.5, so
    // both pieces must take the anchor of the group and not one each.
    EXPECT_EQ(ws_ui_anchor_for_bounds(100, 10, 320), 0);
    ws_ui_group_assign(items, 2, 320, 0);
    EXPECT_EQ(items[0].anchor, 160);
    EXPECT_EQ(items[1].anchor, 160);
    EXPECT_EQ(ws_ui_anchor_for_bounds(280, 32, 320), 320);
    // With the last argument set, nothing is joined: the same two items, with equal keys and 5
    // pixels apart, keep their own index as root.
    ws_ui_group_assign(items, 2, 320, 1);
    EXPECT_EQ(items[0].root, 0u);
    EXPECT_EQ(items[1].root, 1u);
}

// ---- JSON reports ----------------------------------------------------------

/* 0 when python3's json module reads the text. */
int python_json_status(const std::string &text)
{
    // The text goes in through standard input, so its quotes need no escaping for the shell. A
    // parse error or an absent python3 ends with a nonzero status and fails the caller's check.
    FILE *p = popen("python3 -c 'import json,sys; json.load(sys.stdin)'", "w");
    if (!p)
        return -1;
    fwrite(text.data(), 1, text.size(), p);
    return pclose(p);
}

std::string wrapped(int (*report)(char *, int), int size, int *length)
{
    // The filler byte is not valid between JSON tokens, so a length that covers bytes the report
    // did not write is likely to spoil the text.
    std::vector<char> buf((size_t)size, '\x7F');
    *length = report(buf.data(), size);
    EXPECT_LT(*length, size);
    // The reports give members without the outer braces, which are added here. An empty report
    // becomes {}, which is valid JSON.
    return "{" + std::string(buf.data(), (size_t)(*length > 0 ? *length : 0)) + "}";
}

TEST_F(WsUiPrepass, BothJsonReportsParseAtFullSizeAndInOneKibibyte)
{
    hud_list();
    start_list(0x80010000u);
    finish_list();
    // The ring keeps 512 of the 600 notes, so the oldest left has 600 - 512 = 88 in its fin field
    // and the newest 599. 0xFFC0 is printed as a signed 16-bit value, -64.
    for (int i = 0; i < 600; i++)
        psx_ws_backdrop_ring_note(0x80012345u, 1, 3, 0xFFC0u, (uint32_t)i, 5, -7, 2, 0x800A0000u, 0x800B0000u);
    int len = 0;
    const std::string groups = wrapped(psx_ws_ui_groups_json, 1 << 16, &len);
    EXPECT_NE(groups.find("\"n\":4,"), std::string::npos) << groups;
    EXPECT_NE(groups.find("\"rank_dropped\":[{\"op\":\"64\",\"rank\":0,\"x\":200"), std::string::npos);
    EXPECT_NE(groups.find("\"anchor\":320,\"src\":\"00010394\""), std::string::npos);
    EXPECT_EQ(python_json_status(groups), 0) << groups;
    // One kibibyte is too small for the whole ring, so the report must leave out entries and still
    // close its brackets; the groups report has to parse at this size too.
    const std::string small_groups = wrapped(psx_ws_ui_groups_json, 1024, &len);
    EXPECT_EQ(python_json_status(small_groups), 0) << small_groups;

    const std::string ring = wrapped(psx_ws_backdrop_ring_json, 1 << 17, &len);
    EXPECT_EQ(ring.rfind("{\"seq\":600,\"n\":512,\"ents\":[{\"f\":1000,\"pc\":\"80012345\",\"k\":1,\"wc\":3,\"o\":-64,"
                         "\"fin\":88,",
                         0),
              0u)
        << ring.substr(0, 200);
    EXPECT_NE(ring.find("\"fin\":599,\"ext\":5,\"cam\":-7,\"cnt\":2,\"base\":\"800a0000\",\"dl\":\"800b0000\"}]"),
              std::string::npos);
    EXPECT_EQ(python_json_status(ring), 0);
    const std::string small_ring = wrapped(psx_ws_backdrop_ring_json, 1024, &len);
    EXPECT_EQ(python_json_status(small_ring), 0) << small_ring;

    // Every buffer size gives a whole text: nothing, or balanced brackets
    // ending with the closing one (no value holds a bracket).
    for (int (*report)(char *, int) : {psx_ws_ui_groups_json, psx_ws_backdrop_ring_json})
        for (int size = 1; size <= 800; size++) {
            const std::string text = wrapped(report, size, &len);
            const auto count = [&](char c) { return std::count(text.begin(), text.end(), c); };
            // The last character is the brace added by wrapped(), so the report's own last
            // character is at size() - 2 and has to be a closing bracket. With a length of 0 that
            // position is not examined.
            if (count('[') != count(']') || count('{') != count('}') || (len > 0 && text[text.size() - 2] != ']')) {
                ADD_FAILURE() << "size " << size << ": " << text;
                // Leaves the loop over sizes at the first bad one, which avoids hundreds of
                // similar failures; the other report is still tested.
                break;
            }
        }
}

} // namespace
