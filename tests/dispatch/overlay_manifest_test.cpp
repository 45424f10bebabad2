// Native overlay cache names, manifests and the RAM match check.
#include "overlay_fixture.h"

#include "dispatch/overlay_manifest.h"

#include <unistd.h>

using namespace overlay_test;

namespace {

// Covers the text side of the overlay cache: parsing manifests, checking their functions,
// comparing them with RAM, and building or reading cache names. parse writes the text to one file
// in the temporary folder and returns the parsed array, which the caller must free. Parsing
// refuses a whole manifest on a fault but lets some bad records through, so man_structurally_valid
// checks a single function again. The RAM check then needs both a matching CRC and branch delay
// slots that lie inside the function's ranges.
class OverlayManifestTest : public OverlayTest {
protected:
    // Parses text written to a file; null when rejected.
    OverlayManifestFunction *parse(const std::string &text, int *count = nullptr, uint64_t *pair = nullptr,
                                   int *has_pair = nullptr, int *provenance = nullptr)
    {
        // Each call overwrites the same file, so a test can parse many texts in a row.
        const fs::path file = tmp / "m.ranges";
        write_text(file, text);
        return parse_manifest(file.c_str(), count, pair, has_pair, provenance);
    }
    // Frees the array at once, so the table tests need no cleanup of their own; free does nothing
    // with the null of a rejected text.
    bool accepted(const std::string &text)
    {
        OverlayManifestFunction *fns = parse(text);
        std::free(fns);
        return fns != nullptr;
    }
};

TEST_F(OverlayManifestTest, ParsesRecordsIntoKseg0EntriesWithPairAndProvenance)
{
    // Mixes both line endings, blanks around records, upper and lower case digits, a range before
    // any function and a line that only resembles a record. None of these may cause a rejection.
    const std::string text = "# korvane overlay provenance hosted-v1\r\n"
                             "R 00010000 4\n"  // before any function: belongs to nothing
                             "  P 000000DEADBEEF12  \n"
                             "F 00012340 aBcD1234\n"
                             "\tR 80012340 8 \r\n"
                             "R 80012000 10\n"
                             "F 80020000 1\n"
                             "R 80020000 4\n"
                             "Fx not a record\n";
    // Starts at -1, a value no correct parse gives, so an output left unwritten fails the checks.
    int count = -1, has_pair = -1, provenance = -1;
    uint64_t pair = 0;
    OverlayManifestFunction *fns = parse(text, &count, &pair, &has_pair, &provenance);
    ASSERT_NE(fns, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(has_pair, 1);
    EXPECT_EQ(pair, 0xDEADBEEF12ull);
    EXPECT_EQ(provenance, OVERLAY_PROVENANCE_HOSTED);
    EXPECT_EQ(fns[0].entry, 0x80012340u);  // written physical, stored KSEG0
    EXPECT_EQ(fns[0].crc, 0xABCD1234u);
    EXPECT_EQ(fns[0].valid, 1);
    ASSERT_EQ(fns[0].range_count, 2);
    // Ranges keep the order of the file even when a later one lies lower in memory; the length
    // text 10 is hexadecimal, so 16 bytes.
    EXPECT_EQ(fns[0].range_start[1], 0x80012000u);
    EXPECT_EQ(fns[0].range_length[1], 0x10u);
    EXPECT_EQ(fns[1].range_start[0], 0x80020000u);
    std::free(fns);
}

TEST_F(OverlayManifestTest, ProvenanceHeaderForms)
{
    // A header with a wrong version, a trailing blank or a repeat is reported as bad, but the
    // functions are still returned; what to do about it is left to the caller.
    struct Case {
        const char *header;
        int provenance;
    } cases[] = {
        {"", OVERLAY_PROVENANCE_NONE},
        {"# korvane overlay provenance orphan-v1\n", OVERLAY_PROVENANCE_ORPHAN},
        {"# korvane overlay provenance hosted-v2\n", OVERLAY_PROVENANCE_BAD},
        {"# korvane overlay provenance hosted-v1 \n", OVERLAY_PROVENANCE_BAD},
        {"# korvane overlay provenance hosted-v1\n# korvane overlay provenance hosted-v1\n", OVERLAY_PROVENANCE_BAD},
        {" # korvane overlay provenance hosted-v1\n", OVERLAY_PROVENANCE_NONE},  // not at the line start
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        // 99 is not an expected result, so the test notices if the parser leaves the value alone.
        int provenance = 99;
        OverlayManifestFunction *fns =
            parse(std::string(c.header) + "F 80010000 0\nR 80010000 4\n", nullptr, nullptr, nullptr, &provenance);
        ASSERT_NE(fns, nullptr);
        EXPECT_EQ(provenance, c.provenance);
        std::free(fns);
    }
}

TEST_F(OverlayManifestTest, RejectsWholeManifestOnAnyFault)
{
    // A manifest that is accepted on its own, so in the cases built on it the added text is the
    // cause of the rejection.
    const std::string good = "F 80010000 0\nR 80010000 8\n";
    std::string seventeen = "F 80010000 0\n";
    // Writes 17 adjacent one-word ranges from 0x80010000 to 0x80010040, each fine by itself, so
    // that only their number is at fault.
    for (int i = 0; i < 17; i++) {
        char line[40];
        std::snprintf(line, sizeof line, "R %08X 4\n", 0x80010000u + 4u * i);
        seventeen += line;
    }
    // Several cases end with a good function, to show that a fault in an earlier record still
    // rejects everything. The duplicate entries 00012340 and 80012340 are one physical address.
    // The text with the NUL byte is built with an explicit length of 6, since a plain C string
    // would end at that byte.
    struct Case {
        const char *why;
        std::string text;
    } cases[] = {
        {"129-character comment", good + "#" + std::string(128, 'x') + "\n"},
        {"byte 0x80 in a comment", good + "# caf\x80\n"},
        {"NUL byte", good + std::string("# a\0b\n", 6)},
        {"17 ranges for one function", seventeen},
        {"range of length 0", "F 80010000 0\nR 80010000 0\n"},
        {"second P line", "P 1\nP 2\n" + good},
        {"function without ranges", "F 80010000 0\n"},
        {"non-last function without ranges", "F 80020000 0\n" + good},
        {"duplicate physical entries", "F 00012340 0\nR 80012340 4\nF 80012340 0\nR 80012340 4\n"},
        {"non-hex digit", "F 8001000g 0\nR 80010000 4\n"},
        {"nine entry digits", "F 080010000 0\nR 80010000 4\n"},
        {"seventeen pair digits", "P 00000000000000001\n" + good},
        {"text after the last field", "F 80010000 0 x\nR 80010000 4\n"},
        {"missing field", "F 80010000\nR 80010000 4\n"},
        {"bare record letter", good + "R\n"},
        {"no function at all", "# nothing\n"},
        {"entry outside its ranges", "F 80010010 0\nR 80010000 8\nF 80020000 0\nR 80020000 4\n"},
        {"range past the end of RAM", "F 801FFFFC 0\nR 801FFFFC 8\nF 80020000 0\nR 80020000 4\n"},
        {"last record structurally invalid", "F 80010002 0\nR 80010000 8\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(accepted(c.text));
    }
    // The # and 127 letters make 128 characters, and the carriage return is not counted; the first
    // case above has one character more.
    EXPECT_TRUE(accepted(good + "#" + std::string(127, 'x') + "\r\n"));  // 128 before the CR: the limit
    EXPECT_EQ(parse_manifest((tmp / "missing.ranges").c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(OverlayManifestTest, StructuralCheckCatchesWhatParsingLetsThrough)
{
    // A range start written physically parses when the record is not the last.
    OverlayManifestFunction *fns = parse("F 00012340 0\nR 00012340 4\nF 80020000 0\nR 80020000 4\n");
    ASSERT_NE(fns, nullptr);
    EXPECT_EQ(fns[0].entry, 0x80012340u);
    // The parser moved the entry to KSEG0 but left the range start at 0x00012340, so the entry
    // lies outside its own range.
    EXPECT_FALSE(man_structurally_valid(&fns[0]));
    EXPECT_TRUE(man_structurally_valid(&fns[1]));
    std::free(fns);

    OverlayManifestFunction fn = {};
    fn.valid = 1;
    // The range covers 0x80010000 to 0x8001000F, so this is the last word an entry may name;
    // 0x80010010 below is just past the end.
    fn.entry = 0x8001000Cu;
    fn.range_count = 1;
    fn.range_start[0] = 0x80010000u;
    fn.range_length[0] = 0x10u;
    EXPECT_TRUE(man_structurally_valid(&fn));  // entry on the last word
    fn.entry = 0x80010010u;
    EXPECT_FALSE(man_structurally_valid(&fn));
    fn.entry = 0x80010000u;
    fn.range_count = 2;
    fn.range_start[1] = 0x8001000Cu;  // overlaps the first range
    fn.range_length[1] = 8;
    EXPECT_FALSE(man_structurally_valid(&fn));
    // The second range now starts exactly where the first one ends; ranges may touch but not
    // overlap.
    fn.range_start[1] = 0x80010010u;
    EXPECT_TRUE(man_structurally_valid(&fn));
    // Six bytes are not a whole number of instruction words.
    fn.range_length[1] = 6;
    EXPECT_FALSE(man_structurally_valid(&fn));
    // Restores a good length, so the cleared valid flag is the only thing left to refuse.
    fn.range_length[1] = 8;
    fn.valid = 0;
    EXPECT_FALSE(man_structurally_valid(&fn));
    EXPECT_FALSE(man_structurally_valid(nullptr));
}

TEST_F(OverlayManifestTest, DelaySlotMustLieInsideTheFunction)
{
    // beq zero, zero, +1 as the last word: its delay slot is outside the range.
    put_ram_words(0x10000u, {0x24020001u, 0x10000001u, 0x00000000u});
    OverlayManifestFunction fn = {};
    fn.valid = 1;
    fn.entry = 0x80010000u;
    fn.range_count = 1;
    fn.range_start[0] = 0x80010000u;
    // Eight bytes take in the first two words and leave out the branch's delay slot at 0x80010008.
    fn.range_length[0] = 8;
    fn.crc = ram_crc(0x10000u, 8);
    // The CRC fits RAM, so the refusal on the next line is due to the delay slot, whose word the
    // CRC does not cover and which could change unnoticed.
    EXPECT_EQ(overlay_manifest_ram_crc(&fn), fn.crc);
    EXPECT_FALSE(overlay_manifest_matches_ram(&fn));

    // The slot in a second range of the same function is covered.
    fn.range_count = 2;
    fn.range_start[1] = 0x80010008u;
    fn.range_length[1] = 4;
    // One CRC runs through both ranges in their order: the start value is used once and the final
    // inversion comes after the last range. Two separate CRCs would not give this value.
    fn.crc = crc32_update(crc32_update(0xFFFFFFFFu, memory_get_ram_ptr() + 0x10000u, 8),
                          memory_get_ram_ptr() + 0x10008u, 4) ^ 0xFFFFFFFFu;
    EXPECT_TRUE(overlay_manifest_matches_ram(&fn));

    struct Case {
        const char *why;
        uint32_t slot_word;
        bool ok;
    } cases[] = {
        {"jr in a delay slot", 0x03E00008u, false},
        {"regimm in a delay slot", 0x04010001u, false},
        {"branch-likely opcode in a delay slot", 0x50000001u, false},
        {"coprocessor branch in a delay slot", 0x45000001u, false},
        {"ordinary instruction", 0x00431021u, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        put_ram_words(0x10008u, {c.slot_word});
        // Calls the delay slot check directly, because the changed slot word no longer fits the
        // CRC in fn and the full match would fail for that reason.
        EXPECT_EQ(ranges_delay_slots_hashed(fn.range_start, fn.range_length, 2), c.ok);
    }
    // Puts the nop back in the slot, so the refusal below comes from the changed first word.
    put_ram_words(0x10008u, {0});
    put_ram_words(0x10000u, {0x45000001u});  // bc0f anywhere fails the whole check
    EXPECT_FALSE(ranges_delay_slots_hashed(fn.range_start, fn.range_length, 2));
}

TEST(OverlayNames, LibraryNameForms)
{
    struct Case {
        const char *name;
        bool ok;
        uint32_t region, checksum;
    } cases[] = {
        {"00012000_1234ABCD.so", true, 0x12000u, 0x1234ABCDu},
        {"0001a000_1234abcd_DEADbeef.so", true, 0x1A000u, 0x1234ABCDu},
        {"00012000_1234ABCD.so.bak", false, 0, 0},
        {"00012000-1234ABCD.so", false, 0, 0},
        {"00012000_1234ABCD_DEADBEEG.so", false, 0, 0},
        {"00012000_1234ABCD-DEADBEEF.so", false, 0, 0},
        {"0001200_01234ABCD.so", false, 0, 0},
        {"00012000_1234ABCD.ranges", false, 0, 0},
    };
    // An accepted name is eight hex digits of region, an underscore, eight of checksum, optionally
    // an underscore and eight more, then .so and nothing after it. The digits may be of either
    // case, and the third group is not returned.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t region = 0, checksum = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &checksum), c.ok);
        // The outputs are compared only for accepted names; the test sets no rule for their values
        // after a refusal.
        if (c.ok) {
            EXPECT_EQ(region, c.region);
            EXPECT_EQ(checksum, c.checksum);
        }
    }
    EXPECT_TRUE(psx_overlay_cache_name_parse("00012000_1234ABCD.so", nullptr, nullptr));
}

TEST(OverlayNames, TheTierFolderHoldsTheGameIdAsOneSafeComponent)
{
    char folder[512];
    ASSERT_TRUE(overlay_tier_folder(folder, sizeof folder, "/r", "../x", "gcc", 0x00ABCDEFu));
    // Each of the characters . . / in the game id becomes an underscore, so ../x turns into ___x
    // and cannot lead out of the root. The last argument appears as eight lower case hex digits
    // after gc.
    EXPECT_STREQ(folder, "/r/___x/gcc/linux-x64/cg10_e4839529_gc00abcdef_f0");
    // A buffer of 20 bytes cannot hold the path, and the function reports failure instead of
    // giving a cut name.
    EXPECT_FALSE(overlay_tier_folder(folder, 20, "/r", "id", "tcc", 0));
    EXPECT_STREQ(overlay_loader_arch_abi(), "linux-x64");
}

TEST_F(OverlayManifestTest, CanonicalizeResolvesLinksAndRefusesWhatDoesNotFit)
{
    fs::create_directories(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    char out[512];
    ASSERT_TRUE(overlay_path_canonicalize((tmp / "link").c_str(), out, sizeof out));
    EXPECT_EQ(fs::path(out), fs::canonical(tmp / "real"));
    // Four bytes are too few for the resolved path, so the call must fail and not return a
    // shortened one.
    EXPECT_FALSE(overlay_path_canonicalize((tmp / "link").c_str(), out, 4));
    EXPECT_FALSE(overlay_path_canonicalize((tmp / "none").c_str(), out, sizeof out));
    EXPECT_FALSE(overlay_path_canonicalize("", out, sizeof out));
    // One byte has room for the terminator alone.
    EXPECT_FALSE(overlay_path_canonicalize(tmp.c_str(), out, 1));
    EXPECT_FALSE(overlay_path_canonicalize(tmp.c_str(), nullptr, sizeof out));
}

}  // namespace
