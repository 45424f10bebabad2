// Memory start-up: the BIOS image load with its refusals and checksum, and
// the hooked accessors installed in a context record.
#include "core/interrupts.h"
#include "core/memory.h"
#include "dispatch/code_guard_bus_hooks.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The process id keeps two test runs at the same time from overwriting each other's image, and the
// tag keeps the files of one run apart.
std::string temp_path(const char *tag)
{
    return testing::TempDir() + "korvane_bios_" + tag + "_" + std::to_string(getpid()) + ".bin";
}

std::string write_file(const char *tag, const std::vector<uint8_t> &bytes)
{
    std::string path = temp_path(tag);
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

TEST(MemoryInitDeathTest, ShortBiosFileEndsTheProgramWithTheSizeMessage)
{
    // 524287 is 0x80000 - 1, so the image misses the required size by a single byte.
    std::string path = write_file("short", std::vector<uint8_t>(524287, 0));
    // EXPECT_EXIT matches this text as a regular expression, which is why the parentheses are
    // escaped.
    std::string expected = "FATAL: BIOS file " + path + " is 524287 bytes \\(expected 524288\\)";
    // The call runs in a child process, so its exit(1) ends only that child and the test goes on
    // to delete the file.
    EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1), expected);
    unlink(path.c_str());
}

TEST(MemoryInitDeathTest, MissingBiosFileEndsTheProgramWithTheOpenMessage)
{
    std::string path = temp_path("missing");
    EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1), "FATAL: cannot open BIOS file: " + path);
}

TEST(MemoryInit, LongerFileIsAcceptedAndOnlyItsFirstHalfMegabyteUsed)
{
    std::vector<uint8_t> image(0x100000, 0);
    image[0] = 0x42;
    image[0x80000] = 0x99; // second half: never loaded
    std::string path = write_file("long", image);
    memory_init(path.c_str());
    unlink(path.c_str());
    EXPECT_EQ(psx_read_byte(0xBFC00000), 0x42u);
    // Word 0 reads as 0x00000042 and the rest of the first half is zero. Had the byte at 0x80000
    // been summed too, the result would be 0xDB.
    EXPECT_EQ(memory_get_bios_checksum(), 0x42u);
}

TEST(MemoryInit, ChecksumIsTheWrappingSumOfTheImageWords)
{
    const struct {
        const char *what;
        std::vector<uint32_t> words; // (word index, value) pairs
        uint32_t sum;
    } cases[] = {
        {"all zero", {}, 0},
        {"one all-ones word", {7, 0xFFFFFFFF}, 0xFFFFFFFF},
        {"wraps modulo 2^32", {0, 0x80000000, 0x1FFFF, 0x80000001}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image(0x80000, 0);
        // Each value is stored low byte first at word index * 4. Index 0x1FFFF lands at byte
        // 0x7FFFC, the last word of the image, and 0x80000000 + 0x80000001 wraps to 1. An empty
        // list skips the loop and leaves the image zero.
        for (size_t i = 0; i + 1 < c.words.size(); i += 2)
            for (int b = 0; b < 4; b++)
                image[c.words[i] * 4 + b] = (uint8_t)(c.words[i + 1] >> (8 * b));
        std::string path = write_file("sum", image);
        memory_init(path.c_str());
        unlink(path.c_str());
        EXPECT_EQ(memory_get_bios_checksum(), c.sum);
    }
}

TEST(MemoryInit, StartUpClearsRamScratchpadAndInterruptRegisters)
{
    // Every location gets a nonzero value first, so the zeros read after memory_init can only come
    // from its clearing.
    psx_write_word(0x80001000, 1);
    psx_write_word(0x1F800000, 2);
    psx_write_word(0x1F801060, 3);
    i_stat = 5;
    i_mask = 6;
    std::string path = write_file("clear", std::vector<uint8_t>(0x80000, 0));
    memory_init(path.c_str());
    unlink(path.c_str());
    EXPECT_EQ(psx_read_word(0x80001000), 0u);
    EXPECT_EQ(psx_read_word(0x1F800000), 0u);
    EXPECT_EQ(psx_read_word(0x1F801060), 0u);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(i_mask, 0u);
}

int s_flushes;
void count_flush()
{
    s_flushes++;
}

TEST(MemoryInit, InstalledAccessorsReachTheBusAndStoresFlushOverlayCycles)
{
    CPUState cpu{};
    memory_install_accessors(&cpu);
    g_overlay_flush_pending_cycles = count_flush;
    cpu.write32(0x80000040, 0x01020304);
    cpu.write16(0x80000044, 0x0506);
    cpu.write8(0x80000046, 0x07);
    EXPECT_EQ(s_flushes, 3);
    EXPECT_EQ(cpu.read32(0x80000040), 0x01020304u);
    EXPECT_EQ(cpu.read16(0x80000044), 0x0506u);
    EXPECT_EQ(cpu.read8(0x80000046), 0x07u);
    // The halfword fills the two low bytes (06, 05) and the byte store puts 07 above them. Nothing
    // here stores to 0x80000047, so the top byte is expected to be zero still.
    EXPECT_EQ(psx_read_word_raw(0x80000044), 0x00070506u);
    EXPECT_EQ(psx_guest_read_half(0x80000046), 0x0007u);
    EXPECT_EQ(s_flushes, 3); // reads do not flush
    // The hook is global, so it is unset here to keep stores in later tests from reaching
    // count_flush.
    g_overlay_flush_pending_cycles = nullptr;
}

} // namespace
