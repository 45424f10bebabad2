/* freeze_dump.cpp: the freeze dump "psx_freeze_dump_<backend>_<time>_<seq>.json".
** Owns: the backend name, the once-per-process and in-progress flags, the
** sequence number, the wedge kind, the 64 KiB output buffer.
** Leaves to others: the trace rings (their owners' freeze-dump writers), the
** counters shown in the header.
**
** Written from a fatal halt or a crash-signal handler on any thread, so it is
** async-signal-safe: fixed buffers, open/write/close, hand-made formatting.
** The open refuses a link, FIFO or folder at the name and never blocks.
** A dump that cannot be written whole is removed again.
*/
#include "core/freeze_dump.h"
#include "core/cycles.h"
#include "core/fatal_halt_internal.h"
#include "core/interrupts.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/safe_file.h"
#include "debug/crash_report_hooks.h"
#include "debug/hooks.h"
#include "devices/sio_freeze_hooks.h"
#include "dispatch/crash_report_hooks.h"
#include "frontend/crash_report_hooks.h"

#include <time.h>
#include <unistd.h>

#define BACKEND_MAX_CHARS 31u
#define PATH_BYTES 128u
#define OUT_BUFFER_BYTES 0x10000u
#define TAIL_BUFFER_BYTES 6144u

/* Ring caps, also written into the header. */
#define CAP_WTRACE_ALL 262144u
#define CAP_WTRACE 65536u
#define CAP_FRAMES 3600u
#define CAP_SIO_PC 65536u
#define CAP_THREAD 65536u
#define CAP_RESTORE 65536u
#define CAP_FN_ENTRY 65536u
#define CAP_DIRTY_BLOCK 262144u

static struct {
    char backend[BACKEND_MAX_CHARS + 1];
    int fatal_dumped;
    int dump_in_progress;
    unsigned dump_sequence;
    int last_wedge_kind;
    int wedge_classification_paused;
} s_fd = {"psx-runtime", 0, 0, 0, PSX_WEDGE_FATAL, 0};

static char s_out[OUT_BUFFER_BYTES];
static char s_tail[TAIL_BUFFER_BYTES];

void freeze_heartbeat_start(const char *name)
{
    if (!name || !name[0])
        return;
    size_t i = 0;
    for (; name[i] && i < BACKEND_MAX_CHARS; i++)
        s_fd.backend[i] = name[i];
    s_fd.backend[i] = '\0';
}

void freeze_heartbeat_set_paused(int paused)
{
    s_fd.wedge_classification_paused = paused ? 1 : 0;
}

static const char *wedge_kind_name(int kind)
{
    switch (kind) {
    case PSX_WEDGE_HARD_FREEZE: return "hard_freeze";
    case PSX_WEDGE_REENTRY_STORM: return "reentry_storm";
    case PSX_WEDGE_SLOW_FRAMES: return "slow_frames";
    case PSX_WEDGE_FATAL: return "fatal";
    case PSX_WEDGE_SPIN_FREEZE: return "spin_freeze";
    default: return "unknown";
    }
}

int freeze_dump_format_path(char *buf, size_t size, const char *name, long long time_s, unsigned sequence)
{
    if (!buf || !name || size == 0)
        return 0;
    char text[PATH_BYTES * 2];
    JsonOut o; /* plain text builder; nothing here is JSON-quoted */
    jo_init(&o, text, sizeof text, 0);
    jo_raw(&o, "psx_freeze_dump_");
    /* The dump stays in the current directory whatever the name holds. */
    for (size_t i = 0; name[i]; i++)
        jo_raw_n(&o, name[i] == '/' ? "_" : &name[i], 1);
    jo_raw(&o, "_");
    jo_i64(&o, time_s);
    jo_raw(&o, "_");
    jo_u64(&o, sequence);
    jo_raw(&o, ".json");
    if (o.cut || o.len + 1 > size)
        return 0;
    for (size_t i = 0; i <= o.len; i++)
        buf[i] = text[i];
    return 1;
}

/* ---- Buffered output to one descriptor ------------------------------------- */

struct DumpFile {
    int fd;
    size_t used;
    int failed;
};

static void df_flush(DumpFile *f)
{
    if (!f->failed && f->used && !crash_write_all(f->fd, s_out, f->used))
        f->failed = 1;
    f->used = 0;
}

