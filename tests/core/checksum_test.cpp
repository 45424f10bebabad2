// CRC-32 and SHA-256 against standard values and zlib.
#include "core/checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Turns a digest into text for comparing: 32 bytes become 64 hex digits plus the terminating NUL,
// hence the 65 characters. The expected constants are in lower case, so the conversion has to
// produce lower case too.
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
    // The chaining form works on the raw CRC register. The caller supplies the all-ones start
    // value and inverts the end result, two steps that crc32_compute does itself. That is why
    // 0xCBF43926 only appears after the final XOR.
    uint32_t reg = crc32_update(0xFFFFFFFFu, "1234", 4);
    reg = crc32_update(reg, nullptr, 0); // an empty piece (a PNG chunk with no data) changes nothing
    reg = crc32_update(reg, "56789", 5);
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(Crc32, MatchesZlibOnEveryLengthAndOffset)
{
    // The seed is fixed and the standard defines this generator's output exactly, so a failing
    // offset and length fail again on the next run.
    std::mt19937 rng(1234);
    // The 16 spare bytes leave room for the start offset: the furthest read ends at 7 + 4096 =
    // 4103, within the 4112 allocated.
    std::vector<uint8_t> buf(4096 + 16);
    for (auto &b : buf)
        b = static_cast<uint8_t>(rng());
    // Offsets 0 to 7 give every start alignment within an 8-byte word, and the lengths include
    // both sides of 8 and the last step up to 64.
    for (size_t offset = 0; offset < 8; offset++)
        for (size_t len : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 1000u, 4096u}) {
            SCOPED_TRACE(testing::Message() << offset << "+" << len);
            // The leading :: selects zlib's function. It takes the CRC so far, 0 for none, and
            // does both inversions internally, so its result compares directly with crc32_compute.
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
    // These 56 bytes fill less than one block, but padding adds a 0x80 byte and an 8-byte length:
    // 56 + 1 + 8 = 65, which spills into a second block.
    const char *two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    psx_sha256_compute(two_blocks, 56, d);
    EXPECT_EQ(hex(d), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, MillionBytesSplitAtRandomPoints)
{
    std::vector<uint8_t> data(1000000, 'a');
    // Seeded once outside the loop, so the generator runs on and each round gets its own split
    // points while the whole test stays repeatable.
    std::mt19937 rng(99);
    for (int round = 0; round < 4; round++) {
        PsxSha256Context ctx;
        psx_sha256_init(&ctx);
        size_t at = 0;
        while (at < data.size()) {
            // A piece is 0 to 199 bytes long, cut short at the end of the data. A draw of 0 makes
            // an empty update, which must leave the digest unchanged.
            size_t n = std::min<size_t>(rng() % 200, data.size() - at);
            psx_sha256_update(&ctx, data.data() + at, n);
            at += n;
        }
        uint8_t d[32];
        psx_sha256_final(&ctx, d);
        EXPECT_EQ(hex(d), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }
}

// Lengths around the 64-byte block and the 56-byte padding limit, checked
// against values computed apart from this code; every length is also fed in
// two pieces split at every point, through the chaining forms.
TEST(Checksums, LengthsAroundTheBlockSizeInOnePieceAndInTwo)
{
    // The padding limit returns with each block: 55 + 1 + 8 = 64 still fits one block and 56 does
    // not, just as 119 = 64 + 55 fits two blocks and 120 does not.
    const struct {
        size_t length_bytes;
        const char *sha256;
        uint32_t crc;
    } cases[] = {
        {1, "ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879", 0x4C667A2Eu},
        {55, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b", 0x7BCE8A99u},
        {56, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63", 0x90CBB96Bu},
        {57, "5b46e502092be01b1100193e089fdda95638c12e19a1d24f308eb2c3d3ae849d", 0x032943C5u},
        {63, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076", 0x794B269Du},
        {64, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd", 0x84C86088u},
        {65, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0", 0x34E57BECu},
        {119, "3d610547d68216dedf7435a4fb6260353911f6b3fd3f18805ddb8be285d726fe", 0xFFDAF9F5u},
        {120, "1f80156a804cb7862ad113e8200e9d74499723e7c7854d5f48776d3148e09656", 0x4F2F42DBu},
        {127, "192409cd280e14b743642ad1343fbd3e82d9305de72c078117745a679210cc3d", 0x4A84318Au},
        {128, "cc548ca2dec1f6fe4f58b2e27aa9c7521607df1130d140b55a4dad0665302356", 0x9C4CE8E8u},
        {129, "81e89a7b2911aaa7795f9e3d4910cb47d6cd2b00d83b8399481527261a1a7519", 0x0F93DFACu},
        {1000, "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179", 0x8902161Eu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length_bytes);
        std::vector<uint8_t> data(c.length_bytes);
        // Because 31 is odd, the pattern runs through all 256 byte values before repeating (7, 38,
        // 69, ..., and i = 9 gives 286, stored as 30), so misplaced bytes show up in the results.
        for (size_t i = 0; i < data.size(); i++)
            data[i] = static_cast<uint8_t>(i * 31 + 7);
        uint8_t d[32];
        psx_sha256_compute(data.data(), data.size(), d);
        EXPECT_EQ(hex(d), c.sha256);
        EXPECT_EQ(crc32_compute(data.data(), data.size()), c.crc);
        // Both ends are included: cut 0 makes the first piece empty and cut == size the second.
        for (size_t cut = 0; cut <= data.size(); cut++) {
            PsxSha256Context ctx;
            psx_sha256_init(&ctx);
            psx_sha256_update(&ctx, data.data(), cut);
            psx_sha256_update(&ctx, data.data() + cut, data.size() - cut);
            psx_sha256_final(&ctx, d);
            uint32_t reg = crc32_update(0xFFFFFFFFu, data.data(), cut);
            reg = crc32_update(reg, data.data() + cut, data.size() - cut);
            // A plain test instead of EXPECT_EQ, so that a broken length reports its first bad
            // split and stops rather than failing up to 1001 times. The trace above adds the
            // length.
            if (hex(d) != c.sha256 || (reg ^ 0xFFFFFFFFu) != c.crc) {
                ADD_FAILURE() << "split at " << cut;
                break;
            }
        }
    }
}

} // namespace
