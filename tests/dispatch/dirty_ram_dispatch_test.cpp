// The execution path for guest RAM code: interpretation block by block, its
// end at clean code, the instruction guard, the sentinel and the refusals;
// and the same runs on the decoded blocks and on the reference step.
#include "core/icache.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/dispatch_loop.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/interpreter.h"
#include "dispatch/interpreter_hooks.h"
#include "block_trace_compare.h"
#include "core/cycles.h"
#include "fake_clocks.h"
#include "mips_encode.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <initializer_list>
#include <vector>

using namespace mips;

namespace {

// The overlay floor is 0x98000 in physical terms, as one test below puts it back. DIRTY_CODE is
// physical 0x100000, above it, and CLEAN_CODE is physical 0x50000, below it, so moving either
// constant across the floor changes what the tests exercise.
constexpr uint32_t DIRTY_CODE = 0x80100000u; // above the overlay floor
constexpr uint32_t CLEAN_CODE = 0x80050000u; // game text area, not dirty

// Boots the fake machine anew for each test and leaves cpu ready to pass straight to
// dirty_ram_dispatch. The tests then read the outcome from the return value, cpu.pc, the registers
// and the global counters. Those counters outlive a test, so several tests compare a count with
// one taken just before the dispatch.
class DirtyDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_psx_call_bail = 0;
        dirty_ram_reset_switches();
        FakeClocks::boot();
        psx_icache_reset();
        dirty_ram_reset_for_boot();
        dirty_ram_dispatch_reset();
        g_psx_call_bail = 0;
        cpu = fresh_cpu();
        // Has to follow the assignment from fresh_cpu, which replaces the whole structure and with
        // it the memory accessors installed here.
        memory_install_accessors(&cpu);
        cpu.gpr[29] = 0x801FFF00u;
    }
    void TearDown() override
    {
        // Repeated here because a failed ASSERT leaves its test early, before the test's own
        // cleanup of the variable.
        unsetenv("PSX_RECURSION_LIMIT");
        dirty_ram_dispatch_reset();
        dirty_ram_reset_for_boot();
        FakeClocks::uninstall();
    }
    // Stores consecutive words through the guest's write path. Code put at DIRTY_CODE needs no
    // explicit marking as long as the overlay floor lies below it.
    void put(uint32_t address, std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words) {
            psx_write_word(address, w);
            address += 4;
        }
    }
    CPUState cpu{};
};

TEST_F(DirtyDispatchTest, DirtyCodeIsInterpretedUntilAJumpReachesCleanCode)
{
    uint32_t helper = DIRTY_CODE + 0x100;
    // The ADDIU after the jump sits in its delay slot, so r3 is set before the helper runs.
    put(DIRTY_CODE, {addiu(2, 0, 5), j(helper), addiu(3, 0, 6)});
    put(helper, {addiu(4, 0, 7), j(CLEAN_CODE), NOP});
    uint64_t blocks = g_dirty_ram_blocks_run;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, DIRTY_CODE, 0), 1);
    EXPECT_EQ(cpu.pc, CLEAN_CODE);
    EXPECT_EQ(cpu.gpr[2], 5u);
    EXPECT_EQ(cpu.gpr[3], 6u);
    EXPECT_EQ(cpu.gpr[4], 7u); // the jump inside dirty code continued in place
    // The jump to the helper does not start a new block in this count: one dispatch adds one,
    // however many jumps it follows inside dirty code.
    EXPECT_EQ(g_dirty_ram_blocks_run, blocks + 1);
}

// The three words straddle a page boundary: 0x80100FF8 and 0x80100FFC lie in the dirty page,
// 0x80101000 in the next. The first two run, then the dispatch hands back the address of the third
// with r5 still 0.
TEST_F(DirtyDispatchTest, RunningOffTheEndOfADirtyPageStopsAtTheCleanOne)
{
    // With the floor raised above both pages, only the page marked on the next line is dirty. At
    // the usual floor the second page would count as dirty too, and the run would not stop there.
    g_overlay_region_floor = 0x180000u;
    dirty_ram_mark_executable_range(0x100000u, 0x1000u);
    uint32_t last = DIRTY_CODE + 0xFF8;
    put(last, {addiu(2, 0, 1), addiu(3, 0, 2), addiu(5, 0, 3)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, last, 0), 1);
    EXPECT_EQ(cpu.pc, DIRTY_CODE + 0x1000);
    EXPECT_EQ(cpu.gpr[3], 2u);
    EXPECT_EQ(cpu.gpr[5], 0u);
    // The floor is a global, and the other tests rely on DIRTY_CODE lying above it.
    g_overlay_region_floor = 0x98000u;
}

