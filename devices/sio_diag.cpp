/* sio_diag.cpp: the controller port's counters and diagnostic rings.
** Owns: the byte-trace, IRQ and card-transaction rings, the acknowledge
** audit and the read-only accessors of devices/sio_diag.h.
** The rings are zeroed pages mapped at their first use (core/lazy_pages.h)
** and written with plain stores, never cleared while the guest runs; the
** debug server reads them on the emulation thread. A ring whose mapping
** failed records nothing.
*/
#include "devices/sio_internal.h"

#include <string.h>

#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/lazy_pages.h"
#include "core/memory.h"
#include "debug/hooks.h"
#include "dispatch/guest_interface.h"

// Collects the port's counters and three history rings, and hands them to readers without changing
// the port. The exchange and interrupt code calls the sio_diag_ functions, which fill the slot at
// the running count modulo the ring size and only then advance the count, so the index a reader
// gets is the next slot to be written. Other port files bump g_sio_counters directly.
// sio_diag_reset restarts the counts together with the counters and drops an open card
// transaction.
SioCounters g_sio_counters;

#define GUEST_COUNTER_ADDRESS 0x00007514u /* a guest byte the traces keep beside each entry */

static void *s_trace_pages; /* SioTraceEntry[SIO_TRACE_RING_ENTRIES] */
// A running total, not a position. After 1,048,577 entries slot 0 has been overwritten once and
// slot 1 holds the oldest entry.
static uint64_t s_trace_count;
static void *s_irq_pages; /* SioIrqEntry[SIO_IRQ_RING_ENTRIES] */
static uint64_t s_irq_count;
static void *s_txn_pages; /* SioCardTxn[SIO_TXN_RING_ENTRIES] */
// The next slot to fill and the number of transactions pushed; both move only after a record is
// stored.
static uint32_t s_txn_idx, s_txn_seq;

static SioTraceEntry *trace_ring(void)
{
    return (SioTraceEntry *)lazy_pages_get(&s_trace_pages, SIO_TRACE_RING_ENTRIES * sizeof(SioTraceEntry));
}

static SioIrqEntry *irq_ring(void)
{
    return (SioIrqEntry *)lazy_pages_get(&s_irq_pages, SIO_IRQ_RING_ENTRIES * sizeof(SioIrqEntry));
}

static SioCardTxn *txn_ring(void)
{
    return (SioCardTxn *)lazy_pages_get(&s_txn_pages, SIO_TXN_RING_ENTRIES * sizeof(SioCardTxn));
}

static uint8_t guest_counter_byte(void)
{
    return psx_read_byte_raw(GUEST_COUNTER_ADDRESS);
}

void sio_diag_trace_byte(uint8_t tx, uint8_t rx, uint8_t mc_pre, uint8_t dev_pre, int aborted)
{
    SioTraceEntry *ring = trace_ring();
    if (!ring)
        return;
    SioTraceEntry *e = &ring[s_trace_count % SIO_TRACE_RING_ENTRIES];
    // sio_process_byte raises trace_seq after this call, so the first byte after a full reset is
    // number 0.
    e->seq = g_sio.trace_seq;
    e->tx = tx;
    e->rx = rx;
    e->mc_pre = mc_pre;
    // The post values are read here, after the exchange. The pre values must come in as arguments
    // because the exchange may already have changed them.
    e->mc_post = (uint8_t)g_card.machine.state;
    e->dev_pre = dev_pre;
    e->dev_post = (uint8_t)g_sio.active_device;
    e->ctrl = g_sio.ctrl;
    e->func = g_debug_current_func_addr;
    e->abort = aborted ? 1 : 0;
    // Clamped to fit one byte: -5 is stored as 0 and 300 as 255.
    e->irq_cd = (uint8_t)(g_sio.irq_countdown < 0 ? 0 : g_sio.irq_countdown > 255 ? 255 : g_sio.irq_countdown);
    e->in_exc = psx_get_in_exception() ? 1 : 0;
    e->ctr = guest_counter_byte();
    e->sr = memory_get_sr();
    e->slot0 = (uint8_t)g_card.parked[0].state;
    e->slot1 = (uint8_t)g_card.parked[1].state;
    s_trace_count++;
}

void sio_diag_irq(uint32_t i_stat_before)
{
    SioIrqEntry *ring = irq_ring();
    if (!ring)
        return;
    SioIrqEntry *e = &ring[s_irq_count % SIO_IRQ_RING_ENTRIES];
    e->seq = (uint32_t)s_irq_count;
    e->byte_seq = g_sio.irq_pending_byte_seq;
    e->i_stat_before = i_stat_before;
    e->i_stat_after = i_stat;
    // The state at the moment of the raise, which can differ from the irq_pending_mc_state noted
    // when the byte finished.
    e->mc_state = (uint32_t)g_card.machine.state;
    e->active_device = (uint32_t)g_sio.active_device;
    e->ctrl = g_sio.ctrl;
    e->func = g_debug_current_func_addr;
    e->counter_7514 = guest_counter_byte();
    // Source, slot and delay were noted earlier, when the byte was exchanged, because the device
    // may have been deselected since.
    e->src = g_sio.irq_pending_source;
    e->slot = g_sio.irq_pending_slot;
    e->delay = g_sio.irq_pending_delay;
    s_irq_count++;
}

