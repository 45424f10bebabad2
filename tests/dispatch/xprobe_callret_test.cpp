// The call/return watch ring: which interpreted calls it records, the exit
// code of each way a JALR is settled, the registers around the call, and how
// nested calls share the ring.
#include "core/memory.h"
#include "dispatch/bios_registry.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_calls.h"
#include "dispatch/interpreter.h"
#include "dispatch/xprobe.h"
#include "fake_clocks.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mips;

namespace {

// Executes single JAL and JALR instructions through the interpreter and reads back what the watch
// ring stored about them. The fixture registers one translated function and a fake BIOS backend,
// and two mode globals choose how each of these ends a call. run_call() loads known register
// values before the call, so a record can be compared field by field. The last test drives
// callret_begin() and callret_end() directly to control nesting and ring wrap-around.
constexpr uint32_t CALL_SITE = 0x80100000u;
// The link skips the delay slot, so a call at 0x80100000 returns to 0x80100008.
constexpr uint32_t CALL_RETURN = CALL_SITE + 8;
// In physical terms this is 0x50000, the first word of the registered text, which ends before
// 0x51000. ELSEWHERE, at 0x60000, lies past that end, so it reaches the backend instead of a
// translated row.
constexpr uint32_t GAME_CALLEE = 0x80050000u; // translated game function
constexpr uint32_t LOADED_CODE = 0x80110000u;  // code loaded at run time
constexpr uint32_t ELSEWHERE = 0x80060000u; // clean, outside the game text: a call dispatch
constexpr uint32_t CALL_SP = 0x801FFF00u;
constexpr uint32_t GAME_TEXT_LO = 0x50000u, GAME_TEXT_BYTES = 0x1000u;

enum class WatchedCallee { LeavesPc, Returns, BreaksStack, Bails };
WatchedCallee g_watched_callee_mode;

// S3 is changed from the 0x1900 that run_call() loads, so the before and after fields of a record
// cannot be confused. A PC of 0 stands for a normal return, and a nonzero PC asks for a transfer.
void translated_watched_callee(CPUState *cpu)
{
    cpu->gpr[V0] = 0x5A5A;
    cpu->gpr[S3] = 0x33;
    switch (g_watched_callee_mode) {
    case WatchedCallee::LeavesPc: cpu->pc = 0x80123450u; break;
    case WatchedCallee::Returns: cpu->pc = 0; break;
    // PC says "returned", but SP is 16 lower than at the call. That mismatch is what makes the
    // caller refuse the return.
    case WatchedCallee::BreaksStack: cpu->gpr[SP_REG] -= 16; cpu->pc = 0; break;
    case WatchedCallee::Bails: g_psx_call_bail = 1; cpu->pc = 0x80123450u; break;
    }
}

enum class WatchedDispatch { Returns, LeavesPc, Bails };
WatchedDispatch g_watched_dispatch_mode;

void callret_dispatch(CPUState *cpu, uint32_t pc)
{
    cpu->pc = 0;
}

// Serves calls to targets with neither a translation nor loaded code. A bail leaves PC at 0, so
// only the flag tells it from a plain return.
void callret_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    cpu->pc = g_watched_dispatch_mode == WatchedDispatch::LeavesPc ? 0x80123450u : 0;
    if (g_watched_dispatch_mode == WatchedDispatch::Bails)
        g_psx_call_bail = 1;
}

const PsxBiosImage k_callret_image = {0x500, 0x600, 0x10000, 0, 0, 0x80000, 0, 0, "", "CALLRET", 0};
const PsxBiosBackend k_callret_backend = {&k_callret_image, callret_dispatch, callret_dispatch_call, nullptr, 0};
// Eight bytes cover the JR and its delay slot.
const PsxGameCodeRange k_callret_ranges[] = {{GAME_CALLEE, 8}};
const PsxGameDispatchEntry k_callret_rows[] = {{GAME_CALLEE, 0, 0, 1, translated_watched_callee}};
const PsxGameTables k_callret_tables = {k_callret_rows, 1, k_callret_ranges, 1, GAME_TEXT_LO, GAME_TEXT_LO + GAME_TEXT_BYTES};
uint8_t g_callret_text_image[GAME_TEXT_BYTES];

class CallretTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        dirty_ram_reset_switches();
        dirty_ram_reset_for_boot();
        callret_reset();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        g_psx_call_bail = 0;
        g_precise_mode = 0;
        ASSERT_TRUE(psx_bios_activate(&k_callret_backend));
        psx_write_word(GAME_CALLEE, jr(RA));
        // The snapshot is taken after the JR is written, so the registered image and RAM agree on
        // the callee. Taken earlier, it would differ from RAM at that word.
        std::memcpy(g_callret_text_image, memory_get_ram_ptr() + GAME_TEXT_LO, GAME_TEXT_BYTES);
        ASSERT_NE(dirty_ram_register_text_image(GAME_TEXT_LO, g_callret_text_image, GAME_TEXT_BYTES), 0u);
        ASSERT_TRUE(psx_game_tables_register(&k_callret_tables));
    }
    void TearDown() override
    {
        psx_game_tables_register(nullptr);
        dirty_ram_unregister_text_image();
        callret_reset();
        g_psx_call_bail = 0;
        g_precise_mode = 0;
        FakeClocks::uninstall();
    }
    // Runs `call; nop` at CALL_SITE with the callee address in T2.
    int run_call(uint32_t call, uint32_t target)
    {
        psx_write_word(CALL_SITE, call);
        psx_write_word(CALL_SITE + 4, NOP);
        cpu.gpr[T2] = target;
        cpu.gpr[SP_REG] = CALL_SP;
        cpu.gpr[S0] = 0x1600;
        cpu.gpr[S3] = 0x1900;
        // R31 starts at 0, so a recorded ra_before of CALL_RETURN proves the link was written
        // before the record was opened.
        cpu.gpr[RA] = 0;
        cpu.pc = 0;
        uint32_t next = 0;
        return exec_one_fetched(&cpu, CALL_SITE, call, &next);
    }
    CPUState cpu{};
};

TEST_F(CallretTest, EachWayOfSettlingAJalrHasItsExitCode)
{
    // The window includes lo and excludes hi, so these four bytes watch exactly one instruction.
    g_callret_lo = CALL_SITE;
    g_callret_hi = CALL_SITE + 4;
    ASSERT_TRUE(callret_armed());
    // Each row sets both modes, but only the one its target reaches matters: callee for
    // GAME_CALLEE, dispatched for ELSEWHERE. With precise set, the translated function is not the
    // one to settle the call, and the path is 1 instead of 5.
    const struct {
        const char *name;
        uint32_t target;
        WatchedCallee callee;
        WatchedDispatch dispatched;
        int precise;
        uint32_t path;
    } cases[] = {
        {"slice: handed on", GAME_CALLEE, WatchedCallee::Returns, WatchedDispatch::Returns, 1, 1},
        {"translated, bail", GAME_CALLEE, WatchedCallee::Bails, WatchedDispatch::Returns, 0, 2},
        {"translated, transfer PC left", GAME_CALLEE, WatchedCallee::LeavesPc, WatchedDispatch::Returns, 0, 3},
        {"translated, contract refused", GAME_CALLEE, WatchedCallee::BreaksStack, WatchedDispatch::Returns, 0, 4},
        {"translated, returned", GAME_CALLEE, WatchedCallee::Returns, WatchedDispatch::Returns, 0, 5},
        {"interpreted in place", LOADED_CODE, WatchedCallee::Returns, WatchedDispatch::Returns, 0, 14},
        {"dispatch, bail", ELSEWHERE, WatchedCallee::Returns, WatchedDispatch::Bails, 0, 11},
        {"dispatch, transfer PC left", ELSEWHERE, WatchedCallee::Returns, WatchedDispatch::LeavesPc, 0, 12},
        {"dispatch, returned", ELSEWHERE, WatchedCallee::Returns, WatchedDispatch::Returns, 0, 13},
    };
    // Writing here gives LOADED_CODE an instruction to interpret in place. ELSEWHERE is left
    // unwritten and goes through dispatch.
    psx_write_word(LOADED_CODE, addiu(V0, 0, 1));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_watched_callee_mode = c.callee;
        g_watched_dispatch_mode = c.dispatched;
        g_precise_mode = c.precise;
        g_psx_call_bail = 0;
        // The count before the call is also the new record's position: the first call fills slot
        // 0, the next slot 1, modulo the ring size.
        uint64_t seq = g_callret_seq;
        run_call(jalr(RA, T2), c.target);
        ASSERT_EQ(g_callret_seq, seq + 1);
        const CallretRecord &r = g_callret_ring[seq % CALLRET_RING_RECORDS];
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.pc, CALL_SITE);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.ra_before, CALL_RETURN) << "R31 after the link";
        EXPECT_EQ(r.sp_before, CALL_SP);
        EXPECT_EQ(r.s0_before, 0x1600u);
        EXPECT_EQ(r.s3_before, 0x1900u);
        EXPECT_EQ(r.pc_after, cpu.pc);
        EXPECT_EQ(r.bail, (uint32_t)g_psx_call_bail);
    }
    g_precise_mode = 0;
}