// A jump and its delay slot count as one instruction here, so a round of this endless loop counts
// two. One million instructions are therefore 500,000 rounds, which is what r2 shows.
TEST_F(DirtyDispatchTest, TheInstructionGuardYieldsAfterAMillionInstructions)
{
    put(DIRTY_CODE, {addiu(2, 2, 1), j(DIRTY_CODE), NOP});
    uint64_t yields = g_dirty_ram_guard_yields;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, DIRTY_CODE, 0), 1);
    EXPECT_EQ(cpu.pc, DIRTY_CODE); // the next instruction, not executed
    EXPECT_EQ(cpu.gpr[2], 500000u);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
}

// A loop of three instructions and a delay slot: its jumps land on a
// multiple of 4,096 instructions only every 4,096 rounds, yet the debug
// server is polled every 4,096 instructions.
TEST_F(DirtyDispatchTest, TheDebugServerIsPolledEvery4096Instructions)
{
    put(DIRTY_CODE, {addiu(2, 2, 1), addiu(3, 3, 1), j(DIRTY_CODE), NOP});
    uint64_t insns = g_dirty_ram_insns_run, polls = g_dirty_debug_polls;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, DIRTY_CODE, 0), 1);
    uint64_t ran = g_dirty_ram_insns_run - insns, made = g_dirty_debug_polls - polls;
    ASSERT_GT(ran, 1000000u);
    // A little over a million instructions give about 244 polls. The margin of one on either side
    // allows for where the running count stood when the dispatch began.
    EXPECT_GE(made, ran / 4096 - 1);
    EXPECT_LE(made, ran / 4096 + 1);
}

TEST_F(DirtyDispatchTest, TheExceptionSentinelOutsideAnExceptionEndsWithNothingToContinue)
{
    // A stale value, so that the 0 expected below can only come from the dispatch.
    cpu.pc = 0x1234u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
}

// What the freeze report reads: reaches of the sentinel outside an exception
// with the resume PC pending then, and the first dispatch that ended with
// nothing to continue, latched, beside the count of all of them.
TEST_F(DirtyDispatchTest, SentinelReachesAndDispatchesEndingAtPcZeroAreCountedAndTheFirstLatched)
{
    g_async_rfe_resume_pc = 0x80012340u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80012340u); // the pending resume PC is taken
    EXPECT_EQ(g_dirty_sentinel_reach.total, 1u);
    EXPECT_EQ(g_dirty_sentinel_reach.outside_exception, 1u);
    EXPECT_EQ(g_dirty_sentinel_reach.last_async_rfe_pc, 0x80012340u);
    EXPECT_EQ(g_dirty_zero_pc_latch.count, 0u);

    // A recognisable return address, to be found again in the latched record. The first dispatch
    // used up the pending resume PC, so this one ends at PC 0 and is the first to be latched.
    cpu.gpr[31] = 0x80010020u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, 0), 1);
    EXPECT_EQ(g_dirty_sentinel_reach.total, 2u);
    EXPECT_EQ(g_dirty_sentinel_reach.last_async_rfe_pc, 0u);
    EXPECT_EQ(g_dirty_zero_pc_latch.count, 1u);
    EXPECT_EQ(g_dirty_zero_pc_latch.latched, 1);
    EXPECT_EQ(g_dirty_zero_pc_latch.address, 0x80000048u);
    EXPECT_EQ(g_dirty_zero_pc_latch.ra, 0x80010020u);
    EXPECT_EQ(g_dirty_zero_pc_latch.in_exception, 0u);

    put(DIRTY_CODE, {addiu(2, 0, 1), 0x11u << 26}); // a refusal: also nothing to continue
    // Changed so that the record would show it if this second ending at PC 0 overwrote the first.
    cpu.gpr[31] = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, DIRTY_CODE, 0), 1);
    EXPECT_EQ(g_dirty_zero_pc_latch.count, 2u);
    EXPECT_EQ(g_dirty_zero_pc_latch.address, 0x80000048u) << "the first stays latched";
    EXPECT_EQ(g_dirty_zero_pc_latch.ra, 0x80010020u);

    dirty_ram_dispatch_reset();
    EXPECT_EQ(g_dirty_sentinel_reach.total, 0u);
    EXPECT_EQ(g_dirty_zero_pc_latch.count, 0u);
}

