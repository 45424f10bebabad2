// cpu_memory_commands_test.cpp: registers, memory reads and the byte store.
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "debug_commands_fixture.h"
#include "reply_fields.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

// The bus byte reads the handlers make, and the lockstep suppression depth
// each one saw.
static struct {
    // Reads are counted only while this is set, so those made outside the command under test do
    // not disturb the figures.
    bool watching;
    uint64_t calls;
    // Holds the lowest depth seen, so a single read made without suppression is enough to show. It
    // must start at the largest value, ~0u, for the first read to lower it.
    uint32_t min_suppress;
} s_bus_reads;

// These names belong to the linker's --wrap option: calls to psx_read_byte from other objects
// arrive at __wrap_, and __real_ is the original. Both need C linkage, or the mangled names would
// not match.
extern "C" uint32_t __real_psx_read_byte(uint32_t address);
extern "C" uint32_t __wrap_psx_read_byte(uint32_t address)
{
    if (s_bus_reads.watching) {
        s_bus_reads.calls++;
        if (g_ls_suppress_record < s_bus_reads.min_suppress)
            s_bus_reads.min_suppress = g_ls_suppress_record;
    }
    return __real_psx_read_byte(address);
}

namespace {

using CpuMemoryCommands = DebugCommands;

TEST_F(CpuMemoryCommands, GetRegistersListsTheRegisteredContext)
{
    // No CPU has been registered yet, so the command must refuse; this check has to come before
    // debug_server_set_cpu.
    EXPECT_EQ(run(R"({"cmd":"get_registers","id":4})"), "{\"id\":4,\"ok\":false,\"error\":\"no cpu\"}\n");

    CPUState cpu{};
    // Each register gets its own value, so a swapped or repeated one shows: register 31 holds
    // 0xC0DE1F1F.
    for (int r = 0; r < 32; r++)
        cpu.gpr[r] = 0xC0DE0000u + (uint32_t)r * 0x101u;
    cpu.hi = 0x12345678;
    cpu.lo = 0x9ABCDEF0;
    cpu.cop0[PSX_COP0_SR] = 0x40000401;
    cpu.cop0[PSX_COP0_CAUSE] = 0x00000024;
    cpu.cop0[PSX_COP0_EPC] = 0x80012340;
    cpu.pc = 0x80045678;
    debug_server_set_cpu(&cpu);
    s_frame_count = 99;
    // The interrupt registers are globals, so they are saved here and put back at the end.
    const uint32_t saved_stat = i_stat, saved_mask = i_mask;
    i_stat = 0x005;
    i_mask = 0x00D;

    std::ostringstream want;
    want << "{\"id\":4,\"ok\":true,\"frame\":99,\"gpr\":[";
    for (int r = 0; r < 32; r++) {
        char w[16];
        std::snprintf(w, sizeof w, "\"0x%08X\"", cpu.gpr[r]);
        want << (r ? "," : "") << w;
    }
    want << "],\"hi\":\"0x12345678\",\"lo\":\"0x9ABCDEF0\",\"cop0_sr\":\"0x40000401\",\"cop0_cause\":\"0x00000024\","
            "\"cop0_epc\":\"0x80012340\",\"i_stat\":\"0x00000005\",\"i_mask\":\"0x0000000D\",\"pc\":\"0x80045678\"}\n";
    // The whole text is compared, which fixes the order of the keys and the eight-digit upper-case
    // format as well as the values.
    EXPECT_EQ(run(R"({"cmd":"get_registers","id":4})"), want.str());
    i_stat = saved_stat;
    i_mask = saved_mask;
}

TEST_F(CpuMemoryCommands, WriteRamStoresTheLowByteSeenThroughEveryRamView)
{
    EXPECT_EQ(run(R"({"cmd":"write_ram","addr":"0x80000010","val":"0x1234","id":1})"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(memory_get_ram_ptr()[0x10], 0x34);
    EXPECT_EQ(memory_get_ram_ptr()[0x11], 0x00); // only one byte is stored
    // The cached, uncached and unmapped addresses of the same byte, then its mirror 2 MB higher:
    // 0x200010 - 0x200000 = 0x10.
    const char *views[] = {"0x80000010", "0xA0000010", "0x00000010", "0x00200010" /* mirror */};
    for (const char *addr : views) {
        SCOPED_TRACE(addr);
        const std::string r = run(std::string("{\"cmd\":\"read_ram\",\"addr\":\"") + addr + "\",\"id\":2}");
        EXPECT_EQ(r.rfind("{\"id\":2,\"ok\":true,\"addr\":\"", 0), 0u) << r;
        EXPECT_EQ(read_ram_hex(r), "34");
    }
    EXPECT_EQ(run(R"({"cmd":"write_ram","val":"1"})"), "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}\n");
    EXPECT_EQ(run(R"({"cmd":"write_ram","addr":"0x80000010"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"missing val\"}\n");
    // Neither refused command touched the byte stored at the start.
    EXPECT_EQ(memory_get_ram_ptr()[0x10], 0x34);
}

TEST_F(CpuMemoryCommands, ReadRamClampsItsLengthAndReadsByteByByteThroughTheBus)
{
    uint8_t *ram = memory_get_ram_ptr();
    // The second term changes the pattern every 256 bytes: byte 0 is 0 and byte 256 is 1. A read
    // from the wrong page would therefore differ.
    for (uint32_t i = 0; i < PSX_RAM_SIZE; i++)
        ram[i] = (uint8_t)(i * 7 + (i >> 8));
    // Lengths are kept as JSON text so that a row can be a number or a quoted hex string. 3000000
    // is cut to 2097152, the size of RAM.
    const struct {
        const char *len;
        int expected;
    } cases[] = {
        {"0", 1}, {"-5", 1}, {"3", 3}, {"3000000", 2097152}, {"\"0x10\"", 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        // Starts the counters afresh for each case, with the minimum at its largest value.
        s_bus_reads = {true, 0, ~0u};
        const std::string r = run(std::string("{\"cmd\":\"read_ram\",\"addr\":\"0x80000000\",\"len\":") + c.len + "}");
        s_bus_reads.watching = false;
        EXPECT_NE(r.find("\"len\":" + std::to_string(c.expected) + ","), std::string::npos);
        const std::string hex = read_ram_hex(r);
        ASSERT_EQ(hex.size(), 2u * (size_t)c.expected);
        // Comparing all 2 MB would be slow. A step of 64 KB plus one samples 32 bytes of the full
        // dump, each at a different offset in its 64 KB block; the short cases check byte 0 only.
        for (int i = 0; i < c.expected; i += 65537) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", ram[i]);
            ASSERT_EQ(hex.substr(2 * (size_t)i, 2), b) << "byte " << i;
        }
        // Exactly one bus read for each byte returned: none skipped, none repeated and no wider
        // access.
        EXPECT_EQ(s_bus_reads.calls, (uint64_t)c.expected);
        EXPECT_GE(s_bus_reads.min_suppress, 1u); // lockstep recording suspended
    }
    // The suppression must be undone after each command, or lockstep recording would stay off.
    EXPECT_EQ(g_ls_suppress_record, 0u);
}

TEST_F(CpuMemoryCommands, ReadRamAndDumpRamGiveTheSameReply)
{
    memory_get_ram_ptr()[0x400] = 0xAB;
    const std::string a = run(R"({"cmd":"read_ram","addr":"80000400","len":2,"id":8})");
    // Only the first byte was set by the test, so the second is taken from the reply itself.
    EXPECT_EQ(a, "{\"id\":8,\"ok\":true,\"addr\":\"0x80000400\",\"len\":2,\"hex\":\"ab" +
                     std::string(read_ram_hex(a).substr(2)) + "\"}\n");
    EXPECT_EQ(run(R"({"cmd":"dump_ram","addr":"80000400","len":2,"id":8})"), a);
    EXPECT_EQ(run(R"({"cmd":"read_ram"})"), "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}\n");
}

TEST_F(CpuMemoryCommands, AddressesFollowTheHexTextConvention)
{
    uint8_t *ram = memory_get_ram_ptr();
    ram[0x1000] = 0x11;
    ram[0x4096] = 0x22;
    // A bare JSON number is decimal, so 4096 is 0x1000, while the same digits in quotes are
    // hexadecimal. The two bytes set above tell the readings apart.
    EXPECT_NE(run(R"({"cmd":"read_ram","addr":4096})").find("\"addr\":\"0x00001000\",\"len\":1,\"hex\":\"11\""),
              std::string::npos);
    EXPECT_NE(run(R"({"cmd":"read_ram","addr":"4096"})").find("\"addr\":\"0x00004096\",\"len\":1,\"hex\":\"22\""),
              std::string::npos);
    // Text that is not a number reads address 0 and is not refused.
    EXPECT_NE(run(R"({"cmd":"read_ram","addr":"zz"})").find("\"addr\":\"0x00000000\""), std::string::npos);
}

TEST_F(CpuMemoryCommands, MemWordsReadsUpTo256WordsFromTheBus)
{
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < 2048; i++)
        ram[0x2000 + i] = (uint8_t)i;
    std::string r = run(R"({"cmd":"mem_words","addr":"0x80002000","count":2,"id":6})");
    // Words are little-endian: the bytes 00 01 02 03 read as 0x03020100.
    EXPECT_EQ(r, "{\"id\":6,\"ok\":true,\"addr\":\"0x80002000\",\"words\":[\"0x03020100\",\"0x07060504\"]}\n");

    // Counts are clamped to 1 to 256, and null falls back to the default of 16.
    const struct {
        const char *count;
        size_t words;
    } cases[] = {{"1000", 256}, {"0", 1}, {"-1", 1}, {"null", 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        r = run(std::string("{\"cmd\":\"mem_words\",\"addr\":\"0x80002000\",\"count\":") + c.count + "}");
        size_t n = 0;
        // The search starts at the words key so that the reply's own addr value, which also begins
        // with 0x, is not counted.
        for (size_t at = r.find("\"0x", r.find("words")); at != std::string::npos; at = r.find("\"0x", at + 1))
            n++;
        EXPECT_EQ(n, c.words);
        EXPECT_EQ(r.substr(r.size() - 3), "]}\n");
    }
    EXPECT_EQ(run(R"({"cmd":"mem_words"})"), "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}\n");
}

} // namespace
