// Calls made by interpreted code: the call contract, call bails, the
// precise-slice shortcut, and settling a call after its delay slot —
// translated callees, callees interpreted in place and call dispatches.
#include "core/memory.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_calls.h"
#include "dispatch/interpreter.h"
#include "fake_clocks.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace mips;

namespace {

constexpr uint32_t RET = 0x80100008u;
constexpr uint32_t CALLER_SP = 0x801FFF00u;

class InterpCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        g_psx_call_bail = 0;
    }
    void TearDown() override
    {
        g_psx_call_bail = 0;
        g_precise_mode = 0;
        FakeClocks::uninstall();
    }
    CPUState cpu{};
};

TEST_F(InterpCallsTest, TheContractHoldsWhenStackAndReturnAddressAreBack)
{
    cpu.gpr[29] = CALLER_SP;
    cpu.gpr[31] = RET & 0x1FFFFFFFu; // compared by physical address
    EXPECT_EQ(psx_call_contract(&cpu, RET, CALLER_SP), 0);
    EXPECT_EQ(g_psx_call_bail, 0);
}

TEST_F(InterpCallsTest, ABrokenContractRaisesTheBailAndGoesToR31)
{
    cpu.gpr[29] = CALLER_SP - 16;
    cpu.gpr[31] = 0x80123450u;
    uint64_t first = g_psx_bail_first;
    EXPECT_EQ(psx_call_contract(&cpu, RET, CALLER_SP), 1);
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(cpu.pc, 0x80123450u);
}

TEST_F(InterpCallsTest, ABailThatReachesItsReturnWithItsStackResolves)
{
    g_psx_call_bail = 1;
    cpu.pc = RET | 0x20000000u; // another segment view of the return PC
    cpu.gpr[29] = CALLER_SP;
    uint64_t resolved = g_psx_bail_resolved;
    EXPECT_EQ(psx_call_contract(&cpu, RET, CALLER_SP), 0);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_bail_resolved, resolved + 1);

    g_psx_call_bail = 1;
    cpu.pc = RET;
    cpu.gpr[29] = CALLER_SP - 8; // a deeper frame: still unwinding
    EXPECT_EQ(psx_call_contract(&cpu, RET, CALLER_SP), 1);
    EXPECT_EQ(g_psx_call_bail, 1);
    g_psx_call_bail = 0;
}

TEST_F(InterpCallsTest, DuringAPreciseSliceACallOnlyHandsOnItsTarget)
{
    uint32_t pc = 0x80100000u;
    psx_write_word(pc, jal(0x80050000u));
    psx_write_word(pc + 4, NOP);
    g_precise_mode = 1;
    uint32_t next;
    EXPECT_EQ(exec_one_fetched(&cpu, pc, fetch_word(pc & 0x1FFFFFFFu), &next), 1);
    g_precise_mode = 0;
    EXPECT_EQ(cpu.pc, 0x80050000u);
    EXPECT_EQ(cpu.gpr[31], pc + 8);
}

// ---- Settling a call -----------------------------------------------------

constexpr uint32_t CALLER = 0x80100000u;  // interpreted code, above the overlay floor
constexpr uint32_t R = CALLER + 8;        // the call's return PC
constexpr uint32_t CALLEE = 0x80050000u;  // intact game function, translated
constexpr uint32_t CHANGED = 0x80050100u; // game function whose bytes changed
constexpr uint32_t NO_ROW = 0x80050200u;  // game text without a function entry
constexpr uint32_t DIRTY = 0x80110000u;   // code loaded at run time
constexpr uint32_t SETTLE_TEXT_LO = 0x50000u, SETTLE_TEXT_BYTES = 0x1000u;

// What the translated callee does before it gives control back.
enum class SettledCallee { Returns, ReturnsZeroPc, BreaksStack };
SettledCallee g_callee_mode;
int g_callee_runs;

