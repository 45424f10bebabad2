/* sio_port.cpp: the controller port's registers, byte pacing and IRQ7.
** Owns: the five registers, the transfer (select, addressed device, slot),
** the cycle-paced byte model and the raising of interrupt line 7.
** Leaves to others: what a pad or a card answers (pad_protocol.cpp,
** memcard_protocol.cpp), the card interrupt workarounds
** (sio_card_workarounds.cpp), counters and rings (sio_diag.cpp).
**
** One byte's life (cycles from the data write):
**   write ─► shift 1,088 ─► exchange with the device ─► ack 170 ─► STAT bit 7
**                           (STAT bits 0-2 set)                    (+IRQ7 with CTRL bit 12)
** A second write while one shifts is queued and shifts right after it; a
** third is dropped. The device scheduler asks sio_cycles_to_irq for the next
** event and steps the port with sio_advance; a step that covers several
** events handles them in order. Nothing runs while the port is idle.
*/
#include "devices/sio_internal.h"

#include <stdlib.h>
#include <string.h>

#include "core/interrupts.h"
#include "debug/card_trace_hooks.h"
#include "debug/hooks.h"
#include "debug/scheduler_trace_hooks.h"

// Emulates the port as a set of registers in front of two cycle countdowns, one for the byte being
// shifted and one for its acknowledge. A data write starts or queues a shift; sio_advance,
// sio_tick and sio_tick_quantum run the countdowns through pace_walk, which hands a finished byte
// to the pad or card and later fires the acknowledge. CTRL writes begin, end or reset a transfer.
// g_sio and g_card hold the shared state, and timing_active must be set whenever a countdown is
// live, since the stepping functions skip the pacing without it.
SioPort g_sio;

// 1088 + 170 = 1258 cycles: a byte exchanged at once still gets its acknowledge when a paced one
// would.
#define PAD_SYNC_ACK_CYCLES (SIO_BYTE_CYCLES + SIO_ACK_CYCLES)

// Cached after the first data write with TX enabled; sio_reset_all puts it back to -1 so the
// variable is read again.
static int s_pad_sync_rx = -1; /* -1 until PSX_SIO_PAD_SYNC_RX is read */

/* ---- Small helpers ------------------------------------------------------ */

static void cancel_pacing(void)
{
    // Drops the shifting byte, the queued byte and the pending acknowledge without exchanging or
    // signalling anything. The access-counted countdown is left alone.
    g_sio.shift_active = 0;
    g_sio.tx_buffered = 0;
    g_sio.pending_ack = 0;
    g_sio.shift_ack_irq_en = 0;
    g_sio.tx_buffer_ack_irq_en = 0;
    g_sio.pending_ack_irq_en = 0;
    g_sio.shift_remaining_cycles = 0;
    g_sio.ack_remaining_cycles = 0;
    // With nothing left to shift, no later event would set these bits, and a guest polling for TX
    // ready would wait forever.
    g_sio.stat |= SIO_STAT_TX_READY1 | SIO_STAT_TX_READY2;
    g_sio.timing_active = 0;
}

static void reset_bus_owner(void)
{
    g_sio.bus_owner = SIO_OWNER_NONE;
    // Index 0 makes the next data write choose the bus owner again.
    g_sio.bus_byte_index = 0;
}

static int pacing_busy(void)
{
    return g_sio.shift_active || g_sio.tx_buffered || g_sio.pending_ack;
}

static void raise_irq7(int detail)
{
    uint32_t before = i_stat;
    psx_irq_raise(SIO_IRQ_LINE, detail);
    event_ring_record_aux(10, 28, (uint32_t)detail);
    sio_diag_irq(before);
}

/* The access-counted countdown: one step per register access and tick. */
static void countdown_step(void)
{
    if (!g_sio.irq_pending || g_sio.irq_countdown <= 0)
        return;
    // A countdown of 3 fires on the third step.
    if (--g_sio.irq_countdown != 0)
        return;
    // 0x285 is both TX ready bits, ACK and IRQ.
    g_sio.stat |= 0x285u;
    g_sio.irq_pending = 0;
    // ACK stays visible for two STAT reads; sio_read then clears it.
    g_sio.ack_visible_reads = 2;
    raise_irq7(1);
}

