/* hooks.cpp: the diagnostic hooks the runtime calls at fixed points, and the
** globals they share. Most hooks are empty in this system: the call stays in
** the caller and costs one call, because it sits on a hot path (every
** dispatch, every controller-port write, every BIOS probe point).
** Owns: the frame count, the execution phase, the registered CPU context,
** the FMV-quiet flag. Leaves to others: the rings with a writer
** (debug/crash_trace_rings.cpp), the RAM read watch (debug/ram_read_watch.cpp).
*/
#include "debug/hooks.h"

#include <stdlib.h>

uint64_t s_frame_count;
std::atomic<int> g_exec_phase;
uint32_t g_debug_current_func_addr;
uint32_t g_debug_last_store_pc;
CPUState *debug_cpu_ptr;

static struct {
    int quiet;         /* the flag the frame recorder reads */
    int enable;        /* from PSX_DEBUG_FMV_QUIET */
    int enable_read;   /* the variable was read */
} s_fmv;

void debug_server_trace_dispatch(uint32_t address)
{
}

void debug_server_wait_if_paused(void)
{
}

void debug_server_log_probe(uint32_t pc, CPUState *cpu)
{
}

void debug_server_cyc_observe(void)
{
}

void debug_server_log_call_entry_cpu(void)
{
}

void debug_server_log_call_entry_fn(uint32_t address)
{
    /* The sampler thread reads it; generated code stores it plainly. */
    __atomic_store_n(&g_psx_last_fn_entry, address, __ATOMIC_RELAXED);
}

void debug_server_set_fmv_quiet(int on)
{
    if (!s_fmv.enable_read) {
        const char *v = getenv("PSX_DEBUG_FMV_QUIET");
        s_fmv.enable = !(v && v[0] == '0');
        s_fmv.enable_read = 1;
    }
    s_fmv.quiet = (on && s_fmv.enable) ? 1 : 0;
}

int debug_server_fmv_quiet(void)
{
    return s_fmv.quiet;
}

void debug_server_set_cpu(CPUState *cpu)
{
    debug_cpu_ptr = cpu;
}
