/* hooks.h: diagnostic hooks and globals the runtime calls into. */
#ifndef KORVANE_DEBUG_HOOKS_H
#define KORVANE_DEBUG_HOOKS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t s_frame_count;              /* presented host frames */
extern int g_exec_phase;                    /* 1 interp, 2 native, 3 translated, 4 GPU */
extern uint32_t g_debug_current_func_addr;
extern CPUState *debug_cpu_ptr;

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
/* The host's modal loops are alive (the guest is paused inside them). */
void starvation_watchdog_heartbeat(void);
void debug_server_trace_dispatch(uint32_t address);
void debug_server_wait_if_paused(void);
void debug_server_set_cpu(CPUState *cpu);

#ifdef __cplusplus
}
#endif

#endif
