/* gpu_trace_hooks.h: guest registers for the GPU's diagnostic records. */
#ifndef KORVANE_DEBUG_GPU_TRACE_HOOKS_H
#define KORVANE_DEBUG_GPU_TRACE_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Return address and stack pointer of the registered CPU context, 0 when none. */
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

#ifdef __cplusplus
}
#endif

#endif
