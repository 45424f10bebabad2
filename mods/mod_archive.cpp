/* mod_archive.cpp: reading mod archives (see mod_archive.h); the Deflate
** decoder is zip_inflate.cpp.
** Every offset comes from the archive itself, so each one is checked against
** the archive's size in 64-bit arithmetic before a byte is read there. */
#include "mods/mod_archive.h"

#include <unistd.h>

#include "core/checksum.h"
#include "core/safe_file.h"

namespace KorvaneV4 {

namespace {

// Written as le32 returns them: 0x04034B50 stands in the archive as the bytes 50 4B 03 04.
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
// Sizes of the fixed parts only; names, extra fields and comments follow them with lengths of
// their own.
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kCentralHeaderBytes = 46;
constexpr size_t kLocalHeaderBytes = 30;

uint16_t le16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t *p)
{
    // Each byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted by
    // 24 would overflow a signed int. The caller must have checked that four bytes are there.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool fail(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// Highest position of the end signature in the search window, or -1.
int64_t find_end_record(const std::vector<uint8_t> &archive)
{
    // Needs at least 22 bytes, or the unsigned subtraction wraps; read_zip_directory tests that
    // first.
    size_t last = archive.size() - kEndRecordBytes;
    size_t lowest = archive.size() > kZipEndSearchBytes ? archive.size() - kZipEndSearchBytes : 0;
    // Comparing before decrementing lets the unsigned index reach 0 and stop. For a 22-byte
    // archive last and lowest are 0, so the body runs once, at position 0. For 100000 bytes it
    // runs from 99978 down to 34443.
    for (size_t pos = last + 1; pos-- > lowest;)
        if (le32(&archive[pos]) == kEndSignature)
            return (int64_t)pos;
    return -1;
}

}  // namespace

bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error)
{
    uint64_t size = 0;
    int fd = safe_file_open_read(path.c_str(), kModReadFileLimitBytes, 0, &size, nullptr, 0);
    if (fd == SAFE_FILE_ERR_TOO_LARGE)
        return fail(error, "archive is too large");
    if (fd < 0)
        return fail(error, "cannot open " + path.string());
    std::vector<uint8_t> bytes(size);
    // Only a result of 1 counts as a full read. The descriptor is closed before the result is
    // tested, so both outcomes release it.
    bool complete = safe_file_read_exact(fd, bytes.data(), bytes.size(), 0) == 1;
    close(fd);
    if (!complete)
        return fail(error, "cannot read " + path.string());
    out.swap(bytes);
    return true;
}

bool safe_archive_name(std::string_view name)
{
    if (name.empty() || name.size() > kZipMaxNameBytes)
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    char first = name[0];
    if (name.size() >= 2 && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) && name[1] == ':')
        return false;
    // The open takes the name up to a NUL, so a NUL would make the file
    // opened differ from the name checked; other control bytes have no
    // business in a file name either.
    for (char c : name)
        if ((unsigned char)c < 0x20 || (unsigned char)c == 0x7F)
            return false;
    // Normalising first judges where the path ends up: "a/../b" becomes "b" and passes,
    // "a/../../b" becomes "../b" and is refused.
    for (const std::filesystem::path &element : std::filesystem::path(name).lexically_normal())
        if (element.empty() || element == "." || element == "..")
            return false;
    return true;
}

