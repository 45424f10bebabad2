/* latency_commands.cpp: the latency ring's summary and per-frame list, and
** the starvation ring, newest first.
*/
#include <stdlib.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "debug/latency_ring.h"
#include "debug/starvation_ring.h"

#define LATENCY_SUMMARY_BYTES 2048
#define LATENCY_FRAMES_BYTES 16384
#define STARV_DEFAULT_COUNT 128
#define STARV_MAX_COUNT 2048
#define STARV_BYTES_PER_ENTRY 192

void handle_latency(int id, const char *line)
{
    const int window = json_get_int(line, "window", 240);
    const int raw = json_get_int(line, "raw", 0);
    const int count = json_get_int(line, "count", 120);
    // Static to keep the buffers off the stack. Each call rewrites them, so the text is good only
    // until the next latency command.
    static char s_summary[LATENCY_SUMMARY_BYTES];
    latency_ring_summary_json(s_summary, sizeof s_summary, window);
    // The per-frame list is built only when raw is nonzero; otherwise count has no effect.
    if (!raw) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, s_summary);
        return;
    }
    static char s_frames[LATENCY_FRAMES_BYTES];
    latency_ring_dump_json(s_frames, sizeof s_frames, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, s_summary, s_frames);
}

void handle_starv_ring(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", STARV_DEFAULT_COUNT, 1, STARV_MAX_COUNT);
    const int kind = json_get_int(line, "kind", -1);
    // The clamp on count bounds this allocation: 128 entries take 24,832 bytes and the limit of
    // 2,048 takes 393,472.
    const size_t size = (size_t)count * STARV_BYTES_PER_ENTRY + 256;
    char *buf = (char *)malloc(size);
    if (!buf) {
        debug_reply_error(id, "oom");
        return;
    }
    const uint64_t total = starvation_ring_total();
    size_t pos = 0;
    // Makes the buffer a valid empty string, so a reply without matches prints an empty array.
    buf[0] = '\0';
    int returned = 0;
    StarvationRecord r;
    // seq is one more than the record read, which lets the unsigned counter stop at 0. The walk
    // also ends at the first record the ring cannot return.
    for (uint64_t seq = total; seq > 0 && returned < count && starvation_ring_get(seq - 1, &r); seq--) {
        // Skipped records do not count towards returned, so with a kind given the search goes back
        // further than count records. A negative kind takes them all.
        if (kind >= 0 && r.kind != (uint8_t)kind)
            continue;
        debug_text_appendf(buf, size, &pos,
                           "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\","
                           "\"store_pc\":\"0x%08X\",\"in_exc\":%u}",
                           returned ? "," : "", (unsigned long long)r.seq, (unsigned)r.kind,
                           (unsigned long long)r.cyc, (unsigned long long)r.us, r.func, r.store_pc,
                           (unsigned)r.in_exc);
        returned++;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[%s]}", id,
                          (unsigned long long)total, returned, buf);
    free(buf);
}
