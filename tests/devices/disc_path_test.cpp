/* Tests of disc path resolution: companion cue sheets, fallbacks for
** unusable sheets, and the explanation texts. */
#include "devices/disc_path.h"

#include "disc_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using disc_fixture::Bytes;
using disc_fixture::TempDir;
using KorvaneV4::DiscPathResolution;
using KorvaneV4::resolve_disc_path;
namespace fs = std::filesystem;

namespace {

// One blank sector is enough, since these tests check paths, flags and texts and not disc
// contents. The cue below points at frame 40 of this one-sector file and still counts as usable.
const Bytes k_sector(2352, 0);

// The file name is put in quotes so that names with blanks and brackets, like "Game (Track
// 1).bin", stay one word in the FILE line.
std::string three_track_cue(const std::string& bin)
{
    return "FILE \"" + bin + "\" BINARY\n"
           "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    INDEX 00 00:00:10\n    INDEX 01 00:00:20\n"
           "  TRACK 03 AUDIO\n    INDEX 01 00:00:40\n";
}

// A request left alone has all three paths equal to it, no flag set and nothing to explain.
// Checking every field catches a resolution that keeps the path but still claims a substitution.
void expect_unchanged(const DiscPathResolution& r, const fs::path& requested)
{
    EXPECT_EQ(r.requested_path, requested);
    EXPECT_EQ(r.mount_path, requested);
    EXPECT_EQ(r.data_path, requested);
    EXPECT_FALSE(r.cue_mounted);
    EXPECT_FALSE(r.cue_substituted);
    EXPECT_FALSE(r.cue_fallback);
    EXPECT_EQ(r.explanation, "");
}

} // namespace

TEST(DiscPath, ImageNextToAMultiTrackCueMountsTheCue)
{
    TempDir dir;
    auto bin = dir.write("game.bin", k_sector);
    auto cue = dir.write_text("game.cue", three_track_cue("game.bin"));
    // The three paths part ways here: requested_path keeps what was asked for, mount_path moves to
    // the cue so that the audio tracks are reachable, and data_path stays on the BIN.
    DiscPathResolution r = resolve_disc_path(bin);
    EXPECT_EQ(r.requested_path, bin);
    EXPECT_EQ(r.mount_path, cue);
    EXPECT_EQ(r.data_path, bin);
    EXPECT_TRUE(r.cue_mounted);
    EXPECT_TRUE(r.cue_substituted);
    EXPECT_FALSE(r.cue_fallback);
    EXPECT_EQ(r.explanation,
              "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 3 tracks "
              "(including CD audio) are available.");
}

