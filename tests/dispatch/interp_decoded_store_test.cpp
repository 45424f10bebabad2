// The decoded-block store: state loads, boot resets and generation changes
// drop its blocks, it holds blocks any power of two apart and stays within
// its budget, and chained runs pump where one run per call would.
#include "interp_decoded_fixture.h"

#include "core/memory_game_config.h"
#include "core/store_path.h"
#include "debug/card_data_writes.h"
#include "dispatch/fntrace.h"

namespace {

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

// A loop that calls a routine of eleven ops, its return and its branch
// back linking each stretch to the next on the quiet form's credit: a
// stretch gone on to by a link runs only where it ends short of the pump
// and of the limit, so with gaps shorter and longer than the routine (and
// either side of the longest stretch) and limits all through one round, the
// run pumps where one run per call would, stops where it would and leaves
// the same state.
TEST_F(InterpDecodedTest, LinkedStretchesEndShortOfThePumpAndTheLimit)
{
    constexpr uint32_t R1 = 32; // the routine's first word
    std::vector<uint32_t> p = {addiu(R18, 0, 60), addiu(R5, 0, 0x1357)};
    const size_t top = p.size();
    p.insert(p.end(), {jal(CODE + 4 * R1), addiu(4, R18, 0), addu(R5, R5, 2), or_(6, 6, R5), addiu(R18, R18, 0xFFFF)});
    p.push_back(bne(R18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(sra(7, R5, 1));
    end_program(p);
    p.resize(R1, NOP);
    p.insert(p.end(), {addu(2, 4, 4), subu(2, 2, R5), sllv(3, 2, 4), addu(2, 2, 3), srlv(3, 2, 4), or_(2, 2, 3),
                       addiu(2, 2, 77), slt(8, 2, 3), addu(9, 9, 8), jr(31), addu(10, 10, 2)});
    const GuestExe exe = exe_of(p);
    // A round is 18 instructions: the call and its slot, the routine, and
    // the five after the return.
    std::vector<uint64_t> limits = {1000000};
    for (uint64_t n = 600; n < 618; n++)
        limits.push_back(n);
    for (uint64_t gap : {3u, 5u, 10u, 11u, 12u, 255u, 256u, 4096u}) {
        for (uint64_t limit : limits) {
            ChainedRun runs[2];
            Snapshot snaps[2];
            for (int reference = 0; reference < 2; reference++) {
                interp_set_reference_mode(reference);
                interp_decoded_reset();
                boot(exe, {});
                PumpLog log;
                log.credit = 4;
                runs[reference] = run_chained_logged(cpu, log, limit, gap);
                snaps[reference] = snapshot(runs[reference].result);
                if (!reference)
                    interp_decoded_stats(&dec_stats);
            }
            const ChainedRun &dec = runs[0], &ref = runs[1];
            const std::string where = "gap " + std::to_string(gap) + ", limit " + std::to_string(limit);
            SCOPED_TRACE(where);
            EXPECT_EQ(dec.why, ref.why);
            EXPECT_EQ(dec.pc, ref.pc);
            EXPECT_EQ(dec.pump_mark, ref.pump_mark);
            // A pump that falls due inside a stretch is one call more.
            EXPECT_EQ(dec.log.transfers(), ref.log.calls.size()) << "every transfer and due pump pumped or reported";
            EXPECT_TRUE(in_order_within(dec.log.calls, ref.log.calls));
            expect_same(snaps[1], snaps[0], where);
            if (gap == 4096 && limit == limits[0]) {
                EXPECT_GT(dec_stats.stretch_links, 100u) << "stretches gone on to by links";
                EXPECT_GT(dec.log.settled, 100u) << "transfers taken on credit";
            }
            if (HasFailure())
                break;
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

// Stores inside timed stretches that the store path's rarer looks concern,
// after the game started: word stores the low-RAM, RAM-word-0 and card-event
// guards drop, the watched word, and the card-data catcher armed for the
// stored byte; beside them plain word, halfword and byte stores. Each round
// the loop stores once more with each; the decoded run leaves RAM, the
// watched word's ring and the catcher's record as the reference does.
TEST_F(InterpDecodedTest, StoresTheStorePathGuardsOrWatchesInStretchesAreTheReferences)
{
    constexpr uint32_t R6 = 6, LOOP = 6;
    constexpr uint32_t event = SCRATCH + 0x104u; // a card event block's status word
    const std::vector<uint32_t> p = {
        lui(R20, 0x8000), lui(R21, SCRATCH >> 16), addiu(R18, 0, 8), addiu(R5, 0, 0x5A), ori(R6, 0, 0x2000),
        NOP,
        /* LOOP */ addiu(R5, R5, 0x100),
        sw(R5, R20, 0),      // RAM word 0: guarded from this PC
        sw(R5, R20, 8),      // a low word: guarded from this PC
        sw(R5, R21, 0x40),   // the watched word
        sw(R6, R21, 0x104),  // the card driver's store into the event block
        sw(R5, R21, 0x44), sh(R5, R21, 0x48), sb(R5, R21, 0x4C),
        addiu(R18, R18, 0xFFFF), bne(R18, 0, -10), NOP, jr(0), NOP};
    PsxBusGameConfig cfg;
    psx_bus_game_config_defaults(&cfg);
    cfg.ram_word0_guard_pcs[0] = CODE + 4u * (LOOP + 1);
    cfg.ram_word0_guard_count = 1;
    cfg.low_ram_guard_pc = CODE + 4u * (LOOP + 2);
    cfg.watched_word_offset = (SCRATCH + 0x40u) & 0x1FFFFFu;
    cfg.card_event_protect_pc = CODE + 4u * (LOOP + 4);
    ASSERT_TRUE(memory_set_game_config(&cfg));
    setenv("PSX_QUARN_CARD_EVCB_PROTECT", "1", 1);
    psx_store_path_reset_switches();
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> block = {
        {event - 4u, {0xF0000011u, 0x4000u, 0x100u, 0x2000u}}};
    const GuestExe exe = exe_of(p);
    struct Seen {
        Snapshot snap;
        std::vector<PsxWatchedWordRecord> watched;
        std::vector<CardDataWrite> caught;
        uint64_t stores = 0;
        InterpDecodedStats stats{};
    } seen[2];
    for (int reference = 0; reference < 2; reference++) {
        Seen &s = seen[reference];
        interp_set_reference_mode(reference);
        interp_decoded_reset();
        fntrace_reset();
        boot(exe, block);
        fntrace_set_game_range(CODE, 0);
        fntrace_maybe_mark_game_started(nullptr, CODE);
        ASSERT_TRUE(fntrace_is_game_started());
        card_data_writes_reset();
        card_data_writes_arm(0x5A, 10, 5, 1);
        const uint64_t seq0 = g_d44_seq, stores0 = g_guest_store_count;
        s.snap = snapshot(guest_run(cpu, exe.entry, 100000));
        s.stores = g_guest_store_count - stores0;
        for (uint64_t q = seq0; q < g_d44_seq; q++)
            s.watched.push_back(g_d44_ring[q & (PSX_D44_RING_LEN - 1u)]);
        const CardDataWrite *ring = nullptr;
        const uint32_t n = card_data_writes_get(&ring, nullptr, nullptr);
        s.caught.assign(ring, ring + n);
        interp_decoded_stats(&s.stats);
    }
    expect_same(seen[1].snap, seen[0].snap, "stores the store path looks at");
    EXPECT_GE(seen[0].stats.stretches_run, 7u) << "the rounds after the first ran as stretches";
    EXPECT_EQ(seen[0].stores, seen[1].stores);
    EXPECT_EQ(seen[1].snap.cpu.gpr[R5] & 0xFFu, 0x5Au);
    EXPECT_EQ(psx_read_word(0x80000000u), 0u) << "guarded word 0";
    EXPECT_EQ(psx_read_word(0x80000008u), 0u) << "guarded low word";
    EXPECT_EQ(psx_read_word(event), 0x4000u) << "the event block keeps its status";
    ASSERT_EQ(seen[1].watched.size(), 8u);
    ASSERT_EQ(seen[0].watched.size(), seen[1].watched.size());
    for (size_t i = 0; i < seen[1].watched.size(); i++) {
        EXPECT_EQ(seen[0].watched[i].new_value, seen[1].watched[i].new_value) << i;
        EXPECT_EQ(seen[0].watched[i].old_value, seen[1].watched[i].old_value) << i;
        EXPECT_EQ(seen[0].watched[i].store_pc, seen[1].watched[i].store_pc) << i;
    }
    ASSERT_EQ(seen[1].caught.size(), 1u);
    ASSERT_EQ(seen[0].caught.size(), 1u);
    EXPECT_EQ(seen[0].caught[0].addr, seen[1].caught[0].addr);
    EXPECT_EQ(seen[0].caught[0].store_pc, seen[1].caught[0].store_pc);
    EXPECT_EQ(seen[0].caught[0].width, seen[1].caught[0].width);
    card_data_writes_reset();
    unsetenv("PSX_QUARN_CARD_EVCB_PROTECT");
    psx_store_path_reset_switches();
    psx_bus_game_config_defaults(&cfg);
    memory_set_game_config(&cfg);
    fntrace_reset();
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
