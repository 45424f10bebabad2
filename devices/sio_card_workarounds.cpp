/* sio_card_workarounds.cpp: interrupt workarounds for a guest card driver
** that can stall waiting for the card interrupt.
** Owns: the unstick switch (PSX_CARD_UNSTICK), the IRQ7 re-pulse after a
** card transaction, the hold on I_MASK bit 7, the present hold, the torn-read
** pulse and the hand-off ring that records what they did.
** Leaves to others: the card protocol (memcard_protocol.cpp) and the port's
** own acknowledge (sio_port.cpp).
**
** The workarounds that look at guest memory read three words of the game
** (SioCardWatchConfig): a card operation counts as stalled while the
** operation word is >= 0 and the done word is 0; a non-zero wait word means
** the guest waits for the card interrupt. Those addresses belong to the game,
** not to the BIOS, so nothing reads them before the game's code has started;
** until then the workarounds stay idle.
*/
#include "devices/sio_internal.h"

#include <stdlib.h>
#include <string.h>

#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/hooks.h"
#include "dispatch/guest_interface.h"

#define UNSTICK_COOLDOWN_CYCLES 17640u  /* a 32nd of an NTSC frame */
#define UNSTICK_MAX_PULSES 128
#define IMASK_HOLD_REFUSALS 31          /* counted down to 0: 32 refusals in a row */
#define PRESENT_HOLD_CYCLES 5644800u    /* ten NTSC frames */

static struct {
    SioCardWatchConfig watch;
    int watch_set;
    int game_started;
    int handoff_armed;
    int unstick_switch; /* -1 unread, 0 off, 1 on */
    int unstick_pending;
    uint64_t unstick_cooldown_until;
    int torn_pulse_count;
    int imask_hold_count; /* -1 idle, else refusals left */
    struct {
        int armed;
        uint32_t byte_seq;
        uint64_t progress_cycle;
    } present_hold;
    SioCardHandoffEntry handoff[SIO_HANDOFF_RING_ENTRIES];
    uint32_t handoff_idx, handoff_count;
} s_work = {{0, 0, 0}, 0, 0, 0, -1, 0, 0, 0, -1, {0, 0, 0}, {}, 0, 0};

void sio_card_watch_defaults(SioCardWatchConfig *out)
{
    if (!out)
        return;
    out->op_state_address = 0x800A6C10u;
    out->irq_wait_address = 0x800B4E30u;
    out->op_done_address = 0x800B4E38u;
}

static const SioCardWatchConfig *watch(void)
{
    if (!s_work.watch_set) {
        sio_card_watch_defaults(&s_work.watch);
        s_work.watch_set = 1;
    }
    return &s_work.watch;
}

void sio_set_card_watch(const SioCardWatchConfig *config)
{
    if (!config)
        return;
    s_work.watch = *config;
    s_work.watch_set = 1;
}

void sio_notify_game_started(void)
{
    s_work.game_started = 1;
}

static int switch_on(void)
{
    if (s_work.unstick_switch < 0) {
        const char *v = getenv("PSX_CARD_UNSTICK");
        s_work.unstick_switch = (v && v[0] == '0') ? 0 : 1;
    }
    return s_work.unstick_switch;
}

/* Whether the watched words may be read now. */
static int watch_ready(void)
{
    const SioCardWatchConfig *w = watch();
    return s_work.game_started && w->op_state_address && w->irq_wait_address && w->op_done_address;
}

typedef struct WatchedWords {
    int32_t op_state;
    uint32_t irq_wait, op_done;
} WatchedWords;

static WatchedWords read_watched(void)
{
    const SioCardWatchConfig *w = watch();
    WatchedWords v;
    v.op_state = (int32_t)psx_read_word(w->op_state_address);
    v.irq_wait = psx_read_word(w->irq_wait_address);
    v.op_done = psx_read_word(w->op_done_address);
    return v;
}

static int operation_stalled(const WatchedWords *v)
{
    return v->op_state >= 0 && v->op_done == 0;
}

/* ---- Hand-off ring ------------------------------------------------------ */

void sio_card_handoff_record(uint8_t kind, uint8_t byte)
{
    if (!s_work.handoff_armed)
        return;
    SioCardHandoffEntry *e = &s_work.handoff[s_work.handoff_idx];
    memset(e, 0, sizeof *e);
    e->kind = kind;
    e->byte = byte;
    e->imask = (uint16_t)(i_mask & 0x7FFu);
    e->pc = g_debug_last_store_pc;
    e->func = g_debug_current_func_addr;
    if (watch_ready()) {
        /* Diagnostics only: the raw decode has no lockstep side effects. */
        const SioCardWatchConfig *w = watch();
        e->op_state_word = psx_read_word_raw(w->op_state_address);
        e->irq_wait_word = psx_read_word_raw(w->irq_wait_address);
        e->op_done_word = psx_read_word_raw(w->op_done_address);
    }
    e->cyc = psx_cycle_count;
    s_work.handoff_idx = (s_work.handoff_idx + 1u) % SIO_HANDOFF_RING_ENTRIES;
    s_work.handoff_count++;
}

int sio_card_handoff_is_armed(void)
{
    return s_work.handoff_armed;
}

void sio_card_handoff_note_tx(uint8_t byte, int select_on)
{
    if (byte == 0x81 && select_on)
        s_work.handoff_armed = 1;
    if (byte == 0x81 || byte == 'R' || byte == 'S' || byte == 'W')
        sio_card_handoff_record(SIO_HANDOFF_TX, byte);
}

