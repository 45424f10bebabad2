/* guest_thread_rings.cpp: the restore-event, thread-event, saved-register
** and probe rings and their kind texts.
** Owns: the four rings, their totals and the saved-register last-values
** table. Leaves to others: the commands that read them
** (debug/guest_thread_commands.cpp), the freeze-dump sections, the hooks
** that would feed them (debug/scheduler_trace_hooks.cpp, debug/hooks.cpp),
** which record nothing in this system.
** The rings are static and zero at start (about 60 MiB of zero pages that
** cost nothing until written).
*/
#include "debug/guest_thread_rings.h"

#include <string.h>

#include "debug/relaxed_copy.h"

static_assert((RESTORE_TRACE_RECORDS & (RESTORE_TRACE_RECORDS - 1u)) == 0, "ring size is a power of two");
static_assert((THREAD_TRACE_RECORDS & (THREAD_TRACE_RECORDS - 1u)) == 0, "ring size is a power of two");
static_assert((SREG_TRACE_RECORDS & (SREG_TRACE_RECORDS - 1u)) == 0, "ring size is a power of two");
static_assert((PROBE_TRACE_RECORDS & (PROBE_TRACE_RECORDS - 1u)) == 0, "ring size is a power of two");

static struct {
    RestoreTraceRecord ring[RESTORE_TRACE_RECORDS];
    uint64_t total;
} s_restore;

static struct {
    ThreadTraceRecord ring[THREAD_TRACE_RECORDS];
    uint64_t total;
} s_thread;

static struct {
    SregTraceRecord ring[SREG_TRACE_RECORDS];
    uint64_t total;
    uint8_t last[SREG_LAST_BYTES]; /* s_sreg_last: only the clear touches it */
} s_sreg;

static struct {
    ProbeTraceRecord ring[PROBE_TRACE_RECORDS];
    uint64_t total;
} s_probe;

/* ---- Rings --------------------------------------------------------------- */

/* Copies *r into slot total % capacity with seq = total, then counts it.
** The freeze dump reads these rings from the watchdog's thread, so the
** record goes in as relaxed word stores and the total as a relaxed store. */
template <typename R, uint32_t N> static void append(R (&ring)[N], uint64_t *total, const R *r)
{
    static_assert(sizeof(R) % 4 == 0, "records copy as words");
    const uint64_t seq = __atomic_load_n(total, __ATOMIC_RELAXED);
    R record = *r;
    record.seq = seq;
    relaxed_copy_in(&ring[seq & (N - 1u)], &record, sizeof record);
    __atomic_store_n(total, seq + 1, __ATOMIC_RELAXED);
}

void restore_trace_append(const RestoreTraceRecord *r)
{
    append(s_restore.ring, &s_restore.total, r);
}

void thread_trace_append(const ThreadTraceRecord *r)
{
    append(s_thread.ring, &s_thread.total, r);
}

void sreg_trace_append(const SregTraceRecord *r)
{
    append(s_sreg.ring, &s_sreg.total, r);
}

void probe_trace_append(const ProbeTraceRecord *r)
{
    append(s_probe.ring, &s_probe.total, r);
}

uint64_t restore_trace_total(void)
{
    return __atomic_load_n(&s_restore.total, __ATOMIC_RELAXED);
}

uint64_t thread_trace_total(void)
{
    return __atomic_load_n(&s_thread.total, __ATOMIC_RELAXED);
}

uint64_t sreg_trace_total(void)
{
    return s_sreg.total;
}

uint64_t probe_trace_total(void)
{
    return s_probe.total;
}

const RestoreTraceRecord *restore_trace_slot(uint64_t seq)
{
    return &s_restore.ring[seq & (RESTORE_TRACE_RECORDS - 1u)];
}

const ThreadTraceRecord *thread_trace_slot(uint64_t seq)
{
    return &s_thread.ring[seq & (THREAD_TRACE_RECORDS - 1u)];
}

const SregTraceRecord *sreg_trace_slot(uint64_t seq)
{
    return &s_sreg.ring[seq & (SREG_TRACE_RECORDS - 1u)];
}

const ProbeTraceRecord *probe_trace_slot(uint64_t seq)
{
    return &s_probe.ring[seq & (PROBE_TRACE_RECORDS - 1u)];
}

/* Records are appended in order, so the slots written are the first
** min(total, capacity); only those are zeroed, and a clear of a ring that
** was never written touches none of its pages. */
template <typename R, uint32_t N> static void clear(R (&ring)[N], uint64_t *total)
{
    const uint64_t held = __atomic_exchange_n(total, 0, __ATOMIC_RELAXED);
    relaxed_zero(ring, sizeof(R) * (size_t)(held < N ? held : N));
}

void restore_trace_clear(void)
{
    clear(s_restore.ring, &s_restore.total);
}

void thread_trace_clear(void)
{
    clear(s_thread.ring, &s_thread.total);
}

void sreg_trace_clear(void)
{
    clear(s_sreg.ring, &s_sreg.total);
    memset(s_sreg.last, 0, sizeof s_sreg.last);
}

void probe_trace_clear(void)
{
    clear(s_probe.ring, &s_probe.total);
}

/* ---- Kind texts ---------------------------------------------------------- */

const char *restore_kind_name(uint32_t kind)
{
    switch (kind) {
    case 1: return "restore_escape";
    case 2: return "rfe_escape";
    case 3: return "restore_resume";
    case 4: return "rfe_resume";
    default: return "unknown";
    }
}

const char *thread_kind_name(uint32_t kind)
{
    switch (kind) {
    case 1: return "save";
    case 2: return "restore";
    case 3: return "change_enter";
    case 4: return "invalid";
    case 5: return "same";
    case 6: return "inactive_current";
    case 7: return "target_missing";
    case 8: return "switch_to";
    case 9: return "switch_back";
    case 10: return "fiber_entry";
    case 11: return "fiber_done";
    case 12: return "fiber_return_restore";
    case 13: return "fiber_dispatch_exit";
    case 20: return "syscall3_enter";
    case 24: return "syscall3_enter_in_exc";
    case 26: return "fiber_dispatch_exit_in_exc";
    case 30: return "inexc_switch_escape";
    case 31: return "inexc_switch_defer";
    case 32: return "deferred_switch_escape";
    case 33: return "deferred_switch_stale";
    default: return "unknown";
    }
}
