/* mod_archive.h: mod archives (".psxmod", ZIP) read whole into memory.
** Owns: the whole-file read used for archives and overlay payloads, the
** central-directory walk, the reading of one entry's data (stored or raw
** Deflate through zlib, checked against the directory's CRC-32), and the
** rule for which entry names may be extracted.
** Leaves to the installer: where entries go and what an archive must hold.
** Sizes and CRCs come from the central directory only, so entries written
** with a trailing data descriptor read like any other; ZIP64, split archives
** and encryption are not supported. Every refusal is one text through an
** optional error pointer (null allowed); outputs are untouched on failure. */
#ifndef KORVANE_MODS_MOD_ARCHIVE_H
#define KORVANE_MODS_MOD_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace KorvaneV4 {

inline constexpr uint64_t kModReadFileLimitBytes = 0x10000000;      // any file read_file reads
inline constexpr size_t kZipEndSearchBytes = 65535 + 22;            // longest comment + end record
inline constexpr uint32_t kZipMaxEntries = 4096;
inline constexpr uint64_t kZipMaxExpandedBytes = 0x10000000;        // all entries, folders included
inline constexpr size_t kZipMaxNameBytes = 512;

// One central-directory entry.
struct ZipEntry {
    std::string name;  // backslashes turned into "/"; a folder keeps its trailing "/"
    uint16_t method = 0;  // 0 stored, 8 Deflate
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool directory = false;  // the name ends with "/"
};

// Reads a whole regular file of at most 0x10000000 bytes through the safe
// open. Errors: "cannot open <path>", "archive is too large" (whatever the
// file), "cannot read <path>" (also when fewer bytes arrive than the file
// held when it was opened).
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error);

// True when `name` may be joined below the extraction folder: 1 to 512 bytes,
// no NUL or other control byte (below 0x20, or 0x7F), no leading "/" or "\",
// no drive letter ("C:"), and after lexical normalisation no empty, "." or
// ".." element (so "a/." and "a/" are refused, "./a" and "a/../b" accepted).
bool safe_archive_name(std::string_view name);

// Finds the end record in the last 65,557 bytes and walks the central
// directory into `entries`, in directory order. Refusals, in order:
// "not a ZIP archive", "ZIP end record is missing", "ZIP central directory
// is invalid" (over 4096 entries, or the directory outside the file), then per
// entry "ZIP entry record is invalid", "encrypted ZIP entries are not
// supported", "ZIP compression method is not supported", "ZIP entry name is
// truncated", "unsafe ZIP path: <name>", and "expanded archive exceeds the
// size limit" once the promised sizes pass 0x10000000 in total.
bool read_zip_directory(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries, std::string *error);

// The decoded bytes of one file entry of `archive`, checked against its
// CRC-32; a folder entry has no data and yields an empty vector. Refusals:
// "ZIP local entry is invalid", "ZIP entry payload is invalid", "cannot
// inflate ZIP entry: <name>", "stored ZIP entry has inconsistent size",
// "ZIP entry checksum failed: <name>".
bool read_zip_entry(const std::vector<uint8_t> &archive, const ZipEntry &entry, std::vector<uint8_t> &out,
                    std::string *error);

// Decodes one raw Deflate stream (no zlib or gzip wrapper) that must yield
// exactly `expected_bytes` and end exactly at the end of the input. Never
// writes past `expected_bytes`, whatever the stream asks.
bool inflate_deflate(const uint8_t *data, size_t length_bytes, uint32_t expected_bytes, std::vector<uint8_t> &out);

}  // namespace KorvaneV4

#endif
