/* overlay_service_table.cpp: the one OverlayServiceTable handed to every
** native overlay library, and the callbacks of the table that belong to the
** loader: guest calls, the interrupt-check wrappers and bad-entry reports.
** A library cannot resolve symbols of the executable, so every runtime entry
** point that generated code calls directly reaches it through this table, in
** a slot order fixed by the library interface version.
*/
#include "dispatch/overlay_library.h"

#include "core/cycles.h"
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/scheduler.h"
#include "debug/hooks.h"
#include "dispatch/bios_registry.h"
#include "dispatch/interpreter_hooks.h"
#include "dispatch/interpreter_internal.h"
#include "dispatch/xprobe.h"
#include "enhance/ws_native_hooks.h"

#include <string.h>

// Fills one static table of function and data addresses for native code, and implements the
// callbacks that need loader state. A guest call gets probe notes and a phase change around
// psx_dispatch_call. An interrupt check goes first through check_allowed, which reads and updates
// the shared policy s_irq, and only then to the core's own check. Bad-entry reports are latched in
// s_bad_entry until a caller collects them. overlay_service_table_fill must run before the table
// is used, since the slots start out null.
#define PHYS_MASK 0x1FFFFFFFu
#define SR_IEC 0x1u
#define SR_IM2 0x400u
#define IRQ_CDROM_BIT 0x4u

// All five hooks travel through the single slot 43, so the order and signatures of these members
// are as much a part of the library interface as the slot numbers.
typedef struct PgxpHookTable {
    void (*load)(CPUState *, uint32_t, uint32_t, uint32_t);
    void (*store)(CPUState *, uint32_t, uint32_t, uint32_t);
    void (*alu)(CPUState *, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*muldiv)(CPUState *, uint32_t, uint32_t, uint32_t);
    void (*cop2)(CPUState *, uint32_t, uint32_t, uint32_t);
} PgxpHookTable;

static const PgxpHookTable s_pgxp_hooks = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv,
                                           psx_pgxp_cop2};

static OverlayServiceTable s_table;
static OverlayIrqPolicy s_irq = {0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

static struct {
    uint32_t owner;
    uint32_t pc;
    uint64_t count;
    int flag;
} s_bad_entry;

/* Slot 3: the loader's own copy of the inline helper. */
static void service_advance_cycles(uint32_t n)
{
    psx_advance_cycles(n);
}

template <typename F>
static void *slot_fn(F *fn)
{
    return reinterpret_cast<void *>(fn);
}

void overlay_service_table_fill(void)
{
    void **s = s_table.slot;
    s[0] = slot_fn(overlay_dispatch_call_probed);
    s[1] = slot_fn(overlay_ci_wrapper);
    s[2] = slot_fn(overlay_ci_at_wrapper);
    s[3] = slot_fn(service_advance_cycles);
    s[4] = slot_fn(gte_execute);
    s[5] = slot_fn(psx_syscall);
    s[6] = slot_fn(psx_unknown_dispatch);
    s[7] = nullptr;
    s[8] = slot_fn(psx_restore_state_escape);
    // Slots 9 to 11 hold addresses of variables, not functions, so native code reaches the
    // runtime's own bail state through them.
    s[9] = &g_psx_call_bail;
    s[10] = &g_psx_bail_first;
    s[11] = &g_psx_bail_resolved;
    s[12] = slot_fn(psx_ws_backdrop_x);
    s[13] = slot_fn(psx_ws_x_margin);
    s[14] = slot_fn(psx_ws_sprite_tag);
    s[15] = slot_fn(psx_ws_backdrop_value);
    s[16] = slot_fn(psx_native_bad_entry);
    s[17] = slot_fn(psx_cyc_load_word_slow);
    s[18] = slot_fn(psx_cyc_load_half_slow);
    s[19] = slot_fn(psx_cyc_load_byte);
    s[20] = slot_fn(psx_cyc_lwc2_read);
    s[21] = slot_fn(psx_icache_fetch_fn);
    s[22] = slot_fn(psx_muldiv_set);
    s[23] = slot_fn(psx_muldiv_stall);
    s[24] = slot_fn(psx_mult_latency_s);
    s[25] = slot_fn(psx_mult_latency_u);
    s[26] = slot_fn(psx_gte_stall);
    s[27] = slot_fn(psx_gte_read);
    s[28] = slot_fn(psx_slice_block_impl);
    s[29] = slot_fn(gte_read_data);
    s[30] = slot_fn(gte_read_ctrl);
    s[31] = slot_fn(gte_write_data);
    s[32] = slot_fn(gte_write_ctrl);
    s[33] = slot_fn(psx_rfe_mark_escape);
    s[34] = slot_fn(psx_ws_player_x_bound);
    s[35] = slot_fn(gte_precision_store_word);
    s[36] = slot_fn(psx_ws_depth_bound);
    s[37] = slot_fn(psx_ws_plane_nx);
    s[38] = slot_fn(psx_ws_xclip_bound);
    s[39] = slot_fn(psx_ws_cull_keep_result);
    s[40] = slot_fn(psx_ws_aspect_cone_result);
    s[41] = slot_fn(psx_ws_angle_widen);
    s[42] = slot_fn(psx_game_text_native_ok);
    s[43] = const_cast<PgxpHookTable *>(&s_pgxp_hooks);
}

const OverlayServiceTable *overlay_service_table(void)
{
    return &s_table;
}

/* ---- Guest calls ------------------------------------------------------- */

void overlay_dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t return_pc)
{
    dirty_ram_xprobe_call_note(cpu, target, return_pc, 0);
    // The phase is saved and put back rather than set to a fixed value, so nested calls each
    // restore what they found.
    int saved = g_exec_phase.load(std::memory_order_relaxed);
    g_exec_phase.store(3, std::memory_order_relaxed);
    psx_dispatch_call(cpu, target, return_pc);
    g_exec_phase.store(saved, std::memory_order_relaxed);
    dirty_ram_xprobe_call_note(cpu, target, return_pc, 1);
}

