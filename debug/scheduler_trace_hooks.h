/* scheduler_trace_hooks.h: diagnostic rings and hooks fed by the interrupt
** controller, exception entry, the scheduler and the traps. */
#ifndef KORVANE_DEBUG_SCHEDULER_TRACE_HOOKS_H
#define KORVANE_DEBUG_SCHEDULER_TRACE_HOOKS_H

#include "debug/debug_server.h" /* debug_server_poll */
#include "debug/device_trace.h" /* device_trace_note */
#include "debug/event_ring.h"   /* event_ring_record, event_ring_record_aux */
#include "debug/parity_trace.h" /* parity_trace_is_armed, parity_trace_record */
#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t detail);
void debug_server_log_thread_event(uint32_t kind, uint32_t from_tcb, uint32_t to_tcb, uint32_t pc);
void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t r31, uint32_t r4, uint32_t r5);
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
