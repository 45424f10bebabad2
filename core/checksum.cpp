/* checksum.cpp: CRC-32 and streamed SHA-256 over well-kept libraries.
** CRC-32 is zlib's (the same reflected polynomial 0xEDB88320); SHA-256 is
** nettle's, which uses the CPU's SHA instructions where present. Measured
** against OpenSSL's (SHA256 and EVP) on 4 KiB and 1 MiB buffers, the two
** stayed within run-to-run noise of each other (about 1.1-1.3 GB/s, against
** 0.2 GB/s before); nettle won for its plain context, which needs no
** allocation and no failure path. Our interface stays on top:
** crc32_update chains a raw register, the SHA context is caller storage.
*/
#include "core/checksum.h"

#include <nettle/sha2.h>
#include <zlib.h>

#include <new>
#include <string.h>

static_assert(sizeof(struct sha256_ctx) <= sizeof(PsxSha256Context::storage),
              "PsxSha256Context too small for the library's context");
static_assert(alignof(struct sha256_ctx) <= alignof(PsxSha256Context), "context alignment");

uint32_t crc32_update(uint32_t crc, const void *data, size_t length_bytes)
{
    /* zlib answers its start value for a null buffer; an empty piece must
    ** leave a chained register alone instead. */
    if (length_bytes == 0)
        return crc;
    /* zlib inverts on entry and exit; the register form undoes both. */
    return ~(uint32_t)crc32_z(~crc, static_cast<const Bytef *>(data), length_bytes);
}

uint32_t crc32_compute(const void *data, size_t length_bytes)
{
    return crc32_update(0xFFFFFFFFu, data, length_bytes) ^ 0xFFFFFFFFu;
}

static struct sha256_ctx *sha(PsxSha256Context *ctx)
{
    return std::launder(reinterpret_cast<struct sha256_ctx *>(ctx->storage.bytes));
}

void psx_sha256_init(PsxSha256Context *ctx)
{
    sha256_init(new (ctx->storage.bytes) struct sha256_ctx);
}

void psx_sha256_update(PsxSha256Context *ctx, const void *data, size_t length_bytes)
{
    sha256_update(sha(ctx), length_bytes, static_cast<const uint8_t *>(data));
}

/* The context starts over afterwards, as after psx_sha256_init. */
void psx_sha256_final(PsxSha256Context *ctx, uint8_t digest[PSX_SHA256_DIGEST_BYTES])
{
    sha256_digest(sha(ctx), PSX_SHA256_DIGEST_BYTES, digest);
}

void psx_sha256_compute(const void *data, size_t length_bytes, uint8_t digest[PSX_SHA256_DIGEST_BYTES])
{
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, length_bytes);
    psx_sha256_final(&ctx, digest);
}

void psx_bytes_to_hex(const uint8_t *bytes, size_t length_bytes, char *out)
{
    static const char k_hex[] = "0123456789abcdef";
    for (size_t i = 0; i < length_bytes; i++) {
        out[i * 2] = k_hex[bytes[i] >> 4];
        out[i * 2 + 1] = k_hex[bytes[i] & 15];
    }
    out[length_bytes * 2] = '\0';
}

void psx_sha256_to_hex(const uint8_t digest[PSX_SHA256_DIGEST_BYTES], char out[65])
{
    psx_bytes_to_hex(digest, PSX_SHA256_DIGEST_BYTES, out);
}