TEST_F(CallretTest, TheRecordHoldsTheStateAfterATranslatedCall)
{
    g_callret_lo = CALL_SITE;
    g_callret_hi = CALL_SITE + 4;
    // The refused return is the useful case here, because the interpreter changes the state after
    // the callee ends. The callee leaves PC 0 and no bail, yet the record holds CALL_RETURN and
    // bail 1, so it is completed after that decision. SP is recorded as the callee left it,
    // 0x801FFEF0.
    g_watched_callee_mode = WatchedCallee::BreaksStack;
    run_call(jalr(RA, T2), GAME_CALLEE);
    ASSERT_EQ(g_callret_seq, 1u);
    const CallretRecord &r = g_callret_ring[0];
    EXPECT_EQ(r.v0_after, 0x5A5Au);
    EXPECT_EQ(r.s3_after, 0x33u);
    EXPECT_EQ(r.s0_after, 0x1600u);
    EXPECT_EQ(r.sp_after, CALL_SP - 16);
    EXPECT_EQ(r.bail, 1u);
    EXPECT_EQ(r.pc_after, CALL_RETURN) << "the bail goes on at R31";
}

TEST_F(CallretTest, OnlyJalrInsideAnArmedWindowIsRecorded)
{
    // The callee returns normally, so a call recorded by mistake would raise the count. The count
    // is never reset between rows and must stay 0 throughout.
    g_watched_callee_mode = WatchedCallee::Returns;
    const struct {
        const char *name;
        uint32_t lo, hi, call;
    } cases[] = {
        {"disarmed: lo = hi", CALL_SITE, CALL_SITE, jalr(RA, T2)},
        {"disarmed: lo > hi", CALL_SITE + 4, CALL_SITE, jalr(RA, T2)},
        {"window ends at the call", CALL_SITE - 8, CALL_SITE, jalr(RA, T2)},
        {"window starts after it", CALL_SITE + 4, CALL_SITE + 16, jalr(RA, T2)},
        {"jal is not watched", CALL_SITE, CALL_SITE + 4, jal(GAME_CALLEE)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_callret_lo = c.lo;
        g_callret_hi = c.hi;
        run_call(c.call, GAME_CALLEE);
        EXPECT_EQ(g_callret_seq, 0u);
    }
}

TEST_F(CallretTest, NestedCallsEachCompleteTheirOwnRecord)
{
    g_callret_lo = 0x80000000u;
    g_callret_hi = 0x80200000u;
    cpu.pc = 0x111;
    uint64_t outer = callret_begin(&cpu, CALL_SITE, GAME_CALLEE);
    uint64_t inner = callret_begin(&cpu, CALL_SITE + 0x20, LOADED_CODE);
    // The handle is nonzero even for the first record, which lies in slot 0.
    ASSERT_NE(outer, 0u);
    // The inner call ends first, while PC is still 0x111. PC then changes, so a record completed
    // with the wrong handle would show the other call's value.
    callret_end(&cpu, inner, 14);
    cpu.pc = 0x222;
    callret_end(&cpu, outer, 5);
    EXPECT_EQ(g_callret_ring[0].path, 5u);
    EXPECT_EQ(g_callret_ring[0].pc_after, 0x222u);
    EXPECT_EQ(g_callret_ring[1].path, 14u);
    EXPECT_EQ(g_callret_ring[1].pc_after, 0x111u);

    // An outer call outlived by a full ring of inner calls leaves the newer
    // record in its slot alone.
    outer = callret_begin(&cpu, CALL_SITE, GAME_CALLEE); // sequence 2, slot 2
    // These calls take sequences 3 up to CALLRET_RING_RECORDS + 2, and the last of them wraps
    // round to slot 2, which the outer call still expects to own.
    for (uint32_t i = 0; i < CALLRET_RING_RECORDS; i++)
        callret_end(&cpu, callret_begin(&cpu, CALL_SITE + 4 * i, LOADED_CODE), 12);
    callret_end(&cpu, outer, 5);
    EXPECT_EQ(g_callret_seq, 3u + CALLRET_RING_RECORDS);
    EXPECT_EQ(g_callret_ring[2].path, 12u);
    // This address belongs to the last inner call, so the late end of the outer call changed
    // neither the path nor the owner of the slot.
    EXPECT_EQ(g_callret_ring[2].pc, CALL_SITE + 4 * (CALLRET_RING_RECORDS - 1));
}

} // namespace
