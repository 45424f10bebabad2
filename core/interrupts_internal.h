/* interrupts_internal.h: state the interrupt check shares with the scheduled
** events (core/vblank_events.cpp) and exception entry (core/exceptions.cpp).
** All of it belongs to one unit; the files split its jobs. */
#ifndef KORVANE_CORE_INTERRUPTS_INTERNAL_H
#define KORVANE_CORE_INTERRUPTS_INTERNAL_H

#include "core/interrupts.h"

#define PSX_EXCEPTION_SENTINEL 0x80000048u

extern uint32_t *s_cause_ptr;
/* 1 while the guest handler runs. Stored with relaxed atomic stores: the
** debug server's phase sampler reads it from its own thread. */
extern uint32_t in_exception;
extern int32_t exception_nest_depth;          /* entries not yet returned */
extern uint64_t post_exception_cooldown_until; /* no delivery before this cycle; 0 = none */
extern uint32_t s_compiled_interrupt_resume_pc;
extern uint32_t s_last_interrupt_check_pc;
extern uint64_t s_last_interrupt_check_cycle;
extern uint32_t s_defer_switch_pending, s_defer_switch_from, s_defer_switch_target;
extern int32_t dispatch_count;
extern int32_t last_sio_seq_seen;
extern uint64_t last_sio_progress_cycle;
extern uint64_t exception_entries_total;
extern uint64_t exception_reentry_blocks;
extern uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count;

/* vblank_events.cpp */
void interrupts_note_sio_progress(void);
void interrupts_vblank_catch_up(void);
void interrupts_vblank_reset(void);

/* exceptions.cpp */
/* Enters the guest handler and returns after it. Returns 1 when the check
** must still lower the lockstep suppression counter (a thread switch was
** refused by the native-overlay bail), else 0. */
int psx_exception_deliver(CPUState *cpu);
/* Completes a deferred thread switch (may not return). Returns 1 when the
** check must end with the switch still pending. */
int psx_exception_try_complete_deferred_switch(CPUState *cpu);
/* Escape state (real EPC, reason, pending RFE, parked value). */
void psx_exception_clear_escape_state(void);
int psx_exception_rfe_pending(void);
uint32_t psx_exception_escape_reason(void);

#endif