static void access_tail(void)
{
    countdown_step();
    sio_card_unstick_pump();
}

static void note_access(void)
{
    // The debug server is polled once per 1024 register accesses, so it still gets its turn while
    // the guest spins on a register.
    if (++g_sio_counters.debug_poll_counter % 1024u == 0)
        debug_server_poll();
}

/* ---- Byte exchange ------------------------------------------------------ */

static void restore_parked(int slot)
{
    // Overwrites the live machine, so a command that must survive has to be parked first.
    g_card.machine = g_card.parked[slot];
}

static void park_machine(void)
{
    // Parks under the slot of the command itself, not the slot now selected; the mask keeps the
    // index within the two records.
    g_card.parked[g_card.slot & 1] = g_card.machine;
}

static void card_exchange(uint8_t byte)
{
    // Kept because the machine may be back at 0 after the byte, and only the earlier state tells
    // how the command ended.
    int32_t before = g_card.machine.state;
    mc_process_byte(byte);
    if (g_sio_txn_open)
        mc_txn_note_byte(byte, g_sio.rx_data, before);
    if (before != 0 && g_card.machine.state == 0 && g_sio_txn_open) {
        int reason = SIO_TXN_ABORT_OTHER;
        // A return to idle from 12, 18 or 22 counts as success and from 1 as a bad command. A
        // return from 5, for example, is recorded as abort_other.
        if (before == 12 || before == 18 || before == 22)
            reason = SIO_TXN_SUCCESS;
        else if (before == 1)
            reason = SIO_TXN_ABORT_BAD_CMD;
        mc_txn_close(reason, before);
    }
}

static void no_answer(void)
{
    // Leaves ACK unset, so an absent device does not ask for an acknowledge.
    g_sio.rx_data = 0xFF;
    g_sio.stat |= SIO_STAT_TX_READY1 | SIO_STAT_TX_READY2;
}

static void address_pad(uint8_t byte)
{
    g_sio.active_device = SIO_DEVICE_PAD;
    pad_process_byte(byte);
}

/* The first byte of a transfer chooses the device and the port. */
static void exchange_first_byte(uint8_t byte)
{
    // The port is latched here; changing the port bit in the middle of a transfer does not
    // redirect the bytes that follow.
    g_sio.selected_slot = (g_sio.ctrl & SIO_CTRL_PORT2) ? 1 : 0;
    if (byte == 0x01) {
        if (g_card.machine.state != 0) {
            park_machine(); /* the card command resumes after the pad's turn */
            g_card.machine.state = 0;
        }
        address_pad(byte);
        return;
    }
    // From here on the checks concern the addressed slot's own command, not whichever command ran
    // last.
    restore_parked(g_sio.selected_slot);
    if (byte == 0x81) {
        if (g_card.machine.state != 0) {
            // Count and close before clearing the state, because the close is told the state in
            // which the command was cut off.
            mc_count_abort();
            if (g_sio_txn_open)
                mc_txn_close(SIO_TXN_ABORT_RESELECT, g_card.machine.state);
            g_card.machine.state = 0;
        }
        g_sio_counters.mc_probe_count++;
        g_sio_counters.mc_last_caller = g_debug_current_func_addr;
        g_sio.active_device = SIO_DEVICE_CARD;
        // Opened before the exchange, since card_exchange notes bytes only in an open transaction.
        if (!g_sio_txn_open)
            mc_txn_open();
        card_exchange(byte);
        return;
    }
    // Any other first byte continues a restored command, but only if it belongs to the selected
    // slot; otherwise the command ends and nobody answers.
    if (g_card.machine.state != 0 && g_sio.selected_slot == g_card.slot) {
        g_sio.active_device = SIO_DEVICE_CARD;
        if (!g_sio_txn_open)
            mc_txn_open();
        card_exchange(byte);
        return;
    }
    if (g_card.machine.state != 0 && g_sio_txn_open)
        mc_txn_close(SIO_TXN_ABORT_SLOT, g_card.machine.state);
    g_card.machine.state = 0;
    no_answer();
}

