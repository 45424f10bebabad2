// interp_stretch_exits_test.cpp: timed stretches and their links against the
// reference step, at every way the run leaves them for the run loop's ops.
#include "interp_decoded_fixture.h"

namespace {

constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0C, rs, rt, imm); }
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x00, 0, rt, rd, sa); }
constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x26, rs, rt, rd); }

// A branch at p's end to the word at index to.
uint32_t branch_to(const std::vector<uint32_t> &p, size_t to, uint32_t (*form)(uint32_t, uint32_t, int32_t),
                   uint32_t s, uint32_t t)
{
    return form(s, t, static_cast<int32_t>(to) - static_cast<int32_t>(p.size()) - 1);
}

} // namespace

// A call-heavy loop, as sorting code runs: routines called in turn, whose
// stretches end in links to one another, with each way out of a stretch on
// the way: a compare and swap whose branch goes by the data, a read of an
// I/O register and an SWL inside stretches (the op runs as usual), an add
// that overflows in some rounds (the step, then the handler), stores into
// the routine's own code and beside it in its page (the look after the
// store), a routine running over its page's end with no branch (the block's
// end and its link to the next), and a timer interrupting wherever the
// pump's credit runs out (the transfer not on credit). The handler counts
// every entry, logs its EPC and goes on after an overflow or at an
// interrupted instruction. Compared at the end and stopped at many points.
TEST_F(InterpDecodedTest, CallHeavyLoopsLeaveTheirStretchesWithTheBooksTheStepLeaves)
{
    constexpr uint32_t K0 = 26, K1 = 27, IO = 21, CODE_HI = 20, SMC = 19, MAX = 14;
    const std::vector<uint32_t> handler = {
        lui(K1, SCRATCH >> 16), lw(K0, K1, 0x400), NOP, addiu(K0, K0, 1), sw(K0, K1, 0x400),
        sll(K0, K0, 2), andi(K0, K0, 0x3FC), addu(K0, K0, K1), mfc0(K1, 14), NOP, sw(K1, K0, 0x800),
        lui(K0, 0x1F80), sw(0, K0, 0x1070) /* I_STAT */, mfc0(K0, 13), NOP, andi(K0, K0, 0x7C), mfc0(K1, 14),
        beq(K0, 0, 2), NOP, addiu(K1, K1, 4), jr(K1), 0x42000010u /* RFE */};
    // The routines' word indexes; D runs over the first page's end.
    constexpr uint32_t A = 96, B = 160, C = 224, D = 1021;
    std::vector<uint32_t> p = {
        lui(16, SCRATCH >> 16), lui(IO, 0x1F80), lui(CODE_HI, CODE >> 16), lui(MAX, 0x7FFF), ori(MAX, MAX, 0xFFFF),
        lui(SMC, addiu(R5, R5, 1) >> 16), ori(SMC, SMC, addiu(R5, R5, 1) & 0xFFFFu), addiu(8, 0, 0x10),
        sw(8, IO, 0x1074) /* I_MASK: root counter 0 */, sw(0, IO, 0x1070), addiu(8, 0, 1500),
        sw(8, IO, 0x1108) /* target */, sw(0, IO, 0x1100), addiu(8, 0, 0x58),
        sw(8, IO, 0x1104) /* reset and interrupt at target, repeat */, addiu(8, 0, 0x401), mtc0(8, 12),
        addiu(R18, 0, 400)};
    const size_t top = p.size();
    p.insert(p.end(), {jal(CODE + 4 * A), addiu(4, R18, 0), jal(CODE + 4 * B), NOP, andi(12, R18, 3)});
    p.push_back(bne(12, 0, 3));
    p.insert(p.end(), {NOP, jal(CODE + 4 * C), NOP});
    p.insert(p.end(), {jal(CODE + 4 * D), addu(9, 9, 4), addiu(R18, R18, 0xFFFF)});
    p.push_back(branch_to(p, top, bne, R18, 0));
    p.push_back(NOP);
    p.push_back(mtc0(0, 12));
    end_program(p);

    // A: compare and swap two words, a multiply of their latency, a poll of
    // I_STAT every eighth round, an SWL, and the next first word.
    p.resize(A, NOP);
    p.insert(p.end(), {lw(8, 16, 0), lw(9, 16, 4), NOP, slt(10, 9, 8)});
    const size_t a_branch = p.size(); // past the swap, once its end is known
    p.insert(p.end(), {NOP, NOP, sw(9, 16, 0), sw(8, 16, 4)});
    p[a_branch] = beq(10, 0, static_cast<int32_t>(p.size() - a_branch - 1));
    p.insert(p.end(), {mult(8, 9), r_type(0x12, 0, 0, 11) /* MFLO */, addu(R5, R5, 11), andi(12, R18, 7)});
    p.push_back(bne(12, 0, 3));
    p.insert(p.end(), {NOP, lw(13, IO, 0x1070), addu(6, 6, 13)});
    p.insert(p.end(), {swl(8, 16, 9), sll(8, 8, 3), xor_(8, 8, 9), addiu(8, 8, 0x1235), sw(8, 16, 0), jr(31), NOP});

    // B: an add that overflows in odd rounds, half and byte loads.
    p.resize(B, NOP);
    p.insert(p.end(), {andi(12, R18, 1), sll(13, 12, 4), add(15, MAX, 12), addu(R5, R5, 13), lh(13, 16, 2),
                       lbu(12, 16, 5), addu(6, 6, 13), addu(6, 6, 12), jr(31), NOP});

    // C: a store over the word two ahead of it, one beside the code in its
    // page (which wipes the page's marks).
    p.resize(C, NOP);
    p.insert(p.end(), {sw(SMC, CODE_HI, 4 * (C + 2)), addu(7, 7, R5), NOP, sw(R18, CODE_HI, 0xF00), addu(7, 7, 6),
                       jr(31), NOP});

    // D: three words at the first page's end, the rest in the next page.
    p.resize(D, NOP);
    p.insert(p.end(), {addu(R5, R5, 6), xor_(6, 6, R5), sll(7, R5, 1), addu(7, 7, 6), jr(31), NOP});

    const GuestExe exe = exe_of(p);
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {
        {0x80000080u, {lui(K0, 0x8000), addiu(K0, K0, 0x200), jr(K0), NOP}},
        {0x80000200u, handler},
        {SCRATCH, {0x00012345u, 0x00000077u, 0x89ABCDEFu}}};
    Snapshot ref, dec;
    run_both(exe, 1000000, extra, ref, dec, "a call-heavy loop");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_GE(psx_read_word(EXC_COUNT), 200u + 4u) << "every odd round's overflow and some interrupts";
    EXPECT_GT(dec_stats.stretch_links, 1000u);
    EXPECT_GT(dec_stats.stretch_exits, 300u) << "left at the I/O reads, the adds that overflow and the stores";
    EXPECT_GT(dec_stats.credit_transfers, 3000u);
    // Every stretch gone to by a link is a stretch run, and every transfer on
    // credit a quiet one, however the loop counts them.
    EXPECT_LE(dec_stats.stretch_links, dec_stats.stretches_run);
    EXPECT_LE(dec_stats.credit_transfers, dec_stats.quiet_transfers);
    expect_same_at_stops(exe, ref.instructions, 24, extra, "a call-heavy loop");
}

