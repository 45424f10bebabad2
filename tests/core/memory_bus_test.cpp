// The guest memory map: mirrors, regions, I/O routing by width, lane merges,
// I_STAT/I_MASK rules, cache isolation, mod windows and region edges.
#include "core/interrupts.h"
#include "core/memory.h"
#include "gpu/gpu.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Leaves no mod window, I_MASK trace, CAUSE pointer or interrupt bits behind.
class MemoryBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_SIZE);
        memory_imask_trace_reset(); // other suites write I_MASK through the bus too
        // Assigned directly, because a store to I_MASK through the bus would add an entry to the
        // trace just cleared.
        i_stat = 0;
        i_mask = 0;
    }
    void TearDown() override
    {
        // Tests point this and the SR pointer at local variables, which are gone by now.
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
        psx_mod_windows_reset();
        memory_imask_trace_reset();
        i_stat = 0;
        i_mask = 0;
    }
};

// Byte i of the file is fill_base + i modulo 256, so any value read back tells its offset. The
// process id in the name keeps test processes running side by side apart, and the caller deletes
// the file.
std::string write_bios_file(const char *tag, size_t size_bytes, uint8_t fill_base)
{
    std::string path = testing::TempDir() + "korvane_bios_" + tag + "_" + std::to_string(getpid()) + ".bin";
    FILE *f = fopen(path.c_str(), "wb");
    for (size_t i = 0; i < size_bytes; i++)
        fputc((int)((fill_base + i) & 0xFF), f);
    fclose(f);
    return path;
}

TEST_F(MemoryBus, RamMirrorsReachTheSameWordInEverySegment)
{
    psx_write_word(0x80000000, 0xDEADBEEF);
    // The 2 MB of RAM repeat through the first 8 MB of a segment: 0x00600000 is offset 0 of the
    // fourth copy, while 0x00800000 has bit 23 set and is no longer RAM.
    const struct {
        uint32_t address;
        bool reaches_word0;
    } cases[] = {
        {0x80000000, true}, {0xA0200000, true}, {0x00600000, true}, {0x00000000, true},
        {0x80400000, true}, {0xA0000000, true}, {0x00800000, false}, {0x80800000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(psx_read_word(c.address) == 0xDEADBEEFu, c.reaches_word0);
    }
    // Offset 3 is the top byte of a little-endian word, so the store through a mirror turns DE
    // into 12.
    psx_write_byte(0x00600003, 0x12);
    EXPECT_EQ(psx_read_word(0xA0000000), 0x12ADBEEFu);
}

TEST_F(MemoryBus, NarrowRamStoresMergeIntoTheirLanes)
{
    psx_write_word(0x80001000, 0x11223344);
    // Byte address 1 is bits 8 to 15, so 33 becomes AA and the other three bytes stay.
    psx_write_byte(0x80001001, 0xAA);
    EXPECT_EQ(psx_read_word(0x80001000), 0x1122AA44u);
    psx_write_half(0x80001002, 0xBBCC);
    EXPECT_EQ(psx_read_word(0x80001000), 0xBBCCAA44u);
    EXPECT_EQ(psx_read_half(0x80001002), 0xBBCCu);
    EXPECT_EQ(psx_read_byte(0x80001003), 0xBBu);
}

TEST_F(MemoryBus, RegionsDecodeAsTheMapSays)
{
    std::string bios = write_bios_file("map", 0x80000, 0x10);
    memory_init(bios.c_str());
    // The ROM is in memory by now and the reads below do not need the file.
    unlink(bios.c_str());

    psx_write_word(0x1F800010, 0xCAFEF00D);
    EXPECT_EQ(psx_read_word(0x9F800010), 0xCAFEF00Du);   // scratchpad, KSEG0 view
    // The lowest address holds the low byte of 0xCAFEF00D.
    EXPECT_EQ(memory_get_scratchpad_ptr()[0x10], 0x0Du);
    EXPECT_EQ(psx_read_word(0x1F800410), 0u);             // gap between scratchpad and I/O

    EXPECT_EQ(psx_read_byte(0xBFC00000), 0x10u);         // ROM through KSEG1
    // With fill base 0x10, offsets 4 to 7 hold 14 15 16 17, read with the lowest address as the
    // low byte.
    EXPECT_EQ(psx_read_word(0x1FC00004), 0x17161514u);
    psx_write_word(0xBFC00000, 0);                        // ROM stores are dropped
    EXPECT_EQ(psx_read_byte(0xBFC00000), 0x10u);
    EXPECT_EQ(psx_read_word(0x1FC80000), 0u);             // past the ROM

    EXPECT_EQ(psx_read_word(0x1E000000), 0u);             // unmapped
    // Empty expansion space reads as all ones at every width, unlike the unmapped address above,
    // which reads 0.
    EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);    // expansion 1, nothing allocated
    EXPECT_EQ(psx_read_half(0x1F400000), 0xFFFFu);
    EXPECT_EQ(psx_read_byte(0x1F7FFFFF), 0xFFu);
}

