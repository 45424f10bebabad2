/* gpu_commands.cpp: the GPU inspection commands: display and drawing
** registers with the widescreen record, the GP0 counters and packet ring,
** the GP1 trace, the shaded-quad capture and raw VRAM.
** Everything is read on the emulation thread between guest instructions, so
** it matches the last instruction run; only capture_quads changes anything
** (it arms the capture). GPUSTAT is read as a guest read does, so gpu_state
** counts as one status poll.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/gpu_family.h"
#include "debug/trace_store.h"
#include "enhance/gpu_ws_netplay.h"
#include "enhance/ws_debug.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"

// The default and maximum bound the working buffer of handle_gpu_frame_dump, which is allocated
// for the full requested count before the ring is read.
#define FRAME_DUMP_DEFAULT 8192
#define FRAME_DUMP_MAX 65536
#define GP1_DUMP_DEFAULT 4096

// The reply is one JSON object sent in three consecutive pieces. The first two end on a comma with
// the object still open, so no other send may come between them, and a member added at the end of
// a piece must keep that punctuation or the whole reply stops parsing.
void handle_gpu_state(int id, const char *line)
{
    (void)line;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    const uint32_t gpustat = gpu_read_gpustat();
    int hx1 = 0, hx2 = 0, vy1 = 0, vy2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&hx1, &hx2, &vy1, &vy2, &hres1, &hres2);
    GpuDrawAreaInfo area;
    gpu_get_draw_area(&area);
    uint64_t stats[5];
    // The five counters arrive in the order nop, fill, draw, env, copy. They are printed by
    // position, so the array order and the member order in the format must stay in step.
    gpu_get_gp0_stats(stats);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    GpuWsDebug ws;
    gpu_ws_get_debug(&ws);
    // Colour depth appears twice, as bits (24 or 15) and as a 0 or 1 flag. The 64-bit counters are
    // cast to unsigned long long because %llu requires exactly that type whatever uint64_t is on
    // the platform.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
        "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
        "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,"
        "\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],",
        id, d.vram_x, d.vram_y, d.width, d.height, d.center_offset, d.depth24 ? 24 : 15, d.depth24 ? 1 : 0,
        d.disabled ? 1 : 0, (unsigned)hx1, (unsigned)hx2, (unsigned)vy1, (unsigned)vy2, (unsigned)hres1,
        (unsigned)hres2, gpustat, (unsigned long long)gpu_get_gp0_count(), (unsigned long long)stats[0],
        (unsigned long long)stats[1], (unsigned long long)stats[2], (unsigned long long)stats[3],
        (unsigned long long)stats[4], (unsigned)area.left, (unsigned)area.top, (unsigned)area.right,
        (unsigned)area.bottom, area.offset_x, area.offset_y);
    debug_server_send_fmt(
        "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},\"ws\":{\"configured\":%d,\"active\":%d,"
        "\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"squash\":[%d,%d],"
        "\"mode\":%d,\"nw_extra\":%d,\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,"
        "\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u,",
        split, left_age, right_age, ws.squash_active, ws.widening_active, ws.gate_state, ws.shown_43, ws.x_margin,
        ws.activation_margin, ws.xnum, ws.xden, ws.mode, ws.nw_extra, (unsigned long long)ws.frame, ws.tag_stamp,
        ws.last_3d_stamp, ws.gte_prev_verts, ws.sust_world3d_stamp, ws.ovh_prev, ws.sust_ovh_stamp);
    // The three braces that end this piece close "terrain_angle", then "ws", then the reply
    // itself.
    debug_server_send_fmt(
        "\"auto_ui\":{\"configured\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%llu,\"transforms\":%llu},"
        "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
        "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
        "\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,"
        "\"max_widened\":%u}}}",
        ws.auto_ui_squash, ws.auto_ui_dense, (unsigned)ws.ui_prepass_rank,
        (unsigned long long)ws.auto_ui_candidates, (unsigned long long)ws.auto_ui_transforms,
        (unsigned long long)ws.cone_calls, (unsigned long long)ws.cone_identity_43,
        (unsigned long long)ws.cone_vanilla_keep, (unsigned long long)ws.cone_visible_keep,
        (unsigned long long)ws.cone_guard_keep, (unsigned long long)ws.cone_hysteresis_keep,
        (unsigned long long)ws.cone_outside_reject, (unsigned long long)ws.cone_queue_reject,
        ws.cone_queue_highwater[0], ws.cone_queue_highwater[1], ws.cone_queue_highwater[2],
        (unsigned long long)ws.angle_calls, (unsigned long long)ws.angle_identity_43, ws.angle_max_vanilla,
        ws.angle_max_widened);
}

/* Every command byte with a count, each its own piece: all 256 fit whole,
** where one fixed buffer would cut the object. */
void handle_gpu_opcodes(int id, const char *line)
{
    (void)line;
    const uint32_t *count = gpu_get_opcode_count();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    // The comma depends on what has been listed, not on op, because the low command bytes may have
    // no count. With counts only at 0x02 and 0x80 the list reads "0x02":5,"0x80":1, with no comma
    // in front.
    int listed = 0;
    for (int op = 0; op < 256; op++) {
        if (!count[op])
            continue;
        debug_server_send_fmt("%s\"0x%02X\":%u", listed ? "," : "", (unsigned)op, count[op]);
        listed++;
    }
    debug_server_send_line("}}");
}

