// CRC-32 and SHA-256 against standard values and zlib.
#include "core/checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t d[32])
{
    char out[65];
    psx_sha256_to_hex(d, out);
    return out;
}

TEST(Crc32, CheckValueAndChaining)
{
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("", 0), 0u);
    uint32_t reg = crc32_update(0xFFFFFFFFu, "1234", 4);
    reg = crc32_update(reg, "56789", 5);
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(Crc32, MatchesZlibOnEveryLengthAndOffset)
{
    std::mt19937 rng(1234);
    std::vector<uint8_t> buf(4096 + 16);
    for (auto &b : buf)
        b = static_cast<uint8_t>(rng());
    for (size_t offset = 0; offset < 8; offset++)
        for (size_t len : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 1000u, 4096u}) {
            SCOPED_TRACE(testing::Message() << offset << "+" << len);
            EXPECT_EQ(crc32_compute(buf.data() + offset, len),
                      static_cast<uint32_t>(::crc32(0, buf.data() + offset, static_cast<uInt>(len))));
        }
}

TEST(Sha256, StandardVectors)
{
    uint8_t d[32];
    psx_sha256_compute("abc", 3, d);
    EXPECT_EQ(hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    psx_sha256_compute("", 0, d);
    EXPECT_EQ(hex(d), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const char *two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    psx_sha256_compute(two_blocks, 56, d);
    EXPECT_EQ(hex(d), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, MillionBytesSplitAtRandomPoints)
{
    std::vector<uint8_t> data(1000000, 'a');
    std::mt19937 rng(99);
    for (int round = 0; round < 4; round++) {
        PsxSha256Context ctx;
        psx_sha256_init(&ctx);
        size_t at = 0;
        while (at < data.size()) {
            size_t n = std::min<size_t>(rng() % 200, data.size() - at);
            psx_sha256_update(&ctx, data.data() + at, n);
            at += n;
        }
        uint8_t d[32];
        psx_sha256_final(&ctx, d);
        EXPECT_EQ(hex(d), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }
}

} // namespace
