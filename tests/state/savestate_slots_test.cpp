// savestate_slots_test.cpp: where slots live: folders and names, the
// 511-character refusal, legacy migration with its marker, the per-disc
// warning, killed-save temporaries, thumbnails, and the container files
// read and replaced whole.
#include "savestate_fixture.h"

#include "gpu/render_backend.h"
#include "temp_cwd.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <csignal>

namespace {

// A container header: magic, version, BIOS checksum, then padding.
Bytes legacy_header(uint32_t magic, uint32_t version, uint32_t checksum)
{
    // The 0xAB fill leaves the 52 bytes after the three words nonzero, so a header never looks
    // like a blank file. Migration chooses a folder by the checksum word at offset 8.
    Bytes b(64, 0xAB);
    put_u32(b, 0, magic);
    put_u32(b, 4, version);
    put_u32(b, 8, checksum);
    return b;
}

// The soft file-size limit for a scope, with SIGXFSZ ignored.
struct FileSizeLimit {
    // Keeps both the soft and the hard limit, so the destructor can put back exactly what was
    // there.
    rlimit saved{};
    void (*old_handler)(int);
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit fails with an error instead, and the code under test gets to handle it.
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from the saved limits leaves the hard limit alone. An unprivileged process that
        // lowered it could not raise it again.
        rlimit lim = saved;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler does, so the default action is never in
        // force together with the small limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
    }
};

} // namespace

using SavestateSlots = SavestateTest;

TEST_F(SavestateSlots, SlotFilesAreNamedByEntryDiscAndSlotInTheBiosFolder)
{
    configure();
    EXPECT_EQ(slot_path(3), root_ / "scph1001" / "state_80010000_slot03.pst");
    EXPECT_EQ(thumb_path(3), root_ / "scph1001" / "state_80010000_slot03.thumb");
    EXPECT_TRUE(fs::is_directory(root_ / "scph1001"));
    EXPECT_EQ(savestate_dir(), (root_ / "scph1001").string());
    EXPECT_EQ(savestate_root_dir(), root_.string());
    EXPECT_STREQ(savestate_bios_token(), "scph1001");

    // The disc scope is set before configure() each time, and the paths are read only after both
    // calls. Scope 0 takes the disc part out of the name again.
    savestate_set_disc_scope(2);
    configure();
    EXPECT_EQ(slot_path(3), root_ / "scph1001" / "state_80010000_disc2_slot03.pst");
    savestate_set_disc_scope(0);
    configure();
    EXPECT_EQ(slot_path(11), root_ / "scph1001" / "state_80010000_slot11.pst");

    char path[1024];
    // Slots run from 0 to 11, so 12 and -1 are the nearest values outside. The next two calls use
    // a valid slot and spoil only the buffer or its size.
    EXPECT_EQ(savestate_slot_path(12, path, sizeof path), 0);
    EXPECT_EQ(savestate_slot_path(-1, path, sizeof path), 0);
    EXPECT_EQ(savestate_slot_path(0, nullptr, sizeof path), 0);
    EXPECT_EQ(savestate_slot_path(0, path, 0), 0);
    // A name that does not fit is refused, never cut.
    const size_t needed = slot_path(0).string().size();
    // The string's size leaves out the terminating zero, so a buffer of that size is one byte
    // short and a buffer one byte larger fits exactly.
    EXPECT_EQ(savestate_slot_path(0, path, needed), 0);
    EXPECT_EQ(savestate_slot_path(0, path, needed + 1), 1);
}

