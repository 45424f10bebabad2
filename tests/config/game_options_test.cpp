// game_options.toml reader, the values file, the exit save and the state report.
#include "config/game_options.h"

#include "core/fatal_halt.h"
#include "core/memory.h"
#include "temp_dir.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KorvaneV4 {
namespace {

// Tests the option code in two halves, each against a fresh scratch folder. The first fixture
// writes TOML text and turns it into a list of options or an error text. The second skips the TOML
// and arms options directly, then checks what a guest store gets back, what the JSON report says
// and what the exit save writes. Arming reads the values file, so a test writes that file first,
// and a save needs the guest marked as started. The armed options and guest RAM are process-wide,
// so the second fixture clears both around each test.
class GameOptionsFile : public TempDirTest {
protected:
    std::vector<GameOption> load(const std::string &text)
    {
        write(path("game_options.toml"), text);
        return load_game_options(path("game_options.toml"));
    }
    // The loaded list is dropped because just the exception text matters here. Input that loads
    // without trouble shows up as "(no error)", which the looser checks below compare against.
    std::string error_of(const std::string &text)
    {
        return error_of_call([&] { load(text); });
    }
};

TEST_F(GameOptionsFile, ReadsOptionsInFileOrderWithRanges)
{
    EXPECT_TRUE(load_game_options(path("missing.toml")).empty());
    EXPECT_TRUE(load("[other]\nx = 1\n").empty());
    // The three entries differ on purpose: addresses come with and without the 0x prefix, and the
    // ranges are max alone, min alone, and both ends negative.
    auto opts = load("[[option]]\nname = \"lives\"\naddr = \"0x800A0010\"\nsize = 1\nmax = 5\n"
                     "[[option]]\nname = \"volume\"\naddr = \"A0012\"\nsize = 2\nmin = 3\ninit_store_pc = \"80011234\"\n"
                     "[[option]]\nname = \"speed\"\naddr = \"0x10\"\nsize = 1\nmin = -4\nmax = -1\n");
    ASSERT_EQ(opts.size(), 3u);
    EXPECT_EQ(opts[0].name, "lives");
    EXPECT_EQ(opts[0].address, 0x800A0010u);
    // A max alone is enough for a range, and the absent min then counts as 0, so lives accepts 0
    // to 5.
    EXPECT_TRUE(opts[0].has_range);
    EXPECT_EQ(opts[0].min, 0);
    EXPECT_EQ(opts[0].max, 5);
    EXPECT_EQ(opts[1].size, 2);
    EXPECT_FALSE(opts[1].has_range);  // min without max is no range
    EXPECT_EQ(opts[1].init_store_pc, 0x80011234u);
    EXPECT_EQ(opts[2].min, -4);
}

TEST_F(GameOptionsFile, ProblemsThrowWithTheOptionName)
{
    EXPECT_EQ(error_of("[[option]]\nname = \"x\"\naddr = \"0x10\"\nsize = 3\n"),
              "game_options [[option]] 'x' size must be 1 or 2: 3");
    EXPECT_EQ(error_of("[[option]]\nname = \"x\"\naddr = \"0x10\"\nsize = 1\nmin = 4\nmax = 2\n"),
              "game_options 'x' max (2) < min (4)");
    // The tail "(stoul)" is the text that the standard library puts in the exception from
    // std::stoul, so this exact match also depends on the library in use.
    EXPECT_EQ(error_of("[[option]]\nname = \"x\"\naddr = \"zz\"\nsize = 1\n"),
              "config field 'game_options [[option]] 'x' addr': expected hex string, got 'zz' (stoul)");
    // From here on it matters just that something is thrown: a number where addr needs a string,
    // an entry with no name, option given as a plain value instead of an array of tables, and a
    // header with a missing bracket.
    EXPECT_NE(error_of("[[option]]\nname = \"x\"\naddr = 16\nsize = 1\n"), "(no error)");
    EXPECT_NE(error_of("[[option]]\naddr = \"10\"\nsize = 1\n"), "(no error)");
    EXPECT_NE(error_of("option = 1\n"), "(no error)");
    EXPECT_NE(error_of("[[option]\n"), "(no error)");
}

TEST_F(GameOptionsFile, AFifoIsRefusedNotWaitedOn)
{
    // A plain open of a FIFO for reading blocks until a writer turns up, and none does here, so
    // the file type has to be found out without such an open.
    ASSERT_EQ(::mkfifo(path("game_options.toml").c_str(), 0600), 0);
    EXPECT_TRUE(in_child([&] {
        return error_of_call([&] { load_game_options(path("game_options.toml")); }) ==
               "cannot read " + path("game_options.toml").string() + ": not a regular file";
    }));
}

TEST_F(GameOptionsFile, ValuesPathKeepsTheGameIdInsideTheFolder)
{
    EXPECT_EQ(game_options_values_path("/s", "SLUS-01234_a"), std::filesystem::path("/s/SLUS-01234_a.options"));
    // An empty id would leave a file called just ".options", so the stem falls back to "game".
    EXPECT_EQ(game_options_values_path("/s", ""), std::filesystem::path("/s/game.options"));
    // Each character outside letters, digits, '-' and '_' becomes one underscore. The leading
    // "../../" therefore turns into six of them, and with no slash or dot left the id can't climb
    // out of the folder.
    EXPECT_EQ(game_options_values_path("/s", "../../etc/x y"), std::filesystem::path("/s/______etc_x_y.options"));
}

class GameOptionsStore : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        game_options_reset();
        // Saves and the report's "cur" field read guest RAM, so bytes left by an earlier test
        // would change both.
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    }
    void TearDown() override
    {
        // The loop below covers 64 bytes, up to 0x8001003F. A new test that puts options or writes
        // further up has to widen it, or its bytes stay behind for tests outside this fixture.
        game_options_reset();
        for (uint32_t a = 0x80010000; a < 0x80010040; a++)  // the guest bytes the options here live in
            psx_write_byte(a, 0);
        TempDirTest::TearDown();
    }
    // The vectors run in parallel and must have equal length, since the count comes from addrs
    // alone. Leaving vmin and vmax null arms the options without limits. The vectors are gone once
    // this returns, before any query runs.
    void arm(std::vector<uint32_t> addrs, std::vector<uint8_t> sizes, std::vector<const char *> names,
             const int32_t *vmin = nullptr, const int32_t *vmax = nullptr)
    {
        game_options_configure(path("g.options").c_str(), addrs.data(), sizes.data(), names.data(), vmin, vmax,
                               static_cast<int>(addrs.size()));
    }
    // Runs a child that arms one option, starts the guest, registers the exit
    // save and ends through `finish`; returns the values file afterwards.
    template <typename Finish>
    static std::string run_child_and_read(const std::filesystem::path &dir, Finish finish)
    {
        // The work happens in a forked child because `finish` ends the process, which would
        // otherwise take the whole test program with it. `finish` must not return: the child would
        // then run on into the parent's half of this function.
        const std::string values = (dir / "g.options").string();
        pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(dir.c_str()) != 0)
                ::_exit(3);
            const uint32_t addr = 0x80010000;
            const uint8_t size = 1;
            const char *name = "volume";
            game_options_configure(values.c_str(), &addr, &size, &name, nullptr, nullptr, 1);
            game_options_note_guest_started();
            // std::exit runs atexit handlers, so a child that ends that way saves 0x55, which is
            // 85. The two callers differ just in whether this handler gets to write.
            std::atexit(game_options_save_now);
            psx_write_byte(addr, 0x55);
            finish();
        }
        // The exit status is collected but not judged. The wait is what matters, as the file may
        // be read once the child has finished with it.
        int status = 0;
        ::waitpid(child, &status, 0);
        return read(values);
    }
    std::string json()
    {
        // A longer report is cut to 3071 characters plus the terminator, so a test that looks near
        // the end must keep its report below that.
        char buf[3072];
        game_options_debug_json(buf, sizeof buf);
        return buf;
    }
};

