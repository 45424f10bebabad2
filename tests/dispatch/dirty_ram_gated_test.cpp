// The dirty-RAM path on the decoded blocks, whose gated runs take transfers,
// calls, returns and page crossings themselves, against the same path on the
// reference step, which runs one straight run at a time and looks at every
// transfer: guest programs run through the dispatch loop (as the game's code
// loaded at run time runs) must end in the same state, with the same
// interrupts, instruction-guard yields, debug-server polls and plugin calls.
#include "interp_decoded_fixture.h"

#include "dispatch/bios_registry.h"
#include "dispatch/dirty_poll_skip.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/dispatch_peer_hooks.h"
#include "dispatch/overlay_cache.h"
#include "core/timers.h"
#include "mods/mod_registry.h"

namespace {

constexpr uint32_t VECTOR = 0x80000080u;

// What the dirty path counts, beside the state the fixture compares.
struct DirtyCounts {
    uint64_t blocks = 0, pumps = 0, polls = 0, guard_yields = 0, handoffs = 0, plugin_calls = 0;
    uint64_t entries_digest = 0; // where the path was entered, how often and for how many instructions
};

bool operator==(const DirtyCounts &a, const DirtyCounts &b)
{
    return a.blocks == b.blocks && a.pumps == b.pumps && a.polls == b.polls && a.guard_yields == b.guard_yields &&
           a.handoffs == b.handoffs && a.plugin_calls == b.plugin_calls && a.entries_digest == b.entries_digest;
}

std::ostream &operator<<(std::ostream &out, const DirtyCounts &c)
{
    return out << "blocks " << c.blocks << ", pumps " << c.pumps << ", polls " << c.polls << ", guard yields "
               << c.guard_yields << ", hand-offs " << c.handoffs << ", plugin calls " << c.plugin_calls
               << ", entries digest " << c.entries_digest;
}

// The per-address entry records, folded.
uint64_t entries_digest()
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (uint32_t i = 0; g_dirty_ram_pc_table && i < 262144u; i++) {
        const DirtyRamPcRecord &r = g_dirty_ram_pc_table[i];
        if (r.phys) {
            mix(r.phys);
            mix(r.entries);
            mix(r.instructions);
            mix(r.fresh_entries);
        }
    }
    return h;
}

uint64_t s_plugin_calls;

void count_plugin_call(CPUState *, uint32_t)
{
    s_plugin_calls++;
}

class DirtyGatedTest : public InterpDecodedTest {
protected:
    void TearDown() override
    {
        KorvaneV4::mod_clear_function_entry_plugins_for_tests();
        dirty_poll_skip_set_enabled(1);
        dirty_ram_dispatch_reset();
        InterpDecodedTest::TearDown();
    }

    // One run from a fresh boot through the dispatch loop (the runner's
    // backend has no BIOS code: every address is RAM code for
    // dirty_ram_dispatch), with the exception handler's words at the vector
    // made code too. plugin_pc, where not 0, gets a function-entry plugin.
    Snapshot dispatch_run(const GuestExe &exe, bool reference,
                          const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> &extra, DirtyCounts &counts,
                          uint32_t plugin_pc = 0)
    {
        interp_set_reference_mode(reference);
        interp_decoded_reset();
        dirty_ram_dispatch_reset();
        KorvaneV4::mod_clear_function_entry_plugins_for_tests();
        if (plugin_pc)
            psx_mod_register_function_entry_plugin("counter", plugin_pc, count_plugin_call);
        s_plugin_calls = 0;
        boot(exe, extra);
        dirty_ram_mark_executable_range(VECTOR & 0x1FFFFFu, 0x100);
        const uint64_t insns = g_dirty_ram_insns_run;
        const uint64_t pumps = g_dirty_pump_count, polls = g_dirty_debug_polls;
        psx_dispatch(&cpu, exe.entry);
        GuestRunResult r;
        r.stop = cpu.pc == 0 ? GuestStop::JumpToZero : GuestStop::Fatal;
        r.pc = cpu.pc;
        r.instructions = g_dirty_ram_insns_run - insns;
        counts.blocks = g_dirty_ram_blocks_run;
        counts.pumps = g_dirty_pump_count - pumps;
        counts.polls = g_dirty_debug_polls - polls;
        counts.guard_yields = g_dirty_ram_guard_yields;
        counts.handoffs = g_dirty_ram_native_handoffs;
        counts.plugin_calls = s_plugin_calls;
        counts.entries_digest = entries_digest();
        if (!reference)
            interp_decoded_stats(&dec_stats);
        return snapshot(r);
    }

