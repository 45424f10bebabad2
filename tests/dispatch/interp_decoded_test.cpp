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
// running block, the next block, DMA) are seen at the instruction the
// reference sees them. The block store's own tests and chained runs are in
// interp_decoded_store_test.cpp.
#include "interp_decoded_fixture.h"

namespace {

// ---- Random programs --------------------------------------------------------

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
    // the ADD into R0 overflows on both passes.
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
        lh(0, 16, 2), lwl(0, 16, 5), lwr(0, 16, 6), lbu(0, 16, 3), lhu(0, 16, 6), add(0, 1, 1) /* overflows */,
        addi(0, 2, 3), sub(0, 2, 1)};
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
    uint32_t exceptions = 0;
    std::memcpy(&exceptions, memory_get_ram_ptr() + (EXC_COUNT & 0x1FFFFFu), 4);
    EXPECT_EQ(exceptions, 2u) << "the ADD into R0 overflowed on each pass";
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

// A routine returning by register to two sites in turn follows a link to
// each: its return keeps the second site in the link it never goes on by.
// With three sites the third keeps taking that link from the second. Where
// the first site rewrites the second site's return word in every fourth
// round (two ways in turn), the links there are left for the new code.
TEST_F(InterpDecodedTest, ReturnsToSeveralSitesFollowALinkToEach)
{
    constexpr uint32_t shared = CODE + 0x400u;
    const uint32_t first = addu(7, 7, 9), other = subu(7, 7, 9);
    struct Case {
        uint32_t sites;
        bool rewrite;
        uint64_t links; // stretch links at least (a return with one link to follow makes 142, 178, 76, 95)
    };
    const Case cases[] = {{2, false, 200u}, {3, false, 200u}, {2, true, 105u}, {3, true, 105u}};
    for (const Case &k : cases) {
        const std::string where = std::to_string(k.sites) + " sites" + (k.rewrite ? ", rewritten" : "");
        std::vector<uint32_t> p = {lui(20, CODE >> 16), addiu(R18, 0, 40), addiu(8, 0, 5), addiu(9, 0, 7),
                                   lui(R19, other >> 16), ori(R19, R19, other & 0xFFFFu),
                                   lui(R22, (first ^ other) >> 16), ori(R22, R22, (first ^ other) & 0xFFFFu)};
        const size_t loop_top = p.size();
        p.push_back(i_type(0x0C, R18, 9, 3) /* ANDI */);
        p.push_back(bne(9, 0, 3));
        p.push_back(NOP);
        const size_t rewrite = p.size();
        p.push_back(NOP); // the store, once the word's place is known
        p.push_back(r_type(0x26, R19, R22, R19) /* XOR: the other way next time */);
        size_t second_return = 0;
        for (uint32_t i = 0; i < k.sites; i++) {
            // As push_jump_back but with no load: the routine starts from the
            // same books from every site, so one end of it returns to all.
            const uint32_t back = CODE + 4u * static_cast<uint32_t>(p.size() + 4);
            p.insert(p.end(), {lui(31, back >> 16), ori(31, 31, back & 0xFFFFu), j(shared), NOP});
            if (i == 1)
                second_return = p.size();
            p.push_back(i == 1 ? first : addu(6, 6, 8 + i));
        }
        if (k.rewrite)
            p[rewrite] = sw(R19, 20, 4u * static_cast<uint32_t>(second_return));
        close_loop(p, loop_top);
        end_program(p);
        p.resize((shared - CODE) / 4, NOP);
        p.insert(p.end(), {addu(5, 5, 8), addu(5, 5, 9), jr(31), NOP});
        const GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 100000, {}, ref, dec, where);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
        EXPECT_GE(dec_stats.stretch_links, k.links) << where;
        expect_same_at_stops(exe, ref.instructions, 40, {}, where);
    }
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

