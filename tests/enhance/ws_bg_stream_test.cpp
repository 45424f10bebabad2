// The native-wide refill of the game's background tile rings, on synthetic
// layers, block maps and tiles in guest RAM.
#include "ws_fixture.h"

#include "core/memory.h"
#include "dispatch/guest_interface.h"
#include "enhance/ws_bg_stream.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t LAYERS = 0x80030000u, RING = 0x80040000u, MAP_W = 0x80050000u, STRIDE = 0x80050004u;
constexpr uint32_t MAP = 0x80060000u, TILES = 0x80070000u;
constexpr uint32_t RING_COLS = 64, MAP_BLOCKS_W = 4;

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
        const WsBg2dConfig c = {LAYERS, RING, MAP_W, STRIDE, RING_COLS, 1, 84, 1000};
        gpu_ws_bg2d_configure(&c);
        ram(MAP_W)[0] = MAP_BLOCKS_W;
        put16(STRIDE, 0x100);
        put_scratch(4, MAP);
        put_scratch(8, TILES);
        for (uint32_t r = 0; r < 4; r++)
            for (uint32_t c2 = 0; c2 < MAP_BLOCKS_W; c2++)
                ram(MAP + r * MAP_BLOCKS_W + c2)[0] = block_of(r, c2);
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
    /* The cell the game's map and tiles hold for world column p and the
    ** ring row a screen row lands on, as the refill copies it. */
    static void expect_column(int32_t p, int32_t y)
    {
        const int32_t l = y - 16 < 0 ? 0 : y - 16;
        const int rows = y - 16 < 0 ? 17 : 18;
        for (int k = 0; k < rows; k++) {
            const int32_t wy = l + 16 * k;
            const uint32_t ring_row = ((uint32_t)(l & 0x1FF) >> 4 & 31) + (uint32_t)k;
            const uint16_t want = tile_cell(block_of((uint32_t)wy >> 8, (uint32_t)p >> 8),
                                            (uint32_t)(wy & 0xFF) >> 4, (uint32_t)(p / 16) & 15);
            EXPECT_EQ(ring_cell(ring_row & 31, (uint32_t)(p / 16) & 63), want) << "p " << p << " row " << k;
        }
    }
};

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
    std::vector<uint8_t> before(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
    next_frame();
    frame_hooks();
    const uint8_t *after = memory_get_ram_ptr();
    const uint32_t ring_lo = RING & 0x1FFFFFu, ring_hi = ring_lo + RING_COLS * 64;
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
    put16(cell, 0xBEEF);
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(get16(cell), 0xBEEFu) << "no second refill in the frame";
    next_frame();
    psx_ws_bg2d_cols(21);
    EXPECT_NE(get16(cell), 0xBEEFu);
    gpu_ws_brolt_set_freshfix(0);
    put16(cell, 0xBEEF);
    next_frame();
    frame_hooks();
    EXPECT_EQ(get16(cell), 0xBEEFu) << "fresh refill off";
    EXPECT_EQ(gpu_ws_brolt_freshfix_get(), 0);
}

} // namespace