TEST_F(MemoryBus, Kseg2AndTheCacheControlWord)
{
    psx_write_word(0xFFFE0130, 0x0001E988);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
    // The counters are global and run on across tests, so only differences are compared.
    uint64_t reads = g_kseg2_ignored_reads;
    EXPECT_EQ(psx_read_half(0xFFFE0130), 0u);            // only a word reaches the register
    EXPECT_EQ(psx_read_byte(0xFFFE0130), 0u);
    EXPECT_EQ(psx_read_word(0xC0000000), 0u);
    // The half, the byte and the word at 0xC0000000; the word read of the register itself was not
    // counted.
    EXPECT_EQ(g_kseg2_ignored_reads, reads + 3);
    uint64_t writes = g_kseg2_ignored_writes;
    psx_write_half(0xFFFE0130, 1);
    EXPECT_EQ(g_kseg2_ignored_writes, writes + 1);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
}

TEST_F(MemoryBus, IsolatedCacheDropsEveryStoreButTheCacheControlWord)
{
    // Bit 16 of the status register isolates the cache.
    uint32_t sr = 1u << 16;
    // The bus keeps the pointer and looks through it on each store, so the plain assignment sr = 0
    // further down is enough to end the isolation.
    memory_set_sr_ptr(&sr);
    EXPECT_EQ(memory_get_sr(), sr);
    uint64_t stores = g_guest_store_count;
    psx_write_word(0x80000100, 0x1234);
    psx_write_half(0x80000100, 0x1234);
    psx_write_byte(0x1F800000, 0x12);
    psx_write_word(0x1F801074, 0x7FF);
    psx_write_word(0xFFFE0130, 0x804);
    EXPECT_EQ(g_guest_store_count, stores + 5);         // dropped stores still count
    EXPECT_EQ(psx_read_word(0x80000100), 0u);
    EXPECT_EQ(psx_read_byte(0x1F800000), 0u);
    // I/O stores are dropped too, so the write to 0x1F801074 did not reach the mask.
    EXPECT_EQ(i_mask, 0u);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
    sr = 0;
    psx_write_word(0x80000100, 0x1234);
    EXPECT_EQ(psx_read_word(0x80000100), 0x1234u);
    // Detached before sr goes out of scope; without a pointer the status reads as 0.
    memory_set_sr_ptr(nullptr);
    EXPECT_EQ(memory_get_sr(), 0u);
}

