/* png_writer.cpp: PNG without an image library.
**
** One IHDR (8-bit truecolour), one IDAT holding a zlib stream of stored
** (uncompressed) deflate blocks of at most 65,535 bytes, one IEND. A
** screenshot then costs one copy of the image plus the CRC and Adler passes.
** Container integers are big-endian; the stored-block LEN/NLEN little-endian.
*/
#include "frontend/png_writer.h"
#include "core/checksum.h"

#include <stdlib.h>
#include <string.h>

#define STORED_BLOCK_MAX 65535u
#define ADLER_MOD 65521u
#define ADLER_NMAX 5552u

static void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

static uint32_t adler32_of(const uint8_t *p, size_t n)
{
    uint32_t a = 1, b = 0;
    while (n > 0) {
        size_t chunk = n < ADLER_NMAX ? n : ADLER_NMAX;
        n -= chunk;
        while (chunk--) {
            a += *p++;
            b += a;
        }
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return (b << 16) | a;
}

static bool write_all(FILE *f, const void *p, size_t n)
{
    return n == 0 || fwrite(p, 1, n, f) == n;
}

static bool write_chunk(FILE *f, const char type[4], const uint8_t *data, size_t length_bytes)
{
    uint8_t head[8], tail[4];
    put_be32(head, (uint32_t)length_bytes);
    memcpy(head + 4, type, 4);
    uint32_t crc = crc32_update(0xFFFFFFFFu, type, 4);
    crc = crc32_update(crc, data, length_bytes) ^ 0xFFFFFFFFu;
    put_be32(tail, crc);
    return write_all(f, head, 8) && write_all(f, data, length_bytes) && write_all(f, tail, 4);
}

int png_write_rgb(FILE *f, const uint8_t *rgb, unsigned width, unsigned height)
{
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!f || (!rgb && width && height))
        return 0;
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;  /* bit depth */
    ihdr[9] = 2;  /* truecolour RGB */
    ihdr[10] = 0; /* deflate */
    ihdr[11] = 0; /* no filter method beyond the standard one */
    ihdr[12] = 0; /* no interlace */
    if (!write_all(f, signature, 8) || !write_chunk(f, "IHDR", ihdr, sizeof(ihdr)))
        return 0;

    size_t row_bytes = (size_t)width * 3;
    size_t raw_bytes = (size_t)height * (row_bytes + 1);
    uint8_t *raw = (uint8_t *)malloc(raw_bytes ? raw_bytes : 1);
    if (!raw)
        return 0;
    for (size_t y = 0; y < height; y++) {
        uint8_t *line = raw + y * (row_bytes + 1);
        line[0] = 0; /* filter: none */
        memcpy(line + 1, rgb + y * row_bytes, row_bytes);
    }

    size_t blocks = (raw_bytes + STORED_BLOCK_MAX - 1) / STORED_BLOCK_MAX;
    if (blocks == 0)
        blocks = 1; /* an empty image still needs its final block */
    size_t z_cap = raw_bytes + blocks * 5 + 6;
    uint8_t *z = (uint8_t *)malloc(z_cap);
    if (!z) {
        free(raw);
        return 0;
    }
    size_t zn = 0;
    z[zn++] = 0x78;
    z[zn++] = 0x01;
    size_t done = 0;
    for (size_t i = 0; i < blocks; i++) {
        size_t len = raw_bytes - done;
        if (len > STORED_BLOCK_MAX)
            len = STORED_BLOCK_MAX;
        z[zn++] = (i + 1 == blocks) ? 0x01 : 0x00;
        z[zn++] = (uint8_t)len;
        z[zn++] = (uint8_t)(len >> 8);
        z[zn++] = (uint8_t)~len;
        z[zn++] = (uint8_t)(~len >> 8);
        memcpy(z + zn, raw + done, len);
        zn += len;
        done += len;
    }
    put_be32(z + zn, adler32_of(raw, raw_bytes));
    zn += 4;

    bool ok = write_chunk(f, "IDAT", z, zn);
    free(z);
    free(raw);
    ok = ok && write_chunk(f, "IEND", nullptr, 0);
    ok = ok && fflush(f) == 0 && !ferror(f);
    return ok ? 1 : 0;
}
