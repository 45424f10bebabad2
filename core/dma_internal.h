/* dma_internal.h: state and helpers shared by the DMA controller's files
** (dma.cpp registers and block channels, dma_walker.cpp the GPU list,
** dma_stream.cpp MDEC and CD-ROM, dma_section.cpp savestate and traces).
*/
#ifndef KORVANE_CORE_DMA_INTERNAL_H
#define KORVANE_CORE_DMA_INTERNAL_H

#include "core/dma.h"

#define DMA_CHCR_TO_DEVICE 0x00000001u  /* direction: from RAM to the device */
#define DMA_CHCR_STEP_BACK 0x00000002u  /* address step -4 */
#define DMA_CHCR_START 0x01000000u
#define DMA_CHCR_TRIGGER 0x10000000u
#define DMA_DICR_FORCE 0x00008000u
#define DMA_DICR_MASTER_ENABLE 0x00800000u
#define DMA_DICR_FLAGS 0x7F000000u
#define DMA_DICR_WRITABLE 0x00FF807Fu
#define DMA_ADDR_MASK 0x1FFFFCu         /* a word in RAM */
#define DMA_REG_DPCR 0x1F8010F0u
#define DMA_REG_DICR 0x1F8010F4u

enum { DMA_SYNC_MANUAL = 0, DMA_SYNC_BLOCK = 1, DMA_SYNC_LIST = 2 };

typedef struct DmaChannelRegs {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
} DmaChannelRegs;

/* The longest transfer the controller starts: all of RAM. */
#define DMA_MAX_TRANSFER_WORDS 0x80000u

typedef struct DmaAsyncTransfer {
    uint8_t active;
    uint8_t started;        /* announced to the device's debug hook */
    uint32_t total_words;
    uint32_t remaining_words;
    uint32_t credit_cycles; /* accumulated, not yet spent */
    uint32_t dest_address;  /* channel 3 only */
} DmaAsyncTransfer;

typedef struct DmaDelayedCompletion {
    uint8_t pending;
    uint32_t words;
    uint32_t cycles_left;
} DmaDelayedCompletion;

/* Everything a savestate carries, and nothing else. */
typedef struct DmaRunState {
    DmaChannelRegs channels[DMA_CHANNEL_COUNT];
    uint32_t dpcr;
    uint32_t dicr;          /* as stored: bit 31 is computed on reads */
    DmaAsyncTransfer mdec_async[2];
    DmaAsyncTransfer cdrom_async;
    GpuListWalker gpu_linked_list;
    DmaDelayedCompletion delayed_complete[DMA_CHANNEL_COUNT];
} DmaRunState;

extern DmaRunState dma_state;
extern uint32_t s_dma_ch_initiator_pc[DMA_CHANNEL_COUNT];
extern const DmaDevicePorts *dma_ports;

static inline int dma_channel_enabled(int ch)
{
    return (dma_state.dpcr >> (4 * ch + 3)) & 1u;
}

static inline uint32_t dma_sync_mode(uint32_t chcr)
{
    return (chcr >> 9) & 3u;
}

static inline uint32_t dma_step(uint32_t chcr)
{
    return (chcr & DMA_CHCR_STEP_BACK) ? 0xFFFFFFFCu : 4u;
}

uint32_t dma_dicr_with_master(uint32_t dicr);

/* Clears busy and trigger, sets the channel's DICR flag and raises interrupt
** 3 per the DICR rule; source_tag only labels the interrupt trace. */
void dma_complete_transfer(int ch, uint32_t source_tag);

/* Channel 2 list walk (dma_walker.cpp). */
void dma_gpu_list_start(void);
void dma_gpu_list_cancel(void);
void dma_gpu_list_advance(uint32_t n);
void dma_gpu_list_note_chcr_read(void);

/* MDEC and CD-ROM streams (dma_stream.cpp). */
void dma_mdec_advance(int ch, uint32_t n);
void dma_cdrom_advance(uint32_t n);
void dma_cdrom_capture_open(void);
void dma_cdrom_capture_close(int completed, uint32_t end_address);
void dma_cdrom_history_reset(void);
void dma_mdec_cancel(int ch);   /* clears the record and the delayed completion */

/* Trace ring (dma_section.cpp). */
void dma_trace_start(int ch, uint32_t words);
void dma_trace_complete(int ch, uint32_t dicr_before, uint32_t istat_before);
void dma_trace_dicr(uint32_t value, uint32_t lane_mask, uint32_t dicr_before, uint32_t istat_before);

#endif
