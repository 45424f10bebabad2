/* dma.h: the DMA controller.
** Seven channels move words between guest RAM and the devices: 0 MDEC in,
** 1 MDEC out, 2 GPU, 3 CD-ROM, 4 SPU, 5 PIO, 6 OTC. Channels 0, 1, 3 and the
** GPU linked-list mode move their data as guest time passes (dma_advance);
** the others move everything when they start. Registers sit at
** 0x1F801080-0x1F8010F7 and are reached through the bus.
*/
#ifndef KORVANE_CORE_DMA_H
#define KORVANE_CORE_DMA_H

#include <stdint.h>

#include "core/dma_bus_hooks.h"
#include "core/dma_walker.h"

#define DMA_CHANNEL_COUNT 7
#define DMA_SECTION_BYTES 253u
#define DMA_TRACE_RECORDS 16384u
#define DMA_CDROM_HISTORY_ENTRIES 8192u
#define DMA_CD_LOG_ENTRIES 65536u
#define DMA_GPU_LL_NODE_LIMIT 0x40000u

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Registers and service --------------------------------------------- */

void dma_init(void);

uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
/* Halfword and byte stores: value and lane_mask already shifted into the lane. */
void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask);

void dma_advance(uint32_t n);
/* 1 while no stream, linked-list walk or delayed completion is in flight:
** dma_advance then only resets the current-channel mark, and the internal
** event distance is none, however far time goes. */
int dma_time_is_idle(void);

/* Distances in cycles, 0xFFFFFFFF for none; irq_mask is I_MASK. */
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_irq(uint32_t irq_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask);

/* 1 while a channel-3 transfer into RAM runs. */
int dma_cdrom_transfer_active(void);

uint32_t dma_get_dicr(void);   /* with the computed master flag in bit 31 */
uint32_t dma_get_dpcr(void);

/* The streaming and block devices DMA talks to. The default table names the
** real devices; tests may install their own (null restores the default). */
typedef struct DmaDevicePorts {
    int (*mdec_write_ready)(void);
    void (*mdec_write_word)(uint32_t word);
    uint32_t (*mdec_write_words)(const uint32_t *words, uint32_t count);
    int (*mdec_read_ready)(void);
    uint32_t (*mdec_read_word)(void);
    int (*cdrom_ready)(void);
    uint32_t (*cdrom_read)(void);
    uint32_t (*cdrom_sector_word_count)(void);
    int32_t (*cdrom_setloc_lba)(void);
    uint32_t (*spu_read)(void);
    void (*spu_write)(uint32_t word);
} DmaDevicePorts;

void dma_set_device_ports(const DmaDevicePorts *ports);

/* ---- Savestate section -------------------------------------------------- */

uint32_t dma_snapshot_bytes(void);
/* buf must hold dma_snapshot_bytes() bytes. */
void dma_snapshot_write(uint8_t *buf);
/* 1 when the section would load (the reader's whole validation), nothing changed. */
int dma_snapshot_check(const uint8_t *buf, uint32_t length_bytes);
/* 1 when taken; 0 refuses the section and changes nothing. Never fails
** after dma_snapshot_check accepted the bytes. */
int dma_snapshot_read(const uint8_t *buf, uint32_t length_bytes);

/* ---- Diagnostics --------------------------------------------------------- */

#define DMA_TRACE_START 0x53u    /* 'S' */
#define DMA_TRACE_COMPLETE 0x43u /* 'C' */
#define DMA_TRACE_DICR 0x57u     /* 'W' */

typedef struct DmaTraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint32_t channel;        /* 0xFFFFFFFF for a DICR store */
    uint32_t words;          /* start records */
    uint32_t reg_address;    /* 0x1F8010F4 for a DICR store */
    uint32_t value;          /* DICR store */
    uint32_t lane_mask;      /* 0xFFFFFFFF for a word store */
    uint32_t madr, bcr, chcr;
    uint32_t dpcr;
    uint32_t dicr_before, dicr_after;   /* bit 31 computed */
    uint32_t istat_before, istat_after;
    uint32_t func_addr;
    uint32_t store_pc;
} DmaTraceRecord;

typedef struct CdromDmaCaptureEntry {
    uint64_t seq;
    uint32_t frame_start, frame_finish;
    uint32_t start_address, end_address;
    uint32_t total_words, words_moved;
    uint32_t bcr, chcr, dpcr;
    uint32_t dicr_start, dicr_finish;   /* bit 31 computed */
    uint32_t istat_start, istat_finish;
    uint32_t func_addr;
    uint32_t store_pc;
    /* The CD-ROM controller's view (cdrom_debug_snapshot): at the start the
    ** last sector's LBA, the buffer's sector size and read position, at the
    ** finish the read position; the mode at the start; whether the buffer
    ** had unread bytes at the start and at the finish. */
    uint32_t snap_start[3];
    uint32_t snap_finish;
    uint8_t snap_value_start;
    uint8_t snap_flag_start;
    uint8_t snap_flag_finish;
    uint8_t completed;       /* 0: cancelled */
    uint8_t first_count;
    uint8_t last_count;
    uint32_t first_words[16];
    uint32_t last_words[16]; /* sliding window, oldest first */
} CdromDmaCaptureEntry;

typedef struct DmaDebugChannel {
    uint32_t madr, bcr, chcr;
    uint32_t busy;
    uint32_t words_outstanding;
    uint32_t cycles;
} DmaDebugChannel;

typedef struct DmaDebugState {
    uint32_t dpcr;
    uint32_t dicr;           /* bit 31 computed */
    DmaDebugChannel channels[DMA_CHANNEL_COUNT];
} DmaDebugState;

uint64_t dma_debug_get_trace(const DmaTraceRecord **out);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const CdromDmaCaptureEntry **out);
void dma_debug_clear_cdrom_history(void);
void dma_debug_get_state(DmaDebugState *out);

uint32_t cd_dma_log_get_total(void);
/* Empties the log; it survives dma_init, which a boot runs once. */
void cd_dma_log_reset(void);
/* index counts every entry ever written; one no longer in the ring yields
** lba -1 and leaves the other outputs untouched. */
void cd_dma_log_get_entry(uint32_t index, int32_t *lba_out, uint32_t *addr_out, uint32_t *len_out);

#ifdef __cplusplus
}
#endif

#endif
