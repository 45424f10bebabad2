// The dispatch loop: the kernel's vector stubs, blessed and changed kernel
// rows, the ROM-to-RAM kernel mapping, plain dispatch ending at transfer PC 0
// and the call-bail unwinding.
#include "core/cycles.h"
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_internal.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dispatch_loop.h"
#include "dispatch/interpreter.h"
#include "dispatch/kernel_bless.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace mips;

namespace {

std::vector<uint32_t> g_ran; // table addresses of the row functions that ran

void kernel_fn(CPUState *cpu)
{
    g_ran.push_back(0x500);
    cpu->pc = 0;
}

void rom_fn(CPUState *cpu)
{
    g_ran.push_back(0x1FC01000);
    cpu->pc = 0;
}

// Ends a guest call without a target and without returning: a call bail.
void wild_fn(CPUState *cpu)
{
    g_ran.push_back(0x1FC02000);
    cpu->gpr[31] = 0xBFC03000u;
    cpu->pc = 0;
}

// Where the bail lands: jumps to the outer call's return PC.
void returner_fn(CPUState *cpu)
{
    g_ran.push_back(0x1FC03000);
    cpu->pc = 0xBFC05000u;
}

const PsxBiosDispatchEntry k_table[] = {
    {0x500, 0, kernel_fn},
    {0x1FC01000, 0, rom_fn},
    {0x1FC02000, 0, wild_fn},
    {0x1FC03000, 0, returner_fn},
};

// Kernel copied from ROM offset 0x10000 to RAM [0x500, 0x600).
const PsxDispatchLoopConfig k_loop = {k_table, 4, 0x30000, 0x40000, 0x1FC18000, 0x1FC10000, 0x1FC10100, 0x500, 0x600};

void test_dispatch(CPUState *cpu, uint32_t pc)
{
    psx_dispatch_loop_run(&k_loop, cpu, pc);
}

void test_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    psx_dispatch_loop_call(&k_loop, cpu, pc, return_pc);
}

const PsxKernelBody k_bodies[] = {{0x500, 0x500, 0x540}};
const PsxBiosImage k_image = {0x500, 0x600, 0x10000, 0, 0, 0x80000, 0, 0, "", "LOOPTEST", 0};
const PsxBiosBackend k_backend = {&k_image, test_dispatch, test_dispatch_call, k_bodies, 1};

class DispatchLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        psx_icache_reset();
        interrupts_init();
        g_psx_call_bail = 0;
        dirty_ram_reset_switches();
        dirty_ram_reset_for_boot();
        psx_kernel_bless_reset_for_boot();
        g_psx_bail_first = g_psx_bail_resolved = g_psx_bail_flattened = 0;
        g_psx_call_bail = 0;
        cpu = CPUState{};
        memory_install_accessors(&cpu);
        cpu.prev_load_reg = cpu.pending_load_reg = 32;
        cpu.gpr[29] = 0x801FFF00u;
        ASSERT_TRUE(psx_bios_activate(&k_backend));
        g_ran.clear();
        // The kernel body's RAM copy equals its ROM bytes.
        for (uint32_t a = 0x500; a < 0x540; a++)
            memory_get_ram_ptr()[a] = psx_read_byte_raw(0x1FC10000u + (a - 0x500));
    }
    void TearDown() override
    {
        unsetenv("PSX_KERNEL_BLESS");
        psx_bios_deactivate();
        psx_kernel_bless_reset_for_boot();
        dirty_ram_reset_for_boot();
        g_psx_bail_first = g_psx_bail_resolved = g_psx_bail_flattened = 0;
        g_psx_call_bail = 0;
        g_psx_dispatch_depth = 0;
    }
    CPUState cpu{};
};

TEST_F(DispatchLoopTest, TheStandardVectorStubJumpsStraightToItsTarget)
{
    psx_write_word(0xA0, 0x3C08BFC0u);   // LUI t0, 0xBFC0
    psx_write_word(0xA4, 0x25081000u);   // ADDIU t0, t0, 0x1000
    psx_write_word(0xA8, 0x01000008u);   // JR t0
    psx_write_word(0xAC, 0);
    uint64_t before = psx_get_cycle_count();
    psx_dispatch(&cpu, 0xA0);
    EXPECT_EQ(cpu.gpr[8], 0xBFC01000u);
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0], 0x1FC01000u);
    EXPECT_GE(psx_get_cycle_count() - before, 4u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DispatchLoopTest, ABlessedKernelRowRunsFromItsRamAndItsRomAddress)
{
    uint64_t before[6], stats[6];
    psx_kernel_bless_stats(before);
    psx_dispatch(&cpu, 0x80000500u);
    psx_dispatch(&cpu, 0xBFC10000u); // the ROM source of the same instruction
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0x500, 0x500}));
    psx_kernel_bless_stats(stats);
    EXPECT_EQ(stats[1], 1u);             // blessed
    EXPECT_EQ(stats[4], before[4] + 1u); // verified once
}

