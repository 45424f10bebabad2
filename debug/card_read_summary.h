/* card_read_summary.h: the first 32 completed memory-card read commands
** after a reset, each with its sector, checksum and first data bytes, so a
** debugger can follow card data into guest RAM. The controller port records
** whether or not the debug server runs. Emulation thread only. */
#ifndef KORVANE_DEBUG_CARD_READ_SUMMARY_H
#define KORVANE_DEBUG_CARD_READ_SUMMARY_H

#include <stdint.h>

#define CARD_READ_SUMMARY_ENTRIES 32u
#define CARD_READ_PEEK_BYTES 16u

typedef struct CardReadSummary {
    uint64_t seq, cycle;
    uint32_t func;        /* guest function the dispatch loop last entered */
    uint32_t store_pc;    /* PC of the guest's last store */
    uint16_t sector;
    uint8_t slot, command, checksum, data_index; /* data_index: the card's, when the command ended */
    uint32_t dest_ram;    /* 0 unless card_read_summary_set_dest named it */
    uint8_t first_bytes[CARD_READ_PEEK_BYTES]; /* the start of the card's data buffer */
} CardReadSummary;

#ifdef __cplusplus
extern "C" {
#endif

/* Appends a completed card read (data may be null: zeros); once 32 are held
** further reads are dropped until card_read_summary_reset. Returns
** slot | command << 8 | checksum << 16 | data_index << 24, or 0 when full. */
uint32_t card_read_summary_record(uint32_t slot, uint32_t command, uint32_t sector, uint32_t checksum,
                                  uint32_t data_index, const uint8_t *data);
/* The records in order; *count (may be null) gets how many are held. */
const CardReadSummary *card_read_summary_get(uint32_t *count);
/* Count and sequence 0, records zeroed. */
void card_read_summary_reset(void);
/* Sets dest_ram of the newest record (nothing calls it in this system). */
void card_read_summary_set_dest(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
