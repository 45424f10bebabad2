/* crash_trace_rings.h: the rings the crash report and the dispatch and
** BIOS-call commands read: dispatches to addresses without code with their
** table of distinct addresses, and BIOS calls with their table of distinct
** calls. Recorded on the emulation thread whether or not the server runs.
** The record of one unknown dispatch and its readers are in
** debug/crash_report_hooks.h, its recorder in debug/scheduler_trace_hooks.h. */
#ifndef KORVANE_DEBUG_CRASH_TRACE_RINGS_H
#define KORVANE_DEBUG_CRASH_TRACE_RINGS_H

#include <stdint.h>

#include "debug/crash_report_hooks.h"

#define CRASH_TRACE_UNKNOWN_RING 65536u   /* unknown-dispatch records kept */
#define CRASH_TRACE_UNKNOWN_UNIQUE 1024u  /* distinct unknown addresses counted */
#define CRASH_TRACE_BIOSCALL_RING 65536u  /* BIOS-call records kept */
#define CRASH_TRACE_BIOSCALL_UNIQUE 2048u /* distinct (table, index) pairs counted */
#define CRASH_TRACE_DISPATCH_RING 65536u  /* dispatch ring entries (nothing writes them) */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosCallRecord {
    uint64_t seq;
    uint32_t table;        /* 0xA0, 0xB0 or 0xC0 */
    uint32_t index;        /* function number */
    uint32_t func;
    uint32_t a0, a1, a2, a3, ra;
    uint32_t current_func; /* guest function running at the call */
    uint32_t frame;        /* low 32 bits of the host frame count */
    uint8_t in_exc;        /* 1 inside the guest exception handler */
} PsxBiosCallRecord;

/* Distinct unknown addresses: slot 0..1023 holds {physical, count}; a
** physical address of 0 marks a free slot. Returns 1 for a used slot. */
uint32_t crash_trace_unknown_unique_count(void);
int crash_trace_unknown_unique_get(uint32_t slot, uint32_t *physical, uint64_t *count);
/* Takes the used slot with the largest non-zero count (the lowest slot
** among equal counts): stores its address and count and sets the count to
** 0. Returns 0 when no slot has a count left. */
int crash_trace_unknown_unique_take_largest(uint32_t *physical, uint64_t *count);
/* Empties the table and fills it again from the records the ring still
** holds, oldest first; the used-slot count becomes the addresses inserted. */
void crash_trace_unknown_unique_rebuild(void);

/* BIOS calls: records a call into the ring and the distinct-call table. */
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);
uint64_t crash_trace_bioscall_seq_get(void);
/* Copies the record in slot seq modulo the ring's size. */
void crash_trace_bioscall_get(uint64_t seq, PsxBiosCallRecord *out);
uint32_t crash_trace_bioscall_unique_count(void);
/* Slot 0..2047 of the distinct-call table; a count of 0 marks a free slot.
** Returns 1 for a used slot. */
int crash_trace_bioscall_unique_get(uint32_t slot, uint32_t *table, uint32_t *index, uint64_t *count);

#ifdef __cplusplus
}
#endif

#endif
