// Raw Deflate of ZIP entries: exact promised sizes, no trailing input, no
// output past the promise, and agreement with zlib's own inflate over
// mutated streams.
#include "mods/mod_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "core/checksum.h"
#include "temp_cwd.h"
#include "zip_fixture.h"

using namespace KorvaneV4;
using namespace zip_fixture;

namespace {

// The Deflate stream `zip -9` writes for `source`, and the source bytes.
struct ZipStream {
    Bytes stream;
    Bytes source;
};

// On failure the stream stays empty and a test failure is already recorded, so callers must assert
// that it is not empty before using it.
ZipStream zip_tool_stream(size_t length_bytes, uint32_t seed)
{
    TempCwd cwd;
    ZipStream z;
    z.source = mixed_content(length_bytes, seed);
    write_bytes("f.txt", z.source);
    if (!run("zip -q -9 a.zip f.txt"))
        return z;
    Bytes archive = read_bytes("a.zip");
    std::vector<ZipEntry> entries;
    std::string error;
    EXPECT_TRUE(read_zip_directory(archive, entries, &error)) << error;
    // zip stores data that does not shrink, so the method is checked before the payload is taken
    // for Deflate.
    if (entries.size() != 1 || entries[0].method != 8) {
        ADD_FAILURE() << "zip -9 did not deflate f.txt";
        return z;
    }
    size_t local = entries[0].local_header_offset;
    // The payload follows 30 fixed bytes, the name and the extra field. The lengths come from the
    // local header because its extra field may differ in length from the central one. For f.txt
    // without extra data the payload starts at local + 35.
    size_t start = local + 30 + get16(archive, local + 26) + get16(archive, local + 28);
    z.stream.assign(archive.begin() + start, archive.begin() + start + entries[0].compressed_size);
    return z;
}

// zlib's own answer: what a raw inflate yields with room for one byte more
// than promised, whether it reached the end of the stream, and how much input
// it left.
struct Reference {
    Bytes out;
    bool ended = false;
    size_t unused_input = 0;
};

// The spare byte of room tells an exact stream from one that is too long: with 35 promised, an
// overlong stream yields 36 bytes instead of stopping at a size that looks right.
Reference zlib_reference(const Bytes &stream, size_t promised)
{
    Reference r;
    r.out.resize(promised + 1);
    z_stream s = {};
    EXPECT_EQ(inflateInit2(&s, -MAX_WBITS), Z_OK);
    s.next_in = const_cast<Bytef *>(stream.data());
    s.avail_in = (uInt)stream.size();
    s.next_out = r.out.data();
    s.avail_out = (uInt)r.out.size();
    int rc;
    // inflate may return Z_OK before the end, so it is called again until it ends, fails, or runs
    // out of input or room. A truncated stream leaves the loop without Z_STREAM_END.
    do {
        rc = inflate(&s, Z_NO_FLUSH);
    } while (rc == Z_OK && s.avail_out != 0 && s.avail_in != 0);
    r.ended = rc == Z_STREAM_END;
    r.unused_input = s.avail_in;
    r.out.resize(s.total_out);
    inflateEnd(&s);
    return r;
}

}  // namespace

