/* cdrom_internal.h: the CD-ROM controller's state and the calls its files
** make to each other. Only devices/cdrom_*.cpp (and their tests) include it.
**
** The controller is one drive per process; all of it lives in g_cdrom, whose
** run state cdrom_init resets, and in g_cdrom_setup, the values main sets
** from the configuration (cdrom_init leaves those alone).
**
** Invariants:
**  (1) param_count <= 16, response_read <= response_count <= 16.
**  (2) Every ring slot size is 0, 2,048, 2,060 or 2,340 and its read
**      position never passes it.
**  (3) irq_flag holds 0 or one interrupt type 1..5.
**  (4) The XA decoder history holds 16-bit samples.
*/
#ifndef KORVANE_DEVICES_CDROM_INTERNAL_H
#define KORVANE_DEVICES_CDROM_INTERNAL_H

#include <stdint.h>

#define CDROM_RING_SLOTS 8
#define CDROM_SLOT_BYTES 2340
#define CDROM_RAW_SECTOR_BYTES 2352
#define CDROM_USER_SECTOR_BYTES 2048
#define CDROM_FIFO_BYTES 16
#define CDROM_WARM_ROUTES_MAX 16
#define CDROM_WARM_ROUTE_LBAS_MAX 64
#define CDROM_XA_OUT_FRAMES_MAX 9408
#define CDROM_TRACKS_MAX 99

/* Disc positions the drive can reach: from 00:00:00 (LBA -150) to the read
** position's largest minute, second and frame (second and frame bytes come
** from BCD Setloc bytes, at most 165, and grow no further). */
#define CDROM_READ_MINUTE_MAX 0xFFFF
#define CDROM_LBA_MIN (-150)
#define CDROM_LBA_MAX ((CDROM_READ_MINUTE_MAX * 60 + 0xFF) * 75 + 0xFF - 150)

/* Guest cycles at 33,868,800 per second. */
#define CDROM_SECTOR_CYCLES_1X 451584
#define CDROM_SECTOR_CYCLES_2X 225792
#define CDROM_FRAME_BUDGET_CYCLES 564480
#define CDROM_PRESENT_DELAY_CYCLES 5000u
#define CDROM_DATAREADY_REPRESENT_CYCLES 500u
#define CDROM_ACCEL_FLOOR_CYCLES 500
#define CDROM_LID_CLOSE_CYCLES 67737600u

/* Status byte bits. */
#define CDROM_STAT_ERROR 0x01
#define CDROM_STAT_MOTOR 0x02
#define CDROM_STAT_SEEK_ERROR 0x04
#define CDROM_STAT_ID_ERROR 0x08
#define CDROM_STAT_SHELL_OPEN 0x10
#define CDROM_STAT_READING 0x20
#define CDROM_STAT_SEEKING 0x40
#define CDROM_STAT_PLAYING 0x80

/* Mode byte bits. */
#define CDROM_MODE_AUTOPAUSE 0x02
#define CDROM_MODE_REPORT 0x04
#define CDROM_MODE_XA_FILTER 0x08
#define CDROM_MODE_WHOLE_SECTOR 0x20
#define CDROM_MODE_XA_ADPCM 0x40
#define CDROM_MODE_DOUBLE_SPEED 0x80

typedef struct CdromSlot {
    uint8_t data[CDROM_SLOT_BYTES];
    int32_t size;          /* 0 empty, else 2,048, 2,060 or 2,340 */
    int32_t read_pos;      /* bytes already taken */
} CdromSlot;

typedef struct CdromWarmRoute {
    int32_t arm_lba;
    int32_t lbas[CDROM_WARM_ROUTE_LBAS_MAX];
    int32_t lba_count;
    int32_t sectors_per_frame;
} CdromWarmRoute;