static void sio_process_byte(uint8_t byte)
{
    uint8_t dev_pre = (uint8_t)g_sio.active_device;
    uint8_t mc_pre = (uint8_t)g_card.machine.state;
    // Compared after the exchange: a changed count marks this byte as one that aborted a command.
    uint32_t aborts = g_sio_counters.mc_abort_count;

    if (g_sio.active_device == SIO_DEVICE_NONE) {
        exchange_first_byte(byte);
    } else if (g_sio.active_device == SIO_DEVICE_PAD) {
        pad_process_byte(byte);
    } else if (g_card.machine.state != 0) {
        card_exchange(byte);
    } else if (byte == 0x81) {
        // A new card command may follow a finished one without a deselect in between; it gets a
        // transaction of its own.
        if (!g_sio_txn_open)
            mc_txn_open();
        card_exchange(byte);
    } else {
        /* A finished card command: any other byte ends the card's turn. */
        g_sio.active_device = SIO_DEVICE_NONE;
        // The port is latched again, because this byte addresses a device as a first byte does.
        g_sio.selected_slot = (g_sio.ctrl & SIO_CTRL_PORT2) ? 1 : 0;
        if (byte == 0x01)
            address_pad(byte);
        else
            no_answer();
    }

    sio_diag_trace_byte(byte, g_sio.rx_data, mc_pre, dev_pre, g_sio_counters.mc_abort_count != aborts);
    g_sio.trace_seq++;
}

/* ---- Pacing ------------------------------------------------------------- */

static void start_shift(uint8_t byte, int32_t ack_irq_en)
{
    g_sio.shift_active = 1;
    g_sio.shift_byte = byte;
    g_sio.shift_remaining_cycles = SIO_BYTE_CYCLES;
    // The interrupt enable is the one seen when the byte was written, not when its shift starts or
    // ends.
    g_sio.shift_ack_irq_en = ack_irq_en;
    g_sio.timing_active = 1;
    starvation_ring_record(7, byte, 0, g_sio.ctrl, g_sio.stat, 1);
}

static void note_pending_facts(void)
{
    // Must run after sio_process_byte: the exchange can change the active device, slot and card
    // state, and trace_seq has already moved past this byte.
    g_sio.irq_pending_delay = SIO_ACK_CYCLES;
    // Anything but a card counts as a pad here, including a byte nobody answered.
    g_sio.irq_pending_source = g_sio.active_device == SIO_DEVICE_CARD ? SIO_SOURCE_CARD : SIO_SOURCE_PAD;
    g_sio.irq_pending_slot = (uint8_t)g_sio.selected_slot;
    g_sio.irq_pending_mc_state = (uint8_t)g_card.machine.state;
    g_sio.irq_pending_byte_seq = g_sio.trace_seq;
}

static void handle_shift_complete(void)
{
    // Copied first, since start_shift below overwrites shift_byte when a queued byte follows.
    uint8_t byte = g_sio.shift_byte;
    int32_t mc_before = g_card.machine.state;
    sio_process_byte(byte);
    if (byte == 0x01 && mc_before >= 10 && mc_before <= 12)
        g_sio_counters.pad_byte_processed_in_card_data++;

    g_sio.shift_active = 0;
    note_pending_facts();
    // The device's reply uses the ACK bit to ask for an acknowledge. It becomes a countdown here
    // and is then hidden from the guest until fire_ack.
    if (g_sio.stat & SIO_STAT_ACK) {
        g_sio.pending_ack = 1;
        g_sio.ack_remaining_cycles = SIO_ACK_CYCLES;
        g_sio.pending_ack_irq_en = g_sio.shift_ack_irq_en;
    }
    g_sio.stat &= (uint16_t)~SIO_STAT_ACK; /* visible only when the ack event fires */

    if (g_sio.tx_buffered) {
        // Freed before the next shift starts, so the guest can queue another byte behind it.
        g_sio.tx_buffered = 0;
        g_sio_counters.tx_buffer_promoted++;
        if (g_sio.active_device == SIO_DEVICE_CARD)
            g_sio_counters.tx_buffer_promoted_during_card++;
        start_shift(g_sio.tx_buffer, g_sio.tx_buffer_ack_irq_en);
        g_sio.tx_buffer_ack_irq_en = 0;
        g_sio.stat &= (uint16_t)~SIO_STAT_TX_READY1; /* a byte is shifting again */
        g_sio.stat |= SIO_STAT_RX_NOT_EMPTY | SIO_STAT_TX_READY2;
    } else {
        g_sio.stat |= 0x07u;
        // Without a queued byte or an acknowledge no countdown is live, and the port goes idle.
        if (!g_sio.pending_ack)
            g_sio.timing_active = 0;
    }
    starvation_ring_record(10, byte, g_sio.rx_data, g_sio.ctrl, g_sio.stat, g_sio.shift_active);
}

