/* fibers.h: host fibers for guest threads, on POSIX user contexts. */
#ifndef KORVANE_CORE_FIBERS_H
#define KORVANE_CORE_FIBERS_H

#include <stddef.h>

#define PSX_FIBER_MIN_STACK_BYTES 8192u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxFiber PsxFiber;

/* Makes the calling thread a fiber (once); returns the current fiber, null
** only when allocation fails. */
PsxFiber *psx_fiber_convert_thread(void);
PsxFiber *psx_fiber_current(void);
/* A fiber with a stack of max(stack_bytes, 8 KiB), rounded up to whole
** pages, above a guard page that makes an overflow fault; it runs
** entry(argument) when first switched to. The entry must never return: it
** ends by switching away for good. Null when a mapping, an allocation or
** getcontext fails. */
PsxFiber *psx_fiber_create(size_t stack_bytes, void (*entry)(void *), void *argument);
/* Switches to the fiber (nothing for null or the running fiber); returns when
** some fiber switches back. */
void psx_fiber_switch(PsxFiber *fiber);
/* Frees a fiber that is not running; null is ignored. */
void psx_fiber_destroy(PsxFiber *fiber);
size_t psx_fiber_stack_bytes(const PsxFiber *fiber);

#ifdef __cplusplus
}
#endif

#endif
