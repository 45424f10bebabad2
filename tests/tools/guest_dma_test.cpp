// A guest EXE, run through the interpreter, draws a flat triangle through a
// DMA ordering table and reads one drawn pixel back through GPUREAD.
#include "core/memory.h"
#include "tools/guest_runner.h"

#include <gtest/gtest.h>

namespace {

TEST(GuestDma, LinkedListDrawIsReadBackThroughGpuread)
{
    GuestExe exe;
    std::string error;
    ASSERT_TRUE(guest_exe_read_file(KORVANE_GUEST_DMA_GPU_LIST_EXE, exe, error)) << error;
    static CPUState cpu;
    guest_exe_load(cpu, exe);
    GuestRunResult r = guest_run(cpu, exe.entry, 10000000);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;

    EXPECT_EQ(psx_read_word(0x80180000u) & 0xFFFFu, 0x001Fu) << "red, as the GPU stores it";
    uint32_t dicr = psx_read_word(0x80180004u);
    EXPECT_TRUE(dicr & (1u << 26)) << "channel 2 completion flag";
    EXPECT_TRUE(dicr & (1u << 31)) << "DICR master flag";
    EXPECT_TRUE(psx_read_word(0x80180008u) & (1u << 3)) << "I_STAT DMA bit";

    // The cleared table: each entry links to the one before it, entry 0 ends the list.
    uint32_t table0 = psx_read_word(0x8018000Cu);
    EXPECT_EQ(table0, 0x00FFFFFFu);
    uint32_t table1 = psx_read_word(0x80180010u);
    uint32_t table3 = psx_read_word(0x80180018u);
    EXPECT_EQ(table3 + 8u, table1 + 16u) << "entry 3 links to entry 2";
}

} // namespace
