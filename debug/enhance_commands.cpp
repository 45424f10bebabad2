/* enhance_commands.cpp: the presentation knobs outside widescreen proper:
** kernel-body blessing counters, scanlines, the OpenGL wide pass's
** ablation and fast path, frame interpolation's state, and the text
** translation tables. Each reports its state after the change it made.
*/
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "dispatch/kernel_bless.h"
#include "enhance/text_xlate.h"
#include "frontend/presentation_setters.h"
#include "renderers/gl_diag.h"
#include "renderers/gl_renderer.h"

#define XLATE_SUB_BYTES 32 /* at most 31 characters */
// 1 MiB, so the buffer comes from the heap and not from the stack.
#define XLATE_TEXT_BYTES 1048576

void handle_kernel_bless(int id, const char *line)
{
    (void)line;
    // The six counters are known only by position. The order filled in by psx_kernel_bless_stats
    // must match the order of the keys in the reply.
    uint64_t s[6];
    psx_kernel_bless_stats(s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                          "\"verifies\":%llu,\"invalidations\":%llu}",
                          id, (unsigned long long)s[0], (unsigned long long)s[1], (unsigned long long)s[2],
                          (unsigned long long)s[3], (unsigned long long)s[4], (unsigned long long)s[5]);
}

void handle_scanline(int id, const char *line)
{
    const int on = json_get_int(line, "on", -1);
    const int pct = json_get_int(line, "pct", -1);
    float strength = 0.0f;
    // The setter takes both values at once, so the current pair is read first and stands in for
    // whichever key is missing.
    const int current = psx_video_get_scanlines(&strength);
    // Any "on" of 0 or more counts, with nonzero meaning on. A "pct" outside 0 to 100 keeps the
    // old strength; 35 becomes 0.35.
    psx_video_set_scanlines(on >= 0 ? on != 0 : current, pct >= 0 && pct <= 100 ? (float)pct / 100.0f : strength);
    // Read again after the change, so the reply shows what the setter kept. Rounding avoids
    // reporting one percent too little when the float product lands just under a whole number;
    // lroundf returns long, hence %ld.
    const int now = psx_video_get_scanlines(&strength);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%ld}", id, now,
                          lroundf(strength * 100.0f));
}

void handle_gl_ws_ablate(int id, const char *line)
{
    // No upper limit is applied here: any mode of 0 or more goes to the renderer, and the reply
    // shows the mode it then reports.
    const int mode = json_get_int(line, "mode", -1);
    if (mode >= 0)
        gl_renderer_set_ws_ablate(mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_get_ws_ablate());
}

void handle_gl_interp(int id, const char *line)
{
    (void)line;
    int enabled = 0, suspended = 0, history = 0;
    double host_hz = 0.0, target_hz = 0.0;
    uint64_t swaps = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                          "\"target_hz\":%.3f,\"swaps\":%llu}",
                          id, enabled, suspended, history, host_hz, target_hz, (unsigned long long)swaps);
}

void handle_gl_wide_fast(int id, const char *line)
{
    // Unlike the 0-or-1 knobs, any positive number switches the fast path on. A missing or
    // negative "on" only queries.
    const int on = json_get_int(line, "on", -1);
    if (on >= 0)
        gl_renderer_set_wide_fast(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

/* A "sub" longer than its key holds is refused: cut, it would name another
** sub-command (and "reload" changes the tables). */
void handle_xlate(int id, const char *line)
{
    // One byte more than the limit, so that a value cut to fit still has 32 characters and fails
    // the length test. In a 32-byte buffer it would be cut to 31 and pass as valid.
    char sub[XLATE_SUB_BYTES + 1];
    if (!json_get_str(line, "sub", sub, (int)sizeof sub))
        snprintf(sub, sizeof sub, "stats");
    if (strlen(sub) >= XLATE_SUB_BYTES) {
        debug_reply_error(id, "sub too long (at most 31 characters)");
        return;
    }
    char *text = (char *)malloc(XLATE_TEXT_BYTES);
    if (!text) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    // The buffer is released on this path too, before the error is reported.
    if (text_xlate_debug_json(sub, text, XLATE_TEXT_BYTES) <= 0) {
        free(text);
        debug_reply_error(id, "xlate gave no reply (tables busy or out of memory)");
        return;
    }
    // The reply goes out in three parts, with the table text sent as it is between the head and
    // the closing brace.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":", id);
    debug_server_send_line(text);
    debug_server_send_line("}");
    free(text);
}
