/* thread_fibers.cpp: the fiber thread model for ChangeThread.
** Owns: the 32-slot host thread table, the main thread's fiber, the fiber
** stack size, and the fiber switch that stands in for the guest kernel's
** thread switch.
** Leaves to others: TCB layout, validity, save and restore, and the
** ChangeThread fallback (core/scheduler.cpp); the fibers themselves
** (core/fibers.cpp); exception frames owned by a fiber (core/exceptions.cpp).
**
** A thread that calls ChangeThread stays suspended inside that call, on its
** own host stack with its generated-code frames, until some thread switches
** back; it then continues after its SYSCALL with its registers reloaded:
**
**   thread X: SYSCALL 3 -> save X to its TCB -> load Y -> switch to Y's fiber
**             ... (Y runs; later Y or another thread switches back to X)
**             <- reload X from its TCB -> answer 0, continue after SYSCALL
**   thread Y's fiber body: load Y -> dispatch from its resume PC -> code runs
**             out -> finished -> reload the thread that last switched to Y
**             -> switch to that thread's fiber for good
**
** Slot invariants:
**   (1) a slot in use with a fiber that is not finished has that fiber
**       suspended in a ChangeThread call (or running);
**   (2) only fibers made here (owns_fiber) are ever destroyed, never the
**       running one.
**
** No RAII objects: frames here are left by fiber switches and long jumps.
*/
#include "core/thread_fibers.h"
#include "core/datashard.h"
#include "core/exceptions.h"
#include "core/interrupts_internal.h"
#include "core/scheduler.h"
#include "core/traps.h"
#include "debug/scheduler_trace_hooks.h"
#include "dispatch/bios_registry.h"
#include "dispatch/exception_dispatch_state.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TCB_RESUME_PC 0x88u

/* Kinds reported to the debug hooks. */
enum {
    EV_SWITCH = 0x10,
    EV_CURRENT_FREED = 0x11,
    EV_SWITCHED_BACK = 0x12,
    EV_THREAD_START = 0x13,
    EV_THREAD_END = 0x14,
    EV_THREAD_END_IN_EXCEPTION = 0x15,
    EV_THREAD_RETURN = 0x16,
};

typedef struct HostThread {
    uint32_t tcb;
    PsxFiber *fiber;
    PsxFiber *return_fiber;
    uint32_t return_tcb;
    CPUState *cpu;
    int in_use;
    int owns_fiber;
    int finished;
} HostThread;

static HostThread s_host_threads[PSX_THREAD_FIBER_SLOTS];
static PsxFiber *s_main_fiber;
static size_t s_stack_bytes; /* 0 until read */

size_t psx_thread_fiber_stack_bytes(void)
{
    if (s_stack_bytes == 0) {
        const char *v = getenv("PSX_FIBER_STACK_KB");
        long kb = (v && v[0]) ? strtol(v, NULL, 10) : (long)PSX_THREAD_FIBER_DEFAULT_KB;
        if (kb < (long)PSX_THREAD_FIBER_MIN_KB)
            kb = PSX_THREAD_FIBER_MIN_KB;
        s_stack_bytes = (size_t)kb * 1024u;
    }
    return s_stack_bytes;
}

PsxFiber *psx_thread_fiber_of(uint32_t tcb)
{
    for (uint32_t i = 0; i < PSX_THREAD_FIBER_SLOTS; i++)
        if (s_host_threads[i].in_use && s_host_threads[i].tcb == tcb)
            return s_host_threads[i].fiber;
    return NULL;
}

void psx_thread_fibers_reset(void)
{
    PsxFiber *running = psx_fiber_current();
    for (uint32_t i = 0; i < PSX_THREAD_FIBER_SLOTS; i++) {
        HostThread *t = &s_host_threads[i];
        if (t->in_use && t->owns_fiber && t->fiber && t->fiber != running)
            psx_fiber_destroy(t->fiber);
    }
    memset(s_host_threads, 0, sizeof s_host_threads);
    s_stack_bytes = 0;
}

static HostThread *find_slot(uint32_t tcb)
{
    for (uint32_t i = 0; i < PSX_THREAD_FIBER_SLOTS; i++)
        if (s_host_threads[i].in_use && s_host_threads[i].tcb == tcb)
            return &s_host_threads[i];
    return NULL;
}

/* A zeroed slot, in use; a full table is fatal. */
static HostThread *take_slot(void)
{
    for (uint32_t i = 0; i < PSX_THREAD_FIBER_SLOTS; i++) {
        HostThread *t = &s_host_threads[i];
        if (!t->in_use) {
            memset(t, 0, sizeof *t);
            t->in_use = 1;
            return t;
        }
    }
    trap_crash("BIOS thread fiber table full");
}