void translated_callee(CPUState *cpu)
{
    g_callee_runs++;
    switch (g_callee_mode) {
    case SettledCallee::Returns: cpu->pc = cpu->gpr[RA]; break; // JR RA in the generated shape
    case SettledCallee::ReturnsZeroPc: cpu->pc = 0; break;
    case SettledCallee::BreaksStack: cpu->gpr[SP_REG] -= 16; cpu->pc = 0; break;
    }
}

void translated_changed(CPUState *cpu)
{
    g_callee_runs++;
    cpu->pc = cpu->gpr[RA];
}

// The call dispatch as the active backend runs it: records the call, then
// ends the way the test asks (clean return, another transfer PC, a bail).
enum class Dispatched { Returns, LeavesPc, Bails };
Dispatched g_dispatched_mode;
std::vector<std::pair<uint32_t, uint32_t>> g_dispatch_calls;

void recording_dispatch(CPUState *cpu, uint32_t pc)
{
    cpu->pc = 0;
}

void recording_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    g_dispatch_calls.emplace_back(pc, return_pc);
    cpu->pc = g_dispatched_mode == Dispatched::LeavesPc ? 0x80123450u : 0;
    if (g_dispatched_mode == Dispatched::Bails)
        g_psx_call_bail = 1;
}

const PsxBiosImage k_settle_image = {0x500, 0x600, 0x10000, 0, 0, 0x80000, 0, 0, "", "CALLTEST", 0};
const PsxBiosBackend k_settle_backend = {&k_settle_image, recording_dispatch, recording_dispatch_call, nullptr, 0};

const PsxGameCodeRange k_settle_ranges[] = {{CALLEE, 8}, {CHANGED, 8}};
const PsxGameDispatchEntry k_settle_rows[] = {{CALLEE, 0, 0, 1, translated_callee}, {CHANGED, 0, 1, 1, translated_changed}};
const PsxGameTables k_settle_tables = {k_settle_rows, 2, k_settle_ranges, 2, SETTLE_TEXT_LO, SETTLE_TEXT_LO + SETTLE_TEXT_BYTES};
uint8_t g_settle_text_image[SETTLE_TEXT_BYTES];

class SettleCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        dirty_ram_reset_switches();
        dirty_ram_reset_for_boot();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        cpu.gpr[SP_REG] = CALLER_SP;
        g_psx_call_bail = 0;
        g_callee_runs = 0;
        g_callee_mode = SettledCallee::Returns;
        g_dispatched_mode = Dispatched::Returns;
        g_dispatch_calls.clear();
        ASSERT_TRUE(psx_bios_activate(&k_settle_backend));
        psx_write_word(CALLEE, jr(RA));
        psx_write_word(CHANGED, jr(RA));
        std::memcpy(g_settle_text_image, memory_get_ram_ptr() + SETTLE_TEXT_LO, SETTLE_TEXT_BYTES);
        ASSERT_NE(dirty_ram_register_text_image(SETTLE_TEXT_LO, g_settle_text_image, SETTLE_TEXT_BYTES), 0u);
        ASSERT_TRUE(psx_game_tables_register(&k_settle_tables));
        psx_write_word(CHANGED, addiu(2, 0, 1)); // the game patches it
    }
    void TearDown() override
    {
        psx_game_tables_register(nullptr);
        dirty_ram_unregister_text_image();
        g_psx_call_bail = 0;
        FakeClocks::uninstall();
    }
    // Runs `call; nop` at CALLER; returns the step's result.
    int settle(uint32_t call, uint32_t *next)
    {
        psx_write_word(CALLER, call);
        psx_write_word(CALLER + 4, NOP);
        cpu.pc = 0;
        return exec_one_fetched(&cpu, CALLER, call, next);
    }
    CPUState cpu{};
};

