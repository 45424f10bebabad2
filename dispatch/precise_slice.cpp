/* precise_slice.cpp: precise interpreter slices at translated block starts.
**
** Translated code charges a block's time up front and polls interrupts only
** before transfers, so an event due inside a long block is seen late. When
** that would happen (or always, on request) the block is interpreted from its
** first instruction with an interrupt check at every boundary, until control
** reaches a PC with its own dispatch-table row, leaves the game text or
** enters dirty RAM; the dispatch loop then continues from there.
*/
#include "dispatch/precise_slice.h"

#include "core/exceptions.h"
#include "core/interrupts.h"
#include "debug/hooks.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/exception_dispatch_state.h"
#include "dispatch/interpreter.h"
#include "dispatch/interpreter_hooks.h"

#include <stdlib.h>

// Decides at a translated block's start whether to interpret it, and does so with interrupts taken
// between instructions. psx_slice_block_impl is the way in: 0 means no slice ran and the CPU state
// was left alone, 1 means the slice ran and cpu->pc holds the address to go on from. run_slice
// steps the interpreter and passes each deliverable interrupt through deliver, which chooses the
// next PC. The globals describe the latest slice, except the fired and taken counts, which add up
// until the test reset.
uint64_t g_slice_fired, g_slice_irq_taken;
int g_slice_entry_deliverable;
uint32_t g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn;
uint32_t g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
uint32_t g_slice_exit_pc, g_slice_exit_iter;
int g_slice_exit_reason, g_slice_exit_want, g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text;

// -1 means not read yet; read_switches stores only values of 0 or more, so each variable is parsed
// once until a reset.
static int s_slice_always = -1;
static int s_slice_margin = -1;

static int env_first_is_one(const char *name)
{
    const char *v = getenv(name);
    // Only the first character counts: "1" and "10" turn a switch on, while "0", "yes" and an
    // unset variable leave it off.
    return v && v[0] == '1';
}

static void read_switches(void)
{
    if (s_slice_always < 0)
        s_slice_always = env_first_is_one("PSX_PRECISE_ALWAYS");
    if (s_slice_margin < 0) {
        const char *v = getenv("PSX_PRECISE_MARGIN");
        long m = v ? strtol(v, NULL, 10) : 0;
        // Clamped to 0..0x7FFFFFFF: a negative margin kept as it is would look unread and be
        // parsed again at every block.
        s_slice_margin = m < 0 ? 0 : (m > 0x7FFFFFFF ? 0x7FFFFFFF : (int)m);
    }
}

void psx_precise_slice_init_from_env(void)
{
    g_psx_precise_slice = env_first_is_one("PSX_PRECISE_SLICE");
}

void psx_precise_slice_test_reset(void)
{
    g_psx_precise_slice = 0;
    s_slice_always = s_slice_margin = -1;
    g_slice_fired = g_slice_irq_taken = 0;
    g_slice_entry_deliverable = 0;
    g_slice_last_block = g_slice_last_first_pc = g_slice_last_first_insn = 0;
    g_slice_last_committed = g_slice_last_istat = g_slice_last_imask = g_slice_last_sr = 0;
    g_slice_exit_pc = g_slice_exit_iter = 0;
    g_slice_exit_reason = g_slice_exit_want = g_slice_exit_dispatchable = g_slice_exit_dirty = 0;
    g_slice_exit_in_text = 0;
}

static int deliverable(const CPUState *cpu)
{
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    uint32_t sw = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u;
    // A hardware interrupt needs SR bit 10, a software one its own mask bit in 0x300, and both
    // need SR bit 0. With i_stat & i_mask nonzero, SR 0x401 delivers but 0x400 does not.
    return ((i_stat & i_mask) || sw) && !psx_get_in_exception() && (sr & 1u) && ((sr & 0x400u) || sw);
}

/* A place translated code can be entered at, or one the slice must not run
** (outside the game text, dirty RAM). */
static int slice_stops_at(uint32_t pc)
{
    // The dirty RAM lookup takes the address without its segment bits, so 0x80010000 is looked up
    // as 0x00010000; the other two take pc as it is.
    return !psx_game_address_in_text(pc) || dirty_ram_is_dirty(pc & 0x1FFFFFFFu) || psx_game_is_function_entry(pc);
}

/* An interrupt check at the boundary before pc; returns where to go on. */
static uint32_t deliver(CPUState *cpu, uint32_t pc)
{
    uint32_t saved_site = g_cosim_dirty_pump_site;
    cpu->pc = pc;
    g_dirty_safe_resume_pc = pc;
    g_cosim_dirty_pump_site = 7;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    // Recorded before the check, so these show the state that made the interrupt deliverable.
    g_slice_last_committed = pc;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = saved_site;
    g_slice_irq_taken++;
    // A zero cpu->pc after the check names no new target, so execution goes on at the interrupted
    // pc.
    if (cpu->pc == 0) {
        if (pc)
            g_async_rfe_fire_count++;
        return pc;
    }
    return cpu->pc;
}