static void fire_ack(void)
{
    // Cleared first; only the retry branch sets it again, which is how deselect learns that the
    // interrupt is still owed.
    g_sio.pending_ack = 0;
    g_sio.stat |= SIO_STAT_ACK;
    g_sio.ack_visible_reads = 2;
    starvation_ring_record(11, 0, 0, g_sio.ctrl, g_sio.stat, g_sio.shift_active);

    // Either enable is enough: clearing the CTRL bit after the write does not cancel the
    // interrupt, and setting it before the acknowledge still allows one.
    if (!g_sio.pending_ack_irq_en && !(g_sio.ctrl & SIO_CTRL_ACK_IRQ_ENABLE)) {
        /* visible, but no interrupt */
    } else if (g_sio.irq_pending_source == SIO_SOURCE_PAD && g_sio.active_device != SIO_DEVICE_CARD) {
        // The pad path raises without looking at i_stat, unlike the card path, which waits until
        // the guest has acknowledged the previous interrupt.
        g_sio.stat |= SIO_STAT_IRQ;
        g_sio.pending_ack_irq_en = 0;
        raise_irq7(0);
    } else if (i_stat & SIO_IMASK_BIT) {
        /* The guest has not acknowledged the previous IRQ7: a card edge
        ** raised now would be lost, so try again shortly. */
        g_sio.pending_ack = 1;
        g_sio.ack_remaining_cycles = SIO_ACK_RETRY_CYCLES;
        // Forced on so that the retry still interrupts if the guest clears the CTRL enable
        // meanwhile. An acknowledge due at cycle 1258 is tried again at 1274, then 1290.
        g_sio.pending_ack_irq_en = 1;
        g_sio.timing_active = 1;
        sio_card_handoff_record(SIO_HANDOFF_ACK_DEFERRED_ISTAT7, 0);
        return;
    } else {
        g_sio.stat |= SIO_STAT_IRQ;
        g_sio.pending_ack_irq_en = 0;
        raise_irq7(0);
        uint64_t until = psx_cycle_count + SIO_CARD_WINDOW_CYCLES;
        // The window is only ever extended here, never shortened.
        if (g_sio.card_window_until_cycle < until)
            g_sio.card_window_until_cycle = until;
        sio_card_handoff_record(SIO_HANDOFF_CARD_ACK, 0);
    }
    if (!pacing_busy())
        g_sio.timing_active = 0; /* keeps (1) */
}

/* Moves the countdowns n cycles forward, handling every event that falls
** inside the step in time order, so no cycle of the step is lost. An
** acknowledge and a shift ending on the same cycle: the acknowledge (of the
** earlier byte) goes first, so a completion that arms a new one never
** overwrites it. */
static void pace_walk(uint32_t n)
{
    // Take a step of 1300 with one byte just started and another queued. After 1088 the first is
    // exchanged and the second starts; after 170 more its acknowledge fires, if not deferred. The
    // last 42 cycles leave the second shift at 1088 - 170 - 42 = 876.
    uint32_t left = n;
    for (;;) {
        if (g_sio.pending_ack && g_sio.ack_remaining_cycles <= 0) {
            g_sio.ack_remaining_cycles = 0;
            fire_ack();
            continue;
        }
        if (g_sio.shift_active && g_sio.shift_remaining_cycles <= 0) {
            g_sio.shift_remaining_cycles = 0;
            handle_shift_complete();
            continue;
        }
        // Tested after the due events, so one that falls on the last cycle of the step is still
        // handled now. When nothing is live the remaining cycles are dropped.
        if (left == 0 || (!g_sio.shift_active && !g_sio.pending_ack))
            return;
        // Advance only to the nearest event. The casts are sound because live countdowns of zero
        // or less were handled above.
        uint32_t step = left;
        if (g_sio.shift_active && (uint32_t)g_sio.shift_remaining_cycles < step)
            step = (uint32_t)g_sio.shift_remaining_cycles;
        if (g_sio.pending_ack && (uint32_t)g_sio.ack_remaining_cycles < step)
            step = (uint32_t)g_sio.ack_remaining_cycles;
        if (g_sio.shift_active)
            g_sio.shift_remaining_cycles -= (int32_t)step;
        if (g_sio.pending_ack)
            g_sio.ack_remaining_cycles -= (int32_t)step;
        left -= step;
    }
}

