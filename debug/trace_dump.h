/* trace_dump.h: what the dumps of the write and register traces share: the
** address window a request names, and the walk over a ring's sequence
** numbers with its two stops (the entries asked for, the text budget).
** Record s of a ring of capacity C sits in slot s % C (C a power of two), so
** one walk by sequence number serves every ring:
**   oldest first   from max(start, oldest held) up to total - 1
**   newest first   from total - 1 down to the oldest held
** The reply is built whole (debug/reply_text.h); a text budget never lets it
** pass the transport's 64 MiB limit, so a large request is answered with
** the entries that fit rather than refused. For debug/ only. */
#ifndef KORVANE_DEBUG_TRACE_DUMP_H
#define KORVANE_DEBUG_TRACE_DUMP_H

#include <stddef.h>
#include <stdint.h>

#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h" /* DEBUG_REPLY_MAX_BYTES */
#include "debug/reply_text.h"
#include "debug/trace_store.h"

#define TRACE_DUMP_MAX_TEXT_BYTES ((size_t)DEBUG_REPLY_MAX_BYTES - 4u * REPLY_TEXT_SLACK_BYTES)

typedef struct TraceDump {
    ReplyText text;
    size_t budget_bytes; /* no entry starts once the text is this long */
    int count;           /* entries asked for */
    int emitted;
} TraceDump;

/* Opens the reply for at most `count` entries and a text budget of
** budget_bytes (cut to what the transport carries); "oom" answered and 0
** when the buffer cannot be had. */
static inline int trace_dump_begin(TraceDump *d, int id, int count, long long budget_bytes)
{
    d->count = count;
    d->emitted = 0;
    d->budget_bytes = budget_bytes < 0                                          ? 0
                      : (unsigned long long)budget_bytes > TRACE_DUMP_MAX_TEXT_BYTES ? TRACE_DUMP_MAX_TEXT_BYTES
                                                                                : (size_t)budget_bytes;
    return reply_text_begin(&d->text, (long long)d->budget_bytes, id);
}

static inline int trace_dump_more(const TraceDump *d)
{
    return d->emitted < d->count && d->text.length_bytes < d->budget_bytes;
}

/* The text before the next entry: a comma after the first. */
static inline const char *trace_dump_sep(const TraceDump *d)
{
    return d->emitted ? "," : "";
}

/* Calls visit(seq) for each sequence number of the walk while more entries
** may be written; visit writes the record when it passes its filters and
** then raises d->emitted. */
template <typename Visit>
static inline void trace_dump_walk(TraceDump *d, uint64_t total, uint64_t capacity, uint64_t start, int newest_first,
                                   Visit visit)
{
    const uint64_t oldest = trace_store_oldest_held(total, capacity);
    if (newest_first) {
        for (uint64_t seq = total; seq > oldest && trace_dump_more(d);)
            visit(--seq);
        return;
    }
    for (uint64_t seq = start > oldest ? start : oldest; seq < total && trace_dump_more(d); seq++)
        visit(seq);
}

/* "addr_lo" and "addr_hi" (hex text, physical): defaults 0 and 0xFFFFFFFF,
** the window lo <= addr < hi. */
static inline void trace_dump_address_window(const char *line, uint32_t *lo, uint32_t *hi)
{
    *lo = 0;
    *hi = 0xFFFFFFFFu;
    if (json_get_hex(line, "addr_lo", lo))
        *lo &= 0x1FFFFFFFu;
    if (json_get_hex(line, "addr_hi", hi))
        *hi &= 0x1FFFFFFFu;
}

/* "frame_lo" and "frame_hi" (-1 = no bound) hold frame. */
static inline int trace_dump_frame_passes(uint32_t frame, int frame_lo, int frame_hi)
{
    return (frame_lo < 0 || frame >= (uint32_t)frame_lo) && (frame_hi < 0 || frame <= (uint32_t)frame_hi);
}

/* The stats reply of a ring: total, capacity, oldest and newest sequence
** (0 when empty), and the armed range count when ranges >= 0. */
static inline void trace_dump_send_stats(int id, uint64_t total, uint32_t capacity, int ranges)
{
    const uint64_t newest = total ? total - 1 : 0;
    if (ranges < 0)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,"
                              "\"newest_seq\":%llu}",
                              id, (unsigned long long)total, (int)capacity, (unsigned long long)trace_store_oldest_held(total, capacity), (unsigned long long)newest);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,"
                              "\"newest_seq\":%llu,\"ranges\":%d}",
                              id, (unsigned long long)total, (int)capacity, (unsigned long long)trace_store_oldest_held(total, capacity), (unsigned long long)newest,
                              ranges);
}

#endif
