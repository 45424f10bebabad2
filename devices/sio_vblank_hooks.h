/* sio_vblank_hooks.h: what the GPU's present step asks of the controller and
** memory-card port. */
#ifndef KORVANE_DEVICES_SIO_VBLANK_HOOKS_H
#define KORVANE_DEVICES_SIO_VBLANK_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a present should wait for a memory-card transfer (netplay only). */
int sio_hold_present_for_card(void);

#ifdef __cplusplus
}
#endif

#endif
