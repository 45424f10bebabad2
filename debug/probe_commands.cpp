/* probe_commands.cpp: the commands that set and read runtime checks and
** profiles kept elsewhere: the block and function lockstep windows, the
** idle-loop skip, the vsync-query shortcut, the host stack profile, the
** compiled-entry stack profile, the interpreted/compiled crossing probe and
** the game-option fields; and synth_recurse, which answers nothing.
** Leaves to others: every setting and text (core/, dispatch/, frontend/,
** config/, crash_report_hooks.cpp).
** The owners' JSON texts are inserted as they are. A text its owner had to
** cut is not inserted: the client gets "reply too large" rather than broken
** JSON, and the buffers are sized so that a whole text always fits.
*/
#include <stdio.h>
#include <string.h>

#include "config/game_options.h"
#include "core/cycles.h"
#include "core/lockstep.h"
#include "core/vsync_query.h"
#include "debug/crash_report_hooks.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/xprobe.h"
#include "frontend/diag_rings.h"

#define LOCKSTEP_BYTES 4096u
#define LOCKSTEP_FUNC_BYTES 8192u
#define VSYNC_MEMBERS_BYTES 1024u   /* fifteen counters at their widest */
#define STACK_PROFILE_BYTES (24u * 1024u)
#define CE_PROFILE_BYTES (48u * 1024u)
#define XPROBE_BYTES 56000u
#define GAME_OPTIONS_BYTES (16u * 1024u) /* 32 fields with names at their longest */
#define TARGETS_CAPACITY 512           /* "targets" holds at most 511 characters */
#define WATCHING_BYTES 1024u

static char s_stack_profile[STACK_PROFILE_BYTES];
static char s_ce_profile[CE_PROFILE_BYTES];
static char s_xprobe[XPROBE_BYTES];

/* Sends format (one %d for the id, one %s for the text) with an owner's
** text of length n written into a buffer of capacity bytes. */
static void send_owner_text(int id, const char *format, const char *text, int n, size_t capacity)
{
    if (n <= 0 || (size_t)n >= capacity - 1) {
        debug_reply_error(id, "reply too large");
        return;
    }
    debug_server_send_fmt(format, id, text);
}

/* The same for an owner that writes its text with writer(buf, capacity). */
static void send_written(int id, const char *format, int (*writer)(char *, size_t), char *buf, size_t capacity)
{
    send_owner_text(id, format, buf, writer(buf, capacity), capacity);
}

/* ---- Lockstep ------------------------------------------------------------- */

/* The window and record-only keys: a negative value (the default) leaves
** its setting, and the window changes only when both bounds are given. */
static void lockstep_keys(const char *line, void (*set_record_only)(int), void (*set_window)(uint32_t, uint32_t))
{
    const int lo = json_get_int(line, "lo", -1);
    const int hi = json_get_int(line, "hi", -1);
    const int record_only = json_get_int(line, "record_only", -1);
    if (record_only >= 0)
        set_record_only(record_only);
    if (lo >= 0 && hi >= 0)
        set_window((uint32_t)lo, (uint32_t)hi);
}

void handle_lockstep(int id, const char *line)
{
    lockstep_keys(line, ls_set_record_only, ls_set_window);
    char text[LOCKSTEP_BYTES];
    send_written(id, "{\"id\":%d,\"ok\":true,\"lockstep\":%s}", ls_get_diverge_json, text, sizeof text);
}

void handle_lockstep_func(int id, const char *line)
{
    lockstep_keys(line, ls_func_set_record_only, ls_func_set_window);
    char text[LOCKSTEP_FUNC_BYTES];
    send_written(id, "{\"id\":%d,\"ok\":true,\"lockstep_func\":%s}", ls_get_func_json, text, sizeof text);
}

/* ---- Idle skip and the vsync-query shortcut ------------------------------- */

void handle_idle_skip(int id, const char *line)
{
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1)
        g_idle_skip_enabled = enable;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                          "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, g_idle_skip_enabled, (unsigned long long)g_idle_skip_count,
                          (unsigned long long)g_idle_skip_cycles, g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

void handle_vsync_query_hle(int id, const char *line)
{
    static const struct {
        const char *key;
        void (*set)(int);
    } k_switches[] = {
        {"enable", psx_vsync_query_hle_set_enabled},
        {"horizon", psx_vsync_query_hle_set_horizon_enabled},
        {"extra", psx_vsync_query_hle_set_extra_horizon_enabled},
    };
    for (const auto &s : k_switches) {
        const int v = json_get_int(line, s.key, -1);
        if (v == 0 || v == 1)
            s.set(v);
    }
    char members[VSYNC_MEMBERS_BYTES];
    send_written(id, "{\"id\":%d,\"ok\":true,%s}", psx_vsync_query_hle_stats_json, members, sizeof members);
}

/* ---- Profiles ------------------------------------------------------------- */

void handle_stack_profile(int id, const char *line)
{
    (void)line;
    send_written(id, "{\"id\":%d,\"ok\":true,\"sp\":%s}", stack_profile_json, s_stack_profile, sizeof s_stack_profile);
}

void handle_ce_profile(int id, const char *line)
{
    (void)line;
    send_written(id, "{\"id\":%d,\"ok\":true,\"ce\":%s}", ce_profile_json, s_ce_profile, sizeof s_ce_profile);
}

void handle_game_options(int id, const char *line)
{
    (void)line;
    static char text[GAME_OPTIONS_BYTES];
    const int n = game_options_debug_json(text, (int)sizeof text);
    send_owner_text(id, "{\"id\":%d,\"ok\":true,\"go\":%s}", text, n, sizeof text);
}

/* ---- Crossing probe ------------------------------------------------------- */

void handle_xprobe(int id, const char *line)
{
    (void)line;
    send_written(id, "{\"id\":%d,\"ok\":true,\"xprobe\":%s}", dirty_ram_xprobe_json, s_xprobe, sizeof s_xprobe);
}

/* Arming a positive frame trip can end the program at the next crossing
** over it: that is the probe's purpose. */
void handle_xprobe_arm(int id, const char *line)
{
    const int frame_trip = json_get_int(line, "frame_trip", 0);
    const int stk_kb = json_get_int(line, "stk_kb", 0);
    const int warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip,
                          stk_kb, warmup);
}

void handle_xprobe_watch(int id, const char *line)
{
    char targets[TARGETS_CAPACITY];
    if (json_get_str(line, "targets", targets, sizeof targets))
        dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    char watching[WATCHING_BYTES];
    size_t used = 0;
    watching[0] = '\0';
    for (int i = 0; i < count; i++) {
        uint32_t address = 0;
        if (!dirty_ram_xprobe_watch_get(i, &address))
            break;
        used += (size_t)snprintf(watching + used, sizeof watching - used, "%s\"0x%08X\"", i ? "," : "", address);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, watching,
                          count ? ""
                                : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless "
                                  "of what the game calls; pass targets=0x... to watch\"");
}

/* ---- synth_recurse -------------------------------------------------------- */

/* Appends nothing: the connection closes without a reply. */
void handle_synth_recurse(int id, const char *line)
{
    (void)id;
    (void)line;
}
