/* checksums.h: the launcher's one-shot digests of whole buffers: CRC-32,
** SHA-256 and SHA-1, and the hexadecimal text of a SHA-1 digest. The model
** identifies a chosen game image by them and the ROM patchers check images
** and patches with them. CRC-32 and SHA-256 are core/checksum.h's, so both
** sides agree on every input; no state, safe on any thread. */
#ifndef KORVANE_LAUNCHER_CHECKSUMS_H
#define KORVANE_LAUNCHER_CHECKSUMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TELVARUI_SHA256_BYTES 32
#define TELVARUI_SHA1_BYTES 20

/* CRC-32/ISO-HDLC (reflected 0xEDB88320, start 0xFFFFFFFF, inverted); a
** length of 0 gives 0. bytes may be null only with length 0. */
uint32_t telvarui_crc32_compute(const void *bytes, uint64_t length_bytes);
void telvarui_sha256_compute(const void *bytes, uint64_t length_bytes, uint8_t out[TELVARUI_SHA256_BYTES]);
void telvarui_sha1_compute(const void *bytes, uint64_t length_bytes, uint8_t out[TELVARUI_SHA1_BYTES]);
/* 40 lower-case hex digits, high nibble first, and the terminator. */
void telvarui_sha1_hex(const uint8_t digest[TELVARUI_SHA1_BYTES], char out[41]);

#ifdef __cplusplus
}
#endif

#endif
