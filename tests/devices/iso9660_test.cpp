/* Tests of ISO9660 access on a mounted image: lookup, listings, reads and
** directory data that lies. */
#include "devices/iso_reader.h"

#include "disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using disc_fixture::Bytes;
using disc_fixture::TempDir;
using PS1::ISOFileEntry;
using PS1::ISOReader;

namespace {

// The lengths return as expected sizes in the tests below. None is a multiple of 2048, so a read
// rounded to whole sectors would show.
const Bytes k_cnf = disc_fixture::pattern(70, 1);
const Bytes k_exe = disc_fixture::pattern(9000, 2);
const Bytes k_movie = disc_fixture::pattern(3000, 3);

Bytes volume()
{
    // The root directory lands at LBA 18, DIR at 19 and SYSTEM.CNF's data at 20; later tests rely
    // on these positions.
    return disc_fixture::build_iso("A B", {{"SYSTEM.CNF", k_cnf},
                                           {"SLUS_000.01", k_exe},
                                           {"DIR/FILE.STR", k_movie}});
}

/* Volume user bytes become a raw Mode 2 image: the same code serves both. */
void mount(ISOReader& r, const TempDir& dir, const Bytes& vol)
{
    // ASSERT_TRUE leaves the function with a plain return on failure, so this helper has to return
    // void.
    ASSERT_TRUE(r.Open(dir.write("disc.bin", disc_fixture::to_mode2_image(vol)).string()));
}

} // namespace

TEST(Iso9660, FindsFilesByNameWithoutVersionAndCase)
{
    TempDir dir;
    ISOReader r;
    mount(r, dir, volume());
    // The volume was built as "A B": the space is dropped from the identifier.
    EXPECT_EQ(r.GetVolumeID(), "AB");

    struct Case {
        const char* path;
        bool found;
        uint32_t size;
    };
    const Case cases[] = {
        {"SYSTEM.CNF", true, 70},
        {"system.cnf", true, 70},
        {"SYSTEM.CNF;1", false, 0},   // entry names have lost their version
        {"/SYSTEM.CNF", true, 70},
        {"\\SYSTEM.CNF", true, 70},
        {"DIR/FILE.STR", true, 3000},
        {"dir\\file.str", true, 3000},
        {"DIR", true, 2048},          // directories are entries too
        {"/DIR/FILE.STR", false, 0},  // "DIR/FILE.STR" is one name in the root
        {"A/B/C", false, 0},
        {"DIR/FILE.STR\\X", false, 0},
        {"NOPE", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ISOFileEntry e;
        EXPECT_EQ(r.FindFile(c.path, e), c.found);
        if (c.found) {
            EXPECT_EQ(e.size, c.size);
        }
        // Checked for the misses too: a path that is not found has size 0, which is why those rows
        // state 0.
        EXPECT_EQ(r.GetFileSize(c.path), c.size);
    }
    ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("system.cnf", e));
    // The entry carries the name as the disc spells it, not as the caller typed it.
    EXPECT_EQ(e.name, "SYSTEM.CNF");
    EXPECT_FALSE(e.is_directory);
}

TEST(Iso9660, ListsDirectoriesWithoutSelfReferences)
{
    TempDir dir;
    ISOReader r;
    mount(r, dir, volume());
    std::vector<ISOFileEntry> root = r.ListFiles("");
    // The exact count leaves no room for "." and ".." entries. The order checked below is not
    // alphabetical, since SYSTEM.CNF comes before SLUS_000.01, so sorting the listing by name
    // would break this test.
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0].name, "DIR");
    EXPECT_TRUE(root[0].is_directory);
    EXPECT_EQ(root[1].name, "SYSTEM.CNF");
    EXPECT_EQ(root[2].name, "SLUS_000.01");
    std::vector<ISOFileEntry> sub = r.ListFiles("dir");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0].name, "FILE.STR");
    EXPECT_TRUE(r.ListFiles("SYSTEM.CNF").empty());  // not a directory
    EXPECT_TRUE(r.ListFiles("NOPE").empty());
    // LBA 0 lies in the system area, ahead of the volume descriptors, and must yield no entries.
    EXPECT_TRUE(r.ListFilesByLBA(0, 2048).empty());
}

