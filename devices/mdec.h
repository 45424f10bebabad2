/* mdec.h: the MDEC movie decoder as the rest of the console sees it.
** The memory bus routes 0x1F801820 (command and data) and 0x1F801824
** (status and control) to mdec_read / mdec_write; DMA channels 0 and 1 use
** mdec_dma_hooks.h. Decoding is instant: a command runs when its last
** parameter word arrives, and its output waits for the guest to read it.
** Main thread only; nothing here locks.
*/
#ifndef KORVANE_DEVICES_MDEC_H
#define KORVANE_DEVICES_MDEC_H

#include <stdbool.h>
#include <stdint.h>

#include "devices/mdec_activity.h"
#include "devices/mdec_dma_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up reset and self-test of the fast paths (aborts on a mismatch). */
void mdec_init(void);
/* Frees the buffers and returns to the power-on state; safe to call twice. */
void mdec_shutdown(void);

uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

/* Movie detection for presentation code: mdec_recently_active and the
** decode count (mdec_activity.h); the age in cycles of the last colour
** decode, -1 when there was none. */
int64_t mdec_color_age_cycles(void);

/* Savestate section 15: 340 header bytes, the queued parameter halfwords,
** then the pending output. */
uint32_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(uint8_t *dst);
/* The largest section a restore accepts: the header, a full parameter queue
** and the largest pending output. */
#define MDEC_SNAPSHOT_MAX_BYTES 16777556u
/* 1 when the section would load: the reader's whole validation, and the
** buffers it fills reserved; nothing else changes. */
int mdec_snapshot_check(const uint8_t *src, uint32_t length);
/* 1 when restored; 0 for fewer than 340 bytes, another version or short
** data. Never fails after mdec_snapshot_check accepted the bytes. */
int mdec_snapshot_read(const uint8_t *src, uint32_t length);

typedef struct MdecDebugState {
    uint32_t cmd, expected, received, out_len, out_pos, out_depth, out_signed, out_mask, receiving;
    uint32_t reserved_flag, in_enable, out_enable, last_status, units_done, block_decodes, decode_status;
    uint32_t consumed, decode_input, dma_in_words, out_words_read, out_overreads;
} MdecDebugState;

#define MDEC_TRACE_ENTRIES 4096u

/* A debug event; nothing records any yet, so the ring stays empty. */
typedef struct MdecDebugEvent {
    uint64_t seq;
    uint64_t cycle;
    uint32_t kind;
    uint32_t value;
} MdecDebugEvent;

void mdec_debug_get_state(MdecDebugState *out);
uint64_t mdec_debug_get_event_total(void);
void mdec_debug_clear(void);
uint32_t mdec_debug_copy_events(uint64_t first_seq, uint64_t end_seq, MdecDebugEvent *out, uint32_t max_events);

#ifdef __cplusplus
}
#endif

#endif
