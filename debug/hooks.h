/* hooks.h: diagnostic hooks and globals the runtime calls into. */
#ifndef KORVANE_DEBUG_HOOKS_H
#define KORVANE_DEBUG_HOOKS_H

#include <atomic>

#include "debug/debug_server.h"    /* debug_server_set_cpu */
#include "debug/starvation_ring.h" /* the watchdog's check, PC sample and heartbeat */
#include "dispatch/guest_interface.h"

/* Execution phase, 1 interp, 2 native, 3 translated, 4 GPU, other values
** none. The emulation thread sets it and the phase sampler reads it from
** its own thread: relaxed loads and stores are enough (a sample may see a
** value of a moment earlier). */
extern std::atomic<int> g_exec_phase;

extern "C" {

extern uint64_t s_frame_count;              /* presented host frames */
extern uint32_t g_debug_current_func_addr;
extern CPUState *debug_cpu_ptr;

void debug_server_trace_dispatch(uint32_t address);
void debug_server_wait_if_paused(void);
void debug_server_cyc_observe(void);
/* The dirty-RAM dispatcher's check of each interpreted dispatch to target
** (cpu may be null): the cycle watch's step, then the dirty break's. 1 when
** the dirty break fired; nothing pauses, the result is only a report. It
** sits on every interpreted transfer, so the dispatcher calls it only while
** g_debug_dispatch_check_armed is set (the cycle watch armed or the dirty
** break active; debug/dirty_ram_watch.h keeps it). */
extern int g_debug_dispatch_check_armed;
int debug_server_dirty_break_maybe_pause(uint32_t target, CPUState *cpu);
void debug_server_log_call_entry_cpu(void);
/* Sends a watchpoint event for each watched byte that changed since it was
** last seen, to a persistent client only: without one (the request cycle
** never holds one) it does nothing. No caller in this system. */
void debug_server_check_watchpoints(void);
/* Notes the last compiled function entered (what the phase sampler reads). */
void debug_server_log_call_entry_fn(uint32_t address);
/* Sets the FMV-quiet flag to on AND its enable switch (PSX_DEBUG_FMV_QUIET,
** read once: on unless set and beginning with "0"). */
void debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);

}

#endif
