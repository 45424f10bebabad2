/* scheduler_trace_hooks.cpp: diagnostic hooks of the core's interrupt,
** exception and scheduler paths. The rings behind them have no recorder in
** this system, so each hook is empty. The unknown-dispatch and dispatch
** rings are debug/crash_trace_rings.cpp. */
#include "debug/scheduler_trace_hooks.h"

void device_trace_note(int32_t source, int32_t tag)
{
}

void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t detail)
{
}

void debug_server_log_thread_event(uint32_t kind, uint32_t from_tcb, uint32_t to_tcb, uint32_t pc)
{
}

int parity_trace_is_armed(void)
{
    return 0;
}

void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t r31, uint32_t r29, uint32_t value,
                         uint32_t (*read_word)(CPUState *cpu, uint32_t address), CPUState *cpu)
{
}
