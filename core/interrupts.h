/* interrupts.h: interrupt controller, interrupt check and scheduled events. */
#ifndef KORVANE_CORE_INTERRUPTS_H
#define KORVANE_CORE_INTERRUPTS_H

#include "dispatch/guest_interface.h"

#define PSX_VBLANK_CYCLES_NTSC 564480u
#define PSX_VBLANK_CYCLES_PAL 677376u

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t i_stat;          /* I_STAT: latched sources, 11 bits */
extern uint32_t i_mask;          /* I_MASK: enabled sources */
extern uint32_t vblank_cycles;   /* cycles per vblank; PAL discs set 677,376 */

void psx_irq_raise(uint32_t irq);

uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events(void);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

/* CAUSE bit 10 (IP2) follows (I_STAT & I_MASK). */
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t *cause);

#ifdef __cplusplus
}
#endif

#endif
