/* mdec_internal.h: the MDEC's state and the calls its files make to each
** other. Only devices/mdec*.cpp (and their tests) include it.
**
** Invariants:
**  (1) received <= expected <= the halfwords the command in `cmd` needs,
**      and in_cap >= expected whenever receiving.
**  (2) out_pos <= out_len <= out_cap.
**  (3) out_depth <= 3.
*/
#ifndef KORVANE_DEVICES_MDEC_INTERNAL_H
#define KORVANE_DEVICES_MDEC_INTERNAL_H

#include <stdint.h>

#define MDEC_IN_START_HALFWORDS 256u
#define MDEC_OUT_START_BYTES 4096u
#define MDEC_NEVER_DECODED (-1000)

/* Output depths (command bits 27-28). */
#define MDEC_DEPTH_4BIT 0
#define MDEC_DEPTH_8BIT 1
#define MDEC_DEPTH_24BIT 2
#define MDEC_DEPTH_15BIT 3

/* Outcome codes of the last decode. */
#define MDEC_DECODE_WHOLE 1
#define MDEC_DECODE_ENDED_AFTER_CR 3   /* +1 for each later block: Cb 4 .. Y3 7 */

typedef struct MdecState {
    uint32_t cmd;
    uint32_t expected, received;           /* parameter halfwords */
    uint16_t *in;
    uint32_t in_cap;                       /* halfwords */
    uint8_t *out;
    uint32_t out_len, out_pos, out_cap;    /* bytes */
    uint8_t quant_y[64], quant_c[64];      /* by zig-zag position */
    int16_t idct[64];                      /* M[x*8 + u] = T[u*8 + x] >> 3 */
    uint8_t out_mask, out_signed, out_depth, cur_block, receiving, reserved_flag, in_enable, out_enable;
    uint32_t last_status;
    uint32_t units_done, block_decodes, decode_status, consumed, decode_input;
    uint32_t dma_in_words, out_words_read, out_overreads;
} MdecState;

extern MdecState mdec;
extern uint32_t g_mdec_decode_count;
extern int64_t mdec_last_color_decode_cycle;

/* ---- mdec_decode.cpp ---- */
/* A word from the data port or DMA channel 0: a parameter of the command
** collecting them, else a new command word. */
void write_data(uint32_t word);
void execute_command(void);
/* Halfwords the command word needs (0 for commands without parameters). */
uint32_t mdec_command_halfwords(uint32_t cmd);
/* Grows the buffers by doubling from their start sizes; 0 when they cannot. */
int mdec_grow_in(uint32_t halfwords);
int mdec_grow_out(uint32_t bytes);

/* ---- mdec_idct.cpp ---- */
extern const uint8_t zigzag_to_linear[64];
/* C (64 coefficients, as stored) to 64 samples in -128..127 with table m
** (entries within +-4,096, as every uploaded table is). */
void mdec_idct_fast(const int16_t *coef, const int16_t *m, int8_t *out);
void mdec_idct_reference(const int16_t *coef, const int16_t *m, int8_t *out);
/* Eight pixels at 24 bits: Y, Cr, Cb per pixel; 24 bytes out. */
void mdec_rgb24_row8(const int8_t *y, const int8_t *cr, const int8_t *cb, int is_signed, uint8_t *out);
/* Eight pixels at 15 bits; 16 bytes out, little-endian. */
void mdec_rgb15_row8(const int8_t *y, const int8_t *cr, const int8_t *cb, int mask, int is_signed, uint8_t *out);
void mdec_rgb_pixel(int y, int cr, int cb, int *r, int *g, int *b);
uint16_t mdec_rgb15(int r, int g, int b, int mask, int is_signed);
/* Aborts the process when a fast path differs from the reference. */
void mdec_self_test(void);

#endif
