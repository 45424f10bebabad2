/* crash_trace_rings.cpp: the unknown-dispatch ring and the BIOS-call ring,
** each with its table of distinct entries, and the dispatch ring's readers.
** Owns: the rings, their sequence counters and the two distinct tables.
** Leaves to others: deciding what an unknown dispatch does (core/traps.cpp),
** the crash report that reads the rings (core/fatal_halt_report.cpp).
** Every ring is a fixed static array: record s lives in slot s modulo the
** ring size and carries s, so a reader can tell an overwritten slot. All
** calls come from the emulation thread; nothing here locks.
*/
#include "debug/crash_trace_rings.h"

#include <string.h>

#include "core/exceptions.h"
#include "debug/hooks.h"

static_assert((CRASH_TRACE_UNKNOWN_RING & (CRASH_TRACE_UNKNOWN_RING - 1u)) == 0, "ring size is a power of two");
static_assert((CRASH_TRACE_BIOSCALL_RING & (CRASH_TRACE_BIOSCALL_RING - 1u)) == 0, "ring size is a power of two");

static struct {
    PsxUnknownDispatchRecord ring[CRASH_TRACE_UNKNOWN_RING];
    uint64_t seq; /* records ever made */
    struct {
        uint32_t physical; /* 0 = free */
        uint64_t count;
    } unique[CRASH_TRACE_UNKNOWN_UNIQUE];
    uint32_t unique_count;
} s_unknown;

static struct {
    PsxBiosCallRecord ring[CRASH_TRACE_BIOSCALL_RING];
    uint64_t seq;
    struct {
        uint32_t table, index;
        uint64_t count; /* 0 = free */
    } unique[CRASH_TRACE_BIOSCALL_UNIQUE];
    uint32_t unique_count;
} s_bioscall;

/* Counts one dispatch to `physical` in the distinct-address table: a linear
** probe from the address's word index over every slot once. */
static void count_unknown_address(uint32_t physical)
{
    uint32_t start = (physical >> 2) % CRASH_TRACE_UNKNOWN_UNIQUE;
    for (uint32_t k = 0; k < CRASH_TRACE_UNKNOWN_UNIQUE; k++) {
        uint32_t i = (start + k) % CRASH_TRACE_UNKNOWN_UNIQUE;
        if (s_unknown.unique[i].physical == physical && physical != 0) {
            s_unknown.unique[i].count++;
            return;
        }
        if (s_unknown.unique[i].physical == 0) {
            s_unknown.unique[i].physical = physical;
            s_unknown.unique[i].count = 1;
            s_unknown.unique_count++;
            return;
        }
    }
    /* Every slot holds another address: not counted. */
}

void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t r31, uint32_t r4, uint32_t r5)
{
    uint64_t seq = s_unknown.seq++;
    PsxUnknownDispatchRecord *r = &s_unknown.ring[seq % CRASH_TRACE_UNKNOWN_RING];
    r->seq = seq;
    r->address = address;
    r->phys = physical;
    r->ra = r31;
    r->a0 = r4;
    r->a1 = r5;
    r->frame = (uint32_t)s_frame_count;
    count_unknown_address(physical);
}

uint64_t crash_trace_unknown_seq_get(void)
{
    return s_unknown.seq;
}

int crash_trace_unknown_get(uint64_t seq, PsxUnknownDispatchRecord *out)
{
    if (!out)
        return 0;
    *out = s_unknown.ring[seq % CRASH_TRACE_UNKNOWN_RING];
    return 1;
}

uint32_t crash_trace_unknown_unique_count(void)
{
    return s_unknown.unique_count;
}

int crash_trace_unknown_unique_get(uint32_t slot, uint32_t *physical, uint64_t *count)
{
    if (slot >= CRASH_TRACE_UNKNOWN_UNIQUE || s_unknown.unique[slot].physical == 0)
        return 0;
    if (physical)
        *physical = s_unknown.unique[slot].physical;
    if (count)
        *count = s_unknown.unique[slot].count;
    return 1;
}

