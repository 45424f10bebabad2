/* interp_block_trace.cpp: the interpreter's per-block trace for the
** differential tests (see interp_block_trace.h).
** Owns: the entry list, the digests, the wrapped store callbacks and the
** reference run's stops at the followed instruction counts.
** Leaves to others: the runs themselves (interpreter.cpp, interp_decoded.cpp).
**
** A block's words are the straight line from where it began to where it
** stopped, so its instruction-cache and executed-PC digests cover only
** those lines; every 256th entry also digests the whole tag array and
** executed-PC bitmap, so a write outside the block's lines shows within 256
** blocks. A run nested inside a step (a handler taken by an MTC0 or a call
** settled through the dispatch loop) keeps its own block start and gives the
** outer run's back when it returns.
*/
#include "dispatch/interp_block_trace.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/interpreter.h"
#include "core/icache.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WHOLE_EVERY 256u
#define RANGE_MAX_BYTES 4096u /* a run longer than a page digests its first page */

int g_interp_trace_active;

static struct {
    CPUState *cpu;
    void (*write32)(uint32_t, uint32_t);
    void (*write16)(uint32_t, uint32_t);
    void (*write8)(uint32_t, uint32_t);
    InterpTraceEntry *entries;
    size_t count, capacity;
    const InterpTraceEntry *follow;
    size_t follow_count;
    size_t capture_index;
    uint64_t base;      /* g_dirty_ram_insns_run when the trace started */
    uint64_t aborts;    /* g_dirty_ram_aborts then */
    int captured;
    InterpTraceState capture;
    uint32_t block_pc;  /* where the current block began */
    uint32_t depth;     /* runs in progress */
    uint32_t store_hash, store_count;
    void (*probe)(CPUState *, size_t);
} s_trace;

static inline uint32_t mix(uint32_t h, uint32_t v)
{
    h ^= v;
    h *= 0x01000193u; /* FNV-1a step on a whole word */
    return h ^ (h >> 15);
}

static uint32_t mix_bytes(uint32_t h, const void *p, size_t n)
{
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; i++)
        h = mix(h, b[i]);
    return h;
}

static void note_store(uint32_t width, uint32_t address, uint32_t value)
{
    s_trace.store_hash = mix(mix(mix(s_trace.store_hash, width), address), value);
    s_trace.store_count++;
}

static void store32(uint32_t address, uint32_t value)
{
    note_store(4, address, value);
    s_trace.write32(address, value);
}

static void store16(uint32_t address, uint32_t value)
{
    note_store(2, address, value);
    s_trace.write16(address, value);
}

static void store8(uint32_t address, uint32_t value)
{
    note_store(1, address, value);
    s_trace.write8(address, value);
}

/* Tags and executed-PC bits of the lines [from, to) covers. */
static void digest_range(uint32_t from, uint32_t to, uint32_t *icache, uint32_t *executed)
{
    uint32_t lo = from & ~15u, hi = (to + 15u) & ~15u;
    if (hi <= lo || hi - lo > RANGE_MAX_BYTES)
        hi = lo + RANGE_MAX_BYTES;
    uint32_t ih = 0x811C9DC5u, eh = 0x811C9DC5u;
    for (uint32_t a = lo; a != hi; a += 4) {
        ih = mix(ih, g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_WORDS - 1u)]);
        uint32_t p = a & 0x1FFFFFFFu;
        if (p < 0x200000u && (a & 31u) == 0)
            eh = mix(eh, g_dirty_ram_exec_pc_bitmap[p >> 7]);
    }
    for (uint32_t i = 0; i < PSX_PAGE_BITMAP_WORDS; i++)
        eh = mix(eh, g_dirty_ram_exec_page_bitmap[i]);
    *icache = ih;
    *executed = eh;
}

static uint32_t digest_whole(void)
{
    uint32_t h = mix_bytes(0x811C9DC5u, g_psx_icache_tv, sizeof g_psx_icache_tv);
    for (uint32_t i = 0; i < PSX_EXEC_PC_BITMAP_WORDS; i++)
        h = mix(h, g_dirty_ram_exec_pc_bitmap[i]);
    return h;
}

