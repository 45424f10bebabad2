/* disc_sector_patch.cpp: the disc-sector patch hook.
** This first form has no mod plan, so no disc patch is ever armed and every
** sector passes unchanged.
*/
#include "mods/disc_sector_patch.h"

int mod_runtime_patch_disc_sector(uint32_t lba, int32_t raw, uint8_t *sector,
                                  size_t length_bytes)
{
    return 0;
}