bool read_zip_directory(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries, std::string *error)
{
    const uint64_t size = archive.size();
    if (size < kEndRecordBytes)
        return fail(error, "not a ZIP archive");
    int64_t end = find_end_record(archive);
    if (end < 0)
        return fail(error, "ZIP end record is missing");
    const uint8_t *record = &archive[(size_t)end];
    uint32_t count = le16(record + 10);
    uint64_t directory_bytes = le32(record + 12);
    uint64_t offset = le32(record + 16);
    // Both values are at most 32 bits wide, so their 64-bit sum cannot wrap and slip under the
    // size.
    if (count > kZipMaxEntries || offset + directory_bytes > size)
        return fail(error, "ZIP central directory is invalid");

    std::vector<ZipEntry> walked;
    walked.reserve(count);
    uint64_t expanded_bytes = 0;
    for (uint32_t i = 0; i < count; i++) {
        // The offset depends on the lengths stored in the previous header, so it is checked again
        // for each entry before anything is read.
        if (offset + kCentralHeaderBytes > size || le32(&archive[offset]) != kCentralSignature)
            return fail(error, "ZIP entry record is invalid");
        const uint8_t *header = &archive[offset];
        // Bit 0 of the flags marks an encrypted entry.
        if (le16(header + 8) & 1)
            return fail(error, "encrypted ZIP entries are not supported");
        uint16_t method = le16(header + 10);
        if (method != 0 && method != 8)
            return fail(error, "ZIP compression method is not supported");
        uint64_t name_bytes = le16(header + 28);
        // The name, extra field and comment follow the 46 fixed bytes. A 9-byte name with no extra
        // field or comment puts the next header 55 bytes on.
        uint64_t next = offset + kCentralHeaderBytes + name_bytes + le16(header + 30) + le16(header + 32);
        if (next > size)
            return fail(error, "ZIP entry name is truncated");

        ZipEntry entry;
        entry.name.assign((const char *)header + kCentralHeaderBytes, name_bytes);
        // Done before the checks, so the name tested is the name stored.
        for (char &c : entry.name)
            if (c == '\\')
                c = '/';
        entry.directory = !entry.name.empty() && entry.name.back() == '/';
        std::string_view tested(entry.name);
        // A trailing slash would leave an empty last element and be refused, so "data/" is tested
        // as "data". A bare "/" becomes empty and is still refused.
        if (entry.directory)
            tested.remove_suffix(1);
        if (!safe_archive_name(tested))
            return fail(error, "unsafe ZIP path: " + entry.name);
        entry.method = method;
        entry.crc32 = le32(header + 16);
        entry.compressed_size = le32(header + 20);
        entry.uncompressed_size = le32(header + 24);
        entry.local_header_offset = le32(header + 42);
        // Adds up declared sizes, so an oversized archive is refused before anything is decoded.
        expanded_bytes += entry.uncompressed_size;
        if (expanded_bytes > kZipMaxExpandedBytes)
            return fail(error, "expanded archive exceeds the size limit");
        walked.push_back(std::move(entry));
        offset = next;
    }
    entries.swap(walked);
    return true;
}

bool read_zip_entry(const std::vector<uint8_t> &archive, const ZipEntry &entry, std::vector<uint8_t> &out,
                    std::string *error)
{
    if (entry.directory) {
        out.clear();
        return true;
    }
    const uint64_t size = archive.size();
    uint64_t local = entry.local_header_offset;
    if (local + kLocalHeaderBytes > size || le32(&archive[local]) != kLocalSignature)
        return fail(error, "ZIP local entry is invalid");
    const uint8_t *header = &archive[local];
    // The local header's own name and extra lengths are used, because they may differ from those
    // in the central directory. The data sizes still come from the directory entry.
    uint64_t start = local + kLocalHeaderBytes + le16(header + 26) + le16(header + 28);
    if (start + entry.compressed_size > size)
        return fail(error, "ZIP entry payload is invalid");
    // Pointer arithmetic and not indexing, because an empty payload may start exactly at the end
    // of the archive.
    const uint8_t *payload = archive.data() + start;

    std::vector<uint8_t> decoded;
    if (entry.method == 8) {
        if (!inflate_deflate(payload, entry.compressed_size, entry.uncompressed_size, decoded))
            return fail(error, "cannot inflate ZIP entry: " + entry.name);
    } else if (entry.method == 0) {
        // Stored data is copied unchanged, so 100 compressed against 120 uncompressed bytes cannot
        // both be true.
        if (entry.compressed_size != entry.uncompressed_size)
            return fail(error, "stored ZIP entry has inconsistent size");
        decoded.assign(payload, payload + entry.compressed_size);
    } else {
        return fail(error, "ZIP compression method is not supported");
    }
    // The checksum covers the decoded bytes, so it tests stored and inflated entries alike. Only a
    // match reaches the swap, which leaves the caller's buffer untouched on failure.
    if (crc32_compute(decoded.data(), decoded.size()) != entry.crc32)
        return fail(error, "ZIP entry checksum failed: " + entry.name);
    out.swap(decoded);
    return true;
}

}  // namespace KorvaneV4
