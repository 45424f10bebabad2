// A pending interrupt that the CPU holds off (I_STAT and I_MASK set, IEc
// clear in SR) is no reason to check interrupts more often: until SR or
// I_MASK changes nothing can be delivered, so the interpreter's transfers
// take the quiet check (and its credit) exactly as with nothing pending.
#include "core/cycles.h"
#include "core/interrupts.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/interpreter_hooks.h"
#include "mips_encode.h"
#include "tools/guest_runner.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace mips;

constexpr uint32_t kCode = 0x80010000u;
constexpr uint32_t kCalls = 20000;

// kCalls calls of a leaf that adds 3 to T4, then a jump to 0.
GuestExe call_loop()
{
    const uint32_t words[] = {
        ori(T3, ZERO, kCalls),
        jal(kCode + 4 * 8), // loop: the leaf
        NOP,
        addiu(T3, T3, 0xFFFFu),
        bne(T3, ZERO, -4),
        NOP,
        jr(ZERO),
        NOP,
        addiu(T4, T4, 3), // leaf
        jr(RA),
        NOP,
    };
    GuestExe exe;
    exe.entry = exe.load_address = kCode;
    exe.stack = 0x801FFF00u;
    exe.text.resize(sizeof words);
    std::memcpy(exe.text.data(), words, sizeof words);
    return exe;
}

struct Checks {
    GuestRunResult run;
    uint32_t t4 = 0;
    uint64_t entries = 0, fast_sr = 0, fast_none = 0, full = 0; // moved by the run
    uint64_t quiet_transfers = 0, credit_transfers = 0;
};

Checks run(bool masked_pending)
{
    static CPUState cpu;
    const GuestExe exe = call_loop();
    interp_decoded_reset();
    guest_exe_load(cpu, exe);
    if (masked_pending) {
        i_mask = 1u << 2;
        psx_irq_raise(2, 0);                // the CD-ROM controller's, never taken
        cpu.cop0[PSX_COP0_SR] = 0x400u;     // IM2 set, IEc clear
    }
    // Each run starts just after a pump, whatever ran before it: code that
    // counts instructions without pumping (a precise slice) would otherwise
    // leave a gap that brings the first pump forward.
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    uint64_t e0, s0, n0, t0;
    psx_interrupt_check_path_diag(&e0, &s0, &n0, &t0, nullptr, nullptr);
    Checks c;
    c.run = guest_run(cpu, exe.entry, 10000000);
    uint64_t e1, s1, n1, t1;
    psx_interrupt_check_path_diag(&e1, &s1, &n1, &t1, nullptr, nullptr);
    c.t4 = cpu.gpr[T4];
    c.entries = e1 - e0;
    c.fast_sr = s1 - s0;
    c.fast_none = n1 - n0;
    c.full = t1 - t0;
    InterpDecodedStats stats;
    interp_decoded_stats(&stats);
    c.quiet_transfers = stats.quiet_transfers;
    c.credit_transfers = stats.credit_transfers;
    return c;
}

TEST(InterpMaskedIrq, AHeldOffInterruptCostsNoMoreChecksThanNoneAtAll)
{
    const int saved_idle = g_idle_skip_enabled;
    g_idle_skip_enabled = 0;
    const Checks clean = run(false);
    const Checks masked = run(true);
    g_idle_skip_enabled = saved_idle;
    i_stat = i_mask = 0;

    ASSERT_EQ(clean.run.stop, GuestStop::JumpToZero) << clean.run.error;
    ASSERT_EQ(masked.run.stop, GuestStop::JumpToZero) << masked.run.error;
    EXPECT_EQ(masked.t4, 3u * kCalls);
    EXPECT_EQ(masked.t4, clean.t4);
    EXPECT_EQ(masked.run.instructions, clean.run.instructions);
    // Every transfer is checked either way, and the checks with nothing to
    // deliver take the quiet exit on the path counter of what they saw.
    EXPECT_GE(clean.entries, 2u * kCalls);
    EXPECT_EQ(masked.entries, clean.entries);
    EXPECT_EQ(masked.fast_sr, clean.fast_none);
    EXPECT_EQ(masked.fast_none, 0u);
    EXPECT_EQ(masked.full, clean.full);
    // The interpreter took them without its full pump, on the quiet form
    // and its credit, as many as with nothing pending.
    EXPECT_GT(clean.quiet_transfers + clean.credit_transfers, kCalls);
    EXPECT_EQ(masked.quiet_transfers, clean.quiet_transfers);
    EXPECT_EQ(masked.credit_transfers, clean.credit_transfers);
}

} // namespace
