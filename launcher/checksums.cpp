/* checksums.cpp: the launcher's digests over the libraries core uses.
** CRC-32 and SHA-256 are core/checksum.h's (zlib and nettle); SHA-1, which
** only the launcher needs, is nettle's too. Nothing is built on first use,
** so the first call from any thread is as safe as every other. */
#include "launcher/checksums.h"

#include <nettle/sha1.h>

#include "core/checksum.h"

static_assert(TELVARUI_SHA256_BYTES == PSX_SHA256_DIGEST_BYTES, "one SHA-256 size");
static_assert(TELVARUI_SHA1_BYTES == SHA1_DIGEST_SIZE, "one SHA-1 size");

uint32_t telvarui_crc32_compute(const void *bytes, uint64_t length_bytes)
{
    return crc32_compute(bytes, (size_t)length_bytes);
}

void telvarui_sha256_compute(const void *bytes, uint64_t length_bytes, uint8_t out[TELVARUI_SHA256_BYTES])
{
    if (out)
        psx_sha256_compute(bytes, (size_t)length_bytes, out);
}

void telvarui_sha1_compute(const void *bytes, uint64_t length_bytes, uint8_t out[TELVARUI_SHA1_BYTES])
{
    if (!out)
        return;
    struct sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, (size_t)length_bytes, static_cast<const uint8_t *>(bytes));
    sha1_digest(&ctx, TELVARUI_SHA1_BYTES, out);
}

void telvarui_sha1_hex(const uint8_t digest[TELVARUI_SHA1_BYTES], char out[41])
{
    if (digest && out)
        psx_bytes_to_hex(digest, TELVARUI_SHA1_BYTES, out);
}