void handle_gpu_ring_stats(int id, const char *line)
{
    (void)line;
    uint32_t oldest = 0, newest = 0;
    // Without a span both ends are set to 0, whatever the call left in them. A ring that holds
    // only frame 0 gives the same pair, so a client should look at "total" to tell the two apart.
    if (!gpu_gp0_ring_frame_span(&oldest, &newest))
        oldest = newest = 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}",
        id, (unsigned long long)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), oldest,
        newest);
}

void handle_gpu_frame_dump(int id, const char *line)
{
    // The default of -1 makes an absent key and a negative frame fail the same test, while frame 0
    // remains a valid request.
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) {
        debug_reply_error(id, "missing frame");
        return;
    }
    const int count = json_get_int_clamped(line, "count", FRAME_DUMP_DEFAULT, 1, FRAME_DUMP_MAX);
    // The clamp above keeps count between 1 and 65536, so this never asks for zero bytes and the
    // multiplication cannot overflow.
    Gp0RingRecord *records = (Gp0RingRecord *)malloc((size_t)count * sizeof *records);
    if (!records) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    // The records are copied out first and formatted afterwards. n is the number actually filled,
    // and the loop relies on it not exceeding count.
    const size_t n = gpu_gp0_ring_dump_frame((uint32_t)frame, records, (size_t)count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"count\":%zu,\"max_words\":%d,\"entries\":[", id, frame,
                          n, GPU_GP0_RING_MAX_WORDS);
    for (size_t i = 0; i < n; i++) {
        const Gp0RingRecord *r = &records[i];
        debug_server_send_fmt("%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%d,\"pc\":\"0x%08X\","
                              "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"w\":[",
                              i ? "," : "", r->seq, r->opcode, r->word_count, (uint32_t)r->source, r->ot_rank,
                              r->store_pc, r->func, r->ra);
        // "n" reports word_count as recorded, while "w" lists at most GPU_GP0_RING_MAX_WORDS of
        // them. A client must therefore take the length of "w" from the array, not from "n";
        // without the limit the loop would read past the record's words.
        const int words = r->word_count < GPU_GP0_RING_MAX_WORDS ? r->word_count : GPU_GP0_RING_MAX_WORDS;
        for (int k = 0; k < words; k++)
            debug_server_send_fmt("%s\"0x%08X\"", k ? "," : "", r->words[k]);
        // Records with this opcode carry two more members. The text sent here closes "w" and opens
        // "bld", so the shared "]}" below ends whichever array is open at that point.
        if (r->opcode == 0x80) {
            debug_server_send_fmt("],\"csp\":\"0x%08X\",\"bld\":[", r->stack_sp);
            // The list ends at stack_ra_count, at six entries or at the first zero address,
            // whichever comes first.
            for (int k = 0; k < r->stack_ra_count && k < 6 && r->stack_ra[k]; k++)
                debug_server_send_fmt("%s\"0x%08X\"", k ? "," : "", r->stack_ra[k]);
        }
        debug_server_send_line("]}");
    }
    debug_server_send_line("]}");
    free(records);
}

