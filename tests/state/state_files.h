// state_files.h: whole files as bytes, their SHA-256 and a folder's sorted
// names, for the tests of savestate files.
#ifndef KORVANE_TESTS_STATE_STATE_FILES_H
#define KORVANE_TESTS_STATE_STATE_FILES_H

#include "core/checksum.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> read_file(const std::filesystem::path &path)
{
    // Binary mode stops line-end translation, which would change the bytes on some platforms. A
    // file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    // Truncating first means a shorter file leaves no tail of the old one behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

inline std::string sha256_of(const std::vector<uint8_t> &b)
{
    uint8_t digest[PSX_SHA256_DIGEST_BYTES];
    psx_sha256_compute(b.data(), b.size(), digest);
    // Two hex digits for each of the 32 digest bytes, plus the terminating NUL.
    char hex[65];
    psx_sha256_to_hex(digest, hex);
    return hex;
}

inline std::vector<std::string> folder_entries(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The directory iterator gives names in no fixed order, so they are sorted to let tests
    // compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

#endif
