// The interpreter's instruction step: the semantics that trip interpreters
// (load delays, delay slots, division edge cases, overflow, unaligned
// accesses, compares, exceptions) and its bookkeeping.
#include "core/cycles.h"
#include "core/icache.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interpreter.h"
#include "fake_clocks.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

using namespace mips;

namespace {

// Each test assembles a few MIPS words into emulated RAM, executes them one step at a time and
// compares registers, COP0 state, memory or counters with values worked out by hand. The words go
// in through put(), and step() fetches and runs the one at a given address. It returns nonzero
// when the next address is in cpu.pc and zero when it is in next; run() follows either. Tables of
// cases share one CPU within a test, so each pass has to set again whatever registers and memory
// it depends on.
constexpr uint32_t KERNEL_CODE = 0x80001000u; // first 64 KiB: MIPS I load delay
constexpr uint32_t USER_CODE = 0x80100000u;   // elsewhere: loads land at once
constexpr uint32_t LOAD_DATA = 0x80120000u;

class InterpTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, but the clocks, the instruction cache, the
    // pending load and the g_ counters live outside it and have to be reset here.
    void SetUp() override
    {
        FakeClocks::boot();
        psx_icache_reset();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        // A load still pending from an earlier test would otherwise land in one of this test's
        // registers.
        dirty_ram_ld_delay_discard();
        g_unsupported_seen = 0;
    }
    void TearDown() override { FakeClocks::uninstall(); }

    // Writes consecutive words upwards from address. Tests reuse the same code address many times,
    // so every new sequence replaces the start of the last one.
    void put(uint32_t address, std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words) {
            psx_write_word(address, w);
            address += 4;
        }
    }
    // The fetch uses the physical address, so 0x80100000 reads from 0x00100000, while the
    // interpreter still receives the full pc for links, EPC and branch targets. A branch and its
    // delay slot are completed by a single step.
    int step(uint32_t pc) { return exec_one_fetched(&cpu, pc, fetch_word(pc & 0x1FFFFFFFu), &next); }
    // Runs n instructions from pc, following every transfer.
    uint32_t run(uint32_t pc, int n)
    {
        // n counts steps, not words: a branch together with its delay slot uses up one.
        for (int i = 0; i < n; i++) {
            if (step(pc)) {
                pc = cpu.pc;
                // Clearing cpu.pc once it has been consumed keeps an old target from being
                // mistaken for a new transfer.
                cpu.pc = 0;
            } else {
                pc = next;
            }
        }
        return pc;
    }

    CPUState cpu{};
    // Address of the following instruction, meaningful after a step that returned 0.
    uint32_t next = 0;
};

// Runs the same three words in both areas. The first ADDU sits in the load delay slot, so it
// copies the old 0xAAAA in the kernel area and the loaded word elsewhere; the second ADDU sees the
// loaded word in both.
TEST_F(InterpTest, KernelAreaLoadDelaySlotReadsTheOldValueAndTheNextInstructionTheNew)
{
    psx_write_word(LOAD_DATA, 0x12345678u);
    for (uint32_t base : {KERNEL_CODE, USER_CODE}) {
        SCOPED_TRACE(base);
        cpu.gpr[2] = 0xAAAAu;
        cpu.gpr[4] = LOAD_DATA;
        put(base, {lw(2, 4, 0), addu(3, 2, 0), addu(5, 2, 0)});
        run(base, 3);
        EXPECT_EQ(cpu.gpr[3], base == KERNEL_CODE ? 0xAAAAu : 0x12345678u);
        EXPECT_EQ(cpu.gpr[5], 0x12345678u);
        EXPECT_EQ(cpu.gpr[2], 0x12345678u);
    }
}

