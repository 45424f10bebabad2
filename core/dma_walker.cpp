/* dma_walker.cpp: the timed linked-list walker and channel 2's use of it.
** Owns: the generic walk (state record + callbacks), the GPU callbacks that
** feed GP0, and the walk statistics.
**
** Steps, one cycle each unless noted:
**   READ_HEADER  read header; payload > 0 -> BEGIN_NODE at once (same cycle);
**                empty node -> next header after a cycle, or finish at the end
**   BEGIN_NODE   ask begin_node whether to send the payload -> SEND_PAYLOAD
**   SEND_PAYLOAD one word; after the last -> READ_HEADER, or finish at the end
** So a node of n payload words costs n + 1 cycles and an empty node one, and
** the first header is read one cycle after the start.
*/
#include "core/dma_internal.h"

#include <string.h>

#include "core/memory.h"
#include "debug/scheduler_trace_hooks.h"
#include "enhance/dma_ws_hooks.h"
#include "gpu/gpu.h"

/* ---- Generic walker ------------------------------------------------------- */

void dma_gpu_ll_start(GpuListWalker *walker, uint32_t address, uint32_t node_limit)
{
    memset(walker, 0, sizeof *walker);
    walker->active = 1;
    walker->state = GPU_LL_READ_HEADER;
    // Zero would let the first header be read without any cycle passing. The start address is kept
    // apart from node_address, because a savestate load repeats the prepass from it.
    walker->wait_cycles = 1;
    walker->node_limit = node_limit;
    walker->rank = -1;
    walker->start_address = walker->node_address = address;
}

void dma_gpu_ll_cancel(GpuListWalker *walker)
{
    memset(walker, 0, sizeof *walker);
}

// Idle gives the largest value, meaning no event. An active walk never reports 0, so a caller that
// steps by this amount always makes progress.
uint32_t dma_gpu_ll_cycles_to_event(const GpuListWalker *walker)
{
    if (!walker->active)
        return 0xFFFFFFFFu;
    return walker->wait_cycles ? walker->wait_cycles : 1u;
}

static uint32_t resolve(const GpuListOps *ops, void *ctx, uint32_t address)
{
    return ops->resolve ? ops->resolve(ctx, address) : address;
}

// The record is made inactive before the callback, while node address, node count and step count
// stay readable for it. Nothing in the walk touches the record after the callback returns.
static void finish(GpuListWalker *w, const GpuListOps *ops, void *ctx)
{
    w->active = 0;
    w->state = 0;
    w->wait_cycles = 0;
    if (ops->complete)
        ops->complete(ctx, w->aborted);
}

static void abort_walk(GpuListWalker *w, const GpuListOps *ops, void *ctx)
{
    w->aborted = 1;
    w->active = 0;
    w->state = 0;
    if (ops->complete)
        ops->complete(ctx, 1);
}

static void begin_node(GpuListWalker *w, const GpuListOps *ops, void *ctx)
{
    // Without a begin_node callback the payload is sent. The one-cycle wait set here is for the
    // first payload word.
    w->emit = ops->begin_node ? ops->begin_node(ctx, w->node_address, w->node_words) != 0 : 1;
    w->state = GPU_LL_SEND_PAYLOAD;
    w->wait_cycles = 1;
}

