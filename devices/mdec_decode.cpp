/* mdec_decode.cpp: MDEC commands: collecting parameters, loading the
** quantisation and transform tables, and decoding run-length coded blocks
** into pixels.
** Owns: the command word's meaning, the parameter and output buffers'
** growth, run-length decoding and the output layouts.
** Leaves to others: the arithmetic (mdec_idct.cpp), the ports and DMA
** (mdec.cpp, mdec_dma_hooks.cpp).
**
** Command word w, by w >> 29:
**   1 decode      2 x (w & 0xFFFF) halfwords (0: ends at once, no decode)
**   2 quant       64 halfwords with bit 0 (both tables), else 32
**   3 transform   64 halfwords
**   other         none
** A colour macroblock is six blocks: Cr, Cb (chroma table), Y1..Y4.
*/
#include "devices/mdec_internal.h"

#include "dispatch/guest_interface.h"

#include <stdlib.h>
#include <string.h>

// This halfword plays two parts: after a block's first halfword it ends the block, and before one
// it is padding that gets skipped.
#define FE00 0xFE00u

MdecState mdec;
uint32_t g_mdec_decode_count;
int64_t mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;

/* ---- buffers --------------------------------------------------------------------- */

static int grow(void **buf, uint32_t *cap, uint32_t start, uint32_t need, size_t unit)
{
    if (need <= *cap && *buf)
        return 1;
    // Doubling runs in 64 bits so that it cannot wrap: a need of 300 from a start of 256 gives
    // 512, while a need above 2^31 reaches 2^32 and is refused below.
    uint64_t n = *cap ? *cap : start;
    while (n < need)
        n *= 2;
    if (n > UINT32_MAX)
        return 0;
    void *p = realloc(*buf, (size_t)n * unit);
    if (!p)
        return 0;
    *buf = p;
    *cap = (uint32_t)n;
    return 1;
}

int mdec_grow_in(uint32_t halfwords)
{
    void *p = mdec.in;
    int ok = grow(&p, &mdec.in_cap, MDEC_IN_START_HALFWORDS, halfwords, sizeof(uint16_t));
    mdec.in = (uint16_t *)p;
    return ok;
}

int mdec_grow_out(uint32_t bytes)
{
    void *p = mdec.out;
    int ok = grow(&p, &mdec.out_cap, MDEC_OUT_START_BYTES, bytes, 1);
    mdec.out = (uint8_t *)p;
    return ok;
}

/* ---- commands ------------------------------------------------------------------------ */

uint32_t mdec_command_halfwords(uint32_t cmd)
{
    switch (cmd >> 29) {
    case 1: return 2u * (cmd & 0xFFFFu);
    case 2: return (cmd & 1u) ? 64u : 32u;
    case 3: return 64u;
    default: return 0;
    }
}

// Latches the command word and its output format, then opens collection. A command with no
// parameters, or one whose buffer cannot be grown, leaves receiving clear, so the next word is
// read as a command.
static void start_command(uint32_t w)
{
    mdec.cmd = w;
    mdec.out_mask = (uint8_t)((w >> 25) & 1);
    mdec.out_signed = (uint8_t)((w >> 26) & 1);
    mdec.out_depth = (uint8_t)((w >> 27) & 3);
    mdec.cur_block = 4;
    mdec.receiving = 1;
    mdec.received = 0;
    mdec.expected = mdec_command_halfwords(w);
    if (mdec.expected == 0 || !mdec_grow_in(mdec.expected)) {
        mdec.receiving = 0;
        mdec.expected = 0;
    }
}

static void append_halfword(uint16_t h)
{
    if (mdec.received < mdec.in_cap) /* keeps (1) even if a caller broke it */
        mdec.in[mdec.received] = h;
    mdec.received++;
}

void write_data(uint32_t word)
{
    if (mdec.receiving && mdec.received < mdec.expected) {
        append_halfword((uint16_t)word);
        // A parameter word carries its low halfword first. This test drops the high half when the
        // count ends on an odd halfword, which keeps received from passing expected.
        if (mdec.received < mdec.expected)
            append_halfword((uint16_t)(word >> 16));
        if (mdec.received == mdec.expected)
            execute_command();
        return;
    }
    start_command(word);
}