static void capture(const CPUState *cpu)
{
    InterpTraceState *s = &s_trace.capture;
    memcpy(s->gpr, cpu->gpr, sizeof s->gpr);
    s->hi = cpu->hi;
    s->lo = cpu->lo;
    s->sr = cpu->cop0[PSX_COP0_SR];
    s->cause = cpu->cop0[PSX_COP0_CAUSE];
    s->epc = cpu->cop0[14];
    s->badvaddr = cpu->cop0[8];
    s->muldiv_ready_cycle = cpu->muldiv_ready_cycle;
    memcpy(s->load_delay, cpu->load_delay, sizeof s->load_delay);
    s->stall_reg = cpu->stall_reg;
    s->prev_load_reg = cpu->prev_load_reg;
    s->pending_load_reg = cpu->pending_load_reg;
    s->pending_load_delay = cpu->pending_load_delay;
    memcpy(s->page_bitmap, g_dirty_ram_exec_page_bitmap, sizeof s->page_bitmap);
    s_trace.captured = 1;
}

/* Takes one entry; end is the first byte past the block's last word. */
static void take(CPUState *cpu, uint32_t pc, uint32_t end, uint32_t how)
{
    if (s_trace.probe)
        s_trace.probe(cpu, s_trace.count);
    if (s_trace.count == s_trace.capacity) {
        size_t n = s_trace.capacity ? s_trace.capacity * 2 : 4096;
        InterpTraceEntry *grown = (InterpTraceEntry *)realloc(s_trace.entries, n * sizeof *grown);
        if (!grown) {
            fprintf(stderr, "korvane: block trace: out of memory after %zu entries\n", s_trace.count);
            abort();
        }
        s_trace.entries = grown;
        s_trace.capacity = n;
    }
    InterpTraceEntry *e = &s_trace.entries[s_trace.count];
    memset(e, 0, sizeof *e);
    e->instructions = g_dirty_ram_insns_run - s_trace.base;
    e->cycles = psx_cycle_count + g_psx_cyc_batch;
    e->pc = pc;
    e->transfer_pc = cpu->pc;
    e->how = how;
    e->depth = s_trace.depth;
    e->block_pc = s_trace.block_pc;
    uint32_t h = mix_bytes(0x811C9DC5u, cpu->gpr, sizeof cpu->gpr);
    e->regs = mix(mix(h, cpu->hi), cpu->lo);
    h = mix_bytes(0x811C9DC5u, cpu->load_delay, sizeof cpu->load_delay);
    h = mix(mix(mix(h, cpu->stall_reg), cpu->prev_load_reg), cpu->pending_load_reg);
    h = mix(h, cpu->pending_load_delay);
    h = mix(mix(h, (uint32_t)cpu->muldiv_ready_cycle), (uint32_t)(cpu->muldiv_ready_cycle >> 32));
    e->books = mix(mix(h, (uint32_t)cpu->gte_ready_cycle), (uint32_t)(cpu->gte_ready_cycle >> 32));
    e->cop0 = mix(mix_bytes(0x811C9DC5u, cpu->cop0, sizeof cpu->cop0), (uint32_t)(g_dirty_ram_aborts - s_trace.aborts));
    digest_range(s_trace.block_pc, end, &e->icache, &e->executed);
    e->stores = s_trace.store_hash;
    e->store_count = s_trace.store_count;
    if (s_trace.count % WHOLE_EVERY == WHOLE_EVERY - 1)
        e->whole = digest_whole();
    if (s_trace.count == s_trace.capture_index)
        capture(cpu);
    s_trace.count++;
    s_trace.store_hash = 0x811C9DC5u;
    s_trace.store_count = 0;
    s_trace.block_pc = pc;
}

void interp_block_trace_note(CPUState *cpu, uint32_t next_pc)
{
    take(cpu, next_pc, next_pc, INTERP_TRACE_BLOCK_END);
}

static inline int runnable(uint32_t pc)
{
    return pc != 0 && (pc & 3u) == 0 && (pc & 0x1FFFFFFFu) < 0x200000u;
}

