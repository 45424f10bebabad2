/* freeze_dump_writers.cpp: the ring sections of the freeze dump. Each writer
** puts one JSON array, "[" entries "]" oldest first, at most `cap` entries,
** straight into the open file; "[]" for a ring that is not allocated or
** holds nothing. 1 when every byte was written, 0 on any failed write
** (the dump is then dropped whole by its owner, core/freeze_dump.cpp).
**
** Callable from the watchdog's thread and from a fatal stop or a crash
** signal: no allocation, no locks, no stdio. Numbers are formatted by hand
** through a printf subset (%llu %u %d %s %04X %08X), so the entry formats
** read as the wire format they produce. The rings are read as they stand,
** while the emulation thread may still record: counters, heads and ring
** pointers are relaxed atomic loads, every index is reduced modulo its
** ring, and each record is copied out word by word (debug/relaxed_copy.h),
** so a record rewritten meanwhile may come out torn, never out of bounds.
**
** Ring                 owner                              capacity
** wtrace_all, wtrace   debug/trace_store.h (write traces) 4,194,304 / 262,144
** frame_history        debug/trace_store.h                36,000
** sio_pc_trace         no source in this system           -
** thread, restore      debug/guest_thread_rings.h         65,536 each
** fn_entry             debug/trace_store.h                262,144
** dirty_block          debug/dirty_ram_watch.h            the latest block only
*/
#include <stdarg.h>

#include "core/freeze_dump.h"
#include "debug/crash_report_hooks.h"
#include "debug/relaxed_copy.h"
#include "debug/guest_thread_rings.h"
#include "debug/trace_store.h"
#include "dispatch/crash_report_hooks.h"

#define DUMP_BUFFER_BYTES 2048u
#define ENTRY_BYTES 1024u

#define LOAD(x) __atomic_load_n(&(x), __ATOMIC_RELAXED)

/* ---- Output: a small buffer in front of the file -------------------------------- */

typedef struct DumpOut {
    int fd;
    int failed;
    size_t used;
    char buf[DUMP_BUFFER_BYTES];
} DumpOut;

static void out_flush(DumpOut *o)
{
    if (!o->failed && o->used && !crash_write_all(o->fd, o->buf, o->used))
        o->failed = 1;
    o->used = 0;
}

static void out_raw(DumpOut *o, const char *text, size_t n)
{
    while (n > 0 && !o->failed) {
        if (o->used == sizeof o->buf)
            out_flush(o);
        size_t chunk = sizeof o->buf - o->used;
        if (chunk > n)
            chunk = n;
        for (size_t i = 0; i < chunk; i++)
            o->buf[o->used + i] = text[i];
        o->used += chunk;
        text += chunk;
        n -= chunk;
    }
}

static void out_begin(DumpOut *o, int fd)
{
    o->fd = fd;
    o->failed = 0;
    o->used = 0;
    out_raw(o, "[", 1);
}

static int out_end(DumpOut *o)
{
    out_raw(o, "]", 1);
    out_flush(o);
    return !o->failed;
}

/* ---- A printf subset ------------------------------------------------------------ */

typedef struct Text {
    char *out;
    size_t cap, len; /* len stops at cap - 1; the text is not terminated */
} Text;

static void text_char(Text *t, char c)
{
    if (t->len + 1 < t->cap)
        t->out[t->len++] = c;
}

static void text_u64(Text *t, unsigned long long v)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10u);
        v /= 10u;
    } while (v);
    while (n)
        text_char(t, digits[--n]);
}

static void text_hex(Text *t, unsigned v, int width)
{
    static const char k_hex[] = "0123456789ABCDEF";
    for (int shift = 4 * (width - 1); shift >= 0; shift -= 4)
        text_char(t, k_hex[(v >> shift) & 15u]);
}

/* %llu, %u, %d, %s (copied as it is), %04X and %08X; nothing else. */
static size_t format_v(char *out, size_t cap, const char *format, va_list ap)
{
    Text t = {out, cap, 0};
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            text_char(&t, *p);
            continue;
        }
        p++;
        if (p[0] == 'l' && p[1] == 'l' && p[2] == 'u') {
            text_u64(&t, va_arg(ap, unsigned long long));
            p += 2;
        } else if (*p == 'u') {
            text_u64(&t, va_arg(ap, unsigned));
        } else if (*p == 'd') {
            const int v = va_arg(ap, int);
            if (v < 0)
                text_char(&t, '-');
            text_u64(&t, v < 0 ? 0ull - (unsigned long long)(long long)v : (unsigned long long)v);
        } else if (*p == 's') {
            for (const char *s = va_arg(ap, const char *); s && *s; s++)
                text_char(&t, *s);
        } else if (p[0] == '0' && (p[1] == '4' || p[1] == '8') && p[2] == 'X') {
            text_hex(&t, va_arg(ap, unsigned), p[1] - '0');
            p += 2;
        } else if (*p == '%') {
            text_char(&t, '%');
        } else {
            break; /* not in the subset: a mistake in a format below */
        }
    }
    return t.len;
}

