/* dma_section.cpp: the DMA savestate section and the controller's
** diagnostic records (trace ring, state record for the debug server).
**
** Section layout, 253 bytes, little-endian, packed:
**     0  channels 0-6: MADR, BCR, CHCR (12 bytes each)
**    84  DPCR          88  DICR as stored (bit 31 not computed)
**    92  MDEC in, 110 MDEC out, 128 CD-ROM: u8 active, u8 started,
**        u32 total, remaining, credit, destination (18 bytes each)
**   146  walker: u8 active, state, emit, aborted
**   150  walker: u32 start, node, next, node words, words sent, wait, nodes,
**        node limit, steps, i32 rank
**   190  delayed completions 0-6: u8 pending, u32 words, u32 cycles left
** A load is parsed into a temporary and checked before anything live
** changes, so a refused section leaves the running controller as it was.
*/
#include "core/dma_internal.h"

#include <string.h>

#include "core/interrupts.h"
#include "debug/hooks.h"
#include "enhance/dma_ws_hooks.h"
#include "state/section_io.h"

/* ---- Savestate section ---------------------------------------------------- */

uint32_t dma_snapshot_bytes(void)
{
    return DMA_SECTION_BYTES;
}

static void write_async(PstWriter *w, const DmaAsyncTransfer *t)
{
    pst_w_u8(w, t->active);
    pst_w_u8(w, t->started);
    pst_w_u32(w, t->total_words);
    pst_w_u32(w, t->remaining_words);
    pst_w_u32(w, t->credit_cycles);
    pst_w_u32(w, t->dest_address);
}

static int read_async(PstReader *r, DmaAsyncTransfer *t)
{
    return pst_r_u8(r, &t->active) && pst_r_u8(r, &t->started) && pst_r_u32(r, &t->total_words) &&
           pst_r_u32(r, &t->remaining_words) && pst_r_u32(r, &t->credit_cycles) &&
           pst_r_u32(r, &t->dest_address);
}

void dma_snapshot_write(uint8_t *buf)
{
    const DmaRunState *s = &dma_state;
    PstWriter w = {buf, buf + DMA_SECTION_BYTES, 0};
    for (int ch = 0; ch < DMA_CHANNEL_COUNT; ch++) {
        pst_w_u32(&w, s->channels[ch].madr);
        pst_w_u32(&w, s->channels[ch].bcr);
        pst_w_u32(&w, s->channels[ch].chcr);
    }
    pst_w_u32(&w, s->dpcr);
    pst_w_u32(&w, s->dicr);
    write_async(&w, &s->mdec_async[0]);
    write_async(&w, &s->mdec_async[1]);
    write_async(&w, &s->cdrom_async);
    const GpuListWalker *g = &s->gpu_linked_list;
    pst_w_u8(&w, g->active);
    pst_w_u8(&w, g->state);
    pst_w_u8(&w, g->emit);
    pst_w_u8(&w, g->aborted);
    pst_w_u32(&w, g->start_address);
    pst_w_u32(&w, g->node_address);
    pst_w_u32(&w, g->next_address);
    pst_w_u32(&w, g->node_words);
    pst_w_u32(&w, g->words_sent);
    pst_w_u32(&w, g->wait_cycles);
    pst_w_u32(&w, g->nodes);
    pst_w_u32(&w, g->node_limit);
    pst_w_u32(&w, g->steps);
    pst_w_u32(&w, (uint32_t)g->rank);
    for (int ch = 0; ch < DMA_CHANNEL_COUNT; ch++) {
        pst_w_u8(&w, s->delayed_complete[ch].pending);
        pst_w_u32(&w, s->delayed_complete[ch].words);
        pst_w_u32(&w, s->delayed_complete[ch].cycles_left);
    }
}

static int read_walker(PstReader *r, GpuListWalker *g)
{
    uint32_t rank = 0;
    int ok = pst_r_u8(r, &g->active) && pst_r_u8(r, &g->state) && pst_r_u8(r, &g->emit) &&
             pst_r_u8(r, &g->aborted) && pst_r_u32(r, &g->start_address) &&
             pst_r_u32(r, &g->node_address) && pst_r_u32(r, &g->next_address) &&
             pst_r_u32(r, &g->node_words) && pst_r_u32(r, &g->words_sent) &&
             pst_r_u32(r, &g->wait_cycles) && pst_r_u32(r, &g->nodes) &&
             pst_r_u32(r, &g->node_limit) && pst_r_u32(r, &g->steps) && pst_r_u32(r, &rank);
    g->rank = (int32_t)rank;
    return ok;
}

/* A live transfer never began longer than RAM (the controller halts first)
** and never has more words left than it began with; past that, one advance
** with banked credit would move billions of words. */
static int async_is_sound(const DmaAsyncTransfer *t)
{
    return t->total_words <= DMA_MAX_TRANSFER_WORDS && t->remaining_words <= t->total_words;
}