// A result of 0 means that nothing was executed and the address is still the caller's to handle.
// It is the answer for clean code, and also for dirty code whose very first instruction is
// refused.
TEST_F(DirtyDispatchTest, CleanCodeThatIsNotAnInstructionIsLeftToTheCaller)
{
    put(CLEAN_CODE, {0xFFFFFFFFu});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, CLEAN_CODE, 0), 0);
    put(DIRTY_CODE, {0x11u << 26}); // COP1: refused before anything ran
    EXPECT_EQ(dirty_ram_dispatch(&cpu, DIRTY_CODE, 0), 0);
}

// Once the ADDIU has run, the dispatch can no longer answer 0 as if nothing had happened. It
// returns 1 with PC 0 and records the refused instruction's address, one word into the block.
TEST_F(DirtyDispatchTest, ARefusalLaterInABlockEndsItWithNothingToContinue)
{
    put(DIRTY_CODE, {addiu(2, 0, 1), 0x11u << 26});
    cpu.pc = 0x5555u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, DIRTY_CODE, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_dirty_unsupported.pc, DIRTY_CODE + 4);
    EXPECT_STREQ(g_dirty_unsupported.reason, "primary opcode");
}

// The third argument is the address at which a call's dispatch has to stop; the other tests pass 0
// for none. The check comes before execution: the word at DIRTY_CODE + 8 is not run, so r4 stays
// 0.
TEST_F(DirtyDispatchTest, ReachingTheReturnPcOfACallDispatchEndsTheBlock)
{
    put(DIRTY_CODE, {addiu(2, 0, 1), addiu(3, 0, 1), addiu(4, 0, 1)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, DIRTY_CODE, DIRTY_CODE + 8), 1);
    EXPECT_EQ(cpu.pc, DIRTY_CODE + 8);
    EXPECT_EQ(cpu.gpr[4], 0u);
}

TEST_F(DirtyDispatchTest, InterpretedEntriesAreCountedPerAddress)
{
    put(DIRTY_CODE, {addiu(2, 0, 1), j(CLEAN_CODE), NOP});
    dirty_ram_dispatch(&cpu, DIRTY_CODE, 0);
    ASSERT_NE(g_dirty_ram_pc_table, nullptr);
    // The table is keyed by physical address, so the segment bits are removed: 0x80100000 becomes
    // 0x00100000.
    uint32_t p = DIRTY_CODE & 0x1FFFFFFFu;
    const DirtyRamPcRecord *rec = nullptr;
    for (uint32_t i = 0; i < 262144u && !rec; i++)
        if (g_dirty_ram_pc_table[i].phys == p)
            rec = &g_dirty_ram_pc_table[i];
    ASSERT_NE(rec, nullptr);
    // Taken after the first dispatch, which made the record. The two further dispatches add two
    // entries and four instructions, since ADDIU and the jump with its delay slot count two per
    // dispatch.
    uint64_t entries = rec->entries, instructions = rec->instructions;
    dirty_ram_dispatch(&cpu, DIRTY_CODE, 0);
    dirty_ram_dispatch(&cpu, DIRTY_CODE, 0);
    EXPECT_EQ(rec->entries, entries + 2);
    EXPECT_EQ(rec->instructions, instructions + 4);
    // The bitmap holds one bit per instruction word. Physical 0x100000 is word 0x40000, hence bit
    // 0 of element 0x2000.
    uint32_t w = p >> 2;
    EXPECT_TRUE(g_dirty_ram_dispatch_pc_bitmap[w >> 5] >> (w & 31u) & 1u);
}

