// sha256_text.h: the SHA-256 of some bytes as the 64 lower-case hex digits
// that manifests, plans and digest messages name, for tests of any folder.
#ifndef KORVANE_TESTS_COMMON_SHA256_TEXT_H
#define KORVANE_TESTS_COMMON_SHA256_TEXT_H

#include <cstddef>
#include <string>

#include "core/checksum.h"

inline std::string sha256_text_of(const void *bytes, size_t length_bytes)
{
    uint8_t digest[PSX_SHA256_DIGEST_BYTES];
    psx_sha256_compute(bytes, length_bytes, digest);
    char text[65];
    psx_sha256_to_hex(digest, text);
    return text;
}

#endif
