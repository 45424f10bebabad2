/* sio.h: the controller and memory-card port as the rest of the console sees it. */
#ifndef KORVANE_DEVICES_SIO_H
#define KORVANE_DEVICES_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t sio_cycles_to_irq(uint32_t irq_mask);
void sio_advance(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