// A routine whose return leaves loads in flight (a load in its jump's slot),
// gone back to by its end's link, where the stretch there leaves early at an
// op that runs as usual, then a loop that goes round as one stretch and
// leaves the books as they were, and a branch back that leaves loads in
// flight too: each way out of the stretches after such an end must leave the
// books of the last stretch that ran, as the step leaves them. A root
// counter interrupts wherever the pump's credit runs out. Compared at the
// end and stopped at many points, for each op that leaves the stretch.
TEST_F(InterpDecodedTest, StretchesGoneOnToByLinksLeaveTheBooksOfTheLastStretchRun)
{
    constexpr uint32_t K0 = 26, K1 = 27, IO = 21;
    const std::vector<uint32_t> handler = {lui(K0, 0x1F80), sw(0, K0, 0x1070) /* I_STAT */, mfc0(K1, 14), NOP,
                                           jr(K1), 0x42000010u /* RFE */};
    struct Case {
        const char *name;
        uint32_t leave; // the op the linked stretch leaves at
    };
    const Case cases[] = {
        {"a read of I_STAT", lw(13, IO, 0x1070)},
        {"an SWL", swl(11, 16, 0x21)},
        {"no op that leaves it", addu(13, 13, 12)},
    };
    constexpr uint32_t R1 = 64;
    for (const Case &c : cases) {
        std::vector<uint32_t> p = {lui(16, SCRATCH >> 16), lui(IO, 0x1F80), addiu(8, 0, 0x10),
                                   sw(8, IO, 0x1074) /* I_MASK: root counter 0 */, sw(0, IO, 0x1070),
                                   addiu(8, 0, 700), sw(8, IO, 0x1108) /* target */, sw(0, IO, 0x1100),
                                   addiu(8, 0, 0x58), sw(8, IO, 0x1104) /* reset and interrupt at target, repeat */,
                                   addiu(8, 0, 0x401), mtc0(8, 12), addiu(R18, 0, 600)};
        const size_t top = p.size();
        p.insert(p.end(), {jal(CODE + 4 * R1), addiu(4, R18, 0)});
        // Back from R1 with its slot's load of r11 in flight.
        p.insert(p.end(), {addu(12, 11, 5), c.leave, addu(6, 6, 13), addiu(17, 0, 3)});
        const size_t inner = p.size();
        p.push_back(addiu(17, 17, 0xFFFF));
        p.push_back(bne(17, 0, static_cast<int32_t>(inner) - static_cast<int32_t>(p.size()) - 1));
        p.push_back(addu(7, 7, 17));
        p.insert(p.end(), {lw(8, 16, 0), addu(9, 9, 8), addiu(R18, R18, 0xFFFF)});
        p.push_back(bne(R18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
        p.push_back(lw(9, 16, 4));
        p.push_back(mtc0(0, 12));
        end_program(p);
        p.resize(R1, NOP);
        p.insert(p.end(), {lw(10, 16, 8), addu(5, 5, 4), xor_(5, 5, 10), jr(31), lw(11, 16, 12)});

        const GuestExe exe = exe_of(p);
        const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {
            {0x80000080u, {lui(K0, 0x8000), addiu(K0, K0, 0x200), jr(K0), NOP}},
            {0x80000200u, handler},
            {SCRATCH, {0x00012345u, 0x00000077u, 0x89ABCDEFu, 0x00000101u, 0x55AA55AAu, 0x0F0F0F0Fu}}};
        Snapshot ref, dec;
        run_both(exe, 1000000, extra, ref, dec, c.name);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << c.name << ": " << ref.error;
        EXPECT_GT(dec_stats.stretch_links, 1000u) << c.name;
        EXPECT_GT(dec_stats.credit_transfers, 2000u) << c.name;
        expect_same_at_stops(exe, ref.instructions, 16, extra, c.name);
    }
}
