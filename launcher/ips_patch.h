/* ips_patch.h: in-memory appliers of the IPS, IPS32 and BPS patch formats.
** Each takes the source image and the patch as whole buffers and returns a
** new malloc'd image the caller frees; nothing touches the disk. Every
** malformed, truncated or mismatching patch gives 0 with the outputs left
** alone, and no output may pass ROM_PATCH_MAX_OUTPUT_BYTES, so a hostile
** patch cannot make the launcher allocate more than that. No state. */
#ifndef KORVANE_LAUNCHER_IPS_PATCH_H
#define KORVANE_LAUNCHER_IPS_PATCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ROM_PATCH_MAX_OUTPUT_BYTES ((size_t)512 * 1024 * 1024)

/* ips_detect_format results. */
enum {
    ROM_PATCH_FORMAT_UNKNOWN = 0,
    ROM_PATCH_FORMAT_IPS = 1,
    ROM_PATCH_FORMAT_IPS32 = 2,
    ROM_PATCH_FORMAT_BPS = 3,
};

/* Chooses the applier by the patch's magic: "PATCH" or "IPS32" (more than 4
** bytes) IPS, "BPS1" BPS; anything else is refused. 1 and the image, or 0. */
int rom_patch_apply(const uint8_t *source, size_t source_length_bytes, const uint8_t *patch,
                    size_t patch_length_bytes, uint8_t **out, size_t *out_length_bytes);

/* IPS ("PATCH", 3-byte offsets, "EOF") or IPS32 ("IPS32", 4-byte offsets,
** "EEOF"). Records past the source end grow the image, the gap zeroed; the
** end marker may be missing at a record boundary. */
int ips_apply(const uint8_t *source, size_t source_length_bytes, const uint8_t *patch, size_t patch_length_bytes,
              uint8_t **out, size_t *out_length_bytes);

/* BPS ("BPS1"): the source, target and patch CRC-32s and the source size
** must all match. */
int bps_apply(const uint8_t *source, size_t source_length_bytes, const uint8_t *patch, size_t patch_length_bytes,
              uint8_t **out, size_t *out_length_bytes);

/* ROM_PATCH_FORMAT_* by the same magic tests (unknown below 4 bytes). */
int ips_detect_format(const uint8_t *patch, size_t patch_length_bytes);

#ifdef __cplusplus
}
#endif

#endif
