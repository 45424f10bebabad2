/* thread_fibers.h: the fiber thread model for ChangeThread: every guest
** thread that has been switched to runs on a host fiber of its own. */
#ifndef KORVANE_CORE_THREAD_FIBERS_H
#define KORVANE_CORE_THREAD_FIBERS_H

#include "core/fibers.h"
#include "dispatch/guest_interface.h"

#define PSX_THREAD_FIBER_SLOTS 32u
#define PSX_THREAD_FIBER_DEFAULT_KB 1024u
#define PSX_THREAD_FIBER_MIN_KB 256u

#ifdef __cplusplus
extern "C" {
#endif

/* ChangeThread (new TCB in R5) outside an exception, in the fiber model;
** cur is the current TCB. Answers as psx_syscall does. */
int psx_thread_fiber_change_thread(CPUState *cpu, uint32_t cur);
/* The body of a guest-thread fiber; argument is its slot. */
void psx_thread_fiber_entry(void *slot);
/* Stack size of a guest-thread fiber (PSX_FIBER_STACK_KB, read once). */
size_t psx_thread_fiber_stack_bytes(void);
/* The fiber that runs the thread of tcb, or null. */
PsxFiber *psx_thread_fiber_of(uint32_t tcb);
/* Frees every fiber made here that is not running, empties the table and
** forgets the stack-size reading. */
void psx_thread_fibers_reset(void);

#ifdef __cplusplus
}
#endif

#endif
