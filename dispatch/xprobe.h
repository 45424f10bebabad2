/* xprobe.h: diagnostic probes of the boundary between interpreted and
** translated code: the mixed-depth probe of watched crossings, the
** call/return watch ring of interpreted JALRs and the call-rate histories of
** the game's diagnostic sites. The debug server arms and reads them; the
** crash report reads their JSON (dispatch/crash_report_hooks.h). */
#ifndef KORVANE_DISPATCH_XPROBE_H
#define KORVANE_DISPATCH_XPROBE_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Mixed-depth probe ------------------------------------------------ */

#define XPROBE_WATCH_MAX 32u
#define XPROBE_DETAIL_RECORDS 16384u
#define XPROBE_SUMMARY_RECORDS 512u
#define XPROBE_NO_FRAME 0xFFFFFFFFu

/* Operation kinds of a detail record; a call note is XPROBE_OP_RES. */
enum { XPROBE_OP_JAL, XPROBE_OP_JALR, XPROBE_OP_JR, XPROBE_OP_J, XPROBE_OP_DD, XPROBE_OP_BR, XPROBE_OP_RES };

typedef struct XprobeDetail {
    uint32_t frame;
    uint64_t cycle;
    uint32_t return_pc, target;
    uint32_t value;      /* R2 after a call (site low byte non-zero), else R4 */
    uint32_t sp, ra;
    uint32_t host_stack_kb; /* not measured: always 0 */
    uint32_t istat, imask;
    uint16_t depth;
    uint8_t op, site;
} XprobeDetail;

typedef struct XprobeSummary {
    uint32_t frame, crossings, site_crossings, depth_max, host_stack_kb;
    uint64_t cycles;     /* from the frame's first crossing to its close */
} XprobeSummary;

/* One crossing to target with return PC; site 0 before a call, 1 after. */
void dirty_ram_xprobe_call_note(CPUState *cpu, uint32_t target, uint32_t return_pc, uint32_t site);
/* Sets the three thresholds and clears the tripped flag. */
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup);
/* Replaces the watched list from text (null empties it). */
void dirty_ram_xprobe_watch_set(const char *text);
int dirty_ram_xprobe_watch_count(void);
/* 1 and *out = the watched physical PC when index is valid, else 0. */
int dirty_ram_xprobe_watch_get(int index, uint32_t *out);
/* Test and diagnostic reads: records ever appended, and one by sequence
** (0 when it is no longer held). */
uint64_t dirty_ram_xprobe_detail_total(void);
int dirty_ram_xprobe_detail_get(uint64_t seq, XprobeDetail *out);
uint64_t dirty_ram_xprobe_summary_total(void);
int dirty_ram_xprobe_summary_get(uint64_t seq, XprobeSummary *out);
int dirty_ram_xprobe_tripped(void);
/* Back to the start state: nothing watched or read, rings empty. */
void dirty_ram_xprobe_reset(void);

/* ---- Call/return watch ring ------------------------------------------- */

#define CALLRET_RING_RECORDS 64u

typedef struct CallretRecord {
    uint64_t cycle;
    uint32_t frame, pc, target, sp_before, ra_before, s0_before, s3_before;
    uint32_t path;       /* how the call was settled (exit code) */
    uint32_t pc_after, ra_after, sp_after, s0_after, s3_after, v0_after;
    uint32_t bail, rfe_pending, escape_reason, in_exception;
    uint32_t translated_dispatches, interpreted_blocks, interpreted_insns;
    uint32_t func_after;
} CallretRecord;

extern uint32_t g_callret_lo, g_callret_hi; /* window of JALR PCs; armed when lo < hi */
extern uint64_t g_callret_seq;
extern CallretRecord g_callret_ring[CALLRET_RING_RECORDS];

int callret_armed(void);
/* The interpreter, around settling a JALR at pc (after its delay slot):
** begin returns the record's sequence + 1 when the JALR is watched, 0 if not;
** end completes that record with the exit code. */
uint64_t callret_begin(CPUState *cpu, uint32_t pc, uint32_t target);
void callret_end(CPUState *cpu, uint64_t token, uint32_t path);
void callret_reset(void);

/* ---- Diagnostic site histories ---------------------------------------- */

#define XPROBE_SITE_A954 0x8001A954u
#define XPROBE_SITE_46264 0x80046264u
#define SITE_HISTORY_SLOTS 32u

enum { SITE_REENTRY_INTERP_A954, SITE_DISPATCH_A954, SITE_DISPATCH_46264, SITE_HISTORY_COUNT };

typedef struct SiteHistorySlot {
    uint32_t frame, count;
    uint64_t cycle;      /* guest cycle when the frame was closed */
} SiteHistorySlot;

typedef struct SiteHistory {
    SiteHistorySlot slots[SITE_HISTORY_SLOTS];
    uint64_t closed_frames;
    uint32_t frame_now; /* XPROBE_NO_FRAME before the first entry */
    uint32_t count_now;
    uint32_t max_per_frame;
} SiteHistory;

/* Translated-code entry from the interpreter at target. */
void dirty_ram_site_note_reentry(uint32_t target);
/* An execution-path entry at pc. */
void dirty_ram_site_note_dispatch(uint32_t pc);
const SiteHistory *dirty_ram_site_history(int which);
void dirty_ram_site_reset(void);

#ifdef __cplusplus
}
#endif

#endif
