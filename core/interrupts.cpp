/* interrupts.cpp: interrupt controller, the interrupt check and the vblank
** phase.
** Owns: I_STAT, I_MASK, the cycles since the last vblank.
** This first form latches sources and keeps the vblank phase; delivery into
** the guest's exception handler arrives with the exception entry module.
*/
#include "core/interrupts.h"
#include "core/cycles.h"

uint32_t i_stat;
uint32_t i_mask;
uint32_t vblank_cycles = PSX_VBLANK_CYCLES_NTSC;

static uint32_t s_cycles_since_vblank;

void psx_irq_raise(uint32_t irq)
{
    i_stat |= (1u << irq) & 0x7FFu;
}

uint32_t interrupts_cycles_to_vblank(void)
{
    return s_cycles_since_vblank >= vblank_cycles ? 0 : vblank_cycles - s_cycles_since_vblank;
}

void interrupts_advance_cycles(uint32_t n)
{
    s_cycles_since_vblank += n;
}

void interrupts_service_scheduled_events(void)
{
    while (s_cycles_since_vblank >= vblank_cycles) {
        s_cycles_since_vblank -= vblank_cycles;
        psx_irq_raise(0);
    }
}

uint32_t psx_spu_sample_event_cycles_to_next(void)
{
    return PSX_NO_EVENT;
}

void psx_spu_sample_event_service(void)
{
}

void psx_check_interrupts_at(CPUState *cpu, uint32_t next_pc)
{
    psx_idle_note_check(cpu, next_pc);
}

static uint32_t *s_cause;

void psx_irq_set_cause_ptr(uint32_t *cause)
{
    s_cause = cause;
}

void psx_irq_refresh_cause_ip2(void)
{
    if (!s_cause)
        return;
    if (i_stat & i_mask & 0x7FFu)
        *s_cause |= 1u << 10;
    else
        *s_cause &= ~(1u << 10);
}