// Only the newest owner and pc are kept, while count grows with each report, so several reports
// between two readings leave one address pair but the full total.
void psx_native_bad_entry(CPUState *cpu, uint32_t owner, uint32_t pc)
{
    s_bad_entry.owner = owner;
    s_bad_entry.pc = pc;
    s_bad_entry.count++;
    s_bad_entry.flag = 1;
}

void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *pc, uint64_t *count)
{
    if (owner)
        *owner = s_bad_entry.owner;
    if (pc)
        *pc = s_bad_entry.pc;
    if (count)
        *count = s_bad_entry.count;
}

int overlay_loader_take_bad_entry_flag(void)
{
    int f = s_bad_entry.flag;
    s_bad_entry.flag = 0;
    return f;
}

/* ---- Interrupt checks from native code --------------------------------- */

void overlay_service_reset(void)
{
    memset(&s_bad_entry, 0, sizeof s_bad_entry);
    memset(&s_irq, 0, sizeof s_irq);
    // check_allowed reads 0 as a pass made at cycle 0, so after the memset this must go back to
    // -1, meaning no pass yet.
    s_irq.last_pass_cycle = -1;
}

OverlayIrqPolicy *overlay_irq_policy(void)
{
    return &s_irq;
}

/* Steps 1-4 of the policy: 1 when the check goes on. */
static int check_allowed(CPUState *cpu)
{
    if (s_irq.unit_depth >= 1) {
        s_irq.skip_unit++;
        return 0;
    }
    // The shadow comparison is tested first, so call_count stands still while one runs. Under
    // suppress, a rate_limit of 4 stops calls 1 to 3 and lets the 4th go on; a rate_limit of 0
    // stops them all. The CD-ROM clause needs an exact match: pending 0x4 is stopped, 0x5 is not.
    if (s_irq.shadow_active ||
        (s_irq.suppress && (s_irq.rate_limit == 0 || ++s_irq.call_count % s_irq.rate_limit != 0)) ||
        (s_irq.cdrom_only_suppress && (i_stat & i_mask) == IRQ_CDROM_BIT)) {
        s_irq.skip_suppressed++;
        return 0;
    }
    if (s_irq.budget_cycles != 0) {
        // With a budget of 1000 and a last pass at 5000, cycle 5600 is skipped and 6000 passes.
        // The subtraction is unsigned, so a cycle count set back below the last pass wraps to a
        // huge value and passes.
        if (s_irq.last_pass_cycle >= 0 && psx_cycle_count - (uint64_t)s_irq.last_pass_cycle < s_irq.budget_cycles) {
            s_irq.skip_suppressed++;
            return 0;
        }
        // The pass is noted before the remaining tests, so a call that then finds nothing pending
        // still starts a new budget period.
        s_irq.last_pass_cycle = (int64_t)psx_cycle_count;
    }
    if ((i_stat & i_mask) == 0) {
        s_irq.skip_nothing_pending++;
        return 0;
    }
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!(sr & SR_IEC) || !(sr & SR_IM2)) {
        s_irq.skip_status++;
        return 0;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        s_irq.skip_not_needed++;
        return 0;
    }
    s_irq.entered++;
    return 1;
}

void overlay_ci_wrapper(CPUState *cpu)
{
    if (!check_allowed(cpu))
        return;
    int deferred = s_irq.cdrom_defer && (i_stat & IRQ_CDROM_BIT);
    // The CD-ROM bit is hidden only while the check runs and is put back by OR, so the request is
    // delayed, not lost, and the other bits keep what the check made of them.
    if (deferred)
        i_stat &= ~IRQ_CDROM_BIT;
    psx_check_interrupts(cpu);
    if (deferred)
        i_stat |= IRQ_CDROM_BIT;
}

/* The resume point returns into the caller or loops inside the running
** native function: an idle loop must not be skipped from there. */
static int resume_is_local(CPUState *cpu, uint32_t resume_pc)
{
    // Segment bits are dropped, so 0x80012340 and 0x00012340 name the same place.
    uint32_t p = resume_pc & PHYS_MASK;
    if (p == (cpu->gpr[31] & PHYS_MASK))
        return 1;
    // Only the candidate that the lookup returns is tested, not others chained behind it.
    int head = s_irq.innermost_entry ? overlay_candidate_find(s_irq.innermost_entry) : -1;
    const OverlayCandidate *c = overlay_candidate(head);
    for (int r = 0; c && r < c->nranges; r++)
        if (p >= c->range_start[r] && p - c->range_start[r] < c->range_length[r])
            return 1;
    return 0;
}

void overlay_ci_at_wrapper(CPUState *cpu, uint32_t resume_pc)
{
    if (!check_allowed(cpu))
        return;
    // Worked out before the check, while gpr[31] still holds the caller's return address.
    int local = resume_is_local(cpu, resume_pc);
    int deferred = s_irq.cdrom_defer && (i_stat & IRQ_CDROM_BIT);
    if (local)
        g_idle_note_suppress++;
    if (deferred)
        i_stat &= ~IRQ_CDROM_BIT;
    psx_check_interrupts_at(cpu, resume_pc);
    if (deferred)
        i_stat |= IRQ_CDROM_BIT;
    if (local)
        g_idle_note_suppress--;
}
