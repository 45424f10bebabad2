/* checksum.cpp: CRC-32 by slicing-by-8 and streamed SHA-256 (FIPS 180-4).
** The CRC tables (9 KiB) are built once on first use; nothing allocates.
*/
#include "core/checksum.h"

#include <string.h>
#include <mutex>

static uint32_t s_crc_tab[8][256];
static std::once_flag s_crc_once;

static void build_crc_tables()
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        s_crc_tab[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
        for (int t = 1; t < 8; t++)
            s_crc_tab[t][i] = (s_crc_tab[t - 1][i] >> 8) ^ s_crc_tab[0][s_crc_tab[t - 1][i] & 0xFF];
}

uint32_t crc32_update(uint32_t crc, const void *data, size_t length_bytes)
{
    std::call_once(s_crc_once, build_crc_tables);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (length_bytes >= 8) {
        uint32_t lo, hi;
        memcpy(&lo, p, 4);
        memcpy(&hi, p + 4, 4);
        lo ^= crc;
        crc = s_crc_tab[7][lo & 0xFF] ^ s_crc_tab[6][(lo >> 8) & 0xFF] ^
              s_crc_tab[5][(lo >> 16) & 0xFF] ^ s_crc_tab[4][lo >> 24] ^
              s_crc_tab[3][hi & 0xFF] ^ s_crc_tab[2][(hi >> 8) & 0xFF] ^
              s_crc_tab[1][(hi >> 16) & 0xFF] ^ s_crc_tab[0][hi >> 24];
        p += 8;
        length_bytes -= 8;
    }
    while (length_bytes--)
        crc = (crc >> 8) ^ s_crc_tab[0][(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t crc32_compute(const void *data, size_t length_bytes)
{
    return crc32_update(0xFFFFFFFFu, data, length_bytes) ^ 0xFFFFFFFFu;
}

static const uint32_t k_sha_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

static inline uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

static void sha_block(uint32_t h[8], const uint8_t *block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)block[i * 4] << 24 | (uint32_t)block[i * 4 + 1] << 16 |
               (uint32_t)block[i * 4 + 2] << 8 | block[i * 4 + 3];
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k_sha_round[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

void psx_sha256_init(PsxSha256Context *ctx)
{
    static const uint32_t k_init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(ctx->hash, k_init, sizeof k_init);
    ctx->total_bytes = 0;
    ctx->block_bytes = 0;
    memset(ctx->block, 0, sizeof ctx->block);
}

void psx_sha256_update(PsxSha256Context *ctx, const void *data, size_t length_bytes)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    ctx->total_bytes += length_bytes;
    if (ctx->block_bytes) {
        size_t take = 64 - ctx->block_bytes;
        if (take > length_bytes)
            take = length_bytes;
        memcpy(ctx->block + ctx->block_bytes, p, take);
        ctx->block_bytes += take;
        p += take;
        length_bytes -= take;
        if (ctx->block_bytes < 64)
            return;
        sha_block(ctx->hash, ctx->block);
        ctx->block_bytes = 0;
    }
    while (length_bytes >= 64) {
        sha_block(ctx->hash, p);
        p += 64;
        length_bytes -= 64;
    }
    if (length_bytes) {
        memcpy(ctx->block, p, length_bytes);
        ctx->block_bytes = length_bytes;
    }
}

void psx_sha256_final(PsxSha256Context *ctx, uint8_t digest[PSX_SHA256_DIGEST_BYTES])
{
    uint64_t bits = ctx->total_bytes * 8;
    size_t n = ctx->block_bytes;
    ctx->block[n++] = 0x80;
    if (n > 56) {
        memset(ctx->block + n, 0, 64 - n);
        sha_block(ctx->hash, ctx->block);
        n = 0;
    }
    memset(ctx->block + n, 0, 56 - n);
    for (int i = 0; i < 8; i++)
        ctx->block[56 + i] = (uint8_t)(bits >> (56 - 8 * i));
    sha_block(ctx->hash, ctx->block);
    for (int i = 0; i < 8; i++) {
        digest[i * 4] = (uint8_t)(ctx->hash[i] >> 24);
        digest[i * 4 + 1] = (uint8_t)(ctx->hash[i] >> 16);
        digest[i * 4 + 2] = (uint8_t)(ctx->hash[i] >> 8);
        digest[i * 4 + 3] = (uint8_t)ctx->hash[i];
    }
    ctx->block_bytes = 0;
}

void psx_sha256_compute(const void *data, size_t length_bytes, uint8_t digest[PSX_SHA256_DIGEST_BYTES])
{
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, length_bytes);
    psx_sha256_final(&ctx, digest);
}

void psx_sha256_to_hex(const uint8_t digest[PSX_SHA256_DIGEST_BYTES], char out[65])
{
    static const char k_hex[] = "0123456789abcdef";
    for (int i = 0; i < PSX_SHA256_DIGEST_BYTES; i++) {
        out[i * 2] = k_hex[digest[i] >> 4];
        out[i * 2 + 1] = k_hex[digest[i] & 15];
    }
    out[64] = '\0';
}