// A status poll: a loop whose stretch is left at a load off RAM (I_STAT)
// each round, as a game's wait for an interrupt is. The first load's address
// swaps between RAM and I_STAT every four rounds, so the rounds leave the
// stretch at one load or the other; a multiply before both, its operand
// doubling, changes its latency class inside such a run of rounds, and LO is
// read between the loads. The books at each exit are the ops before it charged one
// at a time, whichever exit and latency came the round before.
TEST_F(InterpDecodedTest, StretchesLeftAtLoadsOffRamTakeTheBooksOfTheOpsBeforeThem)
{
    constexpr uint32_t IO = 21, RAM_AT = 23, STAT_AT = 24, SWAP = 22;
    std::vector<uint32_t> p = {lui(IO, 0x1F80), lui(RAM_AT, SCRATCH >> 16), addiu(STAT_AT, IO, 0x1070),
                               r_type(0x26, RAM_AT, STAT_AT, SWAP) /* XOR */, addiu(1, 0, 1), addiu(2, 0, 3),
                               addiu(R18, 0, 48)};
    const size_t top = p.size();
    for (uint32_t w : {addiu(17, 17, 1), r_type(0x02, 0, 17, 7, 2) /* SRL */, i_type(0x0C, 7, 7, 1) /* ANDI */,
                       subu(7, 0, 7),
                       r_type(0x24, SWAP, 7, 6) /* AND */, r_type(0x26, STAT_AT, 6, 25) /* XOR */, mult(1, 2),
                       addu(1, 1, 1), lw(9, 25, 0), mflo(8), lw(10, IO, 0x1070), addu(5, 5, 8), addu(4, 4, 9)})
        p.push_back(w);
    close_loop(p, top);
    end_program(p);
    const GuestExe exe = exe_of(p);
    Snapshot ref, dec;
    run_both(exe, 100000, {}, ref, dec, "a status poll");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_GT(dec_stats.stretch_exits, 40u) << "each round left its stretch at a load";
    expect_same_at_stops(exe, ref.instructions, 1000, {}, "a status poll");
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

// Closing branches of every form with a plain operation in the delay slot,
// which a stretch runs as the branch and its slot at once (or the slot
// straight on to the end), a BEQ or BNE with the op before it too: each slot
// writes what its branch reads, or reads the link its branch wrote, and the
// branches go both ways over the rounds. The load before one BNE reads a
// device register every other round, which leaves the stretch there.
TEST_F(InterpDecodedTest, ClosingBranchesReadTheirOperandsBeforeTheirSlotsRun)
{
    const uint32_t swap = SCRATCH ^ 0x1F801070u;
    std::vector<uint32_t> p = {addiu(R18, 0, 40), addiu(12, 0, 0xFFEC), addiu(13, 0, 0xFFEB), lui(16, SCRATCH >> 16),
                               lui(25, swap >> 16), ori(25, 25, swap & 0xFFFFu)};
    const size_t loop_top = p.size();
    p.insert(p.end(), {i_type(0x0C, R18, 24, 1) /* ANDI */, subu(24, 0, 24), r_type(0x24, 24, 25, 24) /* AND */,
                       r_type(0x26, 24, 16, 24) /* XOR */, lw(17, 24, 0), bne(17, 0, 2), addiu(17, 17, 1),
                       addiu(4, 4, 1)});
    p.insert(p.end(), {i_type(0x0C, R18, 5, 3) /* ANDI */, beq(5, 0, 2), addiu(5, 5, 100), addiu(6, 6, 1),
                       i_type(0x0C, R18, 7, 1), bne(7, 0, 2), i_type(0x0E, 7, 7, 1) /* XORI */, addiu(8, 8, 3)});
    const size_t call_at = p.size();
    p.insert(p.end(), {0 /* JAL, below */, or_(9, 31, 0), addu(15, 15, 9)});
    const size_t jump_at = p.size();
    p.insert(p.end(), {0 /* J, below */, addiu(11, 11, 2), addiu(11, 11, 50)});
    const size_t past_jump = p.size();
    p.insert(p.end(), {bltz(12, 2), addiu(12, 12, 1), addiu(14, 14, 1), bgezal(13, 2), addiu(13, 13, 1),
                       or_(2, 31, 0), addu(3, 3, 2)});
    close_loop(p, loop_top);
    end_program(p);
    const size_t callee = p.size();
    // The return's slot moves the link it reads past the next instruction.
    p.insert(p.end(), {addu(10, 10, 9), jr(31), addiu(31, 31, 4)});
    p[call_at] = jal(CODE + 4u * static_cast<uint32_t>(callee));
    p[jump_at] = j(CODE + 4u * static_cast<uint32_t>(past_jump));
    const GuestExe exe = exe_of(p);
    Snapshot ref, dec;
    run_both(exe, 100000, {}, ref, dec, "closing branches");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_EQ(dec.cpu.gpr[11], 80u) << "the jump's slot ran, the word it jumps over did not";
    EXPECT_EQ(dec.cpu.gpr[15], 40u * (CODE + 4u * static_cast<uint32_t>(call_at + 2)))
        << "every return went back past its call's slot";
    EXPECT_GT(dec_stats.stretches_run, 100u);
    EXPECT_GE(dec_stats.stretch_exits, 20u) << "left at the load of the device register";
    expect_same_at_stops(exe, ref.instructions, 32, {}, "closing branches");
}

// Two ops in a row of a stretch run by one handler, the second of them a
// load or store that must run as usual now and then: a load of a device
// register, a misaligned load (an address error, the handler counting it)
// and a store into the loop's own page, which wipes its marks. The first
// op of each pair has run and the second has not where the stretch is left,
// and the second reads what the first wrote.
TEST_F(InterpDecodedTest, PairsOfOpsLeaveTheirStretchAtTheSecondWhereItMustRunAsUsual)
{
    constexpr uint32_t IO = 21, AT = 22, OWN = 23;
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {{0x80000080u, exception_handler()}};
    std::vector<uint32_t> p = {lui(IO, 0x1F80), lui(16, SCRATCH >> 16), addiu(R18, 0, 48), lui(OWN, CODE >> 16),
                               ori(OWN, OWN, (CODE & 0xFFFFu) + 0x800u)};
    // The loop's cache lines clear the exception handler's.
    while (p.size() < 64)
        p.push_back(NOP);
    const size_t top = p.size();
    p.insert(p.end(), {i_type(0x0C, R18, 5, 7) /* ANDI */, sltiu(6, 5, 2), sllv(6, 6, 6) /* 0, or 2 past the 1 */,
                       addu(AT, 16, 6), lw(8, AT, 0) /* misaligned where r6 is 2 */, addu(9, 9, 8),
                       r_type(0x00, 0, 5, 7, 8) /* SLL */, addu(AT, 7, IO) /* 0x1F800000 + 0x100 k */,
                       ori(10, 5, 0), lw(11, AT, 0x1070) /* a device register */, addiu(12, 12, 1),
                       sltiu(13, 5, 1), r_type(0x00, 0, 13, 13, 12) /* 4 KiB or none */, subu(AT, OWN, 13),
                       addiu(14, 14, 3), sw(14, AT, 0) /* into the loop's page but where k is 0 */, addu(15, 15, 14)});
    close_loop(p, top);
    end_program(p);
    const GuestExe exe = exe_of(p);
    Snapshot ref, dec;
    run_both(exe, 100000, extra, ref, dec, "pairs left at their second");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    EXPECT_EQ(psx_read_word(EXC_COUNT), 12u) << "a misaligned load every fourth round";
    EXPECT_GT(dec_stats.stretch_exits, 12u);
    expect_same_at_stops(exe, ref.instructions, 256, extra, "pairs left at their second");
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

} // namespace
