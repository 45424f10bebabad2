// Translation tables: which files of the folder are read and in what order,
// the hex fields, the elements each language loads, and when start-up's
// calls load, reload or stay silent.
#include "text_xlate_fixture.h"

#include "enhance/text_xlate_internal.h"

#include <unistd.h>

namespace {

// Writes TOML files into the fixture's table folder, starts or switches the translation with a
// language, and checks what was loaded. Most checks compare the printed summary, whose numbers are
// entries, glyph labels, VRAM patches, messages and files read, followed by the language and
// whether replacement is armed. Where counts cannot tell the outcome, the tests read the debug
// listings, look into the shared state under its mutex, or dispatch and see whether an argument
// register still points at the guest's string.
const char *kTableA = R"(
[[entry]]
src_hex = "82a082a2"
en = "Hi!"

[[entry]]
src_hex = "82a482a6"
en = "Yes"
ram_addr = 0x80012000

[[glyph_label]]
addr = 0x80013000
src_hex = "82a082a2"
en = "OK"
)";

// Each hex field must hold w * h halfwords, here two, written low byte first: 01000200 is 0x0001
// and 0x0002.
const char *kTableB = R"(
[[vram_patch]]
x = 100
y = 40
w = 2
h = 1
src_hex = "01000200"
en_hex = "03000400"
)";

// Valid tables that must not be read: they would change every count.
const char *kDecoy = R"(
[[entry]]
src_hex = "8140"
en = "decoy"
[[glyph_label]]
addr = 0x80014000
src_hex = "8140"
en = "decoy"
)";

TEST_F(TextXlateTest, LoaderReadsOnlyTomlFilesOfTheFolderAndPrintsTheSummary)
{
    write_table("a.toml", kTableA);
    // b.toml is a symbolic link to a table outside the folder: it counts.
    write_file(data_dir / "b_target.toml", kTableB);
    std::filesystem::create_symlink(data_dir / "b_target.toml", tables() / "b.toml");
    // The elements ahead of the broken line are valid, yet a parse error drops the whole file:
    // neither they nor the file are counted.
    write_table("c.toml", std::string(kDecoy) + "\n[[[broken\n");
    write_table("notes.txt", kDecoy);
    write_table("X.TOML", kDecoy);
    std::filesystem::create_directory(tables() / "sub");
    write_file(tables() / "sub" / "d.toml", kDecoy);
    // A directory with a matching name and a link whose target does not exist are both passed
    // over, and so is a table inside a subfolder.
    std::filesystem::create_directory(tables() / "e.toml");
    std::filesystem::create_symlink(data_dir / "missing.toml", tables() / "f.toml");

    // The files read are a.toml and the linked b.toml. The entry with a ram_addr counts both as an
    // entry and as a message, so two entries and one message come from the same table.
    EXPECT_EQ(init("en"), summary(2, 1, 1, 1, 2, "en", true));
    const std::string stats = debug("stats");
    EXPECT_NE(stats.find("\"table_entries\":2,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"apply\":true,"), std::string::npos) << stats;
}

