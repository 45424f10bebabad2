/* guest_thread_rings.h: the debug server's own rings of guest thread and
** exception events: restore events, thread events, saved registers and
** probe hits, with their kind texts.
** Nothing in this system appends to them: the hooks that would
** (debug_server_log_restore_event, debug_server_log_thread_event,
** debug_server_log_probe) record nothing, so the rings stay empty and the
** commands that read them answer empty lists. The record layouts are the
** wire format of those commands and of the freeze dump all the same.
** Every ring keeps a 64-bit total of records ever appended; record s lives
** in slot s modulo the capacity. Emulation thread only, no locks. */
#ifndef KORVANE_DEBUG_GUEST_THREAD_RINGS_H
#define KORVANE_DEBUG_GUEST_THREAD_RINGS_H

#include <stdint.h>

#define RESTORE_TRACE_RECORDS 65536u
#define THREAD_TRACE_RECORDS 65536u
#define SREG_TRACE_RECORDS 262144u
#define PROBE_TRACE_RECORDS 65536u
#define SREG_LAST_BYTES 1280u

#ifdef __cplusplus
extern "C" {
#endif

/* An exception escape or resumption (kinds 1..4, restore_kind_name). */
typedef struct RestoreTraceRecord {
    uint64_t seq;
    uint32_t kind, jmp;
    uint32_t target, cpu_pc, func, store_pc;
    uint32_t byte_seq;
    uint32_t ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc, istat, imask;
    uint32_t frame;
    uint8_t in_exc;
} RestoreTraceRecord;

/* A thread save, restore, switch or fiber event (thread_kind_name). The
** saved_ fields are the registers in the target thread's control block,
** the task_ fields the game's task record. */
typedef struct ThreadTraceRecord {
    uint64_t seq;
    uint32_t kind;
    uint32_t current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc;
    uint32_t func, store_pc, ra, sp, a0, a1, a2, a3, s0, s1, s2, s3, sr, epc;
    uint32_t saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3;
    uint32_t saved_sp, saved_ra, saved_pc, saved_sr;
    uint32_t task_ptr, task_state, task_mode, task_submode;
    uint32_t istat, imask, frame;
    uint8_t in_exc;
} ThreadTraceRecord;

/* The callee-saved registers of a thread at one point. A slot holds record
** s only when its seq equals s. */
typedef struct SregTraceRecord {
    uint64_t seq;
    uint32_t tcb, func, ra, sp;
    uint32_t s0, s1, s2, s3, s4, s5, s6, s7;
    uint32_t prev_s0, prev_s1, prev_s2, prev_s3;
    uint32_t a0, a1, a2, a3;
    uint32_t stk10, stk14, stk18, stk1c, stk20, stk28, stk40;
    uint32_t task_ptr, task_state, task_mode, task_submode;
    uint32_t frame;
    uint8_t reason;
} SregTraceRecord;

/* One pass of a fixed probe point in the BIOS code. */
typedef struct ProbeTraceRecord {
    uint64_t seq;
    uint32_t pc, func, store_pc, byte_seq;
    uint32_t ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
    uint32_t frame;
    uint8_t in_exc;
} ProbeTraceRecord;

/* Appending: the record is copied with its seq set to the ring's total. */
void restore_trace_append(const RestoreTraceRecord *r);
void thread_trace_append(const ThreadTraceRecord *r);
void sreg_trace_append(const SregTraceRecord *r);
void probe_trace_append(const ProbeTraceRecord *r);

/* Records ever appended. */
uint64_t restore_trace_total(void);
uint64_t thread_trace_total(void);
uint64_t sreg_trace_total(void);
uint64_t probe_trace_total(void);

/* The slot of record seq (seq modulo the capacity). */
const RestoreTraceRecord *restore_trace_slot(uint64_t seq);
const ThreadTraceRecord *thread_trace_slot(uint64_t seq);
const SregTraceRecord *sreg_trace_slot(uint64_t seq);
const ProbeTraceRecord *probe_trace_slot(uint64_t seq);

/* Zero a ring and its total; the saved-register clear also zeroes its
** last-values table. */
void restore_trace_clear(void);
void thread_trace_clear(void);
void sreg_trace_clear(void);
void probe_trace_clear(void);

/* Kind texts; "unknown" for every other number. */
const char *restore_kind_name(uint32_t kind);
const char *thread_kind_name(uint32_t kind);

#ifdef __cplusplus
}
#endif

#endif
