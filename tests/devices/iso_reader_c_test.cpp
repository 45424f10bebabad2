/* Tests of the plain-function disc image handle. */
#include "devices/iso_reader_c.h"

#include "disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using disc_fixture::Bytes;
using disc_fixture::TempDir;

// Checks the handle functions, which pass an opened disc around as a void pointer and report
// failure by return value. The tests that read a disc write an image into a temporary directory,
// open it, compare what comes back with the bytes the fixture built, and close the handle at the
// end. Null handles and undersized buffers must be refused.
TEST(IsoHandle, NullHandleAnswersLikeAnEmptyDrive)
{
    uint8_t buf[4096];
    int flag = 7;
    EXPECT_EQ(iso_open(nullptr), nullptr);
    iso_close(nullptr);
    // The track count is the one answer here that is not zero or null: without a disc it is still
    // 1.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_sector_count(nullptr), 0);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, 4096), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &flag), 0);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    TempDir dir;
    EXPECT_EQ(iso_open((dir.path() / "missing.bin").c_str()), nullptr);
}

TEST(IsoHandle, ReadsRawSectorsOnlyIntoLargeEnoughBuffers)
{
    TempDir dir;
    Bytes image = disc_fixture::to_mode2_image(disc_fixture::build_iso("H", {}, 20));
    void* h = iso_open(dir.write("h.bin", image).c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(iso_sector_count(h), 20);
    EXPECT_EQ(iso_track_count(h), 1);

    std::vector<uint8_t> buf(4096, 0xEE);
    // One byte short of a 2,352-byte raw sector. The call must refuse before writing, so the 0xEE
    // fill survives.
    EXPECT_EQ(iso_read_raw_sector(h, 3, buf.data(), 2351), 0);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(iso_read_raw_sector(h, 3, buf.data(), 4096), 1);
    EXPECT_EQ(0, std::memcmp(buf.data(), image.data() + 3 * 2352, 2352));
    // A larger capacity does not widen the copy: byte 2,352 is the first one past the sector.
    EXPECT_EQ(buf[2352], 0xEE);
    EXPECT_EQ(iso_read_raw_sector(h, 20, buf.data(), 4096), 0);
    EXPECT_EQ(iso_read_raw_sector(h, -1, buf.data(), 4096), 0);
    EXPECT_EQ(iso_read_sector(h, 16, buf.data()), 1);
    // In a Mode 2 sector the user data follows 12 sync, 4 header and 8 subheader bytes, so sector
    // 16 has it at 16 * 2,352 + 24 = 37,656.
    EXPECT_EQ(0, std::memcmp(buf.data(), image.data() + 16 * 2352 + 24, 2048));

    int flag = 0;
    EXPECT_EQ(iso_read_subq(h, 0, buf.data(), 11, &flag), 0);
    EXPECT_EQ(iso_read_subq(h, 0, buf.data(), 12, nullptr), 0);
    EXPECT_EQ(iso_read_subq(h, 0, buf.data(), 12, &flag), 1);
    EXPECT_EQ(flag, 1);
    // Track 1, index 1, relative time 00:00:00, absolute time 00:02:00 because LBA 0 lies 150
    // frames into the disc, then the CRC.
    const uint8_t q0[12] = {0x41, 0x01, 0x01, 0, 0, 0, 0, 0x02, 0, 0, 0x30, 0x20};
    EXPECT_EQ(0, std::memcmp(buf.data(), q0, 12));
    iso_close(h);
}

TEST(IsoHandle, CookedImagesReadUserDataButNoRawSectors)
{
    TempDir dir;
    Bytes vol = disc_fixture::build_iso("C", {}, 20);
    void* h = iso_open(dir.write("c.iso", vol).c_str());
    ASSERT_NE(h, nullptr);
    uint8_t buf[2352];
    for (int lba = 0; lba < 20; lba++) {
        SCOPED_TRACE(lba);
        EXPECT_EQ(iso_read_raw_sector(h, lba, buf, 2352), 0);
        EXPECT_EQ(iso_read_sector(h, lba, buf), 1);
        EXPECT_EQ(0, std::memcmp(buf, vol.data() + lba * 2048, 2048));
    }
    iso_close(h);
}

TEST(IsoHandle, ReportsTheTrackTableOfACueSheet)
{
    TempDir dir;
    dir.write("d.bin", disc_fixture::to_mode2_image(disc_fixture::build_iso("T", {}, 20)));
    dir.write("a.bin", disc_fixture::audio_sectors(300, 4));
    auto cue = dir.write_text("t.cue",
                              "FILE d.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                              "FILE a.bin BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n");
    void* h = iso_open(cue.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(iso_track_count(h), 2);
    EXPECT_EQ(iso_sector_count(h), 320);
    // The second file starts at LBA 20, after the first file's 20 sectors, and INDEX 01 lies 2 *
    // 75 = 150 frames into it.
    EXPECT_EQ(iso_track_start_lba(h, 2), 170u);
    EXPECT_EQ(iso_track_pregap_lba(h, 2), 20u);
    EXPECT_EQ(iso_track_is_audio(h, 2), 1);
    EXPECT_EQ(iso_track_is_audio(h, 1), 0);
    iso_close(h);
}
