/* dispatch_peer_hooks.h: the services of other subsystems that the dispatch
** loop, the execution path, the per-dispatch hook and the interpreter call. */
#ifndef KORVANE_DISPATCH_DISPATCH_PEER_HOOKS_H
#define KORVANE_DISPATCH_DISPATCH_PEER_HOOKS_H

#include "dispatch/guest_interface.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/traps.h"
#include "debug/scheduler_trace_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Low boot scratch words cleared at game start (core, memory). */
void memory_clear_low_boot_scratch(void);
/* Lockstep comparison around translated calls (core). */
void ls_func_enter(uint32_t pc, CPUState *cpu);
void ls_func_exit(uint32_t pc, CPUState *cpu, int result);

/* Mods, text translation, CD-ROM and boot-state capture. */
void mod_runtime_on_dispatch(uint32_t pc);
void psx_mod_function_entry(CPUState *cpu, uint32_t pc);
/* 1 while any function-entry plugin is registered (else the call above does
** nothing). */
int psx_mod_function_entry_plugins(void);
void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc);
void cdrom_notify_game_started(void);
void sio_notify_game_started(void);
void boot_state_trigger_capture(CPUState *cpu);
/* Widescreen engages at the game's entry (host frontend). */
void widescreen_engage(void);

#ifdef __cplusplus
}
#endif

#endif