// Each case after the first spoils one property of a stream known to decode, so a wrong verdict
// points at that property.
TEST(ZipInflate, ZipToolStreamDecodesOnlyWithExactSizeAndLength)
{
    if (std::system("command -v zip >/dev/null 2>&1") != 0)
        GTEST_FAIL() << "the zip tool is missing (tools/packages.txt lists it; ./korvane.sh install)";
    const ZipStream z = zip_tool_stream(60000, 11);
    ASSERT_FALSE(z.stream.empty());
    struct Case {
        const char *what;
        int cut_bytes;       // removed from the end
        int trailing_bytes;  // appended
        // Added to the source length of 60000, so the promises tried are 59999, 60000 and 60001.
        int promised_delta;
        bool corrupt_header;
        bool decodes;
    };
    const Case cases[] = {
        {"as written", 0, 0, 0, false, true},
        {"one byte fewer promised", 0, 0, -1, false, false},
        {"one byte more promised", 0, 0, +1, false, false},
        {"cut by one byte", 1, 0, 0, false, false},
        {"four trailing bytes", 0, 4, 0, false, false},
        {"first block type 3", 0, 0, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedEntry e;
        e.name = "f.txt";
        e.method = 8;
        e.payload.assign(z.stream.begin(), z.stream.end() - c.cut_bytes);
        e.payload.insert(e.payload.end(), c.trailing_bytes, 0);
        if (c.corrupt_header)
            e.payload[0] |= 0x06;  // BTYPE sits in bits 1-2 of the first byte
        // The checksum is that of the intact source in all cases, so it cannot explain why one
        // case decodes and another does not.
        e.crc32 = crc32_compute(z.source.data(), z.source.size());
        // Follows the altered payload, so the headers stay consistent and the directory still
        // reads; the damage is left for the decoder to find.
        e.compressed_size = (uint32_t)e.payload.size();
        e.uncompressed_size = (uint32_t)(z.source.size() + c.promised_delta);
        Bytes archive = build_zip({e});
        std::vector<ZipEntry> entries;
        std::string error;
        ASSERT_TRUE(read_zip_directory(archive, entries, &error)) << error;
        std::vector<uint8_t> out;
        bool ok = read_zip_entry(archive, entries[0], out, &error);
        EXPECT_EQ(ok, c.decodes);
        if (ok) {
            EXPECT_EQ(out, z.source);
        } else {
            // The exact message pins the refusal to the inflate step, not to some other check on
            // the entry.
            EXPECT_EQ(error, "cannot inflate ZIP entry: f.txt");
        }
    }
}

// Feeds hand-made streams straight to inflate_deflate, with no archive around them, so each header
// byte is under the test's control.
TEST(ZipInflate, StoredBlocksNeedTheComplementLength)
{
    struct Case {
        const char *what;
        Bytes stream;
        uint32_t promised;
        bool decodes;
    };
    const Bytes hello = bytes_of("hello");
    // LEN and NLEN are little-endian and NLEN is the bitwise complement: 5 is 0x0005, its
    // complement 0xFFFA, stored as FA FF. The high bytes are constant because the lengths stay
    // below 256. The data is five bytes whatever len says.
    auto stored = [&](uint8_t len, uint8_t nlen_low) {
        Bytes s = {0x01, len, 0x00, nlen_low, 0xFF};  // final stored block: LEN, NLEN
        s.insert(s.end(), hello.begin(), hello.end());
        return s;
    };
    // With LEN 6 the complement F9 is correct, so only the missing sixth byte can cause the
    // refusal. In 03 00 the low three bits mean final block, fixed codes, and the next seven zero
    // bits are the end-of-block code, giving no output.
    const Case cases[] = {
        {"LEN 5, NLEN its complement", stored(5, 0xFA), 5, true},
        {"NLEN not the complement", stored(5, 0xFB), 5, false},
        {"LEN past the input", stored(6, 0xF9), 6, false},
        {"empty final fixed block", {0x03, 0x00}, 0, true},
        {"empty final fixed block, one byte promised", {0x03, 0x00}, 1, false},
        {"no input", {}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The marker byte shows both outcomes: success must replace it, not append to it, and
        // failure must leave it as it was.
        std::vector<uint8_t> out{0xAA};
        bool ok = inflate_deflate(c.stream.data(), c.stream.size(), c.promised, out);
        EXPECT_EQ(ok, c.decodes);
        if (ok) {
            EXPECT_EQ(out, Bytes(hello.begin(), hello.begin() + c.promised));
        } else {
            EXPECT_EQ(out, std::vector<uint8_t>{0xAA});
        }
    }
}

// Checks that one stream may change block type, and that output continues across the boundary
// between the blocks.
TEST(ZipInflate, AFixedBlockThenAFinalStoredBlockDecodes)
{
    const Bytes first = bytes_of("abcabcabcabcabcabc fixed codes");
    z_stream s = {};
    // Z_FIXED rules out dynamic codes, so the first block has the type the test wants whatever the
    // text is.
    ASSERT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_FIXED), Z_OK);
    Bytes stream(256);
    s.next_in = const_cast<Bytef *>(first.data());
    s.avail_in = (uInt)first.size();
    s.next_out = stream.data();
    s.avail_out = (uInt)stream.size();
    // A sync flush ends on a byte boundary without marking a final block, so a hand-made block can
    // be appended; Z_FINISH would end the stream here.
    ASSERT_EQ(deflate(&s, Z_SYNC_FLUSH), Z_OK);  // a fixed block, then an empty non-final stored one
    stream.resize(s.total_out);
    // The stream was never finished, and zlib reports that as a data error here, so the result is
    // not checked.
    deflateEnd(&s);
    // Final stored block of three bytes: LEN 0x0003, NLEN 0xFFFC, then the data. The promise is
    // therefore 30 + 3 = 33 bytes.
    const Bytes tail = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'e', 'n', 'd'};
    stream.insert(stream.end(), tail.begin(), tail.end());

    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate_deflate(stream.data(), stream.size(), (uint32_t)first.size() + 3, out));
    EXPECT_EQ(out, bytes_of("abcabcabcabcabcabc fixed codesend"));
}

