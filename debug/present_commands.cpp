/* present_commands.cpp: what reached the screen and why: the host's present
** decisions, the OpenGL renderer's presents and VRAM coherence actions, the
** dispatch loop's tail, the display ring's pictures, and the two looks at
** the OpenGL renderer's VRAM copy.
** The rings are read by index; an index that has left its ring is skipped.
** The GL commands run on the emulation thread, which owns the GL context.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/safe_file.h"
#include "debug/debug_commands.h"
#include "debug/debug_file_out.h"
#include "debug/debug_json.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/gpu_family.h"
#include "dispatch/fntrace.h"
#include "frontend/diag_rings.h"
#include "renderers/gl_diag.h"

// Answers the debug commands about what was displayed. The ring listings share one pattern: read
// the total once, start at last_n_start, and send an opening piece, one piece for each record and
// a closing piece, so a return in between would leave the JSON unfinished. The two display ring
// file commands go through display_ring_request, which finds the slot or answers the error, and
// only then resolve the path and write. The two OpenGL commands ask the renderer for its VRAM copy
// and add its diagnostic state to the reply.
#define PRESENT_RING_DEFAULT 300
#define GL_COH_DEFAULT 200
#define GL_COH_MAX 8192
#define DISP_RING_DEFAULT 64
#define VRAM_WORDS (DISPLAY_RING_VRAM_WIDTH * DISPLAY_RING_VRAM_HEIGHT)

/* The first index of the last n of total. */
static uint64_t last_n_start(uint64_t total, int n)
{
    // The comparison comes first because the subtraction is unsigned and would wrap: total 1000
    // with n 300 starts at 700, total 50 with n 300 at 0.
    return total > (uint64_t)n ? total - (uint64_t)n : 0;
}

static const char *present_path_name(int kind)
{
    static const char *const names[] = {"blank", "native43", "wide", "canonical"};
    // The range test guards the table, so a new kind needs both a name and a higher limit here.
    return kind >= 0 && kind <= 3 ? names[kind] : "?";
}

void handle_present_ring(int id, const char *line)
{
    const int n = json_get_int_clamped(line, "n", PRESENT_RING_DEFAULT, 1, PRESENT_RING_SIZE);
    const uint64_t total = present_ring_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
    int listed = 0;
    // The comma depends on listed and not on i, because the first indexes may be skipped and the
    // array must not open with a comma.
    for (uint64_t i = last_n_start(total, n); i < total; i++) {
        PresentRingRecord r;
        if (!present_ring_get(i, &r))
            continue;
        debug_server_send_fmt("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u]", listed ? "," : "",
                              (unsigned long long)i, r.frame, present_path_name(r.kind), r.present_width,
                              r.display_width, r.rows, r.ws_gameplay, r.ws_present_43, r.wide_fallback,
                              (long)r.frames_since_hud_tag, r.nw_extra, r.prev_gte_vertices, r.prev_overlays);
        listed++;
    }
    debug_server_send_line("]}");
}

void handle_gl_present_ring(int id, const char *line)
{
    // The clamp to the ring size bounds the loop, since an older index could no longer be held.
    const int n = json_get_int_clamped(line, "n", PRESENT_RING_DEFAULT, 1, GL_PRES_RING_SIZE);
    const uint64_t total = gl_renderer_pres_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id,
                          (unsigned long long)total, gl_renderer_pres_clock_ms());
    int listed = 0;
    for (uint64_t i = last_n_start(total, n); i < total; i++) {
        GlPresentRecord r;
        if (!gl_renderer_pres_get(i, &r))
            continue;
        debug_server_send_fmt("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                              listed ? "," : "", (unsigned long long)i, r.frame, gl_present_path_name(r.path), r.ms,
                              r.src_x, r.src_y, r.src_w, r.src_h, r.vp_x, r.vp_y, r.vp_w, r.vp_h, r.centre_r,
                              r.centre_g, r.centre_b, r.gl_error, r.internal_r, r.internal_g, r.internal_b,
                              r.internal_sampled);
        listed++;
    }
    debug_server_send_line("]}");
}

