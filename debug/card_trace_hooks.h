/* card_trace_hooks.h: the controller port's diagnostic hooks: the memory-card
** read summaries, the card-byte store watch, the port's register log and the
** starvation ring. The debug server is not started in this system, so the
** log and the ring record nothing; the summaries are kept for a report. */
#ifndef KORVANE_DEBUG_CARD_TRACE_HOOKS_H
#define KORVANE_DEBUG_CARD_TRACE_HOOKS_H

#include <stdint.h>

#include "debug/starvation_ring.h" /* starvation_ring_record */

#define CARD_READ_SUMMARY_ENTRIES 32u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CardReadSummary {
    uint64_t seq, cycle;
    uint32_t func, store_pc;
    uint32_t slot, command;
    int32_t frame;
    uint32_t checksum, data_index;
    uint8_t first_bytes[16];
} CardReadSummary;

/* Arms the watch for the guest storing the card byte it has just read. */
void card_data_writes_arm(int32_t byte, int32_t card_state, int32_t data_index, int32_t slot);
/* Appends a completed card read; after 32 entries further calls do nothing
** until card_read_summary_reset. Returns the entry's sequence, or -1. */
int64_t card_read_summary_record(uint32_t slot, uint32_t command, int32_t frame, uint32_t checksum,
                                 uint32_t data_index, const uint8_t data[128]);
const CardReadSummary *card_read_summary_get(uint32_t *count);
void card_read_summary_reset(void);

void debug_server_log_sio_write(uint32_t address, uint32_t value, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
