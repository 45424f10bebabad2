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
/* General register `index` (0..31) of the registered CPU context, 0 when
** none is registered or the index is out of range. */
uint32_t debug_guest_reg(uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