void sio_advance(uint32_t n)
{
    if (n == 0)
        return;
    g_sio_counters.advance_called++;
    if (!g_sio.timing_active)
        return;
    g_sio_counters.advance_with_work++;
    pace_walk(n);
}

int sio_time_is_idle(void)
{
    // Idle needs both mechanisms quiet: the cycle pacing and the access-counted countdown.
    return !g_sio.timing_active && !(g_sio.irq_pending && g_sio.irq_countdown > 0);
}

uint32_t sio_cycles_to_irq(uint32_t irq_mask)
{
    if (!(irq_mask & SIO_IMASK_BIT))
        return 0xFFFFFFFFu;
    uint32_t d = 0xFFFFFFFFu;
    // The access count is used as if it were a number of cycles.
    if (g_sio.irq_pending && g_sio.irq_countdown > 0)
        d = (uint32_t)g_sio.irq_countdown;
    if (g_sio.timing_active) {
        if (g_sio.pending_ack && g_sio.ack_remaining_cycles > 0 && (uint32_t)g_sio.ack_remaining_cycles < d)
            d = (uint32_t)g_sio.ack_remaining_cycles;
        // The end of a shift raises no interrupt itself but can arm the acknowledge that does, so
        // it counts as an event. A fresh byte gives 1088, and the acknowledge after it 170.
        if (g_sio.shift_active && g_sio.shift_remaining_cycles > 0 &&
            (uint32_t)g_sio.shift_remaining_cycles < d)
            d = (uint32_t)g_sio.shift_remaining_cycles;
    }
    return d;
}

void sio_tick(int n)
{
    if (n > 0 && g_sio.timing_active)
        pace_walk((uint32_t)n);
    // Runs even for n of 0, so every tick steps the access countdown once.
    access_tail();
}

int64_t sio_tick_quantum(void)
{
    // A 1088-cycle shift takes 17 of these quanta. The sio_tick(0) that follows adds the countdown
    // step without pacing the port twice.
    if (g_sio.timing_active)
        pace_walk(64);
    sio_tick(0);
    return 64;
}

int32_t sio_get_seq(void)
{
    return (int32_t)g_sio.trace_seq;
}

/* ---- Pad synchronous mode ---------------------------------------------- */

static int pad_sync_enabled(void)
{
    if (s_pad_sync_rx < 0) {
        const char *v = getenv("PSX_SIO_PAD_SYNC_RX");
        // Only a value starting with '1' enables the mode; an unset variable leaves it off.
        s_pad_sync_rx = (v && v[0] == '1') ? 1 : 0;
    }
    return s_pad_sync_rx;
}

/* Returns 1 when the byte was exchanged at once. */
static int pad_sync_take(uint8_t byte)
{
    int pad_transfer = (g_sio.active_device != SIO_DEVICE_CARD && g_sio.active_device == SIO_DEVICE_PAD) ||
                       g_sio.bus_owner == SIO_OWNER_PAD || byte == 0x01;
    if (!pad_transfer)
        return 0;
    uint16_t stat_before = g_sio.stat;
    // Counted here because write_data returns early for a byte taken at once.
    g_sio.bus_byte_index++;
    // Paced work still in flight is abandoned: the exchange below replaces it.
    g_sio.shift_active = 0;
    g_sio.tx_buffered = 0;
    g_sio.pending_ack = 0;
    g_sio.timing_active = 0;
    g_sio.bus_owner = SIO_OWNER_PAD;
    sio_process_byte(byte);
    int armed = 0;
    if ((g_sio.stat & SIO_STAT_ACK) && (g_sio.ctrl & SIO_CTRL_ACK_IRQ_ENABLE)) {
        // Hides ACK and both TX ready bits but keeps RX not empty, so the reply can be read before
        // the acknowledge fires.
        g_sio.stat &= 0xFF7Au;
        g_sio.pending_ack = 1;
        g_sio.ack_remaining_cycles = PAD_SYNC_ACK_CYCLES;
        g_sio.pending_ack_irq_en = 1;
        // Set by hand, since this path skips note_pending_facts; fire_ack chooses its pad branch
        // by it.
        g_sio.irq_pending_source = SIO_SOURCE_PAD;
        g_sio.irq_pending_delay = SIO_ACK_CYCLES;
        g_sio.timing_active = 1;
        event_ring_record_aux(9, 28, PAD_SYNC_ACK_CYCLES);
        armed = 1;
    } else {
        g_sio.stat |= SIO_STAT_TX_READY1 | SIO_STAT_TX_READY2;
    }
    int device = g_sio.active_device == SIO_DEVICE_CARD ? 2 : g_sio.active_device == SIO_DEVICE_PAD ? 1 : 0;
    sio_card_arm_audit_record(device, g_sio.ctrl, stat_before, g_sio.stat, armed, g_sio.irq_countdown);
    return 1;
}

