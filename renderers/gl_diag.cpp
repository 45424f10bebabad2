/* gl_diag.cpp: on-demand looks at the OpenGL renderer: a peek at the
** GPU-side 16-bit VRAM, its word-by-word comparison with the VRAM array, the
** upload, pack and batch summaries, the widescreen ablation mode and the
** snapshot each VRAM or wide present publishes for the debug server.
** Owns: the ablation mode, the backdrop-gate counts and the published
** snapshot globals. Leaves to others: the rings (gl_diag_rings.cpp).
*/
#include "renderers/gl_internal.h"
#include "renderers/gl_diag.h"
#include "renderers/gl_renderer.h"

#include "enhance/ws_debug.h"

#include <stdlib.h>
#include <string.h>

/* The published snapshot (gl_diag.h, C linkage). */
uint32_t g_bdg_applied, g_bdg_prims;
int g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;

namespace korvane_gl {

static int s_wide_cur, s_wide_base, s_wide_w, s_wide_off;

static int pipeline_ready(void)
{
    return s_raster_ok && s_ctx;
}

/* Packs the region (widening a pending one) so the 16-bit image is current. */
static void pack_region(int x1, int y1, int x2, int y2)
{
    flush_cpu_upload();
    if (s_pack_dirty.valid) {
        s_pack_dirty.x1 = s_pack_dirty.x1 < x1 ? s_pack_dirty.x1 : x1;
        s_pack_dirty.y1 = s_pack_dirty.y1 < y1 ? s_pack_dirty.y1 : y1;
        s_pack_dirty.x2 = s_pack_dirty.x2 > x2 ? s_pack_dirty.x2 : x2;
        s_pack_dirty.y2 = s_pack_dirty.y2 > y2 ? s_pack_dirty.y2 : y2;
    } else {
        s_pack_dirty = GlRect{x1, y1, x2, y2, 1};
    }
    pack_flush();
}

static void read_raw(int x, int y, int w, int h, uint16_t *out)
{
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    p_glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

extern "C" int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out)
{
    /* 64-bit sums: a huge width must not wrap past the edge test. */
    if (!pipeline_ready() || !out || x < 0 || y < 0 || w <= 0 || h <= 0 ||
        (int64_t)x + w > 1024 || (int64_t)y + h > 512)
        return 0;
    pack_region(x, y, x + w - 1, y + h - 1);
    coh_record(COH_PEEK, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, out);
    return 1;
}

extern "C" int gl_renderer_vram_diff(int *mismatches, int box[4], int sample_xy[8][2], uint32_t sample_val[8])
{
    if (!pipeline_ready() || !s_vram)
        return 0;
    uint16_t *gpu = (uint16_t *)malloc((size_t)1024 * 512 * sizeof(uint16_t));
    if (!gpu)
        return 0;
    pack_region(0, 0, 1023, 511);
    coh_record(COH_DIFF, 0, 0, 1023, 511);
    read_raw(0, 0, 1024, 512, gpu);
    int count = 0, samples = 0;
    int bx0 = 1024, by0 = 512, bx1 = -1, by1 = -1;
    for (int y = 0; y < 512; y++) {
        for (int x = 0; x < 1024; x++) {
            const uint16_t c = s_vram[(size_t)y * 1024 + x], g = gpu[(size_t)y * 1024 + x];
            if (c == g)
                continue;
            /* Differences 1, 978, 1955, ... are sampled. */
            if (count % 977 == 0 && samples < 8) {
                if (sample_xy) {
                    sample_xy[samples][0] = x;
                    sample_xy[samples][1] = y;
                }
                if (sample_val)
                    sample_val[samples] = (uint32_t)c << 16 | g;
                samples++;
            }
            count++;
            bx0 = x < bx0 ? x : bx0;
            by0 = y < by0 ? y : by0;
            bx1 = x > bx1 ? x : bx1;
            by1 = y > by1 ? y : by1;
        }
    }
    free(gpu);
    if (mismatches)
        *mismatches = count;
    if (box) {
        box[0] = bx0;
        box[1] = by0;
        box[2] = bx1;
        box[3] = by1;
    }
    return 1 + samples;
}

extern "C" void gl_renderer_diag(int *gpu_dirty, int upload[5], int pack[5])
{
    if (gpu_dirty)
        *gpu_dirty = s_gpu_dirty;
    if (upload) {
        memset(upload, 0, 5 * sizeof(int));
        upload[0] = s_up_nrects;
        for (int i = 0; i < s_up_nrects; i++) {
            const GlRect &r = s_up_rects[i];
            upload[1] = i == 0 || r.x1 < upload[1] ? r.x1 : upload[1];
            upload[2] = i == 0 || r.y1 < upload[2] ? r.y1 : upload[2];
            upload[3] = i == 0 || r.x2 > upload[3] ? r.x2 : upload[3];
            upload[4] = i == 0 || r.y2 > upload[4] ? r.y2 : upload[4];
        }
    }
    if (pack) {
        pack[0] = s_pack_dirty.valid ? 1 : 0;
        pack[1] = s_pack_dirty.x1;
        pack[2] = s_pack_dirty.y1;
        pack[3] = s_pack_dirty.x2;
        pack[4] = s_pack_dirty.y2;
    }
}

extern "C" void gl_renderer_batch_diag(uint64_t out[8])
{
    if (!out)
        return;
    out[0] = s_batch_total;
    for (int i = 0; i < GL_BATCH_REASONS; i++)
        out[1 + i] = s_batch_reason[i];
}

extern "C" void gl_renderer_perf_prim_split(double *textured_share)
{
    if (textured_share)
        *textured_share = s_prim_count ? (double)s_tex_prim_count / (double)s_prim_count : 0.0;
}

/* GPU frame timing is not collected: never any samples. */
extern "C" int gl_renderer_perf_aggregate(int selector, GlPerfAggregate *out)
{
    (void)selector;
    if (out)
        memset(out, 0, sizeof *out);
    return 0;
}

extern "C" void gl_renderer_set_ws_ablate(int mode)
{
    s_ws_ablate = mode >= 0 && mode <= 3 ? mode : 0;
}

extern "C" int gl_renderer_get_ws_ablate(void)
{
    return s_ws_ablate;
}

void gl_diag_note_wide_target(int cur, int base, int w, int off)
{
    s_wide_cur = cur ? 1 : 0;
    s_wide_base = base;
    s_wide_w = w;
    s_wide_off = off;
}

void gl_perf_present_enter(void)
{
    g_bdg_applied = (uint32_t)s_bdg_applied;
    g_bdg_prims = (uint32_t)s_bdg_prims;
    s_bdg_applied = s_bdg_prims = 0;
    g_bdg_cur = s_wide_cur;
    g_bdg_base = s_wide_cur ? s_wide_base : 0;
    g_bdg_w = s_wide_cur ? s_wide_w : 0;
    g_bdg_off = s_wide_cur ? s_wide_off : 0;
    psx_ws_dbg_gate_frame_snapshot();
}

} // namespace korvane_gl
