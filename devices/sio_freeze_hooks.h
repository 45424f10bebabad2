/* sio_freeze_hooks.h: controller-port state the freeze dump reads. */
#ifndef KORVANE_DEVICES_SIO_FREEZE_HOOKS_H
#define KORVANE_DEVICES_SIO_FREEZE_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each out-pointer may be null. */
void sio_get_freeze_diag(int *irq_pending, int32_t *countdown, uint16_t *stat, uint16_t *ctrl, int *card_busy);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_mc_max_state(void);

#ifdef __cplusplus
}
#endif

#endif
