/* dispatch_loop.cpp: the dispatch loop that turns transfer PCs into calls.
** Owns: one loop body shared by every backend (each backend's dispatch and
** call-dispatch functions run it with their own table and windows), the
** dispatch depth, the call-bail unwinding and their counters.
** Leaves to others: what runs at an address (the BIOS tables, the RAM code
** path in dirty_ram_dispatch.cpp), the interrupt check (core/).
**
** For each address, in order: per-dispatch hook; high-level BIOS hook; the
** kernel's A0/B0/C0 vector stubs; the RAM code path for changed game text or
** the shell window; the BIOS table (kernel rows only while blessed); the RAM
** code path again; the unknown-target report. Then the post-step decides
** whether to continue, finish a call, or unwind a call bail.
*/
#include "dispatch/dispatch_loop.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/fntrace.h"
#include "dispatch/interpreter_hooks.h"
#include "dispatch/kernel_bless.h"
#include "dispatch/dispatch_peer_hooks.h"
#include "debug/hooks.h"

int g_psx_dispatch_depth;
uint64_t g_dispatch_static_hits;
int (*g_psx_bios_hle_hook)(CPUState *cpu, uint32_t physical_address);

enum { T0 = 8 };

static inline int same_phys(uint32_t a, uint32_t b)
{
    return ((a ^ b) & 0x1FFFFFFFu) == 0;
}

static inline int in_window(uint32_t a, uint32_t lo, uint32_t hi)
{
    return a >= lo && a < hi;
}

static inline int in_scratchpad(uint32_t a)
{
    uint32_t p = a & 0x1FFFFFFFu;
    return p >= 0x1F800000u && p <= 0x1F8003FFu;
}

static const PsxBiosDispatchEntry *find_row(const PsxDispatchLoopConfig *c, uint32_t t)
{
    uint32_t lo = 0, hi = c->table_rows;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t a = c->table[mid].address;
        if (t < a)
            hi = mid;
        else if (t > a)
            lo = mid + 1;
        else
            return &c->table[mid];
    }
    return 0;
}

/* The kernel's A0/B0/C0 stubs (LUI t0; ADDIU t0, t0; JR t0; NOP) run
** directly: four charged instructions and a jump. 1 when taken. */
static int vector_stub(CPUState *cpu, uint32_t pc, uint32_t p)
{
    if (p != 0xA0u && p != 0xB0u && p != 0xC0u)
        return 0;
    uint32_t w0 = cpu->read32(p), w1 = cpu->read32(p + 4);
    uint32_t w2 = cpu->read32(p + 8), w3 = cpu->read32(p + 12);
    if ((w0 >> 16) != 0x3C08u || (w1 >> 16) != 0x2508u || w2 != 0x01000008u || w3 != 0)
        return 0;
    psx_icache_fetch(cpu, pc);
    psx_cyc_step(cpu, 1u << T0);
    psx_cyc_step(cpu, 1u << T0);
    psx_cyc_step(cpu, 1u << T0);
    psx_cyc_step(cpu, 0);
    cpu->gpr[T0] = (w0 << 16) + (uint32_t)(int32_t)(int16_t)w1;
    cpu->pc = cpu->gpr[T0];
    return 1;
}

