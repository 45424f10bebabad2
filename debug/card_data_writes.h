/* card_data_writes.h: the card-data write catcher. After each data byte the
** guest reads from a memory card, the next guest RAM store of that same byte
** value is recorded (the match is by value only), which shows where the game
** puts card data. The controller port arms it, the memory bus checks every
** RAM store. Emulation thread only. */
#ifndef KORVANE_DEBUG_CARD_DATA_WRITES_H
#define KORVANE_DEBUG_CARD_DATA_WRITES_H

#include <stdint.h>

#define CARD_DATA_WRITES_RECORDS 4096u

typedef struct CardDataWrite {
    uint64_t seq, cycle;
    uint32_t addr;     /* the RAM offset stored to */
    uint32_t store_pc;
    uint32_t func;     /* guest function then */
    uint32_t value;    /* the value passed with the store */
    uint16_t mc_state; /* the armed card state */
    uint8_t mc_idx;    /* the armed data index */
    uint8_t width;     /* store width in bytes */
    uint8_t slot;
} CardDataWrite;

#ifdef __cplusplus
extern "C" {
#endif

/* Arms (or re-arms) the catcher for the byte the guest has just read. */
void card_data_writes_arm(int32_t byte, int32_t card_state, int32_t data_index, int32_t slot);
/* Every RAM store (bytes with the byte, halfwords and words with the stored
** value): when armed and the value's low byte is the armed byte, records
** the store, disarms and returns 1; else 0. */
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width_bytes);
/* Set while armed: the RAM store path calls card_data_writes_check only then. */
extern int g_card_data_writes_armed;
/* The ring (slot head advances after each record), the records ever made
** and the next slot; returns min(records, 4,096). Each pointer may be null. */
uint32_t card_data_writes_get(const CardDataWrite **ring, uint64_t *seq, uint32_t *head);
/* Ring zeroed, sequence and head 0, disarmed. */
void card_data_writes_reset(void);

#ifdef __cplusplus
}
#endif

#endif