// An unaligned load is an LWL at offset + 3 followed by an LWR at offset. At offset 1, LWL makes
// 0x55ADBEEF and LWR fills the low three bytes, giving 0x55443322. Merging with the old register
// instead of the pending value would leave 0xDE443322.
TEST_F(InterpTest, LwlAndLwrInTheLoadDelaySlotMergeWithThePendingValue)
{
    psx_write_word(LOAD_DATA, 0x44332211u);
    psx_write_word(LOAD_DATA + 4, 0x88776655u);
    for (uint32_t base : {KERNEL_CODE, USER_CODE}) {
        for (uint32_t offset = 0; offset < 4; offset++) {
            SCOPED_TRACE(testing::Message() << std::hex << base << " offset " << offset);
            dirty_ram_ld_delay_discard();
            cpu.gpr[2] = 0xDEADBEEFu;
            cpu.gpr[4] = LOAD_DATA + offset;
            // The two NOPs give the last delayed load time to land before the register is checked.
            put(base, {lwl(2, 4, 3), lwr(2, 4, 0), NOP, NOP});
            run(base, 4);
            uint32_t expected;
            // The expected word is copied straight from RAM at the unaligned address, so it does
            // not depend on the load code under test. The mask turns the address into an offset
            // within the 2 MiB of RAM.
            std::memcpy(&expected, memory_get_ram_ptr() + ((LOAD_DATA + offset) & 0x1FFFFFu), 4);
            EXPECT_EQ(cpu.gpr[2], expected);
        }
    }
}

// Checks each merge on its own. At alignment 1, LWL puts bytes 0x22 0x11 at the top of rt and
// keeps 0xCCDD, while LWR puts 0x443322 at the bottom and keeps 0xAA. SWL then stores 0xAABB in
// the low half of the word, and SWR stores 0xBBCCDD above the untouched 0x11.
TEST_F(InterpTest, LwlLwrSwlSwrMergeAtEveryAlignment)
{
    struct Case {
        uint32_t align, lwl, lwr, swl, swr;
    } cases[] = {
        // memory word 0x44332211, rt 0xAABBCCDD
        {0, 0x11BBCCDDu, 0x44332211u, 0x443322AAu, 0xAABBCCDDu},
        {1, 0x2211CCDDu, 0xAA443322u, 0x4433AABBu, 0xBBCCDD11u},
        {2, 0x332211DDu, 0xAABB4433u, 0x44AABBCCu, 0xCCDD2211u},
        {3, 0x44332211u, 0xAABBCC44u, 0xAABBCCDDu, 0xDD332211u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.align);
        psx_write_word(LOAD_DATA, 0x44332211u);
        cpu.gpr[4] = LOAD_DATA + c.align;
        cpu.gpr[2] = cpu.gpr[3] = 0xAABBCCDDu;
        cpu.gpr[5] = 0xAABBCCDDu;
        // Separate destination registers keep the LWR from merging into the LWL's result.
        put(USER_CODE, {lwl(2, 4, 0), lwr(3, 4, 0)});
        run(USER_CODE, 2);
        EXPECT_EQ(cpu.gpr[2], c.lwl);
        EXPECT_EQ(cpu.gpr[3], c.lwr);

        put(USER_CODE, {swl(5, 4, 0)});
        run(USER_CODE, 1);
        EXPECT_EQ(psx_read_word(LOAD_DATA), c.swl);
        // SWL has changed the word, so it is restored for SWR to merge with the original bytes.
        psx_write_word(LOAD_DATA, 0x44332211u);
        put(USER_CODE, {swr(5, 4, 0)});
        run(USER_CODE, 1);
        EXPECT_EQ(psx_read_word(LOAD_DATA), c.swr);
    }
}

// No case traps. Quotients round toward zero, so -7 / 2 gives -3 remainder -1. Dividing by zero
// leaves the dividend in HI and all ones in LO, or 1 in LO for a negative signed dividend.
// 0x80000000 / -1 yields 0x80000000 remainder 0, a quotient that a plain C++ signed division
// cannot represent.
TEST_F(InterpTest, DivideEdgeCasesFollowTheR3000)
{
    struct Case {
        bool is_unsigned;
        uint32_t a, b, lo, hi;
    } cases[] = {
        {false, 7, 2, 3, 1},
        {false, (uint32_t)-7, 2, (uint32_t)-3, (uint32_t)-1},
        {false, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0},
        {false, 5, 0, 0xFFFFFFFFu, 5},
        {false, (uint32_t)-5, 0, 1, (uint32_t)-5},
        {false, 0, 0, 0xFFFFFFFFu, 0},
        {true, 5, 0, 0xFFFFFFFFu, 5},
        {true, 0xFFFFFFFFu, 2, 0x7FFFFFFFu, 1},
        {true, 0x80000000u, 0xFFFFFFFFu, 0, 0x80000000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " / " << c.b << (c.is_unsigned ? " u" : " s"));
        cpu.gpr[4] = c.a;
        cpu.gpr[5] = c.b;
        // The mips:: qualifier keeps the C library's div(int, int) out of the overload choice.
        put(USER_CODE, {c.is_unsigned ? mips::divu(4, 5) : mips::div(4, 5)});
        EXPECT_EQ(step(USER_CODE), 0);
        EXPECT_EQ(cpu.lo, c.lo);
        EXPECT_EQ(cpu.hi, c.hi);
    }
}

