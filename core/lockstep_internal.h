/* lockstep_internal.h: the access trace and replay result shared by the
** trace/shadow service (lockstep.cpp) and the comparison drivers
** (lockstep_drivers.cpp). */
#ifndef KORVANE_CORE_LOCKSTEP_INTERNAL_H
#define KORVANE_CORE_LOCKSTEP_INTERNAL_H

#include "core/lockstep.h"

typedef struct LsTrace {
    PsxLsTraceEntry entries[PSX_LS_TRACE_ENTRIES];
    uint32_t n;        /* s_ls_trace_n */
    uint32_t idx;      /* s_ls_trace_idx: replay cursor */
    int overflow;      /* a record found the trace full */
    /* Replay result: the first mismatch only. */
    int mismatch;
    uint32_t m_kind, m_pc, m_addr, m_exp, m_act;
    int replay_done;   /* the replay asked past the recorded accesses */
    uint32_t cur_pc;   /* s_ls_cur_pc: the replayer's PC (drivers only) */
} LsTrace;

extern LsTrace s_ls;

/* Trace and mismatch state cleared; the cursor rewound. */
void ls_trace_clear(void);
void ls_mismatch_clear(void);

/* Set by the drivers; the shadow service refuses while either holds the trace. */
int ls_drivers_busy(void);
void ls_drivers_note_exception(void);
void ls_drivers_reset(void);

#endif
