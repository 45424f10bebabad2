/* parity_trace_commands.cpp: the parity and device traces' commands: arm,
** reset and read each ring. The dumps copy the records out first and build
** their reply in one 12 MiB buffer, which stops taking entries near its end.
*/
#include <stdlib.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "debug/device_trace.h"
#include "debug/parity_trace.h"

// Serves a control command and a dump command for each of two trace rings. The control pair shares
// apply_ctl and answers with the state left after the change. The dump pair clamps the requested
// count, takes both heap buffers from dump_buffers, copies the newest records, formats them oldest
// first, sends the text as one line and frees both buffers. In a dump's reply, count is the number
// of records copied and emitted the number written, which is lower when records are folded,
// filtered out or cut by the size limit.
#define TRACE_REPLY_BYTES 12582912u
// The 2048 bytes above this mark take the entry begun just below it and the closing text, so the
// mark must move if an entry grows.
#define PARITY_REPLY_FULL 12580864u /* no entry is added past this */
// Device entries are short: keys and numbers at their widest take 124 bytes besides the source
// name, so 255 bytes above the mark are enough.
#define DEVICE_REPLY_FULL 12582657u
#define DEVICE_DUMP_DEFAULT 65536
#define CYCLE_KEY_CAPACITY 32

/* "reset" first (when not 0), then "arm" 1 or 0; other values leave it. */
static void apply_ctl(const char *line, void (*reset)(void), void (*arm)(int))
{
    if (json_get_int(line, "reset", 0) != 0)
        reset();
    // Read after the reset, so one request with both keys starts an armed trace on an empty ring.
    // With neither key the command only reports the state.
    const int on = json_get_int(line, "arm", -1);
    if (on == 0 || on == 1)
        arm(on);
}

void handle_parity_ctl(int id, const char *line)
{
    apply_ctl(line, parity_trace_reset, parity_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(), (unsigned long long)parity_trace_total());
}

void handle_devtrace_ctl(int id, const char *line)
{
    apply_ctl(line, device_trace_reset, device_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                          (unsigned long long)device_trace_total());
}

/* The record copy and the reply buffer of a dump: 1 with both, else 0
** after answering "oom". */
static int dump_buffers(int id, size_t record_bytes, uint32_t count, void **records, char **reply)
{
    *records = malloc((size_t)count * record_bytes);
    *reply = (char *)malloc(TRACE_REPLY_BYTES);
    // On success the caller owns both buffers and must free them. Callers clamp count to at least
    // 1, so a null pointer here means a failed allocation and not an empty request.
    if (*records && *reply)
        return 1;
    free(*records);
    free(*reply);
    debug_reply_error(id, "oom");
    return 0;
}

/* A dispatch record that the next one repeats: same kind, EPC, state and
** watched words. */
static int repeats(const ParityRecord *a, const ParityRecord *b)
{
    // Only dispatches fold; a yield is written by itself even when its values match. PC, RA, SP,
    // cycle and frame are not compared, so a folded run may span different dispatch addresses.
    if (a->kind != PARITY_KIND_DISPATCH || b->kind != a->kind || a->epc != b->epc || a->state != b->state)
        return 0;
    for (int i = 0; i < PARITY_TRACE_WATCH_MAX; i++)
        if (a->w[i] != b->w[i])
            return 0;
    return 1;
}

static void put_parity_entry(char *buf, size_t *pos, const ParityRecord *r, uint32_t reps, int first)
{
    debug_text_appendf(buf, TRACE_REPLY_BYTES, pos,
                       "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
                       "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
                       "\"target\":\"0x%08X\",\"w\":",
                       first ? "" : ",", (unsigned long long)r->seq, r->frame, (unsigned long long)r->cycle, reps,
                       parity_kind_str(r->kind), r->cur_tcb, r->pc, r->ra, r->sp, r->epc, r->state, r->target);
    append_word_array(buf, TRACE_REPLY_BYTES, pos, r->w, PARITY_TRACE_WATCH_MAX);
    debug_text_appendf(buf, TRACE_REPLY_BYTES, pos, ",\"wwpc\":");
    append_word_array(buf, TRACE_REPLY_BYTES, pos, r->wwpc, PARITY_TRACE_WATCH_MAX);
    debug_text_appendf(buf, TRACE_REPLY_BYTES, pos,
                       ",\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],\"wwt\":",
                       (unsigned long long)r->wwcy[0], (unsigned long long)r->wwcy[1], (unsigned long long)r->wwcy[2],
                       (unsigned long long)r->wwcy[3], (unsigned long long)r->wwcy[4], (unsigned long long)r->wwcy[5],
                       r->wwf[0], r->wwf[1], r->wwf[2], r->wwf[3], r->wwf[4], r->wwf[5]);
    append_word_array(buf, TRACE_REPLY_BYTES, pos, r->wwt, PARITY_TRACE_WATCH_MAX);
    debug_text_appendf(buf, TRACE_REPLY_BYTES, pos, "}");
}

