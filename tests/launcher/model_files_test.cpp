// The launcher model's text and file helpers.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "launcher/model_files.h"
#include "launcher_fixture.h"
#include "temp_cwd.h"

using namespace launcher_test;

namespace {

// These tests pin down the launcher's text and file helpers: case-insensitive compare, bounded
// copy, path stem, whole-file read and file copy. The text tests run tables of inputs that include
// null, empty and cut-off cases. The file tests construct a TempCwd before their first write,
// because they use relative names from then on. The copy tests check both the destination's bytes
// and the folder listing, so a stray work file fails them as surely as a damaged copy. Two failure
// cases run the copy in a child process and bring its result back as a status number.
TEST(LpsStreqCi, FoldsOnlyAsciiLettersAndRefusesANullText)
{
    struct Case {
        const char *a;
        const char *b;
        bool equal;
    } cases[] = {
        {"PlayStation", "PLAYSTATION", true},
        {"", "", true},
        {nullptr, "", false},
        {nullptr, nullptr, false},
        {"", nullptr, false},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"@[\\]^", "`{|}~", false}, // differ only in the bit that folds letters
        {"\xC3\x89", "\xC3\xA9", false}, // É and é: not ASCII, not folded
    };
    for (const Case &c : cases) {
        // Null is replaced by a word here because building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(lps_streq_ci(c.a, c.b), c.equal);
    }
}

TEST(SafeCopy, CutsBeforeACharacterItWouldSplitAndAlwaysTerminates)
{
    const char *euro = "ab\xE2\x82\xAC"; // "ab€": € takes three bytes
    const char *grin = "a\xF0\x9F\x98\x80"; // "a😀": four bytes
    struct Case {
        const char *source;
        size_t capacity;
        const char *want;
    } cases[] = {
        {euro, 4, "ab"},   // room for 3 bytes: the cut falls inside €
        {euro, 5, "ab"},
        {euro, 6, euro},   // exact fit
        {euro, 3, "ab"},
        {grin, 5, "a"},    // room for 4 bytes: the cut falls inside the emoji
        {grin, 6, grin},
        {"hello", 1, ""},
        {"hello", 3, "he"},
        {nullptr, 8, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source ? c.source : "(null)") + " into " + std::to_string(c.capacity));
        char out[16];
        // The fill keeps a zero byte already in the buffer from passing for the terminator
        // safe_copy has to write.
        std::memset(out, 'x', sizeof out);
        safe_copy(out, c.capacity, c.source);
        EXPECT_STREQ(out, c.want);
    }
    // With capacity 0 there is no room even for the terminator, so the buffer has to keep its old
    // text.
    char untouched[4] = "abc";
    safe_copy(untouched, 0, "zzz");
    EXPECT_STREQ(untouched, "abc");
}

