/* scheduler_trace_hooks.cpp: the restore and thread-event hooks of the
** core's exception and scheduler paths. Their rings have no recorder in this
** system, so each hook is empty. The parity and device traces and the event
** ring record (debug/parity_trace.cpp, debug/device_trace.cpp,
** debug/event_ring.cpp); the unknown-dispatch and dispatch rings are
** debug/crash_trace_rings.cpp. */
#include "debug/scheduler_trace_hooks.h"

void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t detail)
{
}

void debug_server_log_thread_event(uint32_t kind, uint32_t from_tcb, uint32_t to_tcb, uint32_t pc)
{
}
