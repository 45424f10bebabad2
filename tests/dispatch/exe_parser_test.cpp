// PS-X EXE parsing: a real cross-built executable, header normalisation, the
// validation messages, the guard tag, BSS checks and the analysis bound.
#include "dispatch/exe_parser.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Korvane::PS1Executable;
using Korvane::PS1ExeHeader;
using Korvane::PS1ExeParser;

namespace {

// Builds small PS-X EXE images in memory, breaks one header field or byte at a time, and checks
// the parser's result together with its exact message. make_exe gives a consistent file, put32
// patches its header, and temp_file writes it out for the tests that need the path-based entry
// point. Because messages are compared word for word, the tests also fix the order of the checks
// where an input is wrong in more than one way. The last test goes on from a parsed executable to
// the bound set for static analysis.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    // Little-endian whatever the host: 0x80010000 is written as 00 00 01 80.
    for (int i = 0; i < 4; i++)
        b[at + i] = (uint8_t)(v >> (8 * i));
}

// A well-formed file: text of text_bytes at load, entry at load.
std::vector<uint8_t> make_exe(uint32_t text_bytes, uint32_t load = 0x80010000, uint32_t entry = 0x80010000)
{
    // The header takes 2048 bytes and the text follows directly, so text byte i sits at 2048 + i.
    std::vector<uint8_t> b(2048 + text_bytes, 0);
    memcpy(b.data(), "PS-X EXE", 8);
    put32(b, 0x10, entry);
    put32(b, 0x18, load);
    put32(b, 0x1C, text_bytes);
    // Counts up from 1, so short texts contain no zero byte; the BSS test depends on that.
    for (uint32_t i = 0; i < text_bytes; i++)
        b[2048 + i] = (uint8_t)(i + 1);
    return b;
}

std::string temp_file(const char *tag, const std::vector<uint8_t> &bytes)
{
    // The process id keeps test processes running side by side from overwriting each other's
    // files. The caller has to unlink the path.
    std::string path = testing::TempDir() + "korvane_exe_" + tag + "_" + std::to_string(getpid()) + ".exe";
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    return path;
}