static void df_write(DumpFile *f, const char *text, size_t n)
{
    while (n > 0 && !f->failed) {
        if (f->used == sizeof s_out)
            df_flush(f);
        size_t room = sizeof s_out - f->used;
        size_t chunk = n < room ? n : room;
        for (size_t i = 0; i < chunk; i++)
            s_out[f->used + i] = text[i];
        f->used += chunk;
        text += chunk;
        n -= chunk;
    }
}

static void df_json(DumpFile *f, const JsonOut *o)
{
    df_write(f, o->buf, o->len);
}

static void df_ring(DumpFile *f, const char *name, int (*writer)(int, uint32_t), uint32_t cap)
{
    df_write(f, ",\"", 2);
    size_t n = 0;
    while (name[n])
        n++;
    df_write(f, name, n);
    df_write(f, "\":", 2);
    df_flush(f);
    if (!f->failed && !writer(f->fd, cap))
        f->failed = 1;
}

/* ---- Content --------------------------------------------------------------- */

static void header(JsonOut *o, long long now)
{
    uint64_t checks = 0, entries = 0, refused = 0;
    int32_t dispatches = 0;
    uint32_t in_exception = 0, cooldown = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exception, &cooldown, &entries, &refused);
    int sio_pending = 0, card_busy = 0;
    int32_t countdown = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&sio_pending, &countdown, &sio_stat, &sio_ctrl, &card_busy);

    jo_raw(o, "{\"backend\":");
    jo_str(o, s_fd.backend, BACKEND_MAX_CHARS, JSON_CONTROL_DROP);
    jo_kv_i64(o, "wall_clock_epoch", now);
    jo_kv_u64(o, "frame_count", s_frame_count);
    jo_kv_u64(o, "psx_cycle_count", psx_cycle_count);
    jo_kv_hex(o, "current_func", g_debug_current_func_addr);
    jo_kv_hex(o, "last_store_pc", g_debug_last_store_pc);
    jo_kv_u64(o, "total_checks", checks);
    jo_kv_i64(o, "dispatch_count", dispatches);
    jo_kv_u64(o, "in_exception", in_exception);
    jo_kv_u64(o, "exception_entries", entries);
    jo_kv_u64(o, "exception_reentry_blocks", refused);
    jo_raw(o, ",\"sio_stat\":");
    jo_hex(o, sio_stat, 4);
    jo_raw(o, ",\"sio_ctrl\":");
    jo_hex(o, sio_ctrl, 4);
    jo_kv_u64(o, "sio_card_active", card_busy != 0);
    jo_kv_hex(o, "i_stat", i_stat);
    jo_kv_hex(o, "i_mask", i_mask);
    jo_kv_u64(o, "mc_max_state", sio_get_mc_max_state());
    jo_kv_u64(o, "tx_writes", sio_get_tx_writes());
    jo_kv_u64(o, "dirty_ram_blocks", g_dirty_ram_blocks_run);
    jo_kv_u64(o, "dirty_ram_insns", g_dirty_ram_insns_run);
    jo_kv_u64(o, "dirty_pump_max_gap_insns", g_dirty_pump_max_gap_insns);
    jo_kv_u64(o, "dirty_pump_count", g_dirty_pump_count);
    jo_kv_u64(o, "tcp_send_stall_ms", debug_server_get_tcp_stall_ms());
    jo_kv_u64(o, "tcp_clients_dropped", debug_server_get_tcp_drops());
    jo_kv_u64(o, "bail_first", g_psx_bail_first);
    jo_kv_u64(o, "bail_resolved", g_psx_bail_resolved);
    jo_kv_u64(o, "bail_flattened", g_psx_bail_flattened);
    jo_kv_u64(o, "bail_anomaly", g_psx_bail_anomaly);
    jo_kv_u64(o, "present_slow_count", g_present_slow_count);
    jo_kv_i64(o, "present_vsync_disabled", g_present_vsync_disabled);
    jo_kv_i64(o, "wedge_kind", s_fd.last_wedge_kind);
    jo_raw(o, ",\"wedge_kind_name\":");
    jo_str(o, wedge_kind_name(s_fd.last_wedge_kind), 32, JSON_CONTROL_DROP);
    jo_raw(o, ",\"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,"
              "\"thread\":65536,\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144}");
    jo_raw(o, ",\"heartbeat_ring\":[]");
}

