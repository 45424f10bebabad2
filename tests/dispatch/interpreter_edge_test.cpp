// Interpreter cases that work and that a plausible slip would break:
// variable shifts by 32 and more, MULTU's unsigned product, BLTZAL/BGEZAL
// linking when not taken, and a delay slot that overwrites the register its
// branch read.
#include "core/icache.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interpreter.h"
#include "fake_clocks.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace mips;

namespace {

constexpr uint32_t RAM_CODE = 0x80100000u;

class InterpEdgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        psx_icache_reset();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        dirty_ram_ld_delay_discard();
    }
    void TearDown() override { FakeClocks::uninstall(); }

    void put(uint32_t address, std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words) {
            psx_write_word(address, w);
            address += 4;
        }
    }
    int step(uint32_t pc) { return exec_one_fetched(&cpu, pc, fetch_word(pc & 0x1FFFFFFFu), &next); }

    CPUState cpu{};
    uint32_t next = 0;
};

// The amount is the low five bits of rs: 32 shifts by 0, 33 by 1, and so on.
TEST_F(InterpEdgeTest, VariableShiftsUseTheLowFiveBitsOfTheAmount)
{
    const struct {
        const char *what;
        uint32_t insn, value, amount, result;
    } cases[] = {
        {"sllv 32", sllv(3, 4, 5), 0x12345678u, 32, 0x12345678u},
        {"sllv 33", sllv(3, 4, 5), 0x12345678u, 33, 0x2468ACF0u},
        {"sllv 0xFFFFFFFF", sllv(3, 4, 5), 0x00000003u, 0xFFFFFFFFu, 0x80000000u},
        {"srlv 32", srlv(3, 4, 5), 0x80000000u, 32, 0x80000000u},
        {"srlv 36", srlv(3, 4, 5), 0x80000000u, 36, 0x08000000u},
        {"srlv 0x100", srlv(3, 4, 5), 0xF0000000u, 0x100, 0xF0000000u},
        {"srav 32", srav(3, 4, 5), 0x80000000u, 32, 0x80000000u},
        {"srav 63", srav(3, 4, 5), 0x80000000u, 63, 0xFFFFFFFFu},
        {"srav 40 positive", srav(3, 4, 5), 0x7FFFFFFFu, 40, 0x007FFFFFu},
        {"srav 0x7FFFFFE4", srav(3, 4, 5), 0x80000000u, 0x7FFFFFE4u, 0xF8000000u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cpu.gpr[4] = c.value;
        cpu.gpr[5] = c.amount;
        put(RAM_CODE, {c.insn});
        step(RAM_CODE);
        EXPECT_EQ(cpu.gpr[3], c.result);
    }
}

TEST_F(InterpEdgeTest, MultuKeepsTheUnsignedProductInHiLo)
{
    const struct {
        uint32_t a, b, hi, lo;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x00000001u}, // MULT would give 0, 1
        {0x80000000u, 2u, 0x00000001u, 0x00000000u},          // MULT would give -1, 0
        {0xFFFFFFFDu, 0x40000000u, 0x3FFFFFFFu, 0x40000000u},
        {0x00012345u, 0x00006789u, 0x00000000u, 0x75CCA2EDu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " x " << c.b);
        cpu.gpr[4] = c.a;
        cpu.gpr[5] = c.b;
        put(RAM_CODE, {multu(4, 5), mfhi(6), mflo(7)});
        step(RAM_CODE);
        step(RAM_CODE + 4);
        step(RAM_CODE + 8);
        EXPECT_EQ(cpu.gpr[6], c.hi);
        EXPECT_EQ(cpu.gpr[7], c.lo);
    }
}

// The linking branches write R31 = pc + 8 whether or not they are taken.
TEST_F(InterpEdgeTest, LinkingBranchesLinkWhenNotTakenToo)
{
    const struct {
        const char *what;
        uint32_t insn, rs_value;
        bool taken;
    } cases[] = {
        {"bltzal taken", bltzal(4, 8), 0x80000000u, true},
        {"bltzal not taken", bltzal(4, 8), 5u, false},
        {"bltzal not taken at zero", bltzal(4, 8), 0u, false},
        {"bgezal taken", bgezal(4, 8), 0u, true},
        {"bgezal not taken", bgezal(4, 8), 0xFFFFFFFFu, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cpu.gpr[4] = c.rs_value;
        cpu.gpr[31] = 0xDEADBEEFu;
        put(RAM_CODE, {c.insn, NOP});
        EXPECT_EQ(step(RAM_CODE), 1);
        EXPECT_EQ(cpu.pc, c.taken ? RAM_CODE + 4 + 8 * 4 : RAM_CODE + 8);
        EXPECT_EQ(cpu.gpr[31], RAM_CODE + 8);
        cpu.pc = 0;
    }
}

// The branch reads its registers before the delay slot runs: a slot that
// overwrites them changes neither the decision nor the target, and a slot
// that overwrites the link register wins over the link.
TEST_F(InterpEdgeTest, ADelaySlotThatOverwritesTheBranchRegisterDoesNotChangeTheBranch)
{
    const uint32_t target = RAM_CODE + 0x100;
    const struct {
        const char *what;
        std::initializer_list<uint32_t> code;
        uint32_t r31_before, pc, r4_after, r31_after;
    } cases[] = {
        {"jr: target read first", {jr(4), addiu(4, 0, 0x40)}, 0, target, 0x40, 0},
        {"beq: compared before the slot", {beq(4, 5, 0x3F), addiu(4, 4, 1)}, 0, target, target + 1, 0},
        {"bne: compared before the slot", {bne(4, 5, 0x3F), addiu(5, 4, 0)}, 0, RAM_CODE + 8, target, 0},
        {"bltz: sign read first", {bltz(6, 0x3F), addiu(6, 0, 1)}, 0, target, target, 0},
        {"bltzal: the slot overwrites the link", {bltzal(6, 0x3F), addiu(31, 0, 7)}, 0, target, target, 7},
        {"bgezal r31: read before the link", {bgezal(31, 0x3F), NOP}, 5, target, target, RAM_CODE + 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cpu.gpr[4] = target;
        cpu.gpr[5] = target;
        cpu.gpr[6] = 0xFFFFFFFFu;
        cpu.gpr[31] = c.r31_before;
        put(RAM_CODE, c.code);
        EXPECT_EQ(step(RAM_CODE), 1);
        EXPECT_EQ(cpu.pc, c.pc);
        EXPECT_EQ(cpu.gpr[4], c.r4_after);
        EXPECT_EQ(cpu.gpr[31], c.r31_after);
        cpu.pc = 0;
    }
}

} // namespace