/* The reference path, stopped at each followed instruction count. A stop
** that overshot one (a call nested a run of its own) goes on quietly; the
** entries then disagree, and the comparison says where. */
static int run_reference_following(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap)
{
    for (;;) {
        uint64_t sub = limit;
        if (s_trace.count < s_trace.follow_count) {
            uint64_t target = s_trace.base + s_trace.follow[s_trace.count].instructions;
            if (target > g_dirty_ram_insns_run && target - start < limit)
                sub = target - start;
        }
        int why = interp_run_straight_reference(cpu, pc, start, sub, pump_gap);
        if (why != PSX_STRAIGHT_RECHECK || sub == limit || g_dirty_ram_insns_run - start >= limit ||
            !runnable(*pc))
            return why;
        if (s_trace.count < s_trace.follow_count &&
            s_trace.base + s_trace.follow[s_trace.count].instructions == g_dirty_ram_insns_run)
            take(cpu, *pc, *pc, INTERP_TRACE_BLOCK_END);
    }
}

/* The entry where a run returns. A transfer or a refusal leaves pc at the
** instruction that did it; a transfer's delay slot ran too. */
static void take_run_end(CPUState *cpu, uint32_t pc, int why)
{
    uint32_t end = pc + (why == PSX_STRAIGHT_TRANSFERRED ? 8u : why == PSX_STRAIGHT_REFUSED ? 4u : 0u);
    take(cpu, pc, end, (uint32_t)why);
}

int interp_block_trace_run(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap)
{
    uint32_t outer_block_pc = s_trace.block_pc;
    s_trace.block_pc = *pc;
    s_trace.depth++;
    int why;
    if (!interp_reference_mode())
        why = interp_decoded_run_straight(cpu, pc, start, limit, pump_gap);
    else if (s_trace.follow)
        why = run_reference_following(cpu, pc, start, limit, pump_gap);
    else
        why = interp_run_straight_reference(cpu, pc, start, limit, pump_gap);
    take_run_end(cpu, *pc, why);
    s_trace.depth--;
    s_trace.block_pc = outer_block_pc;
    return why;
}

/* Chained runs do not nest (the pump runs between them, outside any run),
** so one saved block start serves them. */
static uint32_t s_chain_outer_block_pc;

void interp_block_trace_chain_begin(uint32_t pc)
{
    s_chain_outer_block_pc = s_trace.block_pc;
    s_trace.block_pc = pc;
    s_trace.depth++;
}

void interp_block_trace_chain_end(CPUState *cpu, uint32_t pc, int why)
{
    take_run_end(cpu, pc, why);
    s_trace.depth--;
    s_trace.block_pc = s_chain_outer_block_pc;
}

int interp_block_trace_start(CPUState *cpu, const InterpTraceEntry *follow, size_t follow_count, size_t capture_index)
{
#ifdef KORVANE_INTERP_BLOCK_TRACE
    if (g_interp_trace_active || !cpu)
        return 0;
    s_trace.count = 0;
    s_trace.cpu = cpu;
    s_trace.write32 = cpu->write32;
    s_trace.write16 = cpu->write16;
    s_trace.write8 = cpu->write8;
    cpu->write32 = store32;
    cpu->write16 = store16;
    cpu->write8 = store8;
    s_trace.follow = follow;
    s_trace.follow_count = follow ? follow_count : 0;
    s_trace.capture_index = capture_index;
    s_trace.base = g_dirty_ram_insns_run;
    s_trace.aborts = g_dirty_ram_aborts;
    s_trace.captured = 0;
    s_trace.block_pc = 0;
    s_trace.depth = 0;
    s_trace.store_hash = 0x811C9DC5u;
    s_trace.store_count = 0;
    g_interp_trace_active = 1;
    return 1;
#else
    (void)cpu;
    (void)follow;
    (void)follow_count;
    (void)capture_index;
    return 0;
#endif
}

