/* picture_check.cpp: the JPEG walk of picture_bytes_decodable.
** The walk reads the file as stb's decoder does, so it meets every Huffman
** table the decoder would: a byte that is no 0xFF where a marker belongs is
** skipped, fill bytes 0xFF are skipped, a stand-alone code has no length,
** any other segment has a big-endian length that counts itself, and after
** a scan header come entropy-coded bytes up to a marker that is neither a
** stuffed 0xFF nor a restart. Bytes past the end read as 0, as the decoder
** reads them; the decoder can read no table after the end.
*/
#include "core/picture_check.h"

#define JPEG_MAX_CODES 256u

static uint8_t byte_at(const uint8_t *bytes, size_t length_bytes, size_t at)
{
    return at < length_bytes ? bytes[at] : 0;
}

/* The tables of one Huffman table segment whose payload starts at `at`. */
static int huffman_tables_fit(const uint8_t *bytes, size_t length_bytes, size_t at, size_t payload_bytes)
{
    size_t used = 0;
    while (used < payload_bytes) {
        size_t codes = 0;
        for (size_t i = 1; i <= 16; i++)
            codes += byte_at(bytes, length_bytes, at + used + i);
        if (codes > JPEG_MAX_CODES)
            return 0;
        used += 17 + codes;
    }
    return 1;
}

static int is_restart(uint8_t code)
{
    return code >= 0xD0 && code <= 0xD7;
}

int picture_bytes_decodable(const uint8_t *bytes, size_t length_bytes)
{
    /* The start marker, after any fill bytes, makes it a JPEG. */
    size_t at = 0;
    while (bytes && at < length_bytes && bytes[at] == 0xFF)
        at++;
    if (at == 0 || at >= length_bytes || bytes[at] != 0xD8)
        return 1;
    at++;
    for (;;) {
        while (at < length_bytes && bytes[at] != 0xFF)
            at++;
        while (at < length_bytes && bytes[at] == 0xFF)
            at++;
        if (at >= length_bytes)
            return 1;
        const uint8_t code = bytes[at++];
        if (code == 0xD9)
            return 1;
        if (code == 0x00 || code == 0x01 || code == 0xD8 || is_restart(code))
            continue;
        if (at >= length_bytes)
            return 1;
        const size_t length = (size_t)bytes[at] << 8 | byte_at(bytes, length_bytes, at + 1);
        if (length < 2)
            return 0;
        if (code == 0xC4 && !huffman_tables_fit(bytes, length_bytes, at + 2, length - 2))
            return 0;
        at += length;
        if (code != 0xDA)
            continue;
        while (at + 1 < length_bytes &&
               !(bytes[at] == 0xFF && bytes[at + 1] != 0x00 && bytes[at + 1] != 0xFF && !is_restart(bytes[at + 1])))
            at++;
    }
}
