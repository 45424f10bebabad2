/* cdrom_dma_hooks.h: what DMA channel 3 asks of the CD-ROM controller. */
#ifndef KORVANE_DEVICES_CDROM_DMA_HOOKS_H
#define KORVANE_DEVICES_CDROM_DMA_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while the data request is on and a whole word of the sector remains. */
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);             /* next sector word, 0 when none */
/* Words of the buffered sector; 585 in 2,340-byte mode, else 512, when none. */
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);        /* negative when no Setloc yet */

#ifdef __cplusplus
}
#endif

#endif
