/* fatal_halt_report.cpp: the run report "psx_last_run_report.json".
** Owns: the 8 MiB report buffer and the report's member order.
** Leaves to others: the state it shows (dispatch loop, interpreter, overlay
** loader, debug rings), read through their report hooks.
**
** Built from a crash-signal handler too, so it is async-signal-safe: static
** buffers only, numbers and time formatted by hand, one open/write/close.
** Every quoted text goes through jo_str, so the file is valid JSON whatever
** bytes a reason holds.
*/
#include "core/fatal_halt.h"
#include "core/fatal_halt_internal.h"
#include "core/memory.h"
#include "debug/crash_report_hooks.h"
#include "debug/hooks.h"
#include "dispatch/crash_report_hooks.h"
#include "frontend/crash_report_hooks.h"
#include "state/netplay_report_hooks.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#define REPORT_BUFFER_BYTES 0x800000u
#define PRODUCER_BUFFER_BYTES 0x10000u
#define REPORT_CLOSE_RESERVE 8u
#define REASON_MAX_CHARS 383u
#define DEGRADED_MAX_CHARS 639u
#define RECENT_FN_MAX 64u
#define DISPATCH_TAIL_MAX 256u
#define UNKNOWN_TAIL_MAX 50u

static char s_report[REPORT_BUFFER_BYTES];
static char s_producer[PRODUCER_BUFFER_BYTES];

static void member(JsonOut *o, const char *name)
{
    jo_raw(o, ",\"");
    jo_raw(o, name);
    jo_raw(o, "\":");
}

static void interp_unsupported(JsonOut *o)
{
    PsxInterpUnsupported u;
    dirty_ram_get_unsupported(&u);
    jo_raw(o, "{\"midblock_count\":");
    jo_u64(o, u.midblock_count);
    member(o, "pc");
    jo_hex(o, u.pc, 8);
    member(o, "insn");
    jo_hex(o, u.insn, 8);
    member(o, "reason");
    jo_str(o, u.reason ? u.reason : "(none)", REASON_MAX_CHARS, JSON_CONTROL_DROP);
    member(o, "block_entry");
    jo_hex(o, u.block_entry, 8);
    member(o, "entry_ra");
    jo_hex(o, u.entry_ra, 8);
    member(o, "entry_sp");
    jo_hex(o, u.entry_sp, 8);
    member(o, "insns_into_block");
    jo_u64(o, u.insns_into_block);
    jo_raw(o, "}");
}

static void overlay_loader(JsonOut *o)
{
    PsxOverlayLoaderReport r;
    overlay_loader_crash_report_fill(&r);
    int resimulating = psx_netplay_is_resimulating() != 0;
    jo_raw(o, "{\"inprogress\":");
    jo_hex(o, r.inprogress, 8);
    member(o, "load_freeze");
    jo_u64(o, r.load_freeze != 0);
    member(o, "resimulating");
    jo_u64(o, (uint64_t)resimulating);
    member(o, "loads_allowed");
    jo_u64(o, !r.load_freeze && !resimulating);
    member(o, "active");
    jo_u64(o, r.active != 0);
    member(o, "valid_count");
    jo_u64(o, r.valid_count);
    member(o, "registered");
    jo_u64(o, r.registered);
    member(o, "regions_checked");
    jo_u64(o, r.regions_checked);
    member(o, "last_crc");
    jo_hex(o, r.last_crc, 8);
    member(o, "last_file_found");
    jo_u64(o, r.last_file_found != 0);
    member(o, "loads");
    jo_u64(o, r.loads);
    member(o, "invalidations");
    jo_u64(o, r.invalidations);
    member(o, "revalidations");
    jo_u64(o, r.revalidations);
    member(o, "stale_blocked");
    jo_u64(o, r.stale_blocked);
    member(o, "disp_native");
    jo_u64(o, r.disp_native);
    member(o, "disp_interp");
    jo_u64(o, r.disp_interp);
    jo_raw(o, "}");
}

