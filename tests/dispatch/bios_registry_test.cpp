// BIOS backend registry and the game-table lookups: finding and activating a
// backend, dispatch before activation, one row for every segment view of an
// address, resume rows, and refusal of unsorted tables.
#include "core/checksum.h"
#include "core/cycles.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"
#include "test_bios.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// SetUp presets this to 0xFFFFFFFF, which no row here hands over, so a test that reads 0 knows
// game_fn really ran.
uint32_t g_last_pc_seen;
int g_calls;
// Every row points here. It notes the pc it was entered with, then clears it, since a pc of 0 on
// return means there is nothing left to continue.
void game_fn(CPUState *cpu)
{
    g_last_pc_seen = cpu->pc;
    g_calls++;
    cpu->pc = 0;
}

// Rows refer to these by index. The resume row at 0x800120B0 starts 0x10 into the first range, so
// both of its rows can share range 0.
const PsxGameCodeRange kRanges[] = {
    {0x800120A0, 0x40},
    {0x80013000, 0x20},
};

// Each row holds address, resume pc, first range index, range count and function. Rows must ascend
// by physical address: 0x120A0, 0x120B0, 0x13000, 0x13010. A lookup returns the position in this
// array.
const PsxGameDispatchEntry kRows[] = {
    {0x800120A0, 0, 0, 1, game_fn},
    {0x800120B0, 0x800120B0, 0, 1, game_fn}, // resume point of the first function
    {0x80013000, 0, 1, 1, game_fn},
    {0x80013010, 0x80013010, 1, 0, game_fn}, // a row without a code range
};

// The last two values bound the text, end excluded: 0x8F000 - 0x10000 = 0x7F000 bytes, the size of
// the image SetUp registers.
const PsxGameTables kTables = {kRows, 4, kRanges, 2, 0x10000, 0x8F000};

// The registry, game tables and text image are global state, so SetUp and TearDown both reset what
// a previous test could have left behind.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        interrupts_init();
        psx_bios_deactivate();
        cpu = CPUState{};
        // Must follow the assignment above, which would wipe the installed callbacks.
        memory_install_accessors(&cpu);
        g_calls = 0;
        g_last_pc_seen = 0xFFFFFFFF;
        psx_bios_active = nullptr; // each test starts before any activation
        // Translated code runs only against a registered text image: the
        // game's text as RAM holds it now.
        static uint8_t image[0x7F000];
        // Static storage keeps the buffer alive after SetUp returns, for as long as the image
        // stays registered.
        std::memcpy(image, memory_get_ram_ptr() + 0x10000, sizeof image);
        dirty_ram_register_text_image(0x10000, image, sizeof image);
    }
    void TearDown() override
    {
        psx_game_tables_register(nullptr);
        psx_bios_deactivate();
        dirty_ram_unregister_text_image();
    }
    CPUState cpu{};
};

TEST_F(RegistryTest, DispatchBeforeActivationLeavesTheContextAlone)
{
    // Nonzero marker values, so that a dispatch which cleared or overwrote either register would
    // show.
    cpu.pc = 0x1234;
    cpu.gpr[2] = 7;
    psx_dispatch(&cpu, TEST_BIOS_SPIN);
    psx_dispatch_call(&cpu, TEST_BIOS_SPIN, 0x80010000);
    EXPECT_EQ(cpu.pc, 0x1234u);
    EXPECT_EQ(cpu.gpr[2], 7u);
    EXPECT_EQ(psx_bios_active, nullptr);
}

