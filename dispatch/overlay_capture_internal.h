/* overlay_capture_internal.h: what the capture modules of this folder share:
** the snapshot record, the capture file writer and commit, and the hand-over
** points between capture and the periodic autocapture. */
#ifndef KORVANE_DISPATCH_OVERLAY_CAPTURE_INTERNAL_H
#define KORVANE_DISPATCH_OVERLAY_CAPTURE_INTERNAL_H

#include "dispatch/interpreter.h"

#include <stdint.h>

#define CAPTURE_RAM_BYTES 0x200000u
#define CAPTURE_PAGE_BYTES 4096u
#define CAPTURE_PAGES 512u

/* A capture taken on the emulation thread and written elsewhere; owned by
** whoever holds the pointer. */
typedef struct CaptureSnapshot {
    uint8_t *ram;                /* CAPTURE_RAM_BYTES */
    uint32_t *dispatch_bitmap;   /* PSX_EXEC_PC_BITMAP_WORDS */
    uint32_t *exec_bitmap;       /* PSX_EXEC_PC_BITMAP_WORDS */
    uint32_t page_bitmap[PSX_PAGE_BITMAP_WORDS];
    uint32_t page_words;
    uint64_t signature;          /* 0 until a commit succeeds */
    uint32_t sequence;
    uint64_t retry_frame;
    uint32_t retries;
    struct CaptureSnapshot *next;
} CaptureSnapshot;

/* Pages of [lo, hi) holding an executed word, widened by one page each side. */
void capture_executed_pages(uint32_t lo, uint32_t hi, uint32_t page_bitmap[PSX_PAGE_BITMAP_WORDS]);
/* Copies live RAM and evidence with the executed pages of [lo, hi). */
CaptureSnapshot *capture_snapshot_make(uint32_t lo, uint32_t hi);
void capture_snapshot_free(CaptureSnapshot *snapshot);
uint32_t capture_next_sequence(void);
uint64_t capture_snapshot_commit(CaptureSnapshot *snapshot, const char *reason);
/* Queues for the preserve writer; 0 when the writer is not running. */
int capture_preserve_enqueue(CaptureSnapshot *snapshot);
const char *capture_path_get(void);

/* Store (overlay_capture_store.cpp). */
/* Writes and commits; the signature, 0 on failure. */
uint64_t capture_write_and_commit(const uint32_t page_bitmap[PSX_PAGE_BITMAP_WORDS], const uint32_t *exec_bitmap,
                                  const uint32_t *dispatch_bitmap, const uint8_t *ram, const char *reason,
                                  uint32_t sequence);
uint64_t capture_file_signature(const char *path);
void capture_store_reset(void);

/* The periodic job still waiting at shutdown, handed over (autocapture). */
CaptureSnapshot *autocapture_take_job(void);

#endif
