/* dma_walker.h: the timed walk over a linked list of GPU packets.
** Each node starts with a header: top 8 bits = payload words that follow it,
** low 24 bits = next node, 0x00FFFFFF ends the list. The walk takes one cycle
** per header (with the node's start) and one per payload word. The walker is
** generic: what it reads and where words go are the callbacks of GpuListOps.
*/
#ifndef KORVANE_CORE_DMA_WALKER_H
#define KORVANE_CORE_DMA_WALKER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GPU_LL_READ_HEADER = 1,
    GPU_LL_BEGIN_NODE = 2,
    GPU_LL_SEND_PAYLOAD = 3,
};

#define GPU_LL_END_OF_LIST 0x00FFFFFFu

typedef struct GpuListWalker {
    uint8_t active;
    uint8_t state;        /* GPU_LL_*; 0 when idle */
    uint8_t emit;         /* payload words of this node are sent */
    uint8_t aborted;      /* node limit hit or state invalid */
    uint32_t start_address;
    uint32_t node_address;
    uint32_t next_address;
    uint32_t node_words;
    uint32_t words_sent;  /* never above node_words */
    uint32_t wait_cycles; /* until the next step */
    uint32_t nodes;
    uint32_t node_limit;
    uint32_t steps;       /* headers plus payload words */
    int32_t rank;         /* -1 before the first empty node, then counts them */
} GpuListWalker;

/* Every slot but read_word may be null. */
typedef struct GpuListOps {
    uint32_t (*resolve)(void *ctx, uint32_t address);
    uint32_t (*read_word)(void *ctx, uint32_t address);
    void (*observe_header)(void *ctx, uint32_t address, uint32_t header);
    int (*begin_node)(void *ctx, uint32_t address, uint32_t words); /* non-zero: send the payload */
    void (*emit_word)(void *ctx, uint32_t address, uint32_t word);
    void (*complete)(void *ctx, int aborted);
} GpuListOps;

void dma_gpu_ll_start(GpuListWalker *walker, uint32_t address, uint32_t node_limit);
void dma_gpu_ll_cancel(GpuListWalker *walker);
uint32_t dma_gpu_ll_cycles_to_event(const GpuListWalker *walker);
void dma_gpu_ll_advance(GpuListWalker *walker, uint32_t cycles, const GpuListOps *ops, void *ctx);

/* Walk statistics of channel 2, for diagnostics. */
typedef struct GpuOtCancelRecord {
    uint32_t store_pc;
    uint32_t chcr;
    uint32_t nodes;
    uint32_t steps;
    uint32_t cycles;      /* 0xFFFFFFFF when longer */
    uint32_t polls;       /* CHCR 2 reads during that walk */
} GpuOtCancelRecord;

typedef struct GpuOtStats {
    uint64_t walks_started;
    uint64_t starts_ignored;
    uint64_t walks_completed;
    uint64_t walks_cancelled;
    uint32_t last_nodes, max_nodes;
    uint32_t last_steps, max_steps;
    uint64_t last_cycles, max_cycles;
    uint8_t walk_running;          /* diagnostic copy only */
    uint64_t chcr2_reads;
    uint64_t chcr2_reads_in_walk;
    uint32_t initiator_pc;         /* diagnostic copy only */
    uint32_t cancel_count;
    GpuOtCancelRecord cancels[8];
} GpuOtStats;

GpuOtStats *dma_debug_get_gpu_ot_stats(GpuOtStats *dst);
/* Zeroes the statistics; they survive dma_init, which a boot runs once. */
void dma_gpu_list_reset_stats(void);

#ifdef __cplusplus
}
#endif

#endif
