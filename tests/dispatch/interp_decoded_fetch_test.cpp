// Calls that go on at their callee, and code that keeps missing the
// instruction cache (routines a multiple of 4 KiB apart, which share the
// cache's lines), run in timed stretches, the latter worked out for the
// misses their ops meet, and must leave the reference step's cycles,
// load-delay books, tags and state: entered at a line's first word or inside
// it, left early by an exception or a stop, calling and returning, and
// calling code a store just changed.
#include "interp_decoded_fixture.h"

namespace {

constexpr uint32_t R1 = CODE + 0x1000, R2 = CODE + 0x2008, R3 = CODE + 0x3004, R4 = CODE + 0x4000;

// The end of a loop of calls from top: r18 counts the rounds down, the
// branch's slot adds v0 to r8; then the program's end.
void close_rounds(std::vector<uint32_t> &p, size_t top)
{
    p.push_back(addiu(18, 18, 0xFFFF));
    p.push_back(bne(18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(addu(8, 8, 2));
    end_program(p);
}

// Words of the program at address at, NOPs up to there.
void place(std::vector<uint32_t> &p, uint32_t at, std::initializer_list<uint32_t> words)
{
    p.resize((at - CODE) / 4, NOP);
    p.insert(p.end(), words);
}

// A straight routine of n words at address at that ends with a return: XORs
// and adds into v0, so the run's result depends on every word.
void place_straight(std::vector<uint32_t> &p, uint32_t at, uint32_t n, uint32_t reg)
{
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i + 2 < n; i++)
        words.push_back(i % 3 == 1 ? r_type(0x26, reg, 4, reg) /* XOR */ : addiu(reg, reg, i + 1));
    words.insert(words.end(), {jr(31), addu(5, 5, reg)});
    p.resize((at - CODE) / 4, NOP);
    p.insert(p.end(), words.begin(), words.end());
}

// Four routines on pages that map to the same cache lines as the loop that
// calls them, each entered where its line was filled by another's code.
std::vector<uint32_t> aliasing_program()
{
    std::vector<uint32_t> p = {lui(16, SCRATCH >> 16), addiu(18, 0, 30), addiu(8, 0, 1)};
    const size_t top = p.size();
    p.insert(p.end(), {jal(R1), addiu(4, 8, 0), jal(R2), NOP, jal(R3), addu(4, 2, 0), jal(R4), NOP});
    close_rounds(p, top);
    // A multiply and its read, a load, a store into data.
    place(p, R1, {addiu(9, 4, 3), r_type(0x26, 9, 8, 10) /* XOR */, mult(4, 8), addiu(11, 10, 5), mflo(2),
               lw(12, 16, 0), addu(2, 2, 12), sw(2, 16, 4), addiu(13, 2, 1), jr(31), addu(2, 2, 13)});
    // A one-block loop, then a load that is misaligned every eighth round:
    // the handler takes it and the routine goes on.
    place(p, R2, {addiu(7, 0, 3), addiu(7, 7, 0xFFFF), r_type(0x26, 7, 2, 2) /* XOR */, bne(7, 0, -3),
               r_type(0x00, 0, 2, 2, 1) /* SLL */, i_type(0x0C, 18, 10, 7) /* ANDI */, sltiu(10, 10, 1),
               addu(11, 16, 10), lw(12, 11, 0), addu(2, 2, 12), jr(31), NOP});
    // A divide and a read of HI before it is ready, byte loads.
    place(p, R3, {mips::div(4, 8), addiu(9, 9, 1), mfhi(10), lb(11, 16, 1), i_type(0x24, 16, 12, 2) /* LBU */,
               addu(2, 10, 11), addu(2, 2, 12), jr(31), NOP});
    // A straight run over several lines.
    std::vector<uint32_t> r4;
    for (uint32_t i = 0; i < 22; i++)
        r4.push_back(i & 1 ? r_type(0x26, 2, 8, 2) /* XOR */ : addiu(2, 2, i));
    p.resize((R4 - CODE) / 4, NOP);
    p.insert(p.end(), r4.begin(), r4.end());
    p.insert(p.end(), {jr(31), NOP});
    return p;
}

TEST_F(InterpDecodedTest, CodeThatKeepsMissingTheCacheRunsInStretchesAsTheStepRunsIt)
{
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {
        {0x80000080u, exception_handler()}, {SCRATCH, {0x01020304u, 0x0u}}, {EXC_COUNT, {0}}};
    const GuestExe exe = exe_of(aliasing_program());
    Snapshot ref, dec;
    run_both(exe, 1u << 20, extra, ref, dec, "aliasing routines");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    uint32_t exceptions;
    std::memcpy(&exceptions, ref.ram.data() + (EXC_COUNT & 0x1FFFFFu), 4);
    EXPECT_GE(exceptions, 3u) << "the misaligned loads were taken";
    EXPECT_GT(dec_stats.stretches_fetching, 100u) << "stretches ran for the misses their ops met";
    // Stopped after n instructions, inside stretches or between them.
    expect_same_at_stops(exe, ref.instructions, 24, extra, "aliasing routines");
}

// A loop calls a leaf four times, then stores a new first instruction over
// it: each call, a jump in its caller's stretch, runs the leaf as it stands.
TEST_F(InterpDecodedTest, CallsGoOnAtTheirCalleeAsItStandsAfterAStoreIntoIt)
{
    constexpr uint32_t LEAF = CODE + 0x1800;
    std::vector<uint32_t> p = {lui(20, LEAF >> 16), i_type(0x0D, 20, 20, LEAF & 0xFFFFu) /* ORI */,
                               lui(19, addiu(2, 2, 1) >> 16), i_type(0x0D, 19, 19, addiu(2, 2, 1) & 0xFFFFu),
                               addiu(18, 0, 12), addu(2, 0, 0)};
    const size_t top = p.size();
    // Four calls as the leaf is, then its first word becomes "addiu v0, v0, k".
    for (int k = 0; k < 4; k++)
        p.insert(p.end(), {jal(LEAF), NOP});
    p.insert(p.end(), {sw(19, 20, 0), addiu(19, 19, 1), addiu(18, 18, 0xFFFF)});
    p.push_back(bne(18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(p.size()) - 1));
    p.push_back(NOP);
    end_program(p);
    p.resize((LEAF - CODE) / 4, NOP);
    p.insert(p.end(), {addiu(3, 3, 1), addu(4, 4, 3), jr(31), NOP});
    const GuestExe exe = exe_of(p);
    Snapshot ref, dec;
    run_both(exe, 1u << 20, {}, ref, dec, "calls into a changing leaf");
    ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << ref.error;
    // The first turn's calls ran the leaf as loaded; from then on each turn's
    // four calls added the turn's k to v0.
    uint32_t v0 = 0;
    for (uint32_t turn = 1; turn < 12; turn++)
        v0 += 4 * turn;
    EXPECT_EQ(dec.cpu.gpr[2], v0);
    EXPECT_EQ(dec.cpu.gpr[3], 4u);
}

// A loop calls a routine that shares the loop's cache lines, so every round
// fills lines and moves the tags, and one on lines of its own, which keeps
// hitting: its link stands where its own tags do. Every eighth round a third
// routine replaces that one's lines, both or only the second (the link must
// be left and the misses met where they are), and in some rounds a store
// rewrites a word of it (its block must be decoded again).
TEST_F(InterpDecodedTest, LinksHoldWhileOtherCodesFillsMoveTheTagsButNotTheirBlocks)
{
    constexpr uint32_t SHARED = CODE + 0x1000, OWN = CODE + 0x2800;
    const uint32_t own_first = addiu(3, 3, 5);
    struct Case {
        const char *name;
        uint32_t evicts; // the third routine, on OWN's lines from there on
        bool rewrite;    // every sixteenth round stores the first word of OWN again
    };
    const Case cases[] = {
        {"its lines replaced", CODE + 0x3800, false},
        {"its second line replaced", CODE + 0x3810, false},
        {"its lines replaced and its code rewritten", CODE + 0x3800, true},
    };
    for (const Case &k : cases) {
        std::vector<uint32_t> p = {lui(20, OWN >> 16), ori(20, 20, OWN & 0xFFFFu), lui(19, own_first >> 16),
                                   ori(19, 19, own_first & 0xFFFFu), addiu(18, 0, 96), addiu(8, 0, 1)};
        const size_t top = p.size();
        p.insert(p.end(), {jal(SHARED), addiu(4, 8, 0), jal(OWN), addu(4, 2, 0), i_type(0x0C, 18, 9, 7) /* ANDI */});
        p.push_back(bne(9, 0, 2));
        p.push_back(NOP);
        p.insert(p.end(), {jal(k.evicts), NOP});
        if (k.rewrite) {
            p.push_back(i_type(0x0C, 18, 9, 15) /* ANDI */);
            p.push_back(bne(9, 0, 2));
            p.push_back(NOP);
            p.insert(p.end(), {sw(19, 20, 0), NOP});
        }
        close_rounds(p, top);
        place(p, SHARED, {r_type(0x26, 4, 8, 2) /* XOR */, addiu(2, 2, 7), mult(2, 8), r_type(0x00, 0, 2, 10, 3) /* SLL */,
                       mflo(11), addu(2, 2, 11), jr(31), addu(2, 2, 10)});
        place(p, OWN, {own_first, addu(2, 4, 3), r_type(0x02, 0, 2, 12, 1) /* SRL */, addu(2, 2, 12), addiu(2, 2, 9),
                    r_type(0x26, 2, 3, 2) /* XOR */, jr(31), addiu(3, 3, 1)});
        place(p, k.evicts, {addiu(13, 13, 1), addu(14, 14, 13), jr(31), r_type(0x26, 14, 13, 14) /* XOR */});
        const GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 1u << 20, {}, ref, dec, k.name);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << k.name << ": " << ref.error;
        // Each round links to the routine on its own lines and back, the
        // rounds after a replacement too.
        EXPECT_GT(dec_stats.stretch_links, 4u * 96u) << k.name;
        expect_same_at_stops(exe, ref.instructions, 23, {}, k.name);
    }
    {
        // A loop calls a routine that shares the loop's cache lines, so every round
        // fills lines and moves the tags, and one on two to four lines of its own,
        // which keeps hitting: its link answers from the tags its whole block hit
        // under. In every fourth round a third routine first replaces that block's
        // last line, which its first stretch may not reach (an SWL ends it early):
        // the link must be left and the misses met where they are.
        constexpr uint32_t EVICTS = CODE + 0x3800;
        struct Kept {
            uint32_t lines; // OWN's block spans these lines whole
            bool split;     // its second word is an SWL: its first stretch is one word
        };
        const Kept kept[] = {{2, false}, {3, false}, {4, false}, {3, true}, {4, true}};
        for (const Kept &k : kept) {
            const std::string where =
                std::to_string(k.lines) + " lines" + (k.split ? ", its first stretch on the first alone" : "");
            const uint32_t evicts = EVICTS + 16u * (k.lines - 1u);
            std::vector<uint32_t> p = {lui(16, SCRATCH >> 16), addiu(18, 0, 64), addiu(8, 0, 1)};
            const size_t top = p.size();
            p.insert(p.end(), {i_type(0x0C, 18, 9, 3) /* ANDI */, bne(9, 0, 3), NOP, jal(evicts), NOP});
            p.insert(p.end(), {jal(SHARED), addiu(4, 8, 0), jal(OWN), addu(4, 2, 0)});
            close_rounds(p, top);
            place(p, SHARED, {r_type(0x26, 4, 8, 2) /* XOR */, addiu(2, 2, 7), r_type(0x00, 0, 2, 10, 3) /* SLL */,
                           jr(31), addu(2, 2, 10)});
            place_straight(p, OWN, 4u * k.lines, 3);
            if (k.split)
                p[(OWN - CODE) / 4 + 1] = swl(3, 16, 9);
            place(p, evicts, {addiu(13, 13, 1), jr(31), addu(14, 14, 13)});
            const GuestExe exe = exe_of(p);
            Snapshot ref, dec;
            run_both(exe, 1u << 20, {}, ref, dec, where);
            ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << where << ": " << ref.error;
            EXPECT_GT(dec_stats.stretch_links, 3u * 64u) << where;
            expect_same_at_stops(exe, ref.instructions, 23, {}, where);
        }
    }
}

// A loop calls a routine over three cache lines after one that replaces its
// first line, so each call misses there: the link to it looks at its misses,
// answered by the tags it last matched under while they stand. In every
// fourth round a third routine replaces one of its later lines first (or
// the first line's own tags come back), so the misses differ in a line other
// than the first and the routine must run for the misses it meets then.
TEST_F(InterpDecodedTest, FetchingLinksAnswerFromTheTagsTheyMatchedOnlyWhileEveryLineHoldsThem)
{
    constexpr uint32_t ROUTINE = CODE + 0x1000, FIRST = CODE + 0x2000;
    const uint32_t evictions[] = {CODE + 0x3010, CODE + 0x3020, ROUTINE};
    for (uint32_t evicts : evictions) {
        const std::string where = evicts == ROUTINE ? "its first line filled again" : "a later line replaced";
        std::vector<uint32_t> p = {addiu(18, 0, 64), addiu(8, 0, 1), addiu(4, 0, 3)};
        const size_t top = p.size();
        p.insert(p.end(), {i_type(0x0C, 18, 9, 3) /* ANDI */, bne(9, 0, 3), NOP, jal(evicts), NOP});
        p.insert(p.end(), {jal(FIRST), addiu(4, 4, 1), jal(ROUTINE), NOP});
        close_rounds(p, top);
        std::vector<uint32_t> routine;
        for (uint32_t i = 0; i < 9; i++)
            routine.push_back(i % 3 == 2 ? r_type(0x26, 2, 4, 2) /* XOR */ : addiu(2, 2, i + 1));
        routine.insert(routine.end(), {jr(31), addu(5, 5, 2)});
        p.resize((ROUTINE - CODE) / 4, NOP);
        p.insert(p.end(), routine.begin(), routine.end());
        place(p, FIRST, {addiu(13, 13, 1), jr(31), addu(14, 14, 13)});
        if (evicts != ROUTINE)
            place(p, evicts, {addiu(15, 15, 1), jr(31), NOP});
        const GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 1u << 20, {}, ref, dec, where);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << where << ": " << ref.error;
        EXPECT_GT(dec_stats.stretches_fetching, 64u) << where;
        EXPECT_GT(dec_stats.stretch_links, 3u * 64u) << where;
        expect_same_at_stops(exe, ref.instructions, 23, {}, where);
    }
    {
        // A loop calls a routine over two to four whole cache lines after one that
        // replaces its first line, so each call misses there and its link answers
        // from the tags it kept. In every fourth round a third routine first
        // replaces its last line, or all its lines: the kept tags must be compared
        // on every line, and the routine's end must fill every line it missed, up to
        // four, as the step fills them.
        constexpr uint32_t WHOLE = CODE + 0x1100, FIRST_OF_IT = CODE + 0x2100, EVICTS = CODE + 0x3100;
        for (uint32_t lines = 2; lines <= 4; lines++) {
            for (bool all : {false, true}) {
                const std::string where = std::to_string(lines) + " lines, " + (all ? "all" : "the last") + " replaced";
                const uint32_t evicts = all ? EVICTS : EVICTS + 16u * (lines - 1u);
                std::vector<uint32_t> p = {addiu(18, 0, 64), addiu(8, 0, 1), addiu(4, 0, 3)};
                const size_t top = p.size();
                p.insert(p.end(), {i_type(0x0C, 18, 9, 3) /* ANDI */, bne(9, 0, 3), NOP, jal(evicts), NOP});
                p.insert(p.end(), {jal(FIRST_OF_IT), addiu(4, 4, 1), jal(WHOLE), NOP});
                close_rounds(p, top);
                place_straight(p, WHOLE, 4u * lines, 2);
                place(p, FIRST_OF_IT, {addiu(13, 13, 1), jr(31), addu(14, 14, 13)});
                if (all)
                    place_straight(p, EVICTS, 4u * lines, 15);
                else
                    place(p, evicts, {addiu(15, 15, 1), jr(31), NOP});
                const GuestExe exe = exe_of(p);
                Snapshot ref, dec;
                run_both(exe, 1u << 20, {}, ref, dec, where);
                ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << where << ": " << ref.error;
                EXPECT_GT(dec_stats.stretches_fetching, 2u * 64u) << where;
                EXPECT_GT(dec_stats.stretch_links, 3u * 64u) << where;
                expect_same_at_stops(exe, ref.instructions, 23, {}, where);
            }
        }
    }
}