void handle_gl_coh_ring(int id, const char *line)
{
    const int n = json_get_int_clamped(line, "n", GL_COH_DEFAULT, 1, GL_COH_MAX);
    const int frame_min = json_get_int(line, "frame_min", -1);
    const uint64_t total = gl_renderer_coh_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
    int listed = 0;
    for (uint64_t i = last_n_start(total, n); i < total; i++) {
        GlCohEvent e;
        // frame_min narrows the last n events and does not search further back, so a reply may
        // list fewer than n. A negative value turns the filter off, and that test must come before
        // the unsigned cast.
        if (!gl_renderer_coh_get(i, &e) || (frame_min >= 0 && e.frame < (uint32_t)frame_min))
            continue;
        debug_server_send_fmt("%s[%llu,%u,\"%s\",%d,%d,%d,%d]", listed ? "," : "", (unsigned long long)i, e.frame,
                              gl_coh_kind_name(e.kind), e.x0, e.y0, e.x1, e.y1);
        listed++;
    }
    debug_server_send_line("]}");
}

void handle_disp_ring(int id, const char *line)
{
    // The records are read straight from the array with no check that an index is still held. The
    // clamp to the ring's size is what keeps two listed sequence numbers from sharing a slot.
    const int count = json_get_int_clamped(line, "count", DISP_RING_DEFAULT, 1, (int)DISP_TAIL_RECORDS);
    const uint64_t total = g_disp_tail_seq;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    for (uint64_t s = last_n_start(total, count); s < total; s++) {
        const DispTailRecord *r = &g_disp_tail[s % DISP_TAIL_RECORDS];
        // No record is skipped here, so comparing with the start index is enough to place the
        // commas.
        debug_server_send_fmt("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                              s > last_n_start(total, count) ? "," : "", (unsigned long long)s,
                              (unsigned long long)r->cycle, r->pc, r->ra, r->sp);
    }
    debug_server_send_line("]}");
}

void handle_display_ring_stats(int id, const char *line)
{
    (void)line;
    const DisplayRingSlot *ring = frame_display_ring();
    int valid = 0;
    uint32_t oldest = 0, newest = 0;
    // A ring that was not started is no error here: the loop does not run and the reply has valid
    // 0 and both frames 0.
    for (uint32_t i = 0; ring && i < DISPLAY_RING_SLOTS; i++) {
        if (!ring[i].captured)
            continue;
        // While valid is 0 the first captured slot sets both bounds; without that test oldest
        // would stay at its initial 0.
        if (!valid || ring[i].frame < oldest)
            oldest = ring[i].frame;
        if (!valid || ring[i].frame > newest)
            newest = ring[i].frame;
        valid++;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%u,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, DISPLAY_RING_SLOTS, valid, oldest, newest);
}

/* The checks both display ring commands start with: the slot holding the
** requested frame, else null answered. Their path is resolved after these,
** so a request that fails here makes no folder. */
static const DisplayRingSlot *display_ring_request(int id, const char *line, int *frame)
{
    *frame = json_get_int(line, "frame", -1);
    if (*frame < 0) {
        debug_reply_error(id, "missing frame");
        return NULL;
    }
    // Only the key's presence is checked; the callers resolve its value later.
    if (!json_find_key(line, "path")) {
        debug_reply_error(id, "missing path");
        return NULL;
    }
    const DisplayRingSlot *ring = frame_display_ring();
    if (!ring) {
        debug_reply_error(id, "display ring not started");
        return NULL;
    }
    const DisplayRingSlot *slot = &ring[(uint32_t)*frame % DISPLAY_RING_SLOTS];
    // Frames that differ by a multiple of DISPLAY_RING_SLOTS share a slot, so the stored number
    // must match too. Otherwise a request for an overwritten frame would return a newer picture.
    if (!slot->captured || slot->frame != (uint32_t)*frame) {
        debug_reply_error(id, "frame not in display ring");
        return NULL;
    }
    return slot;
}