// After a translated callee that gives back transfer PC 0: JAL always checks
// the return, JALR only when it links R31 (or R0).
TEST_F(SettleCallTest, ATranslatedCalleeIsCheckedAgainstTheCallContract)
{
    const struct {
        const char *name;
        uint32_t call;
        SettledCallee mode;
        int result;
        bool bail;
    } cases[] = {
        {"jal, clean return", jal(CALLEE), SettledCallee::ReturnsZeroPc, 0, false},
        {"jal, stack moved", jal(CALLEE), SettledCallee::BreaksStack, 1, true},
        {"jalr r31, stack moved", jalr(RA, T2), SettledCallee::BreaksStack, 1, true},
        {"jalr a1, stack moved: unchecked", jalr(A1, T2), SettledCallee::BreaksStack, 0, false},
        {"jal, callee left a transfer PC", jal(CALLEE), SettledCallee::Returns, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cpu.gpr[SP_REG] = CALLER_SP;
        cpu.gpr[RA] = 0;
        cpu.gpr[T2] = CALLEE;
        g_psx_call_bail = 0;
        g_callee_runs = 0;
        g_callee_mode = c.mode;
        uint32_t next = 0;
        EXPECT_EQ(settle(c.call, &next), c.result);
        EXPECT_EQ(g_callee_runs, 1);
        EXPECT_EQ(g_psx_call_bail, c.bail ? 1 : 0);
        if (c.bail) {
            EXPECT_EQ(cpu.pc, cpu.gpr[RA]) << "a bail goes on at R31";
        } else if (c.result == 0) {
            EXPECT_EQ(next, R) << "interpretation goes on after the delay slot";
        } else {
            EXPECT_EQ(cpu.pc, R);
        }
    }
    EXPECT_TRUE(g_dispatch_calls.empty());
}

// A callee with no translation: dirty code that looks like code, and a game
// function whose bytes changed, are interpreted in place; anything else goes
// through a call dispatch.
TEST_F(SettleCallTest, AnUntranslatedCalleeIsInterpretedInPlaceOnlyWhenItIsCode)
{
    const struct {
        const char *name;
        uint32_t call, target, word;
        bool in_place;
    } cases[] = {
        {"jal, dirty code", jal(DIRTY), DIRTY, addiu(2, 0, 1), true},
        {"jal, all ones", jal(DIRTY), DIRTY, 0xFFFFFFFFu, false},
        {"jal, 0xFFFFFFFD", jal(DIRTY), DIRTY, 0xFFFFFFFDu, false},
        {"jal, not an instruction", jal(DIRTY), DIRTY, 0x11u << 26, false},
        {"jalr, all ones", jalr(RA, T2), DIRTY, 0xFFFFFFFFu, true},
        {"jal, changed game function", jal(CHANGED), CHANGED, 0, true},
        {"jal, game text without an entry", jal(NO_ROW), NO_ROW, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target == DIRTY)
            psx_write_word(DIRTY, c.word);
        cpu.gpr[T2] = c.target;
        g_dispatch_calls.clear();
        g_callee_runs = 0;
        uint32_t next = 0;
        int result = settle(c.call, &next);
        EXPECT_EQ(g_callee_runs, 0);
        if (c.in_place) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(cpu.pc, c.target);
            EXPECT_TRUE(g_dispatch_calls.empty());
        } else {
            ASSERT_EQ(g_dispatch_calls.size(), 1u);
            EXPECT_EQ(g_dispatch_calls[0], std::make_pair(c.target, R));
            EXPECT_EQ(result, 0);
            EXPECT_EQ(next, R);
        }
    }
}

TEST_F(SettleCallTest, ACallDispatchEndsTheRunUnlessItsCalleeReturned)
{
    const struct {
        Dispatched mode;
        int result, exit_code;
    } cases[] = {
        {Dispatched::Returns, 0, 13},
        {Dispatched::LeavesPc, 1, 12},
        {Dispatched::Bails, 1, 11},
    };
    psx_write_word(DIRTY, 0xFFFFFFFFu);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exit_code);
        g_dispatched_mode = c.mode;
        g_psx_call_bail = 0;
        uint32_t next = 0;
        EXPECT_EQ(settle(jal(DIRTY), &next), c.result);
        EXPECT_EQ(g_nl_exit_code, c.exit_code);
        if (c.mode == Dispatched::LeavesPc) {
            EXPECT_EQ(cpu.pc, 0x80123450u);
        }
        if (c.result == 0) {
            EXPECT_EQ(next, R);
        }
    }
}

} // namespace