TEST_F(GameOptionsStore, ValuesFileLinesAreMatchedByExactNameAndRange)
{
    // "lives =4" has a space before the '=', so its name is "lives " and matches nothing, leaving
    // lives at 3. Numbers follow C prefixes: 0x10 is 16 and 010 is octal 8. The line limit=70000
    // is above 65535, so it is counted as rejected and the earlier 9 stands.
    write(path("g.options"), "# c\nformat_version=1\nlives=3\nlives =4\nspeed=0x10\nmode=010\nlimit=9\nlimit=70000\n");
    const int32_t vmin[] = {INT32_MIN, INT32_MIN, INT32_MIN, 0};
    const int32_t vmax[] = {INT32_MAX, INT32_MAX, INT32_MAX, 65535};
    arm({0x80010000, 0x80010004, 0x80010008, 0x8001000C}, {1, 1, 1, 2}, {"lives", "speed", "mode", "limit"}, vmin,
        vmax);
    // The second argument is the value the guest is about to store, and the result is what should
    // be stored instead. Seeing 99 again would mean that no loaded value was applied.
    EXPECT_EQ(psx_game_option_store(0x00010000, 99), 3u);  // any address view matches
    EXPECT_EQ(psx_game_option_store(0xA0010004, 99), 16u);
    EXPECT_EQ(psx_game_option_store(0x80010008, 99), 8u);
    EXPECT_EQ(psx_game_option_store(0x8001000C, 99), 9u);
    EXPECT_EQ(psx_game_option_store(0x80020000, 99), 99u);
    const std::string j = json();
    EXPECT_NE(j.find("{\"count\":4,\"have_file\":1,\"fopen\":1,\"matched\":4,\"rejected\":1,\"version_rejected\":0,"
                     "\"format_version\":1,\"path\":\""),
              std::string::npos);
    // "cur" is still 0 after the store calls above: they return the replacement value and leave
    // guest RAM as it was.
    EXPECT_NE(j.find("{\"name\":\"lives\",\"addr\":\"0x80010000\",\"size\":1,\"min\":-2147483648,"
                     "\"max\":2147483647,\"loaded\":3,\"valid\":1,\"cur\":0}"),
              std::string::npos);
    // The closing brackets prove that the report fitted the buffer and was not cut.
    EXPECT_EQ(j.substr(j.size() - 2), "]}");
}

