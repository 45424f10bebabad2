// zip_fixture.cpp: see zip_fixture.h.
#include "zip_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "core/checksum.h"

namespace zip_fixture {

Bytes bytes_of(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// A file that cannot be opened gives an empty result, not an error.
Bytes read_bytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

// The generator's sequence is fixed by the C++ standard, so one length and seed give the same
// bytes on each run. A length of 6000 gives 3000 bytes of words, then 3000 random ones.
Bytes mixed_content(size_t length_bytes, uint32_t seed)
{
    static const char kWords[][8] = {"mod ", "patch ", "disc ", "guard ", "\n", "write ", "0x80 "};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(length_bytes);
    while (out.size() < length_bytes / 2) {
        const char *w = kWords[rng() % std::size(kWords)];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    // The last word may run past the halfway mark; this trims it so that the random half starts
    // exactly there.
    out.resize(length_bytes / 2);
    while (out.size() < length_bytes)
        out.push_back((uint8_t)rng());
    return out;
}

bool run(const std::string &command)
{
    int rc = std::system(command.c_str());
    if (rc != 0) {
        ADD_FAILURE() << "command failed (" << rc << "): " << command;
        return false;
    }
    return true;
}

Bytes raw_deflate(const Bytes &data, int level)
{
    z_stream s = {};
    // Negative window bits select raw Deflate, without zlib's header and checksum, which is the
    // form ZIP entries hold.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so a single Z_FINISH call can complete the stream;
    // the buffer is cut to the real length afterwards.
    Bytes out(deflateBound(&s, data.size()));
    s.next_in = const_cast<Bytef *>(data.data());
    s.avail_in = (uInt)data.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

CraftedEntry stored_entry(const std::string &name, const Bytes &data)
{
    CraftedEntry e;
    e.name = name;
    e.crc32 = crc32_compute(data.data(), data.size());
    e.compressed_size = e.uncompressed_size = (uint32_t)data.size();
    e.payload = data;
    return e;
}

// Starts from the stored entry because the checksum and uncompressed size describe the original
// data in both forms; only the method, payload and compressed size change.
CraftedEntry deflated_entry(const std::string &name, const Bytes &data)
{
    CraftedEntry e = stored_entry(name, data);
    e.method = 8;
    e.payload = raw_deflate(data);
    e.compressed_size = (uint32_t)e.payload.size();
    return e;
}

// Little-endian: bytes 0x50 0x4B read as 0x4B50. Access goes through at(), so an offset past the
// end throws instead of reading stray memory.
uint16_t get16(const Bytes &b, size_t at)
{
    return (uint16_t)(b.at(at) | b.at(at + 1) << 8);
}

uint32_t get32(const Bytes &b, size_t at)
{
    return get16(b, at) | (uint32_t)get16(b, at + 2) << 16;
}

void put16(Bytes &b, size_t at, uint16_t v)
{
    b.at(at) = (uint8_t)v;
    b.at(at + 1) = (uint8_t)(v >> 8);
}

void put32(Bytes &b, size_t at, uint32_t v)
{
    put16(b, at, (uint16_t)v);
    put16(b, at + 2, (uint16_t)(v >> 16));
}

static void append16(Bytes &b, uint16_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

static void append32(Bytes &b, uint32_t v)
{
    append16(b, (uint16_t)v);
    append16(b, (uint16_t)(v >> 16));
}

// Sizes, checksum, flags and method are copied from the entry and not derived from the payload, so
// a test can make them disagree. Only the name lengths, offsets, counts and directory size are
// computed here.
Bytes build_zip(const std::vector<CraftedEntry> &entries, const Bytes &comment)
{
    Bytes zip;
    std::vector<uint32_t> offsets;
    for (const CraftedEntry &e : entries) {
        // Taken before the header is appended, so it is the position of the local signature that
        // the matching central header must point back to.
        offsets.push_back((uint32_t)zip.size());
        append32(zip, 0x04034B50);
        append16(zip, 20);  // version needed
        append16(zip, e.flags);
        append16(zip, e.method);
        append32(zip, 0);   // time and date
        append32(zip, e.crc32);
        append32(zip, e.compressed_size);
        append32(zip, e.uncompressed_size);
        append16(zip, (uint16_t)e.name.size());
        append16(zip, 0);   // extra
        zip.insert(zip.end(), e.name.begin(), e.name.end());
        zip.insert(zip.end(), e.payload.begin(), e.payload.end());
    }
    uint32_t directory_offset = (uint32_t)zip.size();
    for (size_t i = 0; i < entries.size(); i++) {
        const CraftedEntry &e = entries[i];
        append32(zip, 0x02014B50);
        append16(zip, 0x031E);  // made by: Unix, 3.0
        append16(zip, 20);
        append16(zip, e.flags);
        append16(zip, e.method);
        append32(zip, 0);
        append32(zip, e.crc32);
        append32(zip, e.compressed_size);
        append32(zip, e.uncompressed_size);
        append16(zip, (uint16_t)e.name.size());
        append16(zip, 0);  // extra
        append16(zip, 0);  // comment
        append16(zip, 0);  // disk
        append16(zip, 0);  // internal attributes
        append32(zip, 0);  // external attributes
        append32(zip, offsets[i]);
        zip.insert(zip.end(), e.name.begin(), e.name.end());
    }
    // Measured before the end record is appended, so it covers the central headers alone.
    uint32_t directory_bytes = (uint32_t)zip.size() - directory_offset;
    append32(zip, 0x06054B50);
    append16(zip, 0);
    append16(zip, 0);
    // The count appears twice: entries on this disk, then entries in total, equal in a single-disk
    // archive.
    append16(zip, (uint16_t)entries.size());
    append16(zip, (uint16_t)entries.size());
    append32(zip, directory_bytes);
    append32(zip, directory_offset);
    append16(zip, (uint16_t)comment.size());
    zip.insert(zip.end(), comment.begin(), comment.end());
    return zip;
}

// Searches backwards from the last place where the fixed 22 bytes fit, because a comment of
// unknown length may follow. A 3-byte comment puts the record at size - 25. The archive must have
// at least 22 bytes, and the comment must not contain the signature, as the match nearest the end
// wins.
size_t end_record_offset(const Bytes &archive)
{
    for (size_t pos = archive.size() - 22 + 1; pos-- > 0;)
        if (get32(archive, pos) == 0x06054B50)
            return pos;
    ADD_FAILURE() << "no end record";
    return 0;
}

// Offset 16 of the end record holds the directory start. Each step skips 46 fixed bytes plus the
// name, extra and comment lengths: past a lone "f.txt" with neither extra nor comment that is 51
// bytes. The index is not checked against the entry count.
size_t central_header_offset(const Bytes &archive, size_t index)
{
    size_t at = get32(archive, end_record_offset(archive) + 16);
    for (size_t i = 0; i < index; i++)
        at += 46 + get16(archive, at + 28) + get16(archive, at + 30) + get16(archive, at + 32);
    return at;
}

}  // namespace zip_fixture
