/* sio.h: the controller and memory-card port as the rest of the console sees it. */
#ifndef KORVANE_DEVICES_SIO_H
#define KORVANE_DEVICES_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t sio_cycles_to_irq(uint32_t irq_mask);
void sio_advance(uint32_t n);

uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(int n);
int sio_card_should_hold_imask_bit7(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

#ifdef __cplusplus
}
#endif

#endif
