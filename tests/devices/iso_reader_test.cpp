/* Tests of the disc image reader: mounting, sector geometry, the track table
** and the Q record. */
#include "devices/iso_reader.h"

#include "disc_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

using disc_fixture::Bytes;
using disc_fixture::TempDir;
using PS1::ISOReader;

namespace {

// Exercises the image reader on discs built in temporary directories, from the sector bytes up to
// the track table. The fixture's own sectors are checked first, because the later tests compare
// the reader's output with them. After that each test opens an image or a cue sheet and reads
// sectors, track positions or the volume name back. A failed open must leave the reader closed,
// even when it held a good disc before, and LBAs run on across the files of a sheet.
Bytes system_cnf()
{
    const std::string text = "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    return Bytes(text.begin(), text.end());
}

Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(DiscFixture, SectorsCarryCorrectEdcAndEcc)
{
    Bytes user = disc_fixture::pattern(2048, 7);
    Bytes m2 = disc_fixture::mode2_form1_sector(16, user.data());
    // The reflected CRC over data followed by its own little-endian EDC is 0.
    EXPECT_EQ(disc_fixture::edc(m2.data() + 16, 8 + 2048 + 4), 0u);
    EXPECT_TRUE(disc_fixture::ecc_is_consistent(m2.data()));
    Bytes m1 = disc_fixture::mode1_sector(16, user.data());
    // Mode 1 is summed from the sync on: 16 leading bytes and 2,048 data bytes make 2,064, then
    // the 4 EDC bytes. The Mode 2 sum above starts at byte 16, with the subheader.
    EXPECT_EQ(disc_fixture::edc(m1.data(), 2064 + 4), 0u);
    EXPECT_TRUE(disc_fixture::ecc_is_consistent(m1.data()));
    // One flipped bit in the user data must show, which proves that the consistency check can fail
    // at all.
    m2[100] ^= 1;
    EXPECT_FALSE(disc_fixture::ecc_is_consistent(m2.data()));
    EXPECT_EQ(m2[12], 0x00);  // LBA 16 + 150 = 00:02:16
    EXPECT_EQ(m2[13], 0x02);
    // Header times are BCD, so frame 16 is stored as 0x16 and not as 0x10.
    EXPECT_EQ(m2[14], 0x16);
}

TEST(IsoReader, MountsARawMode2ImageAndReadsItsSectors)
{
    TempDir dir;
    Bytes volume = disc_fixture::build_iso("KORVANE TEST", {{"SYSTEM.CNF", system_cnf()}}, 30);
    Bytes image = disc_fixture::to_mode2_image(volume);
    auto bin = dir.write("game.bin", image);

    ISOReader r;
    ASSERT_TRUE(r.Open(bin.string()));
    EXPECT_TRUE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 30u);
    EXPECT_EQ(r.TrackCount(), 1u);
    EXPECT_EQ(r.GetBinPath(), bin.string());
    // The blank in the name given to the fixture does not appear in the ID read back.
    EXPECT_EQ(r.GetVolumeID(), "KORVANETEST");
    // Only the low 32 bits are compared, which hold the LBA of the root directory.
    EXPECT_EQ(r.GetRootDirectory() & 0xFFFFFFFFu, disc_fixture::ISO_ROOT_LBA);

    uint8_t raw[2352], user[2048];
    ASSERT_TRUE(r.ReadRawSector(17, raw));
    EXPECT_EQ(0, std::memcmp(raw, image.data() + 17 * 2352, 2352));
    ASSERT_TRUE(r.ReadSector(16, user));
    EXPECT_EQ(0, std::memcmp(user, volume.data() + 16 * 2048, 2048));
    EXPECT_FALSE(r.ReadSector(30, user));     // the lead-out LBA
    EXPECT_FALSE(r.ReadRawSector(30, raw));
    EXPECT_FALSE(r.ReadSector(0, nullptr));

    r.Close();
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 0u);
    // Sector 16 was readable before Close, so only the closed state can refuse it here.
    EXPECT_FALSE(r.ReadSector(16, user));
}

