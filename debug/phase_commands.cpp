/* phase_commands.cpp: the two commands that read the execution-phase
** sampler: the phase shares of the last seconds, and the hottest functions
** of one hot-address table.
*/
#include <stdio.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/phase_sampler.h"

using std::memory_order_relaxed;

// Turns the sampler's counters into two JSON replies. The profile reply has the sampler sum its
// one-second buckets and divides each phase by the sample count; the hot reply scans one address
// table itself and keeps the largest counts in a small sorted array. Both reply functions take the
// sampler as an argument, and the two handlers at the end bind them to the process's own.
#define PROFILE_DEFAULT_WINDOW 10
#define HOT_DEFAULT_TOP 20
#define HOT_MAX_TOP 64
#define HOT_REPLY_BYTES 4096
#define HOT_REPLY_FULL 4000

static double share(uint64_t count, uint64_t total)
{
    // A window without samples gives 0 instead of dividing by zero.
    return total ? (double)count / (double)total : 0.0;
}

void phase_profile_reply(const PhaseSampler *s, uint64_t now_ms, int id, const char *line)
{
    // The upper limit stays below the 64 buckets, so the oldest second asked for is not the one
    // the sampler overwrites next.
    const int window = json_get_int_clamped(line, "window", PROFILE_DEFAULT_WINDOW, 1, PHASE_PROFILE_MAX_WINDOW);
    PhaseProfile p;
    phase_sampler_profile(s, now_ms, window, &p);
    // The exception samples are counted on top of the phase, so exc_share overlaps the others; the
    // other five shares add up to about 1.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
        "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,"
        "\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,"
        "\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, p.samples, p.interp, share(p.interp, p.samples), p.native, share(p.native, p.samples), p.stat,
        share(p.stat, p.samples), p.gpu, share(p.gpu, p.samples), p.other, share(p.other, p.samples), p.exc,
        share(p.exc, p.samples), (unsigned long long)p.samples_total, (unsigned long long)p.interp_total);
}

struct HotEntry {
    uint32_t addr;
    uint64_t count;
};

void phase_hot_reply(const PhaseSampler *s, int id, const char *line)
{
    const int top = json_get_int_clamped(line, "top", HOT_DEFAULT_TOP, 1, HOT_MAX_TOP);
    char set[16];
    if (!json_get_str(line, "set", set, sizeof set))
        strcpy(set, "native");
    // Only the first letter decides: any text starting with "s" picks the static table, anything
    // else the native one. The reply names the table used.
    const int is_static = set[0] == 's';
    const PhaseHotTable *t = is_static ? &s->stat : &s->native;

    /* Largest counts first; a tie keeps slot order (an entry goes after
    ** every kept one with an equal or larger count). */
    HotEntry kept[HOT_MAX_TOP];
    int n = 0;
    for (int i = 0; i < PHASE_HOT_SLOTS; i++) {
        const uint32_t addr = t->slot[i].addr.load(memory_order_relaxed);
        if (addr == 0)
            continue;
        const uint64_t count = t->slot[i].count.load(memory_order_relaxed);
        if (n == top && count <= kept[n - 1].count)
            continue;
        // A full list gives up its last entry. With top 3 and counts 9, 5, 5, a new 7 starts at
        // index 2, moves one 5 down and lands at index 1, leaving 9, 7, 5.
        int at = n < top ? n : top - 1;
        while (at > 0 && kept[at - 1].count < count) {
            if (at < top)
                kept[at] = kept[at - 1];
            at--;
        }
        kept[at] = HotEntry{addr, count};
        if (n < top)
            n++;
    }

    const uint64_t total = t->total.load(memory_order_relaxed);
    char buf[HOT_REPLY_BYTES];
    int pos = snprintf(buf, sizeof buf,
                       "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[",
                       id, is_static ? "static" : "native", (unsigned long long)total,
                       (unsigned long long)t->drops.load(memory_order_relaxed));
    // snprintf returns the length it wanted, so pos must stay inside the buffer. An entry takes at
    // most 68 bytes: one begun at 3999 ends by 4067, with room for the closing text.
    for (int i = 0; i < n && pos < HOT_REPLY_FULL; i++)
        pos += snprintf(buf + pos, sizeof buf - (size_t)pos, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}",
                        i ? "," : "", kept[i].addr, (unsigned long long)kept[i].count, share(kept[i].count, total));
    snprintf(buf + pos, sizeof buf - (size_t)pos, "]}");
    debug_server_send_line(buf);
}

void handle_phase_profile(int id, const char *line)
{
    phase_profile_reply(phase_sampler_instance(), phase_sampler_now_ms(), id, line);
}

void handle_phase_hot(int id, const char *line)
{
    phase_hot_reply(phase_sampler_instance(), id, line);
}
