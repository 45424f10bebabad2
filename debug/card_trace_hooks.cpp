/* card_trace_hooks.cpp: the controller port's diagnostic hooks. */
#include "debug/card_trace_hooks.h"

#include <string.h>

#include "debug/hooks.h"
#include "dispatch/guest_interface.h"

static struct {
    int32_t byte, card_state, data_index, slot;
    int armed;
} s_card_watch;

static struct {
    CardReadSummary entries[CARD_READ_SUMMARY_ENTRIES];
    uint32_t count;
    uint64_t seq;
} s_summary;

void card_data_writes_arm(int32_t byte, int32_t card_state, int32_t data_index, int32_t slot)
{
    s_card_watch.byte = byte;
    s_card_watch.card_state = card_state;
    s_card_watch.data_index = data_index;
    s_card_watch.slot = slot;
    s_card_watch.armed = 1;
}

int64_t card_read_summary_record(uint32_t slot, uint32_t command, int32_t frame, uint32_t checksum,
                                 uint32_t data_index, const uint8_t data[128])
{
    if (s_summary.count >= CARD_READ_SUMMARY_ENTRIES)
        return -1;
    CardReadSummary *e = &s_summary.entries[s_summary.count++];
    e->seq = s_summary.seq++;
    e->cycle = psx_cycle_count;
    e->func = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    e->slot = slot;
    e->command = command;
    e->frame = frame;
    e->checksum = checksum;
    e->data_index = data_index;
    if (data)
        memcpy(e->first_bytes, data, sizeof e->first_bytes);
    else
        memset(e->first_bytes, 0, sizeof e->first_bytes);
    return (int64_t)e->seq;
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
    memset(&s_card_watch, 0, sizeof s_card_watch);
}

void debug_server_log_sio_write(uint32_t address, uint32_t value, int32_t size)
{
}
