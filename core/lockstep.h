/* lockstep.h: lockstep record and replay: the access trace, the hooks the
** hooked bus accessors call, the shadow record/replay service, and the
** function and block comparison drivers with their divergence reports. */
#ifndef KORVANE_CORE_LOCKSTEP_H
#define KORVANE_CORE_LOCKSTEP_H

#include "core/datashard.h"
#include "dispatch/guest_interface.h"

#include <stddef.h>

/* g_ls_mode, g_ls_replay_active and g_ds_recording are declared by the
** guest interface; they stay 0 unless a comparison session is running. */

#define PSX_LS_MODE_OFF 0
#define PSX_LS_MODE_RECORD 1
#define PSX_LS_MODE_REPLAY 2
#define PSX_LS_TRACE_ENTRIES 65536u
#define PSX_LS_DIV_TRACE_ENTRIES 48u
#define PSX_LS_FUNC_STEP_CAP 250000u
#define PSX_LS_BLOCK_STEP_CAP 512u

/* Replay mismatch kinds. */
enum { PSX_LS_MISMATCH_NONE = 0, PSX_LS_MISMATCH_READ = 1, PSX_LS_MISMATCH_WRITE = 2, PSX_LS_MISMATCH_VALUE = 3 };

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxLsTraceEntry {
    uint8_t kind;       /* 0 read, 1 write */
    uint8_t size_bytes;
    uint32_t address;
    uint32_t value;
} PsxLsTraceEntry;

extern uint32_t g_ls_suppress_record; /* non-zero suppresses recording */
extern int g_ls_dirty_observe;        /* set: block lockstep opens no recording */

/* Record: value is the value read; replay: returns the logged value. */
uint32_t ls_read_hook(uint32_t address, uint32_t width_bytes, uint32_t value);
/* Record: logs the store; replay: checks it against the log. */
void ls_write_hook(uint32_t address, uint32_t width_bytes, uint32_t value);

/* Shadow record/replay service; out pointers may be null. */
int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t *length, int *exception_seen);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t *cursor, uint32_t *kind, uint32_t *pc, uint32_t *address, uint32_t *expected,
                         uint32_t *actual);
void ls_shadow_abort(void);

void ls_note_exception_entry(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);

/* Function lockstep around calls into translated code; block leaders. */
void ls_func_enter(uint32_t target, CPUState *cpu);
void ls_func_exit(uint32_t target, CPUState *cpu, int ran);
void ls_at_leader(uint32_t block_pc, CPUState *cpu, uint32_t frame);

/* The debug server's lockstep commands. */
void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int flag);
/* Both return the length written (core/json_report.h). */
int ls_get_diverge_json(char *buffer, size_t size);
int ls_get_func_json(char *buffer, size_t size);

/* Diagnostics and tests: the trace and the function lockstep counters. */
uint32_t ls_trace_length(void);
const PsxLsTraceEntry *ls_trace_entry(uint32_t index);
/* Everything back to power-on: trace, modes, shadow, both drivers. */
void ls_reset(void);

#ifdef __cplusplus
}
#endif

#endif
