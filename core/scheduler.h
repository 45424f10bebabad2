/* scheduler.h: the top-level guest loop, thread control blocks and the
** SYSCALL instruction. */
#ifndef KORVANE_CORE_SCHEDULER_H
#define KORVANE_CORE_SCHEDULER_H

#include "dispatch/guest_interface.h"

#define PSX_TCB_BYTES 192u
#define PSX_TCB_STATUS_FREE 0x1000u
#define PSX_TCB_STATUS_IN_USE 0x4000u
#define PSX_KERNEL_PCB_PTR 0x80000108u
#define PSX_KERNEL_TCB_ARRAY 0x80000110u
#define PSX_KERNEL_TCB_ARRAY_BYTES 0x80000114u

/* Escape kinds the next scheduler pass acts on. */
enum {
    PSX_SCHED_ESC_DISPATCH = 0,
    PSX_SCHED_ESC_SWITCH = 1,
    PSX_SCHED_ESC_RESUME_AT = 2,
    PSX_SCHED_ESC_STOP = 3,
    PSX_SCHED_ESC_LOBBY = 4,
    PSX_SCHED_ESC_FATAL = 5,
};

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxSchedEscape {
    uint32_t kind;
    uint32_t tcb;
    uint32_t pc;
} PsxSchedEscape;

/* One record of the thread-context ring: a TCB save (kind 0) or restore
** (kind 1), with the registers as they stood after it. */
typedef struct PsxThreadCtxRecord {
    uint32_t seq, frame;  /* records before this one (low 32 bits); host frame */
    uint8_t kind;         /* 0 save, 1 restore */
    uint32_t tcb, resume_pc, r29, r31, sr, epc;
} PsxThreadCtxRecord;

#define PSX_THREAD_CTX_RING_RECORDS 256u

extern PsxSchedEscape g_sched_escape;
extern uint32_t g_sched_return_tcb;
extern int32_t g_sched_top_level_resume;
extern int32_t g_in_scheduler_run;
extern int32_t g_return_to_lobby_req;
extern uint32_t g_pc0_reason;

void psx_scheduler_run(CPUState *cpu);
void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
void psx_hle_scheduler_set_default(int enabled);
int psx_hle_scheduler_enabled(void);
/* Forget the PSX_HLE_SCHEDULER reading and the default (tests). */
void psx_scheduler_reset_switches(void);

/* Posts a switch escape to the scheduler frame and long-jumps there. Returns
** only when no scheduler loop runs (nothing to jump to). */
void psx_scheduler_post_switch(uint32_t tcb);

/* The thread-context ring: records ever made, and the slot of record seq
** (seq modulo 256; it holds seq only while seq is among the newest 256). */
uint64_t psx_thread_ctx_ring_seq(void);
const PsxThreadCtxRecord *psx_thread_ctx_ring_record(uint64_t seq);
/* Empty the ring (tests). */
void psx_thread_ctx_ring_reset(void);

void psx_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb);
void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_sched_current_tcb(CPUState *cpu);
void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb);
int psx_sched_tcb_valid(CPUState *cpu, uint32_t tcb);
int psx_is_dispatchable(uint32_t pc);
/* ChangeThread's fallback: continue the current thread from its TCB (ending
** the exception when inside one), or pop SR and go to EPC without one.
** Answers 1. */
int psx_sched_change_thread_fallback(CPUState *cpu, uint32_t cur);

/* SYSCALL of interpreted code, number in a0, the transfer PC holding the
** instruction (or, in a branch delay slot, its branch: the exception then
** reports BD). Critical sections and ChangeThread answer as psx_syscall
** does. Any other number enters the guest handler as a transfer, as every
** other exception of interpreted code does: EPC, CAUSE and SR are set, the
** vector is left as the transfer PC and the answer is 1; no dispatch loop
** nests, however many SYSCALLs run. */
int psx_syscall_interpreted(CPUState *cpu, int in_delay_slot);

#ifdef __cplusplus
}
#endif

#endif