TEST_F(GameOptionsStore, FormatVersionAboveOneStopsTheRead)
{
    // lives comes before the version line, so its 3 is already taken in when the version 2 stops
    // the read. It stays in the report as valid, yet the file counts as not loaded, and the
    // guest's own 7 goes through.
    write(path("g.options"), "lives=3\nformat_version=2\nspeed=4\n");
    arm({0x80010000, 0x80010004}, {1, 1}, {"lives", "speed"});
    EXPECT_EQ(psx_game_option_store(0x80010000, 7), 7u);  // valid, but no file counted as loaded
    const std::string j = json();
    EXPECT_NE(j.find("\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1"),
              std::string::npos);
    EXPECT_NE(j.find("\"loaded\":3,\"valid\":1"), std::string::npos);
}

TEST_F(GameOptionsStore, ExitSaveWritesCurrentGuestValuesOnlyForARunThatStarted)
{
    // The name has 40 bytes and the saved line keeps the first 31, ending in "_012345". Reading
    // has to match on the same cut, or a long option would lose its value at the next start.
    const char *long_name = "a_forty_byte_option_name_0123456789abcde";
    arm({0x80010000, 0x80010010}, {2, 1}, {"volume", long_name});
    game_options_note_guest_started();
    game_options_save_now();
    EXPECT_FALSE(std::filesystem::exists(path("g.options")));  // all zero, no file before

    // Guest memory is little-endian: 0x34 at the lower address and 0x12 above it make 0x1234,
    // which is 4660. Once one option is non-zero the file is written with every option, including
    // the one at 0.
    psx_write_byte(0x80010000, 0x34);
    psx_write_byte(0x80010001, 0x12);
    game_options_save_now();
    EXPECT_EQ(read(path("g.options")), "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                                       "format_version=1\nvolume=4660\n" +
                                           std::string(long_name, 31) + "=0\n");

    // Read back by a new arming: the cut name matches.
    arm({0x80010000, 0x80010010}, {2, 1}, {"volume", long_name});
    EXPECT_EQ(psx_game_option_store(0x80010000, 0), 4660u);
    EXPECT_NE(json().find("\"matched\":2"), std::string::npos);
}

TEST_F(GameOptionsStore, ExitSaveDoesNothingBeforeTheGuestStarts)
{
    write(path("g.options"), "format_version=1\nvolume=7\n");
    arm({0x80010000}, {1}, {"volume"});
    // The guest was not marked as started, so this 0x55 is not a setting from play, and the 7 from
    // the last run must outlive the save.
    psx_write_byte(0x80010000, 0x55);
    game_options_save_now();
    EXPECT_EQ(read(path("g.options")), "format_version=1\nvolume=7\n");
}

TEST_F(GameOptionsStore, ExitSaveRunsAtANormalExitButNotAfterAFatalHalt)
{
    // Both children work on this one file. The halt goes first because it must leave the 7 alone,
    // while the normal exit rewrites the file.
    write(path("g.options"), "format_version=1\nvolume=7\n");
    EXPECT_EQ(run_child_and_read(dir_, [] { psx_fatal_halt("test halt"); }), "format_version=1\nvolume=7\n");
    EXPECT_EQ(run_child_and_read(dir_, [] { std::exit(0); }),
              "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nvolume=85\n");
}

TEST_F(GameOptionsStore, OnlyTheFirst32OptionsAreArmed)
{
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<std::string> names;
    std::vector<const char *> name_ptrs;
    for (int i = 0; i < 40; i++) {
        addrs.push_back(0x80010000u + static_cast<uint32_t>(i));
        sizes.push_back(1);
        names.push_back("o" + std::to_string(i));
    }
    // The pointers are taken in a second pass because growing `names` can move its strings, and
    // short ones keep their text inside the object, so earlier c_str() results would dangle.
    for (auto &n : names)
        name_ptrs.push_back(n.c_str());
    arm(addrs, sizes, name_ptrs);
    EXPECT_EQ(json().rfind("{\"count\":32,", 0), 0u);
}

