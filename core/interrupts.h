/* interrupts.h: interrupt controller, interrupt check and scheduled events
** (vblank and the SPU sample tick). */
#ifndef KORVANE_CORE_INTERRUPTS_H
#define KORVANE_CORE_INTERRUPTS_H

#include "dispatch/guest_interface.h"
#include "state/section_io.h"

#define PSX_VBLANK_CYCLES_NTSC 564480u
#define PSX_VBLANK_CYCLES_PAL 677376u
#define PSX_IRQ_BITS 0x7FFu
#define PSX_SPU_SAMPLE_PERIOD_CYCLES 768u
#define PSX_INTERRUPTS_SECTION_BYTES 12u

/* Verdicts of the delivery decision (psx_interrupt_last_verdict). */
#define PSX_IRQ_VERDICT_NONE 0x000
#define PSX_IRQ_VERDICT_DELIVER 0x100
#define PSX_IRQ_VERDICT_NESTED 0x201
#define PSX_IRQ_VERDICT_COOLDOWN 0x202
#define PSX_IRQ_VERDICT_IEC_CLEAR 0x203
#define PSX_IRQ_VERDICT_MASKED 0x204

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t i_stat;          /* I_STAT: latched sources, 11 bits */
extern uint32_t i_mask;          /* I_MASK: enabled sources, 11 bits */
extern uint32_t vblank_cycles;   /* cycles per vblank; PAL discs set 677,376 */
extern uint64_t g_vblank_raise_count;
extern uint64_t g_vblank_deliver_count; /* vblank interrupts delivered to the guest */
extern uint64_t g_cdrom_deliver_count; /* CD-ROM interrupts delivered to the guest */
/* Interrupt deliveries the check held back inside the handler, by reason:
** nesting depth 2 or more, a pending return-from-exception escape, a
** pending exception escape, interrupts disabled (SR IEc clear). */
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

/* ---- Controller ---- */
/* I_STAT |= 1 << n; source is only a device-specific trace tag. C++ callers
** that have no tag may leave it out. */
#ifdef __cplusplus
void psx_irq_raise(int n, int source = 0);
#else
void psx_irq_raise(int n, int source);
#endif
/* CAUSE bit 10 (IP2) follows (I_STAT & I_MASK). */
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t *cause);

/* ---- Interrupt check ---- */
void psx_check_interrupts(CPUState *cpu);
/* An interrupt pump's check at resume_pc, where it is quiet: 2 (nothing
** done) when psx_interrupts_checked_at_current_cycle(resume_pc) holds, so a
** pump skips the check; 1 when psx_check_interrupts would flush no cycles
** into a device service and take its quiet exit without the periodic polls,
** having done all it would do (the open batch lands in the count, the
** check's counters move); 0, having done nothing, otherwise.
** On 1, *credit (when given; 0 otherwise) is how many more checks would
** take the same exit, each after its batch lands short of the service
** point, as long as nothing else runs that could change what they read
** (a device, a store outside RAM, an exception, a coprocessor write): those
** may be noted at once with psx_interrupts_note_quiet_checks. */
int psx_check_interrupts_if_quiet_at(CPUState *cpu, uint32_t resume_pc, uint32_t *credit);
/* n quiet checks, as psx_check_interrupts_if_quiet_at makes them, noted at
** once (their batches already landed). */
void psx_interrupts_note_quiet_checks(uint32_t n);
void psx_check_interrupts_at(CPUState *cpu, uint32_t resume_pc);
void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_interrupt_delivery_needed(CPUState *cpu);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);
uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);

/* ---- Accessors and diagnostics ---- */
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
int32_t psx_interrupt_fast_maintenance(void);
int32_t psx_interrupt_dispatch_count(void);
int psx_interrupt_last_verdict(void);
uint64_t psx_interrupt_cooldown_until(void);
void psx_get_freeze_diag(uint64_t *checks, int32_t *dispatches, uint32_t *in_exc, uint32_t *cooldown_left,
                         uint64_t *entries, uint64_t *reentry_blocks);
void psx_interrupt_delivery_diag(uint64_t *need_defer, uint64_t *need_irq, uint64_t *skip_none,
                                 uint64_t *skip_sr, uint64_t *skip_cooldown, uint64_t *skip_nested);
void psx_interrupt_check_path_diag(uint64_t *entry, uint64_t *fast_sr, uint64_t *fast_none,
                                   uint64_t *total, uint64_t *eval, uint64_t *delivered);
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(int32_t *cycles_since_vblank, int32_t *in_exc);

void interrupts_init(void);
void interrupts_resync_after_restore(void);

/* Savestate section: u32 I_STAT, u32 I_MASK, u32 cycles since vblank. */
int interrupts_save_section(PstWriter *w);
/* 1 when the section would load, nothing changed. */
int interrupts_check_section(const uint8_t *data, size_t size_bytes);
/* Accepts 12 bytes, or 8 (vblank phase 0). Returns 1, or 0 and changes
** nothing for any other size or a phase at or past the vblank period. */
int interrupts_load_section(const uint8_t *data, size_t size_bytes);

/* ---- Scheduled events: vblank and SPU sample tick ---- */
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(uint32_t n);
/* interrupts_advance_cycles(n) where no vblank falls due in n and the
** serial port's progress was noted since its last change. */
void interrupts_advance_quiet(uint32_t n);
void interrupts_service_scheduled_events(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(int32_t cycles);
void psx_set_midframe_audio_pump(void (*pump)(void));
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
uint32_t cycles_to_next_event(void);

#ifdef __cplusplus
}
#endif

#endif
