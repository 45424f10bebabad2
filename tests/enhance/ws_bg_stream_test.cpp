// The native-wide refill of the game's background tile rings, on synthetic
// layers, block maps and tiles in guest RAM.
#include "ws_fixture.h"

#include "core/memory.h"
#include "dispatch/guest_interface.h"
#include "enhance/ws_bg_stream.h"
#include "ws_wide_recorder.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t LAYERS = 0x80030000u, RING = 0x80040000u, MAP_W = 0x80050000u, STRIDE = 0x80050004u;
constexpr uint32_t MAP = 0x80060000u, TILES = 0x80070000u;
// The ring is 64 columns by 32 rows of 16-bit cells, which makes RING_COLS * 64 = 4096 bytes, the
// size used wherever the whole ring is filled or cleared.
constexpr uint32_t RING_COLS = 64, MAP_BLOCKS_W = 4;

// Masking with 0x1FFFFF drops the segment bits and folds the address into the 2 MB of RAM, so
// 0x80040000 becomes offset 0x40000. Device addresses would be folded into RAM as well, so they
// must not be passed here.
uint8_t *ram(uint32_t address) { return memory_get_ram_ptr() + (address & 0x1FFFFFu); }

void put16(uint32_t address, uint16_t v) { std::memcpy(ram(address), &v, 2); }

uint16_t get16(uint32_t address)
{
    uint16_t v;
    std::memcpy(&v, ram(address), 2);
    return v;
}

void put_scratch(uint32_t offset, uint32_t v) { std::memcpy(memory_get_scratchpad_ptr() + offset, &v, 4); }

/* Block of (block row, block column): distinct for the first rows. */
uint8_t block_of(uint32_t row, uint32_t col) { return (uint8_t)(1 + row * MAP_BLOCKS_W + col); }

/* Every tile cell says where it is: block, cell row, cell column. */
uint16_t tile_cell(uint32_t block, uint32_t row, uint32_t col) { return (uint16_t)(block << 8 | row << 4 | col); }

class WsBgStream : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        std::memset(ram(0x80030000u), 0, 0x60000);
        std::memset(memory_get_scratchpad_ptr(), 0, 16);
        // One layer with a record of 84 bytes; the parent test puts its second layer at LAYERS +
        // 84. The last number is the limit that the undercap hook is compared with below.
        const WsBg2dConfig c = {LAYERS, RING, MAP_W, STRIDE, RING_COLS, 1, 84, 1000};
        gpu_ws_bg2d_configure(&c);
        ram(MAP_W)[0] = MAP_BLOCKS_W;
        put16(STRIDE, 0x100);
        // The refill reads the map base from scratchpad offset 4 and the tile base from offset 8.
        // Tests change these words to take a table away.
        put_scratch(4, MAP);
        put_scratch(8, TILES);
        for (uint32_t r = 0; r < 4; r++)
            for (uint32_t c2 = 0; c2 < MAP_BLOCKS_W; c2++)
                ram(MAP + r * MAP_BLOCKS_W + c2)[0] = block_of(r, c2);
        // A block is 16 by 16 cells of 2 bytes, so a row takes 32 bytes and a block 512. A cell
        // covers 16 pixels and a block 256.
        for (uint32_t b = 0; b < 32; b++)
            for (uint32_t r = 0; r < 16; r++)
                for (uint32_t c2 = 0; c2 < 16; c2++)
                    put16(TILES + b * 512 + r * 32 + c2 * 2, tile_cell(b, r, c2));
        ram(LAYERS + 78)[0] = MAP_BLOCKS_W - 1; // last block column
        ram(LAYERS + 82)[0] = 0x80;             // no parent
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
    }
    void TearDown() override
    {
        // Also done here, so that a test which ends early cannot leave the recorder installed for
        // the next one.
        wsrec::remove();
        std::memset(ram(0x80030000u), 0, 0x60000);
        std::memset(memory_get_scratchpad_ptr(), 0, 16);
        WsTest::TearDown();
    }
    static void scroll(int16_t x, int16_t y)
    {
        put16(LAYERS + 10, (uint16_t)x);
        put16(LAYERS + 14, (uint16_t)y);
    }
    /* The game's per-frame hook calls: the refill runs at the first. */
    static void frame_hooks()
    {
        psx_ws_bg2d_startcol(0, 63);
        psx_ws_bg2d_cols(21);
    }
    static uint16_t ring_cell(uint32_t row, uint32_t col) { return get16(RING + (row * RING_COLS + col) * 2); }
    /* The cell the game's map and tiles hold for world column p (from
    ** block column `block_col`, p's own by default) and the ring row a
    ** screen row lands on, as the refill copies it. */
    static void expect_column(int32_t p, int32_t y, int32_t block_col = -1)
    {
        // The copy starts one cell above the view, but not above the map. At y 40 it starts at
        // world row 24 and takes 18 rows; at y 0 it is held at 0 and takes 17. Callers pass p of 0
        // or more, since the block column is taken from it unsigned.
        const int32_t l = y - 16 < 0 ? 0 : y - 16;
        const int rows = y - 16 < 0 ? 17 : 18;
        const uint32_t bc = block_col < 0 ? (uint32_t)p >> 8 : (uint32_t)block_col;
        for (int k = 0; k < rows; k++) {
            const int32_t wy = l + 16 * k;
            // The ring repeats every 512 pixels of height, which is 32 rows. World row 24 lands on
            // ring row 1, and later rows wrap from 31 to 0 through the mask where the cell is
            // read.
            const uint32_t ring_row = ((uint32_t)(l & 0x1FF) >> 4 & 31) + (uint32_t)k;
            const uint16_t want =
                tile_cell(block_of((uint32_t)wy >> 8, bc), (uint32_t)(wy & 0xFF) >> 4, (uint32_t)(p / 16) & 15);
            EXPECT_EQ(ring_cell(ring_row & 31, (uint32_t)(p / 16) & 63), want) << "p " << p << " row " << k;
        }
    }
    static void blocks(uint8_t first, uint8_t last)
    {
        ram(LAYERS + 77)[0] = first;
        ram(LAYERS + 78)[0] = last;
    }
    static void fill_ring(uint16_t v)
    {
        for (uint32_t i = 0; i < RING_COLS * 32; i++)
            put16(RING + 2 * i, v);
    }
};