TEST(IsoReader, RefusesImagesThatCannotBeMountedAndEndsClosed)
{
    TempDir dir;
    auto good = dir.write("good.bin", disc_fixture::to_mode2_image(disc_fixture::build_iso("V", {}, 20)));
    dir.write("empty.bin", {});
    // The first FILE exists and the second does not. One missing file refuses the whole sheet
    // instead of mounting the part that was found.
    dir.write_text("missing.cue", "FILE \"good.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                  "FILE \"gone.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    // The second FILE names a good image, so its WAVE type is the only reason to refuse.
    dir.write_text("wave.cue", "FILE \"good.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                               "FILE \"good.bin\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    dir.write_text("nofile.cue", "REM nothing\n");
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
    // it plainly would hang this test.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.bin").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder.iso");
    // 4,096 bytes would fit two cooked sectors, so the size alone does not rule this file out.
    dir.write("game.chd", Bytes(4096, 1));
    // The device is reached once through a symbolic link and once through a FILE line, as both
    // ways in must refuse it. Reads from it never come to an end.
    std::filesystem::create_symlink("/dev/zero", dir.path() / "device.bin");
    dir.write_text("device.cue", "FILE \"/dev/zero\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");

    const char* names[] = {"empty.bin", "missing.cue", "wave.cue", "nofile.cue", "pipe.bin",
                           "folder.iso", "absent.bin", "game.chd", "device.bin", "device.cue"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ISOReader r;
        // A good disc is mounted first, so the checks below also show that a failed Open drops the
        // earlier mount.
        ASSERT_TRUE(r.Open(good.string()));
        EXPECT_FALSE(r.Open((dir.path() / name).string()));
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.TrackCount(), 0u);
        EXPECT_EQ(r.GetSectorCount(), 0u);
    }
    ISOReader r;
    EXPECT_FALSE(r.Open(""));

    // A symbolic link to a regular image is followed.
    std::filesystem::create_symlink(good, dir.path() / "link.bin");
    // Together with device.bin above this shows that the target of a link decides, not the link
    // itself.
    EXPECT_TRUE(r.Open((dir.path() / "link.bin").string()));
}

TEST(IsoReader, DecidesRawOrCookedBySizeAndSyncPattern)
{
    TempDir dir;
    // 301,056 bytes fit both 128 raw and 147 cooked sectors.
    Bytes cooked = disc_fixture::build_iso("COOKED", {}, 147);
    ASSERT_EQ(cooked.size(), 301056u);
    Bytes raw = disc_fixture::to_mode2_image(disc_fixture::build_iso("RAW", {}, 128));
    ASSERT_EQ(raw.size(), 301056u);
    Bytes odd = disc_fixture::build_iso("ODD", {}, 20);
    // 20 * 2,048 + 100 = 41,060 bytes is a multiple of neither sector size. The 20 whole sectors
    // count and the rest is dropped.
    odd.resize(odd.size() + 100, 0);  // trailing partial sector

    struct Case {
        const char* name;
        const Bytes* bytes;
        uint32_t sectors;
        bool raw;
        const char* volume;
    };
    const Case cases[] = {
        {"cooked.iso", &cooked, 147, false, "COOKED"},
        {"raw.bin", &raw, 128, true, "RAW"},
        {"odd.img", &odd, 20, false, "ODD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ISOReader r;
        ASSERT_TRUE(r.Open(dir.write(c.name, *c.bytes).string()));
        EXPECT_EQ(r.GetSectorCount(), c.sectors);
        EXPECT_EQ(r.GetVolumeID(), c.volume);
        uint8_t sector[2352];
        // Raw reads succeed only on a raw image, so the result tells which way the reader decided.
        // The buffer holds 2,352 bytes to fit either kind.
        EXPECT_EQ(r.ReadRawSector(0, sector), c.raw);
        EXPECT_TRUE(r.ReadSector(c.sectors - 1, sector));
        EXPECT_FALSE(r.ReadSector(c.sectors, sector));
    }
}

TEST(IsoReader, AmbiguousSizedAudioFileOfACueSheetStaysRaw)
{
    TempDir dir;
    dir.write("data.bin", disc_fixture::to_mode2_image(disc_fixture::build_iso("D", {}, 20)));
    dir.write("audio.bin", disc_fixture::audio_sectors(128, 3));  // 301,056 bytes, no sync
    auto cue = dir.write_text("game.cue",
                              "FILE \"data.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                              "FILE \"audio.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(cue.string()));
    // Taken as cooked, the audio file would count 147 sectors and the disc 167. The AUDIO track
    // has no sync pattern to settle the question, so the size must not decide it alone.
    EXPECT_EQ(r.GetSectorCount(), 20u + 128u);
    uint8_t raw[2352];
    EXPECT_TRUE(r.ReadRawSector(20 + 127, raw));
}

TEST(IsoReader, Mode1SectorsDeliverUserDataFromOffset16)
{
    TempDir dir;
    Bytes volume = disc_fixture::build_iso("MODE1", {}, 20);
    Bytes image;
    // Sectors are built one at a time because each carries its own address in the header. Mode 1
    // has no subheader, so the data starts after 12 sync and 4 header bytes, where Mode 2 has it
    // at 24.
    for (uint32_t lba = 0; lba < 20; lba++)
        image = cat(image, disc_fixture::mode1_sector(lba, volume.data() + lba * 2048));
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.write("mode1.bin", image).string()));
    EXPECT_EQ(r.GetVolumeID(), "MODE1");
    uint8_t user[2048];
    ASSERT_TRUE(r.ReadSector(16, user));
    EXPECT_EQ(0, std::memcmp(user, volume.data() + 16 * 2048, 2048));
}

TEST(IsoReader, CueSheetFilesFollowEachOtherAndPregapsComeFromIndex00)
{
    TempDir dir;
    Bytes data = disc_fixture::to_mode2_image(disc_fixture::build_iso("MULTI", {}, 1000));
    dir.write("Track 01.bin", data);
    dir.write("Track 02.bin", disc_fixture::audio_sectors(1200, 1));
    dir.write("Track 03.bin", disc_fixture::audio_sectors(300, 2));
    // The file game.cdt is never created. If the CDTEXTFILE line were taken for a FILE line, the
    // sheet would be refused for a missing file.
    auto cue = dir.write_text("game.cue",
                              "REM a sheet with CD-TEXT\n"
                              "CDTEXTFILE \"game.cdt\"\n"
                              "FILE \"Track 01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                              "FILE \"Track 02.bin\" BINARY\n  TRACK 02 AUDIO\n"
                              "    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
                              "FILE \"Track 03.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(cue.string()));
    EXPECT_EQ(r.GetBinPath(), (dir.path() / "Track 01.bin").string());
    // 1,000 + 1,200 + 300 sectors: pregap sectors stored in a file count like the others.
    EXPECT_EQ(r.GetSectorCount(), 2500u);
    EXPECT_EQ(r.TrackCount(), 3u);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_EQ(r.TrackPregapLBA(2), 1000u);
    // The second file begins at LBA 1,000 with INDEX 00, and INDEX 01 is 2 seconds of 75 frames
    // later, at 1,150.
    EXPECT_EQ(r.TrackStartLBA(2), 1150u);
    EXPECT_EQ(r.TrackStartLBA(3), 2200u);
    // Track 3 has no INDEX 00, so its pregap position equals its start, 1,000 + 1,200 = 2,200.
    EXPECT_EQ(r.TrackPregapLBA(3), 2200u);
    EXPECT_TRUE(r.TrackIsAudio(2));
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.TrackStartLBA(9), 0u);   // unknown tracks read like track 1 at 0
    EXPECT_EQ(r.TrackPregapLBA(9), 0u);
    EXPECT_FALSE(r.TrackIsAudio(9));
    EXPECT_EQ(r.GetVolumeID(), "MULTI");

    uint8_t raw[2352];
    ASSERT_TRUE(r.ReadRawSector(1000, raw));  // sector 0 of the second file
    // Generated with the same second argument as Track 02.bin, so this single sector must equal
    // the first one of that file.
    Bytes audio = disc_fixture::audio_sectors(1, 1);
    EXPECT_EQ(0, std::memcmp(raw, audio.data(), 2352));
    // LBA 2,499 is the last sector of the disc and belongs to the third file. One further there is
    // no segment, and the answer is null.
    const PS1::BinSegment* seg = r.SegmentForLBA(2499);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->start_lba, 2200u);
    EXPECT_EQ(r.SegmentForLBA(2500), nullptr);
}