// The limit of 10 is raised to 32, and the bound itself is still allowed: depth 32 dispatches
// normally, depth 33 stops the process.
TEST_F(DirtyDispatchTest, ARecursionLimitBelow32CountsAs32)
{
    TempCwd cwd; // the halt writes its reports here
    setenv("PSX_RECURSION_LIMIT", "10", 1);
    // Makes the dispatcher take up the environment variable just set.
    dirty_ram_dispatch_reset_switches();
    put(DIRTY_CODE, {j(CLEAN_CODE), NOP});
    g_psx_dispatch_depth = 32;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, DIRTY_CODE, 0), 1);
    g_psx_dispatch_depth = 33;
    // The fatal stop writes its reports into the current folder: the child
    // writes them into a folder of its own.
    std::string dir = (std::filesystem::temp_directory_path() / "korvane_dispatch_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    // The dispatch ends the process, so it runs in a child. Exit code 2 for a failed chdir keeps
    // that failure apart from the expected code 1.
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0)
                _exit(2);
            dirty_ram_dispatch(&cpu, DIRTY_CODE, 0);
        },
        testing::ExitedWithCode(1), "recursion guard tripped");
    std::filesystem::remove_all(dir);
    // The depth is a global; left at 33 it would trip the guard in later dispatches.
    g_psx_dispatch_depth = 0;
    unsetenv("PSX_RECURSION_LIMIT");
}

// ---- Decoded blocks and the reference step ---------------------------------

// A loop that stores over a word ahead of it in its own block and calls a
// dirty subroutine, an MTC0 to SR, then a straight run across into the next
// dirty page and a jump to clean code.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> smc_program()
{
    // The patch word is an ADDIU whose low half is its immediate, so adding 1 to r19 after each
    // store makes the next turn's instruction add one more: r5 gains 1, then 2, then 3. The branch
    // at word 11 goes back to the store at word 4, ahead of the patched word 7.
    const uint32_t patch = addiu(5, 5, 1), sub = DIRTY_CODE + 0x400, tail = DIRTY_CODE + 0xFF0;
    std::vector<uint32_t> main = {lui(20, DIRTY_CODE >> 16), lui(19, patch >> 16),
                                  i_type(0x0D, 19, 19, patch & 0xFFFFu), addiu(18, 0, 3),
                                  sw(19, 20, 7 * 4), // top: over word 7
                                  addiu(19, 19, 1), NOP,
                                  addiu(6, 6, 7), // the word the store replaces
                                  jal(sub), NOP, addiu(18, 18, 0xFFFF), bne(18, 0, -8), NOP,
                                  mtc0(0, 12), j(tail), NOP};
    // The tail starts at offset 0xFF0, so its first four ADDIUs end the first page and the fifth
    // and sixth open the next, at 0x1000 and 0x1004.
    return {{DIRTY_CODE, main},
            {sub, {addiu(8, 8, 1), jr(31), NOP}},
            {tail, {addiu(7, 7, 1), addiu(7, 7, 2), addiu(7, 7, 3), addiu(7, 7, 4), addiu(7, 7, 5),
                    addiu(7, 7, 6), j(CLEAN_CODE), NOP}}};
}

// What one run leaves behind, copied out because the next run resets the machine.
struct DirtyRun {
    int result = 0;
    CPUState cpu{};
    uint64_t cycles = 0, instructions = 0, blocks = 0;
    std::vector<uint8_t> code;
    std::vector<uint32_t> executed, icache;
};

