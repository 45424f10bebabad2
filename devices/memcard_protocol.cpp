/* memcard_protocol.cpp: the memory card behind the controller port.
** Owns: the byte-level state machine for the read ('R'), write ('W') and
** identify ('S') commands on 128-byte frames, the parked per-slot records,
** the card counters and the record of each card command (a transaction).
** Leaves to others: the card images and their files (memcard_image.cpp),
** the transfer and its timing (sio_port.cpp), the interrupt workarounds run
** after each transaction (sio_card_workarounds.cpp).
**
** States (guest byte ─► reply; every reply but a command's last is acked):
**   0 address ─► 1 command ─► 2 (FLAG) ─► 3 (0x5A) ─► 4 (0x5D) ─► 5 MSB (0x00)
**   read:     5 LSB ─► 6 0x5C ─► 7 0x5D ─► 8 MSB ─► 9 LSB ─► 10 x128 data ─► 11 checksum ─► 12 end
**   write:    5 LSB (MSB) ─► 13 data0 (LSB) ─► 14 data1-127 ─► 15 checksum ─► 16 ─► 17 ─► 18 end
**   identify: 3 ─► 19 0x04 ─► 20 0x00 ─► 21 0x00 ─► 22 0x80
** A write's end byte is 'G' only when the frame reached the card image.
*/
#include "devices/sio_internal.h"

#include <string.h>

#include "debug/card_trace_hooks.h"
#include "devices/memcard.h"
#include "debug/hooks.h"
#include "dispatch/guest_interface.h"

SioCard g_card;
int32_t g_sio_txn_open;
SioCardTxn g_sio_txn_cur;

#define MC_CMD_READ 0x52
#define MC_CMD_WRITE 0x57
#define MC_CMD_IDENTIFY 0x53
#define MC_END_GOOD 0x47
#define MC_END_BAD_CHECKSUM 0x4E
#define MC_END_BAD_FRAME 0xFF
#define MC_FLAG_FRESH 0x08

static void reset_record(McRecord *r)
{
    memset(r, 0, sizeof *r);
    r->flag = MC_FLAG_FRESH;
}

void mc_power_on(void)
{
    reset_record(&g_card.machine);
    reset_record(&g_card.parked[0]);
    reset_record(&g_card.parked[1]);
    g_card.slot = 0;
}

int mc_is_mid_command(void)
{
    return g_card.machine.state != 0;
}

void mc_count_abort(void)
{
    g_sio_counters.mc_abort_count++;
    g_sio_counters.mc_abort_state = (uint32_t)g_card.machine.state;
    g_sio_counters.mc_abort_ctrl = g_sio.ctrl;
}

static uint8_t frame_checksum(uint8_t msb, uint8_t lsb, const uint8_t *data)
{
    uint8_t c = msb ^ lsb;
    for (int i = 0; i < MC_FRAME_BYTES; i++)
        c ^= data[i];
    return c;
}

static void read_frame(McRecord *m)
{
    if (m->sector >= MC_FRAME_COUNT || memcard_read_sector(g_card.slot, m->sector, m->data) != 0)
        memset(m->data, 0xFF, sizeof m->data);
    m->checksum = frame_checksum(m->sector_msb, m->sector_lsb, m->data);
    m->data_idx = 0;
}

/* The end byte of a write: 'G' only once the frame is in the image. */
static uint8_t commit_write(const McRecord *m, uint8_t guest_checksum)
{
    int in_range = m->sector < MC_FRAME_COUNT;
    if (guest_checksum != frame_checksum(m->sector_msb, m->sector_lsb, m->data))
        return in_range ? MC_END_BAD_CHECKSUM : MC_END_BAD_FRAME;
    if (!in_range)
        return MC_END_BAD_FRAME;
    if (memcard_write_sector(g_card.slot, m->sector, m->data) != 0)
        return MC_END_BAD_FRAME;
    memcard_flush(g_card.slot); /* a failure is reported there and retried later */
    return MC_END_GOOD;
}

static void next(int32_t state, uint8_t reply)
{
    g_card.machine.state = state;
    sio_reply(reply, 1);
}

static void finish(uint8_t reply)
{
    g_card.machine.state = 0;
    sio_reply(reply, 0);
}

