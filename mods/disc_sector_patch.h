/* disc_sector_patch.h: the mod runtime's hook on every sector the guest
** reads from the disc, so committed disc patches reach the guest. */
#ifndef KORVANE_MODS_DISC_SECTOR_PATCH_H
#define KORVANE_MODS_DISC_SECTOR_PATCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Patches one sector in place: raw = 1 for a 2,352-byte raw sector, 0 for
** the 2,048 user bytes of a data sector. Never fails a read: a sector whose
** guard fails is delivered unpatched, and so is every later one. */
void mod_runtime_patch_disc_sector(uint32_t lba, int32_t raw, uint8_t *sector, size_t length_bytes);

#ifdef __cplusplus
}
#endif

#endif
