/* mdec_section.cpp: the MDEC's savestate section (15), its debug record and
** its debug event ring.
** Owns: the section layout (version 1: 340 header bytes, then the queued
** parameter halfwords and the pending output), the checks a restore makes,
** MdecDebugState and the event ring.
**
** The last colour decode is saved as an age (cycles before the save), so a
** state restored at another cycle count keeps it. A state saved before any
** colour decode stores the age UINT64_MAX ("never"), so loading it does not
** make presentation code believe a movie just played.
**
** Restore: decode the header into a copy, check every count against what
** the restored command can need and what the buffer holds, reserve the
** buffers, then commit; a refused section changes nothing but the buffers'
** capacity. mdec_snapshot_check is the same without the commit.
*/
#include "devices/mdec.h"
#include "devices/mdec_internal.h"

#include "dispatch/guest_interface.h"
#include "state/section_io.h"

#include <string.h>

#define SECTION_VERSION 1u
#define HEADER_BYTES 340u
#define AGE_NEVER UINT64_MAX
#define AGE_MAX (1ull << 40)
#define MAX_QUEUED_HALFWORDS 4194304u
#define MAX_OUTPUT_BYTES 8388608u
static_assert(HEADER_BYTES + 2ull * MAX_QUEUED_HALFWORDS + MAX_OUTPUT_BYTES == MDEC_SNAPSHOT_MAX_BYTES,
              "the largest section a restore accepts");

static MdecDebugEvent mdec_trace[MDEC_TRACE_ENTRIES];
static uint64_t mdec_trace_seq;

/* ---- writing ----------------------------------------------------------------------- */

static uint64_t color_age(void)
{
    if (mdec_last_color_decode_cycle == MDEC_NEVER_DECODED)
        return AGE_NEVER;
    if (mdec_last_color_decode_cycle < 0 || psx_cycle_count < (uint64_t)mdec_last_color_decode_cycle)
        return 1000;
    return psx_cycle_count - (uint64_t)mdec_last_color_decode_cycle;
}

static int emit_header(PstWriter *w)
{
    static const uint8_t k_reserved[8] = {0};
    int ok = 1;
    ok = ok && pst_w_u32(w, SECTION_VERSION);
    ok = ok && pst_w_u32(w, mdec.cmd);
    ok = ok && pst_w_u32(w, mdec.expected);
    ok = ok && pst_w_u32(w, mdec.last_status);
    ok = ok && pst_w_u32(w, mdec.units_done);
    ok = ok && pst_w_u32(w, mdec.block_decodes);
    ok = ok && pst_w_u32(w, mdec.decode_status);
    ok = ok && pst_w_u32(w, mdec.consumed);
    ok = ok && pst_w_u32(w, mdec.decode_input);
    ok = ok && pst_w_u32(w, mdec.dma_in_words);
    ok = ok && pst_w_u32(w, mdec.out_words_read);
    ok = ok && pst_w_u32(w, mdec.out_overreads);
    ok = ok && pst_w_u32(w, mdec.out_pos);
    ok = ok && pst_w_bytes(w, k_reserved, sizeof k_reserved);
    ok = ok && pst_w_u8(w, mdec.out_mask);
    ok = ok && pst_w_u8(w, mdec.out_signed);
    ok = ok && pst_w_u8(w, mdec.out_depth);
    ok = ok && pst_w_u8(w, mdec.cur_block);
    ok = ok && pst_w_u8(w, mdec.receiving);
    ok = ok && pst_w_u8(w, mdec.reserved_flag);
    ok = ok && pst_w_u8(w, mdec.in_enable);
    ok = ok && pst_w_u8(w, mdec.out_enable);
    ok = ok && pst_w_bytes(w, mdec.quant_y, sizeof mdec.quant_y);
    ok = ok && pst_w_bytes(w, mdec.quant_c, sizeof mdec.quant_c);
    for (int i = 0; i < 64 && ok; i++)
        ok = pst_w_u16(w, (uint16_t)mdec.idct[i]);
    ok = ok && pst_w_u32(w, mdec.received);
    ok = ok && pst_w_u32(w, mdec.out_len);
    ok = ok && pst_w_u64(w, color_age());
    return ok;
}