void interp_block_trace_stop(void)
{
    if (!g_interp_trace_active)
        return;
    g_interp_trace_active = 0;
    CPUState *cpu = s_trace.cpu;
    if (cpu->write32 == store32)
        cpu->write32 = s_trace.write32;
    if (cpu->write16 == store16)
        cpu->write16 = s_trace.write16;
    if (cpu->write8 == store8)
        cpu->write8 = s_trace.write8;
    s_trace.cpu = NULL;
    s_trace.follow = NULL;
    s_trace.follow_count = 0;
}

const InterpTraceEntry *interp_block_trace_entries(size_t *count)
{
    *count = s_trace.count;
    return s_trace.entries;
}

int interp_block_trace_captured(InterpTraceState *out)
{
    if (!s_trace.captured)
        return 0;
    *out = s_trace.capture;
    return 1;
}

void interp_block_trace_clear(void)
{
    interp_block_trace_stop();
    free(s_trace.entries);
    s_trace.entries = NULL;
    s_trace.count = s_trace.capacity = 0;
    s_trace.captured = 0;
}

void interp_block_trace_set_probe(void (*probe)(CPUState *cpu, size_t index))
{
    s_trace.probe = probe;
}

static int same_entry(const InterpTraceEntry *a, const InterpTraceEntry *b)
{
    return a->instructions == b->instructions && a->cycles == b->cycles && a->pc == b->pc &&
           a->transfer_pc == b->transfer_pc && a->how == b->how && a->depth == b->depth &&
           a->block_pc == b->block_pc && a->regs == b->regs && a->books == b->books && a->cop0 == b->cop0 &&
           a->icache == b->icache && a->executed == b->executed && a->stores == b->stores &&
           a->store_count == b->store_count && a->whole == b->whole;
}

size_t interp_block_trace_first_difference(const InterpTraceEntry *a, size_t a_count, const InterpTraceEntry *b,
                                           size_t b_count)
{
    size_t n = a_count < b_count ? a_count : b_count;
    for (size_t i = 0; i < n; i++)
        if (!same_entry(&a[i], &b[i]))
            return i;
    return a_count == b_count ? SIZE_MAX : n;
}

static const char *how_name(uint32_t how)
{
    switch (how) {
    case INTERP_TRACE_BLOCK_END: return "block end";
    case PSX_STRAIGHT_RECHECK: return "run stop";
    case PSX_STRAIGHT_TRANSFERRED: return "transfer";
    case PSX_STRAIGHT_REFUSED: return "refusal";
    case PSX_STRAIGHT_PUMP_DUE: return "pump due";
    default: return "?";
    }
}

void interp_block_trace_describe(const InterpTraceEntry *e, const InterpTraceState *state, char *out, size_t capacity)
{
    if (!capacity)
        return;
    int n = snprintf(out, capacity,
                     "block 0x%08X..0x%08X (%s, depth %u): instructions %llu, cycles %llu, transfer PC 0x%08X\n"
                     "  digests: regs %08X books %08X cop0 %08X icache %08X executed %08X stores %08X (%u) "
                     "whole %08X\n",
                     e->block_pc, e->pc, how_name(e->how), e->depth, (unsigned long long)e->instructions,
                     (unsigned long long)e->cycles, e->transfer_pc, e->regs, e->books, e->cop0, e->icache,
                     e->executed, e->stores, e->store_count, e->whole);
    if (!state || n < 0 || (size_t)n >= capacity)
        return;
    size_t at = (size_t)n;
    for (int r = 0; r < 32 && at < capacity; r++) {
        n = snprintf(out + at, capacity - at, "%sr%-2d %08X%s", r % 8 == 0 ? "  " : " ", r, state->gpr[r],
                     r % 8 == 7 ? "\n" : "");
        if (n < 0)
            return;
        at += (size_t)n;
    }
    if (at >= capacity)
        return;
    snprintf(out + at, capacity - at,
             "  hi %08X lo %08X sr %08X cause %08X epc %08X badvaddr %08X muldiv ready %llu\n"
             "  stall r%u prev load r%u pending load r%u (delay %u)\n",
             state->hi, state->lo, state->sr, state->cause, state->epc, state->badvaddr,
             (unsigned long long)state->muldiv_ready_cycle, state->stall_reg, state->prev_load_reg,
             state->pending_load_reg, state->pending_load_delay);
}