static void run_one(const PsxDispatchLoopConfig *c, CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    uint32_t p = pc & 0x1FFFFFFFu;
    fntrace_record(cpu, pc);
    cpu->pc = 0;

    if (g_psx_bios_hle_hook && g_psx_bios_hle_hook(cpu, p)) {
        cpu->pc = cpu->gpr[31];
        return;
    }
    if (vector_stub(cpu, pc, p))
        return;

    int started = fntrace_is_game_started();
    int shell = in_window(p, c->shell_lo, c->shell_hi);
    int text = psx_game_address_in_text(pc);
    if ((started && shell) || (!started && shell && text && dirty_ram_text_native_ok(p)) ||
        (text && dirty_ram_is_dirty(p))) {
        if (dirty_ram_dispatch(cpu, pc, return_pc))
            return;
    }

    uint32_t t;
    uint32_t ram_pc = pc; /* where the RAM path runs this instruction */
    if ((pc & 0x1F800000u) == 0) {
        t = pc & 0x1FFFFFu;
        if (in_window(t, c->shell_lo, c->shell_hi))
            t = t - c->shell_lo + c->shell_rom;
    } else {
        t = p;
        if (in_window(t, c->kernel_rom_lo, c->kernel_rom_hi)) {
            t = t - c->kernel_rom_lo + c->kernel_ram_lo;
            ram_pc = (pc & 0xE0000000u) | t;
        }
    }
    const PsxBiosDispatchEntry *row = find_row(c, t);
    if (row && in_window(t, c->kernel_ram_lo, c->kernel_ram_hi) && !psx_kernel_bless_dispatchable(t))
        row = 0;
    if (row && row->fn) {
        g_debug_current_func_addr = t;
        debug_server_trace_dispatch(t);
        row->fn(cpu);
        g_dispatch_static_hits++;
        return;
    }
    /* The RAM path runs again here whether or not it ran above. A kernel ROM
    ** address stands for the same instruction of the kernel's RAM copy, so
    ** a refused kernel row runs there. */
    if (!dirty_ram_dispatch(cpu, ram_pc, return_pc))
        psx_unknown_dispatch(cpu, pc, t);
}

/* A call bail: a nested loop returns with the flag still set so that every
** enclosing call dispatch unwinds too (1); the outermost loop absorbs it and
** goes on at the transfer PC (0). */
static int unwind_bail(int d0)
{
    if (d0 != 0) {
        g_psx_dispatch_depth--;
        return 1;
    }
    g_psx_bail_flattened++;
    g_psx_call_bail = 0;
    return 0;
}

static void loop(const PsxDispatchLoopConfig *c, CPUState *cpu, uint32_t pc, int is_call, uint32_t return_pc)
{
    int d0 = g_psx_dispatch_depth;
    g_psx_dispatch_depth++;
    uint32_t s0 = cpu->gpr[29];

    for (;;) {
        run_one(c, cpu, pc, is_call ? return_pc : 0);
        psx_rfe_escape_check(cpu);

        if (g_psx_call_bail) {
            if (is_call && same_phys(cpu->pc, return_pc) && cpu->gpr[29] == s0) {
                g_psx_bail_resolved++;
                g_psx_call_bail = 0;
                goto finish;
            }
            if (unwind_bail(d0))
                return;
            pc = cpu->pc;
            continue;
        }
        if (cpu->pc != 0) {
            if (is_call && cpu->pc == return_pc) {
                uint32_t sp = cpu->gpr[29];
                if (in_scratchpad(s0) != in_scratchpad(sp) && same_phys(cpu->gpr[31], return_pc))
                    goto finish;
                if (sp == s0)
                    goto finish;
            }
            pc = cpu->pc;
            continue;
        }
        if (!is_call) {
            g_psx_dispatch_depth--;
            if (d0 == 0)
                psx_check_interrupts(cpu);
            return;
        }
        /* A call whose guest code ended without a target. */
        if (cpu->gpr[29] == s0 && same_phys(cpu->gpr[31], return_pc))
            goto finish;
        g_psx_bail_first++;
        g_psx_call_bail = 1;
        cpu->pc = cpu->gpr[31];
        if (unwind_bail(d0))
            return;
        pc = cpu->pc;
    }

finish:
    cpu->pc = 0;
    g_psx_dispatch_depth--;
    if (d0 != 0)
        return;
    psx_check_interrupts_at(cpu, return_pc);
    if (same_phys(cpu->pc, return_pc))
        cpu->pc = 0;
}

void psx_dispatch_loop_run(const PsxDispatchLoopConfig *config, CPUState *cpu, uint32_t pc)
{
    loop(config, cpu, pc, 0, 0);
}

void psx_dispatch_loop_call(const PsxDispatchLoopConfig *config, CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    loop(config, cpu, pc, 1, return_pc);
}