typedef struct CdromState {
    /* ---- registers ---- */
    uint8_t index_reg, stat_reg, mode_reg, request_reg, irq_enable, irq_flag;
    uint8_t param_fifo[CDROM_FIFO_BYTES];
    int32_t param_count;
    uint8_t response_fifo[CDROM_FIFO_BYTES];
    int32_t response_count, response_read;
    uint8_t cd_muted, filter_file, filter_channel;

    /* ---- interrupt presentation ---- */
    uint64_t irq_present_due;             /* 0 = at once */
    uint32_t intc_request_latched;
    uint32_t irq_generation;
    uint32_t intc_latched_generation;

    /* ---- second response and queued command ---- */
    uint8_t pending_code;
    uint32_t pending_active;
    uint32_t pending_marker;              /* set by every scheduling, cleared by init */
    uint64_t pending_due;
    uint8_t queued_code;
    uint8_t queued_params[CDROM_FIFO_BYTES];
    int32_t queued_count;
    int32_t queued_valid;

    /* ---- seek target ---- */
    int32_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba;                   /* -1 before any Setloc */
    uint32_t setloc_pending;
    uint32_t setloc_seek_far;

    /* ---- lid ---- */
    uint64_t lid_close_cycle;             /* 0 = none */
    uint8_t lid_open;
    uint8_t shell_open_latch;             /* 0x10 still to be reported once */
    uint32_t lid_irq_pending;

    /* ---- read stream ---- */
    uint32_t reading;
    uint8_t read_cmd;
    int32_t read_delay;
    int32_t read_min, read_sec, read_sect;
    CdromSlot ring[CDROM_RING_SLOTS];
    int32_t ring_write, ring_read;

    int32_t last_sector_lba;
    int32_t last_sector_size;
    uint8_t last_sector_buffer[CDROM_SLOT_BYTES];
    uint8_t last_sector_mode, last_sector_raw_mode, last_sector_have_raw;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    uint32_t last_sector_frame;
    uint32_t has_delivered_data;          /* a data sector reached the ring since init */
    uint32_t last_delivered_frame;

    uint8_t pending_dataready;
    uint8_t pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;         /* 0 = none */
    uint32_t xa_data_end_pending;

    /* ---- speed ---- */
    int32_t disc_speed_divisor;           /* 1 normal, 0 instant, n >= 2 divided */
    int32_t accel_block_accum;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;

    /* ---- warm routes ---- */
    CdromWarmRoute warm_routes[CDROM_WARM_ROUTES_MAX];
    int32_t warm_routes_count;
    uint32_t warm_route_configured, warm_route_enabled, warm_route_armed, warm_route_active;
    int32_t warm_route_armed_lba, warm_route_active_index, warm_route_last_lba;
    int32_t warm_route_next;
    uint64_t warm_route_matches, warm_route_mismatches, warm_route_sectors;
    uint64_t warm_route_consumer_waits, warm_route_consumer_wait_cycles;

    /* ---- XA stream ---- */
    uint32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];   /* [0] previous, [1] one before */

    /* ---- CD-DA play ---- */
    uint32_t cdda_playing;
    int32_t cdda_track;
    uint32_t cdda_lba;
    int32_t cdda_delay;
    uint32_t cdda_data_end_pending;
    uint64_t cdda_sectors_played;

    /* ---- counters ---- */
    uint64_t dataready_fires, int1_pended, int1_lost, ring_starved, ring_dropped;

    void *iso_handle;
} CdromState;

/* Values main sets from the configuration; they outlive cdrom_init. */
typedef struct CdromSetup {
    uint8_t pending_vol[4];               /* LL, LR, RL, RR as the guest writes them */
    uint8_t decode_vol[4];                /* the matrix in use */
    int32_t game_divisor;
    int32_t instant_max_per_frame;        /* 1..4,096 */
    char licence_region;                  /* GetID's "SCEx" letter: 'A', 'E' or 'I' */
} CdromSetup;

extern CdromState g_cdrom;
extern CdromSetup g_cdrom_setup;

/* ---- cdrom_irq.cpp ---- */
uint64_t cdrom_now(void);
void cdrom_response_clear(void);
void cdrom_response_push(uint8_t byte);
/* Flags the response as interrupt type 1..5 and tries to present it. */
void cdrom_flag_interrupt(int type);
/* Response [status] as interrupt `type`. */
void cdrom_send_status(int type);
void cdrom_fire_irq(void);
void cdrom_present_irq(void);
void cdrom_acknowledge(uint8_t value);

/* ---- cdrom_commands.cpp ---- */
int cdrom_no_disc(void);
void cdrom_write_command(uint8_t code);
void cdrom_exec_command(uint8_t code);
void cdrom_process_pending(void);
void cdrom_process_lid(void);
/* Delivers the lid-open INT5 when it is owed and no interrupt is flagged. */
void cdrom_lid_notify(void);
void cdrom_run_queued_command(void);
void cdrom_stop_reading(void);
void cdrom_stop_activity(void);

