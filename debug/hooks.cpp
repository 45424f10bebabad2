/* hooks.cpp: diagnostic hooks. The debug server is never started in a normal
** run, so these hooks record nothing yet. */
#include "debug/hooks.h"

uint64_t s_frame_count;
int g_exec_phase;
uint32_t g_debug_current_func_addr;
uint32_t g_debug_last_store_pc;
CPUState *debug_cpu_ptr;

void starvation_watchdog_check(void)
{
}

void starvation_ring_pc_sample(void)
{
}

void starvation_watchdog_heartbeat(void)
{
}

void debug_server_trace_dispatch(uint32_t address)
{
}

void debug_server_wait_if_paused(void)
{
}

void debug_server_log_probe(uint32_t pc, CPUState *cpu)
{
}

void debug_server_set_cpu(CPUState *cpu)
{
    debug_cpu_ptr = cpu;
}