// A loop calls a routine on the cache lines of its own calls three times a
// round, so every call and every return misses: each link answers from the
// tags its stretch kept, and stands while nothing it stood on moved. The
// routine's return goes back to three places in turn, so its link for the
// other way leads to the last of them but one. Every fourth round a store
// goes into the routine's first word (a new instruction), a data word of
// its page or of the caller's (their executed-PC marks are wiped), or of a
// third page no link leads into: the links into a changed or unmarked block
// must be left, the others may stand again.
TEST_F(InterpDecodedTest, FetchingLinksStandOnlyWhileNothingTheyStoodOnMoved)
{
    constexpr uint32_t ROUTINE = CODE + 0x1020, HELPER = CODE + 0x2800;
    const uint32_t first = addiu(2, 2, 0x40);
    struct Case {
        const char *name;
        uint32_t stored; // the word every fourth round stores into
    };
    const Case cases[] = {
        {"the routine's first word rewritten", ROUTINE},
        {"a data word of the routine's page stored", ROUTINE + 0x800},
        {"a data word of the caller's page stored", CODE + 0x800},
        {"a data word of a page no link leads into stored", HELPER + 0x400},
    };
    for (const Case &k : cases) {
        std::vector<uint32_t> p = {lui(20, k.stored >> 16), ori(20, 20, k.stored & 0xFFFFu), lui(19, first >> 16),
                                   ori(19, 19, first & 0xFFFFu), addiu(18, 0, 48), addiu(8, 0, 1), jal(HELPER), NOP};
        const size_t top = p.size();
        p.insert(p.end(), {jal(ROUTINE), addiu(4, 8, 0), addu(8, 8, 2), jal(ROUTINE), addiu(4, 2, 1),
                           r_type(0x26, 8, 2, 8) /* XOR */, jal(ROUTINE), NOP});
        p.insert(p.end(), {i_type(0x0C, 18, 9, 3) /* ANDI */, bne(9, 0, 3), NOP, sw(19, 20, 0), addiu(19, 19, 1)});
        close_rounds(p, top);
        place_straight(p, ROUTINE, 12, 2);
        p[(ROUTINE - CODE) / 4] = first;
        place(p, HELPER, {addiu(13, 13, 1), jr(31), NOP});
        const GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 1u << 20, {}, ref, dec, k.name);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << k.name << ": " << ref.error;
        EXPECT_GT(dec_stats.stretches_fetching, 3u * 48u) << k.name;
        EXPECT_GT(dec_stats.stretch_links, 3u * 48u) << k.name;
        expect_same_at_stops(exe, ref.instructions, 23, {}, k.name);
    }
}

