/* interp_pgxp_hooks.cpp: the precision-geometry hooks the interpreter calls
** after guest instructions, in their least form until precision tracking
** arrives: tracking is never active, so the interpreter skips every call.
*/
#include "dispatch/interpreter_internal.h"

int g_pgxp_active;

void psx_pgxp_load(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value)
{
}

void psx_pgxp_store(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value)
{
}

void psx_pgxp_cop2(CPUState *cpu, uint32_t insn, uint32_t value, uint32_t address)
{
}

void psx_pgxp_alu(CPUState *cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b)
{
}

void psx_pgxp_muldiv(CPUState *cpu, uint32_t insn, uint32_t hi, uint32_t lo)
{
}
