/* fatal_halt_report.cpp: the run report "psx_last_run_report.json".
** Owns: the 8 MiB report buffer and the report's member order.
** Leaves to others: the state it shows (dispatch loop, interpreter, overlay
** loader, debug rings), read through their report hooks.
**
** Built from a crash-signal handler too, so it is async-signal-safe: static
** buffers only, numbers and time formatted by hand, one open/write/close
** (the open refuses a link, FIFO or folder at the name, and never blocks).
** Every quoted text goes through jo_str, so the file is valid JSON whatever
** bytes a reason holds.
*/
#include "core/fatal_halt.h"
#include "core/fatal_halt_internal.h"
#include "core/memory.h"
#include "core/safe_file.h"
#include "debug/crash_report_hooks.h"
#include "debug/hooks.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/interp_decoded.h"
#include "frontend/crash_report_hooks.h"
#include "state/netplay_report_hooks.h"

#include <time.h>
#include <unistd.h>

// Collects the state of the run through the report hooks, formats it as one JSON object in a
// static buffer and writes that to the report file. psx_crash_trace_dump takes the busy flag, has
// build_report fill s_report, and only then opens the file. build_report writes "reason" first
// without a comma, so later members can bring their own leading comma, and the helpers supply the
// nested values. Helpers that take ready-made text share s_producer in turn, each copying its text
// out before the next one runs.
#define REPORT_BUFFER_BYTES 0x800000u
#define PRODUCER_BUFFER_BYTES 0x10000u
// Must be at least as long as the closing text build_report passes to jo_close, which is 2 bytes.
#define REPORT_CLOSE_RESERVE 8u
#define REASON_MAX_CHARS 383u
#define DEGRADED_MAX_CHARS 639u
// This limit and UNKNOWN_TAIL_MAX also size local arrays, so raising them uses more of the 64 KiB
// alternate stack the crash handler runs on.
#define RECENT_FN_MAX 64u
#define DISPATCH_TAIL_MAX 256u
#define UNKNOWN_TAIL_MAX 50u

// Static because 8 MiB could not live on the alternate signal stack, and a signal handler may not
// allocate.
static char s_report[REPORT_BUFFER_BYTES];
static char s_producer[PRODUCER_BUFFER_BYTES];

static void interp_unsupported(JsonOut *o)
{
    PsxInterpUnsupported u;
    dirty_ram_get_unsupported(&u);
    // The first member is spelled out by hand in these helpers, since jo_key would put a comma
    // right after the brace.
    jo_raw(o, "{\"midblock_count\":");
    jo_u64(o, u.midblock_count);
    jo_kv_hex(o, "pc", u.pc);
    jo_kv_hex(o, "insn", u.insn);
    jo_key(o, "reason");
    // A null reason becomes "(none)", so the member is a string in either case.
    jo_str(o, u.reason ? u.reason : "(none)", REASON_MAX_CHARS, JSON_CONTROL_DROP);
    jo_kv_hex(o, "block_entry", u.block_entry);
    jo_kv_hex(o, "entry_ra", u.entry_ra);
    jo_kv_hex(o, "entry_sp", u.entry_sp);
    jo_kv_u64(o, "insns_into_block", u.insns_into_block);
    jo_raw(o, "}");
}

/* The interpreter's decoded-block store: how well it holds the code run. */
static void interp_block_store(JsonOut *o)
{
    InterpDecodedStats s;
    interp_decoded_stats(&s);
    jo_raw(o, "{\"hits\":");
    jo_u64(o, s.hits);
    jo_kv_u64(o, "evictions", s.evictions);
    jo_kv_u64(o, "blocks_decoded", s.blocks_decoded);
    jo_kv_u64(o, "stale_redecodes", s.stale_redecodes);
    jo_kv_u64(o, "drops", s.drops);
    jo_kv_u64(o, "reference_runs", s.reference_runs);
    jo_kv_u64(o, "sets_referred", s.sets_referred);
    jo_kv_u64(o, "live_blocks", s.live_blocks);
    jo_raw(o, "}");
}