// Runs the self-modifying program once on the decoded blocks and once on the reference step, from
// identical starts, then compares the two results field by field. Fixed register values follow,
// since two paths wrong in the same way would still agree.
TEST_F(DirtyDispatchTest, BothInterpreterPathsEndTheSameWithStoresIntoTheRunningCode)
{
    struct Case {
        const char *name;
        uint32_t return_pc;
    };
    // The second case stops at the sixth ADDIU of the tail, past the page boundary and in the
    // middle of straight code, where no jump would end the run.
    const Case cases[] = {
        {"to clean code", 0},
        {"to the return PC in the straight run", DIRTY_CODE + 0x1004},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DirtyRun runs[2];
        auto prepare = [&] {
            FakeClocks::boot();
            psx_icache_reset();
            dirty_ram_reset_for_boot();
            dirty_ram_dispatch_reset();
            // Also needed for the statistics: the reference run expects zero decoded blocks, which
            // would fail with counts left from a decoded run.
            interp_decoded_reset();
            cpu = fresh_cpu();
            memory_install_accessors(&cpu);
            cpu.gpr[29] = 0x801FFF00u;
            // Clears both code pages, so that the word patched by the previous run cannot reach
            // this one.
            std::memset(memory_get_ram_ptr() + (DIRTY_CODE & 0x1FFFFFu), 0, 0x2000);
            for (const auto &[address, words] : smc_program())
                for (size_t i = 0; i < words.size(); i++)
                    psx_write_word(address + 4u * static_cast<uint32_t>(i), words[i]);
        };
        auto run = [&] {
            // The mode doubles as the index: 0 is the decoded run, 1 the reference run. Either way
            // of driving the runs below must fill both slots before the comparison.
            DirtyRun &r = runs[interp_reference_mode()];
            uint64_t insns = g_dirty_ram_insns_run, blocks = g_dirty_ram_blocks_run;
            r.result = dirty_ram_dispatch(&cpu, DIRTY_CODE, c.return_pc);
            r.cpu = cpu;
            r.cycles = psx_get_cycle_count();
            r.instructions = g_dirty_ram_insns_run - insns;
            r.blocks = g_dirty_ram_blocks_run - blocks;
            const uint8_t *ram = memory_get_ram_ptr() + (DIRTY_CODE & 0x1FFFFFu);
            r.code.assign(ram, ram + 0x2000);
            r.executed.assign(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + PSX_EXEC_PC_BITMAP_WORDS);
            r.icache.assign(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_WORDS);
            if (!interp_reference_mode()) {
                InterpDecodedStats stats;
                interp_decoded_stats(&stats);
                EXPECT_GT(stats.blocks_decoded, 0u) << "the decoded path ran blocks";
            } else {
                InterpDecodedStats stats;
                interp_decoded_stats(&stats);
                EXPECT_EQ(stats.blocks_decoded, 0u) << "the reference switch keeps to the step";
            }
        };
        if (block_trace_compiled_in()) {
            EXPECT_GT(expect_same_blocks(cpu, c.name, prepare, run), 8u);
        } else {
            for (int reference = 0; reference < 2; reference++) {
                interp_set_reference_mode(reference);
                prepare();
                run();
            }
        }
        // The mode is global and would otherwise carry over into the next test.
        interp_reset_reference_mode();
        const DirtyRun &ref = runs[1], &dec = runs[0];
        EXPECT_EQ(dec.result, ref.result);
        EXPECT_EQ(dec.cpu.pc, ref.cpu.pc);
        for (int i = 0; i < 32; i++)
            EXPECT_EQ(dec.cpu.gpr[i], ref.cpu.gpr[i]) << "r" << i;
        EXPECT_EQ(0, std::memcmp(dec.cpu.load_delay, ref.cpu.load_delay, sizeof ref.cpu.load_delay));
        EXPECT_EQ(dec.cycles, ref.cycles);
        EXPECT_EQ(dec.instructions, ref.instructions);
        EXPECT_EQ(dec.blocks, ref.blocks);
        EXPECT_TRUE(dec.code == ref.code);
        EXPECT_TRUE(dec.executed == ref.executed) << "executed-PC bitmap";
        EXPECT_TRUE(dec.icache == ref.icache) << "instruction-cache tags";
        // Each turn ran the word its own store had just written, and the
        // subroutine ran once per turn.
        EXPECT_EQ(dec.cpu.gpr[5], 1u + 2u + 3u);
        // The original word 7 would add 7 to r6. Zero shows that no turn ran it, not even the
        // first, whose store lands just before the word is reached.
        EXPECT_EQ(dec.cpu.gpr[6], 0u);
        EXPECT_EQ(dec.cpu.gpr[8], 3u);
        if (c.return_pc) {
            EXPECT_EQ(dec.cpu.pc, c.return_pc);
            // The return PC is the address of the ADDIU that adds 6, so the sum stops at 15; the
            // case without a return PC reaches 21.
            EXPECT_EQ(dec.cpu.gpr[7], 1u + 2u + 3u + 4u + 5u);
        } else {
            EXPECT_EQ(dec.cpu.pc, CLEAN_CODE);
            EXPECT_EQ(dec.cpu.gpr[7], 21u);
        }
    }
}

} // namespace