/* cpu, scratchpad and peeks, cut to the 6,144-byte tail buffer. */
static void tail(JsonOut *o)
{
    const CPUState *cpu = debug_cpu_ptr;
    jo_raw(o, ",\"main_stack\":[],\"cpu\":{");
    jo_cpu_members(o, cpu);
    jo_raw(o, "},\"scratchpad\":");
    jo_hex_bytes(o, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_SIZE);
    jo_raw(o, ",\"ram_peeks\":{");
    jo_ram_peeks(o, cpu);
    jo_raw(o, "}");
}

void freeze_heartbeat_fatal_dump(const char *reason)
{
    if (__atomic_load_n(&s_fd.fatal_dumped, __ATOMIC_ACQUIRE))
        return;
    if (__atomic_exchange_n(&s_fd.dump_in_progress, 1, __ATOMIC_ACQ_REL))
        return;
    if (s_fd.fatal_dumped) {
        __atomic_store_n(&s_fd.dump_in_progress, 0, __ATOMIC_RELEASE);
        return;
    }
    s_fd.last_wedge_kind = PSX_WEDGE_FATAL;
    long long now = (long long)time(NULL);
    char path[PATH_BYTES];
    if (!freeze_dump_format_path(path, sizeof path, s_fd.backend, now, s_fd.dump_sequence)) {
        __atomic_store_n(&s_fd.dump_in_progress, 0, __ATOMIC_RELEASE);
        return;
    }
    s_fd.dump_sequence++;
    __atomic_store_n(&s_fd.fatal_dumped, 1, __ATOMIC_RELEASE);

    int fd = safe_file_open_write(path, 0, NULL, 0);
    if (fd >= 0) {
        DumpFile f = {fd, 0, 0};
        char head[4096];
        JsonOut o;
        jo_init(&o, head, sizeof head, 0);
        header(&o, now);
        if (o.cut)
            f.failed = 1;
        df_json(&f, &o);
        df_ring(&f, "wtrace_all", debug_server_freeze_dump_wtrace_all_json, CAP_WTRACE_ALL);
        df_ring(&f, "wtrace", debug_server_freeze_dump_wtrace_json, CAP_WTRACE);
        df_ring(&f, "frame_history", debug_server_freeze_dump_frame_history_json, CAP_FRAMES);
        df_ring(&f, "sio_pc_trace", debug_server_freeze_dump_sio_pc_json, CAP_SIO_PC);
        df_ring(&f, "thread_trace", debug_server_freeze_dump_thread_trace_json, CAP_THREAD);
        df_ring(&f, "restore_trace", debug_server_freeze_dump_restore_trace_json, CAP_RESTORE);
        df_ring(&f, "fn_entry", debug_server_freeze_dump_fn_entry_json, CAP_FN_ENTRY);
        df_ring(&f, "dirty_block", debug_server_freeze_dump_dirty_block_json, CAP_DIRTY_BLOCK);
        JsonOut t;
        jo_init(&t, s_tail, sizeof s_tail, 2);
        tail(&t);
        jo_close(&t, "}\n");
        df_json(&f, &t);
        df_flush(&f);
        int close_failed = close(fd) != 0;
        if (f.failed || close_failed)
            unlink(path);
    }
    __atomic_store_n(&s_fd.dump_in_progress, 0, __ATOMIC_RELEASE);
}

/* ---- Rate policy of a freeze classifier ------------------------------------ */

#define POLICY_QUIET_LIMIT 20

static struct {
    int hard_written;
    int other_written;
    int quiet_observations;
} s_policy;

int freeze_dump_policy_observe(int wedge_kind)
{
    if (wedge_kind <= 0) {
        if (++s_policy.quiet_observations >= POLICY_QUIET_LIMIT) {
            s_policy.hard_written = 0;
            s_policy.other_written = 0;
            s_policy.quiet_observations = 0;
        }
        return 0;
    }
    s_policy.quiet_observations = 0;
    return wedge_kind == PSX_WEDGE_HARD_FREEZE ? !s_policy.hard_written : !s_policy.other_written;
}

void freeze_dump_policy_record_result(int wedge_kind, int written)
{
    if (!written || wedge_kind <= 0)
        return;
    if (wedge_kind == PSX_WEDGE_HARD_FREEZE)
        s_policy.hard_written = 1;
    else
        s_policy.other_written = 1;
}