/* One step; returns 0 when the walk ended (finished or aborted). */
static int step(GpuListWalker *w, const GpuListOps *ops, void *ctx)
{
    switch (w->state) {
    case GPU_LL_READ_HEADER: {
        // Guards against lists that loop back on themselves. With a limit of N, N headers are read
        // and the walk aborts when it is due to read another; a list that ends on node N still
        // finishes normally.
        if (w->nodes >= w->node_limit) {
            abort_walk(w, ops, ctx);
            return 0;
        }
        w->node_address = resolve(ops, ctx, w->node_address);
        uint32_t header = ops->read_word(ctx, w->node_address);
        if (ops->observe_header)
            ops->observe_header(ctx, w->node_address, header);
        w->nodes++;
        w->steps++;
        // The top byte is the payload length and the low 24 bits the link: 0x04001000 means 4
        // words, then the node at 0x001000.
        w->node_words = header >> 24;
        w->words_sent = 0;
        w->next_address = header & 0xFFFFFFu;
        if (w->node_words > 0) {
            w->state = GPU_LL_BEGIN_NODE;
            w->emit = 1;
            // Called in the same step, so a node's header and its begin_node decision share one
            // cycle.
            begin_node(w, ops, ctx);
            return 1;
        }
        // Counts empty nodes only: -1 means none so far, the first gets 0 and the third 2. Nodes
        // with payload leave it unchanged.
        w->rank = w->rank == -1 ? 0 : w->rank + 1;
        w->emit = ops->begin_node ? ops->begin_node(ctx, w->node_address, 0) != 0 : 1;
        if (w->next_address == GPU_LL_END_OF_LIST) {
            finish(w, ops, ctx);
            return 0;
        }
        w->node_address = resolve(ops, ctx, w->next_address);
        w->wait_cycles = 1;
        return 1;
    }
    // READ_HEADER passes through this state within one step, so a walk resting here was put there
    // from outside, as a loaded savestate can do.
    case GPU_LL_BEGIN_NODE:
        begin_node(w, ops, ctx);
        return 1;
    case GPU_LL_SEND_PAYLOAD: {
        // The extra 4 skips the header: for a node at 0x1000 with 2 words sent, the next word is
        // at 0x100C.
        uint32_t a = resolve(ops, ctx, w->node_address + 4u * w->words_sent + 4u);
        // A node refused by begin_node is neither read nor sent, yet its words still take their
        // steps and cycles, so timing does not depend on the decision.
        if (w->emit) {
            uint32_t word = ops->read_word(ctx, a);
            if (ops->emit_word)
                ops->emit_word(ctx, a, word);
        }
        w->steps++;
        w->words_sent++;
        if (w->words_sent >= w->node_words) {
            if (w->next_address == GPU_LL_END_OF_LIST) {
                finish(w, ops, ctx);
                return 0;
            }
            w->state = GPU_LL_READ_HEADER;
            w->node_address = resolve(ops, ctx, w->next_address);
        }
        w->wait_cycles = 1;
        return 1;
    }
    // An unknown state ends the walk as aborted instead of leaving the channel busy for good.
    default:
        abort_walk(w, ops, ctx);
        return 0;
    }
}

// Spends cycles step by step and leaves an unfinished wait in the record, so the result does not
// hinge on how time is sliced. With a wait of 1 and a two-word node, 3 cycles read the header and
// send both words, whether given as 3 or as 1 and 2.
void dma_gpu_ll_advance(GpuListWalker *w, uint32_t cycles, const GpuListOps *ops, void *ctx)
{
    if (!w->active || cycles == 0 || !ops || !ops->read_word)
        return;
    if (cycles < w->wait_cycles) {
        w->wait_cycles -= cycles;
        return;
    }
    for (;;) {
        cycles -= w->wait_cycles; /* holds: cycles >= wait_cycles here */
        w->wait_cycles = 0;
        if (!step(w, ops, ctx))
            return;
        if (!w->active || cycles == 0) /* a callback may have cancelled the walk */
            return;
    }
}

/* ---- Channel 2 ------------------------------------------------------------ */

static GpuOtStats s_ot;
static uint64_t gpu_ot_start_cycle;
// Counts CHCR reads during the current walk; a cancel record keeps the number.
static uint32_t gpu_ot_polls_this_walk;

static uint32_t gpu_ll_resolve_address(void *ctx, uint32_t address)
{
    return psx_mod_gpu_dma_resolve_address(address);
}

static uint32_t gpu_ll_read_word(void *ctx, uint32_t address)
{
    return psx_read_word(address);
}

static void gpu_ll_observe_header(void *ctx, uint32_t address, uint32_t header)
{
    gpu_ws_validate_linked_list_header(address, header);
}

// Runs for empty nodes too, with words 0. It always answers 1, so on channel 2 the payload of
// every node begun is sent.
static int gpu_ll_begin_node(void *ctx, uint32_t address, uint32_t words)
{
    gpu_ws_validate_linked_list_node(address, words);
    gpu_set_gp0_linked_list_node(address, words);
    return 1;
}

static void gpu_ll_emit_word(void *ctx, uint32_t address, uint32_t word)
{
    // The source address goes first, so that the GPU has it when the word arrives.
    gpu_set_gp0_source(address);
    gpu_write_gp0(word);
}

static uint64_t walk_cycles(void)
{
    return psx_cycle_count - gpu_ot_start_cycle;
}