static void load_quant(void)
{
    const uint16_t *h = mdec.in;
    for (int i = 0; i < 64; i++)
        mdec.quant_y[i] = (uint8_t)(h[i / 2] >> ((i & 1) * 8));
    if (mdec.cmd & 1) {
        for (int i = 0; i < 64; i++)
            mdec.quant_c[i] = (uint8_t)(h[32 + i / 2] >> ((i & 1) * 8));
    } else {
        // Without bit 0 only 32 halfwords arrived, so chroma shares the luma table rather than
        // keeping an older one.
        memcpy(mdec.quant_c, mdec.quant_y, sizeof mdec.quant_c);
    }
}

static void load_transform(void)
{
    // Stores the upload transposed: halfword 10 is row 1, column 2 and lands at index 17. The
    // signed shift by 3 keeps entries within -4096..4095, the bound that the transform's 32-bit
    // sums rely on.
    for (int i = 0; i < 64; i++)
        mdec.idct[(i & 7) * 8 + (i >> 3)] = (int16_t)((int16_t)mdec.in[i] >> 3);
}

/* ---- run-length decoding ------------------------------------------------------------ */

typedef struct Stream {
    const uint16_t *h;
    uint32_t pos, n;
} Stream;

static int32_t sign10(uint32_t v)
{
    return (int32_t)((v & 0x3FF) ^ 0x200) - 0x200;
}

static int32_t clamp_coef(int32_t c)
{
    return c < -16384 ? -16384 : c > 16383 ? 16383 : c;
}

// Moves c by half a step of 16 against the sign of the level: 96 with a positive level becomes 88,
// -96 with a negative one becomes -88, and a zero level leaves c alone.
static int32_t round_toward_zero(int32_t c, int32_t sign_of)
{
    return sign_of > 0 ? c - 8 : sign_of < 0 ? c + 8 : c;
}

/* One block from the stream (at least one halfword remains) into 64
** samples in -128..127. */
static void decode_rle_block(Stream *s, const uint8_t *q, int8_t *out)
{
    int16_t coef[64];
    memset(coef, 0, sizeof coef);
    uint32_t first;
    while (s->pos < s->n && s->h[s->pos] == FE00)
        s->pos++;
    if (s->pos < s->n)
        first = s->h[s->pos++];
    else
        first = FE00; /* the stream ended while skipping: the last one serves */

    int32_t scale = (int32_t)(first >> 10);
    int32_t d = sign10(first);
    // The clamp comes before the narrowing, since d * q[0] * 16 can reach about two million and
    // would wrap in int16_t.
    coef[0] = (int16_t)clamp_coef(q[0] == 0 ? d * 32 : round_toward_zero(d * q[0] * 16, d));

    int32_t position = 0;
    // Position 63 ends the block without a marker; a marker that follows is then taken as padding
    // by the next block.
    while (s->pos < s->n && position != 63) {
        uint32_t h = s->h[s->pos++];
        if (h == FE00)
            break;
        // The upper six bits count skipped positions, so a run of 0 moves to the next one and a
        // run of 2 from position 4 lands on 7. A run that leaves the table ends the block, its
        // halfword already consumed.
        position += (int32_t)(h >> 10) + 1;
        if (position > 63)
            break;
        int32_t e = sign10(h);
        int32_t k = q[position] * scale;
        int32_t c = k == 0 ? e * 32 : round_toward_zero(((e * k) >> 3) * 16, e);
        coef[zigzag_to_linear[position]] = (int16_t)clamp_coef(c);
    }
    mdec_idct_fast(coef, mdec.idct, out);
    mdec.block_decodes++;
}

/* ---- output ------------------------------------------------------------------------------ */

static uint8_t *reserve_out(uint32_t bytes)
{
    // out_len advances before the caller fills the bytes, and growing may move the buffer, so the
    // returned pointer holds only until the next reservation.
    uint64_t need = (uint64_t)mdec.out_len + bytes;
    if (need > UINT32_MAX || !mdec_grow_out((uint32_t)need))
        return NULL; /* this unit's output is dropped; decoding goes on */
    uint8_t *p = mdec.out + mdec.out_len;
    mdec.out_len = (uint32_t)need;
    return p;
}