void mc_process_byte(uint8_t byte)
{
    McRecord *m = &g_card.machine;
    if ((uint32_t)m->state > g_sio_counters.mc_max_state)
        g_sio_counters.mc_max_state = (uint32_t)m->state;

    switch (m->state) {
    case 0:
        g_card.slot = g_sio.selected_slot & 1;
        if (memcard_is_present(g_card.slot)) {
            g_sio_counters.mc_ack_count++;
            next(1, 0xFF);
        } else {
            finish(0xFF); /* an absent card never answers */
        }
        return;
    case 1:
        g_sio_counters.mc_cmd_count++;
        m->cmd = byte;
        if (byte == MC_CMD_READ)
            g_sio_counters.mc_read_count++;
        if (byte == MC_CMD_READ || byte == MC_CMD_WRITE || byte == MC_CMD_IDENTIFY)
            next(2, m->flag);
        else
            finish(0xFF);
        return;
    case 2:
        next(3, 0x5A);
        return;
    case 3:
        next(m->cmd == MC_CMD_IDENTIFY ? 19 : 4, 0x5D);
        return;
    case 4:
        m->sector_msb = byte;
        next(5, 0x00);
        return;
    case 5:
        m->sector_lsb = byte;
        m->sector = (uint16_t)(m->sector_msb << 8 | m->sector_lsb);
        m->data_idx = 0;
        if (m->cmd == MC_CMD_WRITE) {
            next(13, m->sector_msb);
        } else {
            read_frame(m);
            next(6, 0x00);
        }
        return;
    case 6:
        next(7, 0x5C);
        return;
    case 7:
        next(8, 0x5D);
        return;
    case 8:
        next(9, m->sector_msb);
        return;
    case 9:
        m->data_idx = 0;
        next(10, m->sector_lsb);
        return;
    case 10: {
        uint8_t v = m->data_idx >= 0 && m->data_idx < MC_FRAME_BYTES ? m->data[m->data_idx] : 0xFF;
        m->data_idx++;
        next(m->data_idx >= MC_FRAME_BYTES ? 11 : 10, v);
        return;
    }
    case 11:
        next(12, m->checksum);
        return;
    case 12:
        g_sio_counters.mc_read_done++;
        finish(m->sector < MC_FRAME_COUNT ? MC_END_GOOD : MC_END_BAD_FRAME);
        card_read_summary_record((uint32_t)g_card.slot, m->cmd, m->sector, m->checksum, (uint32_t)m->data_idx,
                                 m->data);
        return;
    case 13:
        m->data[0] = byte;
        m->data_idx = 1;
        next(14, m->sector_lsb);
        return;
    case 14:
        if (m->data_idx >= 0 && m->data_idx < MC_FRAME_BYTES)
            m->data[m->data_idx] = byte;
        m->data_idx++;
        next(m->data_idx >= MC_FRAME_BYTES ? 15 : 14, 0x00);
        return;
    case 15:
        m->checksum = commit_write(m, byte);
        next(16, 0x00);
        return;
    case 16:
        next(17, 0x5C);
        return;
    case 17:
        next(18, 0x5D);
        return;
    case 18:
        m->flag = 0x00;
        finish(m->checksum);
        return;
    case 19:
        next(20, 0x04);
        return;
    case 20:
        next(21, 0x00);
        return;
    case 21:
        next(22, 0x00);
        return;
    case 22:
        finish(0x80);
        return;
    default:
        finish(0xFF);
        return;
    }
}

int sio_card_protocol_active(void)
{
    return g_card.machine.state != 0 || g_card.parked[0].state != 0 || g_card.parked[1].state != 0;
}

/* ---- Transactions ------------------------------------------------------- */

void mc_txn_open(void)
{
    memset(&g_sio_txn_cur, 0, sizeof g_sio_txn_cur);
    g_sio_txn_cur.txn_seq = sio_diag_txn_seq();
    g_sio_txn_cur.start_byte_seq = g_sio.trace_seq;
    g_sio_txn_cur.end_byte_seq = g_sio.trace_seq;
    g_sio_txn_cur.start_func = g_debug_current_func_addr;
    g_sio_txn_cur.slot = (uint8_t)g_sio.selected_slot;
    g_sio_txn_cur.sector = 0xFFFF;
    g_sio_txn_open = 1;
}

void mc_txn_note_byte(uint8_t tx, uint8_t rx, int32_t state_before)
{
    SioCardTxn *t = &g_sio_txn_cur;
    if (t->bytes < SIO_TXN_BYTES_KEPT) {
        t->tx[t->bytes] = tx;
        t->rx[t->bytes] = rx;
    }
    if (t->bytes < 0xFFFF)
        t->bytes++;
    t->end_byte_seq = g_sio.trace_seq;
    if (t->cmd == 0 && state_before == 1 && tx != 0)
        t->cmd = tx;
    int32_t state = g_card.machine.state;
    uint8_t cmd = g_card.machine.cmd;
    if (t->sector == 0xFFFF && state > 5 && (cmd == MC_CMD_READ || cmd == MC_CMD_WRITE))
        t->sector = g_card.machine.sector;
    if (state_before == 0 && state == 1)
        t->acks++;
}

void mc_txn_close(int end_reason, int32_t card_state)
{
    SioCardTxn *t = &g_sio_txn_cur;
    t->end_reason = (uint8_t)end_reason;
    t->terminal_state = (uint8_t)card_state;
    t->end_func = g_debug_current_func_addr;
    int torn = end_reason == SIO_TXN_ABORT_OTHER && t->bytes == 3 && t->tx[0] == 0x81 && t->tx[1] == MC_CMD_READ;
    sio_diag_txn_push(t);
    g_sio_txn_open = 0;
    if (torn)
        sio_card_note_torn_read();
    sio_card_unstick_after_close();
}
