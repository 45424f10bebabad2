/* interrupt_hooks.h: controller-port and SPU state that the interrupt check
** and the scheduled events read. */
#ifndef KORVANE_DEVICES_INTERRUPT_HOOKS_H
#define KORVANE_DEVICES_INTERRUPT_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t sio_get_seq(void);
int sio_card_protocol_active(void);
void sio_card_unstick_pump(void);
/* 1 while sio_card_unstick_pump would act: each port access may pulse. */
int sio_card_unstick_waiting(void);
uint32_t spu_ctrl_read(void);

#ifdef __cplusplus
}
#endif

#endif