// Which accesses of each I/O block reach a register (the rest are open bus).
TEST_F(MemoryBus, IoBlocksRouteEveryWidthAsTheirTablesSay)
{
    // The open flag describes reads, and stores follow it except for timer bytes. Many rows sit at
    // the edges of a block: a word at 0x1F80103C reaches a register, while one at 0x1F80103D is
    // open bus.
    const struct {
        uint32_t address;
        int width;
        bool open;
    } cases[] = {
        {0x1F801000, 4, false}, {0x1F80103C, 4, false}, {0x1F80103D, 4, true}, {0x1F80103E, 2, false},
        {0x1F801044, 4, false}, {0x1F801044, 2, false}, {0x1F801045, 1, false}, {0x1F801050, 1, true},
        {0x1F801058, 2, false}, {0x1F801060, 4, false}, {0x1F801062, 2, false}, {0x1F801064, 4, true},
        {0x1F801064, 1, true},  {0x1F801070, 4, false}, {0x1F801072, 2, false}, {0x1F801073, 1, false},
        {0x1F801073, 2, true},  {0x1F801071, 4, true},  {0x1F801074, 4, false}, {0x1F801077, 1, false},
        {0x1F801078, 4, true},  {0x1F8010F0, 4, false}, {0x1F8010F6, 2, false}, {0x1F8010F7, 1, false},
        {0x1F801100, 4, false}, {0x1F801104, 2, false}, {0x1F801104, 1, true},  {0x1F801130, 4, true},
        {0x1F801800, 4, false}, {0x1F801801, 1, false}, {0x1F801800, 2, true},  {0x1F801810, 4, false},
        {0x1F801814, 4, false}, {0x1F801814, 2, true},  {0x1F801814, 1, true},  {0x1F801812, 4, true},
        {0x1F801820, 4, false}, {0x1F801821, 4, true},  {0x1F801826, 2, false}, {0x1F801827, 1, false},
        {0x1F801C00, 4, false}, {0x1F801C02, 2, false}, {0x1F801C00, 1, true},  {0x1F802000, 4, false},
        {0x1F802000, 2, true},  {0x1F802041, 1, false}, {0x1F803000, 4, true},  {0x1F803FFF, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
        // Taken before each access pair, since the counters also hold what earlier rows added.
        uint64_t open_reads = g_io_openbus_reads, open_writes = g_io_openbus_writes;
        uint64_t accesses = g_mmio_access_count;
        if (c.width == 4)
            psx_read_word(c.address);
        else if (c.width == 2)
            psx_read_half(c.address);
        else
            psx_read_byte(c.address);
        EXPECT_EQ(g_io_openbus_reads - open_reads, c.open ? 1u : 0u);
        if (c.address >= 0x1F801040 && c.address < 0x1F801080)
            continue; // stores there acknowledge or mask interrupts; covered below
        if (c.address == 0x1F801810 || c.address == 0x1F801814)
            continue; // GP0/GP1 stores are commands
        if (c.width == 4)
            psx_write_word(c.address, 0);
        else if (c.width == 2)
            psx_write_half(c.address, 0);
        else
            psx_write_byte(c.address, 0);
        // A byte at 0x1F801104 is the one row where the directions differ: its read is open bus
        // but its store reaches the timer.
        bool store_open = c.open && !(c.address == 0x1F801104 && c.width == 1); // timer bytes merge
        EXPECT_EQ(g_io_openbus_writes - open_writes, store_open ? 1u : 0u);
        // One read and one store; open-bus accesses count here as well.
        EXPECT_EQ(g_mmio_access_count - accesses, 2u);
    }
}

TEST_F(MemoryBus, GpuStatusReadsThroughTheWordPortOnly)
{
    EXPECT_EQ(psx_read_word(0x1F801814), gpu_read_gpustat());
    // The status port has no narrow view: a half read gives 0, not the low half of the status.
    EXPECT_EQ(psx_read_half(0x1F801814), 0u);
}

TEST_F(MemoryBus, MemoryControlAndRamSizeMergeNarrowStores)
{
    psx_write_word(0x1F801010, 0x11223344);
    // Offset 2 is bits 16 to 23, so 22 becomes AA; the half store after it replaces bits 16 to 31
    // together.
    psx_write_byte(0x1F801012, 0xAA);
    EXPECT_EQ(psx_read_word(0x1F801010), 0x11AA3344u);
    psx_write_half(0x1F801012, 0xBBCC);
    EXPECT_EQ(psx_read_word(0x1F801010), 0xBBCC3344u);
    EXPECT_EQ(psx_read_half(0x1F801012), 0xBBCCu);
    EXPECT_EQ(psx_read_byte(0x1F801013), 0xBBu);

    psx_write_word(0x1F801060, 0x00000B88);
    // Offset 3 is the top byte, giving 0x7F000B88, and the half at offset 2 then reads 0x7F00.
    psx_write_byte(0x1F801063, 0x7F);
    EXPECT_EQ(psx_read_word(0x1F801060), 0x7F000B88u);
    EXPECT_EQ(psx_read_half(0x1F801062), 0x7F00u);
}

TEST_F(MemoryBus, InterruptStatusAcknowledgesOnlyTheZeroBitsOfTheWrittenLanes)
{
    i_stat = 0x7FF;
    // Writing 0 acknowledges a bit and writing 1 keeps it. Lanes outside the store behave as ones,
    // so this byte at offset 1 cannot touch bits 0 to 7.
    psx_write_byte(0x1F801071, 0);
    EXPECT_EQ(i_stat, 0x0FFu); // bits 8-10 only
    uint64_t acks = g_vblank_ack_count;
    // The only zero bit is bit 0, the vertical blank, so 0xFF becomes 0xFE and the acknowledge
    // counter moves by one.
    psx_write_half(0x1F801070, 0xFFFE);
    EXPECT_EQ(i_stat, 0x0FEu);
    EXPECT_EQ(g_vblank_ack_count, acks + 1);
    // Clears the low four bits, of which 1 to 3 were still set: 0xFE becomes 0xF0.
    psx_write_word(0x1F801070, 0xFFFFFFF0);
    EXPECT_EQ(i_stat, 0x0F0u);
    EXPECT_EQ(psx_read_byte(0x1F801070), 0xF0u);
}

TEST_F(MemoryBus, InterruptMaskKeepsElevenBitsAndTracesEveryWrite)
{
    uint32_t cause = 0;
    psx_irq_set_cause_ptr(&cause);
    psx_write_word(0x1F801074, 0xFFFFFFFF);
    // Bits above 10 are discarded: 0xFFFFFFFF is kept as 0x7FF.
    EXPECT_EQ(i_mask, 0x7FFu);
    EXPECT_EQ(psx_read_byte(0x1F801075), 0x07u);
    // Replaces bits 0 to 7 only, so bits 8 to 10 survive and the mask is 0x701. Unlike the status
    // register, a mask store is plain data.
    psx_write_byte(0x1F801074, 0x01);
    EXPECT_EQ(i_mask, 0x701u);
    // Set directly, so CAUSE is not refreshed until the mask store that follows.
    i_stat = 1;
    // Covers bits 0 to 15 and so clears bits 8 to 10 as well, leaving the vertical blank alone
    // enabled.
    psx_write_half(0x1F801074, 0x0001);
    EXPECT_EQ(i_mask, 0x001u);
    EXPECT_NE(cause & (1u << 10), 0u); // pending bit follows the new mask

    uint32_t idx = 0, count = 0;
    const ImaskTraceEntry *ring = memory_get_imask_trace(&idx, &count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(idx, 3u);
    EXPECT_EQ(ring[0].width_bits, 32);
    EXPECT_EQ(ring[0].bit7_set, 1);
    EXPECT_EQ(ring[1].width_bits, 8);
    // Going from 0x7FF to 0x701 loses bit 7; the first write, from 0 to 0x7FF, had set it.
    EXPECT_EQ(ring[1].bit7_cleared, 1);
    // Each entry holds the mask from before its write.
    EXPECT_EQ(ring[2].old_mask, 0x701u);
    // The third write found bit 7 clear and left it so, so each counter stays at 1.
    EXPECT_EQ(memory_get_imask_bit7_set_count(), 1u);
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), 1u);
    // Either output pointer may be null when only the ring is wanted.
    EXPECT_NE(memory_get_imask_trace(nullptr, nullptr), nullptr);
    psx_irq_set_cause_ptr(nullptr);
}