static void recent_fn(JsonOut *o)
{
    uint32_t addrs[RECENT_FN_MAX];
    uint64_t total = 0;
    uint32_t count = psx_recent_fn_get(addrs, RECENT_FN_MAX, &total);
    if (count > RECENT_FN_MAX)
        count = RECENT_FN_MAX;
    jo_raw(o, "{\"total\":");
    jo_u64(o, total);
    member(o, "count");
    jo_u64(o, count);
    member(o, "addrs");
    jo_raw(o, "[");
    for (uint32_t i = 0; i < count; i++) {
        if (i)
            jo_raw(o, ",");
        jo_hex(o, addrs[i], 8);
    }
    jo_raw(o, "]}");
}

/* A producer's JSON object as the value of a member, only when it wrote one. */
static void optional_member(JsonOut *o, const char *name, int (*producer)(char *, size_t))
{
    int n = producer(s_producer, sizeof s_producer);
    if (n <= 0 || (size_t)n >= sizeof s_producer)
        return;
    member(o, name);
    jo_raw_n(o, s_producer, (size_t)n);
}

static void dispatch_tail(JsonOut *o)
{
    uint64_t total = crash_trace_dispatch_seq_get();
    uint64_t count = total < DISPATCH_TAIL_MAX ? total : DISPATCH_TAIL_MAX;
    jo_raw(o, "{\"total\":");
    jo_u64(o, total);
    member(o, "count");
    jo_u64(o, count);
    member(o, "addrs");
    jo_raw(o, "[");
    for (uint64_t i = 0; i < count; i++) {
        if (i)
            jo_raw(o, ",");
        jo_hex(o, crash_trace_dispatch_ring_get(total - count + i), 8);
    }
    jo_raw(o, "]}");
}

static void unknown_dispatch_tail(JsonOut *o)
{
    uint64_t total = crash_trace_unknown_seq_get();
    uint64_t first = total > UNKNOWN_TAIL_MAX ? total - UNKNOWN_TAIL_MAX : 0;
    PsxUnknownDispatchRecord recs[UNKNOWN_TAIL_MAX];
    uint32_t count = 0;
    for (uint64_t seq = first; seq < total && count < UNKNOWN_TAIL_MAX; seq++)
        if (crash_trace_unknown_get(seq, &recs[count]))
            count++;
    jo_raw(o, "{\"total\":");
    jo_u64(o, total);
    member(o, "count");
    jo_u64(o, count);
    member(o, "entries");
    jo_raw(o, "[");
    for (uint32_t i = 0; i < count; i++) {
        const PsxUnknownDispatchRecord *r = &recs[i];
        jo_raw(o, i ? ",{\"seq\":" : "{\"seq\":");
        jo_u64(o, r->seq);
        member(o, "addr");
        jo_hex(o, r->address, 8);
        member(o, "phys");
        jo_hex(o, r->phys, 8);
        member(o, "ra");
        jo_hex(o, r->ra, 8);
        member(o, "a0");
        jo_hex(o, r->a0, 8);
        member(o, "a1");
        jo_hex(o, r->a1, 8);
        member(o, "frame");
        jo_u64(o, r->frame);
        jo_raw(o, "}");
    }
    jo_raw(o, "]}");
}

static void dirty_block_tail(JsonOut *o)
{
    PsxDirtyBlockRecord r;
    uint64_t total = dirty_ram_last_block(&r);
    jo_raw(o, "{\"total\":");
    jo_u64(o, total);
    member(o, "count");
    jo_u64(o, total ? 1 : 0);
    member(o, "entries");
    jo_raw(o, "[");
    if (total) {
        jo_raw(o, "{\"seq\":");
        jo_u64(o, r.seq);
        member(o, "target");
        jo_hex(o, r.target, 8);
        member(o, "ra");
        jo_hex(o, r.ra, 8);
        member(o, "a0");
        jo_hex(o, r.a0, 8);
        member(o, "a1");
        jo_hex(o, r.a1, 8);
        member(o, "frame");
        jo_u64(o, r.frame);
        jo_raw(o, "}");
    }
    jo_raw(o, "]}");
}