/* ---- Register writes ---------------------------------------------------- */

static void write_data(uint8_t byte)
{
    g_sio_counters.tx_writes++;
    g_sio.tx_data = byte;
    g_sio_counters.last_ctrl_on_tx = g_sio.ctrl;
    sio_card_handoff_note_tx(byte, (g_sio.ctrl & SIO_CTRL_SELECT) != 0);
    starvation_ring_record(1, byte, 0, g_sio.ctrl, g_sio.stat, g_sio.shift_active);

    // With TX disabled the byte is counted and noted above but never reaches a device.
    if (!(g_sio.ctrl & SIO_CTRL_TX_ENABLE)) {
        g_sio_counters.tx_gated++;
        return;
    }
    if (pad_sync_enabled() && pad_sync_take(byte))
        return;
    // The first byte after a select names the owner: 0x81 the card, 0x01 the pad, anything else
    // other. Later bytes do not change it.
    if (g_sio.bus_byte_index == 0)
        g_sio.bus_owner = byte == 0x81 ? SIO_OWNER_CARD : byte == 0x01 ? SIO_OWNER_PAD : SIO_OWNER_OTHER;
    g_sio.bus_byte_index++;

    int32_t irq_en = (g_sio.ctrl & SIO_CTRL_ACK_IRQ_ENABLE) ? 1 : 0;
    if (!g_sio.shift_active) {
        g_sio.stat &= (uint16_t)~(SIO_STAT_TX_READY1 | SIO_STAT_TX_READY2);
        start_shift(byte, irq_en);
    } else if (!g_sio.tx_buffered) {
        // The queued byte keeps its own enable value, taken at this write, until its shift starts.
        g_sio.tx_buffered = 1;
        g_sio.tx_buffer = byte;
        g_sio.stat &= (uint16_t)~SIO_STAT_TX_READY2;
        g_sio.tx_buffer_ack_irq_en = irq_en;
        g_sio_counters.tx_writes_buffered++;
        starvation_ring_record(8, byte, 0, g_sio.ctrl, g_sio.stat, 1);
    } else {
        // The lost byte has still advanced bus_byte_index and replaced tx_data.
        g_sio_counters.tx_writes_dropped_busy++;
        starvation_ring_record(9, byte, 0, g_sio.ctrl, g_sio.stat, 1);
    }
}

static void reset_port(void)
{
    // The abort and the close come before the states are cleared, because both depend on the
    // command still being visible.
    if (mc_is_mid_command())
        mc_count_abort();
    if (g_sio_txn_open)
        mc_txn_close(SIO_TXN_ABORT_RESET, g_card.machine.state);
    g_sio.stat = SIO_STAT_TX_READY1 | SIO_STAT_TX_READY2;
    g_sio.mode = g_sio.ctrl = g_sio.baud = 0;
    pad_machine_reset();
    // Only the states are cleared; frame data and flags in the records stay.
    g_card.machine.state = 0;
    g_card.parked[0].state = 0;
    g_card.parked[1].state = 0;
    g_sio.active_device = SIO_DEVICE_NONE;
    g_sio.irq_pending = 0;
    g_sio.irq_countdown = 0;
    g_sio.ack_visible_reads = 0;
    cancel_pacing();
    reset_bus_owner();
    starvation_ring_record(14, 0, 0, 0, g_sio.stat, 0);
}

