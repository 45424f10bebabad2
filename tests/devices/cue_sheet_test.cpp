/* Tests of the cue sheet parser: files, tracks, positions, the FILE keyword
** rule, name resolution and the extension test. */
#include "devices/cue_sheet.h"

#include "disc_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace KorvaneV4;
using disc_fixture::TempDir;

namespace {

// Feeds short cue sheets to parse_cue_sheet and checks the files, tracks and flags that come back.
// Most tests go through parse_text, which writes the text as disc.cue in the test's own TempDir
// and parses that path, so relative FILE names resolve in the folder where the test puts its
// dumps. A second parse_text call in the same folder replaces the first sheet. Tests of missing,
// special or oversized sheets call parse_cue_sheet with a path of their own. Sizes are asserted
// before elements are read, because a failed ASSERT leaves the test before an index can go out of
// range.
CueSheet parse_text(const TempDir& dir, const std::string& text)
{
    return parse_cue_sheet(dir.write_text("disc.cue", text));
}

} // namespace

TEST(CueSheet, ParsesOneFileOneDataTrack)
{
    TempDir dir;
    dir.write("game.bin", disc_fixture::Bytes(2352, 0));
    CueSheet s = parse_text(dir, "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    ASSERT_TRUE(s.opened);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "game.bin");
    EXPECT_EQ(s.files[0].path, dir.path() / "game.bin");
    EXPECT_TRUE(s.files[0].binary);
    EXPECT_TRUE(s.files[0].exists);
    ASSERT_EQ(s.tracks.size(), 1u);
    const CueTrackRef& t = s.tracks[0];
    EXPECT_EQ(t.number, 1);
    EXPECT_FALSE(t.audio);
    EXPECT_EQ(t.file_index, 0u);
    EXPECT_EQ(t.index1_frame, 0);
    // Without an INDEX 00 line the frame is 0 too, so has_index0 is what tells this track from one
    // with an INDEX 00 at 00:00:00, as track 2 of the next test has.
    EXPECT_EQ(t.index0_frame, 0);
    EXPECT_FALSE(t.has_index0);
    EXPECT_TRUE(s.usable());
    EXPECT_FALSE(s.has_non_binary_file());
}

TEST(CueSheet, ReadsLowerCaseKeywordsCrLfPregapsAndAFinalLineWithoutNewline)
{
    TempDir dir;
    dir.write("a.bin", disc_fixture::Bytes(2352, 0));
    dir.write("b.bin", disc_fixture::Bytes(2352, 0));
    CueSheet s = parse_text(dir,
                            "file \"a.bin\" binary\r\n"
                            "  track 01 mode2/2352\r\n"
                            "    index 01 03:02:01\r\n"
                            "FILE \"b.bin\" BINARY\r\n"
                            "  TRACK 02 AUDIO\r\n"
                            "    PREGAP 00:02:00\r\n"
                            "    INDEX 00 00:00:00\r\n"
                            "    INDEX 01 00:02:00");
    ASSERT_EQ(s.files.size(), 2u);
    // A track is recorded at its INDEX 01 line, so the second one shows that the last line was
    // read although no newline ends it.
    ASSERT_EQ(s.tracks.size(), 2u);
    // MM:SS:FF at 75 frames a second, counted from the start of the file with no lead-in added:
    // 03:02:01 is 182 * 75 + 1 = 13651.
    EXPECT_EQ(s.tracks[0].index1_frame, (3 * 60 + 2) * 75 + 1);
    EXPECT_EQ(s.tracks[1].number, 2);
    EXPECT_TRUE(s.tracks[1].audio);
    EXPECT_EQ(s.tracks[1].file_index, 1u);
    EXPECT_EQ(s.tracks[1].index1_frame, 150);
    EXPECT_EQ(s.tracks[1].index0_frame, 0);
    EXPECT_TRUE(s.tracks[1].has_index0);
    EXPECT_EQ(s.tracks[0].pregap_frames, 0);
    EXPECT_EQ(s.tracks[1].pregap_frames, 150) << "PREGAP: sectors the dump does not store";
    // Track 1 is the data track and lies in a.bin, the first file; the audio track in b.bin does
    // not count.
    EXPECT_EQ(s.data_file_index(), 0u);
}

TEST(CueSheet, RecordsFileTypesAndBareNames)
{
    struct Case {
        const char* line;
        const char* name;
        bool binary;
    };
    // A quoted name runs to the closing quote, a bare one to the first blank. The next word is the
    // type, and only BINARY, in either case, sets the flag.
    const Case cases[] = {
        {"FILE \"track2.wav\" WAVE", "track2.wav", false},
        {"FILE \"track3.mp3\" MP3", "track3.mp3", false},
        {"FILE game.bin binary", "game.bin", true},          // bare name, lower-case type
        {"FILE my game.bin BINARY", "my", false},            // "game.bin" becomes the type
        {"FILE \"x.bin\"", "x.bin", false},                  // no type word
        {"FILE\t\"tab.bin\"\tBINARY", "tab.bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        CueSheet s = parse_text(dir, std::string(c.line) + "\n");
        // A FILE line is recorded at once, with no TRACK needed and whether or not the file is
        // there.
        ASSERT_EQ(s.files.size(), 1u);
        EXPECT_EQ(s.files[0].name, c.name);
        EXPECT_EQ(s.files[0].binary, c.binary);
        EXPECT_EQ(s.has_non_binary_file(), !c.binary);
        EXPECT_FALSE(s.usable());  // nothing exists
    }
}

TEST(CueSheet, DroppedFileLinesAddNothingButEndTheTrack)
{
    // In order: an empty quoted name, a quote that is not closed, no name at all, and blanks only.
    const char* lines[] = {"FILE \"\" BINARY", "FILE \"open.bin BINARY", "FILE", "FILE   "};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        TempDir dir;
        dir.write("a.bin", disc_fixture::Bytes(2352, 0));
        // The bad line stands between TRACK and INDEX 01. Were it skipped like a remark, the INDEX
        // would complete track 1 in a.bin; the empty track list shows that it closes the open
        // track even though it adds no file.
        CueSheet s = parse_text(dir, std::string("FILE a.bin BINARY\nTRACK 01 MODE2/2352\n") +
                                         line + "\nINDEX 01 00:00:00\n");
        EXPECT_EQ(s.files.size(), 1u);
        EXPECT_TRUE(s.tracks.empty());
    }
}

TEST(CueSheet, FileIsOnlyTheFirstKeywordOfALine)
{
    TempDir dir;
    dir.write("game.bin", disc_fixture::Bytes(2352 * 4, 0));
    // FILE appears here in a remark, at the end of a longer keyword, inside quoted titles and
    // within PROFILE. Only the line that starts with the keyword may add a file, and the title
    // between TRACK 02 and its INDEX must not end that track.
    CueSheet s = parse_text(dir,
                            "REM PROFILE of a FILE\n"
                            "CDTEXTFILE \"game.cdt\"\n"
                            "TITLE \"FILE NOT FOUND\"\n"
                            "FILE \"game.bin\" BINARY\n"
                            "  TRACK 01 MODE2/2352\n"
                            "    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n"
                            "    TITLE \"PROFILE\"\n"
                            "    INDEX 01 00:00:02\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "game.bin");
    EXPECT_EQ(s.tracks.size(), 2u);
    EXPECT_TRUE(s.usable());
}

TEST(CueSheet, ByteOrderMarkDoesNotHideTheFirstFileLine)
{
    TempDir dir;
    dir.write("game.bin", disc_fixture::Bytes(2352, 0));
    // The literal is split after the mark because a hex escape takes in each hex digit that
    // follows, and the F of FILE is one. The three mark bytes must be passed over, or the first
    // keyword is not FILE and the track has no file to belong to.
    CueSheet s = parse_text(dir, "\xEF\xBB\xBF" "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.tracks.size(), 1u);
}

TEST(CueSheet, IgnoresIndexLinesOutsideAValidTrack)
{
    struct Case {
        const char* why;
        const char* text;
    };
    // Each text breaks one condition for recording a track: a FILE line first, then a TRACK with a
    // positive number and a mode word, then an INDEX 01 that fits. 99999999 minutes at 4500 frames
    // each is about 4.5 * 10^11 frames, far past 32 bits.
    const Case cases[] = {
        {"index before any FILE", "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\n"},
        {"index before any TRACK", "FILE a.bin BINARY\nINDEX 01 00:00:00\n"},
        {"track number 0", "FILE a.bin BINARY\nTRACK 00 MODE2/2352\nINDEX 01 00:00:00\n"},
        {"negative track number", "FILE a.bin BINARY\nTRACK -3 AUDIO\nINDEX 01 00:00:00\n"},
        {"TRACK without mode word", "FILE a.bin BINARY\nTRACK 01\nINDEX 01 00:00:00\n"},
        {"TRACK before its FILE", "TRACK 01 MODE2/2352\nFILE a.bin BINARY\nINDEX 01 00:00:00\n"},
        {"track number past 32 bits", "FILE a.bin BINARY\nTRACK 99999999999 AUDIO\nINDEX 01 00:00:00\n"},
        {"position past 32 bits", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 99999999:00:00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        CueSheet s = parse_text(dir, c.text);
        EXPECT_TRUE(s.tracks.empty());
    }
}

TEST(CueSheet, KeepsOnlyTheFirstIndex01OfATrack)
{
    TempDir dir;
    // The first INDEX 01 completes the track at frame 10. The lines after it, an INDEX 00 among
    // them, find no open track and change nothing.
    CueSheet s = parse_text(dir,
                            "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\n"
                            "INDEX 02 00:00:20\nINDEX 00 00:00:30\nINDEX 01 00:00:40\n"
                            "POSTGAP 00:02:00\n");
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].index1_frame, 10);
    EXPECT_FALSE(s.tracks[0].has_index0);
}

TEST(CueSheet, EmptyAndAllAudioSheetsPointDataAtFileZero)
{
    TempDir dir;
    // A sheet that can be read counts as opened even when nothing in it is recognised; usable() is
    // the stricter test.
    CueSheet empty = parse_text(dir, "REM nothing here\n");
    EXPECT_TRUE(empty.opened);
    EXPECT_TRUE(empty.files.empty());
    EXPECT_FALSE(empty.usable());
    // With no data track the index is 0 even when files is empty, so it is no proof that files[0]
    // exists.
    EXPECT_EQ(empty.data_file_index(), 0u);

    CueSheet audio = parse_text(dir,
                                "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    EXPECT_EQ(audio.data_file_index(), 0u);

    CueSheet second = parse_text(dir,
                                 "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                 "FILE b.bin BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n");
    // The answer follows the data track, not the order of the files: track 2 is the data track and
    // sits in the second file.
    EXPECT_EQ(second.data_file_index(), 1u);
}

TEST(CueSheet, UnreadableSheetIsNotOpened)
{
    TempDir dir;
    EXPECT_FALSE(parse_cue_sheet(dir.path() / "missing.cue").opened);
    // The path here is the folder itself, which exists but holds no text to read.
    EXPECT_FALSE(parse_cue_sheet(dir.path()).opened);
}

TEST(CueSheet, FifoSheetAndFifoFileAreRefusedWithoutBlocking)
{
    TempDir dir;
    // Opening a FIFO for reading normally waits until a writer opens it. Nothing here writes to
    // either one, so a plain open in the parser would hang the test, not fail it.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.cue").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.bin").c_str(), 0600), 0);
    EXPECT_FALSE(parse_cue_sheet(dir.path() / "pipe.cue").opened);

    CueSheet s = parse_text(dir, "FILE pipe.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    // The FILE line still makes an entry; only exists tells that the name does not lead to a file
    // that can be used.
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_FALSE(s.files[0].exists);
    EXPECT_FALSE(s.usable());
}

/* A sheet past its size bound is not read at all (a 1.5 GB sparse sheet with
** no line end took gigabytes), one at the bound is; a line past its bound
** is skipped unread and the lines around it still count. */
TEST(CueSheet, SheetAndLineSizesAreBounded)
{
    TempDir dir;
    dir.write("game.bin", disc_fixture::Bytes(2352, 0));
    const std::string sheet = "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
    const std::filesystem::path cue = dir.write_text("big.cue", sheet);
    // Largest first: 1.5 GB, one byte past the bound, then the bound itself, the only size that
    // may be opened.
    for (uint64_t size : {uint64_t(1536) << 20, CUE_MAX_SHEET_BYTES + 1, CUE_MAX_SHEET_BYTES}) {
        SCOPED_TRACE(size);
        // Growing the file appends zeros and the later cuts remove only zeros, so the sheet text
        // at the front stays whole in each round.
        std::filesystem::resize_file(cue, size);   /* zero bytes past the sheet, no line end */
        CueSheet s = parse_cue_sheet(cue);
        EXPECT_EQ(s.opened, size <= CUE_MAX_SHEET_BYTES);
        EXPECT_EQ(s.files.size(), s.opened ? 1u : 0u);
    }

    // The name alone fills the line bound, so the FILE and REM lines built from it are both too
    // long. One comes before the good sheet and one after it, to show that reading picks up again
    // at the next line.
    const std::string long_name(CUE_MAX_LINE_BYTES, 'x');
    CueSheet s = parse_text(dir, "FILE \"" + long_name + "\" BINARY\n" + sheet + "REM " + long_name + "\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "game.bin");
    EXPECT_EQ(s.tracks.size(), 1u);
    EXPECT_TRUE(s.usable());
    // FILE, the blank and the quote take 6 bytes, the closing quote, blank and BINARY 8, and the
    // newline 1. With those 15 the line is exactly CUE_MAX_LINE_BYTES long and must still be read.
    const std::string longest_name(CUE_MAX_LINE_BYTES - 15, 'y');   /* FILE "..." BINARY\n */
    ASSERT_EQ(parse_text(dir, "FILE \"" + longest_name + "\" BINARY\n").files.size(), 1u);
}

TEST(CueSheet, ResolvesBackslashesAndFinalComponentCase)
{
    TempDir dir;
    dir.write("Sub/Game.BIN", disc_fixture::Bytes(2352, 0));
    CueSheet s = parse_text(dir,
                            "FILE \"Sub\\game.bin\" BINARY\n"   // final component differs in case
                            "FILE \"sub\\Game.BIN\" BINARY\n"); // folder differs in case
    ASSERT_EQ(s.files.size(), 2u);
    // The name keeps the sheet's spelling, backslash included; only path gets the separator turned
    // and the case found on disk.
    EXPECT_EQ(s.files[0].name, "Sub\\game.bin");
    EXPECT_EQ(s.files[0].path, dir.path() / "Sub" / "Game.BIN");
    EXPECT_TRUE(s.files[0].exists);
    // Folder names are not searched for a match in another case. The path then keeps the sheet's
    // spelling and exists stays false.
    EXPECT_EQ(s.files[1].path, dir.path() / "sub" / "Game.BIN");
    EXPECT_FALSE(s.files[1].exists);

    // An absolute name is returned as it is, without the base folder and without having to exist.
    EXPECT_EQ(resolve_cue_relative_file(dir.path(), "/abs/x.bin"), std::filesystem::path("/abs/x.bin"));
}

TEST(CueSheet, ExtensionTestIgnoresAsciiCase)
{
    struct Case {
        const char* path;
        const char* ext;
        bool match;
    };
    // Only the part from the last dot counts, so game.cue.bak has .bak. Case is folded on both
    // sides, and an empty ext matches just a path without an extension.
    const Case cases[] = {
        {"/d/GAME.CUE", ".cue", true},
        {"/d/game.cue.bak", ".cue", false},
        {"/d/.cue", ".cue", false},   // a dot file has no extension
        {"/d/game", "", true},
        {"/d/game.bin", "", false},
        {"/d/game.Iso", ".ISO", true},
        {"/d/game.cu", ".cue", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_has_extension_ci(c.path, c.ext), c.match);
    }
}

TEST(CueSheet, MoreThan99TracksOrFilesStopsTheSheet)
{
    // Gives n files with one data track each, so the file and track counts grow together.
    auto files = [](int n) {
        std::string t;
        for (int i = 1; i <= n; i++)
            t += "FILE t" + std::to_string(i) + ".bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
        return t;
    };
    // Gives one file with n audio tracks. The remainder keeps the frame field within 0 to 74, so
    // track 75 goes back to 00:00:00; these tests do not need rising positions.
    auto tracks = [](int n) {
        std::string t = "FILE game.bin BINARY\n";
        for (int i = 1; i <= n; i++)
            t += "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 00:00:" + std::to_string(i % 75) + "\n";
        return t;
    };
    struct Case {
        const char* why;
        std::string text;
        bool too_many;
        std::size_t files;
        std::size_t tracks;
    };
    // The 99th entry is kept without a flag. The 100th sets too_many_entries and is not stored,
    // and however many follow, the counts stay where they were.
    const Case cases[] = {
        {"99 files", files(99), false, 99, 99},
        {"100 files", files(100), true, 99, 99},
        {"5,000 files", files(5000), true, 99, 99},
        {"99 tracks", tracks(99), false, 1, 99},
        {"100 tracks", tracks(100), true, 1, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        dir.write("game.bin", disc_fixture::Bytes(2352, 0));
        // Every file that can be recorded is on disk, so too_many alone decides usable() below.
        for (int i = 1; i <= 99; i++)
            dir.write("t" + std::to_string(i) + ".bin", disc_fixture::Bytes(2352, 0));
        CueSheet s = parse_text(dir, c.text);
        EXPECT_EQ(s.too_many_entries, c.too_many);
        EXPECT_EQ(s.files.size(), c.files);
        EXPECT_EQ(s.tracks.size(), c.tracks);
        EXPECT_EQ(s.usable(), !c.too_many);
    }
}

/* PREGAP belongs to the track it follows and is reset by the next TRACK or
** FILE line; one before any TRACK, or a nonsense length, is ignored. */
TEST(CueSheet, PregapBelongsToItsTrack)
{
    TempDir dir;
    CueSheet s = parse_text(dir,
                            "FILE a.bin BINARY\nPREGAP 00:01:00\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                            "TRACK 02 AUDIO\npregap 00:02:10\nINDEX 01 01:00:00\n"
                            "TRACK 03 AUDIO\nPREGAP 00:00:05\nTRACK 04 AUDIO\nINDEX 01 02:00:00\n"
                            "TRACK 05 AUDIO\nPREGAP 999:00:00\nINDEX 01 03:00:00\n"
                            "TRACK 06 AUDIO\nPREGAP -1:00:00\nINDEX 01 04:00:00\n");
    // Six TRACK lines give five tracks, as track 3 has no INDEX 01; tracks[2] is therefore number
    // 4. A refused PREGAP leaves its track in place with a pregap of 0.
    ASSERT_EQ(s.tracks.size(), 5u);
    EXPECT_EQ(s.tracks[0].pregap_frames, 0) << "before any TRACK";
    // 00:02:10 is 2 * 75 + 10 frames, and the keyword is read in lower case too.
    EXPECT_EQ(s.tracks[1].pregap_frames, 160);
    EXPECT_EQ(s.tracks[2].number, 4);
    EXPECT_EQ(s.tracks[2].pregap_frames, 0) << "track 3's PREGAP ends with its TRACK line";
    EXPECT_EQ(s.tracks[3].pregap_frames, 0) << "longer than a disc";
    EXPECT_EQ(s.tracks[4].pregap_frames, 0) << "negative";
}