TEST(IsoReader, SynthesizesTheSubchannelQRecord)
{
    TempDir dir;
    dir.write("a.bin", disc_fixture::to_mode2_image(disc_fixture::build_iso("Q", {}, 1000)));
    dir.write("b.bin", disc_fixture::audio_sectors(5000, 1));
    auto cue = dir.write_text("q.cue",
                              "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                              "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(cue.string()));

    struct Case {
        uint32_t lba;
        // Control and address, track, index, time within the track, a zero, time on the disc, then
        // the CRC. Times are BCD minutes, seconds and frames, and the disc time adds 150 frames:
        // LBA 5,726 becomes 5,876 = 78 * 75 + 26, or 01:18:26.
        uint8_t q[12];
    };
    // CRCs: CRC-16/GSM over bytes 0..9, stored low byte first.
    const Case cases[] = {
        {0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x20}},
        // LBA 1,075 lies in track 2's pregap: track 1, 00:14:25 into it.
        {1075, {0x41, 0x01, 0x01, 0x00, 0x14, 0x25, 0x00, 0x16, 0x25, 0x00, 0, 0}},
        // LBA 1,150 + 4,500 + 76: track 2 at 01:01:01.
        {5726, {0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x18, 0x26, 0x00, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        uint8_t q[12];
        bool synthesized = false;
        ASSERT_TRUE(r.ReadSubChannelQ(c.lba, q, &synthesized));
        EXPECT_TRUE(synthesized);
        // Only the first case lists its CRC. The zeros at the end of the other two are fillers, so
        // their comparison stops after 10 bytes.
        EXPECT_EQ(0, std::memcmp(q, c.q, c.lba == 0 ? 12 : 10));
    }
    uint8_t q[12];
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, nullptr));
    ISOReader closed;
    bool synthesized = false;
    // The pointers are valid here, so the refusal comes from the reader being closed.
    EXPECT_FALSE(closed.ReadSubChannelQ(0, q, &synthesized));
}