TEST_F(TextXlateTest, HexFieldsArePairsWithAnyInvalidPairVoidingTheField)
{
    struct Case {
        const char *hex;
        Bytes bytes;
    };
    // Characters are paired from the start, so the place of a space matters. In "82 A082A" the
    // second pair is a space and an A, which voids everything; in "82A082 " the space has no
    // partner and is dropped.
    const Case cases[] = {
        {"82A082A", {0x82, 0xA0, 0x82}},  // a trailing single digit is ignored
        {"82a082", {0x82, 0xA0, 0x82}},   // either case
        {"82 A082A", {}},                 // a space inside a pair
        {"82A082 ", {0x82, 0xA0, 0x82}},  // a trailing single character is no pair
        {"8g", {}},
        {"8", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(xlate::hex_to_bytes(c.hex), c.bytes);
    }
    // Halfwords are built low byte first, so 40 81 gives 0x8140. Three whole bytes void the field,
    // but a stray fifth digit is dropped before the bytes are counted.
    EXPECT_EQ(xlate::hex_to_halfwords("4081"), std::vector<uint16_t>{0x8140});
    EXPECT_EQ(xlate::hex_to_halfwords("408101"), std::vector<uint16_t>{}) << "odd byte count";
    EXPECT_EQ(xlate::hex_to_halfwords("40818"), std::vector<uint16_t>{0x8140});

    // In a table, an element whose source is void is skipped.
    write_table("a.toml", R"(
[[entry]]
src_hex = "82 A082A"
en = "void"
[[entry]]
src_hex = "82A082A"
en = "kept"
)");
    EXPECT_EQ(init(), summary(1, 0, 0, 0, 1, "en", true));
}

TEST_F(TextXlateTest, VramPatchMustLieInsideVram)
{
    // The first patch ends at 1000 + 24 = 1024, exactly the edge of VRAM, and loads; the second
    // ends at 1025. The third needs 2 * 2 = 4 halfwords, but its source holds 12 digits, which is
    // 3.
    write_table("a.toml", R"(
[[vram_patch]]
x = 1000
y = 0
w = 24
h = 1
src_hex = ")" + std::string(24 * 4, '0') + R"("
en_hex = ")" + std::string(24 * 4, '1') + R"("
[[vram_patch]]
x = 1000
y = 0
w = 25
h = 1
src_hex = ")" + std::string(25 * 4, '0') + R"("
en_hex = ")" + std::string(25 * 4, '1') + R"("
[[vram_patch]]
x = 0
y = 0
w = 2
h = 2
src_hex = "000000000000"
en_hex = "0000000000000000"
)");
    EXPECT_EQ(init(), summary(0, 0, 1, 0, 1, "en", true));
}

// Every integer an element takes is checked against its range before any
// arithmetic: values near the ends of the 64-bit range neither wrap into a
// small rectangle nor lose their high bits to a 32-bit address.
std::string vram_patch(const char *x, const char *y, const char *w, const char *h)
{
    // Both hex fields hold a single halfword, so 1 x 1 is the one size that agrees with them.
    return std::string("[[vram_patch]]\nx = ") + x + "\ny = " + y + "\nw = " + w + "\nh = " + h +
           "\nsrc_hex = \"0100\"\nen_hex = \"0200\"\n";
}

std::string entry_at(const char *ram_addr)
{
    return std::string("[[entry]]\nsrc_hex = \"8140\"\nen = \"a\"\nram_addr = ") + ram_addr + "\n";
}

std::string glyph_label(const char *addr, const char *width)
{
    // A null width leaves the field out, and the label then takes the length of its source.
    return std::string("[[glyph_label]]\naddr = ") + addr + "\nsrc_hex = \"8140\"\nen = \"a\"\n" +
           (width ? std::string("width = ") + width + "\n" : "");
}

TEST_F(TextXlateTest, EveryIntegerIsRangeCheckedBeforeUse)
{
    const char *const kMax = "9223372036854775807", *const kMin = "-9223372036854775808";
    struct Case {
        const char *what;
        std::string element;
        // One integer out of range drops its whole element, even an entry that is otherwise
        // usable. The 0xFFFFFFFF rows do load: the check at this stage is for 32 bits, not for
        // whether RAM lies there.
        size_t entries, glyphs, vram, msgs, seps;
    };
    // In 64-bit arithmetic kMax * kMax wraps to 1, the very number of halfwords supplied, and 1 +
    // kMax wraps to a negative sum that is below any limit. Likewise 0x180013000 cut to 32 bits is
    // the valid 0x80013000.
    const Case cases[] = {
        {"x + w and w * h wrap", vram_patch("1", "1", kMax, kMax), 0, 0, 0, 0, 0},
        {"h near the top", vram_patch("0", "1", "1", kMax), 0, 0, 0, 0, 0},
        {"w near the bottom", vram_patch("5", "0", kMin, "1"), 0, 0, 0, 0, 0},
        {"x near the bottom", vram_patch(kMin, "0", "1", "1"), 0, 0, 0, 0, 0},
        {"y near the bottom", vram_patch("0", kMin, "1", "1"), 0, 0, 0, 0, 0},
        {"x past VRAM", vram_patch("1024", "0", "1", "1"), 0, 0, 0, 0, 0},
        {"y past VRAM", vram_patch("0", "512", "1", "1"), 0, 0, 0, 0, 0},
        {"the last pixel", vram_patch("1023", "511", "1", "1"), 0, 0, 1, 0, 0},
        {"ram_addr past 32 bits", entry_at(kMax), 0, 0, 0, 0, 0},
        {"ram_addr near the bottom", entry_at("-9223372036854775807"), 0, 0, 0, 0, 0},
        {"ram_addr at the top", entry_at("0xFFFFFFFF"), 1, 0, 0, 1, 0},
        {"glyph addr with high bits", glyph_label("0x180013000", nullptr), 0, 0, 0, 0, 0},
        // INT64_MIN + 0x80013000: its low 32 bits are a good address.
        {"glyph addr near the bottom", glyph_label("-9223372034707214336", nullptr), 0, 0, 0, 0, 0},
        {"glyph width near the top", glyph_label("0x80013000", kMax), 0, 0, 0, 0, 0},
        {"glyph width near the bottom", glyph_label("0x80013000", kMin), 0, 0, 0, 0, 0},
        {"glyph width at the top", glyph_label("0x80013000", "0xFFFFFFFF"), 0, 1, 0, 0, 0},
        {"separator with high bits", "[[msg_sep]]\naddr = 0x100000000\n", 0, 0, 0, 0, 0},
        {"separator near the bottom", "[[msg_sep]]\naddr = -9223372036854775807\n", 0, 0, 0, 0, 0},
        {"separator at the top", "[[msg_sep]]\naddr = 0xFFFFFFFF\n", 0, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        text_xlate_reset();
        write_table("a.toml", c.element);
        // Separators have no number in the summary but still arm replacement, so they count here
        // and their list is checked directly below.
        const bool armed = c.entries + c.glyphs + c.vram + c.msgs + c.seps > 0;
        EXPECT_EQ(init(), summary(c.entries, c.glyphs, c.vram, c.msgs, 1, "en", armed));
        xlate::State &s = xlate::state();
        std::lock_guard<std::mutex> lock(s.mtx);
        EXPECT_EQ(s.msg_seps.size(), c.seps);
        // The summary gives only how many patches loaded, so their size is checked here to catch
        // one altered on the way.
        for (const xlate::VramPatch &p : s.vram_patches) {
            EXPECT_EQ(p.w, 1);
            EXPECT_EQ(p.h, 1);
        }
    }
}

// The label texts the "glyph" listing shows are the loaded ones.
TEST_F(TextXlateTest, LanguageFallsBackToEnglishButNotPastAnEmptyValue)
{
    // A missing fr falls back to en, as for the first label. An fr that is present but empty does
    // not, and its element is left out, which removes the third label and the only entry.
    write_table("a.toml", R"(
[[glyph_label]]
addr = 0x80013000
src_hex = "8140"
en = "Hello"
[[glyph_label]]
addr = 0x80013100
src_hex = "8140"
en = "Hello"
fr = "Bonjour"
[[glyph_label]]
addr = 0x80013200
src_hex = "8140"
en = "Hello"
fr = ""
[[entry]]
src_hex = "82a0"
en = "Hello"
fr = ""
)");
    EXPECT_EQ(init("fr"), summary(0, 2, 0, 0, 1, "fr", true));
    const std::string glyphs = debug("glyph");
    EXPECT_NE(glyphs.find("\"addr\":\"80013000\",\"width\":2,\"patched\":false,\"en\":\"Hello\""), std::string::npos)
        << glyphs;
    EXPECT_NE(glyphs.find("\"addr\":\"80013100\",\"width\":2,\"patched\":false,\"en\":\"Bonjour\""), std::string::npos)
        << glyphs;
    EXPECT_EQ(glyphs.find("80013200"), std::string::npos) << glyphs;
}

TEST_F(TextXlateTest, JapaneseLoadsEntriesOnlyAndMarksCapturedRecordsTranslated)
{
    write_table("a.toml", kTableA);
    write_table("b.toml", std::string(kTableB) + "\n[[msg_sep]]\naddr = 0x80015000\n");
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    // A captured record the table knows, seen before the load.
    poke(0x80100000u, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    cpu.gpr[29] = 0x801FFF04u;
    cpu.gpr[4] = 0x80100000u;
    // Starting without a folder lets the record be captured while no table is loaded, so it is
    // first listed as untranslated. The later load has to go back over the inventory and mark it.
    text_xlate_init(nullptr, nullptr);
    dispatch();
    ASSERT_NE(debug("todo"), "[]");

    // Both entries and the message still load, while the glyph label, VRAM patch and separator do
    // not, and replacement stays off.
    EXPECT_EQ(init("jp"), summary(2, 0, 0, 1, 2, "jp", false));
    EXPECT_EQ(debug("todo"), "[]") << "the record is marked translated";
    dispatch();
    EXPECT_EQ(cpu.gpr[4], 0x80100000u) << "nothing is replaced";
    EXPECT_EQ(peek(0x801FF600u, 4), Bytes(4, 0));
}

TEST_F(TextXlateTest, AnEmptyLanguageDisarmsReplacement)
{
    write_table("a.toml", kTableA);
    EXPECT_EQ(init("en"), summary(2, 1, 0, 1, 1, "en", true));
    EXPECT_EQ(set_language(""), summary(2, 0, 0, 1, 1, "", false));
    poke(0x80100000u, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    cpu.gpr[29] = 0x801FFF04u;
    cpu.gpr[4] = 0x80100000u;
    dispatch();
    // The table has an entry for exactly these bytes, so an unchanged register shows that the
    // empty language stopped the replacement, not a missing translation.
    EXPECT_EQ(cpu.gpr[4], 0x80100000u);
}

TEST_F(TextXlateTest, TwoFilesSharingASourceKeepTheLaterNamesTextAndBothCount)
{
    // Written in the opposite order of their names.
    write_table("z.toml", "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Later\"\n");
    write_table("a.toml", "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Earlier\"\n");
    // The summary counts the elements read, while the table is keyed by source. Files are taken in
    // name order, so z.toml overwrites the text from a.toml and one item remains.
    EXPECT_EQ(init(), summary(2, 0, 0, 0, 2, "en", true));
    xlate::State &s = xlate::state();
    std::lock_guard<std::mutex> lock(s.mtx);
    ASSERT_EQ(s.table.size(), 1u);
    EXPECT_EQ(s.table.begin()->second.text, "Later");
}

TEST_F(TextXlateTest, ArrayElementsThatAreNotTablesAreSkipped)
{
    // Numbers, strings and nested arrays inside an element list are skipped one by one, and a
    // single-bracket [entry] is a table, not a list, so it gives nothing. Both files still parse
    // and count as read.
    write_table("a.toml", "entry = [1, \"x\", [2]]\nmsg_sep = [3]\n");
    write_table("b.toml", "[entry]\nsrc_hex = \"8140\"\nen = \"a table, not an array\"\n");
    EXPECT_EQ(init(), summary(0, 0, 0, 0, 2, "en", false));
}

TEST_F(TextXlateTest, SettingTheCurrentLanguageReloadsNothing)
{
    write_table("a.toml", kTableA);
    EXPECT_EQ(init("en"), summary(2, 1, 0, 1, 1, "en", true));
    // An empty result means that no summary was printed, so no load took place.
    EXPECT_EQ(set_language("en"), "");
    EXPECT_EQ(set_language("fr"), summary(2, 1, 0, 1, 1, "fr", true)) << "en texts stand in for fr";
}

TEST_F(TextXlateTest, PsxLangFixesTheLanguage)
{
    write_table("a.toml", kTableA);
    setenv("PSX_LANG", "de", 1);
    // The environment variable wins over the language passed in and blocks later changes,
    // including the empty one that would disarm. The table has no de texts, so the en ones keep
    // the counts full.
    EXPECT_EQ(init("fr"), summary(2, 1, 0, 1, 1, "de", true));
    EXPECT_EQ(set_language("fr"), "");
    EXPECT_EQ(set_language(""), "");
    EXPECT_NE(debug("stats").find("\"lang\":\"de\""), std::string::npos);
}

TEST_F(TextXlateTest, NoFolderMeansNothingArmedAndNothingPrinted)
{
    std::filesystem::remove_all(tables());
    EXPECT_EQ(init(), "");
    text_xlate_reset();
    ::testing::internal::CaptureStderr();
    // An empty folder name and a null one are both accepted quietly, and replacement stays off.
    text_xlate_init("", "en");
    text_xlate_init(nullptr, "en");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(debug("stats").find("\"apply\":false"), std::string::npos);
}

TEST_F(TextXlateTest, CaptureSwitchFollowsItsFirstCharacter)
{
    struct Case {
        const char *value; // null: unset
        bool before;
        bool after;
    };
    // A leading 1 turns capture on and a leading 0 turns it off, so "10" means on. Any other
    // value, or none, keeps the earlier state, which is why each row sets that state first.
    const Case cases[] = {
        {"1", false, true}, {"0", true, false}, {"10", false, true}, {"yes", true, true}, {nullptr, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        xlate::g_capture_on.store(c.before);
        if (c.value)
            setenv("PSX_XLATE_CAPTURE", c.value, 1);
        else
            unsetenv("PSX_XLATE_CAPTURE");
        init();
        EXPECT_EQ(xlate::g_capture_on.load(), c.after);
    }
}

}  // namespace