TEST_F(SavestateSlots, RootWithoutTokenOrWithoutRootPicksItsFolder)
{
    // Trailing slashes are dropped from the root, and an empty token puts the slots straight into
    // the root with no BIOS folder below it.
    savestate_configure((root_.string() + "/flat//").c_str(), kBios, kEntry, "", 0);
    EXPECT_EQ(slot_path(0), root_ / "flat" / "state_80010000_slot00.pst");
    EXPECT_TRUE(fs::is_directory(root_ / "flat"));

    // With an empty root the path is relative and the token is not used, so anything created by
    // mistake would land in the working directory. A temporary one lets the test check that it
    // stays empty.
    TempCwd cwd;
    savestate_configure("", kBios, kEntry, "scph1001", 0);
    EXPECT_EQ(slot_path(0), fs::path("state_80010000_slot00.pst"));
    EXPECT_TRUE(folder_entries(cwd.dir()).empty()); // no folder, no marker
}

// A folder cut to 511 characters, or the bare root in its place, would mix
// both BIOSes' slots; such a folder is refused and savestates stay off.
TEST_F(SavestateSlots, FolderLongerThan511CharactersLeavesSavestatesOff)
{
    // root + "/" + "scph1001" is exactly 511 characters, then 512.
    const std::string base = root_.string() + "/" + std::string(200, 'a') + "/";
    // The 9 is the slash plus the eight characters of "scph1001", so the finished root has 502
    // characters. With a base of 240, for example, 262 are added. The subtraction is unsigned, so
    // the base must not exceed 502. Splitting the length over two folder names keeps it out of a
    // single name, which file systems commonly limit to 255 bytes.
    const std::string fits = base + std::string(511 - 9 - base.size(), 'b');
    ASSERT_EQ(fits.size() + 9, 511u);
    struct Case {
        std::string root;
        const char *token;
        bool configured;
    };
    // Each refused row measures exactly 512, which is why one message serves them all: 503 + 9 for
    // the two with a token, and 512 for the bare root. Were the slash in "c/" counted, that row
    // would report 513. The last row is 502 + 9 = 511 and fits.
    const Case cases[] = {
        {fits, "scph1001", true},
        {fits + "c", "scph1001", false},
        {fits + "c/", "scph1001", false},      // the stripped root is the one measured
        {std::string(512, 'r'), "", false},   // the root alone
        {fits + "ccccccccc", "", true},       // 511 with no token
    };
    for (const Case &c : cases) {
        // The five root lengths all differ (502, 503, 504, 512, 511), so the length alone
        // identifies a failing row.
        SCOPED_TRACE(c.root.size());
        testing::internal::CaptureStdout();
        savestate_configure(c.root.c_str(), kBios, kEntry, c.token, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        // Larger than any path built here, so a 0 comes from the refused folder and not from a
        // short buffer.
        char path[1024];
        EXPECT_EQ(savestate_slot_path(0, path, sizeof path), c.configured ? 1 : 0);
        if (!c.configured) {
            EXPECT_NE(out.find("savestate: slot folder of 512 characters is longer than 511; savestates are off"),
                      std::string::npos)
                << out;
            // The first row configured successfully, so the rows after it also show that a refused
            // folder does not leave the earlier configuration in use.
            testing::internal::CaptureStdout();
            EXPECT_EQ(savestate_request_save(0), 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate: not configured\n");
        }
    }
}

TEST_F(SavestateSlots, LegacyFilesMoveIntoTheirBiosFolderOnce)
{
    const uint32_t openbios = 0x0BADF00Du;
    // The two valid files carry different checksums and must end up in different folders, although
    // configure() is called only once.
    write_file(root_ / "state_80010000_slot00.pst", legacy_header(BOOT_STATE_MAGIC, 7, openbios));
    write_file(root_ / "state_1234_slot01.pst", legacy_header(BOOT_STATE_MAGIC, 7, kBios));
    write_file(root_ / "state_1234_slot1.pst", Bytes(8, 1));     // one digit: not a slot file
    write_file(root_ / "state_123456789_slot02.pst", Bytes(8, 1)); // nine hex digits
    fs::create_directory(root_ / "state_ABCD_slot03.pst");        // not a regular file
    testing::internal::CaptureStdout();
    configure("scph1001", openbios);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(fs::exists(root_ / "openbios" / "state_80010000_slot00.pst"));
    EXPECT_TRUE(fs::exists(root_ / "scph1001" / "state_1234_slot01.pst"));
    // The three decoys stay in the root and do not add to the skipped count below. The names are
    // in byte order: state_123456789 precedes state_1234_ because '5' sorts below '_'.
    EXPECT_EQ(folder_entries(root_), (std::vector<std::string>{".pst_bios_isolated", "openbios", "scph1001",
                                                         "state_123456789_slot02.pst", "state_1234_slot1.pst",
                                                         "state_ABCD_slot03.pst"}));
    const Bytes marker = read_file(root_ / ".pst_bios_isolated");
    EXPECT_EQ(std::string(marker.begin(), marker.end()), "korvane-pst-bios-isolated-v1\nmoved=2\nskipped=0\n");
    EXPECT_EQ(out, "korvane: savestate BIOS isolate — migrated 2 legacy .pst (skipped 0) under " + root_.string() +
                       "\n");

    // The marker makes a second start do nothing.
    write_file(root_ / "state_80010000_slot05.pst", Bytes(16, 0));
    testing::internal::CaptureStdout();
    configure("scph1001", openbios);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // This name would qualify for migration, so the file staying in the root is the marker's
    // effect.
    EXPECT_TRUE(fs::exists(root_ / "state_80010000_slot05.pst"));
}

TEST_F(SavestateSlots, LegacyFileWhoseNameIsTakenStaysAndCountsAsSkipped)
{
    fs::create_directory(root_ / "scph1001");
    // The fills 7 and 9 tell the two files apart, so the checks below show that neither replaced
    // the other.
    write_file(root_ / "scph1001" / "state_80010000_slot00.pst", Bytes(16, 7));
    write_file(root_ / "state_80010000_slot00.pst", Bytes(16, 9));
    testing::internal::CaptureStdout();
    configure();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("migrated 0 legacy .pst (skipped 1)"), std::string::npos);
    EXPECT_EQ(read_file(root_ / "scph1001" / "state_80010000_slot00.pst"), Bytes(16, 7));
    EXPECT_EQ(read_file(root_ / "state_80010000_slot00.pst"), Bytes(16, 9));
    // The marker is written even though a file was left behind, so a later start will not try that
    // file again.
    const Bytes marker = read_file(root_ / ".pst_bios_isolated");
    EXPECT_EQ(std::string(marker.begin(), marker.end()), "korvane-pst-bios-isolated-v1\nmoved=0\nskipped=1\n");
}

TEST_F(SavestateSlots, WithADiscTokenFilesWithoutOneAreCountedNotListed)
{
    fs::create_directories(root_ / "scph1001");
    // An empty marker is enough to stop migration. Without it the migration line could join the
    // output, which is compared whole below.
    write_file(root_ / ".pst_bios_isolated", Bytes{});
    write_file(root_ / "scph1001" / "state_80010000_slot00.pst", Bytes(16, 1));
    write_file(root_ / "scph1001" / "state_80010000_disc1_slot01.pst", Bytes(16, 1));
    savestate_set_disc_scope(2);
    testing::internal::CaptureStdout();
    configure();
    // Only the slot 0 file counts: the other one names a disc, even though it is disc 1 and not
    // the current disc 2.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "korvane: 1 savestate(s) in " + (root_ / "scph1001").string() +
                  " predate per-disc naming and are not listed; nothing in them says which disc they were taken "
                  "on, so rename with the disc token to use one.\n");
    EXPECT_EQ(savestate_slot_exists(0), 0);
}