// -3 * 0x40000000 is -0xC0000000, or 0xFFFFFFFF40000000 in 64 bits. An unsigned multiply would
// give the same LO but 0x3FFFFFFF in HI, so HI is the check that matters.
TEST_F(InterpTest, MultKeepsTheSignedProductInHiLo)
{
    cpu.gpr[4] = (uint32_t)-3;
    cpu.gpr[5] = 0x40000000u;
    put(USER_CODE, {mult(4, 5)});
    step(USER_CODE);
    EXPECT_EQ(cpu.hi, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.lo, 0x40000000u);
}

TEST_F(InterpTest, OverflowingAddAndSubEnterTheHandlerAndLeaveTheDestination)
{
    // The immediate forms carry their second operand in insn and leave b at 0; result is not
    // looked at in rows that overflow.
    struct Case {
        const char *name;
        uint32_t insn, a, b;
        bool overflows;
        uint32_t result;
    } cases[] = {
        {"ADD max+1", add(3, 4, 5), 0x7FFFFFFFu, 1, true, 0},
        {"ADD min+-1", add(3, 4, 5), 0x80000000u, 0xFFFFFFFFu, true, 0},
        {"ADD -1+1", add(3, 4, 5), 0xFFFFFFFFu, 1, false, 0},
        {"ADDU max+1", addu(3, 4, 5), 0x7FFFFFFFu, 1, false, 0x80000000u},
        {"SUB min-1", sub(3, 4, 5), 0x80000000u, 1, true, 0},
        {"SUB 0-min", sub(3, 4, 5), 0, 0x80000000u, true, 0},
        {"SUB 1-2", sub(3, 4, 5), 1, 2, false, 0xFFFFFFFFu},
        {"ADDI max+1", addi(3, 4, 1), 0x7FFFFFFFu, 0, true, 0},
        {"ADDI min+-1", addi(3, 4, 0xFFFF), 0x80000000u, 0, true, 0},
        {"ADDI 5+-1", addi(3, 4, 0xFFFF), 5, 0, false, 4},
        {"ADDIU max+1", addiu(3, 4, 1), 0x7FFFFFFFu, 0, false, 0x80000000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cpu.cop0[PSX_COP0_SR] = 0x00000401u;
        // Starts with BD set and a different exception code, so the check below shows that both
        // are replaced rather than ORed into.
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000000u | (9u << 2);
        cpu.cop0[PSX_COP0_EPC] = 0;
        cpu.pc = 0;
        // A marker that no row produces, so a write to the destination shows up even when the sum
        // is 0.
        cpu.gpr[3] = 0xDEADu;
        cpu.gpr[4] = c.a;
        cpu.gpr[5] = c.b;
        put(USER_CODE, {c.insn});
        int r = step(USER_CODE);
        if (c.overflows) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(cpu.gpr[3], 0xDEADu);
            EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 12u << 2); // BD cleared, code Ov
            EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], USER_CODE);
            // The push shifts the low mode bits left by two, turning 0x1 into 0x4, and leaves
            // interrupt mask bit 0x400 alone.
            EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00000404u); // mode stack pushed
            EXPECT_EQ(cpu.pc, 0x80000080u);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(cpu.gpr[3], c.result);
            EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0u);
        }
    }
}

TEST_F(InterpTest, ExceptionVectorMovesToRomWhileBevIsSet)
{
    // Bit 22 is BEV, which selects the ROM vector instead of 0x80000080.
    cpu.cop0[PSX_COP0_SR] = 1u << 22;
    cpu.gpr[4] = 0x7FFFFFFFu;
    put(USER_CODE, {addi(3, 4, 1)});
    EXPECT_EQ(step(USER_CODE), 1);
    EXPECT_EQ(cpu.pc, 0xBFC00180u);
}