TEST(LmPathStem, DropsFolderAndLastExtensionAndLowerCases)
{
    struct Case {
        const char *path;
        const char *want;
    } cases[] = {
        {"/games/psx/Disc 1 (USA).BIN", "disc 1 (usa)"},
        {"Disc 1 (USA).BIN", "disc 1 (usa)"},
        {"C:\\Games\\Game.CUE", "game"},
        {"/a/b/.cfg", ".cfg"},
        {"NoExtension", "noextension"},
        {"dir.v2/File", "file"},
        {"archive.tar.GZ", "archive.tar"},
        {"folder/", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        // lm_path_stem is given no capacity, so the caller's buffer must have this exact size.
        char out[LM_PATH_STEM_BYTES];
        std::memset(out, 'x', sizeof out);
        lm_path_stem(c.path, out);
        EXPECT_STREQ(out, c.want);
    }
}

TEST(LmPathStem, KeepsAtMost127BytesAndNeverSplitsACharacter)
{
    char out[LM_PATH_STEM_BYTES];
    const std::string long_name(200, 'A');
    lm_path_stem(("/x/" + long_name + ".iso").c_str(), out);
    EXPECT_EQ(std::string(out), std::string(127, 'a'));

    // 126 letters then é: the 127-byte cut falls inside é.
    const std::string accented = std::string(126, 'A') + "\xC3\x89" + "B.bin";
    // Counting from zero, é fills bytes 126 and 127. Keeping 127 bytes would leave a lone \xC3 at
    // the end, so the stem stops one byte below the limit.
    lm_path_stem(accented.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(126, 'a'));
}

TEST(LmReadWholeFile, GivesABufferForAnEmptyFileAndNothingOnFailure)
{
    TempCwd cwd;
    write_file("empty.bin", {});
    write_file("data.bin", {1, 2, 3, 0, 5});

    uint8_t *bytes = nullptr;
    // Starts non-zero so that the 0 expected below must have been written by the call.
    size_t length = 99;
    ASSERT_TRUE(lm_read_whole_file("empty.bin", &bytes, &length));
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    // The caller owns the buffer and releases it with free, even when the length is 0.
    std::free(bytes);

    ASSERT_TRUE(lm_read_whole_file("data.bin", &bytes, &length));
    // The zero byte in the data shows that the length comes from the file and not from a
    // terminator.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), (std::vector<uint8_t>{1, 2, 3, 0, 5}));
    std::free(bytes);

    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    std::filesystem::create_directory("folder");
    for (const char *path : {"missing.bin", "folder", "pipe", ""}) {
        SCOPED_TRACE(path);
        uint8_t sentinel = 0;
        // Both outputs hold recognisable values before the call, so a failure that touches either
        // one shows. The pointer refers to a stack variable here and must not be freed.
        bytes = &sentinel;
        length = 7;
        EXPECT_FALSE(lm_read_whole_file(path, &bytes, &length)); // a FIFO is refused, never waited on
        EXPECT_EQ(bytes, &sentinel);
        EXPECT_EQ(length, 7u);
    }
}

// Byte i is i * 31 + seed, cut to eight bits: seed 1 gives 1, 32, 63, and i = 9 gives 280, stored
// as 24. The sequence repeats every 256 bytes, and two different seeds differ at every position.
std::vector<uint8_t> pattern(size_t length_bytes, uint8_t seed)
{
    std::vector<uint8_t> bytes(length_bytes);
    for (size_t i = 0; i < length_bytes; i++)
        bytes[i] = static_cast<uint8_t>(i * 31 + seed);
    return bytes;
}

TEST(LmCopyFile, ReplacesTheDestinationWithTheWholeSource)
{
    TempCwd cwd;
    const auto source = pattern(20000, 1); // more than two 8,192-byte chunks
    write_file("save.srm", source);
    write_file("save.srm.bak", pattern(50000, 9)); // longer: the copy must not keep its tail
    EXPECT_TRUE(lm_copy_file("save.srm", "save.srm.bak"));
    EXPECT_EQ(read_file("save.srm.bak"), source);

    EXPECT_TRUE(lm_copy_file("save.srm", "fresh.bak"));
    EXPECT_EQ(read_file("fresh.bak"), source);
    EXPECT_EQ(folder_names("."), (std::vector<std::string>{"fresh.bak", "save.srm", "save.srm.bak"}));
}

TEST(LmCopyFile, ReportsAMissingSourceAndLeavesTheDestination)
{
    TempCwd cwd;
    write_file("old.bak", {7, 7, 7});
    // Covers a missing source, an empty destination name and a null source; the checks below show
    // that none of them changed or added a file.
    EXPECT_FALSE(lm_copy_file("missing.srm", "old.bak"));
    EXPECT_FALSE(lm_copy_file("old.bak", ""));
    EXPECT_FALSE(lm_copy_file(nullptr, "old.bak"));
    EXPECT_EQ(read_file("old.bak"), (std::vector<uint8_t>{7, 7, 7}));
    EXPECT_EQ(folder_names("."), std::vector<std::string>{"old.bak"});
}

// Distinct from 0 and from the 1 that the size-limit child returns when it cannot set its limit,
// so a setup failure is not taken for a copy result.
constexpr int kCopyFailed = 10;
constexpr int kCopyReportedSuccess = 11;

TEST(LmCopyFile, ReportsAFolderWithoutWritePermissionAndLeavesTheDestination)
{
    TempCwd cwd;
    const auto old_save = pattern(3000, 5);
    write_file("save.srm", pattern(20000, 2));
    std::filesystem::create_directory("locked");
    write_file("locked/save.bak", old_save);
    // The children below may run as another user: they must reach the files.
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_EQ(chmod("save.srm", 0644), 0);
    ASSERT_EQ(chmod("locked/save.bak", 0644), 0);
    // Mode 0555 still lets the child list and enter the folder, but an unprivileged process can't
    // create, rename or delete an entry in it.
    ASSERT_EQ(chmod("locked", 0555), 0);

    int status = run_unprivileged([] {
        return lm_copy_file("save.srm", "locked/save.bak") ? kCopyReportedSuccess : kCopyFailed;
    });
    // Restored before the skip and the checks, so the folder is writable again whichever way the
    // test ends.
    chmod("locked", 0755);
    if (status == kCannotDropPrivileges)
        GTEST_SKIP() << "running as root and cannot switch to an unprivileged user to test a permission";
    EXPECT_EQ(status, kCopyFailed);
    EXPECT_EQ(read_file("locked/save.bak"), old_save);
    EXPECT_EQ(folder_names("locked"), std::vector<std::string>{"save.bak"});
}

TEST(LmCopyFile, ReportsAWriteCutShortByTheFileSizeLimitAndLeavesTheDestination)
{
    TempCwd cwd;
    const auto old_save = pattern(3000, 5);
    write_file("save.srm", pattern(20000, 3));
    write_file("save.bak", old_save);
    // The signal setting and the size limit apply to a whole process, so they are changed in a
    // child and the test runner keeps its own.
    int status = run_in_child([] {
        signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead of killing
        // 8,192 bytes is below the 20,000-byte source, so the full copy can't be written, while
        // the 3,000-byte old save shows whether the destination survived.
        struct rlimit limit = {8192, 8192};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 1;
        return lm_copy_file("save.srm", "save.bak") ? kCopyReportedSuccess : kCopyFailed;
    });
    EXPECT_EQ(status, kCopyFailed);
    EXPECT_EQ(read_file("save.bak"), old_save);
    EXPECT_EQ(folder_names("."), (std::vector<std::string>{"save.bak", "save.srm"}));
}

} // namespace