void handle_display_ring_get(int id, const char *line)
{
    int frame = 0;
    char path[DEBUG_OUTPUT_PATH_BYTES];
    const DisplayRingSlot *slot = display_ring_request(id, line, &frame);
    if (!slot)
        return;
    // The loop below reads one 16-bit word for each pixel, which does not fit a 24-bit picture.
    // The check precedes the path, so a refused frame resolves none.
    if (slot->is_24bit) {
        debug_reply_error(id, "frame is 24bpp scanout (unsupported)");
        return;
    }
    if (!gpu_family_picture_path(id, line, "", path))
        return;
    const size_t count = (size_t)slot->width * slot->height;
    // An empty picture still asks for one byte, because malloc(0) may return null and would look
    // like a failed allocation.
    uint8_t *rgb = (uint8_t *)malloc(count ? count * 3 : 1);
    if (!rgb) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    /* The stored words straight, five bits a channel: no display colour table. */
    for (size_t i = 0; i < count; i++) {
        const uint16_t p = slot->pixels[i];
        // Red is in the low five bits, then green, then blue; bit 15 is dropped. The shift leaves
        // the low three bits 0, so full intensity is 248: the word 0x03E0 becomes 0, 248, 0.
        rgb[3 * i] = (uint8_t)((p & 31u) << 3);
        rgb[3 * i + 1] = (uint8_t)(((p >> 5) & 31u) << 3);
        rgb[3 * i + 2] = (uint8_t)(((p >> 10) & 31u) << 3);
    }
    const int written = gpu_family_write_rgb_png(id, path, rgb, slot->width, slot->height);
    free(rgb);
    if (!written)
        return;
    char escaped[JSON_ESCAPE_BYTES];
    json_escape_string(path, escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, frame,
                          escaped, slot->width, slot->height);
}

void handle_display_ring_aux(int id, const char *line)
{
    int frame = 0;
    char path[DEBUG_OUTPUT_PATH_BYTES];
    const DisplayRingSlot *slot = display_ring_request(id, line, &frame);
    // The order of the two tests matters: the path is resolved only once the slot is found. A
    // 24-bit frame is accepted here, since the VRAM words are written out unconverted.
    if (!slot || !gpu_family_picture_path(id, line, "", path))
        return;
    SafeFileWriter w;
    if (!debug_file_begin(id, &w, path))
        return;
    /* Little-endian halfwords, as the host keeps them. */
    safe_file_write(&w, slot->vram, (size_t)VRAM_WORDS * sizeof(uint16_t));
    // The success reply is sent only after the commit, so it names a file that was completed.
    if (!debug_file_commit(id, &w))
        return;
    char escaped[JSON_ESCAPE_BYTES];
    json_escape_string(path, escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame, escaped,
                          VRAM_WORDS);
}

void handle_gl_vram_diff(int id, const char *line)
{
    (void)line;
    // The box starts inverted, with its minimum past the 1024 by 512 area and its maximum at -1,
    // so any point widens it.
    int mismatches = 0, box[4] = {1024, 512, -1, -1}, sample_xy[8][2];
    uint32_t sample_val[8];
    const int got = gl_renderer_vram_diff(&mismatches, box, sample_xy, sample_val);
    if (got <= 0) {
        debug_reply_error(id, "GL pipeline inactive");
        return;
    }
    int gpu_dirty = 0;
    gl_renderer_diag(&gpu_dirty, NULL, NULL);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%d,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                          "\"samples_xy_fbo_cpu\":[",
                          id, mismatches, box[0], box[1], box[2], box[3], gpu_dirty);
    // A positive result is one more than the number of samples: 1 means none, 4 means three. The
    // second limit keeps the loop inside the arrays of 8. Each value packs two pixels, low half
    // printed first: 0x12347FFF prints 0x7FFF, then 0x1234.
    for (int i = 0; i < got - 1 && i < 8; i++)
        debug_server_send_fmt("%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", sample_xy[i][0], sample_xy[i][1],
                              sample_val[i] & 0xFFFFu, sample_val[i] >> 16);
    debug_server_send_line("]}");
}

void handle_gl_fbo_peek(int id, const char *line)
{
    GpuFamilyPeek p;
    if (!gpu_family_peek_begin(id, line, &p))
        return;
    // From here on the peek is open, so both ways out must call gpu_family_peek_end; the early
    // return above has nothing to end.
    if (!gl_renderer_fbo_peek(p.x, p.y, p.w, p.h, p.words)) {
        gpu_family_peek_end(&p);
        debug_reply_error(id, "GL pipeline inactive or rect out of range");
        return;
    }
    int gpu_dirty = 0, pending[5] = {0, 0, 0, 0, 0}, pack[5] = {0, 0, 0, 0, 0};
    gl_renderer_diag(&gpu_dirty, pending, pack);
    // The hex text is made from the words just read, and the reply uses it, so this comes after
    // the renderer's read and the peek ends only after the send.
    gpu_family_peek_hex(&p);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                          "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
                          id, p.x, p.y, p.w, p.h, gpu_dirty, pending[0], pending[1], pending[2], pending[3], pending[4],
                          pack[0], pack[1], pack[2], pack[3], pack[4], p.hex);
    gpu_family_peek_end(&p);
}