TEST_F(RegistryTest, BackendsAreFoundByExactImageName)
{
    test_bios_activate();
    EXPECT_EQ(psx_bios_find("TESTBIOS"), &TestBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("testbios"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_find("SCPH-1001"), nullptr);
    EXPECT_FALSE(psx_bios_has_selectable()); // the test image is a bundled one
    EXPECT_FALSE(psx_bios_register_backend(&TestBIOS_psx_bios_backend)); // no duplicates
    EXPECT_FALSE(psx_bios_register_backend(nullptr));
}

TEST_F(RegistryTest, ActivationCopiesTheImageAndKernelBodies)
{
    EXPECT_FALSE(psx_bios_activate(nullptr));
    // Only the image pointer differs from the working backend, so the refusal can have no other
    // cause.
    PsxBiosBackend no_image = TestBIOS_psx_bios_backend;
    no_image.image = nullptr;
    EXPECT_FALSE(psx_bios_activate(&no_image));
    EXPECT_EQ(psx_bios_active, nullptr);

    test_bios_activate();
    EXPECT_EQ(psx_bios_active, &TestBIOS_psx_bios_backend);
    EXPECT_STREQ(psx_bios_image.image_id, "TESTBIOS");
    EXPECT_EQ(psx_bios_image.size, TEST_BIOS_ROM_BYTES);
    EXPECT_EQ(psx_bios_image.crc32, crc32_compute(test_bios_rom(), TEST_BIOS_ROM_BYTES));
    // This compares pointers: the global refers to the backend's own array.
    EXPECT_EQ(psx_bios_kernel_bodies, TestBIOS_psx_bios_backend.kernel_bodies);
    EXPECT_EQ(psx_bios_kernel_body_count, TestBIOS_psx_bios_backend.kernel_body_count);
}

TEST_F(RegistryTest, DispatchRunsTheActiveBackendsCode)
{
    test_bios_activate();
    cpu.gpr[4] = 3;
    // With a return address of 0 the routine ends with pc 0 instead of continuing elsewhere.
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, TEST_BIOS_SPIN);
    EXPECT_EQ(cpu.gpr[8], 3u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(RegistryTest, EverySegmentViewFindsTheSameGameRow)
{
    ASSERT_TRUE(psx_game_tables_register(&kTables));
    // All three addresses reduce to physical 0x120A0 once the top three bits are dropped.
    for (uint32_t pc : {0x000120A0u, 0x800120A0u, 0xA00120A0u}) {
        SCOPED_TRACE(pc);
        EXPECT_EQ(psx_game_find_row(pc), 0);
        EXPECT_TRUE(psx_dispatch_game_compiled(&cpu, pc));
    }
    EXPECT_EQ(g_calls, 3);
    // Lookup needs an exact row address: 0x800120A4 lies inside the first range but has no row.
    EXPECT_EQ(psx_game_find_row(0x800120A4), -1);
    EXPECT_TRUE(psx_game_is_function_entry(0x800120B0));
    EXPECT_FALSE(psx_game_is_function_entry(0x800120B4));
    EXPECT_TRUE(psx_game_address_in_text(0x80010000));
    EXPECT_FALSE(psx_game_address_in_text(0x8008F000));
}

TEST_F(RegistryTest, ResumeRowsRunWithTheirResumePcAndEntryRowsWithZero)
{
    ASSERT_TRUE(psx_game_tables_register(&kTables));
    // A stale value that neither row may pass on to the function.
    cpu.pc = 0x5555;
    EXPECT_TRUE(psx_dispatch_game_compiled(&cpu, 0x800120B0));
    EXPECT_EQ(g_last_pc_seen, 0x800120B0u);
    EXPECT_TRUE(psx_dispatch_game_compiled(&cpu, 0x80013000));
    EXPECT_EQ(g_last_pc_seen, 0u);
    EXPECT_FALSE(psx_dispatch_game_compiled(&cpu, 0x80013010)); // no code range
    EXPECT_FALSE(psx_dispatch_game_compiled(&cpu, 0x80014000)); // no row
    EXPECT_EQ(g_calls, 2);
}

TEST_F(RegistryTest, UnsortedOrInconsistentGameTablesAreRefused)
{
    ASSERT_TRUE(psx_game_tables_register(&kTables));
    const PsxGameDispatchEntry unsorted[] = {
        {0x80013000, 0, 0, 1, game_fn},
        {0x000120A0, 0, 0, 1, game_fn},
    };
    PsxGameTables bad = {unsorted, 2, kRanges, 2, 0x10000, 0x8F000};
    EXPECT_FALSE(psx_game_tables_register(&bad));
    // Ascending as raw numbers, but both are physical 0x120A0, so the order must be strict on
    // physical addresses.
    const PsxGameDispatchEntry same_phys[] = {
        {0x800120A0, 0, 0, 1, game_fn},
        {0xA00120A0, 0, 0, 1, game_fn},
    };
    bad.rows = same_phys;
    EXPECT_FALSE(psx_game_tables_register(&bad));
    // Range index 2 is one past the end, as kRanges has only 0 and 1.
    const PsxGameDispatchEntry wild_range[] = {{0x800120A0, 0, 2, 1, game_fn}};
    bad.rows = wild_range;
    bad.row_count = 1;
    EXPECT_FALSE(psx_game_tables_register(&bad));
    // A refused registration leaves the earlier one in force: index 2 is the position in kRows,
    // while the last refused table had a single row.
    EXPECT_EQ(psx_game_find_row(0x80013000), 2); // the registered tables stand
}

} // namespace
