/* data_shards_bus_hooks.cpp: data-shard notes of the accessors. Shards are
** never recorded in this system, so the notes keep nothing. */
#include "core/lockstep_bus_hooks.h"

void ds_note_read(uint32_t address, uint32_t width_bytes)
{
}

void ds_note_write(uint32_t address, uint32_t width_bytes)
{
}

void ds_note_dma_write(void)
{
}