TEST_F(MemoryBus, ModWindowsMapOnlyTheirAllocatedBytes)
{
    EXPECT_EQ(psx_mod_memory_alloc(16, 3), 0u);          // not a power of two
    EXPECT_EQ(psx_mod_memory_alloc(16, 8192), 0u);       // alignment too large
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(5, 0), 0x9F000000u);
    // An alignment of 0 adds no padding, so this block starts right after the first 5 bytes and
    // ends at offset 0x15.
    EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000005u);
    // Offset 0x15 rounded up to a multiple of 4 is 0x18; the block ends at 0x1C, where the next
    // successful allocation begins.
    EXPECT_EQ(psx_mod_memory_alloc(4, 4), 0x9F000018u);
    EXPECT_EQ(psx_mod_memory_alloc(0x100000, 1), 0u);    // does not fit: nothing changes
    EXPECT_EQ(psx_mod_memory_alloc(1, 1), 0x9F00001Cu);

    psx_write_word(0x9F000018, 0xA1B2C3D4);
    EXPECT_EQ(psx_read_word(0x1F000018), 0xA1B2C3D4u);
    EXPECT_EQ(psx_read_word(0x1F00001A), 0xFFFFFFFFu);   // must fit entirely inside the allocated bytes
    // Bytes 0x1A and 0x1B lie inside the 0x1D bytes allocated so far, while a word there would
    // need bytes up to 0x1D.
    EXPECT_EQ(psx_read_half(0x1F00001A), 0xA1B2u);

    EXPECT_EQ(psx_read_word(0x80F00000), 0u);             // not RAM (bit 23 set), window empty: unmapped
    // The GPU DMA window has its own allocator, starting at 0x80F00000 whatever the first window
    // has used.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(8, 4), 0x80F00000u);
    psx_write_word(0x80F00004, 0x55667788);
    EXPECT_EQ(psx_read_word(0x00F00004), 0x55667788u);
    // Inside the allocated 8 bytes the address keeps its window offset and loses only the segment
    // bits.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00004), 0xF00004u);
    // 0xF00008 masked with 0x1FFFFC is 0x100008.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00008), 0x100008u); // past the allocated bytes: a RAM word
    // A RAM address is also rounded down to a word.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x801FFFFF), 0x1FFFFCu);
}

