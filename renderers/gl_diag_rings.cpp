/* gl_diag_rings.cpp: the OpenGL renderer's two trace rings and its present
** counters. Every VRAM-touching operation appends a coherence event and
** every present a present record, whether anybody reads them or not; the
** debug server reads them by index.
** Owns: both rings, the probe switch and the skip, swap and dirty-mark
** counters. Leaves to others: the tile marks themselves (gl_records.cpp).
*/
#include "renderers/gl_internal.h"
#include "renderers/gl_diag.h"
#include "renderers/gl_renderer.h"

#include "debug/hooks.h"

#include <stdlib.h>
#include <string.h>

namespace korvane_gl {

// Event n lives in slot n % GL_COH_RING_SIZE, and s_coh_seq counts all events recorded since the
// last clear. The newest event is therefore number s_coh_seq - 1, and a new one overwrites the
// oldest once the ring is full.
static GlCohEvent s_coh_ring[GL_COH_RING_SIZE];
static uint64_t s_coh_seq;
static GlPresentRecord s_pres_ring[GL_PRES_RING_SIZE];
static uint64_t s_pres_seq;
static int s_present_probe = -1; /* -1 until the first record reads the switch */

uint64_t s_present_skips, s_present_swaps, s_present_dirty_marks;

static int16_t clip16(int v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The slot is filled before the sequence number moves on, so the number just past the newest event
// is not readable yet. Coordinates are clipped for the 16-bit ring fields only; the dirty mark
// below gets them unclipped.
void coh_record(int kind, int x0, int y0, int x1, int y1)
{
    GlCohEvent &e = s_coh_ring[s_coh_seq % GL_COH_RING_SIZE];
    e.frame = (uint32_t)s_frame_count;
    e.kind = (uint8_t)kind;
    e.x0 = clip16(x0);
    e.y0 = clip16(y0);
    e.x1 = clip16(x1);
    e.y1 = clip16(y1);
    s_coh_seq++;
    // Only these four kinds reach present_dirty_mark; the others are logged and leave the present
    // state alone. The counter grows only when the call returns non-zero.
    if (kind == COH_UPLOAD || kind == COH_FILL || kind == COH_COPY_DST || kind == COH_PRIM) {
        if (present_dirty_mark(x0, y0, x1, y1))
            s_present_dirty_marks++;
    }
}

extern "C" uint64_t gl_renderer_coh_total(void)
{
    return s_coh_seq;
}

extern "C" int gl_renderer_coh_get(uint64_t index, GlCohEvent *out)
{
    // Readable indices run from s_coh_seq - GL_COH_RING_SIZE to s_coh_seq - 1. The first test is
    // needed because index == s_coh_seq gives a distance of 0, which the second would let through.
    if (index >= s_coh_seq || s_coh_seq - index > GL_COH_RING_SIZE)
        return 0;
    // A null out asks only whether the event is still held.
    if (out)
        *out = s_coh_ring[index % GL_COH_RING_SIZE];
    return 1;
}

extern "C" const char *gl_coh_kind_name(int kind)
{
    static const char *const names[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                        "pack", "ensure", "present", "upload",   "peek", "diff"};
    // The table is indexed by the kind itself, so its order must follow the COH_ values. Slot 0
    // doubles as the answer for an out-of-range kind.
    return kind >= 1 && kind <= GL_COH_DIFF ? names[kind] : names[0];
}

extern "C" const char *gl_present_path_name(int path)
{
    static const char *const names[] = {"vram", "wide", "cpu", "blank", "interp"};
    return path >= 0 && path <= GL_PRES_INTERP ? names[path] : "?";
}

/* One pixel of the bound read framebuffer as 8-bit RGB. */
static void read_rgb(int x, int y, uint8_t *r, uint8_t *g, uint8_t *b)
{
    // Zeroed first, so a read that delivers nothing reports black and not stack contents.
    uint8_t px[3] = {0, 0, 0};
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    *r = px[0];
    *g = px[1];
    *b = px[2];
}

static int probe_on(void)
{
    // The environment is read once, so a later change has no effect. Only the first character
    // counts: "1" and "10" both switch the probe on.
    if (s_present_probe < 0) {
        const char *v = getenv("PSX_GL_PRESENT_PROBE");
        s_present_probe = v && v[0] == '1';
    }
    return s_present_probe;
}

/* Before the swap, so the back buffer holds the frame without the
** on-screen images. */
void pres_record(int path, int sx, int sy, int sw, int sh, int vx, int vy, int vw, int vh)
{
    GlPresentRecord rec;
    // With the probe off, the error and colour fields keep these zeros.
    memset(&rec, 0, sizeof rec);
    rec.frame = (uint32_t)s_frame_count;
    rec.ms = (uint32_t)SDL_GetTicks();
    rec.path = (uint8_t)path;
    rec.src_x = clip16(sx);
    rec.src_y = clip16(sy);
    rec.src_w = clip16(sw);
    rec.src_h = clip16(sh);
    rec.vp_x = clip16(vx);
    rec.vp_y = clip16(vy);
    rec.vp_w = clip16(vw);
    rec.vp_h = clip16(vh);
    // Reading pixels back makes the CPU wait for the GPU, so the sampling is done only on request.
    if (probe_on() && s_ctx) {
        // Taken before the probe's own GL calls, so the value comes from earlier work. Reading an
        // error also clears it.
        rec.gl_error = (uint16_t)p_glGetError();
        if (vw >= 1 && vh >= 1) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            // Samples the middle of the viewport: with vx 10 and vw 640 the column is 10 + 320 =
            // 330.
            read_rgb(vx + (vw >> 1), vy + (vh >> 1), &rec.centre_r, &rec.centre_g, &rec.centre_b);
        }
        // The source rectangle is in console pixels, so its middle is multiplied by the scale: sx
        // 0, sw 320 and scale 4 give column 640. internal_sampled tells a black sample from no
        // sample.
        if (path == GL_PRES_VRAM && sw >= 1 && sh >= 1 && s_hr_fbo) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            read_rgb((sx + (sw >> 1)) * s_scale, (sy + (sh >> 1)) * s_scale, &rec.internal_r,
                     &rec.internal_g, &rec.internal_b);
            rec.internal_sampled = 1;
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    s_pres_ring[s_pres_seq % GL_PRES_RING_SIZE] = rec;
    s_pres_seq++;
}

extern "C" uint32_t gl_renderer_pres_clock_ms(void)
{
    return (uint32_t)SDL_GetTicks();
}

extern "C" uint64_t gl_renderer_pres_total(void)
{
    return s_pres_seq;
}

extern "C" int gl_renderer_pres_get(uint64_t index, GlPresentRecord *out)
{
    // Same window rule as in gl_renderer_coh_get.
    if (index >= s_pres_seq || s_pres_seq - index > GL_PRES_RING_SIZE)
        return 0;
    if (out)
        *out = s_pres_ring[index % GL_PRES_RING_SIZE];
    return 1;
}

extern "C" void gl_renderer_present_probe_reset(void)
{
    s_present_skips = s_present_swaps = s_present_dirty_marks = 0;
}

// Each pointer may be null, yet all three counters are cleared whichever were asked for, so two
// readers would take counts from each other.
extern "C" void gl_renderer_present_probe_take(uint64_t *skips, uint64_t *swaps, uint64_t *dirty_marks,
                                    int *forced_remaining)
{
    if (skips)
        *skips = s_present_skips;
    if (swaps)
        *swaps = s_present_swaps;
    if (dirty_marks)
        *dirty_marks = s_present_dirty_marks;
    if (forced_remaining)
        *forced_remaining = gl_renderer_forced_presents();
    gl_renderer_present_probe_reset();
}

extern "C" uint64_t gl_renderer_present_skips(void)
{
    return s_present_skips;
}

extern "C" uint64_t gl_renderer_present_swaps(void)
{
    return s_present_swaps;
}

/* ---- helpers the renderer's own tests read ----------------------------- */

int gl_coh_last(int *x1, int *y1, int *x2, int *y2)
{
    // On an empty ring the outputs stay untouched. Otherwise all four pointers are written without
    // a test.
    if (s_coh_seq == 0)
        return 0;
    const GlCohEvent &e = s_coh_ring[(s_coh_seq - 1) % GL_COH_RING_SIZE];
    *x1 = e.x0;
    *y1 = e.y0;
    *x2 = e.x1;
    *y2 = e.y1;
    return e.kind;
}

int gl_coh_count_kind(int kind, int *x1, int *y1, int *x2, int *y2)
{
    int count = 0;
    const uint64_t ring = GL_COH_RING_SIZE;
    // After GL_COH_RING_SIZE + 5 events the scan starts at event 5, the oldest one still held.
    const uint64_t n = s_coh_seq < ring ? s_coh_seq : ring;
    for (uint64_t i = s_coh_seq - n; i < s_coh_seq; i++) {
        const GlCohEvent &e = s_coh_ring[i % GL_COH_RING_SIZE];
        if (e.kind != kind)
            continue;
        count++;
        // x1 stands for all four pointers: pass all or none. Later matches overwrite earlier ones,
        // so the outputs end up with the newest match.
        if (x1) {
            *x1 = e.x0;
            *y1 = e.y0;
            *x2 = e.x1;
            *y2 = e.y1;
        }
    }
    return count;
}

void gl_coh_clear(void)
{
    memset(s_coh_ring, 0, sizeof s_coh_ring);
    s_coh_seq = 0;
}

} // namespace korvane_gl
