// The interpreter's pre-decoded blocks against its fetch-and-decode step:
// the guest programs of the test suite and random MIPS I programs (ALU,
// multiply and divide, loads and stores including misaligned ones, branches
// with filled delay slots, overflow and address-error exceptions, SYSCALLs,
// loops and self-modifying stores) run once on each path from the same boot, and must
// end with the same registers, HI/LO, load-delay books, memory, cycle count,
// executed-PC and executed-page bitmaps, instruction-cache tags and stop.
// Random programs are also stopped after every instruction count and
// compared there, and whole runs are compared block by block (the
// interpreter's block trace, in the Debug build). Then: writes into code (the
// running block, the next block, DMA) are seen at the instruction the reference sees them, state loads,
// boot resets and generation changes drop the blocks, and the fixed block
// store evicts and counts.
#include "core/cycles.h"
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timed_loads.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_run_plan.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/interpreter.h"
#include "dispatch/interpreter_hooks.h"
#include "block_trace_compare.h"
#include "mips_encode.h"
#include "tools/guest_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace mips;

namespace {

constexpr uint32_t CODE = 0x80100000u;
constexpr uint32_t SCRATCH = 0x80180000u;   // r16 points here in random programs
constexpr uint32_t EXC_COUNT = 0x80180400u; // the exception handler's entry count
constexpr uint32_t R5 = 5, R18 = 18, R19 = 19, R20 = 20, R21 = 21, R22 = 22;

// Everything the two paths must agree on after a run.
struct Snapshot {
    GuestStop stop = GuestStop::Fatal;
    uint32_t pc = 0;
    uint64_t instructions = 0;
    std::string error;
    CPUState cpu{};
    uint64_t cycles = 0;
    std::vector<uint8_t> ram;
    std::vector<uint32_t> exec_pc, exec_page, icache;
};

std::string describe_ram_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) {
            std::ostringstream s;
            s << "first RAM difference at 0x" << std::hex << i << ": " << int(a[i]) << " vs " << int(b[i]);
            return s.str();
        }
    return "";
}

// Compares a decoded run with the reference run; where names the run.
void expect_same(const Snapshot &ref, const Snapshot &dec, const std::string &where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(ref.stop, dec.stop);
    EXPECT_EQ(ref.pc, dec.pc);
    EXPECT_EQ(ref.instructions, dec.instructions);
    EXPECT_EQ(ref.error, dec.error);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(ref.cpu.gpr[i], dec.cpu.gpr[i]) << "r" << i;
    EXPECT_EQ(ref.cpu.hi, dec.cpu.hi);
    EXPECT_EQ(ref.cpu.lo, dec.cpu.lo);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(ref.cpu.cop0[i], dec.cpu.cop0[i]) << "cop0 " << i;
    EXPECT_EQ(0, std::memcmp(ref.cpu.load_delay, dec.cpu.load_delay, sizeof ref.cpu.load_delay));
    EXPECT_EQ(ref.cpu.stall_reg, dec.cpu.stall_reg);
    EXPECT_EQ(ref.cpu.prev_load_reg, dec.cpu.prev_load_reg);
    EXPECT_EQ(ref.cpu.pending_load_reg, dec.cpu.pending_load_reg);
    EXPECT_EQ(ref.cpu.pending_load_delay, dec.cpu.pending_load_delay);
    EXPECT_EQ(ref.cpu.muldiv_ready_cycle, dec.cpu.muldiv_ready_cycle);
    EXPECT_EQ(ref.cycles, dec.cycles);
    EXPECT_TRUE(ref.ram == dec.ram) << describe_ram_difference(ref.ram, dec.ram);
    EXPECT_TRUE(ref.exec_pc == dec.exec_pc) << "executed-PC bitmap";
    EXPECT_TRUE(ref.exec_page == dec.exec_page) << "executed-page bitmap";
    EXPECT_TRUE(ref.icache == dec.icache) << "instruction-cache tags";
}

class InterpDecodedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp_decoded_reset();
        g_psx_icache_active = 1; // tags are compared, so keep the cache on
    }
    void TearDown() override
    {
        interp_reset_reference_mode();
        interp_decoded_reset();
        psx_icache_reset();
        g_psx_icache_active = -1;
        interrupts_init();
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
    }

    // A fresh boot with exe loaded, plus the optional extra words (the
    // exception handler of random programs).
    void boot(const GuestExe &exe, const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> &extra)
    {
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        guest_exe_load(cpu, exe);
        for (const auto &[address, words] : extra)
            for (size_t i = 0; i < words.size(); i++)
                psx_write_word(address + 4u * static_cast<uint32_t>(i), words[i]);
    }

    // The run's snapshot; RAM whole, or (full false) only the pages random
    // programs use: the vector page, the code and the scratch data.
    Snapshot run(const GuestExe &exe, bool reference, uint64_t limit,
                 const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> &extra = {}, bool full = true)
    {
        interp_set_reference_mode(reference);
        boot(exe, extra);
        return snapshot(guest_run(cpu, exe.entry, limit), full);
    }

    // The state after a run: RAM whole, or (full false) only the pages random
    // programs use.
    Snapshot snapshot(const GuestRunResult &r, bool full = true)
    {
        Snapshot s;
        s.stop = r.stop;
        s.pc = r.pc;
        s.instructions = r.instructions;
        s.error = r.error;
        s.cpu = cpu;
        s.cycles = psx_cycle_count + g_psx_cyc_batch;
        const uint8_t *ram = memory_get_ram_ptr();
        if (full) {
            s.ram.assign(ram, ram + PSX_RAM_SIZE);
        } else {
            s.ram.assign(ram, ram + 0x1000);
            s.ram.insert(s.ram.end(), ram + (CODE & 0x1FFFFFu), ram + (CODE & 0x1FFFFFu) + 0x2000);
            s.ram.insert(s.ram.end(), ram + (SCRATCH & 0x1FFFFFu), ram + (SCRATCH & 0x1FFFFFu) + 0x1000);
        }
        s.exec_pc.assign(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + PSX_EXEC_PC_BITMAP_WORDS);
        s.exec_page.assign(g_dirty_ram_exec_page_bitmap, g_dirty_ram_exec_page_bitmap + PSX_PAGE_BITMAP_WORDS);
        s.icache.assign(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_WORDS);
        return s;
    }

    static GuestExe exe_of(const std::vector<uint32_t> &words, uint32_t entry = CODE)
    {
        GuestExe exe;
        exe.entry = entry;
        exe.load_address = CODE;
        exe.stack = 0x801FFF00u;
        exe.text.resize(words.size() * 4);
        std::memcpy(exe.text.data(), words.data(), exe.text.size());
        return exe;
    }

    // Both paths from the same boot, compared after every block (when the
    // block trace is compiled in) and at the end. The trace sees the stores
    // through accessors of its own, and the decoded path makes stores into
    // RAM through the bus's own store its own way: so both paths also run
    // untraced and are compared at the end; ref and dec are those runs'.
    // Returns the blocks compared.
    size_t run_both(const GuestExe &exe, uint64_t limit,
                    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> &extra, Snapshot &ref,
                    Snapshot &dec, const std::string &where)
    {
        auto prepare = [&] {
            interp_decoded_reset();
            boot(exe, extra);
        };
        auto execute = [&] {
            GuestRunResult r = guest_run(cpu, exe.entry, limit);
            (interp_reference_mode() ? ref : dec) = snapshot(r);
            if (!interp_reference_mode())
                interp_decoded_stats(&dec_stats);
        };
        size_t blocks = 0;
        if (block_trace_compiled_in()) {
            blocks = expect_same_blocks(cpu, where, prepare, execute);
            expect_same(ref, dec, where + ", traced");
        }
        interp_set_reference_mode(false);
        prepare();
        execute();
        interp_set_reference_mode(true);
        prepare();
        execute();
        expect_same(ref, dec, where);
        return blocks;
    }

    // Both paths stopped after n instructions, n from 1 below total in steps
    // of 1 + n / spacing: the same place and the same state each time.
    void expect_same_at_stops(const GuestExe &exe, uint64_t total, uint64_t spacing,
                              const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> &extra,
                              const std::string &where)
    {
        for (uint64_t n = 1; n < total && !HasFailure(); n += 1 + n / spacing) {
            Snapshot r = run(exe, true, n, extra, false);
            Snapshot d = run(exe, false, n, extra, false);
            expect_same(r, d, where + " after " + std::to_string(n));
        }
    }

    static inline CPUState cpu{};
    static inline InterpDecodedStats dec_stats{};
};

// ---- Random programs --------------------------------------------------------

// Exception handler at the vector: counts entries, resumes after EPC.
std::vector<uint32_t> exception_handler()
{
    constexpr uint32_t K0 = 26, K1 = 27;
    return {lui(K1, EXC_COUNT >> 16), lw(K0, K1, EXC_COUNT & 0xFFFFu), NOP, addiu(K0, K0, 1),
            sw(K0, K1, EXC_COUNT & 0xFFFFu), mfc0(K0, 14), NOP, addiu(K0, K0, 4), jr(K0), 0x42000010u /* RFE */};
}

constexpr uint32_t i_op(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return i_type(op, rs, rt, imm); }
constexpr uint32_t regimm(uint32_t rt, uint32_t rs, int32_t words) { return i_type(1, rs, rt, (uint32_t)words); }

// The end of a loop counted down in r18: back to loop_top while r18 is not
// zero, with an empty delay slot.
void close_loop(std::vector<uint32_t> &p, size_t loop_top)
{
    p.push_back(addiu(18, 18, 0xFFFF));
    p.push_back(bne(18, 0, (int32_t)loop_top - (int32_t)p.size() - 1));
    p.push_back(NOP);
}

// The end of a program: a jump to 0, which ends the run.
void end_program(std::vector<uint32_t> &p)
{
    p.push_back(jr(0));
    p.push_back(NOP);
}

