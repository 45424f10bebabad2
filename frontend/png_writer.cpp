/* png_writer.cpp: PNG without an image library.
**
** One IHDR (8-bit truecolour), one IDAT holding a zlib stream of stored
** (uncompressed) deflate blocks of at most 65,535 bytes, one IEND. The
** scanlines are laid straight into the blocks of the output buffer, so a
** picture costs one copy plus the CRC and Adler passes.
** Container integers are big-endian; the stored-block LEN/NLEN little-endian.
*/
#include "frontend/png_writer.h"
#include "core/checksum.h"

#include <stdlib.h>
#include <string.h>

#define STORED_BLOCK_MAX 65535u
#define ADLER_MOD 65521u
#define ADLER_NMAX 5552u
#define CHUNK_DATA_MAX 0x7FFFFFFFu /* the format's limit on one chunk */

static void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

/* The stored-block stream being filled: blocks open as bytes arrive. */
struct StoredStream {
    uint8_t *out;
    size_t at;
    size_t left_total; /* raw bytes still to come */
    size_t left_block; /* room in the open block */
    uint32_t a, b;     /* Adler-32 sums */
    size_t since_reduce;
};

static void stream_bytes(StoredStream &s, const uint8_t *p, size_t n)
{
    while (n > 0) {
        if (s.left_block == 0) {
            const size_t len = s.left_total < STORED_BLOCK_MAX ? s.left_total : STORED_BLOCK_MAX;
            s.out[s.at++] = len == s.left_total ? 0x01 : 0x00; /* last block? */
            s.out[s.at++] = (uint8_t)len;
            s.out[s.at++] = (uint8_t)(len >> 8);
            s.out[s.at++] = (uint8_t)~len;
            s.out[s.at++] = (uint8_t)(~len >> 8);
            s.left_block = len;
        }
        size_t take = n < s.left_block ? n : s.left_block;
        memcpy(s.out + s.at, p, take);
        s.at += take;
        s.left_block -= take;
        s.left_total -= take;
        n -= take;
        while (take > 0) {
            size_t chunk = ADLER_NMAX - s.since_reduce;
            if (chunk > take)
                chunk = take;
            for (size_t i = 0; i < chunk; i++) {
                s.a += p[i];
                s.b += s.a;
            }
            p += chunk;
            take -= chunk;
            s.since_reduce += chunk;
            if (s.since_reduce == ADLER_NMAX) {
                s.a %= ADLER_MOD;
                s.b %= ADLER_MOD;
                s.since_reduce = 0;
            }
        }
    }
}

/* Length and type in front of `data_bytes` bytes already at p + 8, CRC behind. */
static size_t close_chunk(uint8_t *p, const char type[4], size_t data_bytes)
{
    put_be32(p, (uint32_t)data_bytes);
    memcpy(p + 4, type, 4);
    const uint32_t crc = crc32_update(0xFFFFFFFFu, p + 4, 4 + data_bytes) ^ 0xFFFFFFFFu;
    put_be32(p + 8 + data_bytes, crc);
    return 12 + data_bytes;
}

uint8_t *png_encode_rgb(const uint8_t *rgb, unsigned width, unsigned height, size_t *length_bytes)
{
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (length_bytes)
        *length_bytes = 0;
    if (!rgb && width && height)
        return nullptr;
    const size_t row_bytes = (size_t)width * 3;
    const size_t raw_bytes = (size_t)height * (row_bytes + 1);
    size_t blocks = (raw_bytes + STORED_BLOCK_MAX - 1) / STORED_BLOCK_MAX;
    if (blocks == 0)
        blocks = 1; /* an empty image still needs its final block */
    const size_t z_bytes = 2 + raw_bytes + blocks * 5 + 4;
    if (raw_bytes / (row_bytes + 1) != height || z_bytes > CHUNK_DATA_MAX)
        return nullptr;
    const size_t total = 8 + (12 + 13) + (12 + z_bytes) + 12;
    uint8_t *out = (uint8_t *)malloc(total);
    if (!out)
        return nullptr;

    memcpy(out, signature, 8);
    size_t at = 8;
    uint8_t *ihdr = out + at + 8;
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;  /* bit depth */
    ihdr[9] = 2;  /* truecolour RGB */
    ihdr[10] = 0; /* deflate */
    ihdr[11] = 0; /* no filter method beyond the standard one */
    ihdr[12] = 0; /* no interlace */
    at += close_chunk(out + at, "IHDR", 13);

    StoredStream s = {out + at + 8, 0, raw_bytes, 0, 1, 0, 0};
    s.out[s.at++] = 0x78;
    s.out[s.at++] = 0x01;
    static const uint8_t filter_none = 0;
    if (raw_bytes == 0) {
        static const uint8_t empty_final[5] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
        memcpy(s.out + s.at, empty_final, 5);
        s.at += 5;
    }
    for (size_t y = 0; y < height; y++) {
        stream_bytes(s, &filter_none, 1);
        stream_bytes(s, rgb + y * row_bytes, row_bytes);
    }
    put_be32(s.out + s.at, ((s.b % ADLER_MOD) << 16) | (s.a % ADLER_MOD));
    s.at += 4;
    at += close_chunk(out + at, "IDAT", s.at);
    at += close_chunk(out + at, "IEND", 0);
    if (length_bytes)
        *length_bytes = at;
    return out;
}

int png_write_rgb(FILE *f, const uint8_t *rgb, unsigned width, unsigned height)
{
    if (!f)
        return 0;
    size_t n = 0;
    uint8_t *png = png_encode_rgb(rgb, width, height, &n);
    if (!png)
        return 0;
    const bool ok = fwrite(png, 1, n, f) == n && fflush(f) == 0 && !ferror(f);
    free(png);
    return ok ? 1 : 0;
}
