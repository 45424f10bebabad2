// The launcher's CRC-32, SHA-256 and SHA-1, against the published values and
// against the runtime's own CRC-32 and SHA-256.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "launcher/checksums.h"

namespace {

// Each byte takes two digits, so the text is sized before the converter writes through its raw
// pointer. A position left unwritten would keep '?', which is no hex digit, and the comparison
// would fail.
std::string hex(const uint8_t *bytes, size_t length_bytes)
{
    std::string text(length_bytes * 2, '?');
    psx_bytes_to_hex(bytes, length_bytes, text.data());
    return text;
}

struct Vector {
    const char *name;
    std::string message;
    const char *sha256;
    const char *sha1;
};

// FIPS 180-4 examples ("", "abc", the 448-bit message, a million "a"), and
// the lengths around the one-or-two final blocks edge (55, 56, 63, 64).
std::vector<Vector> vectors()
{
    // SHA padding adds a 0x80 byte and an 8-byte length. 55 + 1 + 8 = 64 just fills one block,
    // while 56 gives 65 and needs a second. With 63 only the 0x80 byte still fits, and with 64 the
    // padding gets a block to itself. A million bytes is exactly 15,625 full blocks before the
    // padding.
    return {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"55 bytes", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
         "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {"56 bytes", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"63 bytes", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34",
         "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {"64 bytes", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",
         "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
}

TEST(LauncherChecksums, Crc32MatchesTheCheckValueAndTheRuntime)
{
    EXPECT_EQ(telvarui_crc32_compute("123456789", 9), 0xCBF43926u);
    // CRC-32 starts from all ones and inverts at the end, so with no bytes in between the two
    // cancel to 0.
    EXPECT_EQ(telvarui_crc32_compute(nullptr, 0), 0u);
    EXPECT_EQ(telvarui_crc32_compute("x", 0), 0u);
    // The table holds no CRC values, so here the runtime's result is the reference.
    for (const Vector &v : vectors()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(telvarui_crc32_compute(v.message.data(), v.message.size()),
                  crc32_compute(v.message.data(), v.message.size()));
    }
}

TEST(LauncherChecksums, Sha256AndSha1MatchThePublishedValuesAndTheRuntime)
{
    for (const Vector &v : vectors()) {
        SCOPED_TRACE(v.name);
        uint8_t sha256[TELVARUI_SHA256_BYTES];
        telvarui_sha256_compute(v.message.data(), v.message.size(), sha256);
        EXPECT_EQ(hex(sha256, sizeof sha256), v.sha256);
        uint8_t runtime[PSX_SHA256_DIGEST_BYTES];
        psx_sha256_compute(v.message.data(), v.message.size(), runtime);
        EXPECT_EQ(hex(runtime, sizeof runtime), hex(sha256, sizeof sha256));

        uint8_t sha1[TELVARUI_SHA1_BYTES];
        telvarui_sha1_compute(v.message.data(), v.message.size(), sha1);
        char text[41];
        telvarui_sha1_hex(sha1, text);
        EXPECT_STREQ(text, v.sha1);
    }
}

TEST(LauncherChecksums, Sha1HexWritesLowerCaseHighNibbleFirst)
{
    uint8_t digest[TELVARUI_SHA1_BYTES] = {0x0A, 0xB1, 0xF0};
    // The first three bytes give 6 digits, the 16 zero bytes 32 and this last one 2, 40 in all.
    digest[19] = 0x5C;
    char text[41];
    // Without this fill a missing terminator could go unnoticed; now the text ends after 40 digits
    // only if the function wrote one.
    std::memset(text, 'x', sizeof text);
    telvarui_sha1_hex(digest, text);
    EXPECT_EQ(std::string(text), "0ab1f0" + std::string(32, '0') + "5c");
}

} // namespace
