/* frame_recorder.h: the per-frame recorder: one call per host frame records
** a machine-state record into the frame history (debug/trace_store.h), the
** displayed picture and the whole VRAM into the display ring, and a
** fingerprint into the fingerprint ring, then advances the frame count.
** Nothing in this system calls the recorder, so these stay empty unless a
** caller (a test, a tool) records frames. Emulation thread only. */
#ifndef KORVANE_DEBUG_FRAME_RECORDER_H
#define KORVANE_DEBUG_FRAME_RECORDER_H

#include <stdint.h>

#define DISPLAY_RING_SLOTS 64u
#define DISPLAY_RING_MAX_WIDTH 640u
#define DISPLAY_RING_MAX_HEIGHT 256u
#define DISPLAY_RING_VRAM_WIDTH 1024u
#define DISPLAY_RING_VRAM_HEIGHT 512u
#define FRAME_FINGERPRINT_RECORDS 32768u
/* Where every fingerprint accumulator starts (a 19-digit value). */
#define FRAME_FINGERPRINT_SEED 1469598103934665603ull

typedef struct DisplayRingSlot {
    uint32_t frame;
    uint16_t width, height;  /* at most 640 x 256 */
    uint8_t is_24bit;
    uint8_t captured;        /* 0 while the display was blanked or had no area */
    uint16_t *pixels;        /* width x height halfwords, rows of width */
    uint16_t *vram;          /* 1,024 x 512 halfwords */
} DisplayRingSlot;

typedef struct FrameFingerprint {
    uint32_t frame;
    uint64_t wr, pc, wc, mmio, mc, sp, sc, cyc;
} FrameFingerprint;

#ifdef __cplusplus
extern "C" {
#endif

/* Records the current host frame (s_frame_count), then sets the history
** count and the frame count to that frame + 1. With the FMV-quiet flag set
** it only advances the two counts. */
void debug_server_record_frame(void);

/* The display ring, started once its store exists (its first recorded
** frame with the ring enabled); slot = frame modulo 64. Null before. */
const DisplayRingSlot *frame_display_ring(void);
/* The fingerprint ring, its next slot and the entries ever written. */
const FrameFingerprint *frame_fingerprint_ring(uint32_t *head, uint64_t *total);

/* Frees the display ring, empties the fingerprint ring and forgets the
** PSX_DISPLAY_RING reading (tests). */
void frame_recorder_reset(void);

#ifdef __cplusplus
}
#endif

#endif