TEST_F(GameOptionsStore, StateReportKeepsUtf8AndReplacesBytesThatAreNot)
{
    const uint32_t addr = 0x80010000;
    const uint8_t size = 1;
    const char *name = "caf\xC3\xA9 \xFF\xC3";  // a well-formed e-acute, then two stray bytes
    game_options_configure(path("g.options").string().c_str(), &addr, &size, &name, nullptr, nullptr, 1);
    EXPECT_NE(json().find("\"name\":\"caf\xC3\xA9 \\ufffd\\ufffd\""), std::string::npos) << json();
}

TEST_F(GameOptionsStore, StateReportEscapesNamesAndPathAndReportsCuts)
{
    // A backslash is an ordinary character in a POSIX file name, so this is one folder whose name
    // holds both characters that JSON has to escape.
    const std::string dir = path("we\"ird\\dir").string();
    std::filesystem::create_directories(dir);
    const uint32_t addr = 0x80010000;
    const uint8_t size = 1;
    const char *name = "a\"b\\c\n";
    game_options_configure((dir + "/g.options").c_str(), &addr, &size, &name, nullptr, nullptr, 1);
    const std::string j = json();
    EXPECT_NE(j.find("\"name\":\"a\\\"b\\\\c\\u000a\""), std::string::npos);
    EXPECT_NE(j.find("we\\\"ird/dir/g.options"), std::string::npos);  // backslash shown as a slash

    // A cut report still ends in a terminator: 40 bytes hold 39 characters, the same ones the full
    // report starts with. With room for the text plus the terminator, the return value is the
    // plain length.
    char small[40];
    const int needed = game_options_debug_json(small, sizeof small);
    EXPECT_GE(needed, static_cast<int>(sizeof small));  // at or above the capacity: cut off
    EXPECT_EQ(game_options_debug_json(std::vector<char>(j.size() + 1).data(), static_cast<int>(j.size()) + 1),
              static_cast<int>(j.size()));
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
    EXPECT_EQ(std::string(small), j.substr(0, sizeof small - 1));
}

TEST_F(GameOptionsStore, APathLongerThanAThousandBytesIsUsedWhole)
{
    std::filesystem::path deep = dir_;
    // Six names of 200 bytes exceed a 1,000-byte buffer in total, while each stays under the usual
    // 255-byte limit for a single name.
    for (int i = 0; i < 6; i++)
        deep /= std::string(200, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const std::string values = (deep / "g.options").string();
    ASSERT_GT(values.size(), 1100u);
    write(values, "format_version=1\nvolume=7\n");
    const uint32_t addr = 0x80010000;
    const uint8_t size = 1;
    const char *name = "volume";
    game_options_configure(values.c_str(), &addr, &size, &name, nullptr, nullptr, 1);
    EXPECT_EQ(psx_game_option_store(addr, 0), 7u);
    game_options_note_guest_started();
    psx_write_byte(addr, 9);
    game_options_save_now();
    psx_write_byte(addr, 0);
    EXPECT_NE(read(values).find("volume=9\n"), std::string::npos);
}

TEST_F(GameOptionsStore, ValuesFileThatCannotBeReadIsNeverReplaced)
{
    // A FIFO (for root and everyone) and a file without read permission (for
    // an ordinary user) are reported at configure and left alone at exit.
    ASSERT_EQ(::mkfifo(path("fifo.options").c_str(), 0600), 0);
    // Mode 0200 forbids reading but still allows writing. The save could open this file, so what
    // holds it back has to be the failed read at configure.
    write(path("g.options"), "format_version=1\nvolume=7\n");
    ::chmod(path("g.options").c_str(), 0200);
    for (const char *file : {"fifo.options", "g.options"}) {
        SCOPED_TRACE(file);
        const std::string values = path(file).string();
        EXPECT_TRUE(in_child(
            [&] {
                // The capture belongs to the child's own stderr, so the message must be checked in
                // there and passed out as the true or false result.
                testing::internal::CaptureStderr();
                const uint32_t addr = 0x80010000;
                const uint8_t size = 1;
                const char *name = "volume";
                game_options_configure(values.c_str(), &addr, &size, &name, nullptr, nullptr, 1);
                game_options_note_guest_started();
                psx_write_byte(addr, 0x55);
                game_options_save_now();
                return testing::internal::GetCapturedStderr().find("cannot read " + values) != std::string::npos;
            },
            true));
    }
    struct stat st;
    // lstat looks at the entry without opening it, so it can't block, and it would show if a
    // regular file had been put in the FIFO's place.
    ASSERT_EQ(::lstat(path("fifo.options").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ::chmod(path("g.options").c_str(), 0600);
    EXPECT_EQ(read(path("g.options")), "format_version=1\nvolume=7\n");
}

}  // namespace
}  // namespace KorvaneV4