TEST(ZipInflate, AStreamLongerThanPromisedStopsAtThePromise)
{
    // 1 MiB of zeros behind a promise of 4 KiB: the decoder must stop at the
    // promise, never grow or write past it (AddressSanitizer watches ours;
    // zlib is bounded by the output room it is given).
    const Bytes stream = raw_deflate(Bytes(1 << 20, 0));
    // The promises run from nothing to 1048575, a single byte short of the real output, so both
    // the first byte and the last one can be the one too many.
    for (uint32_t promised : {0u, 1u, 4096u, (1u << 20) - 1}) {
        SCOPED_TRACE(promised);
        std::vector<uint8_t> out{5};
        EXPECT_FALSE(inflate_deflate(stream.data(), stream.size(), promised, out));
        EXPECT_EQ(out, std::vector<uint8_t>{5});
    }
}

// zlib serves as the oracle: for each damaged stream both decoders must agree on acceptance, and
// on the bytes when they accept.
TEST(ZipInflate, MutatedStreamsFailCleanlyOrDecodeAsZlibDoes)
{
    if (std::system("command -v zip >/dev/null 2>&1") != 0)
        GTEST_FAIL() << "the zip tool is missing (tools/packages.txt lists it; ./korvane.sh install)";
    const ZipStream z = zip_tool_stream(6000, 23);
    ASSERT_FALSE(z.stream.empty());
    const Bytes fixed = raw_deflate(bytes_of("short text, fixed codes, short text"), 9);
    const Bytes sources[] = {z.stream, fixed};
    // Runs parallel to sources; 35 is the length of the text compressed into fixed.
    const size_t promised[] = {z.source.size(), 35};

    // The fixed seed makes a failing round, named by the trace below, come up again when the same
    // build is rerun.
    std::mt19937 rng(61);
    int decoded = 0, refused = 0;
    for (int round = 0; round < 4000; round++) {
        int which = round & 1;
        Bytes m = sources[which];
        switch (rng() % 4) {
        case 0:  // one flipped bit
            m[rng() % m.size()] ^= (uint8_t)(1u << (rng() % 8));
            break;
        // A random byte may equal the one it replaces, so a stream can come through unchanged and
        // still decode.
        case 1:  // a few random bytes
            for (int i = 0, n = 1 + rng() % 3; i < n; i++)
                m[rng() % m.size()] = (uint8_t)rng();
            break;
        case 2:  // cut short
            // The new length lies between 0 and one less than the old, so at least one byte goes
            // and an empty stream is possible.
            m.resize(rng() % m.size());
            break;
        default:  // a byte inserted
            // The + 1 also allows insertion at the very end, which leaves a trailing byte that
            // must be refused.
            m.insert(m.begin() + (long)(rng() % (m.size() + 1)), (uint8_t)rng());
            break;
        }
        size_t expected_size = promised[which];
        SCOPED_TRACE(round);
        Reference ref = zlib_reference(m, expected_size);
        // inflate_deflate is stricter than zlib, which stops at the end of the stream and ignores
        // what follows. Leftover input and a wrong size therefore count as refusals here too.
        bool zlib_accepts = ref.ended && ref.unused_input == 0 && ref.out.size() == expected_size;
        std::vector<uint8_t> out;
        bool ok = inflate_deflate(m.data(), m.size(), (uint32_t)expected_size, out);
        ASSERT_EQ(ok, zlib_accepts);
        if (ok) {
            ASSERT_EQ(out, ref.out);
            decoded++;
        } else {
            refused++;
        }
    }
    // Both outcomes were exercised (bit flips in literal runs still decode).
    EXPECT_GT(decoded, 0);
    // Without both counts a decoder and reference that refused everything, or accepted everything,
    // would agree in each round and pass.
    EXPECT_GT(refused, 0);
}