// The three views cover an ordinary start, a start held at the top of the map, and one that
// crosses into the next block in both directions. Every refilled column is checked against the
// map, then the validator must agree for the 21 native columns.
TEST_F(WsBgStream, RevealedColumnsGetTheGameCellsAndValidateClean)
{
    struct Case {
        int16_t x, y;
        int rows;
    } cases[] = {{100, 40, 18}, {100, 0, 17}, {300, 250, 18}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        std::memset(ram(RING), 0, RING_COLS * 64);
        scroll(c.x, c.y);
        next_frame();
        frame_hooks();
        EXPECT_EQ(gpu_ws_brolt_refill_cols(), 29) << "4 + 21 + 4 columns";
        for (int j = -4; j < 25; j++)
            expect_column(c.x + 16 * j, c.y);
        // Starting at -1 shows that the validator really writes its result, even when there are no
        // mismatches.
        int mismatches = -1;
        EXPECT_EQ(gpu_ws_brolt_validate(&mismatches), 21 * c.rows);
        EXPECT_EQ(mismatches, 0);
    }
    put16(RING + (20 * RING_COLS + 20) * 2, 0xBEEF); // x 300, y 250: native columns 18..38, rows 14..31
    int mismatches = -1;
    gpu_ws_brolt_validate(&mismatches);
    EXPECT_EQ(mismatches, 1);
}