static void clear_parked_keep_data(McRecord *r)
{
    uint8_t data[MC_FRAME_BYTES];
    // The frame data and the flag outlive a command, so they are saved around the memset that
    // clears everything else.
    uint8_t flag = r->flag;
    memcpy(data, r->data, sizeof data);
    memset(r, 0, sizeof *r);
    memcpy(r->data, data, sizeof data);
    r->flag = flag;
}

/* Select off: every device's command ends. A card's last acknowledge is
** delivered first, never lost. */
static void deselect(void)
{
    int rearmed = 0;
    int32_t rearm_cycles = 0;
    if (g_sio.active_device == SIO_DEVICE_CARD) {
        // Only a shift already due is completed. One with cycles left is cancelled below, and its
        // byte is never exchanged.
        if (g_sio.shift_active && g_sio.shift_remaining_cycles <= 0)
            handle_shift_complete();
        if (g_sio.pending_ack) {
            g_sio.ack_remaining_cycles = 0;
            sio_card_handoff_record(SIO_HANDOFF_SELECT_FLUSH_ACK, 0);
            fire_ack();
            if (g_sio.pending_ack) {
                rearmed = 1;
                rearm_cycles = g_sio.ack_remaining_cycles;
            }
        }
    }
    // Checked again because completing the shift can end the card's turn.
    if (g_sio.active_device == SIO_DEVICE_CARD) {
        if (g_card.machine.state != 0 && g_sio_txn_open)
            mc_txn_close(SIO_TXN_ABORT_OTHER, g_card.machine.state);
        // The live flag goes into the parked record before clear_parked_keep_data, which preserves
        // it for the next command.
        g_card.parked[g_card.slot & 1].flag = g_card.machine.flag;
    }

    g_card.machine.state = 0;
    clear_parked_keep_data(&g_card.parked[0]);
    clear_parked_keep_data(&g_card.parked[1]);
    pad_machine_reset();
    g_sio.active_device = SIO_DEVICE_NONE;
    cancel_pacing();
    reset_bus_owner();

    // Must follow cancel_pacing. The card source keeps fire_ack on its retry path even though no
    // device is active any more.
    if (rearmed) {
        g_sio.pending_ack = 1;
        g_sio.ack_remaining_cycles = rearm_cycles > 0 ? rearm_cycles : SIO_ACK_RETRY_CYCLES;
        g_sio.pending_ack_irq_en = 1;
        g_sio.irq_pending_source = SIO_SOURCE_CARD;
        g_sio.timing_active = 1;
    }
    g_sio.stat |= SIO_STAT_TX_READY1 | SIO_STAT_TX_READY2;
    starvation_ring_record(13, 0, 0, g_sio.ctrl, g_sio.stat, g_sio.shift_active);
    sio_card_unstick_pump();
}

static void write_ctrl(uint16_t value)
{
    // Transfers start and end on edges of the select bit, so the old value is needed.
    uint16_t old = g_sio.ctrl;
    g_sio.ctrl = value;
    starvation_ring_record(4, 0, 0, value, g_sio.stat, g_sio.shift_active);
    if (value & SIO_CTRL_ACK) {
        // Clears ACK and IRQ in STAT; i_stat is not touched, since the guest acknowledges that
        // separately.
        g_sio.stat &= 0xFD7Fu;
        g_sio.ack_visible_reads = 0;
    }
    if (value & SIO_CTRL_RESET) {
        // Reset overrides the rest of the write: CTRL ends up 0, not the value written.
        reset_port();
        return;
    }
    // Matters only with pacing in progress; when idle there is nothing to cancel.
    int tx_falls = (old & SIO_CTRL_TX_ENABLE) && !(value & SIO_CTRL_TX_ENABLE) && pacing_busy();
    int select_now = (value & SIO_CTRL_SELECT) != 0;
    if (!(old & SIO_CTRL_SELECT)) {
        if (select_now) {
            reset_bus_owner(); /* a transfer begins */
            starvation_ring_record(12, 0, 0, value, g_sio.stat, g_sio.shift_active);
            if (tx_falls)
                cancel_pacing();
        } else if (tx_falls) {
            cancel_pacing();
            reset_bus_owner();
        }
        return;
    }
    if (!select_now) {
        /* The usual deselect clears TX enable too: the card's pending
        ** acknowledge is still delivered before the pacing is cancelled. */
        deselect();
        return;
    }
    // Select is still on, so the addressed device and its command stay; only the bytes in flight
    // are lost.
    if (tx_falls)
        cancel_pacing();
}