void handle_parity_dump(int id, const char *line)
{
    const uint32_t asked = (uint32_t)json_get_int_clamped(line, "count", (int)PARITY_TRACE_RECORDS, 1,
                                                          (int)PARITY_TRACE_RECORDS);
    const int transitions = json_get_int(line, "transitions", 0) != 0;
    ParityRecord *records = NULL;
    char *buf = NULL;
    if (!dump_buffers(id, sizeof *records, asked, (void **)&records, &buf))
        return;
    const uint32_t n = parity_trace_get(records, asked);
    size_t pos = 0;
    debug_text_appendf(buf, TRACE_REPLY_BYTES, &pos,
                       "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,"
                       "\"entries\":[",
                       id, (unsigned long long)parity_trace_total(), parity_trace_is_armed(), parity_trace_is_frozen(),
                       n);
    uint32_t emitted = 0, reps = 1;
    // Records run oldest first, so the size limit cuts off the newest. A full ring of 131072
    // records leaves about 96 bytes an entry, less than a parity entry's fixed text, so an
    // unfolded full dump ends early with emitted below count.
    for (uint32_t i = 0; i < n && pos < PARITY_REPLY_FULL; i++) {
        // The last record has no successor and is therefore written, which keeps the final run
        // from being lost. For dispatches with EPC A, A, A, B and all else equal, the third is
        // written with reps 3 and the fourth with reps 1.
        if (transitions && i + 1 < n && repeats(&records[i], &records[i + 1])) {
            reps++; /* the record that ends the run is written, with the run's length */
            continue;
        }
        put_parity_entry(buf, &pos, &records[i], transitions ? reps : 1u, emitted == 0);
        emitted++;
        reps = 1;
    }
    debug_text_appendf(buf, TRACE_REPLY_BYTES, &pos, "],\"emitted\":%u}\n", emitted);
    debug_server_send_line(buf);
    free(buf);
    free(records);
}

/* A cycle bound: unsigned 64-bit text with a base prefix, or the default. */
static uint64_t cycle_key(const char *line, const char *key, uint64_t default_value)
{
    char text[CYCLE_KEY_CAPACITY];
    if (!json_get_str(line, key, text, sizeof text))
        return default_value;
    // Base 0 reads "0x10" as 16 and "010" as 8. Text that is no number gives 0, which as cyc_hi
    // matches no record.
    return strtoull(text, NULL, 0);
}

void handle_devtrace_dump(int id, const char *line)
{
    const uint32_t asked = (uint32_t)json_get_int_clamped(line, "count", DEVICE_DUMP_DEFAULT, 1,
                                                          (int)DEVICE_TRACE_RECORDS);
    const uint64_t cyc_lo = cycle_key(line, "cyc_lo", 0);
    const uint64_t cyc_hi = cycle_key(line, "cyc_hi", UINT64_MAX);
    const int src = json_get_int(line, "src", -1);
    DeviceTraceRecord *records = NULL;
    char *buf = NULL;
    if (!dump_buffers(id, sizeof *records, asked, (void **)&records, &buf))
        return;
    const uint32_t n = device_trace_get(records, asked);
    size_t pos = 0;
    debug_text_appendf(buf, TRACE_REPLY_BYTES, &pos,
                       "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
                       (unsigned long long)device_trace_total(), device_trace_is_armed(), n);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n && pos < DEVICE_REPLY_FULL; i++) {
        const DeviceTraceRecord *r = &records[i];
        // The cycle range is half open: bounds 100 and 200 take 100 to 199, so adjoining ranges
        // share no record. A negative src takes all sources. The filter sees only the records
        // already copied, so older matches need a larger count.
        if (r->cycle < cyc_lo || r->cycle >= cyc_hi || (src >= 0 && r->source != (uint32_t)src))
            continue;
        debug_text_appendf(buf, TRACE_REPLY_BYTES, &pos,
                           "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                           emitted ? "," : "", (unsigned long long)r->seq, (unsigned long long)r->cycle, r->frame,
                           r->source, device_source_str(r->source), r->detail);
        emitted++;
    }
    debug_text_appendf(buf, TRACE_REPLY_BYTES, &pos, "],\"emitted\":%u}\n", emitted);
    debug_server_send_line(buf);
    free(buf);
    free(records);
}