// One random program: set-up of r1-r15, then a body run three times by the
// outer counter r18; r16 is the scratch base, r20 the code base for
// self-modifying stores, r19 the word they store. With small_loops the body
// is one-block loops instead, counted by r17, of a few random instructions
// and a random delay slot.
std::vector<uint32_t> random_program(uint32_t seed, bool code_stores = true, bool small_loops = false)
{
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto reg = [&] { return 1 + pick(15); };
    std::vector<uint32_t> p;
    for (uint32_t r = 1; r <= 15; r++) {
        p.push_back(lui(r, rng() & 0xFFFFu));
        p.push_back(i_op(0x0D, r, r, rng() & 0xFFFFu)); // ORI
    }
    p.push_back(lui(16, SCRATCH >> 16));
    p.push_back(lui(20, CODE >> 16));
    p.push_back(lui(19, addiu(5, 5, 1) >> 16));
    p.push_back(i_op(0x0D, 19, 19, addiu(5, 5, 1) & 0xFFFFu));
    p.push_back(addiu(18, 0, 3));
    const size_t loop_top = p.size();

    // A random instruction that is not a control transfer.
    auto plain = [&]() -> uint32_t {
        uint32_t d = reg(), s = reg(), t = reg();
        switch (pick(30)) {
        case 0: return addu(d, s, t);
        case 1: return add(d, s, t);
        case 2: return sub(d, s, t);
        case 3: return r_type(0x23, s, t, d);          // SUBU
        case 4: return r_type(0x24 + pick(4), s, t, d); // AND OR XOR NOR
        case 5: return slt(d, s, t);
        case 6: return sltu(d, s, t);
        case 7: return r_type(pick(2) ? 0x00 : 0x02 + pick(2), 0, t, d, pick(32)); // SLL SRL SRA
        case 8: return r_type(pick(2) ? 0x04 : 0x06, s, t, d);                    // SLLV SRLV
        case 9: return r_type(0x07, s, t, d);                                      // SRAV
        case 10: return addiu(t, s, rng() & 0xFFFFu);
        case 11: return addi(t, s, rng() & 0xFFFFu);
        case 12: return slti(t, s, rng() & 0xFFFFu);
        case 13: return sltiu(t, s, rng() & 0xFFFFu);
        case 14: return i_op(0x0C + pick(3), s, t, rng() & 0xFFFFu); // ANDI ORI XORI
        case 15: return lui(t, rng() & 0xFFFFu);
        case 16: return pick(2) ? mult(s, t) : r_type(0x19, s, t, 0);
        case 17: return pick(2) ? div(s, t) : divu(s, t);
        case 18: return r_type(0x10 + 2 * pick(2), 0, 0, d); // MFHI MFLO
        case 19: return r_type(0x11 + 2 * pick(2), s, 0, 0); // MTHI MTLO
        case 20: case 21: {
            // Loads; one in eight misaligned where alignment matters.
            uint32_t op = 0x20 + pick(7);
            uint32_t off = pick(64) * 4 + (pick(8) == 0 ? 1 + pick(3) : (op == 0x20 || op == 0x24 ? pick(4) : 0));
            if (op == 0x22 || op == 0x26)
                off = pick(256);
            return i_op(op, 16, t, off);
        }
        case 22: case 23: {
            static const uint32_t ops[] = {0x28, 0x29, 0x2A, 0x2B, 0x2E};
            uint32_t op = ops[pick(5)];
            uint32_t off = pick(64) * 4 + (pick(8) == 0 ? 1 + pick(3) : (op == 0x28 ? pick(4) : 0));
            if (op == 0x2A || op == 0x2E)
                off = pick(256);
            return i_op(op, 16, t, off);
        }
        case 24: return syscall(); // entered as a transfer; the handler resumes after it
        default: return addu(d, s, t);
        }
    };

    std::vector<size_t> smc;
    const size_t body_words = 60 + pick(60);
    while (p.size() - loop_top < body_words) {
        uint32_t kind = pick(10);
        if (small_loops) {
            p.push_back(addiu(17, 0, 10 + pick(40)));
            const size_t top = p.size();
            for (uint32_t i = 0, n = 1 + pick(6); i < n; i++)
                p.push_back(plain());
            p.push_back(addiu(17, 17, 0xFFFF));
            p.push_back(bne(17, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
            p.push_back(plain());
        } else if (kind == 0) {
            // A forward branch with a random delay slot.
            uint32_t skip = 1 + pick(6);
            uint32_t s = reg(), t = reg();
            switch (pick(8)) {
            case 0: p.push_back(beq(s, t, (int32_t)skip)); break;
            case 1: p.push_back(bne(s, t, (int32_t)skip)); break;
            case 2: p.push_back(i_op(0x06, s, 0, skip)); break; // BLEZ
            case 3: p.push_back(i_op(0x07, s, 0, skip)); break; // BGTZ
            case 4: p.push_back(regimm(0x00, s, (int32_t)skip)); break;
            case 5: p.push_back(regimm(0x01, s, (int32_t)skip)); break;
            case 6: p.push_back(regimm(0x10, s, (int32_t)skip)); break;
            default: p.push_back(j(CODE + 4u * static_cast<uint32_t>(p.size() + 2 + skip))); break;
            }
            p.push_back(plain());
            for (uint32_t i = 0; i < skip; i++)
                p.push_back(plain());
        } else if (kind == 1 && code_stores) {
            // A store of "addiu r5, r5, 1" over an instruction two or more
            // words ahead: in this block, or past the next branch.
            smc.push_back(p.size());
            p.push_back(2 + pick(10)); // the distance for now: made a store below
        } else {
            p.push_back(plain());
        }
    }
    // Stores that would hit the loop's own tail stay out (a NOP instead).
    for (size_t at : smc) {
        size_t target = at + p[at];
        p[at] = target < p.size() ? sw(19, 20, static_cast<uint32_t>(target) * 4) : NOP;
    }
    close_loop(p, loop_top);
    end_program(p);
    return p;
}

TEST_F(InterpDecodedTest, RandomProgramsEndTheSameAfterEveryInstructionCount)
{
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> handler = {{0x80000080u, exception_handler()}};
    uint64_t exceptions = 0, decoded_blocks = 0, compared = 0;
    for (uint32_t seed = 1; seed <= 12; seed++) {
        GuestExe exe = exe_of(random_program(seed));
        Snapshot ref, dec;
        compared += run_both(exe, 100000, handler, ref, dec, "seed " + std::to_string(seed) + " whole run");
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << "seed " << seed << ": " << ref.error;
        uint32_t count;
        std::memcpy(&count, ref.ram.data() + (EXC_COUNT & 0x1FFFFFu), 4);
        exceptions += count;
        decoded_blocks += dec_stats.blocks_decoded;
        // Stopped after n instructions: the same place and the same state.
        expect_same_at_stops(exe, ref.instructions, 16, handler, "seed " + std::to_string(seed));
    }
    // The programs did raise exceptions and did run decoded blocks.
    EXPECT_GT(exceptions, 12u);
    EXPECT_GT(decoded_blocks, 100u);
    if (block_trace_compiled_in()) {
        EXPECT_GT(compared, 12u * 30u) << "blocks compared one by one";
    }
}

// Random one-block loops going round on the quiet pump's credit: rounds
// taken at the stretch's end, left for exceptions, misaligned or slow
// loads, multiplies of changing latency and reads of HI/LO.
TEST_F(InterpDecodedTest, RandomSmallLoopsGoRoundTheSame)
{
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> handler = {{0x80000080u, exception_handler()}};
    uint64_t loops = 0;
    for (uint32_t seed = 301; seed <= 316; seed++) {
        GuestExe exe = exe_of(random_program(seed, false, true));
        Snapshot ref, dec;
        run_both(exe, 200000, handler, ref, dec, "seed " + std::to_string(seed) + " whole run");
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << "seed " << seed << ": " << ref.error;
        loops += dec_stats.stretch_loops;
        expect_same_at_stops(exe, ref.instructions, 16, handler, "seed " + std::to_string(seed));
    }
    EXPECT_GT(loops, 16u * 100u);
}

TEST_F(InterpDecodedTest, RandomProgramsWithoutCodeStoresRunTimedStretchesTheSame)
{
    // A store into a page of executed code clears its executed-PC bits, so
    // the programs above run every pass with the per-op duties. Without
    // such stores the later passes run as timed stretches, some left early
    // by an overflow or a misaligned load inside them.
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> handler = {{0x80000080u, exception_handler()}};
    uint64_t stretches = 0, stretch_exits = 0;
    for (uint32_t seed = 101; seed <= 112; seed++) {
        GuestExe exe = exe_of(random_program(seed, false));
        Snapshot ref, dec;
        run_both(exe, 100000, handler, ref, dec, "seed " + std::to_string(seed) + " whole run");
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << "seed " << seed << ": " << ref.error;
        stretches += dec_stats.stretches_run;
        stretch_exits += dec_stats.stretch_exits;
        expect_same_at_stops(exe, ref.instructions, 8, handler, "seed " + std::to_string(seed));
    }
    EXPECT_GT(stretches, 12u * 4u);
    EXPECT_GT(stretch_exits, 0u);
}

// Straight runs, one per transfer with no pump, as the dirty-RAM loop runs
// them, with every limit from 1 to past a block's length: a stretch that
// closes with a branch runs whole where the step makes no look at the stop
// count before the transfer, and not where the step would stop short of the
// branch. Each run's stop, PC, target and instruction count, then the state.
TEST_F(InterpDecodedTest, StraightRunsStopWhereTheStepStopsAtEveryLimit)
{
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> handler = {{0x80000080u, exception_handler()}};
    struct RunEnd {
        int why;
        uint32_t pc, target;
        uint64_t insns;
        bool operator==(const RunEnd &o) const
        {
            return why == o.why && pc == o.pc && target == o.target && insns == o.insns;
        }
    };
    uint64_t stretches = 0, marking = 0;
    // The last two programs store into their own code: their blocks' stretches
    // mark the words the stores wiped as they start.
    for (uint32_t seed = 201; seed <= 206; seed++) {
        const GuestExe exe = exe_of(random_program(seed, seed > 204));
        for (uint64_t limit = 1; limit <= 14 && !HasFailure(); limit++) {
            std::vector<RunEnd> ends[2];
            Snapshot at_end[2];
            for (int reference = 0; reference < 2; reference++) {
                interp_set_reference_mode(reference);
                interp_decoded_reset();
                boot(exe, handler);
                uint32_t pc = exe.entry;
                const uint64_t base = g_dirty_ram_insns_run;
                for (int runs = 0; runs < 20000; runs++) {
                    const int why = interp_run_straight(&cpu, &pc, g_dirty_ram_insns_run, limit, UINT64_MAX);
                    ends[reference].push_back({why, pc, cpu.pc, g_dirty_ram_insns_run - base});
                    if (why == PSX_STRAIGHT_TRANSFERRED) {
                        pc = cpu.pc;
                        cpu.pc = 0;
                    } else if (why != PSX_STRAIGHT_RECHECK) {
                        break;
                    }
                    if (pc == 0 || (pc & 3u) || (pc & 0x1FFFFFFFu) >= 0x200000u)
                        break;
                }
                at_end[reference] = snapshot(GuestRunResult{}, false);
                // Nothing pumped between the runs: the pump's mark moves to
                // now, as the dirty-RAM loop moves it, so that no later run
                // finds a pump long overdue.
                s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
                if (!reference) {
                    interp_decoded_stats(&dec_stats);
                    stretches += dec_stats.stretches_run;
                    marking += dec_stats.stretches_marking;
                }
            }
            const std::string where = "seed " + std::to_string(seed) + ", limit " + std::to_string(limit);
            ASSERT_EQ(ends[1].size(), ends[0].size()) << where;
            for (size_t i = 0; i < ends[0].size(); i++)
                ASSERT_TRUE(ends[1][i] == ends[0][i])
                    << where << ", run " << i << ": reference " << ends[1][i].why << " at 0x" << std::hex
                    << ends[1][i].pc << " to 0x" << ends[1][i].target << std::dec << " after " << ends[1][i].insns
                    << ", decoded " << ends[0][i].why << " at 0x" << std::hex << ends[0][i].pc << " to 0x"
                    << ends[0][i].target << std::dec << " after " << ends[0][i].insns;
            EXPECT_EQ(ends[0].back().target, 0u) << where << ": the program ran to its end";
            expect_same(at_end[1], at_end[0], where);
        }
    }
    EXPECT_GT(stretches, 4u * 14u * 10u) << "straight runs took timed stretches";
    EXPECT_GT(marking, 2u * 14u) << "and stretches that marked their words";
}

// Loads close together: one load while another is pending, retiring or
// long gone, into the same or another register, with and without a use
// of the first load's register in between. Each case is its own stretch
// of code, so the load-delay books differ case by case. Each first load's
// cases run twice (a loop that fits the instruction cache): the second pass
// runs them as timed stretches.
std::vector<uint32_t> load_chains()
{
    const uint32_t firsts[] = {0x20, 0x24, 0x21, 0x23, 0x22}; // LB LBU LH LW LWL
    const uint32_t seconds[] = {0x20, 0x24, 0x25, 0x23, 0x26}; // LB LBU LHU LW LWR
    std::vector<uint32_t> p = {lui(16, SCRATCH >> 16)};
    uint32_t off = 0;
    for (uint32_t a : firsts) {
        p.push_back(addiu(18, 0, 2));
        const size_t loop_top = p.size();
        for (uint32_t b : seconds)
            for (uint32_t gap = 0; gap < 4; gap++)
                for (uint32_t same = 0; same < 2; same++)
                    for (uint32_t use = 0; use < 2; use++) {
                        p.push_back(i_type(a, 16, 8, off & 0xFCu));
                        for (uint32_t g = 0; g < gap; g++)
                            p.push_back(use && g == 0 ? addu(9, 8, 10) : addu(11, 12, 13));
                        p.push_back(i_type(b, 16, same ? 8 : 14, (off * 7 + 4) & 0xFCu));
                        p.push_back(addu(15, 8, 14));
                        off += 4;
                    }
        close_loop(p, loop_top);
    }
    end_program(p);
    return p;
}

TEST_F(InterpDecodedTest, DenseLoadChainsKeepTheSameLoadDelayBooks)
{
    std::vector<uint32_t> data(64);
    for (uint32_t i = 0; i < data.size(); i++)
        data[i] = 0x80F1E2D3u ^ (i * 0x01030507u);
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {{SCRATCH, data}};
    GuestExe exe = exe_of(load_chains());
    Snapshot ref, dec;
    run_both(exe, 100000, extra, ref, dec, "load chains");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_GT(dec_stats.blocks_decoded, 0u);
    EXPECT_GT(dec_stats.stretches_run, 20u) << "the second pass ran as timed stretches";
    expect_same_at_stops(exe, ref.instructions, 64, extra, "load chains");
}

TEST_F(InterpDecodedTest, WritesToR0InsideStretchesLeaveItZero)
{
    // Every kind of op that can name R0 as its destination, each followed
    // by reads of R0, in a loop whose second pass runs as timed stretches;
    // the ADD into R0 overflows, so its stretch is left early.
    std::vector<uint32_t> data = {0x89ABCDEFu, 0x01234567u, 0xFEDCBA98u, 0x76543210u};
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {{0x80000080u, exception_handler()},
                                                                    {SCRATCH, data}};
    std::vector<uint32_t> p = {lui(16, SCRATCH >> 16), lui(1, 0x7FFF), i_type(0x0D, 1, 1, 0xFFFF),
                               addiu(2, 0, 5), mult(1, 2)};
    // The loop's cache lines clear the exception handler's, so its second
    // pass hits in the instruction cache.
    while (p.size() < 63)
        p.push_back(NOP);
    p.push_back(addiu(18, 0, 2));
    const size_t loop_top = p.size();
    const uint32_t writes[] = {
        addu(0, 1, 2), r_type(0x00, 0, 1, 0, 3) /* SLL */, slt(0, 2, 1), addiu(0, 1, 7), lui(0, 0x1234),
        i_type(0x0D, 1, 0, 0xF0) /* ORI */, r_type(0x12, 0, 0, 0) /* MFLO */, lw(0, 16, 4), lb(0, 16, 1),
        lh(0, 16, 2), lwl(0, 16, 5), lwr(0, 16, 6), add(0, 1, 1) /* overflows */, addi(0, 2, 3), sub(0, 2, 1)};
    for (uint32_t w : writes) {
        p.push_back(w);
        p.push_back(addu(5, 5, 0));
        p.push_back(addu(6, 0, 2));
    }
    close_loop(p, loop_top);
    end_program(p);
    GuestExe exe = exe_of(p);
    Snapshot ref, dec;
    run_both(exe, 100000, extra, ref, dec, "writes to R0");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_EQ(dec.cpu.gpr[0], 0u);
    EXPECT_EQ(dec.cpu.gpr[5], 0u);
    EXPECT_EQ(dec.cpu.gpr[6], 5u);
    EXPECT_GT(dec_stats.stretches_run, 0u);
    EXPECT_GT(dec_stats.stretch_exits, 0u) << "the overflowing ADD left its stretch";
}

// Words for the loads before the jumps to a shared block, in the scratch.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> shared_block_scratch()
{
    std::vector<uint32_t> data(8);
    for (uint32_t i = 0; i < data.size(); i++)
        data[i] = 0x01020304u * (i + 1);
    return {{SCRATCH, data}};
}

// A load of register 8 + k, then a jump to target with the return address
// set by hand to just after it: a call would run the target through the
// call protocol instead.
void push_jump_back(std::vector<uint32_t> &p, uint32_t k, uint32_t target)
{
    const uint32_t back = CODE + 4u * static_cast<uint32_t>(p.size() + 5);
    p.insert(p.end(), {lui(31, back >> 16), i_type(0x0D, 31, 31, back & 0xFFFFu), lw(8 + k, 16, 4 * k), j(target), NOP});
}

TEST_F(InterpDecodedTest, StretchesOfManyEntriesAndLatenciesAreReplacedInTurn)
{
    // One shared block (multiply, read of LO, jump back) called from six
    // places, each of which loads a different register just before its
    // call and gives the multiply an operand of another latency class: six
    // starting books for a block that keeps four, and three latency sets
    // for a stretch that keeps two ends, so both are replaced in turn.
    constexpr uint32_t shared = CODE + 0x400u;
    const auto extra = shared_block_scratch();
    std::vector<uint32_t> p = {lui(16, SCRATCH >> 16), addiu(2, 0, 3), addiu(18, 0, 3)};
    const size_t loop_top = p.size();
    for (uint32_t k = 0; k < 6; k++) {
        p.push_back(k % 3 == 0 ? addiu(1, 0, 100) : k % 3 == 1 ? lui(1, 0x0001) : lui(1, 0x1000));
        push_jump_back(p, k, shared);
    }
    close_loop(p, loop_top);
    end_program(p);
    while (p.size() < (shared - CODE) / 4)
        p.push_back(NOP);
    for (uint32_t w : {mult(1, 2), addu(5, 5, 8), addu(6, 6, 9), r_type(0x12, 0, 0, 3) /* MFLO */, addu(7, 7, 3),
                       jr(31), NOP})
        p.push_back(w);
    GuestExe exe = exe_of(p);
    Snapshot ref, dec;
    run_both(exe, 100000, extra, ref, dec, "shared block");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_GT(dec_stats.stretches_run, 6u);
    EXPECT_GT(dec_stats.stretches_built, 6u) << "starting books and ends were replaced and worked out again";
    expect_same_at_stops(exe, ref.instructions, 16, extra, "shared block");
}

// A link whose stretch was worked out again for other books is not followed.
// The first site jumps to the shared block three times in a row, so its link
// there is followed; four more sites, each loading another register the
// shared block reads at once, take the block's four stretch slots in turn,
// one of them the first site's.
TEST_F(InterpDecodedTest, LinksToAStretchWorkedOutAgainAreLeft)
{
    constexpr uint32_t shared = CODE + 0x400u;
    const auto extra = shared_block_scratch();
    std::vector<uint32_t> p = {lui(16, SCRATCH >> 16), addiu(R18, 0, 4)};
    const size_t loop_top = p.size();
    p.push_back(addiu(17, 0, 3));
    const size_t first_site = p.size();
    push_jump_back(p, 0, shared);
    p.push_back(addiu(17, 17, 0xFFFF));
    p.push_back(bne(17, 0, static_cast<int32_t>(first_site) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(NOP);
    for (uint32_t k = 1; k <= 4; k++)
        push_jump_back(p, k, shared);
    close_loop(p, loop_top);
    end_program(p);
    p.resize((shared - CODE) / 4, NOP);
    p.insert(p.end(), {addu(5, 5, 8), addu(6, 6, 9), addu(5, 5, 10), addu(6, 6, 11), addu(5, 5, 12), jr(31), NOP});
    const GuestExe exe = exe_of(p);
    Snapshot ref, dec;
    run_both(exe, 100000, extra, ref, dec, "five sites");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_GT(dec_stats.stretch_links, 4u);
    EXPECT_GT(dec_stats.stretches_built, 16u) << "the shared block's slots were taken in turn";
    expect_same_at_stops(exe, ref.instructions, 16, extra, "five sites");
}

TEST_F(InterpDecodedTest, LoopsGoingRoundAsOneStretchTakeUpTheBooksTheyAreEnteredWith)
{
    // A one-block loop goes round as one stretch after each quiet pump, once
    // it is warm (marked executed, in the instruction cache). An outer loop
    // enters it three times, each time with books its later passes do not
    // have: a load still landing in a register its first op reads, a
    // product it reads before it is ready, or a batch left open by falling
    // into its page. Its second pass must start from the books the first
    // left, not from the ones it was entered with. In the last case the
    // loop is entered by falling into it from a load, and its branch has the
    // same load in its delay slot: it leaves the books it was entered with
    // but for the open batch, which lands when it goes round.
    constexpr uint32_t prelude = 0x200, inner = 0x400; // word indexes: the loop's cache lines stay its own
    struct Case {
        const char *name;
        std::vector<uint32_t> entry; // before the loop, after r18 is set
        std::vector<uint32_t> body;
        bool slot_load = false; // the load before the loop and in its branch's delay slot
    };
    const uint32_t inner_pc = CODE + 4 * inner;
    const Case cases[] = {
        {"a load landing", {j(inner_pc), lw(8, 16, 0)}, {addu(9, 9, 8), addu(10, 10, 9)}},
        {"a product not ready", {mult(1, 2), j(inner_pc), NOP}, {r_type(0x12, 0, 0, 9) /* MFLO */, addu(10, 10, 9)}},
        {"a batch left open", {}, {addu(9, 9, 2), addu(10, 10, 9)}},
        {"a batch left open by the load it falls from", {}, {addu(9, 9, 2), addu(10, 10, 9)}, true},
    };
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {{SCRATCH, {0x00C0FFEEu}}};
    for (const Case &c : cases) {
        std::vector<uint32_t> p = {j(CODE + 4 * prelude), NOP};
        p.resize(prelude, NOP);
        for (uint32_t w : {lui(16, SCRATCH >> 16), lui(1, 0x7FFF), i_type(0x0D, 1, 1, 0xFFFF), addiu(2, 0, 3),
                           addiu(17, 0, 3)})
            p.push_back(w);
        const size_t outer_top = p.size();
        p.push_back(addiu(18, 0, 4));
        p.insert(p.end(), c.entry.begin(), c.entry.end());
        p.resize(inner, NOP); // the last two cases fall into the loop's page
        if (c.slot_load)
            p.back() = lw(8, 16, 0);
        p.insert(p.end(), c.body.begin(), c.body.end());
        if (c.slot_load) {
            p.push_back(addiu(18, 18, 0xFFFF));
            p.push_back(bne(18, 0, (int32_t)inner - (int32_t)p.size() - 1));
            p.push_back(lw(8, 16, 0));
        } else {
            close_loop(p, inner);
        }
        p.push_back(addiu(17, 17, 0xFFFF));
        p.push_back(bne(17, 0, (int32_t)outer_top - (int32_t)p.size() - 1));
        p.push_back(NOP);
        end_program(p);
        GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 100000, extra, ref, dec, c.name);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << c.name << ": " << ref.error;
        EXPECT_GT(dec_stats.stretch_loops, 3u) << c.name;
        expect_same_at_stops(exe, ref.instructions, 24, extra, c.name);
    }
}

// A loop going round on credit, a multiply in each round and a read of LO
// soon after it: the operand doubles, so its latency class, and the wait
// for LO, change every few rounds. In round ten an add overflows before the
// multiply, leaving the round for the exception (the handler resumes after
// it) with the ready time the round before left. Compared stopped after every instruction count, so the
// state right at the exit is compared too.
TEST_F(InterpDecodedTest, LoopRoundsTakeEachRoundsLatencyAndLeaveItsReadyTimeAtAnExit)
{
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> handler = {{0x80000080u, exception_handler()}};
    std::vector<uint32_t> p = {lui(14, 0x7FFF), i_type(0x0D, 14, 14, 0xFFFF), addiu(13, 0, 10), addiu(1, 0, 1),
                               addiu(2, 0, 3), addiu(R18, 0, 40)};
    const size_t top = p.size();
    for (uint32_t w : {addiu(17, 17, 1), r_type(0x26, 17, 13, 7) /* XOR */, sltiu(7, 7, 1), add(3, 14, 7) /* 10th */,
                       mult(1, 2), addu(1, 1, 1), r_type(0x12, 0, 0, 8) /* MFLO */, addiu(R18, R18, 0xFFFF)})
        p.push_back(w);
    p.push_back(bne(R18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(NOP);
    p.push_back(r_type(0x12, 0, 0, R5)); // MFLO
    p.push_back(addu(6, R5, R5));
    end_program(p);
    const GuestExe exe = exe_of(p);
    Snapshot ref, dec;
    run_both(exe, 100000, handler, ref, dec, "a product in each round");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_EQ(psx_read_word(EXC_COUNT), 1u) << "one overflow";
    EXPECT_GT(dec_stats.stretch_loops, 30u);
    EXPECT_GT(dec_stats.stretch_exits, 0u);
    expect_same_at_stops(exe, ref.instructions, 1000, handler, "a product in each round");
}

// Root counter 0 interrupts a one-block loop and then a loop of two blocks
// in two pages, both going round on the quiet pump's credit: each
// interrupt must be taken where the reference takes it. The handler logs
// each entry's EPC.
TEST_F(InterpDecodedTest, LoopsOnCreditMeetTimerInterruptsWhereTheReferenceDoes)
{
    constexpr uint32_t K0 = 26, K1 = 27, IO = 21;
    const std::vector<uint32_t> handler = {
        lui(K1, SCRATCH >> 16), lw(K0, K1, 0x400), NOP, addiu(K0, K0, 1), sw(K0, K1, 0x400),
        r_type(0x00, 0, K0, K0, 2) /* SLL */, addu(K0, K0, K1), mfc0(K1, 14), NOP, sw(K1, K0, 0x800),
        lui(K0, 0x1F80), sw(0, K0, 0x1070) /* I_STAT */, mfc0(K0, 14), NOP, jr(K0), 0x42000010u /* RFE */};
    // The second loop's blocks, a page apart and on cache lines of their own.
    constexpr uint32_t a = 1024, b = 2048 + 64;
    std::vector<uint32_t> p = {
        lui(IO, 0x1F80), addiu(8, 0, 0x10), sw(8, IO, 0x1074) /* I_MASK */, sw(0, IO, 0x1070),
        addiu(8, 0, 20000), sw(8, IO, 0x1108) /* target */, sw(0, IO, 0x1100), addiu(8, 0, 0x58),
        sw(8, IO, 0x1104) /* reset and interrupt at target, repeat */, addiu(8, 0, 0x401), mtc0(8, 12),
        addiu(R18, 0, 30000)};
    const size_t top = p.size();
    p.push_back(addu(9, 9, R18));
    p.push_back(addiu(R18, R18, 0xFFFF));
    p.push_back(bne(R18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(r_type(0x26, 10, 9, 10)); // XOR
    p.push_back(addiu(R18, 0, 20000));
    p.push_back(j(CODE + 4 * a));
    p.push_back(NOP);
    const size_t done = p.size();
    p.push_back(mtc0(0, 12));
    end_program(p);
    p.resize(a, NOP);
    for (uint32_t w : {addu(11, 11, R18), j(CODE + 4 * b), NOP})
        p.push_back(w);
    p.resize(b, NOP);
    p.push_back(addiu(R18, R18, 0xFFFF));
    p.push_back(bne(R18, 0, static_cast<int32_t>(a) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(addu(12, 12, 11));
    p.push_back(j(CODE + 4 * static_cast<uint32_t>(done)));
    p.push_back(NOP);
    const GuestExe exe = exe_of(p);
    // The vector jumps to the handler, as the exception entry expects.
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {
        {0x80000080u, {lui(K0, 0x8000), addiu(K0, K0, 0x200), jr(K0), NOP}}, {0x80000200u, handler}};
    Snapshot ref, dec;
    run_both(exe, 10000000, extra, ref, dec, "timer interrupts");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_GE(psx_read_word(EXC_COUNT), 8u) << "interrupts in both loops";
    EXPECT_GT(dec_stats.stretch_loops, 10000u);
    EXPECT_GT(dec_stats.stretch_links, 10000u);
}

// A stretch's end keeps a link to the stretch it last went on to, which is
// taken only where the block there could run as the lookup finds it. Loops
// of blocks in different pages, every fourth round changing something of
// the block a link leads to: a store into its page wipes its executed-PC
// bits, a store rewrites one of its words, or a block sharing its cache
// lines replaces its tags. The other rounds' stores go to a page of their
// own. And a link whose stretch reads LO first: the product before the
// block that leads there has a latency that changes every few rounds.
TEST_F(InterpDecodedTest, LinksAreLeftWhereTheirBlocksMarksCodeOrTagsChanged)
{
    // Each block in a page of its own; b's and c's cache lines are the same
    // ones, a's are others (c2's too).
    constexpr uint32_t a = 1024, b = 2048 + 64, c = 3072 + 64, c2 = 3072 + 128;
    const uint32_t add_r6 = addiu(6, 6, 1);
    // r10 <- r21, or r21 - 4 KiB (b's page) in every fourth round.
    const std::vector<uint32_t> every_fourth = {i_type(0x0C, R18, 9, 3) /* ANDI */, sltiu(9, 9, 1),
                                                r_type(0x00, 0, 9, 9, 12) /* SLL */, r_type(0x23, R21, 9, 10) /* SUBU */};
    struct Case {
        const char *name;
        uint32_t r21; // the other rounds' store address
        std::vector<uint32_t> a_words, b_words, c_words;
        uint32_t c_at = c;
    };
    const Case cases[] = {
        {"a store wipes its marks", CODE + 0x3200u,
         {sw(R5, 10, 0), addiu(R5, R5, 1), j(CODE + 4 * b), NOP},
         {addiu(R18, R18, 0xFFFF), bne(R18, 0, -static_cast<int32_t>(b - a) - 2), addu(6, 6, R5), jr(0), NOP},
         {}},
        {"a store rewrites its code", CODE + 0x1000u + 4 * (b + 1),
         {sw(R19, 10, 0), addiu(R19, R19, 1), j(CODE + 4 * b), NOP},
         {addiu(R18, R18, 0xFFFF), add_r6, bne(R18, 0, -static_cast<int32_t>(b - a) - 3), NOP, jr(0), NOP},
         {}},
        // a to b through a fall-through block, or in every fourth round to c.
        {"another block replaces its tags", 0,
         {i_type(0x0C, R18, 9, 3) /* ANDI */, addiu(R18, R18, 0xFFFF), beq(9, 0, static_cast<int32_t>(c - a) - 3),
          NOP, j(CODE + 4 * b), NOP},
         {addu(6, 6, R18), bne(R18, 0, -static_cast<int32_t>(b - a) - 2), NOP, jr(0), NOP},
         {addu(7, 7, R18), bne(R18, 0, -static_cast<int32_t>(c - a) - 2), NOP, jr(0), NOP}},
        // As above, but in the rounds that go to c a's store wipes b's marks:
        // the next round's jump to b finds b unmarked and its lines gone.
        {"a store wipes its marks and another block its tags", CODE + 0x3200u,
         {sw(R5, 10, 0), addiu(R5, R5, 1), i_type(0x0C, R18, 9, 3) /* ANDI */, addiu(R18, R18, 0xFFFF),
          beq(9, 0, static_cast<int32_t>(c - a) - 9), NOP, j(CODE + 4 * b), NOP},
         {addu(6, 6, R18), bne(R18, 0, -static_cast<int32_t>(b - a) - 2), NOP, jr(0), NOP},
         {addu(7, 7, R18), bne(R18, 0, -static_cast<int32_t>(c - a) - 2), NOP, jr(0), NOP}},
        // a jumps by register to b in odd rounds and in even ones to a
        // block in the next page, on other cache lines.
        {"its jump register goes elsewhere", 0,
         {i_type(0x0C, R18, 9, 1) /* ANDI */, r_type(0x00, 0, 9, 11, 5) /* SLL */, r_type(0x00, 0, 9, 9, 12) /* SLL */,
          r_type(0x25, 9, 11, 9) /* OR */, lui(10, (CODE + 4 * b) >> 16), i_type(0x0D, 10, 10, (CODE + 4 * b) & 0xFFFFu),
          addu(9, 9, 10), addiu(R18, R18, 0xFFFF), jr(9), NOP},
         {addu(6, 6, R18), bne(R18, 0, -static_cast<int32_t>(b - a) - 2), NOP, jr(0), NOP},
         {addu(7, 7, R18), bne(R18, 0, -static_cast<int32_t>(b + 1032 - a) - 2), NOP, jr(0), NOP}, b + 1032},
        // c multiplies by a doubling operand and goes on to a, a to b, whose
        // stretch reads LO first.
        {"its read of LO waits for another latency", 0,
         {addu(11, 11, R18), j(CODE + 4 * b), NOP},
         {r_type(0x12, 0, 0, 8) /* MFLO */, addu(6, 6, 8), addiu(R18, R18, 0xFFFF),
          bne(R18, 0, -static_cast<int32_t>(b - c2) - 4), NOP, jr(0), NOP},
         {mult(1, 2), addu(1, 1, 1), j(CODE + 4 * a), NOP}, c2},
    };
    for (const Case &k : cases) {
        std::vector<uint32_t> p = {lui(R19, add_r6 >> 16), i_type(0x0D, R19, R19, add_r6 & 0xFFFFu),
                                   lui(R21, k.r21 >> 16), i_type(0x0D, R21, R21, k.r21 & 0xFFFFu), addiu(R18, 0, 40),
                                   addiu(1, 0, 1), addiu(2, 0, 3), j(CODE + 4 * a), NOP};
        p.resize(a, NOP);
        if (k.r21)
            p.insert(p.end(), every_fourth.begin(), every_fourth.end());
        p.insert(p.end(), k.a_words.begin(), k.a_words.end());
        p.resize(b, NOP);
        p.insert(p.end(), k.b_words.begin(), k.b_words.end());
        if (!k.c_words.empty()) {
            p.resize(k.c_at, NOP);
            p.insert(p.end(), k.c_words.begin(), k.c_words.end());
        }
        const GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 100000, {}, ref, dec, k.name);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << k.name << ": " << ref.error;
        EXPECT_GT(dec_stats.stretch_links, 10u) << k.name;
    }
}

// A block that ends with no branch, at its op cap or its page's end, links
// to the next block's stretch as a transfer does. Loops of more ops than a
// block holds: one multiplies by a doubling operand just before the cap
// (then a partial store, which ends the stretch) and reads LO just after
// it, so the read's wait changes every few rounds while the last stretch
// before the cap ends the same way; one straddles a page's end, and every
// fourth round stores into the next page, wiping its blocks' executed-PC
// bits.
TEST_F(InterpDecodedTest, BlocksEndingWithNoBranchLinkToTheNextOnesStretch)
{
    struct Case {
        const char *name;
        size_t top; // the loop's first word index
        std::vector<uint32_t> before_cap, after_cap; // the words around the op cap (32)
        bool page_store;
    };
    const Case cases[] = {
        {"the op cap", 8, {mult(1, 2), swl(R5, R21, 0), addu(1, 1, 1)},
         {r_type(0x12, 0, 0, 8) /* MFLO */, addu(6, 6, 8)}, false},
        {"the page's end", 1024 - 20, {}, {}, true},
    };
    for (const Case &k : cases) {
        std::vector<uint32_t> p = {lui(R21, (CODE + 0x1200u) >> 16), i_type(0x0D, R21, R21, (CODE + 0x1200u) & 0xFFFFu),
                                   addiu(1, 0, 1), addiu(2, 0, 3), addiu(R18, 0, 40), j(CODE + 4 * k.top), NOP};
        p.resize(k.top, NOP);
        const size_t cap = k.top + 32 - k.before_cap.size();
        while (p.size() < cap)
            p.push_back(addiu(9 + p.size() % 4, 9 + p.size() % 4, static_cast<uint32_t>(p.size())));
        p.insert(p.end(), k.before_cap.begin(), k.before_cap.end());
        p.insert(p.end(), k.after_cap.begin(), k.after_cap.end());
        if (k.page_store) {
            // r10 <- r21 (the next page), or r21 + 4 KiB in three rounds of four.
            for (uint32_t w : {i_type(0x0C, R18, 14, 3) /* ANDI */, sltu(14, 0, 14), r_type(0x00, 0, 14, 14, 12) /* SLL */,
                               addu(10, R21, 14), sw(R5, 10, 0), addiu(R5, R5, 1)})
                p.push_back(w);
        }
        for (uint32_t i = 0; i < 6; i++)
            p.push_back(addu(13, 13, 9 + i % 4));
        p.push_back(addiu(R18, R18, 0xFFFF));
        p.push_back(bne(R18, 0, static_cast<int32_t>(k.top) - static_cast<int32_t>(p.size()) - 1));
        p.push_back(NOP);
        end_program(p);
        const GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 100000, {}, ref, dec, k.name);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << k.name << ": " << ref.error;
        EXPECT_GT(dec_stats.stretch_links, 20u) << k.name;
        expect_same_at_stops(exe, ref.instructions, 200, {}, k.name);
    }
}

// With poll-proof cycles every RAM byte load takes the timed-load helper
// instead of the decoded path's own timing: the books must be settled around
// it and read back after it.
TEST_F(InterpDecodedTest, RandomProgramsEndTheSameWithPollProofCycles)
{
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> handler = {{0x80000080u, exception_handler()}};
    setenv("PSX_POLL_PROOF", "3", 1);
    psx_timed_loads_reset_switches();
    for (uint32_t seed = 21; seed <= 28 && !HasFailure(); seed++) {
        GuestExe exe = exe_of(random_program(seed));
        Snapshot ref = run(exe, true, 100000, handler);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << "seed " << seed << ": " << ref.error;
        interp_decoded_reset();
        Snapshot dec = run(exe, false, 100000, handler);
        expect_same(ref, dec, "seed " + std::to_string(seed));
    }
    unsetenv("PSX_POLL_PROOF");
    psx_timed_loads_reset_switches();
}

// Tags loaded between two runs of the same blocks (a state load): a block
// that hit everywhere before must be fetched, and miss, again.
TEST_F(InterpDecodedTest, TagsLoadedBetweenRunsAreFetchedAgain)
{
    const std::vector<uint32_t> loop = {addiu(1, 0, 200), addiu(2, 2, 3), addiu(1, 1, 0xFFFF), bne(1, 0, -3),
                                        NOP,              jr(0),           NOP};
    const GuestExe exe = exe_of(loop);
    const std::vector<uint8_t> cold(PSX_ICACHE_SECTION_BYTES, 0); // tag 0 matches no loop word
    Snapshot s[2];
    for (int reference = 0; reference < 2; reference++) {
        interp_set_reference_mode(reference);
        boot(exe, {});
        GuestRunResult first = guest_run(cpu, exe.entry, 300);
        ASSERT_EQ(first.stop, GuestStop::InstructionLimit);
        ASSERT_EQ(psx_icache_section_read(cold.data(), cold.size()), 1);
        s[reference] = snapshot(guest_run(cpu, first.pc, UINT64_MAX));
        ASSERT_EQ(s[reference].stop, GuestStop::JumpToZero) << s[reference].error;
    }
    expect_same(s[1], s[0], "after the tags were loaded");
}

// ---- The guest programs of the test suite ------------------------------------

TEST_F(InterpDecodedTest, SuiteGuestProgramsEndTheSame)
{
    std::stringstream list(KORVANE_DECODED_GUEST_EXES);
    std::string path;
    int programs = 0;
    size_t compared = 0;
    uint64_t quiet_transfers = 0, credit_transfers = 0;
    while (std::getline(list, path, ',')) {
        GuestExe exe;
        std::string error;
        ASSERT_TRUE(guest_exe_read_file(path.c_str(), exe, error)) << error;
        Snapshot ref, dec;
        compared += run_both(exe, 20000000, {}, ref, dec, path);
        quiet_transfers += dec_stats.quiet_transfers;
        credit_transfers += dec_stats.credit_transfers;
        // Midway too, where blocks are still running.
        for (uint64_t n : {ref.instructions / 3, ref.instructions / 2 + 1}) {
            Snapshot r = run(exe, true, n);
            Snapshot d = run(exe, false, n);
            expect_same(r, d, path + " after " + std::to_string(n));
        }
        programs++;
    }
    EXPECT_GE(programs, 10);
    EXPECT_GT(quiet_transfers, 1000u) << "transfers taken on the runner's quiet pump";
    EXPECT_GT(credit_transfers, 500u) << "of those, taken on the credit it granted";
    if (block_trace_compiled_in()) {
        EXPECT_GT(compared, 1000u) << "blocks compared one by one";
    }
}

// ---- Writes into code ----------------------------------------------------------

// Loads "addiu r5, r5, 1" into r19 and CODE into r20, r18 = 3 turns.
std::vector<uint32_t> smc_setup()
{
    const uint32_t word = addiu(R5, R5, 1);
    return {lui(R20, CODE >> 16), lui(R19, word >> 16), i_type(0x0D, R19, R19, word & 0xFFFFu), addiu(R18, 0, 3)};
}

// A loop whose store writes "addiu r5, r5, k" (k = 1, 2, 3 by turn) over
// the word at index target; top is the loop's first index.
void smc_loop(std::vector<uint32_t> &p, size_t top, const std::vector<uint32_t> &between, size_t target)
{
    while (p.size() < top)
        p.push_back(NOP);
    p.push_back(sw(R19, R20, static_cast<uint32_t>(target) * 4));
    p.push_back(addiu(R19, R19, 1));
    p.insert(p.end(), between.begin(), between.end());
    while (p.size() < target)
        p.push_back(NOP);
    p.push_back(addiu(6, 6, 7)); // the word the store replaces
    p.push_back(addiu(R18, R18, 0xFFFF));
    p.push_back(bne(R18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(NOP);
    p.push_back(jr(0));
    p.push_back(NOP);
}

// Calls whose delay slots run in their blocks (an add, a load whose value
// the callee reads, a read of R31) or go through the step's call ending (an
// add that overflows in the slot, an instruction only the step runs). The
// handler clears the overflowing operand and returns to EPC: the call,
// with the slot's exception in its delay slot.
TEST_F(InterpDecodedTest, CallsRunTheirDelaySlotsAsTheStepDoes)
{
    constexpr uint32_t K0 = 26, K1 = 27;
    const std::vector<uint32_t> handler = {
        lui(K1, EXC_COUNT >> 16), lw(K0, K1, EXC_COUNT & 0xFFFFu), NOP, addiu(K0, K0, 1),
        sw(K0, K1, EXC_COUNT & 0xFFFFu), addu(17, 0, 0), mfc0(K0, 14), NOP, jr(K0), 0x42000010u /* RFE */};
    constexpr uint32_t f = 64; // the callee's word index
    const uint32_t pf = CODE + 4 * f;
    std::vector<uint32_t> p = {lui(16, SCRATCH >> 16), lui(14, 0x7FFF), i_type(0x0D, 14, 14, 0xFFFF),
                               addiu(R18, 0, 3)};
    const size_t top = p.size();
    for (uint32_t w : {jal(pf), addiu(4, R5, 7), jal(pf), lw(4, 16, 0), jal(pf), addu(11, 31, 11), jal(pf),
                       add(9, 14, 17) /* overflows from the second turn */, jal(pf), mfc0(10, 12), addiu(17, 17, 1),
                       addiu(R5, R5, 3), addiu(R18, R18, 0xFFFF)})
        p.push_back(w);
    p.push_back(bne(R18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(NOP);
    end_program(p);
    p.resize(f, NOP);
    for (uint32_t w : {addu(6, 6, 4), jr(31), addiu(7, 7, 1)})
        p.push_back(w);
    const GuestExe exe = exe_of(p);
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {{0x80000080u, handler},
                                                                          {SCRATCH, {1000u}}};
    Snapshot ref, dec;
    run_both(exe, 100000, extra, ref, dec, "calls");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_EQ(psx_read_word(EXC_COUNT), 2u) << "the slot's add overflowed in the second and third turns";
    EXPECT_EQ(dec.cpu.gpr[7], 15u) << "five calls a turn";
    expect_same_at_stops(exe, ref.instructions, 1000, extra, "calls");
}

// A jump from RAM into the kernel area, taken on the quiet pump's credit
// right after a transfer that asked for it, runs there on the reference
// step, which keeps the kernel area's load delay: the add after the load
// sees the register's old value.
TEST_F(InterpDecodedTest, JumpsIntoTheKernelAreaRunOnTheReferenceStep)
{
    constexpr uint32_t kernel = 0x80000100u;
    const std::vector<uint32_t> p = {
        addiu(R18, 0, 6), lui(16, SCRATCH >> 16),
        addiu(R5, R5, 1), j(kernel), NOP,                    // [2] the loop's top
        addiu(R18, R18, 0xFFFF), bne(R18, 0, -5), NOP,       // [5] back from the kernel area
        jr(0), NOP};
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {
        {SCRATCH, {1000u}},
        {kernel, {lw(8, 16, 0), addu(9, 9, 8), addiu(8, 0, 7), j(CODE + 4u * 5u), NOP}}};
    const GuestExe exe = exe_of(p);
    Snapshot ref, dec;
    run_both(exe, 100000, extra, ref, dec, "into the kernel area");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_EQ(dec.cpu.gpr[9], 5u * 7u) << "each add but the first saw the 7 left by the turn before";
    EXPECT_GT(dec_stats.credit_transfers, 0u);
}

TEST_F(InterpDecodedTest, StoresIntoCodeAreSeenAtTheNextInstruction)
{
    struct Case {
        const char *name;
        size_t top;
        std::vector<uint32_t> between; // after the store, before the target
        size_t target;
    };
    const Case cases[] = {
        {"into the running block", 8, {NOP}, 11},
        {"into the next block", 8, {beq(0, 0, 1), NOP}, 12},
        // The target opens the next page: a block of its own, decoded on
        // the first turn and written on the next.
        {"into the next page's block", 1020, {}, 1024},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> p = smc_setup();
        p.push_back(j(CODE + 4u * static_cast<uint32_t>(c.top)));
        p.push_back(NOP);
        smc_loop(p, c.top, c.between, c.target);
        GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 100000, {}, ref, dec, c.name);
        // Each turn ran the word its own store had just written.
        EXPECT_EQ(dec.cpu.gpr[R5], 1u + 2u + 3u) << c.name;
        EXPECT_EQ(dec.cpu.gpr[6], 0u) << c.name;
    }
}

// Stores that change the shape of decoded code, not only an immediate: a
// branch patched into a block and out of it again, stores of a byte or a
// halfword into an instruction (its immediate, or its opcode byte making it
// a branch), and stores through each other view of RAM onto the code. Each
// case is a loop of four turns whose store alternates between two values
// written over the word X, which the same turn then runs:
//   X = addiu r6, r6, imm   or a branch to X + 3 (beq r0, r0 or beq r6, r6)
//   X + 1: addiu r8, r8, 1 (the delay slot when X branches)
//   X + 2: addiu r7, r7, 1 (skipped when X branches)
TEST_F(InterpDecodedTest, StoresThatChangeACodeWordsShapeAreSeenAtTheNextInstruction)
{
    constexpr uint32_t R7 = 7, R6 = 6, R8 = 8;
    const uint32_t add1 = addiu(R6, R6, 1), skip = beq(0, 0, 2);
    struct Case {
        const char *name;
        uint32_t view;    // the address CODE is stored through
        uint32_t op;      // 0x2B SW, 0x29 SH, 0x28 SB
        uint32_t byte;    // byte offset into X
        uint32_t initial; // X as loaded
        uint32_t first, second; // the values the store writes in turn
        bool next_block;  // X in the block after the store's, else in its own
        uint32_t r6, r7;  // what the four turns leave
    };
    const Case cases[] = {
        {"a branch patched into the running block", CODE, 0x2B, 0, add1, skip, add1, false, 2, 2},
        {"a branch patched out of the running block", CODE, 0x2B, 0, skip, add1, skip, false, 2, 2},
        {"a branch patched into the next block", CODE, 0x2B, 0, add1, skip, add1, true, 2, 2},
        {"a branch patched out of the next block", CODE, 0x2B, 0, skip, add1, skip, true, 2, 2},
        {"a byte into an immediate", CODE, 0x28, 0, add1, 5, 1, false, 12, 4},
        {"a halfword into an immediate", CODE, 0x29, 0, add1, 0x100, 1, true, 0x202, 4},
        // 0x24C60002 (addiu r6, r6, 2) <-> 0x10C60002 (beq r6, r6, +2)
        {"a byte into the opcode", CODE, 0x28, 3, addiu(R6, R6, 2), 0x10, 0x24, false, 4, 2},
        {"a word through KSEG1", CODE | 0x20000000u, 0x2B, 0, add1, skip, add1, false, 2, 2},
        {"a word through KUSEG", CODE & 0x1FFFFFFFu, 0x2B, 0, add1, skip, add1, true, 2, 2},
        {"a word through the RAM mirror 2 MiB up", CODE + 0x200000u, 0x2B, 0, add1, skip, add1, false, 2, 2},
        {"a halfword through the KUSEG mirror 6 MiB up", (CODE & 0x1FFFFFFFu) + 0x600000u, 0x29, 0, add1, 0x100, 1,
         false, 0x202, 4},
    };
    for (const Case &c : cases) {
        constexpr uint32_t R21 = 21;
        const uint32_t view_hi = c.view >> 16, view_lo = c.view & 0xFFFFu;
        std::vector<uint32_t> p = {lui(R20, view_hi),
                                   i_type(0x0D, R20, R20, view_lo),
                                   lui(R19, c.first >> 16),
                                   i_type(0x0D, R19, R19, c.first & 0xFFFFu),
                                   lui(R21, c.second >> 16),
                                   i_type(0x0D, R21, R21, c.second & 0xFFFFu),
                                   addiu(R18, 0, 4),
                                   j(CODE + 4u * 9u),
                                   NOP};
        const size_t top = p.size();
        const size_t store_at = p.size();
        p.push_back(0); // the store, made once X's index is known
        p.push_back(r_type(0x26, R19, R21, R19)); // swap r19 and r21 by XOR
        p.push_back(r_type(0x26, R19, R21, R21));
        p.push_back(r_type(0x26, R19, R21, R19));
        if (c.next_block) {
            p.push_back(beq(0, 0, 1));
            p.push_back(NOP);
        }
        const size_t x = p.size();
        p[store_at] = i_type(c.op, R20, R19, static_cast<uint32_t>(x) * 4u + c.byte);
        p.push_back(c.initial);
        p.push_back(addiu(R8, R8, 1));
        p.push_back(addiu(R7, R7, 1));
        p.push_back(addiu(R18, R18, 0xFFFF));
        p.push_back(bne(R18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
        p.push_back(NOP);
        p.push_back(jr(0));
        p.push_back(NOP);
        ASSERT_EQ(top, 9u);
        GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 100000, {}, ref, dec, c.name);
        EXPECT_EQ(ref.stop, GuestStop::JumpToZero) << c.name << ": " << ref.error;
        EXPECT_EQ(dec.cpu.gpr[R6], c.r6) << c.name;
        EXPECT_EQ(dec.cpu.gpr[R7], c.r7) << c.name;
        EXPECT_EQ(dec.cpu.gpr[R8], 4u) << c.name;
    }
}

TEST_F(InterpDecodedTest, DmaOverCodeIsSeenWhereTheReferenceSeesIt)
{
    // An ordering-table clear (DMA channel 6) writes list words, the lowest
    // one the end mark 0x00FFFFFF, which the interpreter refuses. The code
    // it overwrites ran (and was decoded) before the DMA.
    constexpr uint32_t DPCR = 0x10F0, MADR6 = 0x10E0, BCR6 = 0x10E4, CHCR6 = 0x10E8;
    struct Case {
        const char *name;
        uint32_t victim; // index of the first overwritten word
        bool in_running_block;
    };
    const Case cases[] = {
        {"a block in another page", 2048, false},
        {"the rest of the running block", 0, true},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> p;
        // r22 <- the return point; the victim block is entered by J and
        // leaves by JR r22, so the straight-line loop runs it.
        auto call_victim = [&](uint32_t victim) {
            size_t back = p.size() + 4;
            p.push_back(lui(R22, CODE >> 16));
            p.push_back(i_type(0x0D, R22, R22, static_cast<uint32_t>(back) * 4));
            p.push_back(j(CODE + 4u * victim));
            p.push_back(NOP);
        };
        p.push_back(lui(R21, 0x1F80));
        p.push_back(lui(8, 0x0800)); // channel 6 enabled
        p.push_back(sw(8, R21, DPCR));
        uint32_t victim = c.victim;
        if (!c.in_running_block)
            call_victim(victim);
        p.push_back(lui(9, (CODE >> 16)));
        size_t madr_fix = p.size();
        p.push_back(0); // ori r9, r9, <list top>, set below
        p.push_back(sw(9, R21, MADR6));
        p.push_back(addiu(10, 0, 3));
        p.push_back(sw(10, R21, BCR6));
        p.push_back(lui(11, 0x1100));
        p.push_back(i_type(0x0D, 11, 11, 0x0002));
        if (c.in_running_block) {
            // The words after the CHCR store were decoded with it; the
            // store's own DMA overwrites them.
            victim = static_cast<uint32_t>(p.size() + 1);
        }
        p.push_back(sw(11, R21, CHCR6));
        if (c.in_running_block) {
            p.push_back(addiu(R5, R5, 1));
            p.push_back(addiu(R5, R5, 1));
            p.push_back(addiu(R5, R5, 1));
            p.push_back(jr(0));
            p.push_back(NOP);
        } else {
            call_victim(victim);
            p.push_back(jr(0));
            p.push_back(NOP);
            while (p.size() < victim)
                p.push_back(NOP);
            p.push_back(addiu(R5, R5, 1));
            p.push_back(addiu(R5, R5, 1));
            p.push_back(addiu(R5, R5, 1));
            p.push_back(jr(R22));
            p.push_back(NOP);
        }
        p[madr_fix] = i_type(0x0D, 9, 9, (victim + 2) * 4);
        GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 100000, {}, ref, dec, c.name);
        EXPECT_EQ(ref.stop, GuestStop::Fatal) << c.name << ": the DMA'd end mark should be refused";
        if (!c.in_running_block) {
            EXPECT_EQ(dec.cpu.gpr[R5], 3u) << c.name << ": the victim ran once before the DMA";
        }
    }
}

TEST_F(InterpDecodedTest, StoresIntoDataBesideCodeKeepThePagesBlocks)
{
    // A loop that stores into a data word of its own page 50 times: its
    // blocks stay valid (only decoded words make a page stale), and the run
    // is still the reference's.
    const uint32_t data_index = 64;
    std::vector<uint32_t> p = {lui(R20, CODE >> 16), addiu(R18, 0, 50),
                               addiu(R5, R5, 3), sw(R5, R20, data_index * 4), addiu(R18, R18, 0xFFFF),
                               bne(R18, 0, -4), NOP, jr(0), NOP};
    while (p.size() <= data_index)
        p.push_back(NOP);
    GuestExe exe = exe_of(p);
    Snapshot ref = run(exe, true, 100000);
    interp_decoded_reset();
    Snapshot dec = run(exe, false, 100000);
    expect_same(ref, dec, "data beside code");
    EXPECT_EQ(psx_read_word(CODE + data_index * 4), 150u);
    InterpDecodedStats stats;
    interp_decoded_stats(&stats);
    EXPECT_EQ(stats.stale_redecodes, 0u);
    EXPECT_LE(stats.blocks_decoded, 4u);
}

// The dirty-RAM loop plans each straight run by scanning for the first word
// that ends it (dirty_run_plan.h); a block decoded at the run's PC answers
// for the words up to and with its closing transfer. Over random programs,
// a program with MTC0s to SR and CAUSE inside blocks and one with a block
// that ends at the op cap: at every decoded block, the plan made from its
// answer and a scan of the words after them is the scan's, for every
// length up to the page's end. A store into one of its words (not into data
// beside it) takes the answer away, and so does a program loaded over it.
TEST_F(InterpDecodedTest, DecodedBlocksAnswerForTheDirtyRamLoopsRunPlans)
{
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> handler = {{0x80000080u, exception_handler()}};
    std::vector<std::vector<uint32_t>> programs;
    for (uint32_t seed = 1; seed <= 6; seed++)
        programs.push_back(random_program(seed, false));
    programs.push_back({addiu(R5, 0, 2), mtc0(0, 13), addiu(R5, R5, 1), mtc0(0, 12), addiu(R5, R5, 1),
                        beq(0, 0, 1), addiu(R5, R5, 1), addiu(R5, R5, 7), jr(0), NOP});
    std::vector<uint32_t> capped;
    for (uint32_t i = 0; i < 40; i++)
        capped.push_back(addiu(R5, R5, 1));
    end_program(capped);
    programs.push_back(capped);
    const uint8_t *ram = memory_get_ram_ptr();
    size_t answered = 0, mtc0_stops = 0;
    for (size_t k = 0; k < programs.size(); k++) {
        const std::string name = "program " + std::to_string(k);
        interp_decoded_reset();
        const Snapshot dec = run(exe_of(programs[k]), false, 100000, handler);
        ASSERT_EQ(dec.stop, GuestStop::JumpToZero) << name;
        for (uint32_t i = 0; i < programs[k].size(); i++) {
            const uint32_t pc = CODE + 4 * i, p = pc & 0x1FFFFCu;
            uint32_t known = 0;
            const uint32_t stop = interp_decoded_run_stop(pc, &known);
            if (known == 0)
                continue;
            answered++;
            ASSERT_LE(stop, known) << name << " at " << i;
            const uint32_t to_page_end = (0x1000u - (p & 0xFFFu)) >> 2;
            ASSERT_LE(known, to_page_end);
            if (stop < known && (programs[k][i + stop] & 0xFFE00000u) == 0x40800000u)
                mtc0_stops++;
            for (uint32_t words = 1; words <= to_page_end; words++) {
                const uint32_t held = std::min(known, words);
                const uint32_t planned =
                    stop < held ? stop : held + dirty_run_first_stop(ram + p + 4u * held, words - held);
                ASSERT_EQ(planned, dirty_run_first_stop(ram + p, words)) << name << " at " << i << ", " << words;
            }
        }
    }
    EXPECT_GT(answered, 40u);
    EXPECT_EQ(mtc0_stops, 2u) << "each MTC0 is the stop of the blocks before it";

    // A store into a decoded word takes the answer away; one into data
    // beside it, in the same page, leaves it.
    interp_decoded_reset();
    std::vector<uint32_t> p = programs[6];
    p.resize(64, NOP);
    run(exe_of(p), false, 100000, handler);
    uint32_t known = 0;
    interp_decoded_run_stop(CODE, &known);
    ASSERT_GT(known, 0u);
    psx_write_word(CODE + 4 * 60, 1);
    interp_decoded_run_stop(CODE, &known);
    EXPECT_GT(known, 0u) << "data beside the code";
    psx_write_word(CODE + 4, programs[6][1]);
    interp_decoded_run_stop(CODE, &known);
    EXPECT_EQ(known, 0u) << "a word of the block, even rewritten as it was";

    // A load that copies another program in without the bus moves the code
    // map instead: no block answers until the blocks are looked at again.
    interp_decoded_reset();
    run(exe_of(programs[6]), false, 100000, handler);
    interp_decoded_run_stop(CODE, &known);
    ASSERT_GT(known, 0u);
    boot(exe_of(programs[7]), {});
    interp_decoded_run_stop(CODE, &known);
    EXPECT_EQ(known, 0u) << "another program loaded over the blocks";
}

// A loop's store walks down from the next page into its own: while it lands
// in the other page the loop runs as stretches with the store inside; the
// first store into its own page wipes the block's executed-PC bits, so the
// stretch ends right after that store, with its charge, and the loop goes
// on one instruction at a time as the reference would see it. The stores go
// to the loop's own addresses, or to the last mirror of RAM. Compared
// stopped after every instruction count, as the exit can fall anywhere.
TEST_F(InterpDecodedTest, AStoreWipingItsBlocksMarksEndsTheStretchAfterIt)
{
    for (uint32_t base : {CODE + 0x1010u, ((CODE + 0x1010u) & 0x1FFFFFu) | 0x00600000u}) {
        const std::string where = base == CODE + 0x1010u ? "a store into its own page" : "the same through a mirror";
        const std::vector<uint32_t> p = {lui(16, base >> 16), i_type(0x0D, 16, 16, base & 0xFFFFu), addiu(R18, 0, 8),
                                         sw(R5, 16, 0), addiu(16, 16, 0xFFF8), addiu(R5, R5, 3),
                                         addiu(R18, R18, 0xFFFF), bne(R18, 0, -5), NOP, jr(0), NOP};
        GuestExe exe = exe_of(p);
        Snapshot ref = run(exe, true, 100000);
        interp_decoded_reset();
        Snapshot dec = run(exe, false, 100000);
        expect_same(ref, dec, where);
        InterpDecodedStats stats;
        interp_decoded_stats(&stats);
        EXPECT_GT(stats.stretch_exits, 0u) << where << ": the stretch with the store was left after it";
        EXPECT_EQ(psx_read_word(CODE + 0x1010u - 8u * 3u), 9u) << where << ": the first store into the loop's page";
        expect_same_at_stops(exe, ref.instructions, 64, {}, where);
    }
}

// A block whose executed-PC bits a store wiped runs its stretch again as
// soon as the cache still holds it: the stretch marks its words as it
// starts and clears again what it marked but did not run. Each round a block
// in the first page stores into a data word of the second, wiping its bits,
// then jumps to the second page's block, which goes back while rounds are
// left.
TEST_F(InterpDecodedTest, BlocksWhoseBitsAStoreWipedMarkThemAsTheirStretchesStart)
{
    constexpr uint32_t wipe = 64, x = 1024 + 128, data = 1024 + 960; // word offsets from CODE
    const uint32_t back_to_wipe = j(CODE + 4 * wipe);
    struct Case {
        const char *name;
        std::vector<uint32_t> x_words; // then: r18 -= 1, back to the wipe while r18 != 0
        uint64_t marking_runs;         // at least (of 12 rounds)
    };
    const Case cases[] = {
        {"its stretch runs whole", {addu(6, 6, R18), r_type(0x26, 6, 7, 7) /* XOR */}, 10},
        // Each store lands in a low RAM page not written before, which
        // changes the code map: the stretch is left after it, and the ops
        // after a misaligned load behind it do not run before the handler.
        {"a store into a new low page leaves it",
         {addu(6, 6, R18), sw(6, R22, 0), addiu(R22, R22, 0x1000), lw(8, 16, 1), addu(7, 7, 6), addu(9, 9, 7)},
         10},
        // A misaligned load raises an address error before any op ran.
        {"its first op raises", {lw(8, 16, 1), addu(6, 6, R18)}, 10},
        // A partial store runs on its own: the stretch before it would not
        // leave the block all marked, the one after it would.
        {"an op that runs on its own splits it", {addu(6, 6, R18), swl(6, 16, 8), addu(7, 7, 6)}, 10},
    };
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> handler = {{0x80000080u, exception_handler()}};
    for (const Case &k : cases) {
        std::vector<uint32_t> p = {lui(R21, (CODE + 4 * data) >> 16), i_type(0x0D, R21, R21, (CODE + 4 * data) & 0xFFFFu),
                                   lui(R22, 0x8000), i_type(0x0D, R22, R22, 0x2000), lui(16, SCRATCH >> 16),
                                   addiu(R18, 0, 12), back_to_wipe, NOP};
        p.resize(wipe, NOP);
        p.insert(p.end(), {sw(R5, R21, 0), addiu(R5, R5, 1), j(CODE + 4 * x), NOP});
        p.resize(x, NOP);
        p.insert(p.end(), k.x_words.begin(), k.x_words.end());
        const int32_t to_wipe = static_cast<int32_t>(wipe) - static_cast<int32_t>(p.size() + 2);
        p.insert(p.end(), {addiu(R18, R18, 0xFFFF), bne(R18, 0, to_wipe), NOP, jr(0), NOP});
        p.resize(data + 1, NOP);
        const GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 100000, handler, ref, dec, k.name);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << k.name << ": " << ref.error;
        EXPECT_GE(dec_stats.stretches_marking, k.marking_runs) << k.name;
        expect_same_at_stops(exe, ref.instructions, 32, handler, k.name);
    }
}

// ---- Dropping blocks ---------------------------------------------------------------

TEST_F(InterpDecodedTest, StateLoadResetAndGenerationChangeDropBlocks)
{
    // New code put into RAM the way a state load does (not through the
    // store path) runs only when the event that goes with it drops blocks.
    struct Case {
        const char *name;
        void (*event)();
    };
    const Case cases[] = {
        {"state load", [] { dirty_ram_ld_delay_discard(); }},
        // The entry points a state load itself calls: the cycle model's
        // resynchronisation and the restored dirty-map section.
        {"cycle resync after a state load", [] { psx_cycles_resync_after_restore(&cpu); }},
        {"dirty map restored by a state load", [] {
             uint32_t words[16] = {};
             dirty_ram_set_bitmap_words(words, 16);
         }},
        {"boot reset", [] { dirty_ram_reset_for_boot(); }},
        {"code-guard generation change", [] { dirty_ram_mark_executable_range(CODE & 0x1FFFFFu, 16); }},
    };
    for (const Case &c : cases) {
        interp_set_reference_mode(false);
        boot(exe_of({addiu(R5, 0, 1), jr(0), NOP}), {});
        ASSERT_EQ(guest_run(cpu, CODE, 1000).stop, GuestStop::JumpToZero);
        ASSERT_EQ(cpu.gpr[R5], 1u);
        InterpDecodedStats before;
        interp_decoded_stats(&before);
        EXPECT_GT(before.live_blocks, 0u) << c.name;

        const uint32_t replaced = addiu(R5, 0, 2);
        std::memcpy(memory_get_ram_ptr() + (CODE & 0x1FFFFFu), &replaced, 4);
        c.event();
        ASSERT_EQ(guest_run(cpu, CODE, 1000).stop, GuestStop::JumpToZero);
        EXPECT_EQ(cpu.gpr[R5], 2u) << c.name << ": a block decoded before the event ran";
        InterpDecodedStats after;
        interp_decoded_stats(&after);
        EXPECT_EQ(after.drops, before.drops + 1) << c.name;
    }
}

// Blocks visited in turn, 200 times: each block at its own address, adds 1
// to r5 and jumps to the next; the last jumps to the loop's end at word 16.
std::vector<uint32_t> blocks_in_turn(const std::vector<uint32_t> &block_words, uint32_t turns = 200)
{
    std::vector<uint32_t> p = {addiu(R18, 0, static_cast<uint16_t>(turns)), j(CODE + 4u * block_words[0]), NOP};
    const uint32_t loop_end = 16;
    while (p.size() < loop_end)
        p.push_back(NOP);
    p.push_back(addiu(R18, R18, 0xFFFF));
    p.push_back(bne(R18, 0, 3)); // round again, past the end
    p.push_back(NOP);
    p.push_back(jr(0));
    p.push_back(NOP);
    p.push_back(j(CODE + 4u * block_words[0]));
    p.push_back(NOP);
    for (size_t k = 0; k < block_words.size(); k++) {
        const uint32_t at = block_words[k];
        const uint32_t next = k + 1 < block_words.size() ? block_words[k + 1] : loop_end;
        if (p.size() < at + 3)
            p.resize(at + 3, NOP);
        p[at] = addiu(R5, R5, 1);
        p[at + 1] = j(CODE + 4u * next);
        p[at + 2] = NOP;
    }
    return p;
}

TEST_F(InterpDecodedTest, BlocksAnyPowerOfTwoApartAreAllHeld)
{
    // Four blocks 16 KiB apart (the same word of pages four apart) and four
    // 4 KiB apart: a store indexed by the word alone would give each group
    // one slot. Here every block is decoded once and held.
    for (uint32_t stride_words : {0x1000u, 0x400u}) {
        SCOPED_TRACE(stride_words * 4u);
        std::vector<uint32_t> words;
        for (uint32_t k = 0; k < 4; k++)
            words.push_back(64u + k * stride_words);
        GuestExe exe = exe_of(blocks_in_turn(words));
        Snapshot ref, dec;
        run_both(exe, 100000, {}, ref, dec, "blocks apart");
        EXPECT_EQ(dec.cpu.gpr[R5], 800u);
        EXPECT_EQ(dec_stats.evictions, 0u);
        EXPECT_EQ(dec_stats.reference_runs, 0u);
        EXPECT_LE(dec_stats.blocks_decoded, 10u) << "each block once";
        EXPECT_GT(dec_stats.hits, 0u);
    }
}

// Code run through KSEG1 bypasses the instruction cache: every fetch is a
// miss of four cycles that fills no tag. A loop there, and the same loop
// through KSEG0, end as the reference ends them.
TEST_F(InterpDecodedTest, UncachedAndCachedFetchMissesAreTheReferences)
{
    for (uint32_t view : {0xA0000000u, 0x80000000u}) {
        SCOPED_TRACE(view);
        const uint32_t loop = (CODE & 0x1FFFFFFFu) + 4u * 16u + view;
        std::vector<uint32_t> p = {lui(8, loop >> 16), i_type(0x0D, 8, 8, loop & 0xFFFFu), addiu(R18, 0, 40), jr(8),
                                   NOP};
        p.resize(16, NOP);
        p.push_back(addiu(R5, R5, 3));
        p.push_back(mult(R5, R18));
        p.push_back(addiu(R18, R18, 0xFFFF));
        p.push_back(bne(R18, 0, -4));
        p.push_back(NOP);
        p.push_back(jr(0));
        p.push_back(NOP);
        GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 100000, {}, ref, dec, "fetch misses");
        EXPECT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
        EXPECT_EQ(dec.cpu.gpr[R5], 120u);
    }
}

TEST_F(InterpDecodedTest, ASetThatKeepsEvictingGivesItsCodeToTheReferenceStep)
{
    // Six blocks that share one set (word ^ page the same; four ways), run
    // in turn: each miss would throw out a block needed five blocks later.
    // The set holds four and the reference step runs the rest, with the
    // reference's results; it decodes again from time to time.
    std::vector<uint32_t> words;
    for (uint32_t k = 0; k < 6; k++)
        words.push_back(0x400u * k + (0x20u ^ k)); // page 0x100 + k, word 0x20 ^ k
    for (uint32_t a : words)
        ASSERT_EQ(((CODE + 4u * a) >> 2 ^ (CODE + 4u * a) >> 12) & (INTERP_DECODED_SETS - 1u), 0x120u);
    GuestExe exe = exe_of(blocks_in_turn(words, 2000));
    Snapshot ref, dec;
    run_both(exe, 1000000, {}, ref, dec, "one set's blocks");
    EXPECT_EQ(dec.cpu.gpr[R5], 12000u);
    EXPECT_GE(dec_stats.sets_referred, 1u);
    EXPECT_GE(dec_stats.reference_runs, 3000u) << "most misses ran on the reference step";
    EXPECT_LE(dec_stats.evictions, 300u) << "instead of one per block run";
    EXPECT_LE(dec_stats.live_blocks, INTERP_DECODED_SLOTS);
}

TEST_F(InterpDecodedTest, MoreBlocksThanTheStoreHoldsStayWithinItsBudget)
{
    // A chain of 6,000 two-word blocks, each jumping to the next, run twice:
    // more blocks than the store has slots, so it evicts; the live count
    // never passes the budget, and the run is still the reference's.
    constexpr uint32_t blocks = 6000;
    std::vector<uint32_t> p = {addiu(R18, 0, 2)};
    const uint32_t first = static_cast<uint32_t>(p.size());
    for (uint32_t i = 0; i < blocks; i++) {
        p.push_back(j(CODE + 4u * static_cast<uint32_t>(p.size() + 2)));
        p.push_back(addiu(R5, R5, 1));
    }
    p.push_back(addiu(R18, R18, 0xFFFF));
    p.push_back(bne(R18, 0, static_cast<int32_t>(first) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(NOP);
    p.push_back(jr(0));
    p.push_back(NOP);
    GuestExe exe = exe_of(p);
    Snapshot ref = run(exe, true, 1000000);
    interp_decoded_reset();
    Snapshot dec = run(exe, false, 1000000);
    expect_same(ref, dec, "a chain longer than the store");
    EXPECT_EQ(dec.cpu.gpr[R5], 2 * blocks);
    InterpDecodedStats stats;
    interp_decoded_stats(&stats);
    EXPECT_GE(stats.blocks_decoded, 2 * blocks);
    EXPECT_GE(stats.evictions, 2 * (blocks - INTERP_DECODED_SLOTS));
    EXPECT_LE(stats.live_blocks, INTERP_DECODED_SLOTS);
    EXPECT_GE(stats.live_blocks, INTERP_DECODED_SLOTS / 2) << "the slots the chain reached are held";
}

// ---- Chained runs -------------------------------------------------------------

// What a chained call's pump saw: where execution was to go on, and the
// instruction count then. It sends the run to redirect_to on call
// redirect_at (1-based; 0: never). Its quiet form answers for it except on
// that call and on every third, so both ways of pumping are taken. Given
// credit, the quiet form vouches for that many transfers after each answer
// (never the redirecting one); the run takes those without calling and
// reports them through the settle, so no PC or count is logged for them.
struct PumpLog {
    std::vector<std::pair<uint32_t, uint64_t>> calls;
    size_t redirect_at = 0;
    uint32_t redirect_to = 0;
    uint64_t start = 0; // counts are logged from here
    size_t quiet = 0;   // calls the quiet form answered
    uint32_t credit = 0;
    size_t settled = 0;                            // transfers reported taken on credit
    std::vector<std::pair<char, uint32_t>> events; // 'P'ump, 'Q'uiet (credit granted), 'S'ettle (taken)
    size_t transfers() const { return calls.size() + settled; }
};
PumpLog g_pump_log;

uint32_t logging_pump(CPUState *, uint32_t resume_pc)
{
    g_pump_log.events.emplace_back('P', 0);
    g_pump_log.calls.emplace_back(resume_pc, g_dirty_ram_insns_run - g_pump_log.start);
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    return g_pump_log.transfers() == g_pump_log.redirect_at ? g_pump_log.redirect_to : resume_pc;
}

int logging_quiet_pump(CPUState *, uint32_t resume_pc, uint32_t *credit)
{
    const size_t call = g_pump_log.transfers() + 1;
    if (call == g_pump_log.redirect_at || call % 3 == 0)
        return 0;
    *credit = g_pump_log.credit;
    if (g_pump_log.redirect_at > call)
        *credit = std::min<uint32_t>(*credit, static_cast<uint32_t>(g_pump_log.redirect_at - call - 1));
    g_pump_log.events.emplace_back('Q', *credit);
    g_pump_log.calls.emplace_back(resume_pc, g_dirty_ram_insns_run - g_pump_log.start);
    g_pump_log.quiet++;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    return 1;
}

void logging_quiet_settle(uint32_t taken)
{
    g_pump_log.events.emplace_back('S', taken);
    g_pump_log.settled += taken;
}

// One chained run from CODE on a booted cpu with the logging pumps, the log
// as given (its start set here).
struct ChainedRun {
    int why;
    uint32_t pc;
    PumpLog log;
    GuestRunResult result;
    uint64_t pump_mark; // the instruction count the pump was last noted at
};

ChainedRun run_chained_logged(CPUState &cpu, const PumpLog &log, uint64_t limit, uint64_t pump_gap)
{
    g_pump_log = log;
    g_pump_log.start = g_dirty_ram_insns_run;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    uint32_t pc = CODE;
    g_dirty_interp_active = 1;
    const int why = interp_run_chained(&cpu, &pc, g_pump_log.start, limit, pump_gap, logging_pump, logging_quiet_pump,
                                       logging_quiet_settle);
    g_dirty_interp_active = 0;
    ChainedRun run{why, pc, g_pump_log, {}, s_last_dirty_irq_pump_insns - g_pump_log.start};
    run.result.pc = pc;
    run.result.instructions = g_dirty_ram_insns_run - g_pump_log.start;
    return run;
}

// Is every element of part in whole, in order?
bool in_order_within(const std::vector<std::pair<uint32_t, uint64_t>> &part,
                     const std::vector<std::pair<uint32_t, uint64_t>> &whole)
{
    size_t at = 0;
    for (const auto &e : part) {
        while (at < whole.size() && whole[at] != e)
            at++;
        if (at++ >= whole.size())
            return false;
    }
    return true;
}

TEST_F(InterpDecodedTest, ChainedRunsPumpWhereOneRunPerCallWould)
{
    // A loop of 40 turns, a branch every 4 instructions, then a jump to 0.
    const GuestExe exe = exe_of({addiu(R18, 0, 40), addiu(R5, R5, 1), addiu(6, 6, 3), addiu(R18, R18, 0xFFFF),
                                 bne(R18, 0, -4), addiu(7, 7, 1), jr(0), NOP});
    struct Case {
        const char *name;
        uint64_t limit, pump_gap;
        size_t redirect_at;
        uint32_t redirect_to;
        int why;
        uint32_t pc; // *pc on return (0: not checked)
    };
    const Case cases[] = {
        {"to the jump to 0", 100000, 4096, 0, 0, PSX_STRAIGHT_TRANSFERRED, 0},
        {"pump due inside blocks", 100000, 3, 0, 0, PSX_STRAIGHT_TRANSFERRED, 0},
        {"the limit mid-loop", 77, 5, 0, 0, PSX_STRAIGHT_RECHECK, 0},
        {"pump sends it outside RAM", 100000, 4096, 9, 0x80400000u, PSX_STRAIGHT_RECHECK, 0x80400000u},
        {"pump sends it to a misaligned PC", 100000, 3, 12, CODE + 2, PSX_STRAIGHT_RECHECK, CODE + 2},
        {"pump sends it to 0", 100000, 4096, 5, 0, PSX_STRAIGHT_RECHECK, 0},
        {"pump sends it back to the top", 100000, 4096, 20, CODE, PSX_STRAIGHT_TRANSFERRED, 0},
    };
    for (uint32_t credit : {0u, 4u}) {
        for (const Case &c : cases) {
            struct Result {
                int why;
                uint32_t pc;
                PumpLog log;
                Snapshot snap;
                uint64_t pump_mark;
            } results[2];
            for (int reference = 0; reference < 2; reference++) {
                interp_set_reference_mode(reference);
                interp_decoded_reset();
                boot(exe, {});
                PumpLog log;
                log.redirect_at = c.redirect_at;
                log.redirect_to = c.redirect_to;
                log.credit = credit;
                const ChainedRun run = run_chained_logged(cpu, log, c.limit, c.pump_gap);
                results[reference] = {run.why, run.pc, run.log, snapshot(run.result), run.pump_mark};
            }
            const Result &dec = results[0], &ref = results[1];
            SCOPED_TRACE(std::string(c.name) + (credit ? ", with credit" : ""));
            EXPECT_EQ(dec.why, c.why);
            EXPECT_EQ(ref.why, c.why);
            if (c.pc) {
                EXPECT_EQ(dec.pc, c.pc);
            }
            EXPECT_EQ(dec.pc, ref.pc);
            EXPECT_EQ(ref.log.quiet, 0u) << "the reference always pumps";
            EXPECT_EQ(dec.pump_mark, ref.pump_mark);
            EXPECT_EQ(dec.log.transfers(), ref.log.calls.size()) << "every transfer pumped or reported";
            if (credit == 0) {
                EXPECT_EQ(dec.log.calls, ref.log.calls);
                EXPECT_EQ(dec.log.settled, 0u);
            } else {
                EXPECT_TRUE(in_order_within(dec.log.calls, ref.log.calls));
                if (c.pump_gap > 100 && ref.log.calls.size() >= 12) {
                    EXPECT_GT(dec.log.settled, 0u) << "transfers taken on credit";
                }
                // Each report stays within what the last grant has left,
                // before anything else is called.
                uint32_t granted = 0;
                for (const auto &[what, n] : dec.log.events) {
                    if (what == 'S') {
                        EXPECT_GT(n, 0u);
                        EXPECT_LE(n, granted);
                        granted -= std::min(n, granted);
                    } else {
                        granted = what == 'Q' ? n : 0;
                    }
                }
            }
            EXPECT_GE(dec.log.transfers(), std::max<size_t>(c.redirect_at, 1));
            if (dec.log.transfers() >= 4) {
                EXPECT_GT(dec.log.quiet, 0u) << "transfers taken on the quiet form";
            }
            expect_same(ref.snap, dec.snap, c.name);
            if (c.why == PSX_STRAIGHT_TRANSFERRED) {
                EXPECT_EQ(dec.snap.cpu.pc, 0u); // the jump to 0 is left to the caller, unpumped
            }
        }
    }
    g_pump_log = PumpLog{};
}

// A test's own store accessor: the bus's store behind a call the run cannot
// see into.
void foreign_write32(uint32_t address, uint32_t value)
{
    psx_write_word(address, value);
}

TEST_F(InterpDecodedTest, CreditOutlastsStoresIntoRamThroughTheBusOnly)
{
    // 40 turns of a loop that stores a word each turn through r16, then a
    // jump to 0.
    struct Case {
        const char *name;
        uint32_t base;        // where the stores go
        bool foreign;         // through a store accessor of the test's own
        bool credit_stands;   // the credit outlasts each store
    };
    const Case cases[] = {
        {"RAM through the bus", SCRATCH, false, true},
        {"RAM through a mirror", SCRATCH & 0x1FFFFFFFu, false, true},
        {"the scratchpad", 0x1F800000u, false, false},
        {"RAM through another accessor", SCRATCH, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GuestExe exe = exe_of({lui(16, c.base >> 16), addiu(R18, 0, 40), addiu(R5, R5, 1), sw(R5, 16, 0),
                                     addiu(R18, R18, 0xFFFF), bne(R18, 0, -4), addiu(16, 16, 4), jr(0), NOP});
        Snapshot snaps[2];
        PumpLog logs[2];
        for (int reference = 0; reference < 2; reference++) {
            interp_set_reference_mode(reference);
            interp_decoded_reset();
            boot(exe, {});
            if (c.foreign)
                cpu.write32 = foreign_write32;
            PumpLog log;
            log.credit = 1000;
            const ChainedRun run = run_chained_logged(cpu, log, 100000, 4096);
            EXPECT_EQ(run.why, PSX_STRAIGHT_TRANSFERRED);
            snaps[reference] = snapshot(run.result);
            logs[reference] = run.log;
            memory_install_accessors(&cpu);
        }
        const PumpLog &dec = logs[0], &ref = logs[1];
        expect_same(snaps[1], snaps[0], c.name);
        EXPECT_EQ(snaps[0].cpu.gpr[R5], 40u);
        ASSERT_EQ(ref.calls.size(), 40u) << "a transfer per turn";
        ASSERT_EQ(dec.transfers(), ref.calls.size());
        EXPECT_TRUE(in_order_within(dec.calls, ref.calls));
        if (c.credit_stands) {
            // One grant covers every later turn; the stores call nothing the
            // report is for, so the transfers taken on it are reported once,
            // before the run returns.
            EXPECT_EQ(dec.quiet, 1u);
            EXPECT_EQ(dec.settled, 39u);
            ASSERT_EQ(dec.events.size(), 2u);
            EXPECT_EQ(dec.events[0], std::make_pair('Q', 1000u));
            EXPECT_EQ(dec.events[1], std::make_pair('S', 39u));
        } else {
            // Each store ends the credit: every transfer is pumped or asks
            // the quiet form again.
            EXPECT_EQ(dec.settled, 0u);
            EXPECT_EQ(dec.calls, ref.calls);
        }
    }
    g_pump_log = PumpLog{};
}

TEST_F(InterpDecodedTest, TheEnvironmentSwitchSelectsTheReferencePath)
{
    struct Case {
        const char *value; // nullptr: unset
        bool reference;
    };
    const Case cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"yes", true}};
    const char *saved = std::getenv("KORVANE_INTERP_REFERENCE");
    std::string saved_value = saved ? saved : "";
    GuestExe exe = exe_of({addiu(R5, 0, 1), addiu(R5, R5, 1), jr(0), NOP});
    for (const Case &c : cases) {
        if (c.value)
            setenv("KORVANE_INTERP_REFERENCE", c.value, 1);
        else
            unsetenv("KORVANE_INTERP_REFERENCE");
        interp_reset_reference_mode();
        interp_decoded_reset();
        EXPECT_EQ(interp_reference_mode(), c.reference ? 1 : 0) << (c.value ? c.value : "unset");
        boot(exe, {});
        ASSERT_EQ(guest_run(cpu, CODE, 1000).stop, GuestStop::JumpToZero);
        EXPECT_EQ(cpu.gpr[R5], 2u);
        InterpDecodedStats stats;
        interp_decoded_stats(&stats);
        EXPECT_EQ(stats.blocks_decoded == 0, c.reference) << (c.value ? c.value : "unset");
    }
    if (saved)
        setenv("KORVANE_INTERP_REFERENCE", saved_value.c_str(), 1);
    else
        unsetenv("KORVANE_INTERP_REFERENCE");
}

} // namespace
