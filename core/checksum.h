/* checksum.h: CRC-32 (reflected 0xEDB88320, as zlib) and SHA-256. */
#ifndef KORVANE_CORE_CHECKSUM_H
#define KORVANE_CORE_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Register update without inversions, so callers can chain pieces. */
uint32_t crc32_update(uint32_t crc, const void *data, size_t length_bytes);
/* Standard CRC-32: start 0xFFFFFFFF, result inverted. */
uint32_t crc32_compute(const void *data, size_t length_bytes);

/* Caller storage for the running hash; its contents belong to checksum.cpp. */
typedef struct PsxSha256Context {
    union {
        uint64_t align;
        unsigned char bytes[128];
    } storage;
} PsxSha256Context;

#define PSX_SHA256_DIGEST_BYTES 32

void psx_sha256_init(PsxSha256Context *ctx);
void psx_sha256_update(PsxSha256Context *ctx, const void *data, size_t length_bytes);
void psx_sha256_final(PsxSha256Context *ctx, uint8_t digest[PSX_SHA256_DIGEST_BYTES]);
void psx_sha256_compute(const void *data, size_t length_bytes, uint8_t digest[PSX_SHA256_DIGEST_BYTES]);

/* 64 lowercase hex digits plus the terminator. */
void psx_sha256_to_hex(const uint8_t digest[PSX_SHA256_DIGEST_BYTES], char out[65]);

/* Two lowercase hex digits per byte, high nibble first, then the terminator:
** out holds 2 * length_bytes + 1. */
void psx_bytes_to_hex(const uint8_t *bytes, size_t length_bytes, char *out);

#ifdef __cplusplus
}
#endif

#endif
