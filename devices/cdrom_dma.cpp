/* cdrom_dma.cpp: the sector ring as DMA channel 3 reads it.
** Owns: the word reads of the current slot and the channel's block size.
** The slot is filled by cdrom_stream.cpp; the channel's timing is the DMA
** controller's (core/dma_stream.cpp).
*/
#include "core/env_switch.h"
#include "devices/cdrom_dma_hooks.h"
#include "devices/cdrom_internal.h"

#include <stdlib.h>

/* PSX_CD_DMA_TRACE: record every word in the trace; read on the first word. */
static int dma_trace_enabled(void)
{
    static int s_enabled = -1;
    if (s_enabled < 0)
        s_enabled = env_switch_on("PSX_CD_DMA_TRACE");
    return s_enabled;
}

int cdrom_dma_ready(void)
{
    const CdromSlot *slot = &g_cdrom.ring[g_cdrom.ring_read];
    if ((g_cdrom.request_reg & 0x80) && slot->size - slot->read_pos >= 4)
        return 1;
    if (slot->read_pos >= slot->size && g_cdrom.ring_read != g_cdrom.ring_write)
        g_cdrom.ring_starved += 1;
    return 0;
}

uint32_t cdrom_dma_read(void)
{
    CdromSlot *slot = &g_cdrom.ring[g_cdrom.ring_read];
    if (!(g_cdrom.request_reg & 0x80) || slot->size <= 0 || slot->read_pos + 3 >= slot->size)
        return 0;
    const uint8_t *p = slot->data + slot->read_pos;
    slot->read_pos += 4;
    uint32_t word = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    if (dma_trace_enabled())
        trace_cdrom('D', 0, word, 4);
    return word;
}

uint32_t cdrom_dma_sector_word_count(void)
{
    const CdromSlot *slot = &g_cdrom.ring[g_cdrom.ring_read];
    if (slot->size > 0)
        return (uint32_t)(slot->size + 3) / 4;
    return (g_cdrom.mode_reg & CDROM_MODE_WHOLE_SECTOR) ? 585 : 512;
}

int32_t cdrom_get_setloc_lba(void)
{
    return g_cdrom.setloc_lba;
}
