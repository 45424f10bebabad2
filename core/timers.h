/* timers.h: the three root counters. */
#ifndef KORVANE_CORE_TIMERS_H
#define KORVANE_CORE_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t timers_cycles_to_irq(uint32_t irq_mask);
void timers_advance(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