/* One entry: a "," before every entry but the first. */
static void out_entry(DumpOut *o, uint32_t index, const char *format, ...)
{
    char line[ENTRY_BYTES];
    size_t n = 0;
    if (index)
        line[n++] = ',';
    va_list ap;
    va_start(ap, format);
    n += format_v(line + n, sizeof line - n, format, ap);
    va_end(ap);
    out_raw(o, line, n);
}

/* ---- Write traces ----------------------------------------------------------------- */

/* Where the newest min(cap, held) records of a write ring begin: before the
** ring wraps (total below its size) at total - count, after at head - count. */
static uint32_t write_ring_start(uint64_t total, uint32_t head, uint32_t size, uint32_t cap, uint32_t *count)
{
    const uint64_t held = total < size ? total : size;
    *count = (uint64_t)cap < held ? cap : (uint32_t)held;
    if (total < size)
        return (uint32_t)(total - *count);
    return (head - *count) & (size - 1u);
}

int debug_server_freeze_dump_wtrace_all_json(int fd, uint32_t cap)
{
    if (fd < 0)
        return 0;
    DumpOut o;
    out_begin(&o, fd);
    DebugTraceStore *s = debug_trace_store();
    const WtraceAllRecord *ring = LOAD(s->wtrace_all);
    if (ring) {
        uint32_t count = 0;
        const uint32_t start = write_ring_start(LOAD(s->wtrace_all_total), LOAD(s->wtrace_all_head),
                                                TRACE_WTRACE_ALL_RECORDS, cap, &count);
        for (uint32_t i = 0; i < count && !o.failed; i++) {
            WtraceAllRecord r;
            relaxed_copy_out(&r, &ring[(start + i) & (TRACE_WTRACE_ALL_RECORDS - 1u)], sizeof r);
            out_entry(&o, i,
                      "{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                      "\"frame\":%u,\"w\":%u}",
                      (unsigned long long)r.seq, r.addr, r.new_value, r.pc, r.ra, r.frame, (unsigned)r.width_bytes);
        }
    }
    return out_end(&o);
}

int debug_server_freeze_dump_wtrace_json(int fd, uint32_t cap)
{
    if (fd < 0)
        return 0;
    DumpOut o;
    out_begin(&o, fd);
    DebugTraceStore *s = debug_trace_store();
    const WtraceRecord *ring = LOAD(s->wtrace);
    if (ring) {
        uint32_t count = 0;
        const uint32_t start =
            write_ring_start(LOAD(s->wtrace_total), LOAD(s->wtrace_head), TRACE_WTRACE_RECORDS, cap, &count);
        for (uint32_t i = 0; i < count && !o.failed; i++) {
            WtraceRecord r;
            relaxed_copy_out(&r, &ring[(start + i) & (TRACE_WTRACE_RECORDS - 1u)], sizeof r);
            out_entry(&o, i,
                      "{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                      "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                      "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                      "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                      (unsigned long long)r.seq, r.addr, r.old_value, r.new_value, r.ra, r.func, r.pc, r.cpu_pc,
                      r.sp, r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.frame, (unsigned)r.width_bytes);
        }
    }
    return out_end(&o);
}

/* ---- Frame history ------------------------------------------------------------------ */

/* The record's 32-byte text, escaped for a JSON string (it may lack its
** terminator when torn). */
static void escape_func_name(const char in[32], char out[32 * 6 + 1])
{
    static const char k_hex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (int i = 0; i < 32 && in[i]; i++) {
        const unsigned char c = (unsigned char)in[i];
        if (c == '"' || c == '\\') {
            out[n++] = '\\';
            out[n++] = (char)c;
        } else if (c < 0x20 || c >= 0x7F) {
            out[n++] = '\\';
            out[n++] = 'u';
            out[n++] = '0';
            out[n++] = '0';
            out[n++] = k_hex[c >> 4];
            out[n++] = k_hex[c & 15u];
        } else {
            out[n++] = (char)c;
        }
    }
    out[n] = '\0';
}

int debug_server_freeze_dump_frame_history_json(int fd, uint32_t cap)
{
    if (fd < 0)
        return 0;
    DumpOut o;
    out_begin(&o, fd);
    DebugTraceStore *s = debug_trace_store();
    const FrameRecord *ring = LOAD(s->frame_history);
    if (ring) {
        const uint64_t count = LOAD(s->history_count);
        uint64_t first = count > TRACE_FRAME_HISTORY_RECORDS ? count - TRACE_FRAME_HISTORY_RECORDS : 0;
        if (count > cap && count - cap > first)
            first = count - cap;
        uint32_t written = 0;
        for (uint64_t f = first; f < count && !o.failed; f++) {
            static_assert(sizeof(FrameRecord) % 4 == 0, "records copy as words");
            FrameRecord r;
            relaxed_copy_out(&r, &ring[f % TRACE_FRAME_HISTORY_RECORDS], sizeof r);
            if (r.frame != (uint32_t)f)
                continue; /* overwritten or never written */
            char name[32 * 6 + 1];
            escape_func_name(r.last_func, name);
            out_entry(&o, written++,
                      "{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                      "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                      "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                      "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                      r.frame, r.verify, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask,
                      (unsigned)r.pad_buttons, (unsigned)r.sio_stat, (unsigned)r.sio_ctrl, r.dispatch_count,
                      (unsigned long long)r.total_dispatches, (unsigned)r.disp_x, (unsigned)r.disp_y,
                      (unsigned)r.disp_w, (unsigned)r.disp_h, (unsigned)r.disp_disabled, name);
        }
    }
    return out_end(&o);
}