uint32_t mdec_snapshot_bytes(void)
{
    uint64_t n = HEADER_BYTES + 2ull * mdec.received + mdec.out_len;
    return n > UINT32_MAX ? 0 : (uint32_t)n;
}

void mdec_snapshot_write(uint8_t *dst)
{
    uint32_t size = mdec_snapshot_bytes();
    if (!dst || size == 0)
        return;
    PstWriter w = {dst, dst + size, 0};
    int ok = emit_header(&w);
    for (uint32_t i = 0; i < mdec.received && ok; i++)
        ok = pst_w_u16(&w, mdec.in[i]);
    if (ok && mdec.out_len)
        pst_w_bytes(&w, mdec.out, mdec.out_len);
}

/* ---- restoring --------------------------------------------------------------------- */

typedef struct Cursor {
    PstReader r;
    int failed;
} Cursor;

static uint8_t r_u8(Cursor *c)
{
    uint8_t v = 0;
    c->failed |= !pst_r_u8(&c->r, &v);
    return v;
}

static uint16_t r_u16(Cursor *c)
{
    uint16_t v = 0;
    c->failed |= !pst_r_u16(&c->r, &v);
    return v;
}

static uint32_t r_u32(Cursor *c)
{
    uint32_t v = 0;
    c->failed |= !pst_r_u32(&c->r, &v);
    return v;
}

static uint64_t r_u64(Cursor *c)
{
    uint64_t v = 0;
    c->failed |= !pst_r_u64(&c->r, &v);
    return v;
}

/* The header into s (buffer fields untouched); the three trailing values
** into the out parameters. */
static void decode_header(Cursor *c, MdecState *s, uint32_t *queued, uint32_t *out_len, uint64_t *age)
{
    uint8_t reserved[8];
    s->cmd = r_u32(c);
    s->expected = r_u32(c);
    s->last_status = r_u32(c);
    s->units_done = r_u32(c);
    s->block_decodes = r_u32(c);
    s->decode_status = r_u32(c);
    s->consumed = r_u32(c);
    s->decode_input = r_u32(c);
    s->dma_in_words = r_u32(c);
    s->out_words_read = r_u32(c);
    s->out_overreads = r_u32(c);
    s->out_pos = r_u32(c);
    c->failed |= !pst_r_bytes(&c->r, reserved, sizeof reserved);
    s->out_mask = r_u8(c);
    s->out_signed = r_u8(c);
    s->out_depth = r_u8(c);
    s->cur_block = r_u8(c);
    s->receiving = r_u8(c);
    s->reserved_flag = r_u8(c);
    s->in_enable = r_u8(c);
    s->out_enable = r_u8(c);
    c->failed |= !pst_r_bytes(&c->r, s->quant_y, sizeof s->quant_y);
    c->failed |= !pst_r_bytes(&c->r, s->quant_c, sizeof s->quant_c);
    for (int i = 0; i < 64; i++)
        s->idct[i] = (int16_t)r_u16(c);
    *queued = r_u32(c);
    *out_len = r_u32(c);
    *age = r_u64(c);
}

/* Keeps invariants (1) to (3): a restored command can never be fed more
** parameters than it will consume, and output reads stay in the buffer. */
static int header_is_valid(const MdecState *s, uint32_t queued, uint32_t out_len)
{
    if (queued > MAX_QUEUED_HALFWORDS || out_len > MAX_OUTPUT_BYTES || out_len < s->out_pos)
        return 0;
    if (s->out_depth > MDEC_DEPTH_15BIT || s->cur_block > 7)
        return 0;
    if (s->expected > mdec_command_halfwords(s->cmd))
        return 0;
    if (s->receiving ? queued > s->expected : queued != 0)
        return 0;
    return 1;
}

/* A section decoded aside: the header fields, the trailing counts and where
** the queued halfwords begin in the caller's bytes. */
typedef struct Decoded {
    MdecState s;
    uint32_t queued, out_len;
    uint64_t age;
    Cursor payload;
} Decoded;

