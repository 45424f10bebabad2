// Text replacement at dispatch, through the real per-dispatch hook and guest
// RAM: where the replacement is written, what it looks like, when a register
// is left alone.
#include "text_xlate_fixture.h"

#include "enhance/text_xlate_internal.h"

namespace {

// Puts records into guest RAM, points argument registers at them and runs one dispatch, then
// checks whether the register moved to replacement text below the stack pointer. A test loads its
// table first, because init reads the folder and load then sets the stack pointer the scratch
// address comes from. A register that was redirected must be pointed at the record again before
// the next dispatch. Scratch bytes still zero show that nothing was written, since the fixture
// clears RAM.
constexpr uint32_t kSp = 0x801FFF04u;
// 0x801FFF04 - 0x900 is 0x801FF604, and rounding down to 8 gives 0x801FF600. The stack pointer is
// deliberately unaligned, so the rounding is tested too.
constexpr uint32_t kScratch = 0x801FF600u; // (SP - 0x900) & ~7
constexpr uint32_t kRecord = 0x80100000u;
// Source bytes without an ending; the tests add the terminator they need.
const Bytes kHiragana = {0x82, 0xA0, 0x82, 0xA2};
// "Hi!" as full-width Shift-JIS, two bytes per character.
const Bytes kHiShiftJis = {0x82, 0x67, 0x82, 0x89, 0x81, 0x49};

class TextXlateDispatch : public TextXlateTest {
  protected:
    void load(const std::string &table)
    {
        write_table("a.toml", table);
        init();
        cpu.gpr[29] = kSp;
    }
    void load_hi() { load("[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi!\"\n"); }
};

Bytes with_nul(Bytes b)
{
    b.push_back(0);
    return b;
}

TEST_F(TextXlateDispatch, AMatchingRecordIsRedirectedToTextBelowTheStack)
{
    load_hi();
    poke(kRecord, with_nul(kHiragana));
    cpu.gpr[4] = kRecord;
    dispatch();
    EXPECT_EQ(cpu.gpr[4], kScratch);
    // Three characters of two bytes and the NUL make seven bytes.
    EXPECT_EQ(peek(kScratch, 7), with_nul(kHiShiftJis));
    EXPECT_EQ(peek(kRecord, 5), with_nul(kHiragana)) << "the game's string is untouched";
    EXPECT_NE(debug("stats").find("\"calls\":1,\"hits\":1,"), std::string::npos) << debug("stats");
}

TEST_F(TextXlateDispatch, AStackPointerOutsideKseg0WritesNothing)
{
    load_hi();
    poke(kRecord, with_nul(kHiragana));
    cpu.gpr[4] = kRecord;
    // The same RAM offset as kSp without the KSEG0 bits, so a write would have landed on the bytes
    // checked below.
    cpu.gpr[29] = 0x001FFF04u;
    dispatch();
    EXPECT_EQ(cpu.gpr[4], kRecord);
    EXPECT_EQ(peek(0x001FF600u, 8), Bytes(8, 0));
}

TEST_F(TextXlateDispatch, TextWrittenByTheHookIsNotExaminedAgain)
{
    load_hi();
    poke(kRecord, with_nul(kHiragana));
    cpu.gpr[4] = kRecord;
    dispatch();
    ASSERT_EQ(cpu.gpr[4], kScratch);

    // A table record placed 515 and 516 bytes past the scratch start.
    poke(kScratch + 515, with_nul(kHiragana));
    // The protected area covers offsets 0 to 515 from the scratch start. The same table text is
    // left alone at 515 and replaced at 516, so only the address decides.
    cpu.gpr[4] = kScratch + 515;
    dispatch();
    EXPECT_EQ(cpu.gpr[4], kScratch + 515) << "inside a recent scratch area";

    poke(kScratch + 516, with_nul(kHiragana));
    cpu.gpr[4] = kScratch + 516;
    dispatch();
    EXPECT_EQ(cpu.gpr[4], kScratch) << "past it: examined and replaced";
}

TEST_F(TextXlateDispatch, AnFfffEntryWritesMessageControlCodes)
{
    load("[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"A\\nB\"\nterm = \"ffff\"\n");
    poke(kRecord, with_nul(kHiragana));
    cpu.gpr[4] = kRecord;
    dispatch();
    ASSERT_EQ(cpu.gpr[4], kScratch);
    // A and B become 82 60 and 82 61, the line feed becomes FE FF and the text ends in FF FF. The
    // entry's own term wins here, as the record itself ends in NUL.
    EXPECT_EQ(peek(kScratch, 8), (Bytes{0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}));
}

TEST_F(TextXlateDispatch, TheTableDefaultTerminatorFollowsTheRecord)
{
    // No term is given, so one entry has to serve both endings tried below.
    load("[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"A\\nB\"\n");
    poke(kRecord, kHiragana);
    poke(kRecord + 4, {0xFF, 0xFF});
    cpu.gpr[4] = kRecord;
    dispatch();
    ASSERT_EQ(cpu.gpr[4], kScratch);
    EXPECT_EQ(peek(kScratch, 8), (Bytes{0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}));

    // With a 0x00 ending, line feeds are dropped.
    poke(kRecord + 4, {0x00, 0x00});
    // The first dispatch moved this register to the scratch text, so it must point at the record
    // again.
    cpu.gpr[4] = kRecord;
    cpu.gpr[29] = kSp - 0x1000; // another scratch area
    dispatch();
    ASSERT_EQ(cpu.gpr[4], kScratch - 0x1000);
    EXPECT_EQ(peek(kScratch - 0x1000, 5), (Bytes{0x82, 0x60, 0x82, 0x61, 0x00}));
}

TEST_F(TextXlateDispatch, AControlByteInTheRecordBlocksReplacementUnlessAllowed)
{
    load("[[entry]]\nsrc_hex = \"82a00582a2\"\nen = \"Hi!\"\n");
    poke(kRecord, {0x82, 0xA0, 0x05, 0x82, 0xA2, 0x00});
    cpu.gpr[4] = kRecord;
    dispatch();
    EXPECT_EQ(cpu.gpr[4], kRecord);

    setenv("PSX_XLATE_ALLOW_NUL", "1", 1);
    // Switch values are remembered once read, so the new setting has no effect until they are
    // forgotten. The registers are unchanged, and the second dispatch examines the same record.
    xlate::forget_switches();
    dispatch();
    EXPECT_EQ(cpu.gpr[4], kScratch);
    EXPECT_EQ(peek(kScratch, 7), with_nul(kHiShiftJis));
}

TEST_F(TextXlateDispatch, EachRedirectedRegisterGetsItsOwnArea)
{
    load("[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi!\"\n"
         "[[entry]]\nsrc_hex = \"82a482a6\"\nen = \"Yes\"\n");
    poke(kRecord, with_nul(kHiragana));
    poke(kRecord + 0x10, {0x82, 0xA4, 0x82, 0xA6, 0x00});
    cpu.gpr[4] = kRecord;
    cpu.gpr[5] = 0x80000000u; // not text: skipped
    cpu.gpr[6] = kRecord + 0x10;
    // A repeated record is not shared between registers: it gets a second copy and counts as a hit
    // of its own, which makes three.
    cpu.gpr[7] = kRecord; // the same record again
    dispatch();

    EXPECT_EQ(cpu.gpr[4], kScratch);
    EXPECT_EQ(cpu.gpr[5], 0x80000000u);
    const Bytes yes = {0x82, 0x78, 0x82, 0x85, 0x82, 0x93, 0x00};
    // Areas are stacked downwards, with 6 text bytes plus 2 for the ending, rounded down to 8:
    // 0x801FF600, then 0x801FF5F8, then 0x801FF5F0. The skipped register takes no space.
    const uint32_t second = (kScratch - 6 - 2) & ~7u;
    EXPECT_EQ(cpu.gpr[6], second);
    const uint32_t third = (second - 6 - 2) & ~7u;
    EXPECT_EQ(cpu.gpr[7], third);
    EXPECT_EQ(peek(kScratch, 7), with_nul(kHiShiftJis));
    EXPECT_EQ(peek(second, 7), yes);
    EXPECT_EQ(peek(third, 7), with_nul(kHiShiftJis));
    EXPECT_NE(debug("stats").find("\"hits\":3,"), std::string::npos);
}

// Two sources under one key each keep their own text: a record is replaced
// only by the entry made from its own bytes.
TEST_F(TextXlateDispatch, ARecordIsMatchedByItsBytesNotItsKeyAlone)
{
    load_hi();
    const Bytes other = {0x82, 0xA4, 0x82, 0xA6};
    {
        // The inner block releases the lock before the dispatch below.
        xlate::State &s = xlate::state();
        std::lock_guard<std::mutex> lock(s.mtx);
        // An entry of other bytes filed under the key of the record below,
        // as a key collision would file it.
        const uint64_t key = xlate::text_key(other.data(), other.size());
        // The stored source is the hiragana bytes plus an x, which cannot equal the record even
        // though the key does.
        s.table.emplace(key, xlate::TableEntry{std::string(kHiragana.begin(), kHiragana.end()) + "x", "Foreign",
                                               xlate::Term::Nul});
    }
    poke(kRecord, with_nul(other));
    cpu.gpr[4] = kRecord;
    dispatch();
    EXPECT_EQ(cpu.gpr[4], kRecord);
    EXPECT_EQ(peek(kScratch, 4), Bytes(4, 0));
}

TEST_F(TextXlateDispatch, ARecordInsideAStringIsReplacedButNotCaptured)
{
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    load_hi();
    // A nonzero byte just before the record makes it look like the tail of a longer string.
    // Elsewhere the cleared RAM leaves a zero there.
    poke(kRecord - 1, {'x'});
    poke(kRecord, with_nul(kHiragana));
    cpu.gpr[4] = kRecord;
    dispatch();
    EXPECT_EQ(cpu.gpr[4], kScratch);
    EXPECT_EQ(debug("all"), "[]");
}

TEST_F(TextXlateDispatch, ATextTooLongForItsAreaIsRefused)
{
    std::string text(257, 'A'); // 514 bytes of Shift-JIS
    load("[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"" + text + "\"\n");
    poke(kRecord, with_nul(kHiragana));
    cpu.gpr[4] = kRecord;
    dispatch();
    // Refusal is complete: the text is not cut to fit, the register stays and the scratch area is
    // untouched.
    EXPECT_EQ(cpu.gpr[4], kRecord);
    EXPECT_EQ(peek(kScratch, 4), Bytes(4, 0));
}

TEST_F(TextXlateDispatch, NothingIsDoneWhileDisarmed)
{
    // There is no init here, so the hook has no table and is not armed. The dispatch is not even
    // counted as a call.
    poke(kRecord, with_nul(kHiragana));
    cpu.gpr[4] = kRecord;
    cpu.gpr[29] = kSp;
    dispatch();
    EXPECT_EQ(cpu.gpr[4], kRecord);
    EXPECT_NE(debug("stats").find("\"calls\":0,"), std::string::npos);
}

}  // namespace