// Used for completed, aborted and cancelled walks alike, so the maxima cover all three. It reads
// the walker record and must run before that is cleared.
static void note_walk_end(void)
{
    const GpuListWalker *w = &dma_state.gpu_linked_list;
    uint64_t cycles = walk_cycles();
    s_ot.last_nodes = w->nodes;
    s_ot.last_steps = w->steps;
    s_ot.last_cycles = cycles;
    if (w->nodes > s_ot.max_nodes)
        s_ot.max_nodes = w->nodes;
    if (w->steps > s_ot.max_steps)
        s_ot.max_steps = w->steps;
    if (cycles > s_ot.max_cycles)
        s_ot.max_cycles = cycles;
}

static void gpu_ll_complete(void *ctx, int aborted)
{
    // Aborted walks are counted here as well.
    s_ot.walks_completed++;
    note_walk_end();
    // An aborted walk leaves MADR at the node it had reached, a finished one at the end marker.
    // This is set before dma_complete_transfer, so the register is final when the interrupt is
    // raised.
    dma_state.channels[2].madr = aborted ? dma_state.gpu_linked_list.node_address : GPU_LL_END_OF_LIST;
    gpu_ws_end_linked_list();
    dma_complete_transfer(2, 4);
}

static const GpuListOps gpu_ll_ops = {
    gpu_ll_resolve_address, gpu_ll_read_word, gpu_ll_observe_header,
    gpu_ll_begin_node,      gpu_ll_emit_word, gpu_ll_complete,
};

void dma_gpu_list_start(void)
{
    // A second start must not reset a walk in progress; it is only counted.
    if (dma_state.gpu_linked_list.active) {
        s_ot.starts_ignored++;
        return;
    }
    uint32_t addr = psx_mod_gpu_dma_resolve_address(dma_state.channels[2].madr);
    // The prepass sees the whole list from the same resolved address before the walker takes its
    // first step.
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(addr);
    dma_gpu_ll_start(&dma_state.gpu_linked_list, addr, DMA_GPU_LL_NODE_LIMIT);
    event_ring_record_aux(8, 2, dma_state.channels[2].chcr);
    gpu_ot_start_cycle = psx_cycle_count;
    s_ot.walks_started++;
    gpu_ot_polls_this_walk = 0;
}

// Stops a walk without dma_complete_transfer, so no completion interrupt follows. Statistics and
// the cancel record are taken first, because the last call wipes the walker.
void dma_gpu_list_cancel(void)
{
    const GpuListWalker *w = &dma_state.gpu_linked_list;
    note_walk_end();
    uint64_t cycles = walk_cycles();
    // The last 8 cancels are kept: the ninth reuses slot 0.
    GpuOtCancelRecord *c = &s_ot.cancels[s_ot.cancel_count & 7u];
    c->store_pc = g_debug_last_store_pc;
    c->chcr = dma_state.channels[2].chcr;
    c->nodes = w->nodes;
    c->steps = w->steps;
    c->cycles = cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)cycles;
    c->polls = gpu_ot_polls_this_walk;
    s_ot.cancel_count++;
    s_ot.walks_cancelled++;
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&dma_state.gpu_linked_list);
}

void dma_gpu_list_advance(uint32_t n)
{
    GpuListWalker *w = &dma_state.gpu_linked_list;
    // Cycles that arrive while the channel is stopped or disabled are dropped; the walk keeps its
    // place and its remaining wait.
    if (!w->active || !(dma_state.channels[2].chcr & DMA_CHCR_START) || !dma_channel_enabled(2))
        return;
    g_dma_cur_ch = 2;
    g_dma_cur_madr = w->node_address;
    g_dma_cur_bcr = dma_state.channels[2].bcr;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[2];
    dma_gpu_ll_advance(w, n, &gpu_ll_ops, NULL);
}

void dma_gpu_list_reset_stats(void)
{
    memset(&s_ot, 0, sizeof s_ot);
    gpu_ot_start_cycle = 0;
    gpu_ot_polls_this_walk = 0;
}

// Separates reads made while a walk is running from the rest, which shows how hard the guest polls
// for the end of the list.
void dma_gpu_list_note_chcr_read(void)
{
    s_ot.chcr2_reads++;
    if (dma_state.gpu_linked_list.active) {
        s_ot.chcr2_reads_in_walk++;
        gpu_ot_polls_this_walk++;
    }
}

GpuOtStats *dma_debug_get_gpu_ot_stats(GpuOtStats *dst)
{
    if (!dst)
        return NULL;
    *dst = s_ot;
    // These two fields come from the live controller at the time of the call, not from the
    // collected statistics.
    dst->walk_running = dma_state.gpu_linked_list.active;
    dst->initiator_pc = s_dma_ch_initiator_pc[2];
    return dst;
}
