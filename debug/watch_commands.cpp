/* watch_commands.cpp: the watch commands: byte watchpoints and their check,
** the capture-freeze frame, the cycle watch (debug/cycle_watch.h) and the PC
** probes (debug/trace_store.h).
** A watchpoint event goes out only to a persistent client, and the request
** cycle never holds one (each connection ends with its reply): `watch` says
** so in its reply rather than let a client wait for events that cannot come.
** Nothing in this system records PC-probe hits; the probe commands arm,
** report and clear the list.
*/
#include <stdint.h>

#include "core/memory.h"
#include "debug/cycle_watch.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/hooks.h"
#include "debug/trace_store.h"

// Handlers take named keys from the request line, change or read debugging state, and answer under
// the request's id. Byte watches live in the shared trace store: arming records a baseline byte,
// the check compares memory with it and moves it on after reporting a difference, and disarming
// frees the slot. The cycle watch and the PC probes are armed through their own functions, then
// read back and printed. Long dumps go out in several sends that together form one JSON object, so
// the header, entries and closing text must keep their order.
#define CYC_WATCH_DEFAULT_HITS 16
#define PC_PROBE_DEFAULT_SAMPLES 32
#define PC_PROBE_TEXT_BYTES 512

typedef unsigned long long ull;

// Keeps its value between requests. A request with frame 0 clears it, since 0 doubles as the unset
// state.
static uint32_t s_capture_freeze_frame; /* 0 = none; nothing else acts on it */

/* ---- Watchpoints ------------------------------------------------------------------- */

void handle_watch(int id, const char *line)
{
    uint32_t addr = 0;
    if (!json_get_hex(line, "addr", &addr)) {
        debug_reply_error(id, "missing addr");
        return;
    }
    // Takes the lowest free slot and does not look for an existing watch on the same address.
    // Watching one address twice therefore uses two slots, and each needs its own unwatch.
    TraceWatchpoint *w = debug_trace_store()->watch;
    int slot = 0;
    // The bound is tested before the slot is read, so a full table ends the loop at
    // TRACE_WATCHPOINTS without reading past the array.
    while (slot < TRACE_WATCHPOINTS && w[slot].active)
        slot++;
    if (slot == TRACE_WATCHPOINTS) {
        debug_reply_error(id, "all watchpoint slots full (max 8)");
        return;
    }
    w[slot].addr = addr;
    // The baseline is read at arming time, so the first check reports a change since this request
    // and not a difference from the slot's previous user.
    w[slot].last_byte = (uint8_t)psx_read_byte(addr);
    w[slot].active = 1;
    // The watch is armed in both branches; the connection state changes only what the reply says
    // about events.
    if (debug_server_is_connected())
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\",\"events\":true}", id, slot,
                              addr);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\",\"events\":false,"
                              "\"note\":\"watchpoint events need a persistent client; none is connected\"}",
                              id, slot, addr);
}

void handle_unwatch(int id, const char *line)
{
    uint32_t addr = 0;
    if (!json_get_hex(line, "addr", &addr)) {
        debug_reply_error(id, "missing addr");
        return;
    }
    TraceWatchpoint *w = debug_trace_store()->watch;
    for (int slot = 0; slot < TRACE_WATCHPOINTS; slot++) {
        // The address must equal the one given to watch, bit for bit, because neither handler
        // masks it. A watch set on 0x80010000 is not found under 0x00010000. The active test skips
        // freed slots, which still hold their old address.
        if (w[slot].active && w[slot].addr == addr) {
            w[slot].active = 0;
            debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
            return;
        }
    }
    debug_reply_error(id, "watchpoint not found");
}

// Leaving early keeps every last_byte as it was, so a change made meanwhile is reported later. If
// a byte goes from 0x10 to 0x20 while no client is connected, the first check that runs afterwards
// sends old 0x10 and new 0x20. A byte that changes and returns between two checks produces no
// event.
void debug_server_check_watchpoints(void)
{
    if (debug_server_fmv_quiet() || !debug_server_is_connected())
        return;
    TraceWatchpoint *w = debug_trace_store()->watch;
    for (int slot = 0; slot < TRACE_WATCHPOINTS; slot++) {
        if (!w[slot].active)
            continue;
        const uint8_t now = (uint8_t)psx_read_byte(w[slot].addr);
        if (now == w[slot].last_byte)
            continue;
        debug_server_send_fmt("{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\","
                              "\"frame\":%llu}",
                              w[slot].addr, w[slot].last_byte, now, (ull)s_frame_count);
        // Updated after the send because the event prints the previous value as "old". Without
        // this step the same change would be reported at every check.
        w[slot].last_byte = now;
    }
}