/* ---- Register access ---------------------------------------------------- */

uint32_t sio_read(uint32_t address)
{
    note_access();
    // Runs before the register is read, so a countdown that ends on this access already shows in
    // the value returned.
    access_tail();
    switch (address) {
    case 0x1F801040u: {
        uint32_t v = g_sio.rx_data;
        // rx_data itself stays, so a second read returns the same byte.
        g_sio.stat &= (uint16_t)~SIO_STAT_RX_NOT_EMPTY;
        int32_t st = g_card.machine.state;
        if (g_sio.active_device == SIO_DEVICE_CARD && st >= 10 && st <= 12)
            card_data_writes_arm((int32_t)v, st, g_card.machine.data_idx, g_card.slot);
        starvation_ring_record(2, (uint8_t)v, 0, g_sio.ctrl, g_sio.stat, g_sio.shift_active);
        return v;
    }
    case 0x1F801044u: {
        // Copied before the count drops: with 2 visible reads left, this read and the next both
        // show ACK, and the third does not.
        uint32_t v = g_sio.stat;
        if (g_sio.ack_visible_reads > 0 && --g_sio.ack_visible_reads == 0)
            g_sio.stat &= (uint16_t)~SIO_STAT_ACK;
        return v;
    }
    case 0x1F801048u:
        return g_sio.mode;
    case 0x1F80104Au:
        return g_sio.ctrl;
    case 0x1F80104Eu:
        return g_sio.baud;
    default:
        return 0;
    }
}

void sio_write(uint32_t address, uint32_t value)
{
    note_access();
    debug_server_log_sio_write(address, value, 4);
    switch (address) {
    case 0x1F801040u:
        write_data((uint8_t)value);
        break;
    case 0x1F801048u:
        g_sio.mode = (uint16_t)value;
        starvation_ring_record(5, 0, 0, g_sio.ctrl, g_sio.stat, g_sio.shift_active);
        break;
    case 0x1F80104Au:
        write_ctrl((uint16_t)value);
        break;
    case 0x1F80104Eu:
        g_sio.baud = (uint16_t)value;
        starvation_ring_record(6, 0, 0, g_sio.ctrl, g_sio.stat, g_sio.shift_active);
        break;
    default:
        break;
    }
    // On a write the countdown steps after the register has taken its new value, the reverse of
    // sio_read.
    access_tail();
}

/* ---- Lifecycle ---------------------------------------------------------- */

void sio_init(void)
{
    // These three survive the memset: the byte numbers continue in step with the trace ring, which
    // sio_init does not clear, and the recent-interrupt window stays valid.
    int32_t slot = g_sio.selected_slot;
    uint32_t seq = g_sio.trace_seq;
    uint64_t window = g_sio.card_window_until_cycle;
    memset(&g_sio, 0, sizeof g_sio);
    g_sio.selected_slot = slot;
    g_sio.trace_seq = seq;
    g_sio.card_window_until_cycle = window;
    g_sio.stat = SIO_STAT_TX_READY1 | SIO_STAT_TX_READY2;
    g_sio.rx_data = 0xFF;
    // An unfinished transaction is dropped without being pushed to the ring.
    if (g_sio_txn_open)
        memset(&g_sio_txn_cur, 0, sizeof g_sio_txn_cur);
    g_sio_txn_open = 0;
    pad_power_on();
    mc_power_on();
}

void sio_reset_all(void)
{
    // Cleared before sio_init, which would otherwise carry the old slot, byte number and interrupt
    // window over.
    memset(&g_sio, 0, sizeof g_sio);
    s_pad_sync_rx = -1;
    g_pad_legacy_cfg = 0;
    g_pad_multitap_analog = 0;
    sio_diag_reset();
    sio_card_workarounds_reset();
    sio_init();
}