// The ROM window stands for the same instruction of the kernel's RAM copy:
// either address of a changed body runs the RAM code.
TEST_F(DispatchLoopTest, AKernelBodyWhoseRamChangedIsInterpretedInstead)
{
    psx_dispatch(&cpu, 0x80000500u);
    ASSERT_EQ(g_ran.size(), 1u);
    // The guest patches the body: JR RA with RA = 0 ends the run.
    cpu.write32(0x80000500u, jr(31));
    cpu.write32(0x80000504u, addiu(2, 0, 0x77));
    for (uint32_t pc : {0x80000500u, 0xBFC10000u}) {
        SCOPED_TRACE(pc);
        cpu.gpr[2] = 0;
        cpu.gpr[31] = 0;
        uint64_t insns = g_dirty_ram_insns_run;
        psx_dispatch(&cpu, pc);
        EXPECT_EQ(g_ran.size(), 1u) << "the translated kernel function must not run";
        EXPECT_EQ(cpu.gpr[2], 0x77u);
        EXPECT_EQ(g_dirty_ram_insns_run - insns, 2u);
        EXPECT_EQ(cpu.pc, 0u);
    }
}

// The body's RAM equals its ROM (a small function placed in both) and its
// page holds interpretable code: only the switch decides which path runs.
TEST_F(DispatchLoopTest, KernelBlessingOffLeavesKernelRowsToTheInterpreter)
{
    uint8_t saved[12];
    std::memcpy(saved, g_bus.bios_rom + 0x10000, sizeof saved);
    const uint32_t body[3] = {addiu(2, 0, 0x55), jr(31), NOP};
    std::memcpy(g_bus.bios_rom + 0x10000, body, sizeof body);
    std::memcpy(memory_get_ram_ptr() + 0x500, body, sizeof body);
    const struct {
        const char *bless;
        bool translated;
    } cases[] = {{"1", true}, {"0", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bless);
        setenv("PSX_KERNEL_BLESS", c.bless, 1);
        psx_kernel_bless_reset_for_boot();
        dirty_ram_mark_executable_range(0x500, 0x40);
        g_ran.clear();
        cpu.gpr[2] = 0;
        cpu.gpr[31] = 0;
        psx_dispatch(&cpu, 0x80000500u);
        EXPECT_EQ(g_ran.size(), c.translated ? 1u : 0u);
        EXPECT_EQ(cpu.gpr[2], c.translated ? 0u : 0x55u);
        EXPECT_EQ(cpu.pc, 0u);
    }
    unsetenv("PSX_KERNEL_BLESS");
    psx_kernel_bless_reset_for_boot();
    std::memcpy(g_bus.bios_rom + 0x10000, saved, sizeof saved);
}

TEST_F(DispatchLoopTest, ACallThatEndsWithoutReturningBailsToItsR31)
{
    // The outer call's callee makes a nested call that goes wild.
    uint64_t first = g_psx_bail_first, flattened = g_psx_bail_flattened;
    psx_dispatch_loop_call(&k_loop, &cpu, 0xBFC02000u, 0xBFC05000u);
    // Outermost loop: the bail was absorbed and execution went on at R31.
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(g_psx_bail_flattened, flattened + 1);
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0x1FC02000u, 0x1FC03000u}));
    EXPECT_EQ(cpu.pc, 0u);

    // Nested: the flag stays set so every enclosing call dispatch unwinds.
    g_psx_dispatch_depth = 1;
    g_ran.clear();
    psx_dispatch_loop_call(&k_loop, &cpu, 0xBFC02000u, 0xBFC05000u);
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(cpu.pc, 0xBFC03000u);
    EXPECT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_psx_dispatch_depth, 1);
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
}

TEST_F(DispatchLoopTest, ACallReturningToItsReturnPcWithItsStackFinishes)
{
    // rom_fn leaves transfer PC 0; with R31 = return PC and SP unchanged the
    // call has returned.
    cpu.gpr[31] = 0xBFC05000u;
    uint64_t bails = g_psx_bail_first;
    psx_dispatch_loop_call(&k_loop, &cpu, 0xBFC01000u, 0xBFC05000u);
    EXPECT_EQ(g_psx_bail_first, bails);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

} // namespace
