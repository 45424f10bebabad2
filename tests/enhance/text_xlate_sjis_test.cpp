// The Shift-JIS side of text translation: reading a record from guest RAM,
// judging it worth capturing, converting replacement text; and the capture
// inventory filled through the real per-dispatch hook.
#include "text_xlate_fixture.h"

#include "enhance/text_xlate_internal.h"

namespace {

using xlate::Term;

// Follows guest bytes on their way to becoming captured text: a reader bounds one string and names
// its terminator, and a filter judges whether it looks Japanese enough to keep. A converter for
// the opposite direction turns replacement text into full-width Shift-JIS. The first tests call
// these functions directly; the last two switch capture on through the environment, point argument
// registers at strings in RAM and dispatch. The inventory they fill is shared state, and its mutex
// is held when a test reads it directly.
struct ReadResult {
    bool accepted = false;
    Bytes bytes;
    Term term = Term::None;
};

ReadResult read_at(uint32_t address)
{
    uint8_t out[xlate::kRecordBytes];
    uint32_t length = 0;
    ReadResult r;
    r.accepted = xlate::sj_read_record(memory_get_ram_ptr(), address, out, &length, &r.term);
    // The buffer and length are used only when the reader accepts, so a refused record comes back
    // with no bytes.
    if (r.accepted)
        r.bytes.assign(out, out + length);
    return r;
}

TEST_F(TextXlateTest, RecordReaderTakesUpTo511BytesAndNamesTheTerminator)
{
    struct Case {
        const char *what;
        Bytes ram;      // at 0x80100000
        bool accepted;
        size_t length;
        Term term;
    };
    Bytes a511(511, 'A'), a512(512, 'A'), straddling(511, 'A');
    a511.push_back(0);
    a512.push_back(0);
    // After 511 letters the pair's lead is the 512th byte and its trail the 513th. Such a record
    // is refused whole, not cut before the pair.
    straddling.insert(straddling.end(), {0x82, 0xA0, 0x00});
    // Length counts text bytes without the terminator. A lone 0xFF is text, so 82 A0 FF 82 A2
    // gives 5, while two in a row end the record and give 4. Two bytes are too short and three are
    // enough.
    const Case cases[] = {
        {"511 bytes then 0x00", a511, true, 511, Term::Nul},
        {"512 bytes then 0x00", a512, false, 0, Term::Nul},
        {"a pair over the 512th byte", straddling, false, 0, Term::Nul},
        {"ASCII ABC", {'A', 'B', 'C', 0}, true, 3, Term::Nul},
        {"two characters are too few", {'A', 'B', 0}, false, 0, Term::Nul},
        {"two Shift-JIS pairs", {0x82, 0xA0, 0x82, 0xA2, 0}, true, 4, Term::Nul},
        {"ends with two 0xFF", {0x82, 0xA0, 0x82, 0xA2, 0xFF, 0xFF}, true, 4, Term::Ffff},
        {"a single 0xFF is text", {0x82, 0xA0, 0xFF, 0x82, 0xA2, 0}, true, 5, Term::Nul},
        {"a line feed is copied", {'A', 0x0A, 'B', 'C', 0}, true, 4, Term::Nul},
        {"first byte not textish", {0x05, 'A', 'B', 'C', 0}, false, 0, Term::Nul},
        {"half-width katakana", {0xB1, 0xB2, 0xB3, 0}, true, 3, Term::Nul},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(memory_get_ram_ptr(), 0, 0x200000);
        poke(0x80100000u, c.ram);
        const ReadResult r = read_at(0x80100000u);
        EXPECT_EQ(r.accepted, c.accepted);
        // Length and terminator are compared for accepted records only, so those columns mean
        // nothing in the refused rows.
        if (r.accepted && c.accepted) {
            EXPECT_EQ(r.bytes, Bytes(c.ram.begin(), c.ram.begin() + static_cast<long>(c.length)));
            EXPECT_EQ(r.term, c.term);
        }
    }
}

TEST_F(TextXlateTest, RecordReaderStaysInsideRam)
{
    EXPECT_FALSE(read_at(0x80800000u).accepted) << "beyond the 8 MiB window";
    // The last bytes of the window: the record ends where RAM does.
    poke(0x807FFFFCu, {0x82, 0xA0, 0x82, 0xA2});
    const ReadResult r = read_at(0x807FFFFCu);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(r.bytes, (Bytes{0x82, 0xA0, 0x82, 0xA2}));
    // The four bytes end at 0x807FFFFF with no terminator inside the window; reaching the end is
    // reported as Nul.
    EXPECT_EQ(r.term, Term::Nul);
}

TEST_F(TextXlateTest, CaptureTestWantsKanaLikeShiftJis)
{
    struct Case {
        const char *what;
        Bytes bytes;
        bool worthy;
    };
    // The last two rows begin with the hiragana that pass on their own, then add five ASCII
    // letters or three pairs led by 0xF0. What surrounds the kana counts against the record.
    const Case cases[] = {
        {"ASCII", {'A', 'B', 'C', 'D', 'E'}, false},
        {"two hiragana", {0x82, 0xA0, 0x82, 0xA2}, true},
        {"katakana", {0x83, 0x41, 0x83, 0x43}, true},
        {"full-width punctuation is not kana-like", {0x81, 0x49, 0x81, 0x48}, false},
        {"shorter than 4", {0x82, 0xA0, 0x82}, false},
        {"mostly ASCII around two kana", {0x82, 0xA0, 0x82, 0xA2, 'a', 'b', 'c', 'd', 'e'}, false},
        {"unrecognised leads outweigh", {0x82, 0xA0, 0x82, 0xA2, 0xF0, 0x40, 0xF0, 0x40, 0xF0, 0x40}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xlate::sj_capture_worthy(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.worthy);
    }
}

Bytes transcode(const std::string &text)
{
    Bytes out;
    xlate::sj_transcode(text, out);
    return out;
}

TEST_F(TextXlateTest, TranscodeMakesFullWidthShiftJis)
{
    struct Case {
        const char *what;
        std::string text;
        Bytes bytes;
    };
    // Characters with no mapping become the full-width space 0x8140, one for each sequence
    // consumed. E6 97 A5 is taken as one sequence and gives one space, but F0 is taken alone, so
    // F0 9F gives two. Line feed, form feed and carriage return stay single bytes.
    const Case cases[] = {
        {"Hi!", "Hi!", {0x82, 0x67, 0x82, 0x89, 0x81, 0x49}},
        {"digits", "09", {0x82, 0x4F, 0x82, 0x58}},
        {"full-width H folds", "\xEF\xBC\xA8", {0x82, 0x67}},
        {"space and tilde", " ~", {0x81, 0x40, 0x81, 0x40}},
        {"line feed, form feed, carriage return", "\n\x0C\r", {0x0A, 0x0C, 0x0D}},
        {"punctuation", "?_/", {0x81, 0x48, 0x81, 0x51, 0x81, 0x5E}},
        {"kanji is a space", "\xE6\x97\xA5", {0x81, 0x40}},
        {"a cut two-byte sequence", "\xC3", {0x81, 0x40}},
        {"a four-byte lead takes one byte", "\xF0\x9F", {0x81, 0x40, 0x81, 0x40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(transcode(c.text), c.bytes);
    }
    setenv("PSX_XLATE_LE", "1", 1);
    // The switches are forgotten after the variable changes so that the next conversion sees the
    // new value. H then comes out as 67 82 instead of 82 67.
    xlate::forget_switches();
    EXPECT_EQ(transcode("Hi!"), (Bytes{0x67, 0x82, 0x89, 0x82, 0x49, 0x81}));
}

// Four records a dispatch: record i is four hiragana pairs spelling i.
void put_record(uint32_t address, uint32_t i)
{
    // The number is written in base 80, lowest digit first, so 59999 has digits 79, 29, 9, 0 and
    // trail bytes EE, BC, A8, 9F. Four digits reach 80^4, far above 60,000, so no two records here
    // are alike.
    Bytes b;
    for (int k = 0; k < 4; k++, i /= 80)
        b.insert(b.end(), {0x82, static_cast<uint8_t>(0x9F + i % 80)});
    b.push_back(0);
    TextXlateTest::poke(address, b);
}

TEST_F(TextXlateTest, InventoryStopsAt60000RecordsButKeepsCountingStoredOnes)
{
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    text_xlate_init(nullptr, nullptr);
    // A record takes 9 bytes and the addresses are 0x100 apart, so no record overwrites the byte
    // before another, which decides whether capture sees the start of a string.
    const uint32_t at[4] = {0x80100000u, 0x80100100u, 0x80100200u, 0x80100300u};
    for (int r = 0; r < 4; r++)
        cpu.gpr[4 + r] = at[r];
    uint32_t next = 0;
    // The capacity must be a multiple of four for the loop to fill it exactly: 60,000 records take
    // 15,000 dispatches.
    for (; next < xlate::kInventoryCapacity; next += 4) {
        for (int r = 0; r < 4; r++)
            put_record(at[r], next + static_cast<uint32_t>(r));
        dispatch();
    }
    xlate::State &s = xlate::state();
    {
        // The inner scope releases the mutex before the next dispatch, whose hook updates the same
        // inventory.
        std::lock_guard<std::mutex> lock(s.mtx);
        ASSERT_EQ(s.inventory.size(), xlate::kInventoryCapacity) << "the 60,000th record is stored";
    }
    put_record(at[0], next); // new: not stored
    put_record(at[1], 0);    // stored: counted again
    put_record(at[2], 59999);
    put_record(at[3], next + 1);
    dispatch();

    uint8_t bytes[xlate::kRecordBytes];
    uint32_t length = 0;
    Term term;
    ASSERT_TRUE(xlate::sj_read_record(memory_get_ram_ptr(), at[1], bytes, &length, &term));
    const uint64_t first_key = xlate::text_key(bytes, length);
    ASSERT_TRUE(xlate::sj_read_record(memory_get_ram_ptr(), at[2], bytes, &length, &term));
    const uint64_t last_key = xlate::text_key(bytes, length);
    std::lock_guard<std::mutex> lock(s.mtx);
    EXPECT_EQ(s.inventory.size(), xlate::kInventoryCapacity);
    // Once from the filling loop and once from the last dispatch: a full inventory turns new
    // records away but still counts known ones.
    EXPECT_EQ(s.inventory.at(first_key).count, 2u);
    EXPECT_EQ(s.inventory.at(last_key).count, 2u);
}

TEST_F(TextXlateTest, CaptureTakesOnlyRecordsThatStartAString)
{
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    text_xlate_init(nullptr, nullptr);
    struct Case {
        const char *what;
        Bytes before; // the bytes ending right before the record
        bool captured;
    };
    const Case cases[] = {
        {"after 0x00", {0x00}, true},
        {"after two 0xFF", {0xFF, 0xFF}, true},
        {"after one 0xFF", {0x41, 0xFF}, false},
        {"after a letter", {0x41}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        text_xlate_reset();
        setenv("PSX_XLATE_CAPTURE", "1", 1);
        text_xlate_init(nullptr, nullptr);
        std::memset(memory_get_ram_ptr(), 0, 0x200000);
        const uint32_t at = 0x80100010u;
        // The preceding bytes are placed to end at 0x8010000F, directly before the record, so two
        // of them start at 0x8010000E.
        poke(at - static_cast<uint32_t>(c.before.size()), c.before);
        poke(at, {0x82, 0xA0, 0x82, 0xA2, 0x00});
        cpu.gpr[4] = at;
        dispatch();
        EXPECT_EQ(debug("all") != "[]", c.captured) << debug("all");
    }
}

}  // namespace
