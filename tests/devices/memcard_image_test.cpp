// Memory-card image files: binding, creation, flushing, import and rebind.
#include <sys/stat.h>
#include <unistd.h>

#include "sio_fixture.h"
#include "tests/config/temp_dir.h"

using namespace sio_test;

namespace {

// Runs the memory-card file layer against real files in a temporary directory and checks both what
// the calls report and what is left on disk. A test binds the two card slots through memcard_init
// or memcard_init_slots, then flushes, imports, rebinds or reads, and compares the file with the
// bytes it expects. The slots are state of the process, not of the fixture, so a later init call
// within a test replaces the earlier binding. The rule behind most cases is that a file which is
// not a usable card is refused and left as it was.
class MemcardFiles : public SioFixture {
  protected:
    SioTempDir dir;

    static std::vector<uint8_t> frame_of(uint8_t value) { return std::vector<uint8_t>(128, value); }

    static int32_t dirty(int slot)
    {
        // Starts at -1 so that a call which stores nothing cannot pass for clean (0) or dirty (1).
        int32_t d = -1;
        memcard_debug_info(slot, nullptr, nullptr, nullptr, &d);
        return d;
    }
};

TEST_F(MemcardFiles, StartUpCreatesFormattedCardsInANewFolder)
{
    // Neither "saves" nor "cards" exists yet, so start-up has to create both levels before it can
    // place the files.
    const std::string folder = dir.file("saves/cards");
    memcard_init_slots(folder.c_str(), nullptr);
    for (const char *name : {"card1.mcd", "card2.mcd"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> img = read_file(folder + "/" + name);
        ASSERT_EQ(img.size(), 131072u);
        EXPECT_EQ(img[0], 'M');
        EXPECT_EQ(img[1], 'C');
        // The last byte of a frame is the XOR of the 127 before it: 'M' ^ 'C' is 0x4D ^ 0x43 =
        // 0x0E, and the zero bytes add nothing.
        EXPECT_EQ(img[127], 0x0E);
        EXPECT_EQ(img[128], 0xA0);
        // The free mark 0xA0 and the two 0xFF bytes at 136 and 137 give 0xA0 ^ 0xFF ^ 0xFF = 0xA0.
        EXPECT_EQ(img[255], 0xA0);
        EXPECT_EQ(img[136], 0xFF);
        EXPECT_EQ(img[137], 0xFF);
        EXPECT_EQ(img[16 * 128], 0xFF) << "broken-frame list";
        EXPECT_EQ(img[16 * 128 + 127], 0x00);
        // Frame 63 starts at 63 * 128 = 8064 and ends the first 8192-byte block.
        EXPECT_TRUE(std::equal(img.begin() + 8064, img.begin() + 8192, img.begin())) << "frame 63 copies frame 0";
        // The other 15 blocks hold save data and start out filled with 0xFF.
        EXPECT_TRUE(std::all_of(img.begin() + 8192, img.end(), [](uint8_t b) { return b == 0xFF; }));
    }
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 1);
    // Valid slots are 0 and 1; an index past them answers absent.
    EXPECT_EQ(memcard_is_present(2), 0);
}

TEST_F(MemcardFiles, FileOfTheWrongSizeLeavesTheSlotAbsentAndTheFileAlone)
{
    // One byte short, one byte over, and empty. The empty file matters because it exists: only a
    // missing file may be created and formatted.
    for (size_t size : {size_t(131071), size_t(131073), size_t(0)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> junk(size, 0x5A);
        write_file(dir.file("card1.mcd"), junk);
        testing::internal::CaptureStderr();
        memcard_init(dir.path().c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(memcard_is_present(0), 0);
        // A bad file in one slot must not keep the other slot from getting its card.
        EXPECT_EQ(memcard_is_present(1), 1);
        EXPECT_EQ(read_file(dir.file("card1.mcd")), junk);
        EXPECT_NE(err.find("not a memory card image"), std::string::npos) << err;
        memcard_flush_all();
        EXPECT_EQ(read_file(dir.file("card1.mcd")), junk) << "the exit flush leaves it too";
    }
}

TEST_F(MemcardFiles, ExistingFileThatCannotBeOpenedIsNeverReplaced)
{
    // A symbolic link loop fails to open with something other than "missing".
    const std::string card1 = dir.file("card1.mcd");
    // The target is relative to the link's own folder, so the link points at itself and opening it
    // fails with ELOOP. ENOENT is the error that lets start-up create a card, so any other error
    // has to leave the path alone.
    ASSERT_EQ(symlink("card1.mcd", card1.c_str()), 0);
    testing::internal::CaptureStderr();
    memcard_init(dir.path().c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0);
    struct stat st;
    // lstat looks at the link itself; stat would follow the loop and fail.
    ASSERT_EQ(lstat(card1.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "still the player's link";
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;

    // A card the player may not read: root reads any file, so the start-up
    // runs as an ordinary user in a child.
    const std::string card2 = dir.file("card2.mcd");
    // The size is right, so the missing read permission is the one reason left to refuse this
    // file.
    std::vector<uint8_t> saves(131072, 0x33);
    write_file(card2, saves);
    chmod(card2.c_str(), 0);
    EXPECT_TRUE(run_in_child(
        dir.path(),
        [&] {
            memcard_init(dir.path().c_str());
            memcard_flush_all();
            return memcard_is_present(1) == 0;
        },
        true));
    // Permission comes back before the comparison, or read_file could not open the card when the
    // tests run as an ordinary user.
    chmod(card2.c_str(), 0600);
    EXPECT_EQ(read_file(card2), saves);
}

TEST_F(MemcardFiles, OverLongPathsAreRefusedNotCut)
{
    // A folder deep enough that the first 511 characters of the card path
    // name a file that could be created there.
    const std::filesystem::path deep = dir.path() / std::string(200, 'a') / std::string(100, 'b');
    std::filesystem::create_directories(deep);
    // The folder part is the temporary path plus 302 characters, so a cut at 511 would fall among
    // the 'c's and leave a short, valid file name inside deep. That is why deep must still be
    // empty afterwards.
    const std::string path = (deep / std::string(300, 'c')).string();
    ASSERT_GT(path.size(), 511u);
    // The fields are path and enable for slot 0, then the same for slot 1. Slot 1 is off, so the
    // message comes from slot 0.
    MemcardSlotOptions opts = {path.c_str(), 1, nullptr, 0};
    testing::internal::CaptureStderr();
    memcard_init_slots(nullptr, &opts);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_TRUE(std::filesystem::is_empty(deep)) << "nothing created under a cut name";
    EXPECT_NE(err.find("too long"), std::string::npos) << err;

    // This folder is the temporary path plus 503 characters, and "/card1.mcd" adds ten more, so
    // the card paths of both slots pass 511.
    const std::string long_folder = (deep / std::string(200, 'd')).string();
    testing::internal::CaptureStderr();
    memcard_init_slots(long_folder.c_str(), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_is_present(1), 0);
    EXPECT_NE(err.find("too long"), std::string::npos) << err;
}

TEST_F(MemcardFiles, SlotOptionsChooseFilesAndEnables)
{
    memcard_init(dir.path().c_str()); // both files exist now
    const std::string own = dir.file("mine.mcd");
    MemcardSlotOptions opts = {own.c_str(), 1, nullptr, 0};
    // No folder is given, so slot 0 depends on its explicit path alone, and mine.mcd is created
    // there because it does not exist yet.
    memcard_init_slots(nullptr, &opts);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(read_file(own).size(), 131072u) << "explicit path used as given";
    EXPECT_EQ(memcard_is_present(1), 0) << "disabled even though card2.mcd exists";
}

TEST_F(MemcardFiles, SummaryCountsUsedBlocks)
{
    memcard_init(dir.path().c_str());
    std::vector<uint8_t> img = read_file(dir.file("card1.mcd"));
    // Directory frame n describes block n, so block 3 is marked at byte 384. The frame's checksum
    // byte is left as it was, and the file still has to count as formatted with one used block.
    img[3 * 128] = 0x51; // block 3 in use
    write_file(dir.file("used.mcd"), img);
    write_file(dir.file("short.mcd"), std::vector<uint8_t>(1000, 'M'));

    const struct {
        const char *name;
        int opened, formatted, used;
        int64_t bytes;
    } cases[] = {
        {"card1.mcd", 1, 1, 0, 131072},
        {"used.mcd", 1, 1, 1, 131072},
        {"short.mcd", 1, 0, 0, 1000},
        {"missing.mcd", 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemcardSummary s;
        // The call returns 0 even for a missing file; file_opened tells the cases apart. The -1
        // below is for a null result pointer.
        ASSERT_EQ(memcard_summary_path(dir.file(c.name).c_str(), &s), 0);
        EXPECT_EQ(s.file_opened, c.opened);
        EXPECT_EQ(s.formatted, c.formatted);
        EXPECT_EQ(s.used_blocks, c.used);
        EXPECT_EQ(s.total_blocks, 15);
        EXPECT_EQ(s.bytes_read, c.bytes);
        // The array starts at block 1, so block 3 is entry 2.
        EXPECT_EQ(s.block_used[2], c.used ? 1 : 0);
    }
    EXPECT_EQ(memcard_summary_path("x", nullptr), -1);
}

TEST_F(MemcardFiles, FormatFileCreateOnlyNeverReplacesAnExistingFile)
{
    const std::string path = dir.file("card1.mcd");
    // Formatting in memory gives the reference that the file on disk must match byte for byte.
    std::vector<uint8_t> fresh(MEMCARD_IMAGE_BYTES);
    memcard_format(fresh.data());
    ASSERT_EQ(memcard_format_file(path.c_str(), 1), 0);
    EXPECT_EQ(read_file(path), fresh);

    const std::vector<uint8_t> other(1000, 'x');
    write_file(path, other);
    // With create-only set, -2 means the file already exists, while -1 below means it could not be
    // written.
    EXPECT_EQ(memcard_format_file(path.c_str(), 1), -2);
    EXPECT_EQ(read_file(path), other);
    EXPECT_EQ(memcard_format_file(path.c_str(), 0), 0);
    EXPECT_EQ(read_file(path), fresh);
    // The parent folder is not created here, unlike at start-up.
    EXPECT_EQ(memcard_format_file(dir.file("missing/card2.mcd").c_str(), 1), -1);
}

// A FIFO named as a card is refused without waiting for a writer, both by the
// launcher's summary and by a slot bound to it, and is left in place.
TEST_F(MemcardFiles, FifoAsACardIsRefusedWithoutBlocking)
{
    const std::string fifo = dir.file("pipe.mcd");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MemcardSummary s;
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // blocking open would show up as a hang rather than a failed check.
    ASSERT_EQ(memcard_summary_path(fifo.c_str(), &s), 0);
    EXPECT_EQ(s.file_opened, 0);
    EXPECT_EQ(s.bytes_read, 0);

    MemcardSlotOptions opts = {fifo.c_str(), 1, nullptr, 0};
    testing::internal::CaptureStderr();
    memcard_init_slots(nullptr, &opts);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_NE(err.find("memcard: cannot open " + fifo), std::string::npos) << err;
    struct stat st;
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(MemcardFiles, FailedFlushIsReportedKeptDirtyAndRetried)
{
    const std::filesystem::path sub = dir.path() / "sub";
    std::filesystem::create_directories(sub);
    const std::string card = (sub / "card1.mcd").string();
    MemcardSlotOptions opts = {card.c_str(), 1, nullptr, 0};
    memcard_init_slots(nullptr, &opts);
    ASSERT_EQ(memcard_is_present(0), 1);

    // The folder disappears behind a plain file: no write can succeed.
    std::filesystem::rename(sub, dir.path() / "away");
    // With a plain file in the folder's place, opening the card path fails with ENOTDIR even for
    // root, which would ignore a removed write permission.
    write_file(sub.string(), {1, 2, 3});
    // The sector write still returns 0 because it changes the image in memory; the disk error
    // first shows at the flush.
    ASSERT_EQ(memcard_write_sector(0, 5, frame_of(0x42).data()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(memcard_flush(0), -1);
    EXPECT_EQ(memcard_flush_all(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    // The flag must survive the failure, since the retry below writes the frame because of it.
    EXPECT_EQ(dirty(0), 1);
    EXPECT_NE(err.find("cannot save card 1"), std::string::npos) << err;
    // Two flushes failed, yet the first and last match are the same one, so the message was
    // printed once.
    EXPECT_EQ(err.find("cannot save card 1"), err.rfind("cannot save card 1")) << "reported once per failure";

    // The plain file has to go first, because a directory cannot be renamed over it.
    std::filesystem::remove(sub);
    std::filesystem::rename(dir.path() / "away", sub);
    testing::internal::CaptureStderr();
    EXPECT_EQ(memcard_flush(0), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dirty(0), 0);
    EXPECT_EQ(read_file(card)[5 * 128 + 17], 0x42);
    EXPECT_EQ(memcard_flush_all(), 0) << "nothing left to write";
}

TEST_F(MemcardFiles, ImportReportsAFailedWriteAndKeepsTheCard)
{
    const std::filesystem::path sub = dir.path() / "sub";
    std::filesystem::create_directories(sub);
    const std::string card = (sub / "card1.mcd").string();
    MemcardSlotOptions opts = {card.c_str(), 1, nullptr, 0};
    memcard_init_slots(nullptr, &opts);
    // Filled with 0x77, which cannot be confused with the 'M' of the formatted card.
    std::vector<uint8_t> other(131072, 0x77);

    std::filesystem::rename(sub, dir.path() / "away");
    write_file(sub.string(), {1});
    testing::internal::CaptureStderr();
    EXPECT_EQ(memcard_import_raw(0, other.data()), -1);
    testing::internal::GetCapturedStderr();
    uint8_t head[2];
    memcard_debug_info(0, nullptr, head, nullptr, nullptr);
    EXPECT_EQ(head[0], 'M') << "the card in the slot is unchanged";
    // A failed import must not leave its bytes pending, or a later flush would write an image the
    // caller was told had been refused.
    EXPECT_EQ(dirty(0), 0) << "nothing to write behind the player's back later";

    std::filesystem::remove(sub);
    std::filesystem::rename(dir.path() / "away", sub);
    EXPECT_EQ(memcard_import_raw(0, other.data()), 0);
    EXPECT_EQ(read_file(card), other);
    EXPECT_EQ(memcard_import_raw(1, other.data()), -1) << "unbound slot";
}

TEST_F(MemcardFiles, RebindToAFolderNeverReplacesAnExistingCard)
{
    memcard_init(dir.path().c_str());
    const std::filesystem::path other = dir.path() / "other";
    std::filesystem::create_directories(other);
    // A file of the right size that could be bound as a card, so the refusal is about its being
    // there already.
    std::vector<uint8_t> theirs(131072, 0x21);
    write_file((other / "card2.mcd").string(), theirs);
    testing::internal::CaptureStderr();
    // The result is -1 if either slot could not move, although slot 0 has moved. Callers cannot
    // read -1 as "nothing changed".
    EXPECT_EQ(memcard_rebind_dir(other.c_str()), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file((other / "card2.mcd").string()), theirs);
    EXPECT_EQ(read_file((other / "card1.mcd").string()).size(), 131072u) << "card 1 moved";
    const char *path = nullptr;
    memcard_debug_info(1, &path, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(path), dir.file("card2.mcd")) << "card 2 stays where it was";
}

TEST_F(MemcardFiles, NewCardsFollowTheUmaskAndSavesKeepThePlayersMode)
{
    // The umask belongs to the whole process, so it is put back as soon as the files exist. New
    // files get 0666 & ~027 = 0640.
    mode_t old_mask = umask(027);
    memcard_init(dir.path().c_str());
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(stat(dir.file("card1.mcd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // chmod ignores the umask, and 0604 differs from the 0640 of a new card, so a save that
    // replaced the file without carrying its mode over would be noticed.
    chmod(dir.file("card1.mcd").c_str(), 0604);
    ASSERT_EQ(memcard_write_sector(0, 1, frame_of(1).data()), 0);
    ASSERT_EQ(memcard_flush(0), 0);
    ASSERT_EQ(stat(dir.file("card1.mcd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST_F(MemcardFiles, DebugReadIsClampedToTheImage)
{
    memcard_init(dir.path().c_str());
    std::vector<uint8_t> out(64, 0);
    // Ten bytes remain before the end, so 10 of the 64 requested are copied and the count is
    // returned. Starting exactly at the end gives 0, not an error.
    EXPECT_EQ(memcard_debug_read_buffer(0, 131072 - 10, 64, out.data()), 10);
    EXPECT_EQ(out[9], 0xFF);
    EXPECT_EQ(memcard_debug_read_buffer(0, 131072, 64, out.data()), 0);
    // 131072 / 128 = 1024 frames, so the last valid number is 1023.
    EXPECT_EQ(memcard_read_sector(0, 1024, out.data()), -1);
    EXPECT_EQ(memcard_write_sector(3, 0, out.data()), -1);
}

} // namespace
