// The dirty-RAM path on the decoded blocks, whose gated runs take transfers,
// calls, returns and page crossings themselves, against the same path on the
// reference step, which runs one straight run at a time and looks at every
// transfer: guest programs run through the dispatch loop (as the game's code
// loaded at run time runs) must end in the same state, with the same
// interrupts, instruction-guard yields, debug-server polls and plugin calls.
#include "interp_decoded_fixture.h"

#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/dispatch_peer_hooks.h"
#include "dispatch/overlay_cache.h"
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