TEST_F(InterpTest, SetOnLessThanComparesSignedAndUnsigned)
{
    struct Case {
        uint32_t a, b, slt, sltu;
    } cases[] = {
        {0xFFFFFFFFu, 0, 1, 0},
        {0, 0xFFFFFFFFu, 0, 1},
        {0x80000000u, 0x7FFFFFFFu, 1, 0},
        {0x7FFFFFFFu, 0x80000000u, 0, 1},
        {5, 5, 0, 0},
        {3, 5, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " < " << c.b);
        cpu.gpr[4] = c.a;
        cpu.gpr[5] = c.b;
        put(USER_CODE, {slt(2, 4, 5), sltu(3, 4, 5)});
        run(USER_CODE, 2);
        EXPECT_EQ(cpu.gpr[2], c.slt);
        EXPECT_EQ(cpu.gpr[3], c.sltu);
    }
    // Immediates are sign-extended for both; SLTIU then compares unsigned.
    cpu.gpr[4] = 0xFFFFFFFEu;
    // The middle SLTIU is the one that proves sign extension: with a zero-extended 0xFFFF,
    // 0xFFFFFFFE would not be below it and the result would be 0.
    put(USER_CODE, {slti(2, 4, 0xFFFF), sltiu(3, 4, 0xFFFF), sltiu(6, 0, 0xFFFF)});
    run(USER_CODE, 3);
    EXPECT_EQ(cpu.gpr[2], 1u); // -2 < -1
    EXPECT_EQ(cpu.gpr[3], 1u); // 0xFFFFFFFE < 0xFFFFFFFF
    EXPECT_EQ(cpu.gpr[6], 1u); // 0 < 0xFFFFFFFF
}

// EPC has to name the branch, because resuming at the slot would lose the transfer. The BNE row
// compares r0 with itself and is never taken, which shows that BD depends on the slot's position
// and not on the branch's outcome.
TEST_F(InterpTest, ExceptionInABranchDelaySlotSetsBdAndPointsEpcAtTheBranch)
{
    struct Case {
        const char *name;
        uint32_t branch, slot, code, badvaddr;
    } cases[] = {
        {"SW misaligned after BEQ", beq(0, 0, 8), sw(2, 0, 1), 5, 1},
        {"LW misaligned after BNE", bne(0, 0, 8), lw(2, 7, 2), 4, LOAD_DATA + 2},
        {"ADD overflow after J", j(USER_CODE + 0x100), add(3, 6, 6), 12, 0},
        {"SH odd after JR", jr(8), sh(2, 7, 1), 5, LOAD_DATA + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cpu.cop0[PSX_COP0_SR] = 1;
        cpu.cop0[PSX_COP0_CAUSE] = 0;
        cpu.cop0[8] = 0;
        cpu.gpr[3] = 0x1234u;
        cpu.gpr[6] = 0x40000000u;
        cpu.gpr[7] = LOAD_DATA;
        cpu.gpr[8] = USER_CODE + 0x200;
        put(USER_CODE, {c.branch, c.slot});
        EXPECT_EQ(step(USER_CODE), 1);
        EXPECT_EQ(cpu.pc, 0x80000080u) << "the branch must not replace the vector";
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], USER_CODE);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x80000000u | c.code << 2);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 4u);
        EXPECT_EQ(cpu.gpr[3], 0x1234u);
        // Code 12 is overflow, which has no faulting address to report.
        if (c.code != 12) {
            EXPECT_EQ(cpu.cop0[8], c.badvaddr);
        }
    }
    // The next exception outside a delay slot clears BD again.
    cpu.gpr[4] = 0x7FFFFFFFu;
    // Same destination and address as before, but with no branch in front of it, so Cause must
    // hold the bare overflow code.
    put(USER_CODE, {addi(3, 4, 1)});
    step(USER_CODE);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 12u << 2);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], USER_CODE);
}

TEST_F(InterpTest, BranchDelaySlotRunsBeforeTheTargetAndUntakenBranchesFallThrough)
{
    cpu.gpr[4] = 1;
    put(USER_CODE, {beq(4, 0, 3), addiu(5, 0, 7)});
    // Even an untaken branch returns 1, since its step has already run the slot and must continue
    // at pc + 8 rather than pc + 4.
    EXPECT_EQ(step(USER_CODE), 1);
    EXPECT_EQ(cpu.pc, USER_CODE + 8); // not taken: pc + 8
    EXPECT_EQ(cpu.gpr[5], 7u);       // the delay slot ran anyway
    put(USER_CODE, {bne(4, 0, 3), addiu(5, 0, 9)});
    EXPECT_EQ(step(USER_CODE), 1);
    EXPECT_EQ(cpu.pc, USER_CODE + 16); // taken: pc + 4 + 3 * 4
    EXPECT_EQ(cpu.gpr[5], 9u);
}