static void emit_mono(const int8_t *block)
{
    uint8_t *p = reserve_out(64);
    if (!p)
        return;
    uint8_t bias = mdec.out_signed ? 0 : 128;
    for (int i = 0; i < 64; i++)
        p[i] = (uint8_t)((uint8_t)block[i] + bias);
}

/* blocks: Cr, Cb, Y1, Y2, Y3, Y4. */
static void emit_macroblock(int8_t blocks[6][64])
{
    int depth24 = mdec.out_depth == MDEC_DEPTH_24BIT;
    uint8_t *p = reserve_out(depth24 ? 768u : 512u);
    if (!p)
        return;
    const int8_t *cr_block = blocks[0], *cb_block = blocks[1];
    for (int y = 0; y < 16; y++) {
        for (int half = 0; half < 2; half++) {
            // Picks the luma block by quadrant: row 9, right half, gives 2 + 2 + 1 = 5, which is
            // Y4.
            const int8_t *yb = blocks[2 + (y >= 8 ? 2 : 0) + half];
            const int8_t *yrow = yb + (y & 7) * 8;
            int8_t cr[8], cb[8];
            for (int i = 0; i < 8; i++) {
                // Each chroma sample covers two by two pixels: pixel column 13 on row 9 reads
                // column 6 of chroma row 4.
                int cx = (half * 8 + i) >> 1;
                cr[i] = cr_block[(y >> 1) * 8 + cx];
                cb[i] = cb_block[(y >> 1) * 8 + cx];
            }
            if (depth24) {
                mdec_rgb24_row8(yrow, cr, cb, mdec.out_signed, p + (y * 16 + half * 8) * 3);
            } else {
                mdec_rgb15_row8(yrow, cr, cb, mdec.out_mask, mdec.out_signed, p + (y * 16 + half * 8) * 2);
            }
        }
    }
}

static void execute_decode(void)
{
    g_mdec_decode_count++;
    mdec.out_len = mdec.out_pos = 0;
    mdec.units_done = mdec.block_decodes = mdec.decode_status = 0;
    mdec.consumed = mdec.decode_input = 0;
    mdec.out_words_read = mdec.out_overreads = 0;

    Stream s = {mdec.in, 0, mdec.received};
    mdec.decode_input = s.n;
    if (mdec.out_depth <= MDEC_DEPTH_8BIT) {
        int8_t block[64];
        while (s.pos < s.n) {
            decode_rle_block(&s, mdec.quant_y, block);
            emit_mono(block);
            mdec.units_done++;
        }
        mdec.decode_status = MDEC_DECODE_WHOLE;
    } else {
        static int8_t blocks[6][64];
        mdec.decode_status = MDEC_DECODE_WHOLE;
        while (s.pos < s.n && mdec.decode_status == MDEC_DECODE_WHOLE) {
            for (int b = 0; b < 6; b++) {
                if (s.pos >= s.n) {
                    // b is at least 1 here because the outer loop saw a halfword left: running out
                    // before Cb gives 3, before Y4 gives 7. The partial macroblock emits nothing
                    // and is not counted in units_done.
                    mdec.decode_status = MDEC_DECODE_ENDED_AFTER_CR + (uint32_t)(b - 1);
                    break;
                }
                decode_rle_block(&s, b < 2 ? mdec.quant_c : mdec.quant_y, blocks[b]);
            }
            if (mdec.decode_status != MDEC_DECODE_WHOLE)
                break;
            emit_macroblock(blocks);
            mdec.units_done++;
        }
        mdec_last_color_decode_cycle = (int64_t)psx_cycle_count;
    }
    mdec.consumed = s.pos;
}

void execute_command(void)
{
    switch (mdec.cmd >> 29) {
    case 1: execute_decode(); break;
    case 2: load_quant(); break;
    case 3: load_transform(); break;
    default: break;
    }
    // Cleared only after the command has run, because a decode takes received as the length of its
    // stream.
    mdec.expected = 0;
    mdec.received = 0;
    mdec.receiving = 0;
}
