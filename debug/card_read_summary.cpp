/* card_read_summary.cpp: the memory-card read summary: 32 records, no wrap. */
#include "debug/card_read_summary.h"

#include <string.h>

#include "core/cycles.h"
#include "debug/hooks.h"

// Fills a fixed array from the front until it is full, then ignores reads until a reset. The count
// doubles as the index of the next free entry, and seq moves with it, so a record's seq equals its
// place in the array.
static struct {
    CardReadSummary entries[CARD_READ_SUMMARY_ENTRIES];
    uint32_t count;
    uint64_t seq;
} s_summary;

uint32_t card_read_summary_record(uint32_t slot, uint32_t command, uint32_t sector, uint32_t checksum,
                                  uint32_t data_index, const uint8_t *data)
{
    if (s_summary.count >= CARD_READ_SUMMARY_ENTRIES)
        return 0;
    CardReadSummary *e = &s_summary.entries[s_summary.count++];
    e->seq = s_summary.seq++;
    e->cycle = psx_get_cycle_count();
    e->func = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    e->sector = (uint16_t)sector;
    e->slot = (uint8_t)slot;
    e->command = (uint8_t)command;
    e->checksum = (uint8_t)checksum;
    e->data_index = (uint8_t)data_index;
    e->dest_ram = 0;
    // A non-null data must have 16 readable bytes.
    if (data)
        memcpy(e->first_bytes, data, sizeof e->first_bytes);
    else
        memset(e->first_bytes, 0, sizeof e->first_bytes);
    // Built from the narrowed bytes, so no field spills into the next: slot 1, command 0x52,
    // checksum 0x13, index 0x80 give 0x80135201.
    return (uint32_t)e->slot | (uint32_t)e->command << 8 | (uint32_t)e->checksum << 16 |
           (uint32_t)e->data_index << 24;
}

const CardReadSummary *card_read_summary_get(uint32_t *count)
{
    if (count)
        *count = s_summary.count;
    return s_summary.entries;
}

void card_read_summary_reset(void)
{
    memset(&s_summary, 0, sizeof s_summary);
}

void card_read_summary_set_dest(uint32_t address)
{
    if (s_summary.count)
        s_summary.entries[s_summary.count - 1].dest_ram = address;
}