const SioCardHandoffEntry *sio_get_card_handoff(uint32_t *index, uint32_t *count)
{
    if (index)
        *index = s_work.handoff_idx;
    if (count)
        *count = s_work.handoff_count;
    return s_work.handoff;
}

uint32_t sio_card_handoff_cap(void)
{
    return SIO_HANDOFF_RING_ENTRIES;
}

int32_t sio_card_handoff_armed(void)
{
    return s_work.handoff_armed;
}

/* ---- Pulses ------------------------------------------------------------- */

/* A fresh card interrupt edge: bit 7 enabled, latched anew. */
static void pulse_irq7(void)
{
    i_mask |= SIO_IMASK_BIT;
    i_stat &= ~SIO_IMASK_BIT;
    psx_irq_raise(SIO_IRQ_LINE, 0);
}

static void unstick_step(void)
{
    if (psx_cycle_count < s_work.unstick_cooldown_until)
        return;
    if (!watch_ready()) {
        s_work.unstick_pending = 0;
        return;
    }
    WatchedWords v = read_watched();
    if (!operation_stalled(&v)) {
        s_work.unstick_pending = 0; /* the card operation is over */
        s_work.torn_pulse_count = 0;
    } else if (v.irq_wait != 0) {
        pulse_irq7();
        s_work.unstick_cooldown_until = psx_cycle_count + UNSTICK_COOLDOWN_CYCLES;
        sio_card_handoff_record(SIO_HANDOFF_UNSTICK, (uint8_t)v.op_state);
        if (++s_work.torn_pulse_count >= UNSTICK_MAX_PULSES)
            s_work.unstick_pending = 0;
    } else {
        s_work.unstick_pending = 0;
    }
}

int sio_card_unstick_waiting(void)
{
    return s_work.unstick_pending && !g_sio_txn_open && switch_on();
}

void sio_card_unstick_pump(void)
{
    if (sio_card_unstick_waiting())
        unstick_step();
}

void sio_card_unstick_after_close(void)
{
    if (!switch_on())
        return;
    s_work.unstick_pending = 1;
    unstick_step();
}

/* A read command deselected right after its third byte: the guest's driver
** may now wait for an interrupt that will never come. */
void sio_card_note_torn_read(void)
{
    s_work.handoff_armed = 1;
    s_work.torn_pulse_count = 0;
    sio_card_handoff_record(SIO_HANDOFF_PROBE_ABORT, 'R');
    uint64_t until = psx_cycle_count + SIO_CARD_WINDOW_CYCLES;
    if (g_sio.card_window_until_cycle < until)
        g_sio.card_window_until_cycle = until;
    if (!switch_on() || !watch_ready())
        return;
    WatchedWords v = read_watched();
    if (!operation_stalled(&v))
        return;
    i_mask |= SIO_IMASK_BIT;
    i_stat &= ~SIO_IMASK_BIT;
    sio_card_handoff_record(SIO_HANDOFF_NEST_IRQ_PULSE, (uint8_t)v.op_state);
    psx_irq_raise(SIO_IRQ_LINE, 0);
}

/* ---- Queries of the interrupt controller and the present step ------------ */

int sio_card_should_hold_imask_bit7(void)
{
    if (!switch_on()) {
        s_work.imask_hold_count = -1;
        return 0;
    }
    if ((s_work.handoff_armed || s_work.unstick_pending) && watch_ready()) {
        WatchedWords v = read_watched();
        if (operation_stalled(&v)) {
            if (s_work.imask_hold_count == 0)
                return 0; /* 32 refusals were enough: let the guest have its way */
            s_work.imask_hold_count = s_work.imask_hold_count < 0 ? IMASK_HOLD_REFUSALS : s_work.imask_hold_count - 1;
            sio_card_handoff_record(SIO_HANDOFF_B7_HOLD, (uint8_t)v.op_state);
            return 1;
        }
    }
    s_work.imask_hold_count = -1;
    return 0;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask)
{
    if (!s_work.handoff_armed)
        return;
    if ((old_mask & SIO_IMASK_BIT) && !(new_mask & SIO_IMASK_BIT)) {
        sio_card_handoff_record(SIO_HANDOFF_B7_CLEAR, 0);
        if (switch_on() && s_work.unstick_pending && !g_sio_txn_open)
            unstick_step();
    } else if (!(old_mask & SIO_IMASK_BIT) && (new_mask & SIO_IMASK_BIT)) {
        sio_card_handoff_record(SIO_HANDOFF_B7_SET, 0);
    }
}

int sio_hold_present_for_card(void)
{
    if (!sio_card_protocol_active()) {
        s_work.present_hold.armed = 0;
        return 0;
    }
    if (s_work.present_hold.armed && s_work.present_hold.byte_seq == g_sio.trace_seq) {
        uint64_t since = s_work.present_hold.progress_cycle;
        return psx_cycle_count < since || psx_cycle_count - since < PRESENT_HOLD_CYCLES; /* a load may move time back */
    }
    s_work.present_hold.byte_seq = g_sio.trace_seq;
    s_work.present_hold.progress_cycle = psx_cycle_count;
    s_work.present_hold.armed = 1;
    return 1;
}

int sio_should_defer_thread_switch(void)
{
    return sio_card_protocol_active() || g_sio_txn_open || psx_cycle_count < g_sio.card_window_until_cycle;
}

void sio_card_workarounds_reset(void)
{
    memset(&s_work, 0, sizeof s_work);
    s_work.unstick_switch = -1;
    s_work.imask_hold_count = -1;
}