uint32_t sio_diag_txn_seq(void)
{
    return s_txn_seq;
}

void sio_diag_txn_push(const SioCardTxn *txn)
{
    SioCardTxn *ring = txn_ring();
    if (!ring)
        return;
    // The whole record is copied, so the caller may reuse its own at once.
    ring[s_txn_idx] = *txn;
    s_txn_idx = (s_txn_idx + 1u) % SIO_TXN_RING_ENTRIES;
    s_txn_seq++;
}

void sio_diag_reset(void)
{
    memset(&g_sio_counters, 0, sizeof g_sio_counters);
    /* The rings keep their bytes; only the counts restart. */
    s_trace_count = 0;
    s_irq_count = 0;
    s_txn_idx = 0;
    s_txn_seq = 0;
    // An open transaction is discarded here, not pushed to the ring.
    g_sio_txn_open = 0;
    memset(&g_sio_txn_cur, 0, sizeof g_sio_txn_cur);
}

/* ---- Accessors ---------------------------------------------------------- */

uint64_t sio_get_trace(const SioTraceEntry **base, uint32_t *index)
{
    // Asking for the base maps the ring if needed and yields null when the mapping fails. A null
    // base pointer reads the counts without mapping anything.
    if (base)
        *base = trace_ring();
    if (index)
        *index = (uint32_t)(s_trace_count % SIO_TRACE_RING_ENTRIES);
    // The number of valid entries is the smaller of this total and the ring size. Once the ring is
    // full, the oldest entry is the one at the returned index.
    return s_trace_count;
}

uint64_t sio_get_irq_ring(const SioIrqEntry **base, uint32_t *index)
{
    if (base)
        *base = irq_ring();
    if (index)
        *index = (uint32_t)(s_irq_count % SIO_IRQ_RING_ENTRIES);
    return s_irq_count;
}

uint32_t sio_get_card_txns(const SioCardTxn **base, uint32_t *index, int32_t *open_flag)
{
    if (base)
        *base = txn_ring();
    if (index)
        *index = s_txn_idx;
    if (open_flag)
        *open_flag = g_sio_txn_open;
    // Counts pushed transactions only; an open one is reported through open_flag and read with
    // sio_get_card_txn_live.
    return s_txn_seq;
}

const SioCardTxn *sio_get_card_txn_live(void)
{
    // Points at the live record, whose contents change as further bytes are exchanged, so copy
    // what must last.
    return g_sio_txn_open ? &g_sio_txn_cur : NULL;
}

const char *sio_card_handoff_kind_name(uint8_t kind)
{
    // Indexed by the SIO_HANDOFF_ values, so a new kind needs its name at the same position. A
    // kind past the end, such as 11, gives "?".
    static const char *const k_names[] = {"?",      "probe_abort",      "b7_set",
                                          "b7_clear", "tx",             "card_ack",
                                          "unstick", "select_flush_ack", "ack_deferred_istat7",
                                          "nest_irq_pulse", "b7_hold"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "?";
}

const char *sio_card_txn_end_reason_name(uint8_t reason)
{
    // Same order as the SIO_TXN_ end reasons; index 0 is the name for a transaction still open.
    static const char *const k_names[] = {"open",        "success",    "abort_reselect", "abort_reset",
                                          "abort_slot", "abort_bad_cmd", "abort_other"};
    return reason < sizeof k_names / sizeof k_names[0] ? k_names[reason] : "?";
}

void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               int32_t countdown)
{
    // Maps the device code to its row: 2 (card) to 0, 1 (pad) to 1, anything else to 2.
    SioArmAudit *a = &g_sio_counters.audit[device == 2 ? 0 : device == 1 ? 1 : 2];
    a->tx_total++;
    // An unarmed byte is charged to the first cause that fits: no ACK in STAT, then interrupt
    // enable off in CTRL. With both present only tx_total grows, so the causes need not add up to
    // the total.
    if (armed)
        a->armed++;
    else if (!(stat_after & SIO_STAT_ACK))
        a->no_ack++;
    else if (!(ctrl & SIO_CTRL_ACK_IRQ_ENABLE))
        a->no_ackirqen++;
    a->ctrl_last = ctrl;
    a->stat_pre_last = stat_before;
    a->stat_post_last = stat_after;
    a->countdown_after = countdown;
}

