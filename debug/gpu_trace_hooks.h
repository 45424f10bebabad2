/* gpu_trace_hooks.h: diagnostic hooks the GPU core records into. */
#ifndef KORVANE_DEBUG_GPU_TRACE_HOOKS_H
#define KORVANE_DEBUG_GPU_TRACE_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One event with the cycle, last store PC, I_STAT and I_MASK in the event ring. */
void event_ring_record(int32_t kind, int32_t value);
/* Return address and stack pointer of the registered CPU context, 0 when none. */
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

#ifdef __cplusplus
}
#endif

#endif
