/* cdrom_dma_hooks.cpp: the CD-ROM controller's DMA side. This first form
** buffers no sector and has seen no Setloc. */
#include "devices/cdrom_dma_hooks.h"

int cdrom_dma_ready(void)
{
    return 0;
}

uint32_t cdrom_dma_read(void)
{
    return 0;
}

uint32_t cdrom_dma_sector_word_count(void)
{
    return 512;
}

int32_t cdrom_get_setloc_lba(void)
{
    return -1;
}