static void overlay_loader(JsonOut *o)
{
    PsxOverlayLoaderReport r;
    overlay_loader_crash_report_fill(&r);
    // Read once, so that "resimulating" and "loads_allowed" below cannot disagree within one
    // report.
    int resimulating = psx_netplay_is_resimulating() != 0;
    jo_raw(o, "{\"inprogress\":");
    jo_hex(o, r.inprogress, 8);
    jo_kv_u64(o, "load_freeze", r.load_freeze != 0);
    jo_kv_u64(o, "resimulating", (uint64_t)resimulating);
    // Derived here rather than read from the loader: 1 only when neither the freeze nor a
    // resimulation is on. With load_freeze 0 and resimulating 1 it is 0.
    jo_kv_u64(o, "loads_allowed", !r.load_freeze && !resimulating);
    jo_kv_u64(o, "active", r.active != 0);
    jo_kv_u64(o, "valid_count", r.valid_count);
    jo_kv_u64(o, "registered", r.registered);
    jo_kv_u64(o, "regions_checked", r.regions_checked);
    jo_kv_hex(o, "last_crc", r.last_crc);
    jo_kv_u64(o, "last_file_found", r.last_file_found != 0);
    jo_kv_u64(o, "loads", r.loads);
    jo_kv_u64(o, "invalidations", r.invalidations);
    jo_kv_u64(o, "revalidations", r.revalidations);
    jo_kv_u64(o, "stale_blocked", r.stale_blocked);
    jo_kv_u64(o, "disp_native", r.disp_native);
    jo_kv_u64(o, "disp_interp", r.disp_interp);
    jo_raw(o, "}");
}

static void recent_fn(JsonOut *o)
{
    uint32_t addrs[RECENT_FN_MAX];
    uint64_t total = 0;
    uint32_t count = psx_recent_fn_get(addrs, RECENT_FN_MAX, &total);
    // Keeps the loop below inside addrs even if the hook reports more entries than the array
    // holds.
    if (count > RECENT_FN_MAX)
        count = RECENT_FN_MAX;
    jo_raw(o, "{\"total\":");
    jo_u64(o, total);
    jo_kv_u64(o, "count", count);
    jo_key(o, "addrs");
    jo_raw(o, "[");
    for (uint32_t i = 0; i < count; i++) {
        if (i)
            jo_raw(o, ",");
        jo_hex(o, addrs[i], 8);
    }
    jo_raw(o, "]}");
}

/* A producer's JSON object as the value of a member, only when it wrote one. */
static void optional_jo_key(JsonOut *o, const char *name, int (*producer)(char *, size_t))
{
    int n = producer(s_producer, sizeof s_producer);
    // Nothing written, an error or a text that filled the buffer all leave out the member. The
    // test comes before jo_key, so no key is left without a value.
    if (n <= 0 || (size_t)n >= sizeof s_producer)
        return;
    jo_key(o, name);
    // Copied without escaping, so the producer must deliver one complete JSON value.
    jo_raw_n(o, s_producer, (size_t)n);
}

static void dispatch_tail(JsonOut *o)
{
    uint64_t total = crash_trace_dispatch_seq_get();
    // Early in a run fewer than 256 dispatches exist, and then all of them are listed.
    uint64_t count = total < DISPATCH_TAIL_MAX ? total : DISPATCH_TAIL_MAX;
    jo_raw(o, "{\"total\":");
    jo_u64(o, total);
    jo_kv_u64(o, "count", count);
    jo_key(o, "addrs");
    jo_raw(o, "[");
    for (uint64_t i = 0; i < count; i++) {
        if (i)
            jo_raw(o, ",");
        // Runs from oldest to newest: with total 1000 and count 256 the sequence numbers are 744
        // to 999.
        jo_hex(o, crash_trace_dispatch_ring_get(total - count + i), 8);
    }
    jo_raw(o, "]}");
}