/* The one validation of a section: decoded into s, every field that bounds
** a walk checked; the running controller is never touched. */
static int decode_checked(const uint8_t *buf, uint32_t length_bytes, DmaRunState *out)
{
    if (!buf || length_bytes != DMA_SECTION_BYTES)
        return 0;
    DmaRunState &s = *out;
    memset(&s, 0, sizeof s);
    PstReader r = {buf, buf + length_bytes};
    int ok = 1;
    for (int ch = 0; ch < DMA_CHANNEL_COUNT && ok; ch++)
        ok = pst_r_u32(&r, &s.channels[ch].madr) && pst_r_u32(&r, &s.channels[ch].bcr) &&
             pst_r_u32(&r, &s.channels[ch].chcr);
    ok = ok && pst_r_u32(&r, &s.dpcr) && pst_r_u32(&r, &s.dicr);
    ok = ok && read_async(&r, &s.mdec_async[0]) && read_async(&r, &s.mdec_async[1]) &&
         read_async(&r, &s.cdrom_async);
    ok = ok && read_walker(&r, &s.gpu_linked_list);
    for (int ch = 0; ch < DMA_CHANNEL_COUNT && ok; ch++)
        ok = pst_r_u8(&r, &s.delayed_complete[ch].pending) &&
             pst_r_u32(&r, &s.delayed_complete[ch].words) &&
             pst_r_u32(&r, &s.delayed_complete[ch].cycles_left);
    if (!ok)
        return 0;
    const GpuListWalker *g = &s.gpu_linked_list;
    return g->words_sent <= g->node_words && g->state <= GPU_LL_SEND_PAYLOAD &&
           async_is_sound(&s.mdec_async[0]) && async_is_sound(&s.mdec_async[1]) && async_is_sound(&s.cdrom_async);
}

int dma_snapshot_check(const uint8_t *buf, uint32_t length_bytes)
{
    DmaRunState s;
    return decode_checked(buf, length_bytes, &s);
}

int dma_snapshot_read(const uint8_t *buf, uint32_t length_bytes)
{
    int walk_was_active = dma_state.gpu_linked_list.active;
    DmaRunState s;
    if (!decode_checked(buf, length_bytes, &s))
        return 0;
    const GpuListWalker *g = &s.gpu_linked_list;

    dma_state = s;
    if (walk_was_active)
        gpu_ws_end_linked_list();
    if (g->active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(g->start_address);
        gpu_ws_restore_linked_list_rank(g->rank);
    }
    return 1;
}

/* ---- Trace ring ----------------------------------------------------------- */

static DmaTraceRecord dma_trace[DMA_TRACE_RECORDS];
static uint64_t dma_trace_seq;

static DmaTraceRecord *trace_next(uint32_t kind)
{
    DmaTraceRecord *t = &dma_trace[dma_trace_seq & (DMA_TRACE_RECORDS - 1u)];
    memset(t, 0, sizeof *t);
    t->seq = dma_trace_seq++;
    t->frame = (uint32_t)s_frame_count;
    t->kind = kind;
    t->lane_mask = 0xFFFFFFFFu;
    t->dpcr = dma_state.dpcr;
    t->func_addr = g_debug_current_func_addr;
    t->store_pc = g_debug_last_store_pc;
    return t;
}

static void trace_channel(DmaTraceRecord *t, int ch)
{
    t->channel = (uint32_t)ch;
    t->madr = dma_state.channels[ch].madr;
    t->bcr = dma_state.channels[ch].bcr;
    t->chcr = dma_state.channels[ch].chcr;
}

void dma_trace_start(int ch, uint32_t words)
{
    DmaTraceRecord *t = trace_next(DMA_TRACE_START);
    trace_channel(t, ch);
    t->words = words;
    t->dicr_before = t->dicr_after = dma_get_dicr();
    t->istat_before = t->istat_after = i_stat;
}

void dma_trace_complete(int ch, uint32_t dicr_before, uint32_t istat_before)
{
    DmaTraceRecord *t = trace_next(DMA_TRACE_COMPLETE);
    trace_channel(t, ch);
    t->dicr_before = dma_dicr_with_master(dicr_before);
    t->dicr_after = dma_get_dicr();
    t->istat_before = istat_before;
    t->istat_after = i_stat;
}

void dma_trace_dicr(uint32_t value, uint32_t lane_mask, uint32_t dicr_before, uint32_t istat_before)
{
    DmaTraceRecord *t = trace_next(DMA_TRACE_DICR);
    t->channel = 0xFFFFFFFFu;
    t->reg_address = DMA_REG_DICR;
    t->value = value;
    t->lane_mask = lane_mask;
    t->dicr_before = dma_dicr_with_master(dicr_before);
    t->dicr_after = dma_get_dicr();
    t->istat_before = istat_before;
    t->istat_after = i_stat;
}

uint64_t dma_debug_get_trace(const DmaTraceRecord **out)
{
    if (out)
        *out = dma_trace;
    return dma_trace_seq;
}

void dma_debug_clear_trace(void)
{
    memset(dma_trace, 0, sizeof dma_trace);
    dma_trace_seq = 0;
}

/* ---- State record ---------------------------------------------------------- */

void dma_debug_get_state(DmaDebugState *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    out->dpcr = dma_state.dpcr;
    out->dicr = dma_get_dicr();
    for (int ch = 0; ch < DMA_CHANNEL_COUNT; ch++) {
        DmaDebugChannel *c = &out->channels[ch];
        const DmaDelayedCompletion *d = &dma_state.delayed_complete[ch];
        c->madr = dma_state.channels[ch].madr;
        c->bcr = dma_state.channels[ch].bcr;
        c->chcr = dma_state.channels[ch].chcr;
        const DmaAsyncTransfer *t = ch < 2 ? &dma_state.mdec_async[ch]
                                   : ch == 3 ? &dma_state.cdrom_async : NULL;
        const GpuListWalker *g = &dma_state.gpu_linked_list;
        if (t && t->active) {
            c->busy = 1;
            c->words_outstanding = t->remaining_words;
            c->cycles = t->credit_cycles;
        } else if (ch == 2 && g->active) {
            c->busy = 1;
            c->words_outstanding = g->node_words - g->words_sent;
            c->cycles = g->wait_cycles;
        } else {
            c->busy = d->pending;
            c->words_outstanding = d->words;
            c->cycles = d->cycles_left;
        }
    }
}