void sio_get_card_arm_audit(uint32_t out[21])
{
    if (!out)
        return;
    for (int i = 0; i < 3; i++) {
        const SioArmAudit *a = &g_sio_counters.audit[i];
        // Seven words per row: the pad's armed count, for instance, is out[7 + 1] = out[8].
        // countdown_after is not part of the copy.
        uint32_t *o = &out[i * 7];
        o[0] = a->tx_total;
        o[1] = a->armed;
        o[2] = a->no_ack;
        o[3] = a->no_ackirqen;
        o[4] = a->ctrl_last;
        o[5] = a->stat_pre_last;
        o[6] = a->stat_post_last;
    }
}

int32_t sio_get_card_arm_countdown_after(void)
{
    // Row 0 is the card.
    return g_sio_counters.audit[0].countdown_after;
}

uint32_t sio_get_mc_probe_count(void) { return g_sio_counters.mc_probe_count; }
uint32_t sio_get_mc_ack_count(void) { return g_sio_counters.mc_ack_count; }
uint32_t sio_get_mc_cmd_count(void) { return g_sio_counters.mc_cmd_count; }
uint32_t sio_get_mc_read_count(void) { return g_sio_counters.mc_read_count; }
uint32_t sio_get_mc_read_done(void) { return g_sio_counters.mc_read_done; }
uint32_t sio_get_mc_last_caller(void) { return g_sio_counters.mc_last_caller; }
uint32_t sio_get_mc_abort_count(void) { return g_sio_counters.mc_abort_count; }
uint32_t sio_get_mc_abort_state(void) { return g_sio_counters.mc_abort_state; }
uint16_t sio_get_mc_abort_ctrl(void) { return g_sio_counters.mc_abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return g_sio_counters.mc_max_state; }
uint32_t sio_get_tx_writes(void) { return g_sio_counters.tx_writes; }
uint32_t sio_get_tx_gated(void) { return g_sio_counters.tx_gated; }
uint16_t sio_get_last_ctrl_on_tx(void) { return g_sio_counters.last_ctrl_on_tx; }
// Unlike sio_read, the peeks use up no visible ACK read, leave RX not empty set and do not step
// the access countdown.
uint16_t sio_peek_stat(void) { return g_sio.stat; }
uint16_t sio_peek_ctrl(void) { return g_sio.ctrl; }
uint8_t sio_peek_rx_data(void) { return g_sio.rx_data; }
uint64_t sio_get_advance_called(void) { return g_sio_counters.advance_called; }
uint64_t sio_get_advance_with_work(void) { return g_sio_counters.advance_with_work; }
int32_t sio_timing_active(void) { return g_sio.timing_active; }

void sio_get_freeze_diag(int *irq_pending, int32_t *countdown, uint16_t *stat, uint16_t *ctrl, int *card_busy)
{
    // irq_pending and countdown are the access-counted pair; an acknowledge waiting in the cycle
    // pacing does not show in them.
    if (irq_pending)
        *irq_pending = g_sio.irq_pending;
    if (countdown)
        *countdown = g_sio.irq_countdown;
    if (stat)
        *stat = g_sio.stat;
    if (ctrl)
        *ctrl = g_sio.ctrl;
    if (card_busy)
        *card_busy = sio_card_protocol_active();
}

void sio_get_burst_stats(SioBurstStats *out)
{
    // Every value is reported as zero.
    if (out)
        memset(out, 0, sizeof *out);
}

void sio_get_pace_state(SioPaceState *out)
{
    if (!out)
        return;
    // Fields not assigned below, the two cross-device counters, stay zero.
    memset(out, 0, sizeof *out);
    out->sio_model = 1; /* cycle_paced */
    // The step sio_tick_quantum walks.
    out->sio_quantum_cycles = 64;
    out->shift_active = (uint64_t)g_sio.shift_active;
    out->shift_remaining = (uint64_t)(int64_t)g_sio.shift_remaining_cycles;
    out->tx_buffered = (uint64_t)g_sio.tx_buffered;
    out->ack_active = (uint64_t)g_sio.pending_ack;
    out->ack_remaining = (uint64_t)(int64_t)g_sio.ack_remaining_cycles;
    out->bus_owner = (uint64_t)g_sio.bus_owner;
    out->bus_byte_index = g_sio.bus_byte_index;
    out->tx_writes_buffered = g_sio_counters.tx_writes_buffered;
    out->tx_writes_dropped_busy = g_sio_counters.tx_writes_dropped_busy;
    out->tx_buffer_promoted = g_sio_counters.tx_buffer_promoted;
    out->tx_buffer_promoted_during_card = g_sio_counters.tx_buffer_promoted_during_card;
    out->pad_byte_processed_in_card_data = g_sio_counters.pad_byte_processed_in_card_data;
}