static void unknown_dispatch_tail(JsonOut *o)
{
    uint64_t total = crash_trace_unknown_seq_get();
    // With total 120 the scan covers sequence numbers 70 to 119; at 50 or fewer it starts at 0.
    uint64_t first = total > UNKNOWN_TAIL_MAX ? total - UNKNOWN_TAIL_MAX : 0;
    PsxUnknownDispatchRecord recs[UNKNOWN_TAIL_MAX];
    uint32_t count = 0;
    // Records are gathered before any text is written because "count" comes ahead of "entries". A
    // record the getter refuses does not advance count, so its slot is reused and recs has no
    // holes.
    for (uint64_t seq = first; seq < total && count < UNKNOWN_TAIL_MAX; seq++)
        if (crash_trace_unknown_get(seq, &recs[count]))
            count++;
    jo_raw(o, "{\"total\":");
    jo_u64(o, total);
    jo_kv_u64(o, "count", count);
    jo_key(o, "entries");
    jo_raw(o, "[");
    for (uint32_t i = 0; i < count; i++) {
        const PsxUnknownDispatchRecord *r = &recs[i];
        jo_raw(o, i ? ",{\"seq\":" : "{\"seq\":");
        // Each entry carries its own sequence number, so a refused record shows as a gap.
        jo_u64(o, r->seq);
        jo_kv_hex(o, "addr", r->address);
        jo_kv_hex(o, "phys", r->phys);
        jo_kv_hex(o, "ra", r->ra);
        jo_kv_hex(o, "a0", r->a0);
        jo_kv_hex(o, "a1", r->a1);
        jo_kv_u64(o, "frame", r->frame);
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
    jo_kv_u64(o, "count", total ? 1 : 0);
    jo_key(o, "entries");
    jo_raw(o, "[");
    // r is read only when a block was recorded; otherwise the list stays empty and count is 0.
    if (total) {
        jo_raw(o, "{\"seq\":");
        jo_u64(o, r.seq);
        jo_kv_hex(o, "target", r.target);
        jo_kv_hex(o, "ra", r.ra);
        jo_kv_hex(o, "a0", r.a0);
        jo_kv_hex(o, "a1", r.a1);
        jo_kv_u64(o, "frame", r.frame);
        jo_raw(o, "}");
    }
    jo_raw(o, "]}");
}

/* Interpreter members are inserted verbatim, each ending in ",\n"; they sit
** between two members, so the text stays one object. */
static void interpreter_members(JsonOut *o)
{
    int n = dirty_ram_re954_json(s_producer, sizeof s_producer);
    // Returning before the separator is written leaves no stray comma when there is nothing to
    // insert.
    if (n <= 0 || (size_t)n >= sizeof s_producer)
        return;
    jo_raw(o, ",\n");
    /* The producer's members end with ",\n"; drop that trailing comma so the
    ** next member's own leading comma follows. */
    size_t len = (size_t)n;
    // Trims from the end: a text ending in 1,\n loses the newline here and the comma below, and so
    // ends in 1.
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
    // Taken once, so the "cpu" object and the RAM peeks start from the same CPU state. It may be
    // null.
    const CPUState *cpu = debug_cpu_ptr;

    jo_raw(&o, "{\"reason\":");
    // A null and an empty reason both become "(unknown)".
    jo_str(&o, (reason && reason[0]) ? reason : "(unknown)", REASON_MAX_CHARS, JSON_CONTROL_DROP);
    jo_key(&o, "exit_origin");
    jo_str(&o, crash_exit_origin(), REASON_MAX_CHARS, JSON_CONTROL_DROP);
    const char *degraded = autocompile_degraded_reason();
    // Null and empty both mean not degraded; the flag and the text below follow from this one
    // test.
    int is_degraded = degraded && degraded[0];
    jo_kv_u64(&o, "autocompile_degraded", is_degraded ? 1 : 0);
    jo_key(&o, "autocompile_degraded_reason");
    // Spaces rather than dropped characters, so words parted by a line break do not run together.
    jo_str(&o, is_degraded ? degraded : "", DEGRADED_MAX_CHARS, JSON_CONTROL_SPACE);
    jo_key(&o, "build");
    jo_str(&o, "unknown (" __DATE__ " " __TIME__ ")", 64, JSON_CONTROL_DROP);
    // Sized for the 20 characters and the NUL that crash_format_utc writes.
    char stamp[21];
    crash_format_utc((int64_t)time(NULL), stamp);
    jo_key(&o, "timestamp");
    jo_str(&o, stamp, sizeof stamp, JSON_CONTROL_DROP);
    jo_kv_u64(&o, "frame", s_frame_count);
    jo_kv_i64(&o, "dispatch_depth", g_psx_dispatch_depth);
    jo_kv_hex(&o, "last_func_addr", g_debug_current_func_addr);
    jo_kv_hex(&o, "last_store_pc", g_debug_last_store_pc);
    jo_key(&o, "interp_unsupported");
    interp_unsupported(&o);
    jo_key(&o, "interp_block_store");
    interp_block_store(&o);
    jo_key(&o, "cpu");
    if (cpu) {
        jo_raw(&o, "{");
        jo_cpu_members(&o, cpu);
        jo_raw(&o, "}");
    } else {
        // Without a CPU this member is null, but the RAM peeks below are still written, using
        // address 0 for the registers.
        jo_raw(&o, "null");
    }
    jo_key(&o, "ram_peeks");
    jo_raw(&o, "{");
    jo_ram_peeks(&o, cpu);
    jo_raw(&o, ",\"scratchpad\":");
    jo_peek(&o, 0x1F800000u, PSX_SCRATCHPAD_SIZE);
    jo_raw(&o, "}");
    jo_key(&o, "overlay_loader");
    overlay_loader(&o);
    jo_kv_hex(&o, "recursion_func", dirty_ram_recursion_func());
    jo_key(&o, "recent_fn");
    recent_fn(&o);
    // Called without a key because the inserted text brings its own names. The members around it
    // each start with a comma, so leaving it out does not break the list.
    interpreter_members(&o);
    // These three calls overwrite the same producer buffer, so they must run one after another.
    optional_jo_key(&o, "stack_profile", stack_profile_json);
    optional_jo_key(&o, "xprobe", dirty_ram_xprobe_json);
    optional_jo_key(&o, "ce_profile", ce_profile_json);
    jo_key(&o, "dispatch_tail");
    dispatch_tail(&o);
    jo_key(&o, "unknown_dispatch_tail");
    unknown_dispatch_tail(&o);
    jo_key(&o, "dirty_block_tail");
    dirty_block_tail(&o);
    // Draws on the reserve, so the closing brace fits even when the body filled the rest of the
    // buffer.
    jo_close(&o, "}\n");
    // The length leaves out the NUL, so the file ends with the newline.
    return o.len;
}

/* Guards the shared buffer: a second writer (a signal during a report) skips. */
static int s_report_busy; /* lock-free atomic on x86-64 */

void psx_crash_trace_dump(const char *reason, const char *unused)
{
    // Skips instead of waiting: a handler that interrupted the holder on the same thread would
    // wait forever. The flag covers s_producer as well as s_report.
    if (__atomic_exchange_n(&s_report_busy, 1, __ATOMIC_ACQ_REL))
        return;
    size_t len = build_report(reason);
    int fd = safe_file_open_write(PSX_RUN_REPORT_FILE, 0, NULL, 0);
    // If the open fails the report is given up silently, and control still reaches the release
    // below.
    if (fd >= 0) {
        crash_write_all(fd, s_report, len);
        close(fd);
    }
    // Released on both paths, so a later dump in the same process can write the report again.
    __atomic_store_n(&s_report_busy, 0, __ATOMIC_RELEASE);
}
