/* ws_commands.cpp: the widescreen knobs: the ratio given to the GTE, the
** margin, HUD-tag and native-wide switches, the aspect-cone sites, the dome
** projection and its probe, the far-depth threshold, the 2D backdrop
** margin and stretch, the UI-group prepass, the draw census and the game's
** background fresh fill.
** Keys that are present change one knob each; absent keys keep it; every
** reply reports the value in force afterwards. Nothing is written to a
** configuration file. A refused request changes nothing.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"
#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_bg_stream.h"
#include "enhance/ws_cone.h"
#include "enhance/ws_debug.h"
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_setup.h"
#include "enhance/ws_ui_groups.h"
#include "frontend/presentation_setters.h"
#include "gpu/gte_extras.h"
#include "renderers/gl_diag.h"

// Each handler reads optional keys with a default outside the useful range, applies those that
// pass its test, and reports the resulting state. Some settings go through setter functions, while
// the backdrop ones are globals written here directly, and two handlers share the stretch globals.
// Setters run before the state is read back, so a reply reflects its own request. The larger
// diagnostic replies come from module functions that fill a heap buffer, and the census writes its
// rows to a file and returns just their count and path.
#define KNOB_UNCHANGED (-123456789) /* the value some knobs read as "leave it" */
#define DOME_PROBE_SITES 48
#define BACKDROP_RING_BYTES 65536
#define UI_GROUPS_BYTES 524288
#define CENSUS_PATH_CAPACITY 256
#define CENSUS_ACTION_BYTES 16

void handle_ws_aspect(int id, const char *line)
{
    const int num = json_get_int(line, "num", 0);
    const int den = json_get_int(line, "den", 0);
    // An absent key reads as 0, so this one test refuses both missing and non-positive values
    // before the GTE is touched.
    if (num <= 0 || den <= 0) {
        debug_reply_error(id, "need num>0 den>0 (4 3 = squash off)");
        return;
    }
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void handle_ws_margin(int id, const char *line)
{
    // The default of -2 separates a missing key from -1, which is a real request to clear the
    // override. A value of 0 forces a margin of zero and is not the same as clearing.
    const int value = json_get_int(line, "value", -2);
    if (value < -1) {
        debug_reply_error(id, "missing value (>=0 to force, -1 to clear)");
        return;
    }
    gpu_ws_set_margin_override(value);
    GpuWsDebug ws;
    // Fetched after the override is set, so the margins belong to the new state; "override" itself
    // echoes the request.
    gpu_ws_get_debug(&ws);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                          id, value, ws.x_margin, ws.activation_margin, ws.widening_active);
}

void handle_ws_hud_mode(int id, const char *line)
{
    const int tag_rects = json_get_int(line, "tag_rects", -1);
    if (tag_rects < 0) {
        debug_reply_error(id, "missing tag_rects (0|1)");
        return;
    }
    gpu_ws_set_nw_hud_tag_rects(tag_rects != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, tag_rects != 0);
}

void handle_ws_nw(int id, const char *line)
{
    // Without "on", or with a negative value, the request is a plain query of the current mode.
    const int on = json_get_int(line, "on", -1);
    if (on >= 0)
        psx_ws_set_native_wide(on != 0);
    GpuWsDebug ws;
    gpu_ws_get_debug(&ws);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d}", id,
                          psx_ws_get_native_wide(), ws.mode, ws.nw_extra);
}

void handle_ws_aspect_cone_site(int id, const char *line)
{
    uint32_t address = 0;
    if (!json_get_hex(line, "address", &address)) {
        debug_reply_error(id, "missing address");
        return;
    }
    GpuWsAspectConeSiteDebug site;
    // The lookup fails for an address that has no configured site, which is answered as an error
    // rather than as a row of zero counters.
    if (!gpu_ws_get_aspect_cone_site_debug(address, &site)) {
        debug_reply_error(id, "aspect-cone site not configured");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, site.pc, (unsigned long long)site.calls, (unsigned long long)site.identity_43,
                          (unsigned long long)site.vanilla_keep, (unsigned long long)site.visible_keep,
                          (unsigned long long)site.guard_keep, (unsigned long long)site.hysteresis_keep,
                          (unsigned long long)site.outside_reject, (unsigned long long)site.queue_reject);
}