TEST(Iso9660, ReadsUpToTheMaximumOrTheFileSize)
{
    TempDir dir;
    ISOReader r;
    mount(r, dir, volume());
    std::vector<uint8_t> buf(20000, 0xEE);
    // 5000 is two sectors and 904 bytes, so the copy has to stop inside the third sector. The 0xEE
    // fill shows that the byte after the maximum was left alone.
    EXPECT_EQ(r.ReadFile("SLUS_000.01", buf.data(), 5000), 5000u);
    EXPECT_EQ(0, std::memcmp(buf.data(), k_exe.data(), 5000));
    EXPECT_EQ(buf[5000], 0xEE);
    // Here the buffer is larger than the file, so the file's 9000 bytes set the limit.
    EXPECT_EQ(r.ReadFile("slus_000.01", buf.data(), buf.size()), 9000u);
    EXPECT_EQ(0, std::memcmp(buf.data(), k_exe.data(), 9000));
    EXPECT_EQ(r.ReadFile("system.cnf", buf.data(), 5000), 70u);
    EXPECT_EQ(r.ReadFile("system.cnf", nullptr, 5000), 0u);
    EXPECT_EQ(r.ReadFile("missing", buf.data(), 5000), 0u);
}

TEST(Iso9660, CookedImagesShareTheSameFileSystemCode)
{
    TempDir dir;
    ISOReader r;
    // The volume is written as plain 2048-byte sectors this time, without the raw framing that
    // mount() adds.
    ASSERT_TRUE(r.Open(dir.write("disc.iso", volume()).string()));
    std::vector<uint8_t> buf(100);
    EXPECT_EQ(r.ReadFile("SYSTEM.CNF", buf.data(), buf.size()), 70u);
    EXPECT_EQ(0, std::memcmp(buf.data(), k_cnf.data(), 70));
}

TEST(Iso9660, ZeroRecordLengthSkipsToNextSectorUnlessAtASectorStart)
{
    TempDir dir;
    Bytes vol = volume();
    const uint32_t cnf_lba = 18 + 2;  // root, DIR, then SYSTEM.CNF's extent
    // A hand-made three-sector root at LBA 30: one record in sector 0 with
    // padding after it, one at the start of sector 1, sector 2 empty, and a
    // record in sector 3 that the empty sector hides.
    vol.resize(40 * 2048, 0);
    Bytes a = disc_fixture::dir_record("A.TXT;1", cnf_lba, 70, false);
    Bytes b = disc_fixture::dir_record("B.TXT;1", cnf_lba, 70, false);
    Bytes c = disc_fixture::dir_record("C.TXT;1", cnf_lba, 70, false);
    std::memcpy(&vol[30 * 2048], a.data(), a.size());
    std::memcpy(&vol[31 * 2048], b.data(), b.size());
    std::memcpy(&vol[33 * 2048], c.data(), c.size());
    // The size covers LBA 30 to 33, so C.TXT lies inside the stated directory. Only the stop at
    // the empty sector 32 keeps it out: a zero length after A's record moves on to LBA 31, but one
    // at the start of LBA 32 ends the listing.
    disc_fixture::set_root(vol, 30, 4 * 2048);

    ISOReader r;
    mount(r, dir, vol);
    std::vector<ISOFileEntry> root = r.ListFiles("");
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].name, "A.TXT");
    EXPECT_EQ(root[1].name, "B.TXT");
}

