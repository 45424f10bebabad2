/* xprobe_callret.cpp: the call/return watch ring of interpreted JALRs.
** Owns: the window [g_callret_lo, g_callret_hi) of JALR PCs the debug server
** sets, and the 64-record ring of watched calls: the call site's registers
** when the call is settled, how it was settled, and the state after it.
** Leaves to others: settling the call and choosing its exit code
** (interp_calls.cpp), which brackets each JALR with callret_begin/_end.
**
** Calls nest: a record is opened at the call and completed when that call
** returns, so inner calls may fill records in between. A record overwritten
** by 64 newer calls before its own call returns is left as the newer one.
*/
#include "dispatch/xprobe.h"

#include "core/cycles.h"
#include "core/exceptions.h"
#include "debug/hooks.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/dispatch_loop.h"
#include "dispatch/interpreter_hooks.h"

#include <string.h>

uint32_t g_callret_lo, g_callret_hi;
uint64_t g_callret_seq;
CallretRecord g_callret_ring[CALLRET_RING_RECORDS];

/* Counters at the call, for the deltas at its end (same index as the ring). */
static struct {
    uint64_t translated_dispatches, interpreted_blocks, interpreted_insns;
} s_base[CALLRET_RING_RECORDS];

int callret_armed(void)
{
    return g_callret_lo < g_callret_hi;
}

void callret_reset(void)
{
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
    memset(g_callret_ring, 0, sizeof g_callret_ring);
    memset(s_base, 0, sizeof s_base);
}

uint64_t callret_begin(CPUState *cpu, uint32_t pc, uint32_t target)
{
    if (!callret_armed() || pc < g_callret_lo || pc >= g_callret_hi)
        return 0;
    uint64_t seq = g_callret_seq++;
    uint32_t slot = (uint32_t)(seq % CALLRET_RING_RECORDS);
    CallretRecord *r = &g_callret_ring[slot];
    memset(r, 0, sizeof *r);
    r->cycle = psx_get_cycle_count();
    r->frame = (uint32_t)s_frame_count;
    r->pc = pc;
    r->target = target;
    r->sp_before = cpu->gpr[29];
    r->ra_before = cpu->gpr[31];
    r->s0_before = cpu->gpr[16];
    r->s3_before = cpu->gpr[19];
    s_base[slot].translated_dispatches = g_dispatch_static_hits;
    s_base[slot].interpreted_blocks = g_dirty_ram_blocks_run;
    s_base[slot].interpreted_insns = g_dirty_ram_insns_run;
    return seq + 1;
}

void callret_end(CPUState *cpu, uint64_t token, uint32_t path)
{
    if (token == 0 || token > g_callret_seq || g_callret_seq - (token - 1) > CALLRET_RING_RECORDS)
        return;
    uint32_t slot = (uint32_t)((token - 1) % CALLRET_RING_RECORDS);
    CallretRecord *r = &g_callret_ring[slot];
    r->path = path;
    r->pc_after = cpu->pc;
    r->ra_after = cpu->gpr[31];
    r->sp_after = cpu->gpr[29];
    r->s0_after = cpu->gpr[16];
    r->s3_after = cpu->gpr[19];
    r->v0_after = cpu->gpr[2];
    r->bail = (uint32_t)g_psx_call_bail;
    r->rfe_pending = (uint32_t)g_rfe_escape_pending;
    r->escape_reason = g_exc_escape_reason;
    r->in_exception = (uint32_t)psx_get_in_exception();
    r->translated_dispatches = (uint32_t)(g_dispatch_static_hits - s_base[slot].translated_dispatches);
    r->interpreted_blocks = (uint32_t)(g_dirty_ram_blocks_run - s_base[slot].interpreted_blocks);
    r->interpreted_insns = (uint32_t)(g_dirty_ram_insns_run - s_base[slot].interpreted_insns);
    r->func_after = g_debug_current_func_addr;
}
