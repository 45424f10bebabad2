/* sio.h: the controller and memory-card port as the rest of the console sees
** it: the five registers, the device clock, the pads' host side, the card
** queries of the interrupt controller and the savestate section.
** Diagnostics are in devices/sio_diag.h, the card images in devices/memcard.h.
*/
#ifndef KORVANE_DEVICES_SIO_H
#define KORVANE_DEVICES_SIO_H

#include <stdint.h>

#include "devices/interrupt_hooks.h"
#include "devices/sio_vblank_hooks.h"

#define SIO_SECTION_BYTES 557u
#define SIO_SECTION_BYTES_NO_RUMBLE 541u /* sections written before the rumble tail */
#define SIO_SECTION_PARTS 5u

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Port ---- */
void sio_init(void);
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(int n);
void sio_advance(uint32_t n);
uint32_t sio_cycles_to_irq(uint32_t irq_mask);
/* 1 while the port counts nothing down: sio_advance then only counts its
** call, and sio_cycles_to_irq answers none, however far time goes. */
int sio_time_is_idle(void);
int64_t sio_tick_quantum(void);

/* ---- Pads, host side (index 0 = port 1, 1 = port 2) ---- */
void sio_set_pad_connected(int index, int32_t on);
void sio_set_pad_config_capable(int index, int32_t capable);
void sio_set_pad_state_slot(int index, int32_t buttons);
void sio_set_pad_state(int32_t buttons);
void sio_set_pad_sticks(int index, int32_t left_x, int32_t left_y, int32_t right_x, int32_t right_y);
void sio_set_pad_analog(int index, int32_t analog, int32_t left_x, int32_t left_y, int32_t right_x,
                        int32_t right_y);
void sio_request_pad_type(int index, int32_t analog);
void sio_connect_pad(int index);
int32_t sio_get_pad_buttons(void);
int32_t sio_get_pad_buttons_slot(int index);
int32_t sio_get_pad_connected(int index);
int32_t sio_get_pad_analog(int index);
void sio_get_pad_sticks(int index, uint8_t out[4]);
/* Returns the large motor value; 0 and 0 for a pad that is not connected. */
uint8_t sio_get_pad_rumble(int index, uint8_t *small_out, uint8_t *large_out);
void sio_set_legacy_cfg(int32_t on);
int32_t sio_get_legacy_cfg(void);
void sio_netplay_canonicalize_session_pads(void);
/* No multitap is emulated: the setters are accepted and ignored. */
void sio_set_multitap(int32_t on);
void sio_set_multitap_port(int32_t on);
int32_t sio_get_multitap(void);
int32_t sio_get_multitap_port(void);
int32_t sio_pad_on_multitap(int index);
void sio_set_multitap_analog(int32_t on);
int32_t sio_get_multitap_analog(void);

/* ---- Memory-card workarounds ---- */
/* The three guest words the card workarounds watch. They are data of the
** game: start-up passes the game's record; until then the shipped game's
** defaults apply. An address of 0 switches the watch (and so every
** workaround that reads guest memory) off. */
typedef struct SioCardWatchConfig {
    uint32_t op_state_address;  /* signed word, >= 0 while a card operation runs */
    uint32_t irq_wait_address;  /* non-zero while the guest waits for the card interrupt */
    uint32_t op_done_address;   /* non-zero once the operation has finished */
} SioCardWatchConfig;

void sio_card_watch_defaults(SioCardWatchConfig *out);
void sio_set_card_watch(const SioCardWatchConfig *config);
/* Called once when the game's own code first runs; before it the
** workarounds read no guest memory (the BIOS owns those addresses then). */
void sio_notify_game_started(void);

int sio_card_should_hold_imask_bit7(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
int sio_should_defer_thread_switch(void);

/* ---- Savestate section ---- */
uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t *out);
/* 1 when the section would load (the reader's whole validation), nothing changed. */
int sio_snapshot_check(const uint8_t *data, uint32_t length_bytes);
/* 1 on success; 0 (nothing changed) for a bad length or an index out of
** range. Never fails after sio_snapshot_check accepted the bytes. */
int sio_snapshot_read(const uint8_t *data, uint32_t length_bytes);
void sio_snapshot_section_ends(uint32_t out[SIO_SECTION_PARTS]);

/* Restores the process-start state of everything the port keeps across
** sio_init (counters, rings, workaround state, switches). For tests. */
void sio_reset_all(void);

#ifdef __cplusplus
}
#endif

#endif
