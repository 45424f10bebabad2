/* gpu_diag.h: the GPU's diagnostic counters, rings and histories, read by
** the debug server. None of them changes what the GPU draws. */
#ifndef KORVANE_GPU_GPU_DIAG_H
#define KORVANE_GPU_GPU_DIAG_H

#include <stddef.h>
#include <stdint.h>

#define GPU_GP0_RING_CAPACITY (1u << 20)
#define GPU_GP0_RING_MAX_WORDS 12
#define GPU_CENSUS_CAPACITY (1u << 21)
#define GPU_A0_HISTORY_MAX 128
#define GPU_C0_HISTORY_MAX 32

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Gp0RingRecord {
    uint32_t frame, seq;
    int32_t source;      /* guest address of the command word, -1 unknown */
    uint32_t store_pc;   /* last guest store PC */
    uint32_t func, ra;   /* traced guest function, guest return address */
    int32_t ot_rank;     /* ordering-table rank of the list walk, -1 outside */
    uint8_t opcode, word_count;
    uint8_t stack_ra_count;
    uint32_t words[GPU_GP0_RING_MAX_WORDS]; /* zero-filled */
    uint32_t stack_ra[6]; /* opcode 0x80: return addresses found above SP */
    uint32_t stack_sp;    /* opcode 0x80: the guest SP they were looked for at */
} Gp0RingRecord;

#define GPU_TRANSFER_STACK_WORDS 10

typedef struct GpuTransferRecord {
    uint16_t x, y, w, h;
    uint32_t first[4];   /* first data words (A0) or results (C0) */
    uint32_t count;      /* how many of them were seen */
    uint32_t words;      /* data words received (A0) or reads made (C0) */
    int32_t source;      /* guest address of the command word */
    uint32_t func, ra, sp, store_pc;
    uint32_t s1, s2, a0, a1; /* guest registers at the command */
    uint32_t frame;      /* host frame of the command */
    uint32_t stack[GPU_TRANSFER_STACK_WORDS]; /* RAM words at the guest SP */
} GpuTransferRecord;

typedef struct GpuCensusRecord {
    uint32_t frame;
    int32_t source;
    uint16_t pad_176, pad_186;  /* scratchpad halfwords 0x1F800176, 0x1F800186 */
    int16_t x0, y0, x_min, x_max, draw_area_left;
    uint8_t opcode, tagged;
} GpuCensusRecord;

#define GPU_SHADED_QUAD_CAPTURE_MAX 32

typedef struct GpuShadedQuadRecord {
    int32_t x[4], y[4];   /* final vertices, offset applied */
    uint32_t color[4];    /* 24-bit colours */
} GpuShadedQuadRecord;

typedef struct GpuDrawAreaInfo {
    int32_t left, top, right, bottom;
    int32_t offset_x, offset_y;
} GpuDrawAreaInfo;

/* The diagnostics switch of the GP0 ring and the drawing-packet census: off
** at start-up, so a run keeps neither (they map about 150 MB as they fill);
** packets are still counted. Turning it off keeps what was recorded. */
void gpu_diag_rings_enable(int on);
int gpu_diag_rings_enabled(void);

uint64_t gpu_get_gp0_count(void);
/* no-op, fill, draw, environment, copy */
void gpu_get_gp0_stats(uint64_t out[5]);
const uint32_t *gpu_get_opcode_count(void);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);
/* Copies the records of one frame, oldest first, at most max; returns the count. */
size_t gpu_gp0_ring_dump_frame(uint32_t frame, Gp0RingRecord *out, size_t max);
/* Oldest and newest frame numbers still in the ring; 0 when it is empty. */
int gpu_gp0_ring_frame_span(uint32_t *first, uint32_t *last);
uint32_t gpu_get_a0_count(void);
const GpuTransferRecord *gpu_get_a0_history(uint32_t *count);
/* Guest registers and source of A0 transfer i, 0 when out of range. */
int gpu_get_a0_extra(uint32_t i, uint32_t *func, uint32_t *ra, uint32_t *sp);
int32_t gpu_get_a0_src(uint32_t i);
uint32_t gpu_get_c0_count(void);
const GpuTransferRecord *gpu_get_c0_history(uint32_t *count);
uint64_t gpu_census_total(void);
const GpuCensusRecord *gpu_census_record(uint64_t seq);
/* Vblank interrupts raised by the GPU status poll heuristic (PSX_POLLHACK_VBLANK). */
uint64_t gpu_get_pollhack_vblank_count(void);
/* Smallest and largest 0xE5 y offset and count of 0xE5 packets of the last frame. */
void gpu_get_offset_y_stats(int32_t *min_y, int32_t *max_y, uint32_t *count);
/* Untagged polygons of the last frame overhanging the screen while widescreen is on. */
void gpu_get_overhang_stats(uint32_t *left, uint32_t *right);
void gpu_get_draw_area(GpuDrawAreaInfo *out);
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);
/* Empties and arms the capture of drawn 0x38 quads (32 records). */
void gpu_arm_shaded_quad_capture(void);
/* Disarms the capture and returns its records and their count. */
const GpuShadedQuadRecord *gpu_get_shaded_quad_capture(int *count);
/* Empty the GP0 counters, ring, histories, census and statistics (the
** rings stay mapped). A GPU reset leaves them, as a boot needs. */
void gpu_trace_reset(void);
/* Forget the PSX_POLLHACK_VBLANK and PSX_SCREEN readings and the forced
** flip count. */
void gpu_display_reset_switches(void);

#ifdef __cplusplus
}
#endif

#endif