TEST_F(InterpTest, ABranchInADelaySlotIsRefusedAndTheOuterBranchStillTakesItsTarget)
{
    put(USER_CODE, {beq(0, 0, 4), jal(USER_CODE + 0x400)});
    EXPECT_EQ(step(USER_CODE), 1);
    // The outer target is pc + 4 + 4 * 4, unaffected by the refused JAL, whose own address is the
    // one recorded below.
    EXPECT_EQ(cpu.pc, USER_CODE + 20);
    EXPECT_EQ(g_unsupported_seen, 1);
    EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
    EXPECT_EQ(g_unsupported_pc, USER_CODE + 4);
    EXPECT_EQ(cpu.gpr[31], 0u); // the JAL never ran
}

// The target is checked before anything else happens: EPC is the JALR itself with BD clear, the
// bad address is the target, and neither r31 nor the slot's r6 is written.
TEST_F(InterpTest, JumpRegisterToAMisalignedTargetFaultsBeforeTheDelaySlotAndWithoutLink)
{
    cpu.gpr[5] = USER_CODE + 0x102;
    put(USER_CODE, {jalr(31, 5), addiu(6, 0, 1)});
    EXPECT_EQ(step(USER_CODE), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[8], USER_CODE + 0x102);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 4u << 2);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], USER_CODE);
    EXPECT_EQ(cpu.gpr[31], 0u);
    EXPECT_EQ(cpu.gpr[6], 0u);
}

TEST_F(InterpTest, JalrWithRdZeroLinksR31AndACallIntoDirtyCodeIsInterpreted)
{
    uint32_t callee = USER_CODE + 0x800; // above the overlay floor: dirty
    put(callee, {addiu(2, 0, 1)});
    cpu.gpr[5] = callee;
    put(USER_CODE, {jalr(0, 5), addiu(6, 0, 1)});
    EXPECT_EQ(step(USER_CODE), 1);
    EXPECT_EQ(cpu.gpr[31], USER_CODE + 8);
    EXPECT_EQ(cpu.gpr[0], 0u);
    EXPECT_EQ(cpu.gpr[6], 1u);
    // The step stops at the callee's address without running it; the caller continues from cpu.pc.
    EXPECT_EQ(cpu.pc, callee);

    // Without this, the callee address left by the JALR would let the JAL check pass by itself.
    cpu.pc = 0;
    put(USER_CODE, {jal(callee), NOP});
    EXPECT_EQ(step(USER_CODE), 1);
    EXPECT_EQ(cpu.pc, callee);
}

// The fault comes before the write: code 5 is the store address error, and the word keeps its old
// contents.
TEST_F(InterpTest, OddHalfwordStoreRaisesAStoreAddressErrorAndStoresNothing)
{
    psx_write_word(LOAD_DATA, 0x11111111u);
    cpu.gpr[4] = LOAD_DATA;
    cpu.gpr[2] = 0xFFFFu;
    put(USER_CODE, {sh(2, 4, 1)});
    EXPECT_EQ(step(USER_CODE), 1);
    EXPECT_EQ(cpu.cop0[8], LOAD_DATA + 1);
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, 5u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], USER_CODE);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(psx_read_word(LOAD_DATA), 0x11111111u);
}

// Writing all ones sets just bits 8 and 9, so 0x43C becomes 0x73C; the pending bit 10 and the
// exception code cannot be changed by MTC0.
TEST_F(InterpTest, MtcToCauseChangesOnlyTheSoftwareInterruptBits)
{
    cpu.cop0[PSX_COP0_CAUSE] = 0x0000043Cu;
    cpu.gpr[2] = 0xFFFFFFFFu;
    put(USER_CODE, {mtc0(2, 13), mfc0(3, 13)});
    run(USER_CODE, 2);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x0000073Cu);
    EXPECT_EQ(cpu.gpr[3], 0x0000073Cu);
}

