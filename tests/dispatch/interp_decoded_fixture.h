// interp_decoded_fixture.h: one boot, a run on the pre-decoded path or the
// reference step, and the comparison of the two runs' end states.
#ifndef KORVANE_TESTS_DISPATCH_INTERP_DECODED_FIXTURE_H
#define KORVANE_TESTS_DISPATCH_INTERP_DECODED_FIXTURE_H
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

// A named namespace: both test files must see one fixture class.
namespace korvane_interp_decoded_test {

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

inline std::string describe_ram_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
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
inline void expect_same(const Snapshot &ref, const Snapshot &dec, const std::string &where)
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
        // Every run counts its instructions to the next interrupt pump from
        // its own start, whatever an earlier run or test left unpumped, so
        // the two paths pump at the same places.
        s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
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


// ---- Random programs: built here, run by the tests of both files ------------

// Exception handler at the vector: counts entries, resumes after EPC.
inline std::vector<uint32_t> exception_handler()
{
    constexpr uint32_t K0 = 26, K1 = 27;
    return {lui(K1, EXC_COUNT >> 16), lw(K0, K1, EXC_COUNT & 0xFFFFu), NOP, addiu(K0, K0, 1),
            sw(K0, K1, EXC_COUNT & 0xFFFFu), mfc0(K0, 14), NOP, addiu(K0, K0, 4), jr(K0), 0x42000010u /* RFE */};
}

constexpr uint32_t i_op(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return i_type(op, rs, rt, imm); }

// The end of a loop counted down in r18: back to loop_top while r18 is not
// zero, with an empty delay slot.
inline void close_loop(std::vector<uint32_t> &p, size_t loop_top)
{
    p.push_back(addiu(18, 18, 0xFFFF));
    p.push_back(bne(18, 0, (int32_t)loop_top - (int32_t)p.size() - 1));
    p.push_back(NOP);
}

// The end of a program: a jump to 0, which ends the run.
inline void end_program(std::vector<uint32_t> &p)
{
    p.push_back(jr(0));
    p.push_back(NOP);
}

// One random program: set-up of r1-r15, then a body run three times by the
// outer counter r18; r16 is the scratch base, r20 the code base for
// self-modifying stores, r19 the word they store. With small_loops the body
// is one-block loops instead, counted by r17, of a few random instructions
// and a random delay slot.
inline std::vector<uint32_t> random_program(uint32_t seed, bool code_stores = true, bool small_loops = false)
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

} // namespace korvane_interp_decoded_test

using namespace korvane_interp_decoded_test;

#endif
