/* dispatch_peer_hooks.h: the services of other subsystems that the dispatch
** loop, the execution path, the per-dispatch hook and the interpreter call. */
#ifndef KORVANE_DISPATCH_DISPATCH_PEER_HOOKS_H
#define KORVANE_DISPATCH_DISPATCH_PEER_HOOKS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt check and exception escapes (core). */
void psx_check_interrupts(CPUState *cpu);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
void psx_rfe_escape_check(CPUState *cpu);
void psx_exception_longjmp(void);
int psx_get_in_exception(void);
/* Low boot scratch words cleared at game start (core, memory). */
void memory_clear_low_boot_scratch(void);
/* Lockstep comparison around translated calls (core). */
void ls_func_enter(uint32_t pc, CPUState *cpu);
void ls_func_exit(uint32_t pc, CPUState *cpu, int result);

/* Diagnostics (debug). */
void psx_bail_record(uint32_t function_address, uint32_t sp, uint32_t pc, uint32_t ra);
void debug_server_poll(void);
int parity_trace_is_armed(void);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t r31, uint32_t r29, uint32_t value,
                         uint32_t (*read_word)(CPUState *cpu, uint32_t address), CPUState *cpu);
void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t r31, uint32_t r4, uint32_t r5);

/* Mods, text translation, CD-ROM and boot-state capture. */
void mod_runtime_on_dispatch(uint32_t pc);
void psx_mod_function_entry(CPUState *cpu, uint32_t pc);
void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc);
void cdrom_notify_game_started(void);
void boot_state_trigger_capture(CPUState *cpu);

#ifdef __cplusplus
}
#endif

#endif