TEST(ExeParser, CrossBuiltExecutableParsesWithItsEntryTextAddressAndSize)
{
    std::ifstream f(KORVANE_GUEST_EXE_PARSER_GUEST_EXE, std::ios::binary);
    ASSERT_TRUE(f);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string error;
    auto exe = PS1ExeParser::parse_file(KORVANE_GUEST_EXE_PARSER_GUEST_EXE, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(exe->header.entry_pc(), 0x80100000u);
    EXPECT_EQ(exe->header.load_address(), 0x80100000u);
    EXPECT_EQ(exe->header.text_size(), raw.size() - 2048);
    EXPECT_EQ(exe->payload.size(), raw.size() - 2048);
    EXPECT_EQ(exe->header.stack_base(), 0x801FFF00u);
    EXPECT_EQ(exe->analysis_guard_bytes, 0u);
    EXPECT_EQ(memcmp(exe->payload.data(), raw.data() + 2048, exe->payload.size()), 0);
}

TEST(ExeParser, SmallestFileParsesAndOneByteLessIsRefused)
{
    std::string error;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(4), error)) << error;

    // All zero, so the magic is wrong too; the size message shows that length is checked first.
    std::vector<uint8_t> short_buffer(2051, 0);
    EXPECT_FALSE(PS1ExeParser::parse_buffer(short_buffer, error));
    EXPECT_EQ(error, "Buffer too small: 2051 bytes (minimum 2052 bytes)");

    std::string path = temp_file("short", short_buffer);
    EXPECT_FALSE(PS1ExeParser::parse_file(path, error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");
    unlink(path.c_str());

    // The file was just removed, so the same path now exercises the open failure.
    EXPECT_FALSE(PS1ExeParser::parse_file(path, error));
    EXPECT_EQ(error, "Failed to open file: " + path);
}

TEST(ExeParser, PhysicalRamAddressesAreNormalisedToKseg0)
{
    auto b = make_exe(8, 0x00010000, 0x00010004);
    // The last byte of physical RAM, the highest value that still gains the KSEG0 base: 0x1FFFFF
    // becomes 0x801FFFFF.
    put32(b, 0x14, 0x1FFFFF);
    put32(b, 0x30, 0x00200000); // not a physical RAM address: kept
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(b, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->header.load_address(), 0x80010000u);
    EXPECT_EQ(exe->header.entry_pc(), 0x80010004u);
    EXPECT_EQ(exe->header.initial_gp(), 0x801FFFFFu);
    EXPECT_EQ(exe->header.stack_base(), 0x00200000u);
}

TEST(ExeParser, InconsistentHeadersGiveTheirMessages)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *message;
    };
    auto bad_magic = make_exe(4);
    memcpy(bad_magic.data(), "PS-Y EXE", 8);
    // The entry point is outside KSEG0 as well, but the load address is reported, so it is checked
    // first.
    auto bad_load = make_exe(4, 0xA0010000, 0xA0010000);
    auto zero = make_exe(4);
    put32(zero, 0x1C, 0);
    auto huge = make_exe(4);
    // One byte over 2 MiB. The file holds only four bytes of text, so this limit must be tested
    // before the file-size mismatch.
    put32(huge, 0x1C, 0x200001);
    // The size matches the file; only the end is wrong, since 0x801FFF80 + 0x100 lies 0x80 past
    // the end of RAM.
    auto overflow = make_exe(0x100, 0x801FFF80, 0x801FFF80);
    auto bad_entry = make_exe(4, 0x80010000, 0xBFC00000);
    auto mismatch = make_exe(8);
    put32(mismatch, 0x1C, 4);
    std::vector<Case> cases = {
        {"magic", bad_magic, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-Y EXE'"},
        {"load", bad_load, "Invalid load address 0xA0010000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
        {"zero", zero, "Invalid file size: 0 bytes"},
        {"huge", huge, "Suspicious file size: 2097153 bytes (> 2MB). PS1 only has 2MB RAM"},
        {"overflow", overflow, "Load region overflows RAM: 0x801FFF80-0x80200080 (beyond 0x80200000)"},
        {"entry", bad_entry, "Invalid entry point 0xBFC00000. Must be in KSEG0"},
        {"mismatch", mismatch, "File size mismatch: header specifies 2052 bytes total (2048 + 4), got 2056"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(PS1ExeParser::parse_buffer(c.bytes, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(ExeParser, OversizedFileIsRefusedFromItsHeaderWithoutReadingItAll)
{
    auto b = make_exe(0x1000);
    // Larger than any valid file: 2048 + 2097152 + 16 = 2099216 bytes, while the header still
    // announces 4096 bytes of text.
    b.resize(2048 + 0x200000 + 16, 0);
    std::string path = temp_file("oversized", b);
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(path, error));
    EXPECT_EQ(error, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 2099216");
    // The size is still wrong, but the magic is now reported, so it takes precedence over the
    // mismatch.
    memcpy(b.data(), "XXXXXXXX", 8);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
    EXPECT_FALSE(PS1ExeParser::parse_file(path, error));
    EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got 'XXXXXXXX'");
    unlink(path.c_str());
}

// A FIFO in the EXE's place is refused at once: opening it would wait for a
// writer forever (a child holds the verdict, so a hang fails the test).
TEST(ExeParser, FifoOrFolderInsteadOfAFileIsRefusedWithoutWaiting)
{
    const std::string dir = testing::TempDir() + "korvane_exe_fifo_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string fifo = dir + "/game.exe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t child = fork();
    if (child == 0) {
        // If opening the FIFO blocks, the alarm's signal kills the child. It then has not exited
        // normally, and the parent's check fails instead of hanging.
        alarm(20);
        std::string error;
        const bool refused = !PS1ExeParser::parse_file(fifo, error) && error == "Failed to open file: " + fifo &&
                             !PS1ExeParser::parse_file(dir, error) && error == "Failed to open file: " + dir;
        // Leaves without running the exit handlers or flushing the output buffers copied from the
        // parent, which would print test output twice.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST(ExeParser, EntryOutsideTheTextParsesWithAWarning)
{
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(make_exe(16, 0x80010000, 0x80020000), error);
    // Success with a non-empty error string: callers must judge by the returned value, not by
    // whether a message was set.
    ASSERT_TRUE(exe);
    EXPECT_EQ(error, "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80010010). This may "
                     "indicate overlay-based loading.");
}

TEST(ExeParser, GuardTagAnnouncesItsCountOnlyWhenTheTextHoldsIt)
{
    const struct {
        uint32_t count;
        uint32_t text_bytes;
        uint32_t expected;
    } cases[] = {{8, 11 + 1, 8}, {8, 11, 0}, {6, 64, 0}, {4100, 8192, 0}, {4096, 4100, 4096}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.text_bytes);
        auto b = make_exe(c.text_bytes);
        memcpy(b.data() + 0x7E0, "KRVNGRD1", 8);
        put32(b, 0x7E8, c.count);
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(b, error);
        // A rejected count does not fail the parse; the guard size is simply 0.
        ASSERT_TRUE(exe) << error;
        EXPECT_EQ(exe->analysis_guard_bytes, c.expected);
    }
    auto untagged = make_exe(64);
    // A plausible count without the tag in front of it must be ignored.
    put32(untagged, 0x7E8, 8);
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(untagged, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(Korvane::decode_analysis_guard_bytes(exe->header, 64), 0u);
}

TEST(ExeParser, BssOverTheTextMustCoverOnlyZeroBytes)
{
    auto b = make_exe(16);
    // Clears text bytes 8 to 15, exactly the part that the BSS starting at 0x80010008 overlaps;
    // its remaining bytes lie beyond the text.
    for (int i = 8; i < 16; i++)
        b[2048 + i] = 0;
    put32(b, 0x28, 0x80010008);
    put32(b, 0x2C, 0x100);
    std::string error;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(b, error)) << error;
    // One non-zero byte at the very end of the overlap is enough for refusal, so the whole overlap
    // has to be scanned.
    b[2048 + 15] = 1;
    EXPECT_FALSE(PS1ExeParser::parse_buffer(b, error));
    EXPECT_EQ(error, "BSS section [0x80010008, 0x80010108) overlaps non-zero code/data [0x80010000, 0x80010010)");
    // This range also covers non-zero text, yet the message is about its start, so that check runs
    // first.
    put32(b, 0x28, 0x8000FFF0);
    EXPECT_FALSE(PS1ExeParser::parse_buffer(b, error));
    EXPECT_EQ(error, "BSS section [0x8000FFF0, 0x800100F0) begins before code [0x80010000, 0x80010010)");
}

TEST(ExeParser, AnalysisBoundShrinksToAPageOrRefusesWithItsMessage)
{
    std::string error;
    // Two and a half pages of text with the entry 0x100 bytes in, so that both the page rule and
    // the entry rule can be broken.
    auto exe = *PS1ExeParser::parse_buffer(make_exe(0x2800, 0x80010000, 0x80010100), error);
    const struct {
        uint32_t n;
        const char *message;
    } refusals[] = {
        {0, "game.text_size must be nonzero"},
        {0x1002, "game.text_size 0x1002 is not instruction-aligned"},
        {0x200000, "game.text_size 0x200000 extends past PS1 RAM"},
        {0x100, "game.text_size 0x100 excludes entry_pc 0x80010100"},
        {0x1800, "truncated game.text_size 0x1800 must be 4 KiB page-aligned"},
        {0x4000, "game.text_size 0x4000 exceeds PS-X EXE size 0x2800 and is not its canonical page-rounded "
                 "reservation"},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.n);
        // Each refusal works on a fresh copy, which must keep its full payload afterwards.
        PS1Executable copy = exe;
        EXPECT_FALSE(Korvane::apply_static_analysis_bound(copy, r.n, error));
        EXPECT_EQ(error, r.message);
        EXPECT_EQ(copy.payload.size(), 0x2800u);
    }
    PS1Executable same = exe;
    // 0x2800 rounded up to 4 KiB is 0x3000, so this larger value is accepted and the size stays as
    // it was; 0x4000 above is one page too many.
    EXPECT_TRUE(Korvane::apply_static_analysis_bound(same, 0x3000, error)); // page-rounded reservation
    EXPECT_EQ(same.header.text_size(), 0x2800u);
    // Comes last because it cuts exe itself; header size and payload must shrink together.
    EXPECT_TRUE(Korvane::apply_static_analysis_bound(exe, 0x1000, error));
    EXPECT_EQ(exe.header.text_size(), 0x1000u);
    EXPECT_EQ(exe.payload.size(), 0x1000u);
}

} // namespace