/* ---- cdrom_stream.cpp ---- */
int32_t cdrom_msf_to_lba(int32_t minute, int32_t second, int32_t frame);
uint8_t cdrom_bcd(int32_t value);
int32_t cdrom_from_bcd(uint8_t bcd);
void cdrom_start_read_stream(uint8_t cmd);
int cdrom_read_sector_at(int32_t minute, int32_t second, int32_t frame);
void cdrom_advance_read_position(void);
int32_t cdrom_motor_delay(void);
int32_t cdrom_seek_delay(void);
int32_t cdrom_pause_delay(void);
int cdrom_current_slot_unread(void);

/* ---- cdrom_warm_route.cpp ---- */
void cdrom_warm_route_on_setloc(int32_t lba);
void cdrom_warm_route_clear_tracker(void);
int cdrom_warm_route_index_valid(void);

/* ---- cdrom_xa.cpp ---- */
void cdrom_xa_reset_stream(void);
int cdrom_maybe_deliver_xa_audio(const uint8_t *raw, int32_t lba, uint8_t mode, uint8_t file,
                                 uint8_t channel, uint8_t submode, uint8_t coding);
/* Decodes one XA sector's 18 sound groups into frames (interleaved L, R);
** returns the frame count (2,016 stereo, 4,032 mono). */
int cdrom_xa_decode_sector(const uint8_t *raw, int is_stereo, int16_t *frames);
/* Linear resampling to 44,100 Hz; returns the output frame count. */
int cdrom_xa_resample(const int16_t *src, int src_frames, int src_rate_hz, int16_t *out);
void cdrom_apply_volume(int16_t *frames, int count);

/* ---- cdrom_cdda.cpp ---- */
void cdrom_cdda_stop(void);
void cdrom_process_cdda_stream(uint32_t elapsed_cycles);

/* ---- cdrom_section.cpp ---- */
void cdrom_section_reset(void);           /* the boost counter back to 0 */

/* ---- cdrom_diag*.cpp ---- */
/* One diagnostic event; kind is the event letter. */
void trace_cdrom(char kind, uint32_t address, uint32_t value, uint32_t size);
/* The timing deadline of the diagnostics: when the next sector is due. */
void cdrom_timing_set_next_due(uint64_t due_cycle);
uint64_t cdrom_timing_get_next_due(void);
/* Clears the trace ring and the command and sector histories (cdrom_init). */
void cdrom_diag_clear_histories(void);
/* kind 'C' executed or 'Q' queued, with the parameters it carries. */
void cdrom_diag_command(char kind, uint8_t code, const uint8_t *params, int32_t count);
/* After a sector was read and routed; data2048 is its user data. */
void cdrom_diag_sector(int32_t lba, int delivered, int xa_taken, int routed_audio, const uint8_t *data2048);
void cdrom_diag_burst_sector(void);        /* a data sector reached the ring */
/* The newest read burst's last host frame; 0 when none was recorded. */
int cdrom_diag_newest_burst_last_frame(uint32_t *out_frame);
void cdrom_diag_timing_stream_start(void);
void cdrom_diag_timing_open(int32_t lba);  /* a sector fell due */
#define CDROM_TIMING_HOW_FLAGGED 1        /* INT1 or INT4 flagged at once */
#define CDROM_TIMING_HOW_DMA 2            /* read while DMA drains the ring */
#define CDROM_TIMING_HOW_PENDED 3         /* INT1 pended behind a flagged one */
void cdrom_diag_timing_delivered(int how);
void cdrom_diag_timing_pended_lost(void);   /* a newer INT1 replaces the pended one */
void cdrom_diag_timing_pended_flagged(void);
void cdrom_diag_timing_int1_raised(void);
/* Probe sums of command delays. */
#define CDROM_PROBE_READ_START 0
#define CDROM_PROBE_PAUSE 1
#define CDROM_PROBE_SEEK 2
#define CDROM_PROBE_MOTOR 3
#define CDROM_PROBE_STOP 4
#define CDROM_PROBE_COUNT 5
void cdrom_diag_probe(int probe, int64_t delay_cycles);
/* A log line per command ("ISSUE", "QUEUE", "DONE") while netplay's CD
** bisect mode is on. */
void cdrom_diag_bisect_command(const char *label, uint8_t code, const uint8_t *params, int32_t count);
/* Power-on values of the timing, probe and burst records (cdrom_shutdown). */
void cdrom_diag_timing_shutdown(void);

#endif
