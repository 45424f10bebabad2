/* muldiv_timing.cpp: the multiplier/divider and the GTE run beside the CPU.
** Each unit keeps the cycle its result is ready; reading early charges the
** wait. All waits are measured against psx_cycle_count without the open
** batch, so a read before anything applied the batch waits the full time.
*/
#include "core/muldiv_timing.h"

/* By leading zeros of (x | 0x400): <11 significant bits 7, <21 10, else 14. */
const uint8_t PSX_MULT_TAB24[24] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
    10, 10, 10, 10, 10, 10, 10, 10, 10,
    7, 7, 7,
};

/* Latency minus one, by the command's function code. */
const uint8_t PSX_GTE_LAT_M1[64] = {
    /* 0x00 */ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /* 0x10 */ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /* 0x20 */ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /* 0x30 */ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};

uint32_t psx_mult_latency_s(uint32_t x)
{
    uint32_t magnitude = (x ^ (uint32_t)((int32_t)x >> 31)) | 0x400u;
    return PSX_MULT_TAB24[__builtin_clz(magnitude)];
}

uint32_t psx_mult_latency_u(uint32_t x)
{
    return PSX_MULT_TAB24[__builtin_clz(x | 0x400u)];
}

void psx_muldiv_set(CPUState *cpu, uint32_t cycles)
{
    cpu->muldiv_ready_cycle = psx_cycle_count + cycles;
}

void psx_muldiv_stall(CPUState *cpu)
{
    uint64_t now = psx_cycle_count;
    if (now >= cpu->muldiv_ready_cycle)
        return;
    if (cpu->muldiv_ready_cycle == now + 1) {
        cpu->muldiv_ready_cycle = now;
        return;
    }
    uint32_t c = (uint32_t)(cpu->muldiv_ready_cycle - now);
    uint8_t *countdown = &cpu->load_delay[cpu->stall_reg];
    *countdown = c >= *countdown ? 0 : (uint8_t)(*countdown - c);
    psx_advance_cycles(c);
}

uint32_t psx_gte_cmd_latency(uint32_t instruction)
{
    return PSX_GTE_LAT_M1[instruction & 0x3Fu];
}

void psx_gte_stall(CPUState *cpu)
{
    if (psx_cycle_count < cpu->gte_ready_cycle)
        psx_advance_cycles((uint32_t)(cpu->gte_ready_cycle - psx_cycle_count));
}

void psx_gte_set(CPUState *cpu, uint32_t cycles)
{
    psx_gte_stall(cpu);
    cpu->gte_ready_cycle = psx_cycle_count + cycles;
}

void psx_gte_read(CPUState *cpu, uint32_t rt)
{
    if (psx_cycle_count < cpu->gte_ready_cycle) {
        uint32_t c = (uint32_t)(cpu->gte_ready_cycle - psx_cycle_count);
        cpu->pending_load_delay = c;
        psx_advance_cycles(c);
    } else {
        cpu->pending_load_delay = 0;
    }
    cpu->pending_load_reg = (uint8_t)rt;
}
