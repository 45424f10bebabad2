/* frame_access_record.h: the per-frame access record: the guest memory
** accesses of one chosen host frame, for the debug server's frame commands.
** Armed by PSX_RECORD_FRAME when the server starts or by a command; filled
** by the RAM read watch (RAM word reads inside its window) and by the bus's
** store and register hooks (every store and register access of the frame). */
#ifndef KORVANE_DEBUG_FRAME_ACCESS_RECORD_H
#define KORVANE_DEBUG_FRAME_ACCESS_RECORD_H

#include <stdint.h>

#define FRAME_ACCESS_RECORD_ENTRIES 400000u

enum {
    FRAME_ACCESS_RAM_WRITE = 0,
    FRAME_ACCESS_SCRATCH_WRITE = 1,
    FRAME_ACCESS_MMIO_WRITE = 2,
    FRAME_ACCESS_MMIO_READ = 3,
    FRAME_ACCESS_RAM_READ = 4,
};

typedef struct FrameAccessEntry {
    uint8_t kind;  /* FRAME_ACCESS_* */
    uint32_t addr;
    uint32_t val;
    uint32_t pc;
    uint32_t ra;
    uint64_t cyc;  /* guest cycle count at the access */
} FrameAccessEntry;

/* Arms the record for host frame `frame` (a negative frame disarms: -1) and
** empties it: entry and overflow counts to 0. */
void frame_access_record_arm(int64_t frame);
/* The armed frame, -1 when disarmed. */
int64_t frame_access_record_frame(void);
/* Appends one entry, or counts an overflow once the record is full. */
void frame_access_record_append(uint8_t kind, uint32_t addr, uint32_t val, uint32_t pc, uint32_t ra, uint64_t cyc);
/* The entries; each out-pointer may be null. */
const FrameAccessEntry *frame_access_record_entries(uint32_t *count, uint32_t *overflow);

#endif
