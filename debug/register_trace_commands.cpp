/* register_trace_commands.cpp: the dumps and clears of the two register
** traces: every register store (mmio_) and the register loads inside the
** read-trace ranges (rtrace_), both recorded by debug/bus_trace_recorders.cpp.
** Their largest dumps (262,144 records of about 420 bytes) would pass what
** one reply may carry; the text budget stops them at the entries that fit,
** and "emitted" says how many.
*/
#include <stdint.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/trace_dump.h"
#include "debug/trace_store.h"

// Used when the request gives no count. Its text budget is then 65,536 x 512 = 33,554,432 bytes.
#define REG_DUMP_DEFAULT_COUNT 65536
// Budgeted text per record, above the roughly 420 bytes a record takes, so a dump whose entries
// stay near that size reaches its count before its budget.
#define REG_ENTRY_BUDGET_BYTES 512

typedef unsigned long long ull;

// Answers one dump request for either trace. The filters and the count come from the request line,
// the walk picks sequence numbers, and the lambda turns each matching record into JSON. A null
// ring is answered with the text in missing before any option is read.
static void dump_register_trace(int id, const char *line, const MmioTraceRecord *ring, uint64_t total,
                                uint32_t capacity, const char *missing)
{
    if (!ring) {
        debug_reply_error(id, missing);
        return;
    }
    uint32_t addr = 0;
    const int by_addr = json_get_hex(line, "addr", &addr);
    // Drops the top three address bits, so a request for 0xBF801070 is compared as 0x1F801070.
    // Without the key, by_addr is 0 and the address is not compared.
    addr &= 0x1FFFFFFFu;
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    // The upper bound is the ring's capacity, since the ring can hold no more records than that.
    const int count = json_get_int_clamped(line, "count", REG_DUMP_DEFAULT_COUNT, 1, (int)capacity);
    const int newest = json_get_int(line, "newest", 0);
    TraceDump d;
    // The product is taken in long long, so a large count cannot overflow int.
    if (!trace_dump_begin(&d, id, count, (long long)count * REG_ENTRY_BUDGET_BYTES))
        return;
    // The total keeps counting after the ring wraps, so "available" is the smaller of total and
    // capacity.
    reply_text_appendf(&d.text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                       (ull)total, total < capacity ? (uint32_t)total : capacity);
    trace_dump_walk(&d, total, capacity, 0, newest, [&](uint64_t seq) {
        // The mask replaces a modulo and needs a power-of-two capacity: with 262,144 slots,
        // sequence 262,145 lands in slot 1.
        const MmioTraceRecord *r = &ring[seq & (capacity - 1u)];
        // This return leaves only the lambda: the record is skipped without being counted in
        // "emitted".
        if ((by_addr && r->addr != addr) || !trace_dump_frame_passes(r->frame, frame_lo, frame_hi))
            return;
        reply_text_appendf(&d.text,
                           "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                           "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                           "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                           "\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                           trace_dump_sep(&d), (ull)r->seq, r->addr, r->val, r->func, r->pc, r->cpu_pc, r->ra, r->sp,
                           r->a0, r->a1, r->a2, r->a3, r->sr, r->epc, r->i_stat, r->i_mask, r->frame,
                           (unsigned)r->width_bytes);
        d.emitted++;
    });
    reply_text_appendf(&d.text, "],\"emitted\":%u}", (unsigned)d.emitted);
    reply_text_send(&d.text, id);
}

// Empties one trace and answers ok. The caller passes a ring together with its own total, head and
// capacity; mixing the two traces would reset the wrong counters.
static void clear_register_trace(int id, MmioTraceRecord *ring, uint64_t *total, uint32_t *head, uint32_t capacity)
{
    // Has to run before the total is reset, because the old total is what tells how many slots
    // were written.
    trace_store_zero_written(ring, sizeof(MmioTraceRecord), *total, capacity);
    // Relaxed stores keep each counter whole for a concurrent reader but impose no order between
    // the counters and the zeroed records.
    __atomic_store_n(total, 0, __ATOMIC_RELAXED);
    __atomic_store_n(head, 0, __ATOMIC_RELAXED);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_mmio_dump(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    dump_register_trace(id, line, s->mmio_write, s->mmio_write_total, TRACE_MMIO_WRITE_RECORDS,
                        "mmio trace not initialized");
}

void handle_mmio_clear(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    clear_register_trace(id, s->mmio_write, &s->mmio_write_total, &s->mmio_write_head, TRACE_MMIO_WRITE_RECORDS);
}

void handle_rtrace_dump(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    dump_register_trace(id, line, s->mmio_read, s->mmio_read_total, TRACE_MMIO_READ_RECORDS, "rtrace not initialized");
}

void handle_rtrace_clear(int id, const char *line)
{
    DebugTraceStore *s = debug_trace_store();
    clear_register_trace(id, s->mmio_read, &s->mmio_read_total, &s->mmio_read_head, TRACE_MMIO_READ_RECORDS);
}

// Passes only counters, not the ring pointer, so unlike the dump it has no answer for a missing
// ring.
void handle_rtrace_stats(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    trace_dump_send_stats(id, s->mmio_read_total, TRACE_MMIO_READ_RECORDS, s->rtrace_range_count);
}