static void load_thread(CPUState *cpu, uint32_t tcb)
{
    psx_sched_set_current_tcb(cpu, tcb);
    psx_restore_context_from_tcb(cpu, tcb);
}

void psx_thread_fiber_entry(void *arg)
{
    HostThread *self = (HostThread *)arg;
    CPUState *cpu = self->cpu;
    debug_server_log_thread_event(EV_THREAD_START, self->return_tcb, self->tcb, cpu->pc);
    uint32_t resume = cpu->read32(self->tcb + TCB_RESUME_PC);
    if (resume == PSX_EXCEPTION_SENTINEL) {
        char msg[160];
        snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                 PSX_EXCEPTION_SENTINEL, self->tcb, "thread_fiber_entry dispatch");
        trap_crash(msg);
    }
    psx_sched_set_current_tcb(cpu, self->tcb);
    resume = psx_restore_context_from_tcb(cpu, self->tcb);

    g_pc0_reason = 0;
    if (resume != 0)
        psx_dispatch(cpu, resume);

    debug_server_log_thread_event(psx_get_in_exception() ? EV_THREAD_END_IN_EXCEPTION : EV_THREAD_END, self->tcb,
                                  self->return_tcb, cpu->pc);
    self->finished = 1;
    if (self->return_fiber) {
        if (psx_sched_tcb_valid(cpu, self->return_tcb))
            load_thread(cpu, self->return_tcb);
        debug_server_log_thread_event(EV_THREAD_RETURN, self->tcb, self->return_tcb, cpu->pc);
        psx_fiber_switch(self->return_fiber);
    }
    /* No target, or a finished fiber switched to again. */
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

int psx_thread_fiber_change_thread(CPUState *cpu, uint32_t cur)
{
    uint32_t target = cpu->gpr[5];
    ds_note_thread_switch();
    debug_server_log_thread_event(EV_SWITCH, cur, target, cpu->pc);

    if (!psx_sched_tcb_valid(cpu, cur) || !psx_sched_tcb_valid(cpu, target))
        return psx_sched_change_thread_fallback(cpu, cur);
    if (cur == target) {
        g_pc0_reason = 1;
        cpu->pc = 0;
        return 0;
    }
    if (overlay_loader_shadow_native_thread_switch_bail())
        return 1;

    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber)
            trap_crash("psx_fiber_convert_thread failed");
    }
    PsxFiber *running = psx_fiber_current();

    HostThread *me = find_slot(cur);
    if (!me)
        me = take_slot();
    me->fiber = running;
    me->tcb = cur;
    me->cpu = cpu;
    me->owns_fiber = running != s_main_fiber;
    me->finished = 0;

    int saved = 0;
    uint32_t status = cpu->read32(cur);
    if (status == PSX_TCB_STATUS_IN_USE) {
        psx_save_context_to_tcb(cpu, cur, cpu->gpr[31]); /* resumes by returning from ChangeThread */
        saved = 1;
    } else if (status == PSX_TCB_STATUS_FREE) {
        me->finished = 1;
        debug_server_log_thread_event(EV_CURRENT_FREED, cur, target, cpu->pc);
    }

    if (cpu->read32(target) != PSX_TCB_STATUS_IN_USE)
        return psx_sched_change_thread_fallback(cpu, cur);

    HostThread *next = find_slot(target);
    if (!next)
        next = take_slot();
    if (!(next->fiber && !next->finished)) {
        if (next->fiber && next->finished && next->owns_fiber && next->fiber != running)
            psx_fiber_destroy(next->fiber); /* keeps (2) */
        next->fiber = psx_fiber_create(psx_thread_fiber_stack_bytes(), psx_thread_fiber_entry, next);
        if (!next->fiber)
            trap_crash("psx_fiber_create failed for BIOS thread");
        next->tcb = target;
        next->cpu = cpu;
        next->return_fiber = NULL;
        next->return_tcb = 0;
        next->owns_fiber = 1;
        next->finished = 0;
    }

    next->return_tcb = cur;
    next->return_fiber = running;
    load_thread(cpu, target);
    debug_server_log_thread_event(EV_SWITCH, cur, target, cpu->gpr[26]);
    psx_fiber_switch(next->fiber);

    /* Some thread switched back to this one. */
    if (saved && psx_sched_tcb_valid(cpu, cur))
        load_thread(cpu, cur);
    psx_exception_take_parked_longjmp();
    debug_server_log_thread_event(EV_SWITCHED_BACK, target, cur, cpu->pc);
    g_pc0_reason = 2;
    cpu->pc = 0;
    return 0;
}