void handle_capture_freeze(int id, const char *line)
{
    // An absent or negative frame turns the request into a query that leaves the stored frame
    // alone.
    const int frame = json_get_int(line, "frame", -1);
    if (frame >= 0)
        s_capture_freeze_frame = (uint32_t)frame;
    // Both sides of the comparison are 32 bits wide. With a freeze frame of 500, "frozen" is 0 at
    // frame 499 and 1 from frame 500 on.
    const uint32_t cur = (uint32_t)s_frame_count;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          s_capture_freeze_frame, cur, s_capture_freeze_frame != 0 && cur >= s_capture_freeze_frame);
}

/* ---- Cycle watch -------------------------------------------------------------------- */

void handle_cyc_watch(int id, const char *line)
{
    uint32_t anchor = 0, end = 0;
    if (!json_get_hex(line, "pc", &anchor)) {
        debug_reply_error(id, "cyc_watch requires pc");
        return;
    }
    // The result is ignored because "end" is optional: when absent it stays 0. The reply derives
    // "region" from a non-zero end_phys.
    json_get_hex(line, "end", &end);
    cycle_watch_arm(anchor, end,
                    (uint32_t)json_get_int_clamped(line, "n", CYC_WATCH_DEFAULT_HITS, 1, (int)CYCLE_WATCH_HIT_RECORDS));
    // Read after arming, so the reply shows the addresses and hit limit the watch actually holds
    // rather than the request's text.
    const CycleWatch *w = cycle_watch_get();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                          id, w->anchor, w->anchor_phys, w->end, w->end_phys, w->end_phys != 0, w->max_hits);
}

void handle_cyc_watch_dump(int id, const char *line)
{
    const CycleWatch *w = cycle_watch_get();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, w->anchor, w->anchor_phys, w->end, w->end_phys, w->end_phys != 0, w->armed, w->max_hits,
                          w->hits);
    // The second bound keeps the loop inside the record array even if the hit counter is larger
    // than the array.
    for (uint32_t i = 0; i < w->hits && i < CYCLE_WATCH_HIT_RECORDS; i++)
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "",
                              w->hit[i].hit_index, w->hit[i].pc, (ull)w->hit[i].cycles);
    debug_server_send_line("]}");
}

void handle_cyc_watch_clear(int id, const char *line)
{
    cycle_watch_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* ---- PC probes --------------------------------------------------------------------- */

void handle_pc_probe_arm(int id, const char *line)
{
    const int sample_max = json_get_int_clamped(line, "n", PC_PROBE_DEFAULT_SAMPLES, 1, TRACE_PC_PROBE_SAMPLES);
    // 0 stands for no preset. The preset and the "pcs" list are handed over together, so one
    // request can combine both.
    const int preset = json_get_int(line, "nd_intro", 0);
    char text[PC_PROBE_TEXT_BYTES];
    const char *pcs_text = json_get_str(line, "pcs", text, sizeof text);
    uint32_t pcs[TRACE_PC_PROBE_SLOTS];
    const int n = trace_store_pc_probe_build(preset, pcs_text, pcs);
    // The list is built in a local array first, so a request that yields no address is refused
    // while the armed probes stay as they were.
    if (n == 0) {
        debug_reply_error(id, "pc_probe_arm needs pcs=... and/or nd_intro=1..5");
        return;
    }
    trace_store_pc_probe_set(pcs, n, (uint32_t)sample_max);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%d,\"nd_intro\":%d}", id, n,
                          sample_max, preset);
}

void handle_pc_probe_dump(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    // The loop limit is capped at the array size, while "samples_n" reports the raw counter and
    // may exceed the number of samples printed.
    const uint32_t samples =
        s->pc_probe_sample_count < TRACE_PC_PROBE_SAMPLES ? s->pc_probe_sample_count : TRACE_PC_PROBE_SAMPLES;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,"
                          "\"slots\":[",
                          id, s->pc_probe_armed, s->pc_probe_count, s->pc_probe_sample_max, s->pc_probe_sample_count);
    for (int i = 0; i < s->pc_probe_count && i < TRACE_PC_PROBE_SLOTS; i++) {
        const TracePcProbeSlot *p = &s->pc_probe[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,"
                              "\"last_t0\":\"0x%08X\",\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\","
                              "\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\","
                              "\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
                              i ? "," : "", p->pc, (ull)p->count, p->t0_zero, p->t0_nonzero, p->last_t0, p->last_fp,
                              p->last_v0, p->last_mode, p->last_depth, p->last_ot_base, p->last_ot_index,
                              p->last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    for (uint32_t i = 0; i < samples; i++) {
        const TracePcProbeSample *p = &s->pc_probe_samples[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\","
                              "\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
                              i ? "," : "", p->pc, p->frame, p->t0, p->fp, p->v0, p->mode, p->depth, p->ot_base,
                              p->ot_index);
    }
    debug_server_send_line("]}");
}

void handle_pc_probe_clear(int id, const char *line)
{
    // An empty list replaces the armed one. The current sample limit is passed back in so that
    // clearing does not alter it.
    trace_store_pc_probe_set(NULL, 0, debug_trace_store()->pc_probe_sample_max);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
