/* parity_trace.h: the scheduler parity trace, for comparing two runs event
** by event. While armed it follows one guest thread (one TCB): every
** dispatch and every scheduler yield while that thread runs is recorded with
** the thread's saved EPC and state word and up to six watched guest words,
** each with who last stored to it. A dispatch to the trigger address freezes
** the ring. Armed at start from the environment (frontend), read and steered
** by debug commands; it records whether or not the server runs.
** Emulation thread only. */
#ifndef KORVANE_DEBUG_PARITY_TRACE_H
#define KORVANE_DEBUG_PARITY_TRACE_H

#include <stdint.h>

#include "dispatch/guest_interface.h"

#define PARITY_TRACE_WATCH_MAX 6
#define PARITY_TRACE_RECORDS 131072u

/* Event kinds; any other prints "?". */
enum {
    PARITY_KIND_DISPATCH = 0,
    PARITY_KIND_CHANGETHREAD = 1,
    PARITY_KIND_RFE = 2,
    PARITY_KIND_YIELD = 3,
    PARITY_KIND_SAVE = 4,
    PARITY_KIND_RESTORE = 5,
    PARITY_KIND_TRIGGER = 6,
};

typedef struct ParityRecord {
    uint64_t seq;
    uint32_t frame;  /* host frame count */
    uint32_t kind;
    uint64_t cycle;  /* guest cycle count */
    uint32_t cur_tcb, pc, ra, sp;
    uint32_t epc;    /* the watched TCB's saved exception PC */
    uint32_t state;  /* the watched TCB's state word */
    uint32_t target;
    uint32_t w[PARITY_TRACE_WATCH_MAX];    /* watched words now */
    uint32_t wwpc[PARITY_TRACE_WATCH_MAX]; /* last store PC to each */
    uint64_t wwcy[PARITY_TRACE_WATCH_MAX]; /* guest cycle of that store */
    uint32_t wwf[PARITY_TRACE_WATCH_MAX];  /* host frame of that store */
    uint32_t wwt[PARITY_TRACE_WATCH_MAX];  /* current TCB at that store */
} ParityRecord;

/* Reads one guest word for the trace (the callers pass the CPU context's
** word-read callback). */
typedef uint32_t (*ParityReadWord)(CPUState *cpu, uint32_t address);

#ifdef __cplusplus
extern "C" {
#endif

/* watched_tcb 0 follows every thread, trigger 0 never freezes; the watch
** count is clamped to 0..6 and the slots past it stored as 0. Clears the
** last-write data and the read ring's count; the event ring is kept. */
void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, uint32_t epc_offset, uint32_t state_offset,
                         const uint32_t *watch, int watch_count);
void parity_trace_arm(int on);
/* Set while armed: the RAM store path calls parity_trace_note_write only then. */
extern int g_parity_trace_armed;
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
/* Empty and not frozen; the armed state and the configuration stay. */
void parity_trace_reset(void);

/* One event: kind 0 (dispatch, from the function trace) or 3 (yield, from
** the system-call handler). Nothing without a reader. */
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityReadWord read_word, CPUState *cpu);
/* Every store to RAM: its RAM offset, width and PC (the DMA's starter
** during a transfer). One flag test while disarmed. */
void parity_trace_note_write(uint32_t address, uint32_t width_bytes, uint32_t store_pc);
/* A read of a watched word, into the read ring (no caller in this system). */
void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc);

/* The newest min(count, held) records, oldest first; returns how many. */
uint32_t parity_trace_get(ParityRecord *out, uint32_t count);
uint64_t parity_trace_reads_total(void);
uint32_t parity_trace_reads_get(ParityRecord *out, uint32_t count);

const char *parity_kind_str(uint32_t kind);

#ifdef __cplusplus
}
#endif

#endif
