/* fntrace.h: the per-dispatch hook, its trace rings and game-start detection. */
#ifndef KORVANE_DISPATCH_FNTRACE_H
#define KORVANE_DISPATCH_FNTRACE_H

#include "dispatch/guest_interface.h"

#define FNTRACE_RING_RECORDS 4194304u /* 2^22 */
#define FNTRACE_MAX_ARMED 32u
#define DISP_TAIL_RECORDS 128u
#define SPDOM_RING_RECORDS 512u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FntraceRecord {
    uint32_t frame, pc, ra, a0, a1, a2, a3, s3, sp;
} FntraceRecord;

typedef struct DispTailRecord {
    uint64_t cycle;
    uint32_t pc, ra, sp;
} DispTailRecord;

typedef struct SpdomRecord {
    uint64_t seq, cycle;
    uint32_t old_sp, new_sp, pc, ra, current_thread, frame;
} SpdomRecord;

/* The function-trace ring is allocated when it first takes a record (it is
** 144 MiB); null until then. */
extern FntraceRecord *g_fntrace_ring;
extern uint64_t g_fntrace_seq;
extern DispTailRecord g_disp_tail[DISP_TAIL_RECORDS];
extern uint64_t g_disp_tail_seq;
extern SpdomRecord g_spdom_ring[SPDOM_RING_RECORDS];
extern uint64_t g_spdom_seq;
extern int g_insn_log_frozen;
/* The instruction freeze the debug server sets: the dirty-RAM dispatcher
** counts dispatches to the freeze address (physical, 0 = none) and sets
** g_insn_log_frozen when the count reaches nth. */
extern uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count;

void fntrace_record(CPUState *cpu, uint32_t pc);
void fntrace_set_game_range(uint32_t entry, uint32_t range);
int fntrace_is_game_started(void);
void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t pc);
void fntrace_mark_game_started(CPUState *cpu);

void fntrace_arm(uint32_t pc);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t index);
void fntrace_clear(void);
void fntrace_arm_from_env(const char *variable_name);
/* Forget the PSX_FNTRACE_ALL reading (tests). */
void fntrace_reset_switches(void);
/* Back to the start-up state: rings empty (the trace ring freed), nothing
** armed, game not started, switches unread. */
void fntrace_reset(void);

uint32_t parity_rw_cb(CPUState *cpu, uint32_t address);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);

#ifdef __cplusplus
}
#endif

#endif