    // Both paths; returns the decoded run's stats. where names the run.
    InterpDecodedStats expect_same_paths(const GuestExe &exe,
                                         const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> &extra,
                                         const std::string &where, uint32_t plugin_pc = 0,
                                         DirtyCounts *counts_out = nullptr)
    {
        DirtyCounts rc, dc;
        Snapshot ref = dispatch_run(exe, true, extra, rc, plugin_pc);
        Snapshot dec = dispatch_run(exe, false, extra, dc, plugin_pc);
        expect_same(ref, dec, where);
        EXPECT_EQ(ref.stop, GuestStop::JumpToZero) << where;
        EXPECT_EQ(rc, dc) << where;
        if (counts_out)
            *counts_out = dc;
        return dec_stats;
    }

    void soft_interrupt_run(uint32_t handler_at);
};

// A leaf, a function in another dirty page that calls it, and a recursive
// one (its own stack frame and return address), called in a loop; each
// adds into r10.
std::vector<uint32_t> call_program()
{
    constexpr uint32_t LEAF = CODE + 0x800, MID = CODE + 0x1400, FIB = CODE + 0x2000;
    std::vector<uint32_t> p = {addiu(18, 0, 40), addu(10, 0, 0)};
    const size_t top = p.size();
    p.insert(p.end(), {jal(LEAF), addiu(4, 18, 0),            // leaf(n)
                       jal(MID), addiu(4, 18, 3),             // mid(n + 3)
                       addiu(4, 0, 7), jal(FIB), NOP,          // fib(7)
                       addu(10, 10, 2), addiu(18, 18, 0xFFFF)});
    p.push_back(bne(18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(NOP);
    end_program(p);
    p.resize((LEAF - CODE) / 4, NOP);
    p.insert(p.end(), {r_type(0x00, 0, 4, 2, 1) /* SLL */, addu(10, 10, 2), jr(31), NOP});
    p.resize((MID - CODE) / 4, NOP);
    p.insert(p.end(), {addiu(29, 29, 0xFFF8), sw(31, 29, 0), jal(LEAF), NOP, lw(31, 29, 0), addiu(29, 29, 8),
                       jr(31), NOP});
    p.resize((FIB - CODE) / 4, NOP);
    // fib(a0): a0 < 2 ? a0 : fib(a0 - 1) + fib(a0 - 2), in v0.
    p.insert(p.end(), {slti(2, 4, 2), beq(2, 0, 3), NOP, jr(31), addu(2, 4, 0),
                       addiu(29, 29, 0xFFF4), sw(31, 29, 0), sw(4, 29, 4), jal(FIB), addiu(4, 4, 0xFFFF),
                       sw(2, 29, 8), lw(4, 29, 4), jal(FIB), addiu(4, 4, 0xFFFE), lw(3, 29, 8), addu(2, 2, 3),
                       lw(31, 29, 0), jr(31), addiu(29, 29, 12)});
    return p;
}

TEST_F(DirtyGatedTest, RandomProgramsEndTheSameOnBothPaths)
{
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> handler = {{VECTOR, exception_handler()}};
    uint64_t quiet = 0, credit = 0;
    for (uint32_t seed = 1; seed <= 10; seed++) {
        for (int small_loops = 0; small_loops < 2; small_loops++) {
            const GuestExe exe = exe_of(random_program(seed, true, small_loops != 0));
            const InterpDecodedStats s = expect_same_paths(
                exe, handler, "seed " + std::to_string(seed) + (small_loops ? ", small loops" : ""));
            quiet += s.quiet_transfers;
            credit += s.credit_transfers;
        }
    }
    // The decoded path took transfers in its gated runs, most on credit.
    EXPECT_GT(quiet, 1000u);
    EXPECT_GT(credit, 500u);
}

// With the native overlay loader active (nothing loaded), every call is
// settled by the call protocol, also where it closes a timed stretch.
TEST_F(DirtyGatedTest, CallsAndReturnsAcrossPagesEndTheSame)
{
    const GuestExe exe = exe_of(call_program());
    for (const bool overlays : {false, true}) {
        SCOPED_TRACE(overlays ? "overlay loader active" : "no overlay loader");
        overlay_cache_reset();
        if (overlays)
            overlay_loader_mark_active();
        DirtyCounts counts;
        const InterpDecodedStats s = expect_same_paths(exe, {}, "calls", 0, &counts);
        overlay_cache_reset();
        EXPECT_EQ(cpu.gpr[18], 0u);
        // fib(7) = 13 forty times, and the leaf's doubled arguments: 2 * (n + n + 3).
        uint32_t sum = 0;
        for (uint32_t n = 1; n <= 40; n++)
            sum += 13 + 2 * n + 2 * (n + 3);
        EXPECT_EQ(cpu.gpr[10], sum);
        if (!overlays) {
            EXPECT_GT(s.credit_transfers, 1000u) << "calls and returns taken on credit";
        }
    }
}

TEST_F(DirtyGatedTest, SuiteGuestProgramsEndTheSameOnBothPaths)
{
    std::stringstream list(KORVANE_DECODED_GUEST_EXES);
    std::string path;
    int programs = 0;
    while (std::getline(list, path, ',')) {
        GuestExe exe;
        std::string error;
        ASSERT_TRUE(guest_exe_read_file(path.c_str(), exe, error)) << error;
        expect_same_paths(exe, {}, path);
        programs++;
    }
    EXPECT_GE(programs, 10);
}

// A loop of well over two million instructions: the guard yields and the
// debug-server polls at the same places; a function-entry plugin at the
// loop's top is called at every transfer there (no credit past it).
TEST_F(DirtyGatedTest, GuardYieldsPollsAndPluginsFallWhereTheReferenceHasThem)
{
    std::vector<uint32_t> p = {lui(8, 0x0008), addu(9, 0, 0)}; // r8 = 524,288 turns
    const uint32_t top = CODE + 4u * static_cast<uint32_t>(p.size());
    p.insert(p.end(),
             {addiu(9, 9, 3), r_type(0x26, 9, 8, 10) /* XOR */, addiu(8, 8, 0xFFFF), bne(8, 0, -4), addu(11, 11, 10)});
    end_program(p);
    const GuestExe exe = exe_of(p);
    struct Case {
        const char *name;
        uint32_t plugin_pc;
    };
    for (const Case &c : {Case{"no plugin", 0}, Case{"a plugin at the loop's top", top}}) {
        SCOPED_TRACE(c.name);
        DirtyCounts counts;
        const InterpDecodedStats s = expect_same_paths(exe, {}, c.name, c.plugin_pc, &counts);
        EXPECT_GE(counts.guard_yields, 2u);
        EXPECT_GE(counts.polls, 2000000u / 4096u);
        if (c.plugin_pc) {
            EXPECT_GE(counts.plugin_calls, 524288u - 1u);
        } else {
            EXPECT_GT(s.credit_transfers, 100000u);
        }
    }
}

// What the devices and the interrupt check were left with after a run.
struct DeviceEnd {
    uint32_t i_stat = 0, i_mask = 0, since_vblank = 0;
    uint64_t vblanks = 0, synced = 0, service_point = 0, accesses = 0, quiet_checks = 0;
    uint16_t value[3] = {}, target[3] = {};
    uint32_t mode[3] = {};
    uint64_t fired[3] = {};
};

bool operator==(const DeviceEnd &a, const DeviceEnd &b)
{
    for (int n = 0; n < 3; n++)
        if (a.value[n] != b.value[n] || a.target[n] != b.target[n] || a.mode[n] != b.mode[n] ||
            a.fired[n] != b.fired[n])
            return false;
    return a.i_stat == b.i_stat && a.i_mask == b.i_mask && a.since_vblank == b.since_vblank &&
           a.vblanks == b.vblanks && a.synced == b.synced && a.service_point == b.service_point &&
           a.accesses == b.accesses;
}

std::ostream &operator<<(std::ostream &out, const DeviceEnd &d)
{
    out << "I_STAT " << d.i_stat << ", I_MASK " << d.i_mask << ", vblanks " << d.vblanks << " (" << d.since_vblank
        << " cycles since), synced " << d.synced << ", service point " << d.service_point << ", accesses "
        << d.accesses << ", quiet checks " << d.quiet_checks;
    for (int n = 0; n < 3; n++)
        out << ", counter " << n << " " << d.value[n] << "/" << d.target[n] << " mode " << d.mode[n] << " fired "
            << d.fired[n];
    return out;
}

// A guest that waits `waits` times for any of the I_STAT bits in mask and
// acknowledges what it saw (collected in r14), each wait a loop of one
// I_STAT read (a word, or a halfword); the loop waits out two divides
// first, as the demo's does, or counts its rounds in r13. A root counter
// may be set going first (its base address, mode and target), and its
// interrupt enabled (I_MASK, SR) for a handler that acknowledges it.
struct PollGuest {
    const char *name;
    bool divides, halfword, counts_rounds;
    uint32_t counter_base, mode, target, mask, waits;
    uint32_t handled; // the counter's I_STAT bit the handler takes, 0 for none
    bool rounds_taken_at_once;
};

std::vector<uint32_t> poll_program(const PollGuest &g)
{
    std::vector<uint32_t> p = {lui(8, 0x1F80)};
    if (g.counter_base)
        p.insert(p.end(), {ori(9, 0, g.target), sw(9, 8, g.counter_base + 8), ori(9, 0, g.mode),
                           sw(9, 8, g.counter_base + 4)});
    if (g.handled)
        p.insert(p.end(), {ori(9, 0, g.handled), sw(9, 8, 0x1074), ori(9, 0, 0x401), mtc0(9, 12)});
    p.insert(p.end(), {ori(10, 0, g.mask), addiu(18, 0, g.waits), addiu(7, 0, 7)});
    const size_t loop = p.size();
    if (g.divides)
        p.insert(p.end(), {mips::div(7, 7), mflo(11), NOP, NOP, mips::div(7, 7), mflo(11)});
    if (g.counts_rounds)
        p.push_back(addiu(13, 13, 1));
    p.push_back(g.halfword ? lhu(9, 8, 0x1070) : lw(9, 8, 0x1070));
    p.insert(p.end(), {NOP, r_type(0x24, 9, 10, 9) /* AND */});
    p.push_back(beq(9, 0, static_cast<int32_t>(loop) - static_cast<int32_t>(p.size()) - 1));
    p.insert(p.end(), {NOP, r_type(0x27, 9, 0, 12) /* NOR */, sw(12, 8, 0x1070), or_(14, 14, 9),
                       addiu(18, 18, 0xFFFF)});
    p.push_back(bne(18, 0, static_cast<int32_t>(loop) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(NOP);
    end_program(p);
    return p;
}

// A steady polling loop's rounds, taken at once, end where the reference
// step's ones end, one by one: the same cycles, registers, HI/LO ready
// time, instructions, pumps and debug polls, the same device state and
// device access count, and the quiet checks the rounds would make. The
// waits end at the vblank and at root counter targets in between (a round
// taken past one would see its bit late, a handler would be entered late),
// a read's value changes at a vblank the loop does not wait for, and a loop
// whose register counts its rounds is no steady loop.
TEST_F(DirtyGatedTest, SteadyIStatPollingRoundsTakenAtOnceEndWhereTheReferenceEnds)
{
    constexpr uint32_t COUNTER_1 = 0x1110, COUNTER_2 = 0x1120;
    constexpr uint32_t IRQ_AT_TARGET_REPEATED = 0x58; // reset at target, interrupt at target, repeat
    const PollGuest guests[] = {
        {"the vblank, between divides", true, false, false, 0, 0, 0, 0x01, 3, 0, true},
        {"counter 2's target or the vblank", false, false, false, COUNTER_2, IRQ_AT_TARGET_REPEATED, 40000, 0x41, 20, 0,
         true},
        {"counter 1's target in halfwords, past the vblanks", false, true, false, COUNTER_1, IRQ_AT_TARGET_REPEATED,
         50000, 0x20, 16, 0, true},
        {"the vblank, counter 2's interrupts taken meanwhile", true, false, false, COUNTER_2, IRQ_AT_TARGET_REPEATED,
         30000, 0x01, 3, 0x40, true},
        {"a register counting the rounds", true, false, true, 0, 0, 0, 0x01, 2, 0, false},
    };
    // The handler (in the kernel area, named by the vector) acknowledges
    // counter 2's interrupt, counts its entries and resumes at EPC.
    constexpr uint32_t K0 = 26, K1 = 27, HANDLER = VECTOR + 0x40;
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> handler = {
        {VECTOR, {lui(K0, HANDLER >> 16), addiu(K0, K0, HANDLER & 0xFFFFu), jr(K0), NOP}},
        {HANDLER,
         {lui(K1, 0x1F80), addiu(K0, 0, 0xFFBF), sw(K0, K1, 0x1070), lui(K1, EXC_COUNT >> 16),
          lw(K0, K1, EXC_COUNT & 0xFFFFu), NOP, addiu(K0, K0, 1), sw(K0, K1, EXC_COUNT & 0xFFFFu), mfc0(K0, 14), NOP,
          jr(K0), 0x42000010u /* RFE */}},
        {EXC_COUNT, {0}}};
    auto device_end = [](uint64_t accesses0) {
        DeviceEnd d;
        d.i_stat = i_stat;
        d.i_mask = i_mask;
        d.since_vblank = interrupts_get_cycles_since_vblank();
        d.vblanks = g_vblank_raise_count;
        d.synced = psx_devices_synced_cycle();
        d.service_point = psx_next_service_cycle;
        d.accesses = g_mmio_access_count - accesses0;
        d.quiet_checks = static_cast<uint32_t>(psx_interrupt_fast_maintenance()); // from the boot's reset
        for (int n = 0; n < 3; n++)
            timers_get_debug(n, &d.value[n], &d.target[n], &d.mode[n], &d.fired[n]);
        return d;
    };
    for (const PollGuest &g : guests) {
        SCOPED_TRACE(g.name);
        const GuestExe exe = exe_of(poll_program(g));
        struct Run {
            Snapshot state;
            DirtyCounts counts;
            DeviceEnd devices;
            uint64_t rounds_taken = 0;
            uint32_t handler_entries = 0;
        } runs[3]; // the reference step, the decoded blocks round by round, with rounds taken at once
        for (int r = 0; r < 3; r++) {
            dirty_poll_skip_set_enabled(r == 2);
            const uint64_t accesses0 = g_mmio_access_count, rounds0 = g_dirty_poll_skip_rounds;
            runs[r].state = dispatch_run(exe, r == 0, g.handled ? handler : decltype(handler){}, runs[r].counts);
            runs[r].devices = device_end(accesses0);
            runs[r].handler_entries = psx_read_word(EXC_COUNT);
            runs[r].rounds_taken = g_dirty_poll_skip_rounds - rounds0;
        }
        dirty_poll_skip_set_enabled(1);
        for (int r = 1; r < 3; r++) {
            const std::string where = r == 1 ? "round by round" : "rounds taken at once";
            expect_same(runs[0].state, runs[r].state, where);
            EXPECT_EQ(runs[0].counts, runs[r].counts) << where;
            EXPECT_EQ(runs[0].devices, runs[r].devices) << where;
            EXPECT_EQ(runs[0].handler_entries, runs[r].handler_entries) << where;
        }
        // The quiet checks as the decoded blocks make them round by round
        // (the reference step's count may differ by what an earlier test in
        // the process left).
        EXPECT_EQ(runs[1].devices.quiet_checks, runs[2].devices.quiet_checks);
        if (g.handled) {
            // Up to three frames of interrupts, one every 30,001 cycles.
            EXPECT_GT(runs[0].handler_entries, 20u);
        }
        EXPECT_EQ(runs[0].state.stop, GuestStop::JumpToZero);
        EXPECT_EQ(runs[0].state.cpu.gpr[14], g.mask) << "the bits the waits saw";
        EXPECT_EQ(runs[1].rounds_taken, 0u);
        if (g.rounds_taken_at_once) {
            // Most rounds: all but a few at each wait's start, each debug
            // poll and each periodic poll of the interrupt check.
            EXPECT_GT(runs[2].rounds_taken, runs[2].devices.accesses * 9 / 10);
        } else {
            EXPECT_EQ(runs[2].rounds_taken, 0u);
        }
    }
}

// Straight code running off a dirty page into the next one and a jump out of
// it, each into a dirty or a clean page, called straight on the dirty path
// (clean code is the caller's): every dispatch stops where the reference's
// stops, with the same state.
TEST_F(DirtyGatedTest, PageCrossingsStopAtCleanPagesWhereTheReferenceStops)
{
    constexpr uint32_t PAGE_A = 0x80040000u, PAGE_B = PAGE_A + 0x1000, PAGE_C = PAGE_B + 0x1000; // below the floor
    std::vector<uint32_t> a = {addiu(18, 0, 30)};
    a.insert(a.end(), {addiu(5, 5, 3), r_type(0x26, 5, 18, 6) /* XOR */, addiu(18, 18, 0xFFFF), bne(18, 0, -4),
                       addu(7, 7, 6)});
    a.resize(0x1000 / 4 - 2, NOP);
    a.insert(a.end(), {addiu(8, 8, 1), addiu(8, 8, 2)}); // falls into page B
    const std::vector<uint32_t> b = {addiu(8, 8, 3), addiu(18, 0, 20), addiu(9, 9, 1), addiu(18, 18, 0xFFFF),
                                     bne(18, 0, -3), NOP, j(PAGE_C + 0x10), NOP};
    struct Case {
        const char *name;
        bool b_dirty, c_dirty;
        uint32_t stop;
    };
    const Case cases[] = {
        {"into a clean page", false, false, PAGE_B},
        {"into a dirty page, then a jump to a clean one", true, false, PAGE_C + 0x10},
        {"into dirty pages all the way", true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot runs[2];
        std::vector<uint32_t> stops[2];
        for (int reference = 0; reference < 2; reference++) {
            interp_set_reference_mode(reference);
            interp_decoded_reset();
            dirty_ram_dispatch_reset();
            boot(exe_of({NOP}), {{PAGE_A, a}, {PAGE_B, b}, {PAGE_C + 0x10, {addiu(10, 10, 1), jr(0), NOP}}});
            dirty_ram_mark_executable_range(PAGE_A & 0x1FFFFFu, 0x1000);
            if (c.b_dirty)
                dirty_ram_mark_executable_range(PAGE_B & 0x1FFFFFu, 0x1000);
            if (c.c_dirty)
                dirty_ram_mark_executable_range(PAGE_C & 0x1FFFFFu, 0x1000);
            const uint64_t insns = g_dirty_ram_insns_run;
            for (uint32_t pc = PAGE_A; pc != 0 && dirty_ram_is_dirty(pc & 0x1FFFFFu);) {
                cpu.pc = 0;
                ASSERT_EQ(dirty_ram_dispatch(&cpu, pc, 0), 1);
                pc = cpu.pc;
                stops[reference].push_back(pc);
            }
            GuestRunResult r;
            r.stop = GuestStop::JumpToZero;
            r.pc = cpu.pc;
            r.instructions = g_dirty_ram_insns_run - insns;
            runs[reference] = snapshot(r);
        }
        expect_same(runs[1], runs[0], c.name);
        EXPECT_EQ(stops[1], stops[0]);
        ASSERT_FALSE(stops[0].empty());
        EXPECT_EQ(stops[0].back(), c.stop);
        EXPECT_EQ(cpu.gpr[8], c.b_dirty ? 6u : 3u);
    }
}

// An MTC0 to CAUSE that makes a pending software interrupt deliverable (not
// in a delay slot): the step takes it at the next instruction, the handler
// clears it, and the dirty path checks interrupts there once more. The
// handler runs in the kernel area, or in dirty RAM where it is a gated run
// of its own, left by the long jump of its return from exception.
TEST_F(DirtyGatedTest, SoftwareInterruptsAnMtc0UnmasksAreTakenWhereTheReferenceTakesThem)
{
    for (const uint32_t handler_at : {VECTOR + 0x40, CODE + 0x3000}) {
        SCOPED_TRACE(handler_at == CODE + 0x3000 ? "handler in dirty RAM" : "handler in the kernel area");
        soft_interrupt_run(handler_at);
    }
}

void DirtyGatedTest::soft_interrupt_run(uint32_t handler_at)
{
    constexpr uint32_t K0 = 26, K1 = 27;
    std::vector<uint32_t> p = {mtc0(0, 13), i_type(0x0D, 0, 2, 0x101) /* ORI */, mtc0(2, 12),
                               i_type(0x0D, 0, 3, 0x100), addiu(18, 0, 5)};
    const size_t top = p.size();
    p.insert(p.end(), {addiu(5, 5, 2), mtc0(3, 13), addiu(4, 4, 1), addu(6, 6, 4), addiu(7, 0, 300)});
    // Past the short cooldown that follows a handler before the next one.
    p.insert(p.end(), {addiu(7, 7, 0xFFFF), bne(7, 0, -2), NOP, addiu(18, 18, 0xFFFF)});
    p.push_back(bne(18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(NOP);
    // The end by way of the kernel area, which the path's own rules leave to
    // the dispatch loop, with the interrupt made deliverable once more in the
    // jump's delay slot: taken where the jump lands, before those rules.
    constexpr uint32_t LOW_END = 0x80000200u;
    p.insert(p.end(), {j(LOW_END), mtc0(3, 13)});
    // The vector's load-upper and add name the handler, as interrupt entry
    // reads them; the handler clears CAUSE, counts, and resumes at EPC.
    const uint32_t HANDLER = handler_at;
    const std::vector<uint32_t> vector = {lui(K0, HANDLER >> 16), addiu(K0, K0, HANDLER & 0xFFFFu), jr(K0), NOP};
    const std::vector<uint32_t> handler = {mtc0(0, 13), lui(K1, EXC_COUNT >> 16), lw(K0, K1, EXC_COUNT & 0xFFFFu),
                                           NOP, addiu(K0, K0, 1), sw(K0, K1, EXC_COUNT & 0xFFFFu), mfc0(K0, 14), NOP,
                                           jr(K0), 0x42000010u /* RFE */};
    expect_same_paths(exe_of(p), {{VECTOR, vector}, {HANDLER, handler}, {LOW_END, {jr(0), NOP}}, {EXC_COUNT, {0}}},
                      "soft interrupts");
    EXPECT_EQ(psx_read_word(EXC_COUNT), 6u);
    EXPECT_EQ(cpu.gpr[4], 5u);
}

} // namespace
