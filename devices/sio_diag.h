/* sio_diag.h: read-only views of the controller port for the debug server
** and the freeze reports: counters, the byte-trace, IRQ, card-transaction
** and card hand-off rings, and the pacing record. None of these changes
** the port.
*/
#ifndef KORVANE_DEVICES_SIO_DIAG_H
#define KORVANE_DEVICES_SIO_DIAG_H

#include <stdint.h>

#include "devices/sio_freeze_hooks.h"

/* Defines the record layouts, ring sizes and accessors through which the debug server and freeze
   reports look at the port. A ring accessor returns a running total and can also give the ring's
   base and the next slot to write; the reader works out from these which entries are valid and
   which is the oldest. The enums number the reasons and kinds stored in the records, and the name
   functions turn them into text. Pointers handed out refer to live storage, not to copies. */
#define SIO_TRACE_RING_ENTRIES 1048576u
#define SIO_IRQ_RING_ENTRIES 1048576u
/* With the usual alignment a transaction takes 544 bytes, so this ring reserves 34 MiB once it is
   mapped. */
#define SIO_TXN_RING_ENTRIES 65536u
#define SIO_TXN_BYTES_KEPT 256u
#define SIO_HANDOFF_RING_ENTRIES 256u

#ifdef __cplusplus
extern "C" {
#endif

/* One exchanged byte, with card state and addressed device before and after it. It takes 28 bytes
   with the usual alignment, 28 MiB for the whole ring, so a wider field costs megabytes. */
typedef struct SioTraceEntry {
    uint32_t seq;
    uint8_t tx, rx;
    uint8_t mc_pre, mc_post;
    uint8_t dev_pre, dev_post;
    uint16_t ctrl;
    uint32_t func;
    /* 1 when the card abort counter moved during this byte. */
    uint8_t abort;
    uint8_t irq_cd;    /* access-counted countdown, capped at 255 */
    uint8_t in_exc;
    uint8_t ctr;       /* guest byte at 0x00007514 */
    uint32_t sr;
    uint8_t slot0, slot1; /* parked card states */
} SioTraceEntry;

typedef struct SioIrqEntry {
    /* seq is the low 32 bits of the ring's count. byte_seq is noted after trace_seq has advanced,
       so a paced byte traced as number 0 appears here as 1. */
    uint32_t seq, byte_seq;
    uint32_t i_stat_before, i_stat_after;
    uint32_t mc_state, active_device, ctrl, func, counter_7514;
    uint8_t src; /* 1 card, 2 pad */
    /* delay is the nominal acknowledge time, 170 cycles, not a measured one; retries do not add to
       it. */
    uint8_t slot, delay;
} SioIrqEntry;

/* These values index the table in sio_card_txn_end_reason_name, so keep the two in step. */
enum {
    SIO_TXN_OPEN = 0,
    SIO_TXN_SUCCESS = 1,
    SIO_TXN_ABORT_RESELECT = 2,
    SIO_TXN_ABORT_RESET = 3,
    SIO_TXN_ABORT_SLOT = 4,
    SIO_TXN_ABORT_BAD_CMD = 5,
    SIO_TXN_ABORT_OTHER = 6,
};

typedef struct SioCardTxn {
    uint32_t txn_seq, start_byte_seq, end_byte_seq, start_func, end_func;
    uint8_t slot, cmd;
    uint16_t sector; /* 0xFFFF unknown */
    uint16_t acks;
    uint8_t terminal_state, end_reason;
    uint16_t bytes;
    uint8_t tx[SIO_TXN_BYTES_KEPT], rx[SIO_TXN_BYTES_KEPT];
} SioCardTxn;

/* These values index the table in sio_card_handoff_kind_name; 0 is left free for "?". */
enum {
    SIO_HANDOFF_PROBE_ABORT = 1,
    SIO_HANDOFF_B7_SET = 2,
    SIO_HANDOFF_B7_CLEAR = 3,
    SIO_HANDOFF_TX = 4,
    SIO_HANDOFF_CARD_ACK = 5,
    SIO_HANDOFF_UNSTICK = 6,
    SIO_HANDOFF_SELECT_FLUSH_ACK = 7,
    SIO_HANDOFF_ACK_DEFERRED_ISTAT7 = 8,
    SIO_HANDOFF_NEST_IRQ_PULSE = 9,
    SIO_HANDOFF_B7_HOLD = 10,
};

typedef struct SioCardHandoffEntry {
    uint8_t kind, byte;
    uint16_t imask;
    uint32_t pc, func;
    uint32_t op_state_word, irq_wait_word, op_done_word; /* the three watched guest words */
    uint64_t cyc;
} SioCardHandoffEntry;

/* The debug server's names: "probe_abort", ..., "?" for kind 0. */
const char *sio_card_handoff_kind_name(uint8_t kind);
const char *sio_card_txn_end_reason_name(uint8_t reason);

/* Outcome of the bytes of one device. armed, no_ack and no_ackirqen exclude one another, so their
   sum never exceeds tx_total until a counter wraps. */
typedef struct SioArmAudit {
    uint32_t tx_total, armed, no_ack, no_ackirqen;
    uint16_t ctrl_last, stat_pre_last, stat_post_last;
    int32_t countdown_after;
} SioArmAudit;

/* Counters that live for the whole process (sio_init leaves them). */
typedef struct SioCounters {
    /* tx_writes includes the writes that tx_gated counts, those made with TX enable off. */
    uint32_t tx_writes, tx_gated;
    uint16_t last_ctrl_on_tx;
    uint32_t debug_poll_counter;
    /* Steps of zero cycles are not counted. The second counter covers the steps that found
       timing_active set. */
    uint64_t advance_called, advance_with_work;
    uint64_t tx_writes_buffered, tx_writes_dropped_busy;
    uint64_t tx_buffer_promoted, tx_buffer_promoted_during_card;
    uint64_t pad_byte_processed_in_card_data;
    uint32_t mc_probe_count, mc_ack_count, mc_cmd_count, mc_read_count, mc_read_done;
    /* sio_process_byte compares mc_abort_count before and after a byte to mark aborts in the
       trace, so an abort must be counted while its byte is processed. */
    uint32_t mc_abort_count, mc_abort_state;
    uint16_t mc_abort_ctrl;
    uint32_t mc_last_caller, mc_max_state;
    SioArmAudit audit[3]; /* card, pad, none */
} SioCounters;

typedef struct SioPaceState {
    uint64_t sio_model, sio_quantum_cycles, shift_active, shift_remaining, tx_buffered, ack_active,
        ack_remaining, bus_owner, bus_byte_index, tx_writes_buffered, tx_writes_dropped_busy,
        tx_writes_dropped_cross_device, tx_buffer_promoted, tx_buffer_promoted_during_card,
        pad_byte_processed_in_card_data, cross_device_pad_during_card;
} SioPaceState;

typedef struct SioBurstStats {
    uint64_t values[16];
} SioBurstStats;

uint64_t sio_get_trace(const SioTraceEntry **base, uint32_t *index);
uint64_t sio_get_irq_ring(const SioIrqEntry **base, uint32_t *index);
uint32_t sio_get_card_txns(const SioCardTxn **base, uint32_t *index, int32_t *open_flag);
const SioCardTxn *sio_get_card_txn_live(void);
const SioCardHandoffEntry *sio_get_card_handoff(uint32_t *index, uint32_t *count);
uint32_t sio_card_handoff_cap(void);
int32_t sio_card_handoff_armed(void);
/* Three rows of seven words, in the order card, pad, none; the caller must supply room for 21. */
void sio_get_card_arm_audit(uint32_t out[21]);
int32_t sio_get_card_arm_countdown_after(void);
/* device: 2 card, 1 pad, anything else none. */
void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after,
                               int armed, int32_t countdown);

uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint16_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_tx_gated(void);
uint16_t sio_get_last_ctrl_on_tx(void);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
void sio_get_burst_stats(SioBurstStats *out);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
void sio_get_pace_state(SioPaceState *out);
/* 1 while the port's byte timing has work pending (a shift, an acknowledge). */
int32_t sio_timing_active(void);

#ifdef __cplusplus
}
#endif

#endif