static void set_exit(int reason, uint32_t pc, uint32_t iter)
{
    // The first reason stands until run_slice clears it for the next slice.
    if (g_slice_exit_reason != PSX_SLICE_EXIT_NONE)
        return;
    g_slice_exit_reason = reason;
    g_slice_exit_pc = pc;
    g_slice_exit_iter = iter;
}

static void run_slice(CPUState *cpu, uint32_t block_pc)
{
    g_slice_fired++;
    int saved_precise = g_precise_mode, saved_active = g_dirty_interp_active, saved_phase = g_exec_phase.load(std::memory_order_relaxed);
    // While this is set psx_slice_block_impl returns 0, so no slice starts inside another.
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase.store(1, std::memory_order_relaxed);
    cpu->pc = block_pc;
    g_slice_last_block = g_slice_last_first_pc = block_pc;
    g_slice_last_first_insn = interp_fetch_word(block_pc & 0x1FFFFFFFu);
    g_slice_exit_reason = PSX_SLICE_EXIT_NONE;
    g_slice_exit_dirty = dirty_ram_is_dirty(block_pc & 0x1FFFFFFFu);
    g_slice_exit_in_text = psx_game_address_in_text(block_pc);

    uint32_t pc = block_pc;
    uint32_t i = 0;
    int took_irq = 0;
    for (;;) {
        // Catches an interrupt already due before the first instruction. After a delivery below,
        // took_irq skips this test once, so one instruction runs before the next delivery.
        if (!took_irq && deliverable(cpu)) {
            pc = deliver(cpu, pc);
            if (slice_stops_at(pc)) {
                set_exit(PSX_SLICE_EXIT_DISPATCHABLE, pc, i);
                break;
            }
            if (i >= PSX_SLICE_MAX_INSNS - 1) {
                set_exit(PSX_SLICE_EXIT_LIMIT, pc, i);
                break;
            }
        }
        took_irq = 0;
        // Cleared each time so that the flag speaks for this instruction alone. On a refusal pc
        // has not advanced, so the slice ends on the refused instruction itself, which i already
        // counts.
        g_unsupported_seen = 0;
        uint32_t next = pc + 4;
        int transferred = exec_one_fetched(cpu, pc, interp_fetch_word(pc & 0x1FFFFFFFu), &next);
        i++;
        if (g_unsupported_seen) {
            set_exit(PSX_SLICE_EXIT_REFUSED, pc, i);
            break;
        }
        pc = transferred ? cpu->pc : next;
        if (deliverable(cpu)) {
            pc = deliver(cpu, pc);
            took_irq = 1;
            if (g_psx_call_bail) {
                set_exit(PSX_SLICE_EXIT_CALL_BAIL, pc, i);
                break;
            }
        }
        cpu->pc = pc;
        if (g_psx_call_bail) {
            set_exit(PSX_SLICE_EXIT_CALL_BAIL, pc, i);
            break;
        }
        // Tested only after a transfer or a delivery; straight-line code runs on past such an
        // address. block_pc is not tested beforehand, since a start with its own row would end the
        // slice at once.
        if ((transferred || took_irq) && slice_stops_at(pc)) {
            set_exit(PSX_SLICE_EXIT_DISPATCHABLE, pc, i);
            break;
        }
        if (i >= PSX_SLICE_MAX_INSNS) {
            set_exit(PSX_SLICE_EXIT_LIMIT, pc, i);
            break;
        }
    }
    cpu->pc = pc;
    // Sampled again at the final pc, replacing the values taken at entry; want tells whether an
    // interrupt is still waiting.
    g_slice_exit_want = deliverable(cpu);
    g_slice_exit_dispatchable = psx_game_is_function_entry(pc);
    g_slice_exit_dirty = dirty_ram_is_dirty(pc & 0x1FFFFFFFu);
    g_slice_exit_in_text = psx_game_address_in_text(pc);
    g_precise_mode = saved_precise;
    g_dirty_interp_active = saved_active;
    g_exec_phase.store(saved_phase, std::memory_order_relaxed);
}

int psx_slice_block_impl(CPUState *cpu, uint32_t block_pc, uint32_t instruction_count, uint32_t force)
{
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception())
        return 0;
    read_switches();
    uint32_t dt = cycles_to_next_event();
    uint64_t d = (uint64_t)instruction_count + (uint64_t)s_slice_margin;
    int want = deliverable(cpu);
    // With margin 0 and the next event 20 cycles away, a block of 19 instructions stays translated
    // and one of 20 is sliced.
    if (!want && !force && !s_slice_always && d < dt)
        return 0;
    g_slice_entry_deliverable = want;
    run_slice(cpu, block_pc);
    return 1;
}
