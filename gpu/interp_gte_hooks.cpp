/* interp_gte_hooks.cpp: the GTE and precision-geometry services the
** interpreter calls, in their least form until the GTE arrives: register
** moves read and write the context record's GTE words, commands compute
** nothing, and precision tracking is never active.
*/
#include "dispatch/interpreter_internal.h"

int g_pgxp_active;

void gte_execute(CPUState *cpu, uint32_t command)
{
}

uint32_t gte_read_data(CPUState *cpu, uint32_t reg)
{
    return cpu->gte_data[reg & 31u];
}

void gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value)
{
    cpu->gte_data[reg & 31u] = value;
}

uint32_t gte_read_ctrl(CPUState *cpu, uint32_t reg)
{
    return cpu->gte_ctrl[reg & 31u];
}

void gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value)
{
    cpu->gte_ctrl[reg & 31u] = value;
}

void gte_precision_store_word(uint32_t address, uint32_t gte_reg)
{
}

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