void handle_ws_dome(int id, const char *line)
{
    // Absent keys take defaults here instead of keeping the current values: a request without keys
    // switches the expansion on at 16:9. Turning it off needs an explicit "on" of 0.
    const int on = json_get_int(line, "on", 1);
    const int num = json_get_int(line, "num", 16);
    const int den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0, num, den);
}

void handle_ws_dome_probe(int id, const char *line)
{
    const int on = json_get_int(line, "on", -1);
    const int thr = json_get_int(line, "thr", -1);
    // The threshold is applied only together with "on"; sending "thr" alone just dumps the table.
    // A missing or negative threshold is passed as 0.
    if (on >= 0)
        gte_dome_probe(on, thr > 0 ? (uint32_t)thr : 0u);
    uint32_t ra[DOME_PROBE_SITES], hits[DOME_PROBE_SITES], largest[DOME_PROBE_SITES];
    const int n = gte_dome_probe_dump(ra, hits, largest, DOME_PROBE_SITES);
    /* Most hits first; a stable insertion sort keeps the table's order among equals. */
    for (int i = 1; i < n; i++) {
        // The three arrays are parallel columns of one table, so a row is lifted out and moved as
        // a unit; moving one column alone would pair counts with the wrong address.
        const uint32_t a = ra[i], h = hits[i], l = largest[i];
        int j = i;
        // The strict comparison stops at an equal count, which is what keeps the sort stable.
        // Counts 5, 9, 5 become 9, 5, 5 with the two fives in their first order.
        for (; j > 0 && hits[j - 1] < h; j--) {
            ra[j] = ra[j - 1];
            hits[j] = hits[j - 1];
            largest[j] = largest[j - 1];
        }
        ra[j] = a;
        hits[j] = h;
        largest[j] = l;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    for (int i = 0; i < n; i++)
        debug_server_send_fmt("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%u}", i ? "," : "", ra[i], hits[i], largest[i]);
    debug_server_send_line("]}");
}

void handle_ws_far_threshold(int id, const char *line)
{
    const int t = json_get_int(line, "t", KNOB_UNCHANGED);
    // Any value but the sentinel is accepted and converted to unsigned, so -1 sets a threshold of
    // 4294967295 rather than meaning absent.
    if (t != KNOB_UNCHANGED)
        gte_ws_set_far_threshold((uint32_t)t);
    uint32_t sz_min = 0, sz_max = 0, sz_n = 0, sz_far = 0;
    gte_ws_get_sz_stats(&sz_min, &sz_max, &sz_n, &sz_far);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%u,\"sz_min\":%u,\"sz_max\":%u,\"sz_n\":%u,\"sz_far\":%u}",
                          id, gte_ws_get_far_threshold(), sz_min, sz_max, sz_n, sz_far);
}

// Writes JSON members as text into a buffer of the given size. The text goes between an opening
// part that ends in a comma and a closing brace, so it must bring neither outer braces nor a
// trailing comma. The return value is not used here.
typedef int (*WsJsonFn)(char *buf, int size);

/* {"id","ok", <the module's members>} from a text buffer of `bytes`. */
static void send_module_members(int id, WsJsonFn fill, int bytes)
{
    // Taken from the heap because callers ask for up to 524288 bytes, a heavy load for a stack.
    // Allocation comes before the first send, so a failure can still be answered with a single
    // error reply.
    char *text = (char *)malloc((size_t)bytes);
    if (!text) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    text[0] = '\0';
    fill(text, bytes);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,", id);
    debug_server_send_line(text);
    debug_server_send_line("}");
    free(text);
}

void handle_ws_backdrop_ring(int id, const char *line)
{
    (void)line;
    send_module_members(id, psx_ws_backdrop_ring_json, BACKDROP_RING_BYTES);
}

void handle_ws_ui_groups(int id, const char *line)
{
    (void)line;
    send_module_members(id, psx_ws_ui_groups_json, UI_GROUPS_BYTES);
}

void handle_ws_backdrop_margin(int id, const char *line)
{
    const int m = json_get_int(line, "m", KNOB_UNCHANGED);
    // Negative margins are meaningful, so -1 cannot serve as the absent marker here. Below 0
    // reports "whole-row", 0 "off", and above 0 "widen-cols".
    if (m != KNOB_UNCHANGED)
        g_ws_bd_margin = m;
    const char *mode = g_ws_bd_margin < 0 ? "whole-row" : g_ws_bd_margin == 0 ? "off" : "widen-cols";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, g_ws_bd_margin, mode);
}