TEST(Iso9660, HostileDirectoryDataIsBounded)
{
    struct Case {
        const char* why;
        uint32_t root_lba;
        uint32_t root_size;
        std::size_t entries;
    };
    // An entries value of 0 demands an empty listing; any other is a lower bound, because a capped
    // size still runs on into the sectors behind the root. In the last case, LBA 0xFFFFFFFF plus 1
    // wraps to 0 in 32 bits, which must not lead back into the image.
    const Case cases[] = {
        {"size far past the image is capped", 18, 0xFFFFFFFFu, 3},
        {"extent past the image", 5000, 2048, 0},
        {"extent at the last LBA", 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        Bytes vol = volume();
        disc_fixture::set_root(vol, c.root_lba, c.root_size);
        ISOReader r;
        mount(r, dir, vol);
        std::vector<ISOFileEntry> root = r.ListFiles("");
        if (c.entries == 0) {
            EXPECT_TRUE(root.empty());
        } else {
            // Whatever the sectors after the root hold, the root comes first.
            ASSERT_GE(root.size(), c.entries);
            EXPECT_EQ(root[1].name, "SYSTEM.CNF");
        }
    }
}

TEST(Iso9660, DirectoryRecordsNeverReadPastThemselves)
{
    // No image is opened: the record parser works on the bytes it is handed.
    ISOReader r;
    ISOFileEntry e;
    Bytes rec = disc_fixture::dir_record("NAME.EXT;1", 20, 100, false);
    ASSERT_TRUE(r.ParseDirectoryRecord(rec.data(), e));
    EXPECT_EQ(e.name, "NAME.EXT");
    EXPECT_EQ(e.lba, 20u);
    EXPECT_EQ(e.size, 100u);
    // Byte 2 of a directory record is where its extent's LBA starts.
    EXPECT_EQ(r.Read733(rec.data() + 2), 20u);

    // An identifier of the single byte 1 is how ISO 9660 marks the parent directory.
    Bytes dot = disc_fixture::dir_record(std::string(1, '\1'), 18, 2048, true);
    ASSERT_TRUE(r.ParseDirectoryRecord(dot.data(), e));
    EXPECT_EQ(e.name, "..");
    EXPECT_TRUE(e.is_directory);

    // The identifier claims 200 bytes; the record holds 6 of them.
    Bytes longid(40, 0);
    std::memcpy(longid.data(), rec.data(), 33);
    // The fixed part takes 33 bytes, so a record of 39 has 39 - 33 = 6 left for the name. The G
    // copied below sits at byte 39, just outside the record, and would appear in the name if the
    // claimed 200 were only checked against the buffer.
    longid[0] = 39;
    longid[32] = 200;
    std::memcpy(&longid[33], "ABCDEFGH", 7);
    ASSERT_TRUE(r.ParseDirectoryRecord(longid.data(), e));
    EXPECT_EQ(e.name, "ABCDEF");

    Bytes tiny = rec;
    // One byte less than the fixed part, so the record is refused before its fields count.
    tiny[0] = 32;
    EXPECT_FALSE(r.ParseDirectoryRecord(tiny.data(), e));
    tiny[0] = 33;  // no room for the identifier
    EXPECT_FALSE(r.ParseDirectoryRecord(tiny.data(), e));
    Bytes noid = rec;
    // The record length stays valid here; an empty identifier alone is enough for refusal.
    noid[32] = 0;
    EXPECT_FALSE(r.ParseDirectoryRecord(noid.data(), e));
}

TEST(Iso9660, SparseImageClaimingA4GiBRootIsListedWithinAFewMiB)
{
    // A few KB when packed, 4 GiB unpacked, with a root directory stated as
    // 4 GiB long: a lookup must neither read nor allocate the whole image.
    struct Case {
        const char* why;
        uint32_t volume_sectors;  // what the descriptor states; 0 keeps the honest size
    };
    const Case cases[] = {
        {"the descriptor states the real volume size", 0},
        {"the descriptor claims a 4 GiB volume too", 0x200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        Bytes vol = volume();
        // 0xFFFFF800 is the largest multiple of 2048 that fits in 32 bits, 2,097,151 sectors.
        disc_fixture::set_root(vol, disc_fixture::ISO_ROOT_LBA, 0xFFFFF800u);
        if (c.volume_sectors != 0) {
            // Byte 80 of the primary volume descriptor at LBA 16 holds the volume's sector count
            // twice, little-endian and then big-endian. The loop fills both halves from the two
            // ends: 0x200000 becomes 00 00 20 00, then 00 20 00 00.
            uint8_t* field = &vol[16 * 2048 + 80];
            for (int i = 0; i < 4; i++) {
                field[i] = static_cast<uint8_t>(c.volume_sectors >> (8 * i));
                field[7 - i] = static_cast<uint8_t>(c.volume_sectors >> (8 * i));
            }
        }
        const std::filesystem::path image = dir.write("sparse.iso", vol);
        // Growing the file adds a tail that reads as zeros; the real data stays at the front.
        std::filesystem::resize_file(image, uint64_t{1} << 32);

        // The lookup runs in a child process, so an alarm that fires ends the child and not the
        // test run. The child leaves through _exit, which runs no destructors or exit handlers, so
        // its copy of dir is never torn down under the parent.
        pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);
            struct rusage before, after;
            ::getrusage(RUSAGE_SELF, &before);
            ISOReader r;
            ISOFileEntry e;
            const bool found = r.Open(image.string()) && r.FindFile("SYSTEM.CNF", e) && e.size == 70;
            ::getrusage(RUSAGE_SELF, &after);
            // ru_maxrss is a peak, counted in KiB on Linux, so the difference is how far the
            // lookup raised it; the limit is 32 MiB.
            const long grown_kib = after.ru_maxrss - before.ru_maxrss;
            ::_exit(found && grown_kib < 32 * 1024 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by the alarm fails WIFEXITED; a wrong result or too much memory gives
        // exit code 1.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}
