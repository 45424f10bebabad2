/* cdrom_diag.h: what the CD-ROM controller records about itself, for the
** debug server's CD-ROM commands and the host frontend's load probes.
** Every ring is a fixed array indexed by a masked sequence number, so
** recording never allocates; the oldest records are overwritten. Nothing
** here changes what the guest sees, except debug_force_cd_reinsert
** (declared in cdrom.h). Emulation thread only; null out pointers are
** tolerated everywhere.
*/
#ifndef KORVANE_DEVICES_CDROM_DIAG_H
#define KORVANE_DEVICES_CDROM_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_TRACE_ENTRIES 65536u
#define CDROM_COMMAND_HISTORY_ENTRIES 8192u
#define CDROM_SECTOR_HISTORY_ENTRIES 8192u
#define CDROM_SECTOR_HISTORY_CAPTURE_BYTES 128u
#define CDROM_BURST_ENTRIES 128u
#define CDROM_TIMING_ENTRIES 4096u

typedef struct CdromTraceEntry {
    uint64_t seq;
    uint32_t address, value;
    uint32_t func_addr, store_pc;
    uint32_t frame;
    uint32_t i_stat;
    uint8_t kind, size;
    uint8_t index_reg, stat_reg, irq_enable, irq_flag;
    uint8_t param_count, response_read, response_count;
    uint8_t data_available;
    uint8_t request_reg, mode_reg;
    uint8_t pending_code, pending_active, reading, read_cmd;
    uint32_t slot_read_pos, slot_size;
    uint32_t pending_cycles;
    int32_t read_delay;
} CdromTraceEntry;

typedef struct CdromCommandHistoryEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t func_addr, store_pc;
    uint32_t i_stat;
    uint8_t kind;                          /* 'C' executed, 'Q' queued */
    uint8_t code;
    uint8_t param_count;
    uint8_t params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg, seek_min, seek_sec, seek_sect;
    uint8_t read_min, read_sec, read_sect, read_cmd, reading, pending_code, pending_active, queued_code;
    uint8_t queued_valid;
} CdromCommandHistoryEntry;

typedef struct CdromSectorHistoryEntry {
    uint64_t seq;
    int32_t lba;
    int32_t size_bytes;
    uint32_t frame;
    uint8_t mode_reg, have_raw, header_mode, xa_file, xa_channel, xa_submode, xa_coding;
    uint8_t delivered, xa_taken, routed_audio;
    uint16_t captured_bytes;
    uint8_t data[CDROM_SECTOR_HISTORY_CAPTURE_BYTES];
} CdromSectorHistoryEntry;

typedef struct CdromLastSectorInfo {
    uint32_t unread;
    uint32_t read_pos;
    int32_t slot_size;
    int32_t lba;
    int32_t size_bytes;
    uint32_t frame;
    uint8_t mode;
    uint8_t have_raw;
} CdromLastSectorInfo;

typedef struct CdromBurst {
    uint32_t first_frame, last_frame;
    uint64_t start_ms, last_ms;
    uint32_t sectors;
    uint32_t sectors_per_frame;
    uint32_t divisor;
} CdromBurst;

/* Flags of a timing record. */
#define CDROM_TIMING_DATA 0x01
#define CDROM_TIMING_DMA_REFILL 0x02
#define CDROM_TIMING_PENDED 0x04
#define CDROM_TIMING_LOST 0x08
#define CDROM_TIMING_FLAGGED 0x10
#define CDROM_TIMING_EXPOSED 0x20

typedef struct CdromTimingRecord {
    uint64_t seq;
    uint64_t scheduled_cycle, actual_cycle, flag_cycle, exposure_cycle;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
} CdromTimingRecord;

typedef struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg, seek_min, seek_sec;
    uint8_t seek_sect, pending_code, queued_code, queued_valid;
    uint8_t queued_count;
    int32_t disc_ready;
    int32_t param_count, response_read, response_count;
    uint32_t slot_read_pos;
    uint32_t slot_unread;
    int32_t slot_size;
    int32_t reading;
    int32_t read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay;
    uint32_t present_cycles;
    uint32_t pending_active;
    uint32_t pending_cycles;
    uint32_t pending_marker;
    int32_t disc_speed_divisor;
    uint32_t i_stat;
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t pending_dataready;
} CdromDebugSnapshot;

uint64_t cdrom_debug_get_trace(const CdromTraceEntry **out_ring);
void cdrom_debug_clear_trace(void);
uint64_t cdrom_debug_get_command_history(const CdromCommandHistoryEntry **out_ring);
void cdrom_debug_clear_command_history(void);
uint64_t cdrom_debug_get_sector_history(const CdromSectorHistoryEntry **out_ring);
void cdrom_debug_clear_sector_history(void);
/* Copies min(length, size - offset) bytes of the last sector; 0 when dst
** is null, there is no sector or the offset is past it. */
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t *dst, CdromLastSectorInfo *info);

int32_t cdrom_get_bursts(CdromBurst *out, int32_t capacity); /* newest first */
uint32_t cdrom_get_burst_total(void);

void cdrom_timing_reset(void);
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out);
int cdrom_timing_stats_json(char *buf, int32_t capacity);
void cdrom_warm_route_stats_json(char *buf, int32_t capacity);
uint64_t cdrom_get_dataready_fires(void);
void cdrom_debug_snapshot(CdromDebugSnapshot *out);

#ifdef __cplusplus
}
#endif

#endif