TEST(DiscPath, SingleTrackCompanionIsSubstitutedSilently)
{
    TempDir dir;
    auto img = dir.write("game.img", k_sector);
    // The FILE name has no quotes and the lines no indentation, and the sheet must still parse.
    // With one track the cue adds no CD audio, so the substitution is made without a message.
    auto cue = dir.write_text("game.cue", "FILE game.img BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    DiscPathResolution r = resolve_disc_path(img);
    EXPECT_EQ(r.mount_path, cue);
    EXPECT_TRUE(r.cue_substituted);
    EXPECT_EQ(r.explanation, "");
}

TEST(DiscPath, FolderScanFindsACompanionWithAnotherName)
{
    TempDir dir;
    auto bin = dir.write("Game (Track 1).bin", k_sector);
    // This sheet has the matching name and is usable, since other.bin exists, but it does not
    // reference the requested image. It must be passed over for Game.CUE, which does; that one
    // also shows that the extension may be in capitals.
    dir.write_text("Game (Track 1).cue", "FILE other.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    dir.write("other.bin", k_sector);
    auto cue = dir.write_text("Game.CUE", three_track_cue("Game (Track 1).bin"));
    DiscPathResolution r = resolve_disc_path(bin);
    EXPECT_EQ(r.mount_path, cue);
    EXPECT_TRUE(r.cue_substituted);
}

TEST(DiscPath, LeavesPathsWithoutAQualifyingCueUnchanged)
{
    TempDir dir;
    auto bin = dir.write("game.bin", k_sector);
    dir.write("game.chd", k_sector);
    dir.write("game.xyz", k_sector);
    dir.write_text("game.cue", three_track_cue("other.bin"));   // does not reference game.bin
    dir.write_text("wave.cue", "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                               "FILE t2.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");  // unusable
    fs::create_directory(dir.path() / "folder");
    // game.chd and game.xyz share their stem with game.cue, and the folder is no file at all. None
    // of them may be exchanged for a sheet, and neither may game.bin, for which one cue names
    // another file and the other has a WAVE track.
    for (const char* name : {"game.bin", "game.chd", "game.xyz", "folder"}) {
        SCOPED_TRACE(name);
        expect_unchanged(resolve_disc_path(dir.path() / name), dir.path() / name);
    }
    expect_unchanged(resolve_disc_path(""), fs::path());
}

TEST(DiscPath, UsableCueIsMountedWithItsDataFile)
{
    TempDir dir;
    dir.write("audio.bin", k_sector);
    auto data = dir.write("data.bin", k_sector);
    // The data track is the second one, so data_path must follow the track type and not simply
    // take the first FILE of the sheet.
    auto cue = dir.write_text("game.cue",
                              "FILE audio.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                              "FILE data.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    DiscPathResolution r = resolve_disc_path(cue);
    EXPECT_EQ(r.mount_path, cue);
    EXPECT_EQ(r.data_path, data);
    EXPECT_TRUE(r.cue_mounted);
    EXPECT_FALSE(r.cue_substituted);
    EXPECT_EQ(r.explanation, "");
}

TEST(DiscPath, UnusableCueFallsBackToItsBinaryDataFile)
{
    TempDir dir;
    auto data = dir.write("game.bin", k_sector);
    auto cue = dir.write_text("game.cue",
                              "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                              "FILE t2.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    // The WAVE entry makes the whole sheet unusable, but the BINARY data track can still be
    // mounted alone. cue_fallback records that loss, which is what the netplay check for a full
    // cue looks at.
    DiscPathResolution r = resolve_disc_path(cue);
    EXPECT_EQ(r.requested_path, cue);
    EXPECT_EQ(r.mount_path, data);
    EXPECT_EQ(r.data_path, data);
    EXPECT_TRUE(r.cue_fallback);
    EXPECT_FALSE(r.cue_mounted);
    EXPECT_EQ(r.explanation,
              "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back "
              "to \"game.bin\". CD audio tracks described by the cue will not be available.");
}

TEST(DiscPath, MissingCueFallsBackToASiblingImage)
{
    TempDir dir;
    auto iso = dir.write("game.iso", Bytes(2048 * 20, 0));
    // No game.cue was written, so there is no sheet to read and only the stem of the requested
    // path can lead to the image.
    DiscPathResolution r = resolve_disc_path(dir.path() / "game.cue");
    EXPECT_EQ(r.mount_path, iso);
    EXPECT_TRUE(r.cue_fallback);

    // The folder scan matches the stem exactly and the extension in any case.
    TempDir other;
    auto car = other.write("game.CAR", Bytes(2048 * 20, 0));
    // This decoy differs from the requested stem only in the case of its first letter. It must
    // lose to game.CAR, which differs only in the case of its extension.
    other.write("Game.bin", k_sector);
    DiscPathResolution s = resolve_disc_path(other.path() / "game.cue");
    EXPECT_EQ(s.mount_path, car);
}

TEST(DiscPath, ExplainsWhyNothingMountable)
{
    struct Case {
        const char* why;
        const char* cue_text;  // null: no cue file at all
        const char* explanation;
    };
    // The order of the reasons matters too: a.wav does not exist either, yet the non-BINARY
    // payload is what gets reported. Missing files are listed in sheet order and spelled as in the
    // sheet, backslash included.
    const Case cases[] = {
        {"unreadable", nullptr, "The cue sheet \"game.cue\" could not be read."},
        {"non-binary", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has "
         "no fixed sector geometry and cannot be mounted."},
        {"no FILE", "", "The cue sheet \"game.cue\" names no FILE."},
        {"missing files",
         "FILE \"Track 1.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
         "FILE \"sub\\Track 2.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         "The cue sheet \"game.cue\" references files that are not next to it: \"Track 1.bin\", "
         "\"sub\\Track 2.bin\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        fs::path cue = dir.path() / "game.cue";
        // A null text leaves the sheet missing, while an empty text writes an empty file. The two
        // cases have different explanations, so they must not be merged.
        if (c.cue_text)
            dir.write_text("game.cue", c.cue_text);
        DiscPathResolution r = resolve_disc_path(cue);
        EXPECT_EQ(r.mount_path, cue);
        EXPECT_FALSE(r.cue_fallback);
        EXPECT_EQ(r.explanation, c.explanation);
    }
}

TEST(DiscPath, NeverChoosesAFifoAsImageOrCompanion)
{
    TempDir dir;
    // Opening a FIFO for reading waits until something opens it for writing, so a resolver that
    // opened this one would hang. Mode 0600 lets the owner read it, so only the file type can rule
    // it out.
    ASSERT_EQ(::mkfifo((dir.path() / "game.bin").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path() / "trap.cue").c_str(), 0600), 0);
    auto iso = dir.write("game.iso", Bytes(2048 * 20, 0));
    DiscPathResolution r = resolve_disc_path(dir.path() / "game.cue");
    EXPECT_EQ(r.mount_path, iso);

    // An image whose folder holds a FIFO named *.cue is scanned without blocking.
    expect_unchanged(resolve_disc_path(iso), iso);
}

TEST(DiscPath, CueSheetWithMoreThan99FilesIsRefusedWithoutFallback)
{
    TempDir dir;
    dir.write("a.bin", k_sector);
    std::string text;
    // One hundred entries are one more than allowed. a.bin exists and would do as a fallback, so
    // the unchanged mount path shows that the limit is checked before any fallback is considered.
    for (int i = 0; i < 100; i++)
        text += "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
    const fs::path cue = dir.write_text("game.cue", text);
    DiscPathResolution r = resolve_disc_path(cue);
    EXPECT_EQ(r.mount_path, cue);
    EXPECT_FALSE(r.cue_mounted);
    EXPECT_FALSE(r.cue_fallback);
    EXPECT_EQ(r.explanation,
              "The cue sheet \"game.cue\" lists more than 99 tracks or FILE entries; a CD holds at most 99 "
              "tracks, so it cannot be mounted.");
}
