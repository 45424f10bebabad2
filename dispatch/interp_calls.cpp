/* interp_calls.cpp: calls made by interpreted guest code.
** Owns: the call protocol that settles an interpreted JAL/JALR once its delay
** slot ran — translated callee, native overlay callee, interpreted callee or
** a call dispatch — the call contract check and the return-boundary pump.
** Leaves to others: the dispatch loop that unwinds a call bail
** (dispatch_loop.cpp), the interrupt check (core/).
**
** Translated and native callees run as host calls; afterwards the contract
** must hold the way a MIPS call returns: the stack pointer is back at its
** value before the call and R31 holds the return address. A callee that
** breaks it raises the call bail, which the dispatch loop unwinds to R31.
*/
#include "dispatch/interp_calls.h"
#include "dispatch/interpreter_internal.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/dispatch_peer_hooks.h"
#include "dispatch/bios_registry.h"
#include "dispatch/xprobe.h"
#include "debug/hooks.h"

int g_mixed_depth;
int g_nl_exit_code;

static inline int same_phys(uint32_t a, uint32_t b)
{
    return ((a ^ b) & 0x1FFFFFFFu) == 0;
}

static void raise_bail(CPUState *cpu, uint32_t return_pc, uint32_t sp_before)
{
    g_psx_bail_first++;
    g_psx_call_bail = 1;
    psx_bail_record(return_pc, sp_before, cpu->gpr[31], cpu->gpr[29]);
    cpu->pc = cpu->gpr[31];
}

/* *refused is set when target is a game function whose bytes changed. */
static int enter_compiled(CPUState *cpu, uint32_t target, int *refused)
{
    dirty_ram_site_note_reentry(target);
    if (!psx_game_text_native_ok(target)) {
        *refused = psx_game_address_in_text(target) && psx_game_find_row(target) >= 0;
        return 0;
    }
    g_mixed_depth++;
    ls_func_enter(target, cpu);
    int saved_phase = g_exec_phase.load(std::memory_order_relaxed);
    g_exec_phase.store(3, std::memory_order_relaxed);
    int ran = psx_dispatch_game_compiled(cpu, target);
    g_exec_phase.store(saved_phase, std::memory_order_relaxed);
    ls_func_exit(target, cpu, ran);
    g_mixed_depth--;
    return ran;
}

int interp_enter_compiled(CPUState *cpu, uint32_t target)
{
    int refused = 0;
    return enter_compiled(cpu, target, &refused);
}

int psx_call_contract(CPUState *cpu, uint32_t return_pc, uint32_t sp_before)
{
    if (g_psx_call_bail) {
        if (same_phys(cpu->pc, return_pc) && cpu->gpr[29] == sp_before) {
            g_psx_bail_resolved++;
            g_psx_call_bail = 0;
            cpu->pc = 0;
            return 0;
        }
        return 1;
    }
    if (cpu->gpr[29] == sp_before && same_phys(cpu->gpr[31], return_pc))
        return 0;
    raise_bail(cpu, return_pc, sp_before);
    return 1;
}

/* The boundary rule shared by the pump and the tail of a non-local call:
** 1 when control must go elsewhere (cpu->pc says where), 0 to continue at P. */
static int boundary(CPUState *cpu, uint32_t resume_pc, uint32_t site)
{
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    if (!psx_interrupts_checked_at_current_cycle(resume_pc)) {
        uint32_t saved_resume = g_dirty_safe_resume_pc;
        uint32_t saved_site = g_cosim_dirty_pump_site;
        g_dirty_safe_resume_pc = resume_pc;
        g_cosim_dirty_pump_site = site;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = saved_resume;
        g_cosim_dirty_pump_site = saved_site;
    }
    if (g_psx_call_bail)
        return 1;
    if (cpu->pc == 0 && resume_pc != 0)
        g_async_rfe_fire_count++;
    else if (!same_phys(cpu->pc, resume_pc))
        return 1;
    return 0;
}

int dirty_ram_pump_boundary(CPUState *cpu, uint32_t resume_pc, uint32_t site)
{
    if (boundary(cpu, resume_pc, site))
        return 1;
    cpu->pc = resume_pc;
    return 0;
}

/* After a callee (translated, native or dispatched) returned without a
** transfer: continue after the delay slot unless the return-boundary pump
** redirects. */
static int continue_after_call(CPUState *cpu, uint32_t return_pc, uint32_t *next)
{
    cpu->pc = return_pc;
    if (dirty_ram_pump_boundary(cpu, return_pc, 5))
        return 1;
    cpu->pc = 0;
    *next = return_pc;
    return 0;
}