TEST_F(SavestateSlots, ConfigurationRemovesTemporariesOfAKilledSaveOnly)
{
    fs::create_directories(root_ / "scph1001");
    const fs::path dir = root_ / "scph1001";
    // A temporary's name is a dot, the slot or thumbnail file name, ".tmp." and six characters.
    // "short" has only five.
    write_file(dir / ".state_80010000_slot03.pst.tmp.Ab12Cd", Bytes(10, 1));
    write_file(dir / ".state_80010000_slot03.thumb.tmp.Zz99Yy", Bytes(10, 1));
    write_file(dir / ".state_80010000_slot03.pst.tmp.short", Bytes(10, 1)); // not the writer's pattern
    // The ending is right, but the name has no leading dot and is not a slot file's, so it must
    // survive.
    write_file(dir / "notes.txt.tmp.Ab12Cd", Bytes(10, 1));
    configure();
    EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{".state_80010000_slot03.pst.tmp.short", "notes.txt.tmp.Ab12Cd"}));
}

TEST_F(SavestateSlots, ThumbnailSamplesTheDisplayIntoAFixedHeaderAndPixels)
{
    configure();
    show_display(true);
    std::vector<uint16_t> vram(1024 * 512);
    // Takes bits 16 to 31 of the product, so neighbouring pixels differ and a sample from the
    // wrong place shows up. Pixel 1, for example, is 0x9E37.
    for (size_t i = 0; i < vram.size(); i++)
        vram[i] = (uint16_t)(i * 2654435761u >> 16);
    gr_vram_transfer_in(0, 0, 1024, 512, vram.data());

    ASSERT_EQ(savestate_capture_thumb(3), 1);
    const Bytes file = read_file(thumb_path(3));
    // 12 header bytes plus 128 x 96 pixels of 4 bytes: 12 + 49152 = 49164.
    ASSERT_EQ(file.size(), 49164u);
    EXPECT_EQ(get_u32(file, 0), 0x48545350u); // xxd -l 12 -e: 48545350 00000080 00000060
    EXPECT_EQ(get_u32(file, 4), 0x80u);
    EXPECT_EQ(get_u32(file, 8), 0x60u);
    // Widens a 15-bit pixel to opaque 32-bit colour: red from the low five bits, then green, then
    // blue, each moved to the top of its byte, with bit 15 dropped. 0x9E37 has red 23, green 17
    // and blue 7 and becomes 0xFFB88838.
    auto expected = [&](int x, int y) {
        uint16_t p = vram[(size_t)y * 1024 + x];
        return 0xFF000000u | (p & 31u) << 19 | ((p >> 5) & 31u) << 11 | ((p >> 10) & 31u) << 3;
    };
    // Thumbnail (127, 95) is display pixel (317, 237); (1, 1) is (2, 2).
    EXPECT_EQ(get_u32(file, 12 + 4 * (95 * 128 + 127)), expected(317, 237));
    // The sampled positions are those of a 320x240 picture, rounded down: 127 x 320 / 128 = 317.5
    // gives 317, and 1 x 320 / 128 = 2.5 gives 2.
    EXPECT_EQ(get_u32(file, 12 + 4 * (1 * 128 + 1)), expected(2, 2));

    std::vector<uint32_t> pixels(128 * 96);
    ASSERT_EQ(savestate_read_thumb(3, pixels.data(), 128, 96), 1);
    EXPECT_EQ(pixels[95 * 128 + 127], expected(317, 237));
    // The requested size must equal the stored one; a picture is not scaled or cropped to fit.
    EXPECT_EQ(savestate_read_thumb(3, pixels.data(), 160, 96), 0);

    // With the display off a capture still succeeds and stores opaque black, not the VRAM
    // contents.
    show_display(false);
    ASSERT_EQ(savestate_capture_thumb(3), 1);
    ASSERT_EQ(savestate_read_thumb(3, pixels.data(), 128, 96), 1);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF000000u), 128 * 96);
}