// Accesses at the last bytes of each array wrap inside it (run under ASan).
TEST_F(MemoryBus, AccessesAtTheLastBytesOfARegionStayInsideIt)
{
    std::string bios = write_bios_file("edge", 0x80000, 0);
    memory_init(bios.c_str());
    unlink(bios.c_str());

    // Looks at the array directly, so a byte that lands in the wrong place is seen without relying
    // on the bus reads under test.
    uint8_t *ram = memory_get_ram_ptr();
    ram[0] = 0xA0;
    ram[1] = 0xA1;
    ram[2] = 0xA2;
    ram[0x1FFFFF] = 0x9F;
    // The bus does not round an address down as the load helpers do: the bytes are 9F from the
    // last address, then A0 A1 A2 from the start of RAM.
    EXPECT_EQ(psx_read_word(0x801FFFFF), 0xA2A1A09Fu);
    EXPECT_EQ(psx_read_half(0x801FFFFF), 0xA09Fu);
    // Two bytes fit at the end, 11 and 22; 33 and 44 wrap to offsets 0 and 1.
    psx_write_word(0x801FFFFE, 0x44332211);
    EXPECT_EQ(ram[0x1FFFFE], 0x11);
    EXPECT_EQ(ram[0x1FFFFF], 0x22);
    EXPECT_EQ(ram[0], 0x33);
    EXPECT_EQ(ram[1], 0x44);
    psx_write_half(0x001FFFFF, 0xBBAA);
    EXPECT_EQ(ram[0x1FFFFF], 0xAA);
    EXPECT_EQ(ram[0], 0xBB);

    uint8_t *pad = memory_get_scratchpad_ptr();
    // The scratchpad is 0x400 bytes, so three bytes fit from 0x3FD and the fourth wraps to offset
    // 0.
    psx_write_word(0x1F8003FD, 0x04030201);
    EXPECT_EQ(pad[0x3FD], 1);
    EXPECT_EQ(pad[0x3FF], 3);
    EXPECT_EQ(pad[0], 4);
    EXPECT_EQ(psx_read_word(0x1F8003FD), 0x04030201u);
    // The low byte 03 is the last of the scratchpad and the high byte 04 is its first.
    EXPECT_EQ(psx_read_half(0x1F8003FF), 0x0403u);

    // ROM bytes are their offset's low byte: 0x7FFFE -> FE, 0x7FFFF -> FF, 0 -> 00.
    EXPECT_EQ(psx_read_word(0xBFC7FFFE), 0x0100FFFEu);
    EXPECT_EQ(psx_read_half(0xBFC7FFFF), 0x00FFu);
}

} // namespace