int dispatch_nonlocal_call(CPUState *cpu, uint32_t target, uint32_t return_pc, uint32_t *next)
{
    cpu->pc = 0;
    int saved_phase = g_exec_phase.load(std::memory_order_relaxed);
    g_exec_phase.store(3, std::memory_order_relaxed);
    psx_dispatch_call(cpu, target, return_pc);
    g_exec_phase.store(saved_phase, std::memory_order_relaxed);
    if (g_psx_call_bail || cpu->pc != 0) {
        g_nl_exit_code = g_psx_call_bail ? 11 : 12;
        return 1;
    }
    g_nl_exit_code = 13;
    return continue_after_call(cpu, return_pc, next);
}

int interp_call_target_plain(uint32_t target)
{
    return target != XPROBE_SITE_A954 && (target & 0x1FFFFFFFu) >= 0x10000u && psx_game_find_row(target) < 0;
}

int interp_call_goes_in_place(uint32_t target)
{
    if (g_precise_mode || g_ls_replay_active)
        return 1; /* settled by going on at the target */
    const uint32_t phys = target & 0x1FFFFFFFu;
    if (overlay_loader_is_active() || phys >= 0x200000u || !dirty_ram_is_dirty(phys))
        return 0;
    const uint32_t w = fetch_word(phys);
    return w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && dirty_ram_word_looks_decodable(w);
}

/* *path: how the call was settled, the exit code of the call/return watch. */
static int settle(CPUState *cpu, uint32_t pc, uint32_t target, int is_jalr, uint32_t rd, uint32_t *next,
                  uint32_t *path)
{
    uint32_t sp_before = cpu->gpr[29];
    uint32_t return_pc = pc + 8;
    int checks_contract = !is_jalr || rd == 0 || rd == 31;

    if (g_precise_mode || g_ls_replay_active) {
        *path = 1;
        cpu->pc = target;
        return 1;
    }

    int refused = 0;
    cpu->pc = 0;
    if (enter_compiled(cpu, target, &refused)) {
        *path = g_psx_call_bail ? 2 : 3;
        if (g_psx_call_bail || cpu->pc != 0)
            return 1;
        *path = 4;
        if (!is_jalr) {
            if (cpu->gpr[29] != sp_before || !same_phys(cpu->gpr[31], return_pc)) {
                raise_bail(cpu, return_pc, sp_before);
                return 1;
            }
        } else if (checks_contract && psx_call_contract(cpu, return_pc, sp_before)) {
            return 1;
        }
        int redirected = continue_after_call(cpu, return_pc, next);
        *path = redirected ? 0x105 : 5;
        return redirected;
    }

    cpu->pc = 0;
    if (overlay_loader_call_native(cpu, target)) {
        *path = g_psx_call_bail ? 7 : 8;
        if (g_psx_call_bail || cpu->pc != 0)
            return 1;
        *path = 9;
        if (checks_contract && psx_call_contract(cpu, return_pc, sp_before))
            return 1;
        int redirected = continue_after_call(cpu, return_pc, next);
        *path = redirected ? 0x10A : 10;
        return redirected;
    }

    /* A changed game function is interpreted in place like dirty code; a
    ** call dispatch would nest one host loop per guest call level. */
    uint32_t phys = target & 0x1FFFFFFFu;
    if (phys >= 0x10000u && (refused || dirty_ram_is_dirty(phys))) {
        *path = 14;
        if (is_jalr) {
            cpu->pc = target;
            return 1;
        }
        uint32_t w = fetch_word(phys);
        if (phys < 0x200000u && w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && dirty_ram_word_looks_decodable(w)) {
            cpu->pc = target;
            return 1;
        }
    }
    int ended = dispatch_nonlocal_call(cpu, target, return_pc, next);
    *path = (uint32_t)g_nl_exit_code + (ended && g_nl_exit_code == 13 ? 0x100u : 0u);
    return ended;
}

int interp_settle_call(CPUState *cpu, uint32_t pc, uint32_t target, int is_jalr, uint32_t rd, uint32_t *next)
{
    uint64_t watched = is_jalr ? callret_begin(cpu, pc, target) : 0;
    uint32_t path = 0;
    int result = settle(cpu, pc, target, is_jalr, rd, next, &path);
    if (watched)
        callret_end(cpu, watched, path);
    return result;
}
