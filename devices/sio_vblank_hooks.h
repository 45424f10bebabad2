/* sio_vblank_hooks.h: what the GPU's vblank and present steps ask of the
** controller and memory-card port. */
#ifndef KORVANE_DEVICES_SIO_VBLANK_HOOKS_H
#define KORVANE_DEVICES_SIO_VBLANK_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Once per vblank: re-pulses the card interrupt of a stalled transfer. */
void sio_marn_card_unstick_pump(void);
/* 1 when a present should wait for a memory-card transfer (netplay only). */
int sio_hold_present_for_card(void);

#ifdef __cplusplus
}
#endif

#endif
