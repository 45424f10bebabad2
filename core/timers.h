/* timers.h: the three root counters. */
#ifndef KORVANE_CORE_TIMERS_H
#define KORVANE_CORE_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t timers_cycles_to_irq(uint32_t irq_mask);
void timers_advance(uint32_t n);

uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