int crash_trace_unknown_unique_take_largest(uint32_t *physical, uint64_t *count)
{
    int best = -1;
    for (uint32_t i = 0; i < CRASH_TRACE_UNKNOWN_UNIQUE; i++)
        if (s_unknown.unique[i].physical != 0 && s_unknown.unique[i].count != 0 &&
            (best < 0 || s_unknown.unique[i].count > s_unknown.unique[best].count))
            best = (int)i;
    if (best < 0)
        return 0;
    if (physical)
        *physical = s_unknown.unique[best].physical;
    if (count)
        *count = s_unknown.unique[best].count;
    s_unknown.unique[best].count = 0;
    return 1;
}

void crash_trace_unknown_unique_rebuild(void)
{
    memset(s_unknown.unique, 0, sizeof s_unknown.unique);
    s_unknown.unique_count = 0;
    const uint64_t held = s_unknown.seq < CRASH_TRACE_UNKNOWN_RING ? s_unknown.seq : CRASH_TRACE_UNKNOWN_RING;
    for (uint64_t seq = s_unknown.seq - held; seq < s_unknown.seq; seq++)
        count_unknown_address(s_unknown.ring[seq % CRASH_TRACE_UNKNOWN_RING].phys);
}

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra)
{
    uint64_t seq = s_bioscall.seq++;
    PsxBiosCallRecord *r = &s_bioscall.ring[seq % CRASH_TRACE_BIOSCALL_RING];
    r->seq = seq;
    r->table = table;
    r->index = index;
    r->func = func;
    r->a0 = a0;
    r->a1 = a1;
    r->a2 = a2;
    r->a3 = a3;
    r->ra = ra;
    r->current_func = g_debug_current_func_addr;
    r->frame = (uint32_t)s_frame_count;
    r->in_exc = psx_get_in_exception() ? 1 : 0;

    uint32_t hash = (index * 0x9E3779B1u) ^ (table >> 2);
    for (uint32_t k = 0; k < CRASH_TRACE_BIOSCALL_UNIQUE; k++) {
        uint32_t i = (hash + k) % CRASH_TRACE_BIOSCALL_UNIQUE;
        if (s_bioscall.unique[i].count == 0) {
            s_bioscall.unique[i].table = table;
            s_bioscall.unique[i].index = index;
            s_bioscall.unique[i].count = 1;
            s_bioscall.unique_count++;
            return;
        }
        if (s_bioscall.unique[i].table == table && s_bioscall.unique[i].index == index) {
            s_bioscall.unique[i].count++;
            return;
        }
    }
}

uint64_t crash_trace_bioscall_seq_get(void)
{
    return s_bioscall.seq;
}

void crash_trace_bioscall_get(uint64_t seq, PsxBiosCallRecord *out)
{
    if (out)
        *out = s_bioscall.ring[seq % CRASH_TRACE_BIOSCALL_RING];
}

uint32_t crash_trace_bioscall_unique_count(void)
{
    return s_bioscall.unique_count;
}

int crash_trace_bioscall_unique_get(uint32_t slot, uint32_t *table, uint32_t *index, uint64_t *count)
{
    if (slot >= CRASH_TRACE_BIOSCALL_UNIQUE || s_bioscall.unique[slot].count == 0)
        return 0;
    if (table)
        *table = s_bioscall.unique[slot].table;
    if (index)
        *index = s_bioscall.unique[slot].index;
    if (count)
        *count = s_bioscall.unique[slot].count;
    return 1;
}

/* The dispatch ring has no writer in this system: every entry reads 0 and
** its sequence stays 0, so the crash report's dispatch tail is empty. */
uint64_t crash_trace_dispatch_seq_get(void)
{
    return 0;
}

uint32_t crash_trace_dispatch_ring_get(uint32_t index)
{
    return 0;
}
