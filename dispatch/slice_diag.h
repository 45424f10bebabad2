/* slice_diag.h: the dispatch loop's precise-slice counters and the record of
** its last slice exit, read once by start-up for its completion line (with
** g_dirty_ram_insns_run of dispatch/interpreter.h). */
#ifndef KORVANE_DISPATCH_SLICE_DIAG_H
#define KORVANE_DISPATCH_SLICE_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_slice_fired;
extern uint64_t g_slice_irq_taken;
extern uint32_t g_slice_exit_pc;
extern uint32_t g_slice_exit_reason;
extern uint32_t g_slice_exit_iter;
extern uint32_t g_slice_exit_dispatchable;
extern uint32_t g_slice_exit_dirty;
extern uint32_t g_slice_exit_in_text;
extern uint32_t g_slice_exit_want;

#ifdef __cplusplus
}
#endif

#endif
