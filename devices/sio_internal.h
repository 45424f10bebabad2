/* sio_internal.h: state shared by the controller-port files.
** sio_port.cpp owns the registers and the byte pacing, pad_protocol.cpp the
** pads, memcard_protocol.cpp the card state machine and its transactions,
** sio_card_workarounds.cpp the card interrupt workarounds, sio_diag.cpp the
** counters and rings, sio_section.cpp the savestate section.
** Everything runs on the emulation thread; nothing here takes a lock.
*/
#ifndef KORVANE_DEVICES_SIO_INTERNAL_H
#define KORVANE_DEVICES_SIO_INTERNAL_H

#include <stdint.h>

#include "devices/sio.h"
#include "devices/sio_diag.h"

#define SIO_BYTE_CYCLES 1088  /* one byte shifted out, whatever MODE and BAUD say */
#define SIO_ACK_CYCLES 170    /* device acknowledge after the shift */
#define SIO_ACK_RETRY_CYCLES 16
#define SIO_CARD_WINDOW_CYCLES 1128960u /* two NTSC frames */

#define SIO_STAT_TX_READY1 0x0001u
#define SIO_STAT_RX_NOT_EMPTY 0x0002u
#define SIO_STAT_TX_READY2 0x0004u
#define SIO_STAT_ACK 0x0080u
#define SIO_STAT_IRQ 0x0200u

#define SIO_CTRL_TX_ENABLE 0x0001u
#define SIO_CTRL_SELECT 0x0002u
#define SIO_CTRL_ACK 0x0010u
#define SIO_CTRL_RESET 0x0040u
#define SIO_CTRL_ACK_IRQ_ENABLE 0x1000u
#define SIO_CTRL_PORT2 0x2000u

#define SIO_IRQ_LINE 7
#define SIO_IMASK_BIT 0x80u

enum { SIO_DEVICE_NONE = 0, SIO_DEVICE_PAD = 1, SIO_DEVICE_CARD = 2 };
enum { SIO_OWNER_NONE = 0, SIO_OWNER_CARD = 1, SIO_OWNER_PAD = 2, SIO_OWNER_OTHER = 3 };
enum { SIO_SOURCE_CARD = 1, SIO_SOURCE_PAD = 2 };

#define MC_FRAME_BYTES 128
#define MC_FRAME_COUNT 1024

/* The port: registers, the transfer and the byte pacing. (1) timing_active
** is set while any countdown below is live. (2) A queued byte exists only
** behind a shifting one. */
typedef struct SioPort {
    uint8_t tx_data, rx_data;
    uint16_t stat, mode, ctrl, baud;
    int32_t active_device;  /* SIO_DEVICE_* */
    int32_t selected_slot;  /* 0 port 1, 1 port 2 */
    uint32_t trace_seq;     /* bytes exchanged */

    int32_t timing_active;
    int32_t shift_active;
    uint8_t shift_byte;
    int32_t shift_remaining_cycles;
    int32_t shift_ack_irq_en;
    int32_t tx_buffered;
    uint8_t tx_buffer;
    int32_t tx_buffer_ack_irq_en;
    int32_t pending_ack;
    int32_t ack_remaining_cycles;
    int32_t pending_ack_irq_en;
    int32_t ack_visible_reads;
    int32_t bus_owner;  /* SIO_OWNER_* */
    uint32_t bus_byte_index;

    uint8_t irq_pending_source, irq_pending_slot, irq_pending_delay, irq_pending_mc_state;
    uint32_t irq_pending_byte_seq;

    /* Access-counted countdown: only a loaded old savestate arms it. */
    int32_t irq_pending;
    int32_t irq_countdown;

    uint64_t card_window_until_cycle; /* a card interrupt counts as recent until here */
} SioPort;

typedef struct SioPad {
    uint8_t connected;
    uint16_t buttons; /* active low */
    uint8_t stick[4]; /* left X, left Y, right X, right Y */
    uint8_t analog;
    int8_t type_request; /* -1 none, 0 digital, 1 analog */
    uint8_t in_config;
    uint8_t supports_config;
    uint8_t analog_locked;
    uint8_t rumble_map[6]; /* 0x00 small motor, 0x01 large motor, else none */
    uint8_t rumble_small, rumble_large;
} SioPad;

typedef struct SioPadMachine {
    int32_t state; /* 0 idle, 1 addressed, 2 reply phase */
    int32_t active_logical;
    uint8_t current_cmd;
    uint8_t response[8];
    uint8_t response_len;
    uint8_t response_idx;
} SioPadMachine;

/* One card command in flight; also the parked record of a slot. */
typedef struct McRecord {
    int32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t sector_msb, sector_lsb;
    uint8_t data[MC_FRAME_BYTES];
    int32_t data_idx; /* 0..128 */
    uint8_t checksum; /* read: checksum to send; write: end byte to send */
    uint8_t flag;
} McRecord;

typedef struct SioCard {
    McRecord machine;
    int32_t slot; /* slot of the current or last command */
    McRecord parked[2];
} SioCard;

extern SioPort g_sio;
extern SioPad g_pads[2];
extern SioPadMachine g_pad_machine;
extern int32_t g_pad_legacy_cfg;
extern int32_t g_pad_multitap_analog;
extern SioCard g_card;
extern SioCounters g_sio_counters;
extern int32_t g_sio_txn_open;
extern SioCardTxn g_sio_txn_cur;

/* Device replies: set the reply and the RX/TX bits, plus ACK when the device
** expects another byte. */
static inline void sio_reply(uint8_t value, int ack)
{
    g_sio.rx_data = value;
    g_sio.stat |= 0x07u;
    if (ack)
        g_sio.stat |= SIO_STAT_ACK;
}

/* pad_protocol.cpp */
void pad_process_byte(uint8_t byte);
void pad_machine_reset(void);
void pad_power_on(void);

/* memcard_protocol.cpp */
void mc_process_byte(uint8_t byte);
int mc_is_mid_command(void);
void mc_power_on(void);
void mc_count_abort(void);
void mc_txn_open(void);
void mc_txn_note_byte(uint8_t tx, uint8_t rx, int32_t state_before);
void mc_txn_close(int end_reason, int32_t card_state);

/* sio_card_workarounds.cpp */
void sio_card_unstick_after_close(void);
void sio_card_note_torn_read(void);
void sio_card_handoff_note_tx(uint8_t byte, int select_on);
void sio_card_handoff_record(uint8_t kind, uint8_t byte);
int sio_card_handoff_is_armed(void);
void sio_card_workarounds_reset(void);

/* sio_diag.cpp */
void sio_diag_trace_byte(uint8_t tx, uint8_t rx, uint8_t mc_pre, uint8_t dev_pre, int aborted);
void sio_diag_irq(uint32_t i_stat_before);
void sio_diag_reset(void);
uint32_t sio_diag_txn_seq(void);
void sio_diag_txn_push(const SioCardTxn *txn);

#endif