TEST_F(InterpTest, UnsupportedInstructionsAreRefusedWithTheirReason)
{
    struct Case {
        uint32_t insn;
        const char *reason;
    } cases[] = {
        {r_type(0x01, 0, 0, 0), "SPECIAL funct"},
        {i_type(0x01, 0, 2, 0), "REGIMM rt"},
        {0x11u << 26, "primary opcode"}, // COP1
        {0x10u << 26 | 8u << 21, "COP0 op"},
        {0x12u << 26 | 8u << 21, "COP2 op"},
        {0x31u << 26, "primary opcode"}, // LWC1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        g_unsupported_seen = 0;
        // The abort counter is not reset between rows, so each row compares against its own
        // starting value.
        uint64_t aborts = g_dirty_ram_aborts;
        put(USER_CODE, {c.insn});
        EXPECT_EQ(step(USER_CODE), 1);
        EXPECT_EQ(g_unsupported_seen, 1);
        EXPECT_STREQ(g_unsupported_reason, c.reason);
        EXPECT_EQ(g_unsupported_insn, c.insn);
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
    }
}

TEST_F(InterpTest, ExecutedWordsAndTheirPagesAreMarked)
{
    put(USER_CODE, {NOP, NOP});
    run(USER_CODE, 2);
    // One bit stands for each RAM word. USER_CODE is offset 0x100000, word 0x40000, which is bit 0
    // of bitmap entry 0x2000, so the two NOPs are its two lowest bits.
    uint32_t w = (USER_CODE & 0x1FFFFFu) >> 2;
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[w >> 5] >> (w & 31u) & 3u, 3u);
    // Pages are 4 KiB, which makes this page 0x100: bit 0 of entry 8.
    uint32_t page = (USER_CODE & 0x1FFFFFu) >> 12;
    EXPECT_TRUE(g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31u) & 1u);
}

TEST_F(InterpTest, EachInstructionChargesOneCycleAndReplayChargesNone)
{
    put(USER_CODE, {NOP, NOP, NOP, NOP});
    // That miss costs extra cycles. The other three words share the 16-byte line, so they hit and
    // cost one cycle each.
    run(USER_CODE, 1); // the first fetch fills the cache line
    uint64_t before = psx_get_cycle_count();
    run(USER_CODE + 4, 3);
    EXPECT_EQ(psx_get_cycle_count() - before, 3u);

    g_ls_replay_active = 1;
    before = psx_get_cycle_count();
    run(USER_CODE, 4);
    // The flag is global and SetUp does not clear it, so it is put back before the check to keep
    // later tests charging cycles.
    g_ls_replay_active = 0;
    EXPECT_EQ(psx_get_cycle_count(), before);
}

// The rejected REGIMM rt 2 and COP1 words are also refused when executed, so the predicate and the
// interpreter have to change together.
TEST_F(InterpTest, DecodableWordsAreTheInstructionsTheInterpreterRuns)
{
    EXPECT_TRUE(dirty_ram_word_looks_decodable(addu(1, 2, 3)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(jal(0x80010000u)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(lw(1, 2, 0)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(0x4A000001u)); // COP2 command
    EXPECT_TRUE(dirty_ram_word_looks_decodable(i_type(0x01, 0, 17, 0)));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(r_type(0x0F, 0, 0, 0)));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(i_type(0x01, 0, 2, 0)));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(0x11u << 26));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(0xFFFFFFFFu));
}

// Steps a single kernel-area LW so that its value is still pending. A flush writes it and returns
// the register number, here 2, or 0 when nothing is pending.
TEST_F(InterpTest, AFlushLandsThePendingKernelLoadAndADiscardDropsIt)
{
    psx_write_word(LOAD_DATA, 77);
    cpu.gpr[4] = LOAD_DATA;
    put(KERNEL_CODE, {lw(2, 4, 0)});
    step(KERNEL_CODE);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(dirty_ram_ld_delay_flush(&cpu), 2u);
    EXPECT_EQ(cpu.gpr[2], 77u);
    EXPECT_EQ(dirty_ram_ld_delay_flush(&cpu), 0u);

    // Clearing r2 makes a late landing visible after the same LW is run again and its pending
    // value discarded.
    cpu.gpr[2] = 0;
    step(KERNEL_CODE);
    dirty_ram_ld_delay_discard();
    EXPECT_EQ(dirty_ram_ld_delay_flush(&cpu), 0u);
    EXPECT_EQ(cpu.gpr[2], 0u);
}

} // namespace