TEST(IsoReader, ImageWithoutVolumeDescriptorMountsWithoutFileSystem)
{
    TempDir dir;
    ISOReader r;
    // With 40 sectors the disc does have a sector 16, where a volume descriptor belongs, but it
    // holds audio. Opening must still succeed, and the file system queries then answer with empty
    // values.
    ASSERT_TRUE(r.Open(dir.write("audio.bin", disc_fixture::audio_sectors(40, 9)).string()));
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), 0u);
    EXPECT_EQ(r.TrackCount(), 1u);
    EXPECT_TRUE(r.ListFiles("").empty());
}

TEST(IsoReader, RawImageCutShortIsReadAsRawWithoutItsPartialSector)
{
    // A partial download: the last raw sector is incomplete. Read as cooked
    // the disc would boot garbage; it starts with the sync, so it is raw.
    const Bytes whole = disc_fixture::to_mode2_image(
        disc_fixture::build_iso("CUT", {{"SYSTEM.CNF", system_cnf()}}, 30));
    struct Case {
        const char* why;
        std::size_t cut_bytes;
    };
    const Case cases[] = {
        {"size fits no sector size", 1000},
        {"size fits 2,048-byte sectors", 928},  // 34 cooked sectors
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        // The whole image has 30 * 2,352 = 70,560 bytes. Cutting 928 leaves 69,632 = 34 * 2,048,
        // which looks like a perfect cooked image; cutting 1,000 leaves 69,560. Either way 29 raw
        // sectors remain whole.
        const Bytes cut(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(c.cut_bytes));
        const std::string path = dir.write("game.bin", cut).string();
        ISOReader r;
        // Capturing covers the Open call alone, so the newline count below sees only what mounting
        // printed.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(r.Open(path));
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.GetSectorCount(), 29u);
        EXPECT_EQ(r.GetVolumeID(), "CUT");
        uint8_t raw[2352];
        EXPECT_TRUE(r.ReadRawSector(28, raw));
        EXPECT_FALSE(r.ReadRawSector(29, raw));
        PS1::ISOFileEntry e;
        EXPECT_TRUE(r.FindFile("SYSTEM.CNF", e));
        EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
        EXPECT_NE(warning.find(path), std::string::npos) << warning;
        // The message gives the bytes needed to complete the last sector, not the bytes left of
        // it. The 30th sector lacks exactly what was cut.
        EXPECT_NE(warning.find("(" + std::to_string(c.cut_bytes) + " bytes missing)"), std::string::npos)
            << warning;
    }
}

TEST(IsoReader, CueSheetWithMoreThan99FilesIsRefused)
{
    // Every FILE stays open while mounted: thousands would exhaust the
    // descriptors. 99 mount; one more is refused.
    for (int count : {99, 100}) {
        SCOPED_TRACE(count);
        TempDir dir;
        const Bytes sector = disc_fixture::to_mode2_image(Bytes(2048, 0));
        std::string cue;
        for (int i = 1; i <= count; i++) {
            const std::string name = "t" + std::to_string(i) + ".bin";
            dir.write(name, sector);
            // Numbers below 10 are written without a leading zero, so the sheet also relies on
            // TRACK 1 being read like TRACK 01.
            cue += "FILE \"" + name + "\" BINARY\n  TRACK " + std::to_string(i) + " MODE2/2352\n    INDEX 01 00:00:00\n";
        }
        ISOReader r;
        EXPECT_EQ(r.Open(dir.write_text("game.cue", cue).string()), count <= 99);
        // A sheet with 100 files is refused as a whole: the count is 0 and not a table shortened
        // to 99 tracks.
        EXPECT_EQ(r.TrackCount(), count <= 99 ? 99u : 0u);
    }
}
