/* exceptions.h: exception entry, return and escapes. */
#ifndef KORVANE_CORE_EXCEPTIONS_H
#define KORVANE_CORE_EXCEPTIONS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Escape reasons (g_exc_escape_reason). */
enum {
    PSX_EXC_ESC_NONE = 0,
    PSX_EXC_ESC_RFE = 1,
    PSX_EXC_ESC_RESTORE = 2,   /* thread change or state restore inside the handler */
    PSX_EXC_ESC_SENTINEL = 3,  /* no usable resume point */
};

extern uint64_t g_exc_setjmp_epoch;
extern int32_t g_pending_exception_longjmp;
extern int32_t g_rfe_escape_pending;
extern uint32_t g_exc_escape_reason;
extern uint32_t g_exception_real_epc;
extern uint64_t g_psx_bail_anomaly;
extern uint64_t g_irqctx_seq;

/* One record of the interrupt-context ring, one per delivery. */
typedef struct PsxIrqCtxRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t i_stat, i_mask, sr_entry;
    uint32_t game_word;
    uint32_t cdrom_dma_active;
    uint32_t vblank_pending;
    uint32_t dma_depth;
    uint32_t resume_candidate;
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t exit_reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_entry, v1_exit, v1_entry, ra_exit, ra_entry;
    uint32_t restore_escapes;
    uint32_t sp_entry;
    uint32_t pump_site;
} PsxIrqCtxRecord;

#define PSX_IRQCTX_RING_SIZE 4096u

/* Non-zero while the guest's exception handler runs. */
int psx_get_in_exception(void);

/* RFE of guest code: ends the running delivery's handler (the escape is
** taken at the next psx_rfe_escape_check), unless it returns from a
** synchronous exception raised inside that handler. */
void psx_rfe_mark_escape(void);
/* Guest code raised an exception of its own (interpreted overflow or address
** error, SYSCALL) and its handler runs on as ordinary guest code. Inside a
** delivered handler the matching RFE then returns to that handler only. */
void psx_exception_note_synchronous_entry(void);
void psx_rfe_escape_check(CPUState *cpu);
void psx_exception_longjmp(void);
void psx_restore_state_escape(void);
void deferred_exception_longjmp(int value);
uint64_t psx_exception_setjmp_epoch(void);
/* A parked long-jump value for the exception frame this fiber owns, taken
** now (does not return) when there is one. */
void psx_exception_take_parked_longjmp(void);

/* The environment switches (PSX_EXC_CLEAR_RESUME_LATCH,
** PSX_SAME_THREAD_RESTORE, PSX_DEFER_SWITCH) are read again at next use. */
void psx_exception_reset_switches(void);

const PsxIrqCtxRecord *psx_irqctx_record(uint64_t seq);
/* Forget the PSX_EXC_CLEAR_RESUME_LATCH, PSX_SAME_THREAD_RESTORE and
** PSX_DEFER_SWITCH readings (tests). */
void psx_exceptions_reset_switches(void);
void interrupts_log_last_vblank_irqctx(const char *label);

#ifdef __cplusplus
}
#endif

#endif