void handle_ws_backdrop_stretch(int id, const char *line)
{
    const int on = json_get_int(line, "on", -1);
    const int pct = json_get_int(line, "pct", -1);
    const int thresh = json_get_int(line, "thresh", -1);
    const int mode = json_get_int(line, "mode", -1);
    // For these four keys a negative value counts as absent, so none of the settings can be made
    // negative from this request. The "dbg" values are only read here.
    if (on >= 0)
        g_ws_bd_stretch_on = on != 0;
    if (pct >= 0)
        g_ws_bd_stretch_pct = pct;
    if (thresh >= 0)
        g_ws_bd_phase_thresh = thresh;
    if (mode >= 0)
        g_ws_bd_phase_mode = mode;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%u,"
                          "\"prims\":%u,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
                          "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                          id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
                          g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo,
                          g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
}

void handle_ws_dbg_stretch(int id, const char *line)
{
    const int mode = json_get_int(line, "mode", -1);
    const int pct = json_get_int(line, "pct", -1);
    uint32_t lo = 0, hi = 0, clut = 0;
    // Any mode from 0 upward, 0 included, also forces the stretch on and the phase mode to 1. Both
    // stay that way after the request, until another request changes them.
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = 1; /* a debug selection is seen only through the stretch */
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0)
        g_ws_bd_stretch_pct = pct;
    // The mask drops the top three address bits, which on this machine select the memory segment,
    // so 0x80012345 is stored as 0x00012345. An absent key leaves the stored bound alone.
    if (json_get_hex(line, "lo", &lo))
        g_dbg_lo = lo & 0x1FFFFFFFu;
    if (json_get_hex(line, "hi", &hi))
        g_dbg_hi = hi & 0x1FFFFFFFu;
    if (json_get_hex(line, "clut", &clut))
        g_dbg_clut = clut & 0xFFFFu;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                          id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut,
                          (int)g_dbg_match_n, (int)g_dbg_match_tagged, (int)g_bdg_applied);
}

void handle_ws_census(int id, const char *line)
{
    char action[CENSUS_ACTION_BYTES];
    // Only the exact words "on" and "off" are handled as a switch. Any other action falls through
    // and is treated as a dump request, which then needs start and end.
    if (json_get_str(line, "action", action, (int)sizeof action) &&
        (strcmp(action, "on") == 0 || strcmp(action, "off") == 0)) {
        const int on = strcmp(action, "on") == 0;
        gpu_ws_census_set(on);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                              (unsigned long long)gpu_ws_census_seq());
        return;
    }
    const int start = json_get_int(line, "start", -1);
    const int end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) {
        debug_reply_error(id, "missing start/end (or action on|off)");
        return;
    }
    char path[DEBUG_OUTPUT_PATH_BYTES];
    // The helper receives the request id and this handler adds no reply when it fails, so
    // answering that failure is left to the helper.
    if (!debug_output_path_from_request(id, line, "out", "psx_census.csv", CENSUS_PATH_CAPACITY, path))
        return;
    const int rows = gpu_ws_census_dump((uint32_t)start, (uint32_t)end, path);
    // The named open failure is tested ahead of the general negative case, which keeps the two
    // error messages apart.
    if (rows == GPU_WS_CENSUS_OPEN_FAILED) {
        debug_reply_error(id, "census dump: cannot open file");
        return;
    }
    if (rows < 0) {
        debug_reply_error(id, "census dump: cannot write file");
        return;
    }
    // A path may contain quotes or backslashes, which would break the JSON string if printed raw.
    char escaped[JSON_ESCAPE_BYTES];
    json_escape_string(path, escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, escaped,
                          (unsigned long long)gpu_ws_census_seq());
}

void handle_brolt_freshfix(int id, const char *line)
{
    const int on = json_get_int(line, "on", -1);
    const int validate = json_get_int(line, "validate", 0);
    if (on >= 0)
        gpu_ws_brolt_set_freshfix(on != 0);
    // These starting values are what the reply shows when no validation is asked for: a total of 0
    // and a bad value of -1. Validation runs after the switch is applied, so it sees the new
    // setting.
    int total = 0, bad = -1;
    if (validate > 0)
        total = gpu_ws_brolt_validate(&bad);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%llu,\"validate_total\":%d,"
                          "\"validate_bad\":%d}",
                          id, gpu_ws_brolt_freshfix_get(), (unsigned long long)gpu_ws_brolt_refill_cols(), total,
                          bad);
}