TEST_F(WsBgStream, ColumnsLeftOfTheMapAreZeroedInsideTheRingOnly)
{
    scroll(-100, 40);
    std::vector<uint8_t> fill(RING_COLS * 64, 0xAA);
    std::memcpy(ram(RING), fill.data(), fill.size());
    // The copy is taken after the ring is filled with 0xAA, so the later comparison sees only what
    // the refill changed.
    std::vector<uint8_t> before(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
    next_frame();
    frame_hooks();
    const uint8_t *after = memory_get_ram_ptr();
    const uint32_t ring_lo = RING & 0x1FFFFFu, ring_hi = ring_lo + RING_COLS * 64;
    // Changes are added up and checked once, because a check per byte could report up to two
    // million failures.
    size_t outside_changes = 0;
    for (uint32_t i = 0; i < PSX_RAM_SIZE; i++)
        if ((i < ring_lo || i >= ring_hi) && before[i] != after[i])
            outside_changes++;
    EXPECT_EQ(outside_changes, 0u);
    // x / 16 = -6: columns -4..5 (p < 0) are ring columns 54..63 (masked,
    // never a negative remainder), zeroed over the 18 rows from ring row 1.
    for (uint32_t col : {54u, 57u, 63u}) {
        SCOPED_TRACE(col);
        EXPECT_EQ(ring_cell(1, col), 0u);
        EXPECT_EQ(ring_cell(18, col), 0u);
        EXPECT_EQ(ring_cell(19, col), 0xAAAAu) << "below the 18 rows";
    }
    expect_column(0, 40); // j = 6, the first column on the map
}

TEST_F(WsBgStream, ZeroMapOrTileBaseSkipsColumnsUncounted)
{
    scroll(100, 40);
    for (uint32_t offset : {4u, 8u}) {
        SCOPED_TRACE(offset);
        put_scratch(4, MAP);
        put_scratch(8, TILES);
        // One base is removed at a time while the other stays valid, so each of them must stop the
        // refill alone. Ring cell (3, 2) lies in the first revealed column and would otherwise
        // hold 0x0132.
        put_scratch(offset, 0);
        std::memset(ram(RING), 0, RING_COLS * 64);
        next_frame();
        frame_hooks();
        EXPECT_EQ(gpu_ws_brolt_refill_cols(), 0);
        EXPECT_EQ(ring_cell(3, 2), 0u);
    }
    put_scratch(4, 0x1F801810u); // a device register, not RAM: skipped the same way
    put_scratch(8, TILES);
    next_frame();
    frame_hooks();
    EXPECT_EQ(gpu_ws_brolt_refill_cols(), 0);
}

TEST_F(WsBgStream, RefillRunsOncePerFrameAcrossBothHooks)
{
    scroll(100, 40);
    next_frame();
    psx_ws_bg2d_startcol(0, 63);
    const uint32_t cell = RING + (3 * RING_COLS + 3) * 2; // a revealed column (j = -4 .. -1: 2..5)
    EXPECT_NE(get16(cell), 0xBEEFu);
    // 0xBEEF names no block of this map, so the marker survives only if nothing copies over the
    // cell.
    put16(cell, 0xBEEF);
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(get16(cell), 0xBEEFu) << "no second refill in the frame";
    next_frame();
    // Here the second hook is the first call of its frame, so it has to start the refill itself.
    psx_ws_bg2d_cols(21);
    EXPECT_NE(get16(cell), 0xBEEFu);
    gpu_ws_brolt_set_freshfix(0);
    put16(cell, 0xBEEF);
    next_frame();
    frame_hooks();
    EXPECT_EQ(get16(cell), 0xBEEFu) << "fresh refill off";
    EXPECT_EQ(gpu_ws_brolt_freshfix_get(), 0);
}

TEST_F(WsBgStream, AViewPastTheLastBlockRepeatsFromTheFirst)
{
    // Blocks 1..2 of the map; from x 600 the view reaches past block 2's
    // end (768) before the layer's own x does, so those columns come from
    // block 1 again: w = 3 + 1 - 2 - 1.
    blocks(1, 2);
    scroll(600, 40);
    next_frame();
    frame_hooks();
    EXPECT_EQ(gpu_ws_brolt_refill_cols(), 29);
    for (int32_t p : {536, 600, 752})
        expect_column(p, 40);
    // Columns from 768 on would belong to block column 3, past the last one, so 1 is passed as the
    // block to expect. The native view ends at 920, which means the validator has to follow the
    // same repeat.
    for (int32_t p : {768, 856, 984})
        expect_column(p, 40, 1);
    int mismatches = -1;
    EXPECT_EQ(gpu_ws_brolt_validate(&mismatches), 21 * 18);
    EXPECT_EQ(mismatches, 0);
}

// In the first case column 36 is in block column 0, before the layer's first block, while 260 is
// in block 1 and is filled. In the second the layer's own x 600 is already in block column 2, past
// the last block 1, so there is no repeat from the first block. The count stays at 29 in both.
TEST_F(WsBgStream, ColumnsOutsideTheLayersBlocksAreCountedButKeepTheirCells)
{
    struct Case {
        const char *name;
        uint8_t first, last;
        int16_t x;
        int32_t untouched_p; // a revealed column that gets no game cells
        int32_t filled_p;    // one that does, -1 none
    } cases[] = {
        {"left of the first block", 1, 3, 100, 36, 260},
        {"the layer itself past its last block", 0, 1, 600, 536, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        blocks(c.first, c.last);
        scroll(c.x, 40);
        fill_ring(0xAAAA);
        next_frame();
        frame_hooks();
        EXPECT_EQ(gpu_ws_brolt_refill_cols(), 29);
        EXPECT_EQ(ring_cell(2, (uint32_t)(c.untouched_p / 16) & 63), 0xAAAAu);
        if (c.filled_p >= 0)
            expect_column(c.filled_p, 40);
    }
}

TEST_F(WsBgStream, AParentLayersScrollIsAddedWhileParentLinksAreOn)
{
    const WsBg2dConfig c = {LAYERS, RING, MAP_W, STRIDE, RING_COLS, 2, 84, 1000};
    gpu_ws_bg2d_configure(&c);
    ram(LAYERS + 82)[0] = 1;           // layer 0 follows layer 1
    ram(LAYERS + 84 + 78)[0] = 3;      // layer 1: blocks 0..3, no parent
    ram(LAYERS + 84 + 82)[0] = 0x80;
    put16(LAYERS + 84 + 10, 60);
    put16(LAYERS + 84 + 14, 16);
    scroll(40, 24);                    // effective (100, 40)
    next_frame();
    frame_hooks();
    expect_column(100 - 64, 40);
    // Both layers are validated, which doubles the count. Layer 1 at y 16 starts exactly at world
    // row 0 without being held there, so it has 18 rows too.
    int mismatches = -1;
    EXPECT_EQ(gpu_ws_brolt_validate(&mismatches), 2 * 21 * 18);
    EXPECT_EQ(mismatches, 0);

    EXPECT_EQ(gpu_ws_bg2d_set_parent_links(0), 0);
    next_frame();
    frame_hooks();
    expect_column(40, 24); // its own scroll
    // The setter returns the setting now in force, reduced to 0 or 1, so 5 comes back as 1.
    EXPECT_EQ(gpu_ws_bg2d_set_parent_links(5), 1);
}

// RAM repeats up to 0x80800000. A 4096-byte ring at 0x807FF800 would run 2048 bytes beyond that,
// and tiles at 0x807FFF00 cross it within their first block. A table counts as outside when its
// end is, even if its start is still in RAM.
TEST_F(WsBgStream, TablesOutsideRamAreSkippedUncountedAndLeaveRamAlone)
{
    struct Case {
        const char *name;
        uint32_t layers, ring, tiles;
    } cases[] = {
        {"ring on device registers", LAYERS, 0x1F801000u, TILES},
        {"ring running past the last RAM mirror", LAYERS, 0x807FF800u, TILES},
        {"layer record on device registers", 0x1F801800u, RING, TILES},
        {"tiles past the last RAM mirror", LAYERS, RING, 0x807FFF00u},
    };
    scroll(100, 40);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WsBg2dConfig cfg = {c.layers, c.ring, MAP_W, STRIDE, RING_COLS, 1, 84, 1000};
        gpu_ws_bg2d_configure(&cfg);
        put_scratch(8, c.tiles);
        const std::vector<uint8_t> before(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
        next_frame();
        frame_hooks();
        EXPECT_EQ(gpu_ws_brolt_refill_cols(), 0);
        int mismatches = -1;
        EXPECT_EQ(gpu_ws_brolt_validate(&mismatches), 0);
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(std::memcmp(before.data(), memory_get_ram_ptr(), PSX_RAM_SIZE), 0);
    }
}

TEST_F(WsBgStream, RefillAllRunsUnderTheGateOnly)
{
    scroll(100, 40);
    const uint32_t cell = RING + (3 * RING_COLS + 3) * 2; // a revealed column
    next_frame();
    frame_hooks();
    put16(cell, 0xBEEF);
    // Unlike the two hooks, this call repeats the refill in a frame that already had one, which is
    // why the marker must vanish.
    psx_ws_brolt_bg_refill_all();
    EXPECT_NE(get16(cell), 0xBEEFu) << "again within the frame";
    EXPECT_EQ(gpu_ws_brolt_refill_cols(), 29);
    put16(cell, 0xBEEF);
    squash_16_9_widened();
    psx_ws_brolt_bg_refill_all();
    EXPECT_EQ(get16(cell), 0xBEEFu) << "not native-wide";
}

TEST_F(WsBgStream, FixedArgumentVariantsAnswerAsTheHooks)
{
    // The widened pass comes first, so the loop leaves the 4:3 configuration in place for the two
    // checks after it. There 74 & 63 = 10 and the stream limit stays at 100.
    for (int widened = 1; widened >= 0; widened--) {
        SCOPED_TRACE(widened);
        if (!widened)
            gpu_ws_configure(4, 3, 0, 0, 0);
        EXPECT_EQ(psx_ws_brolt_bg_stream_right(100), psx_ws_bg2d_stream_right(100));
        EXPECT_EQ(psx_ws_brolt_bg_stream_left(100), psx_ws_bg2d_stream_left(100));
        EXPECT_EQ(psx_ws_brolt_bg_startx(100), psx_ws_bg2d_startx(100));
        EXPECT_EQ(psx_ws_brolt_bg_startcol(74), psx_ws_bg2d_startcol(74, 63));
        EXPECT_EQ(psx_ws_brolt_bg_cols(21), psx_ws_bg2d_cols(21));
        // The counts lie just below, exactly at and above the limit of 1000, where an off-by-one
        // difference between the two variants would show.
        for (int count : {999, 1000, 1200})
            EXPECT_EQ(psx_ws_brolt_bg_undercap(count), psx_ws_bg2d_undercap(count, 1000)) << count;
        EXPECT_EQ(psx_ws_brolt_bg_bufbase(0x80123456u), 0x80123456u);
    }
    EXPECT_EQ(psx_ws_brolt_bg_startcol(74), 10) << "4:3: the mask alone";
    EXPECT_EQ(psx_ws_brolt_bg_stream_right(100), 100);
}

struct StageCase {
    const char *name;
    std::function<void()> setup;
    bool clears;
};

TEST_F(WsBgStream, StageStartClearsEveryBasesMarginsOncePerFrame)
{
    const StageCase cases[] = {
        {"native-wide", [] {}, true},
        {"mode 2, frame shown 4:3", [] { gpu_ws_configure(16, 9, 0, 0, 2); gpu_ws_set_full_2d(0); }, true},
        {"squash", squash_16_9_widened, false},
        {"clear_reveal off", [] { gpu_ws_set_clear_reveal(0); }, false},
    };
    const std::vector<std::string> both = {"margins 0 0 512 0 3", "margins 512 0 512 0 3"};
    wsrec::install();
    for (const StageCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have changed the mode, the full 2D setting or the reveal clearing,
        // so all three are set again before this case's own setup.
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_clear_reveal(1);
        // Command 0x05 sets where the display starts in video memory. Sending x 512 and then x 0
        // makes both framebuffer bases known, which is why two margin clears are expected.
        gpu_write_gp1(0x05000000u | 512u); // the two framebuffers
        gpu_write_gp1(0x05000000u);
        c.setup();
        next_frame();
        wsrec::calls().clear();
        psx_ws_brolt_bg_stage_init();
        // The second call in the same frame must add nothing, so the recorder still holds one
        // clear for each base.
        psx_ws_brolt_bg_stage_init();
        EXPECT_EQ(wsrec::calls(), c.clears ? both : std::vector<std::string>{});
        next_frame();
        wsrec::calls().clear();
        psx_ws_brolt_bg_stage_init();
        EXPECT_EQ(wsrec::calls().size(), c.clears ? 2u : 0u) << "the next frame";
    }
    wsrec::remove();
}

} // namespace