/* The one validation of a section, shared by the check and the reader:
** decode, check every count against the command and the bytes present,
** then reserve the buffers the commit fills (the only allocation), so a
** commit after an accepted check cannot fail. */
static int decode_checked(const uint8_t *src, uint32_t length, Decoded *d)
{
    if (!src || length < HEADER_BYTES)
        return 0;
    Cursor c = {{src, src + length}, 0};
    if (r_u32(&c) != SECTION_VERSION)
        return 0;
    d->s = mdec;
    decode_header(&c, &d->s, &d->queued, &d->out_len, &d->age);
    if (c.failed || !header_is_valid(&d->s, d->queued, d->out_len))
        return 0;
    if ((uint64_t)(c.r.end - c.r.pos) < 2ull * d->queued + d->out_len)
        return 0;
    /* The parameter buffer is sized for the whole command, so a state saved
    ** mid-transfer takes the rest of its words. */
    uint32_t in_need = d->s.expected > d->queued ? d->s.expected : d->queued;
    if (!mdec_grow_in(in_need ? in_need : 1) || !mdec_grow_out(d->out_len ? d->out_len : 1))
        return 0;
    d->payload = c;
    return 1;
}

int mdec_snapshot_check(const uint8_t *src, uint32_t length)
{
    Decoded d;
    return decode_checked(src, length, &d);
}

int mdec_snapshot_read(const uint8_t *src, uint32_t length)
{
    Decoded d;
    if (!decode_checked(src, length, &d))
        return 0;
    MdecState &s = d.s;
    s.in = mdec.in;
    s.in_cap = mdec.in_cap;
    s.out = mdec.out;
    s.out_cap = mdec.out_cap;
    s.received = d.queued;
    s.out_len = d.out_len;
    for (uint32_t i = 0; i < d.queued; i++)
        s.in[i] = r_u16(&d.payload);
    memcpy(s.out, d.payload.r.pos, d.out_len);
    mdec = s;

    if (d.age == AGE_NEVER) {
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    } else {
        uint64_t a = d.age < AGE_MAX ? d.age : AGE_MAX;
        mdec_last_color_decode_cycle = psx_cycle_count >= a ? (int64_t)(psx_cycle_count - a) : 0;
    }
    return 1;
}

/* ---- debug record and event ring --------------------------------------------------- */

void mdec_debug_get_state(MdecDebugState *out)
{
    if (!out)
        return;
    out->cmd = mdec.cmd;
    out->expected = mdec.expected;
    out->received = mdec.received;
    out->out_len = mdec.out_len;
    out->out_pos = mdec.out_pos;
    out->out_depth = mdec.out_depth;
    out->out_signed = mdec.out_signed;
    out->out_mask = mdec.out_mask;
    out->receiving = mdec.receiving;
    out->reserved_flag = mdec.reserved_flag;
    out->in_enable = mdec.in_enable;
    out->out_enable = mdec.out_enable;
    out->last_status = mdec.last_status;
    out->units_done = mdec.units_done;
    out->block_decodes = mdec.block_decodes;
    out->decode_status = mdec.decode_status;
    out->consumed = mdec.consumed;
    out->decode_input = mdec.decode_input;
    out->dma_in_words = mdec.dma_in_words;
    out->out_words_read = mdec.out_words_read;
    out->out_overreads = mdec.out_overreads;
}

uint64_t mdec_debug_get_event_total(void)
{
    return mdec_trace_seq;
}

void mdec_debug_clear(void)
{
    memset(mdec_trace, 0, sizeof mdec_trace);
    mdec_trace_seq = 0;
}

uint32_t mdec_debug_copy_events(uint64_t first_seq, uint64_t end_seq, MdecDebugEvent *out, uint32_t max_events)
{
    if (!out || max_events == 0)
        return 0;
    uint64_t oldest = mdec_trace_seq > MDEC_TRACE_ENTRIES ? mdec_trace_seq - MDEC_TRACE_ENTRIES : 0;
    uint64_t from = first_seq > oldest ? first_seq : oldest;
    uint64_t to = end_seq < mdec_trace_seq ? end_seq : mdec_trace_seq;
    uint32_t n = 0;
    for (uint64_t seq = from; seq < to && n < max_events; seq++)
        out[n++] = mdec_trace[seq & (MDEC_TRACE_ENTRIES - 1)];
    return n;
}
