/* interp_core_hooks.cpp: the core services the interpreter and the dispatch
** path call, in the least form this build needs until exception entry, the
** scheduler, the traps and lockstep arrive: the interrupt check delivers
** nothing, SYSCALL continues after the instruction, BREAK is fatal.
*/
#include "dispatch/dispatch_peer_hooks.h"
#include "core/fatal_halt.h"

#include <stdio.h>

void psx_check_interrupts(CPUState *cpu)
{
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc)
{
    return 0;
}

void psx_rfe_escape_check(CPUState *cpu)
{
}

void psx_rfe_mark_escape(void)
{
}

void psx_exception_longjmp(void)
{
}

int psx_syscall(CPUState *cpu, uint32_t ignored)
{
    cpu->pc = 0;
    return 0;
}

void psx_break(CPUState *cpu, uint32_t code, uint32_t pc)
{
    char reason[96];
    snprintf(reason, sizeof reason, "BREAK 0x%05X at PC=0x%08X", code & 0xFFFFFu, pc);
    psx_fatal_halt(reason);
}

void ls_func_enter(uint32_t pc, CPUState *cpu)
{
}

void ls_func_exit(uint32_t pc, CPUState *cpu, int result)
{
}