/* ---- Controller-port PC trace: no source in this system --------------------------- */

int debug_server_freeze_dump_sio_pc_json(int fd, uint32_t cap)
{
    if (fd < 0)
        return 0;
    DumpOut o;
    out_begin(&o, fd);
    return out_end(&o);
}

/* ---- Thread and restore traces --------------------------------------------------------- */

int debug_server_freeze_dump_thread_trace_json(int fd, uint32_t cap)
{
    if (fd < 0)
        return 0;
    DumpOut o;
    out_begin(&o, fd);
    const uint64_t total = thread_trace_total();
    const uint64_t held = total < THREAD_TRACE_RECORDS ? total : THREAD_TRACE_RECORDS;
    const uint32_t count = (uint64_t)cap < held ? cap : (uint32_t)held;
    for (uint32_t i = 0; i < count && !o.failed; i++) {
        ThreadTraceRecord r;
        relaxed_copy_out(&r, thread_trace_slot(total - count + i), sizeof r);
        out_entry(&o, i,
                  "{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
                  "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":\"0x%08X\","
                  "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                  "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
                  "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                  (unsigned long long)r.seq, r.kind, thread_kind_name(r.kind), r.current_tcb, r.target_tcb,
                  r.current_state, r.target_state, r.target_pc, r.func, r.store_pc, r.ra, r.sp, r.a0, r.a1, r.sr,
                  r.epc, r.istat, r.imask, r.frame, (unsigned)r.in_exc);
    }
    return out_end(&o);
}

int debug_server_freeze_dump_restore_trace_json(int fd, uint32_t cap)
{
    if (fd < 0)
        return 0;
    DumpOut o;
    out_begin(&o, fd);
    const uint64_t total = restore_trace_total();
    const uint64_t held = total < RESTORE_TRACE_RECORDS ? total : RESTORE_TRACE_RECORDS;
    const uint32_t count = (uint64_t)cap < held ? cap : (uint32_t)held;
    for (uint32_t i = 0; i < count && !o.failed; i++) {
        RestoreTraceRecord r;
        relaxed_copy_out(&r, restore_trace_slot(total - count + i), sizeof r);
        out_entry(&o, i,
                  "{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                  "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                  "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
                  "\"in_exc\":%u}",
                  (unsigned long long)r.seq, r.kind, restore_kind_name(r.kind), r.jmp, r.target, r.cpu_pc, r.func,
                  r.store_pc, r.byte_seq, r.ra, r.sp, r.sr, r.epc, r.istat, r.imask, r.frame, (unsigned)r.in_exc);
    }
    return out_end(&o);
}

/* ---- Function entries and the dirty-RAM block log ------------------------------------------ */

int debug_server_freeze_dump_fn_entry_json(int fd, uint32_t cap)
{
    if (fd < 0)
        return 0;
    DumpOut o;
    out_begin(&o, fd);
    DebugTraceStore *s = debug_trace_store();
    const FnEntryRecord *ring = LOAD(s->fn_entry);
    if (ring) {
        const uint64_t total = LOAD(s->fn_entry_total);
        uint64_t first = total > TRACE_FN_ENTRY_RECORDS ? total - TRACE_FN_ENTRY_RECORDS : 0;
        if (total > cap && total - cap > first)
            first = total - cap;
        uint32_t written = 0;
        for (uint64_t seq = first; seq < total && !o.failed; seq++) {
            FnEntryRecord r;
            relaxed_copy_out(&r, &ring[seq & (TRACE_FN_ENTRY_RECORDS - 1u)], sizeof r);
            if (r.seq != seq)
                continue;
            out_entry(&o, written++,
                      "{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                      "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
                      (unsigned long long)r.seq, r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.frame);
        }
    }
    return out_end(&o);
}

int debug_server_freeze_dump_dirty_block_json(int fd, uint32_t cap)
{
    if (fd < 0)
        return 0;
    DumpOut o;
    out_begin(&o, fd);
    PsxDirtyBlockRecord r;
    const uint64_t total = dirty_ram_last_block(&r);
    if (total && cap && r.seq == total - 1)
        out_entry(&o, 0,
                  "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                  "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\","
                  "\"frame\":%u}",
                  (unsigned long long)r.seq, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.sp, r.frame);
    return out_end(&o);
}