// Walks the GP1 ring in either direction, filtering by frame. Skipped records do not use up
// "count", so the scan goes on until enough records match or the ring is exhausted.
void handle_gp1_dump(int id, const char *line)
{
    const DebugTraceStore *store = debug_trace_store();
    if (!store->gp1) {
        debug_reply_error(id, "gp1 trace not initialized");
        return;
    }
    const int frame_lo = json_get_int(line, "frame_lo", 0);
    const int frame_hi = json_get_int(line, "frame_hi", 2147483647);
    const int count = json_get_int_clamped(line, "count", GP1_DUMP_DEFAULT, 1, (int)TRACE_GP1_RECORDS);
    const int newest = json_get_int(line, "newest", 0);
    const uint64_t total = store->gp1_total;
    const uint32_t available = total < TRACE_GP1_RECORDS ? (uint32_t)total : TRACE_GP1_RECORDS;
    // Until the ring has wrapped, the oldest record is in slot 0; afterwards it is in the slot at
    // gp1_head, the next to be overwritten. With 8 slots, a total of 11 and the head at 3, the
    // walk visits slots 3 to 7 and then 0 to 2.
    const uint32_t oldest = total > TRACE_GP1_RECORDS ? store->gp1_head : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                          (unsigned long long)total, available);
    int emitted = 0;
    for (uint32_t k = 0; k < available && emitted < count; k++) {
        // Newest first runs the same steps backwards: in that example k = 0 gives step 7, and (3 +
        // 7) % 8 is slot 2, the last one written.
        const uint32_t step = newest ? available - 1 - k : k;
        const Gp1TraceRecord *r = &store->gp1[(oldest + step) % TRACE_GP1_RECORDS];
        // The frame is widened to 64 bits so that the comparison stays signed. Compared as
        // unsigned, a frame_lo of -1 would become 4294967295 and reject nearly everything.
        if ((int64_t)r->frame < frame_lo || (int64_t)r->frame > frame_hi)
            continue;
        debug_server_send_fmt("%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                              "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\","
                              "\"epc\":\"0x%08X\",\"frame\":%u}",
                              emitted ? "," : "", (unsigned long long)r->seq, r->val, r->func, r->pc, r->cpu_pc, r->ra,
                              r->sp, r->a0, r->a1, r->sr, r->epc, r->frame);
        emitted++;
    }
    // The number of matches is known only after the scan, which is why "emitted" follows the list.
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void handle_capture_quads(int id, const char *line)
{
    (void)line;
    // The answer goes out at once, without waiting for a quad to be drawn; handle_get_quads reads
    // the result later.
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_get_quads(int id, const char *line)
{
    (void)line;
    int count = 0;
    // The records are read in place, not copied. Each colour is masked to its low 24 bits when
    // printed, which keeps it at six digits: 0x38112233 becomes "0x112233".
    const GpuShadedQuadRecord *q = gpu_get_shaded_quad_capture(&count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
    for (int i = 0; i < count; i++)
        debug_server_send_fmt("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                              i ? "," : "", q[i].x[0], q[i].y[0], q[i].x[1], q[i].y[1], q[i].x[2], q[i].y[2],
                              q[i].x[3], q[i].y[3], q[i].color[0] & 0xFFFFFFu, q[i].color[1] & 0xFFFFFFu,
                              q[i].color[2] & 0xFFFFFFu, q[i].color[3] & 0xFFFFFFu);
    debug_server_send_line("]}");
}

void handle_vram_peek(int id, const char *line)
{
    GpuFamilyPeek p;
    // On failure gpu_family_peek_begin has already answered and released its buffers, so a second
    // reply or a call to gpu_family_peek_end is not needed here. The coordinates below are added
    // in 64 bits, so an x near the int limit cannot overflow before the cast.
    if (!gpu_family_peek_begin(id, line, &p))
        return;
    /* gpu_vram_peek reads 0 outside 1024 x 512, negative positions too. */
    for (int r = 0; r < p.h; r++)
        for (int c = 0; c < p.w; c++)
            p.words[r * p.w + c] = gpu_vram_peek((uint32_t)((int64_t)p.x + c), (uint32_t)((int64_t)p.y + r));
    // The hex text is built from the finished words, so this must follow the copy loop and come
    // before the reply that prints p.hex.
    gpu_family_peek_hex(&p);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, p.x, p.y,
                          p.w, p.h, p.hex);
    gpu_family_peek_end(&p);
}