/* Interpreter members are inserted verbatim, each ending in ",\n"; they sit
** between two members, so the text stays one object. */
static void interpreter_members(JsonOut *o)
{
    int n = dirty_ram_re954_json(s_producer, sizeof s_producer);
    if (n <= 0 || (size_t)n >= sizeof s_producer)
        return;
    jo_raw(o, ",\n");
    /* The producer's members end with ",\n"; drop that trailing comma so the
    ** next member's own leading comma follows. */
    size_t len = (size_t)n;
    while (len > 0 && (s_producer[len - 1] == '\n' || s_producer[len - 1] == ' '))
        len--;
    if (len > 0 && s_producer[len - 1] == ',')
        len--;
    jo_raw_n(o, s_producer, len);
}

static size_t build_report(const char *reason)
{
    JsonOut o;
    jo_init(&o, s_report, sizeof s_report, REPORT_CLOSE_RESERVE);
    const CPUState *cpu = debug_cpu_ptr;

    jo_raw(&o, "{\"reason\":");
    jo_str(&o, (reason && reason[0]) ? reason : "(unknown)", REASON_MAX_CHARS, JSON_CONTROL_DROP);
    member(&o, "exit_origin");
    jo_str(&o, crash_exit_origin(), REASON_MAX_CHARS, JSON_CONTROL_DROP);
    const char *degraded = autocompile_degraded_reason();
    int is_degraded = degraded && degraded[0];
    member(&o, "autocompile_degraded");
    jo_u64(&o, is_degraded ? 1 : 0);
    member(&o, "autocompile_degraded_reason");
    jo_str(&o, is_degraded ? degraded : "", DEGRADED_MAX_CHARS, JSON_CONTROL_SPACE);
    member(&o, "build");
    jo_str(&o, "unknown (" __DATE__ " " __TIME__ ")", 64, JSON_CONTROL_DROP);
    char stamp[21];
    crash_format_utc((int64_t)time(NULL), stamp);
    member(&o, "timestamp");
    jo_str(&o, stamp, sizeof stamp, JSON_CONTROL_DROP);
    member(&o, "frame");
    jo_u64(&o, s_frame_count);
    member(&o, "dispatch_depth");
    jo_i64(&o, g_psx_dispatch_depth);
    member(&o, "last_func_addr");
    jo_hex(&o, g_debug_current_func_addr, 8);
    member(&o, "last_store_pc");
    jo_hex(&o, g_debug_last_store_pc, 8);
    member(&o, "interp_unsupported");
    interp_unsupported(&o);
    member(&o, "cpu");
    if (cpu) {
        jo_raw(&o, "{");
        jo_cpu_members(&o, cpu);
        jo_raw(&o, "}");
    } else {
        jo_raw(&o, "null");
    }
    member(&o, "ram_peeks");
    jo_raw(&o, "{");
    jo_ram_peeks(&o, cpu);
    jo_raw(&o, ",\"scratchpad\":");
    jo_peek(&o, 0x1F800000u, PSX_SCRATCHPAD_SIZE);
    jo_raw(&o, "}");
    member(&o, "overlay_loader");
    overlay_loader(&o);
    member(&o, "recursion_func");
    jo_hex(&o, dirty_ram_recursion_func(), 8);
    member(&o, "recent_fn");
    recent_fn(&o);
    interpreter_members(&o);
    optional_member(&o, "stack_profile", stack_profile_json);
    optional_member(&o, "xprobe", dirty_ram_xprobe_json);
    optional_member(&o, "ce_profile", ce_profile_json);
    member(&o, "dispatch_tail");
    dispatch_tail(&o);
    member(&o, "unknown_dispatch_tail");
    unknown_dispatch_tail(&o);
    member(&o, "dirty_block_tail");
    dirty_block_tail(&o);
    jo_close(&o, "}\n");
    return o.len;
}

/* Guards the shared buffer: a second writer (a signal during a report) skips. */
static int s_report_busy; /* lock-free atomic on x86-64 */

void psx_crash_trace_dump(const char *reason, const char *unused)
{
    if (__atomic_exchange_n(&s_report_busy, 1, __ATOMIC_ACQ_REL))
        return;
    size_t len = build_report(reason);
    int fd = open(PSX_RUN_REPORT_FILE, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        crash_write_all(fd, s_report, len);
        close(fd);
    }
    __atomic_store_n(&s_report_busy, 0, __ATOMIC_RELEASE);
}