TEST_F(SavestateSlots, ThumbnailsThatAreNotWholeAreNotRead)
{
    configure();
    ASSERT_EQ(savestate_capture_thumb(0), 1);
    const Bytes good = read_file(thumb_path(0));
    std::vector<uint32_t> pixels(128 * 96);
    struct Case {
        const char *name;
        size_t at;
        uint32_t value;
        size_t length;
    };
    // Each row spoils one thing. The last rewrites the correct magic, so only its length is wrong.
    const Case cases[] = {
        {"magic", 0, 0x48545351u, good.size()},
        {"width", 4, 160u, good.size()},
        {"height", 8, 120u, good.size()},
        {"short by one byte", 0, 0x48545350u, good.size() - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the good file afresh for each row, so one row's damage does not carry into the
        // next.
        Bytes bad(good.begin(), good.begin() + (long)c.length);
        put_u32(bad, c.at, c.value);
        write_file(thumb_path(0), bad);
        EXPECT_EQ(savestate_read_thumb(0, pixels.data(), 128, 96), 0);
    }
}

// A thumbnail that cannot be written leaves no older picture behind.
TEST_F(SavestateSlots, ThumbnailThatCannotBeWrittenRemovesTheOldOne)
{
    configure();
    // Puts an older picture in place first; without it the missing file below would prove nothing.
    ASSERT_EQ(savestate_capture_thumb(2), 1);
    {
        // 4096 bytes is well under the 49164 a thumbnail needs. The limit covers the whole
        // process, so the block ends it before the checks.
        FileSizeLimit limit(4096);
        EXPECT_EQ(savestate_capture_thumb(2), 0);
    }
    EXPECT_FALSE(fs::exists(thumb_path(2)));
    EXPECT_EQ(folder_entries(root_ / "scph1001"), std::vector<std::string>{}); // no temporary either
}

TEST_F(SavestateSlots, SlotFilesAreReadCheckedAndReplacedWhole)
{
    configure();
    char reason[256];
    EXPECT_EQ(savestate_slot_exists(1), 0);
    EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");

    paint(5);
    const Bytes container = save_compressed();
    ASSERT_EQ(savestate_write_slot(1, container.data(), container.size()), 1);
    EXPECT_EQ(read_file(slot_path(1)), container);
    EXPECT_EQ(savestate_slot_exists(1), 1);
    EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 1);
    uint8_t *data = nullptr;
    size_t len = 0;
    // The buffer belongs to the caller, who releases it with free().
    ASSERT_EQ(savestate_read_slot(1, &data, &len), 1);
    EXPECT_EQ(Bytes(data, data + len), container);
    free(data);

    // A file from another BIOS is named by the check.
    savestate_configure(root_.c_str(), kBios + 1, kEntry, "scph1001", 0);
    // The token is unchanged, so the path still leads to the same file and only the checksum
    // differs.
    EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason).find("bios="), std::string::npos) << reason;
    configure();

    // A write that fails keeps the slot's earlier container.
    Bytes larger(container.size() + 100000, 0x5A);
    testing::internal::CaptureStderr();
    {
        // The limit lies above the old container's size but below the new one's, which is 100000
        // bytes larger, so the write can begin but not finish.
        FileSizeLimit limit(container.size() + 4096);
        EXPECT_EQ(savestate_write_slot(1, larger.data(), larger.size()), 0);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("savestate: write_slot fwrite('" + slot_path(1).string() +
                                                         "')"),
              std::string::npos);
    EXPECT_EQ(read_file(slot_path(1)), container);
    // A folder where a slot file goes: the replacement is never begun.
    std::filesystem::create_directory(slot_path(2));
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_write_slot(2, container.data(), container.size()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("savestate: write_slot open('" + slot_path(2).string() +
                                                         "') failed: Is a directory\n"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(slot_path(2)));

    // Empty files do not count; neither does a slot past 11.
    write_file(slot_path(4), Bytes{});
    EXPECT_EQ(savestate_slot_exists(4), 0);
    // Starts at a nonzero value so that the 0 below shows the call clears the time even when it
    // fails.
    time_t when = 123;
    EXPECT_EQ(savestate_slot_mtime(4, &when), 0);
    EXPECT_EQ(when, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_write_slot(12, container.data(), container.size()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("savestate: write_slot=12 failed (not configured / bad slot)"),
              std::string::npos);
}
