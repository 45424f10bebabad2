/* zip_fixture.h: archives for the mod archive tests, made two ways: by the
** `zip` tool at test time (real archives, whatever zip writes), and crafted
** here byte by byte where a test needs a field zip never writes (a size past
** the limit, a broken signature, a name with a control byte). */
#ifndef KORVANE_TESTS_MODS_ZIP_FIXTURE_H
#define KORVANE_TESTS_MODS_ZIP_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zip_fixture {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &text);
Bytes read_bytes(const std::filesystem::path &path);
void write_bytes(const std::filesystem::path &path, const Bytes &bytes);

// Half text-like, half random: Deflate picks dynamic blocks for the first
// half and stored blocks for the second.
Bytes mixed_content(size_t length_bytes, uint32_t seed);

// Runs a shell command in the current folder (the test's own); fails the
// test with the command when it does not exit 0. False when it failed.
bool run(const std::string &command);

// A raw Deflate stream (no wrapper) of `data`.
Bytes raw_deflate(const Bytes &data, int level = 9);

// One entry as it is written: the fields go into both headers, the payload
// after the local header; nothing is checked.
struct CraftedEntry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    Bytes payload;
};
CraftedEntry stored_entry(const std::string &name, const Bytes &data);
CraftedEntry deflated_entry(const std::string &name, const Bytes &data);

// Local headers with payloads, the central directory, the end record.
Bytes build_zip(const std::vector<CraftedEntry> &entries, const Bytes &comment = {});

// Offsets inside an archive, found by walking its headers.
size_t end_record_offset(const Bytes &archive);
size_t central_header_offset(const Bytes &archive, size_t index);

uint16_t get16(const Bytes &b, size_t at);
uint32_t get32(const Bytes &b, size_t at);
void put16(Bytes &b, size_t at, uint16_t v);
void put32(Bytes &b, size_t at, uint32_t v);

}  // namespace zip_fixture

#endif