// A loop on lines of its own calls a routine after one that replaces the
// routine's one to three lines, so both miss there each round and their
// ends fill those lines, fewer than the most a stretch keeps: every other
// line, the loop's that keep hitting among them, must stay as it is.
TEST_F(InterpDecodedTest, StretchEndsFillOnlyTheLinesTheirStretchMissed)
{
    constexpr uint32_t ROUTINE = CODE + 0x1100, EVICTS = CODE + 0x2100;
    for (uint32_t lines = 1; lines <= 3; lines++) {
        const std::string where = std::to_string(lines) + " lines missed";
        std::vector<uint32_t> p = {addiu(18, 0, 32), addiu(8, 0, 1)};
        const size_t top = p.size();
        p.insert(p.end(), {jal(EVICTS), NOP, jal(ROUTINE), addiu(4, 8, 0)});
        close_rounds(p, top);
        place_straight(p, ROUTINE, 4u * lines, 2);
        place_straight(p, EVICTS, 4u * lines, 15);
        const GuestExe exe = exe_of(p);
        Snapshot ref, dec;
        run_both(exe, 1u << 20, {}, ref, dec, where);
        ASSERT_EQ(ref.stop, GuestStop::JumpToZero) << where << ": " << ref.error;
        EXPECT_GT(dec_stats.stretches_fetching, 2u * 28u) << where;
        expect_same_at_stops(exe, ref.instructions, 23, {}, where);
    }
}

} // namespace
