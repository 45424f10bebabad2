/* trace_range_commands.cpp: the range tables of the write trace (64 slots)
** and of the register read trace (8 slots): replace, append, remove, list.
** Bounds are stored physical (the low 29 bits); a range covers lo up to but
** not including hi. Changing a table never touches the records already
** taken; the recorders (debug/bus_trace_recorders.cpp) read the tables at
** every access.
*/
#include <stdint.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/trace_store.h"

#define PHYS_MASK 0x1FFFFFFFu

/* "lo" and "hi" (hex, both required), physical; 0 with the error answered. */
static int read_bounds(int id, const char *line, uint32_t *lo, uint32_t *hi)
{
    if (!json_get_hex(line, "lo", lo)) {
        debug_reply_error(id, "missing lo");
        return 0;
    }
    if (!json_get_hex(line, "hi", hi)) {
        debug_reply_error(id, "missing hi");
        return 0;
    }
    *lo &= PHYS_MASK;
    *hi &= PHYS_MASK;
    return 1;
}

/* Appends a range to a table of `capacity`; a full table is refused. */
static void append_range(int id, const char *line, TraceRange *table, int *count, int capacity)
{
    uint32_t lo = 0, hi = 0;
    if (!read_bounds(id, line, &lo, &hi))
        return;
    if (*count >= capacity) {
        debug_reply_error(id, "max ranges reached");
        return;
    }
    const int slot = (*count)++;
    table[slot].lo = lo;
    table[slot].hi = hi;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

/* The table as several reply pieces that together form one object. */
static void send_ranges(int id, const TraceRange *table, int count)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, count);
    for (int i = 0; i < count; i++)
        debug_server_send_fmt("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, table[i].lo,
                              table[i].hi);
    debug_server_send_line("]}");
}

/* ---- Write trace ---------------------------------------------------------------------- */

void handle_wtrace_range(int id, const char *line)
{
    uint32_t lo = 0, hi = 0;
    if (!read_bounds(id, line, &lo, &hi))
        return;
    DebugTraceStore *s = debug_trace_store();
    s->wtrace_ranges[0].lo = lo;
    s->wtrace_ranges[0].hi = hi;
    s->wtrace_range_count = lo < hi ? 1 : 0; /* a range that covers nothing is none */
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_wtrace_add(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    append_range(id, line, s->wtrace_ranges, &s->wtrace_range_count, TRACE_WTRACE_RANGE_MAX);
}

void handle_wtrace_del(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= s->wtrace_range_count) {
        debug_reply_error(id, "invalid slot");
        return;
    }
    memmove(&s->wtrace_ranges[slot], &s->wtrace_ranges[slot + 1],
            (size_t)(s->wtrace_range_count - slot - 1) * sizeof s->wtrace_ranges[0]);
    s->wtrace_range_count--;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_wtrace_disarm_all(int id, const char *line)
{
    debug_trace_store()->wtrace_range_count = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_wtrace_ranges(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    send_ranges(id, s->wtrace_ranges, s->wtrace_range_count);
}

/* ---- Register read trace -------------------------------------------------------------- */

void handle_rtrace_arm(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    append_range(id, line, s->rtrace_ranges, &s->rtrace_range_count, TRACE_RTRACE_RANGE_MAX);
}

void handle_rtrace_ranges(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    send_ranges(id, s->rtrace_ranges, s->rtrace_range_count);
}
