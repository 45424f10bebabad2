// A guest program built with the cross compiler becomes a well-formed PS-X EXE.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(GuestProgram, ArithBecomesAPsxExeLoadedAtItsLinkAddress)
{
    std::ifstream f(KORVANE_GUEST_ARITH_EXE, std::ios::binary);
    ASSERT_TRUE(f) << KORVANE_GUEST_ARITH_EXE;
    std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(exe.size(), 2048u);
    EXPECT_EQ(std::memcmp(exe.data(), "PS-X EXE", 8), 0);
    EXPECT_EQ(le32(exe, 0x10), 0x80010000u);            // entry: the start stub
    EXPECT_EQ(le32(exe, 0x18), 0x80010000u);            // text address
    EXPECT_EQ(le32(exe, 0x1C), exe.size() - 2048u);     // text size
    EXPECT_EQ(le32(exe, 0x1C) % 2048u, 0u);
    EXPECT_EQ(le32(exe, 0x30), 0x801FFF00u);            // stack
    EXPECT_NE(le32(exe, 0x14), 0u);                     // GP
    // The first instruction is the stub's LUI of the stack pointer.
    EXPECT_EQ(le32(exe, 2048) >> 16, 0x3C1Du);
}

} // namespace
