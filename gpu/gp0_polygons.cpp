/* gp0_polygons.cpp: GP0 triangles, quads and lines (opcodes 0x20-0x5F;
** polylines are streamed by gp0_stream.cpp).
** Owns: splitting quads into triangles A = (v0, v1, v2) and B = (v2, v1, v3),
** the size limits, draw offset and draw-area culling, the 2D forms of quads
** (one rectangle instead of two triangles), and the precision data sent
** before each triangle (sub-pixel vertices, perspective weights).
**
** Common order: texture page into the state, size limit, widescreen hooks,
** offset, cull, modulation and semi-transparency, then per triangle the
** precision calls and the draw.
*/
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_internal.h"
#include "gpu/precision_hooks.h"
#include "gpu/render_backend.h"
#include "gpu/sw_renderer.h"

#include "enhance/gpu_ws_hooks.h"

/* ---- texture correction switch and counters -------------------------------- */

static struct {
    int enabled; /* s_texture_correction_enabled, off at start-up */
    // Every call of prepare_texture_triangle adds one to calls and one to exactly one of the other
    // four, so those four add up to calls.
    uint64_t calls, applied, disabled, no_source, no_depth;
} s_texcorr;

// Precision tracking is shared by three features and stays on while one of them needs it. The
// state is derived from the three settings, so this has to run again after a change to one of
// them.
void gpu_pgxp_rederive_enable(void)
{
    pgxp_set_enabled(s_texcorr.enabled || gte_geometry_correction_enabled() ||
                     gpu_ws_precise_nclip_setting());
}

void gpu_texture_correction_set(int on)
{
    s_texcorr.enabled = on ? 1 : 0;
    gpu_pgxp_rederive_enable();
}

// Clears the switch together with the counters, which is why the shared tracking state is derived
// again.
void gpu_texture_correction_reset(void)
{
    s_texcorr = {};
    gpu_pgxp_rederive_enable();
}

int gpu_texture_correction_enabled(void)
{
    return s_texcorr.enabled;
}

// Reports the software renderer's own count of perspective triangles, not the applied counter kept
// here, which counts triangles prepared with weights.
uint64_t gpu_texture_correction_hits(void)
{
    return sw_perspective_triangle_count();
}

// A null pointer skips that counter.
void gpu_texture_correction_stats(uint64_t *calls, uint64_t *applied, uint64_t *disabled,
                                  uint64_t *no_source, uint64_t *no_depth)
{
    if (calls) *calls = s_texcorr.calls;
    if (applied) *applied = s_texcorr.applied;
    if (disabled) *disabled = s_texcorr.disabled;
    if (no_source) *no_source = s_texcorr.no_source;
    if (no_depth) *no_depth = s_texcorr.no_depth;
}

/* ---- shaded-quad capture (diagnostics) ------------------------------------- */

static struct {
    // The first count entries are valid; older records may remain behind them, because arming
    // resets only the count.
    GpuShadedQuadRecord rec[GPU_SHADED_QUAD_CAPTURE_MAX];
    int count;
    int armed;
} s_sqcap;

// Starts a new capture and discards the previous one. Recording goes on until the buffer is full
// or the capture is read.
void gpu_arm_shaded_quad_capture(void)
{
    s_sqcap.count = 0;
    s_sqcap.armed = 1;
}

// Reading also disarms, so the returned records stay unchanged until the next arming. The pointer
// refers to static storage and must not be freed; count may be null.
const GpuShadedQuadRecord *gpu_get_shaded_quad_capture(int *count)
{
    s_sqcap.armed = 0;
    if (count)
        *count = s_sqcap.count;
    return s_sqcap.rec;
}

// Once the buffer is full, further quads are ignored, so the capture holds the first ones drawn
// after arming.
static void capture_shaded_quad(const int32_t x[4], const int32_t y[4], const uint32_t c[4])
{
    if (!s_sqcap.armed || s_sqcap.count >= GPU_SHADED_QUAD_CAPTURE_MAX)
        return;
    GpuShadedQuadRecord &r = s_sqcap.rec[s_sqcap.count++];
    for (int i = 0; i < 4; i++) {
        r.x[i] = x[i];
        r.y[i] = y[i];
        r.color[i] = c[i];
    }
}

/* ---- precision data ---------------------------------------------------------- */

static uint32_t word_address(int index)
{
    // Packet words are taken as consecutive in guest memory: with the command word at 0x80010000,
    // word 3 is at 0x8001000C. An unknown source gives 0xFFFFFFFF for every index.
    const int32_t src = g_gpu.gp0_cmd_source_addr;
    return src == -1 ? 0xFFFFFFFFu : (uint32_t)src + 4u * (uint32_t)index;
}

// Sends sub-pixel corners for the next triangle, or switches them off. idx gives the packet words
// of the vertices, and fx and fy their final positions after hooks and offset.
static void prepare_precise_triangle(const int idx[3], const int32_t fx[3], const int32_t fy[3])
{
    // Clears the perspective weights, so an untextured triangle cannot inherit those of an earlier
    // one. This is why prepare_texture_triangle has to run after this method: the reverse order
    // would erase its weights.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    int32_t px[3] = {0, 0, 0}, py[3] = {0, 0, 0};
    int known = 0;
    if (gte_geometry_correction_enabled()) {
        for (int k = 0; k < 3; k++) {
            const uint32_t word = g_gpu.gp0_cmd_buf[idx[k]];
            // The lookup needs the coordinates as they stand in the packet, before hooks and
            // offset, to match them with the recorded vertex.
            const int32_t ix = gpu_vertex_x(word), iy = gpu_vertex_y(word);
            int32_t X = 0, Y = 0;
            uint16_t depth = 0;
            if (pgxp_get_precise_vertex(word_address(idx[k]), word, ix, iy, &X, &Y, &depth)) {
                // Positions are 16.16 fixed point. A packet x of 100 with a precise 100.25
                // (0x644000) and a final x of 420 gives 320 shifted by 16 plus 0x644000, which is
                // 420.25. The unsigned arithmetic avoids shifting a negative number.
                known = 1;
                /* Carry the sub-pixel position to where offsets and hooks moved the vertex. */
                px[k] = (int32_t)(((uint32_t)(fx[k] - ix) << 16) + (uint32_t)X);
                py[k] = (int32_t)(((uint32_t)(fy[k] - iy) << 16) + (uint32_t)Y);
            } else {
                // A vertex without precise data uses its whole-pixel position, so one known vertex
                // is enough to send a complete triangle.
                px[k] = (int32_t)((uint32_t)fx[k] << 16);
                py[k] = (int32_t)((uint32_t)fy[k] << 16);
            }
        }
    }
    // The off call is needed as well, otherwise the renderer could keep the corners of the
    // previous triangle.
    if (known)
        gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
    else
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

// Sends perspective weights for the next triangle when all three vertices have a known depth. In
// every other case the weights stay switched off by the first call, and one counter records why.
static void prepare_texture_triangle(const int idx[3])
{
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    s_texcorr.calls++;
    if (!s_texcorr.enabled) {
        s_texcorr.disabled++;
        return;
    }
    if (g_gpu.gp0_cmd_source_addr == -1) {
        s_texcorr.no_source++;
        return;
    }
    float w[3];
    float m = 0.0f;
    for (int k = 0; k < 3; k++) {
        int32_t X = 0, Y = 0;
        uint16_t z = 0;
        // Keeps a word-aligned offset within 2 MB, so mirrored addresses of main RAM meet in one
        // place: 0x8001000C becomes 0x1000C.
        const uint32_t address = word_address(idx[k]) & 0x1FFFFCu;
        // A single missing depth gives up the whole triangle, since weights for only some corners
        // would distort it. Zero counts as missing because the next step divides by it.
        if (!gte_precision_load_word(address, g_gpu.gp0_cmd_buf[idx[k]], &X, &Y, &z) || z == 0) {
            s_texcorr.no_depth++;
            return;
        }
        w[k] = 1.0f / (float)z;
        // The weights are scaled by the largest, so the nearest vertex gets 1. Depths 1000, 2000
        // and 4000 give 1, 0.5 and 0.25.
        m = w[k] > m ? w[k] : m;
    }
    if (m <= 0.0f) {
        s_texcorr.no_depth++;
        return;
    }
    s_texcorr.applied++;
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
}

/* ---- geometry helpers -------------------------------------------------------- */

struct Box {
    // Both ends are vertex coordinates and inclusive, so x_hi - x_lo is the distance between the
    // outermost vertices.
    int32_t x_lo, x_hi, y_lo, y_hi;
};

// Starts from the first vertex, so n must be at least 1.
static Box box_of(const int32_t *x, const int32_t *y, int n)
{
    Box b = {x[0], x[0], y[0], y[0]};
    for (int i = 1; i < n; i++) {
        b.x_lo = x[i] < b.x_lo ? x[i] : b.x_lo;
        b.x_hi = x[i] > b.x_hi ? x[i] : b.x_hi;
        b.y_lo = y[i] < b.y_lo ? y[i] : b.y_lo;
        b.y_hi = y[i] > b.y_hi ? y[i] : b.y_hi;
    }
    return b;
}

// A span of 1023 by 511 still passes; 1024 across or 512 down makes the triangle too large, and it
// is dropped rather than clipped.
static int oversize3(const int32_t x[3], const int32_t y[3])
{
    const Box b = box_of(x, y, 3);
    return b.x_hi - b.x_lo > 1023 || b.y_hi - b.y_lo > 511;
}

/* 1 when the bounding box of n vertices lies wholly outside the draw area. */
static int bbox_out(const int32_t *x, const int32_t *y, int n)
{
    int32_t left, right;
    // The horizontal limits may be wider than the drawing area for a widescreen target; the
    // vertical ones always come straight from the state.
    draw_area_host_x_bounds(&left, &right);
    const Box b = box_of(x, y, n);
    // The comparisons are strict, so a box that only touches an edge of the area is kept.
    return b.x_hi < left || b.x_lo > right || b.y_hi < g_gpu.draw_area_top ||
           b.y_lo > g_gpu.draw_area_bottom;
}

int draw_area_out_bbox(const int32_t x[3], const int32_t y[3])
{
    return bbox_out(x, y, 3);
}

/* A quad culls as one primitive, by the box of its four vertices. */
static int quad_out(const int32_t x[4], const int32_t y[4])
{
    return bbox_out(x, y, 4);
}

static void add_offset(int32_t *x, int32_t *y, int n)
{
    for (int i = 0; i < n; i++) {
        x[i] += g_gpu.draw_offset_x;
        y[i] += g_gpu.draw_offset_y;
    }
}

/* Vertices of a packet by word index. */
static void load_vertices(const int *idx, int n, int32_t *x, int32_t *y)
{
    for (int i = 0; i < n; i++) {
        x[i] = gpu_vertex_x(g_gpu.gp0_cmd_buf[idx[i]]);
        y[i] = gpu_vertex_y(g_gpu.gp0_cmd_buf[idx[i]]);
    }
}

struct Tex {
    int u[4], v[4];
    int clut_x, clut_y, texpage;
};

/* Texture coordinates from the t words; CLUT from t0, page from t1. */
static Tex load_tex(const int *tidx, int n)
{
    // Zeroed first, so with three vertices the fourth pair of coordinates is 0.
    Tex t{};
    for (int i = 0; i < n; i++) {
        t.u[i] = (int)(g_gpu.gp0_cmd_buf[tidx[i]] & 0xFFu);
        t.v[i] = (int)((g_gpu.gp0_cmd_buf[tidx[i]] >> 8) & 0xFFu);
    }
    const uint32_t clut = g_gpu.gp0_cmd_buf[tidx[0]] >> 16;
    t.clut_x = gpu_clut_x(clut);
    t.clut_y = gpu_clut_y(clut);
    t.texpage = (int)((g_gpu.gp0_cmd_buf[tidx[1]] >> 16) & 0x1FFu);
    return t;
}

/* Triangle corners of a quad: A = 0, 1, 2 and B = 2, 1, 3. */
static const int k_tri[2][3] = {{0, 1, 2}, {2, 1, 3}};

/* Which of the quad's triangles pass the size limit (bit 0 A, bit 1 B). */
static int quad_size_mask(const int32_t x[4], const int32_t y[4])
{
    int mask = 0;
    for (int t = 0; t < 2; t++) {
        // Each triangle is tested by itself. With x = 0, 1000, 0, 1100 triangle A spans 1000 and
        // passes while B spans 1100 and fails, so the mask is 1 and half of the quad is drawn.
        const int32_t tx[3] = {x[k_tri[t][0]], x[k_tri[t][1]], x[k_tri[t][2]]};
        const int32_t ty[3] = {y[k_tri[t][0]], y[k_tri[t][1]], y[k_tri[t][2]]};
        if (!oversize3(tx, ty))
            mask |= 1 << t;
    }
    return mask;
}

/* ---- triangles --------------------------------------------------------------- */

/* Loads a triangle by word indices and runs the size limit, widescreen
** hooks, offset and cull; 1 when it is to be drawn. */
static int place_triangle(const int vi[3], int32_t x[3], int32_t y[3])
{
    // The size limit looks at the packet's own coordinates, before a widescreen hook can move
    // them. The hook in turn works before the offset, while the cull needs final positions and
    // comes last.
    load_vertices(vi, 3, x, y);
    if (oversize3(x, y))
        return 0;
    ws_nw_hud_shift_vertices(x, 3);
    add_offset(x, y, 3);
    return !draw_area_out_bbox(x, y);
}

static void exec_flat_triangle(void)
{
    static const int vi[3] = {1, 2, 3};
    int32_t x[3], y[3];
    if (!place_triangle(vi, x, y))
        return;
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    gpu_send_semi_transparency(word);
    prepare_precise_triangle(vi, x, y);
    gr_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], gpu_rgb15(word));
}

// Words alternate between vertex and texture data after the command word.
static void exec_textured_triangle(void)
{
    static const int vi[3] = {1, 3, 5}, ti[3] = {2, 4, 6};
    const Tex t = load_tex(ti, 3);
    // Stored before the size limit and the cull, so a triangle that is not drawn still changes the
    // current texture page.
    gpu_store_texpage((uint32_t)t.texpage);
    int32_t x[3], y[3];
    if (!place_triangle(vi, x, y))
        return;
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    gpu_send_modulation(word);
    gpu_send_semi_transparency(word);
    prepare_precise_triangle(vi, x, y);
    prepare_texture_triangle(vi);
    gr_draw_textured_triangle(x[0], y[0], t.u[0], t.v[0], x[1], y[1], t.u[1], t.v[1], x[2], y[2],
                              t.u[2], t.v[2], t.clut_x, t.clut_y, t.texpage);
}

// Each vertex follows its own colour word. The first colour shares word 0 with the opcode, the
// other two are words 2 and 4.
static void exec_gouraud_triangle(void)
{
    static const int vi[3] = {1, 3, 5};
    int32_t x[3], y[3];
    if (!place_triangle(vi, x, y))
        return;
    const uint32_t *w = g_gpu.gp0_cmd_buf;
    gpu_send_semi_transparency(w[0]);
    prepare_precise_triangle(vi, x, y);
    gr_draw_gouraud_triangle(x[0], y[0], gpu_rgb15(w[0]), x[1], y[1], gpu_rgb15(w[2]), x[2], y[2],
                             gpu_rgb15(w[4]));
}

// Sends no modulation: the three vertex colours and the raw-texture bit go with the draw call
// itself.
static void exec_shaded_textured_triangle(void)
{
    static const int vi[3] = {1, 4, 7}, ti[3] = {2, 5, 8};
    const Tex t = load_tex(ti, 3);
    gpu_store_texpage((uint32_t)t.texpage);
    int32_t x[3], y[3];
    if (!place_triangle(vi, x, y))
        return;
    const uint32_t *w = g_gpu.gp0_cmd_buf;
    gpu_send_semi_transparency(w[0]);
    prepare_precise_triangle(vi, x, y);
    prepare_texture_triangle(vi);
    gr_draw_shaded_textured_triangle(x[0], y[0], t.u[0], t.v[0], w[0] & 0xFFFFFFu, x[1], y[1],
                                     t.u[1], t.v[1], w[3] & 0xFFFFFFu, x[2], y[2], t.u[2], t.v[2],
                                     w[6] & 0xFFFFFFu, t.clut_x, t.clut_y, t.texpage,
                                     (int)((w[0] >> 24) & 1u));
}

/* ---- quads -------------------------------------------------------------------- */

/* One triangle of a quad: its corners (indices into the quad), packet word
** indices and final vertices, ready for the precision calls and the draw. */
struct QuadTriangle {
    // Points into the static corner table k_tri, so it remains valid after quad_triangle returns.
    const int *c;
    int idx[3];
    int32_t x[3], y[3];
};

// Picks the same three corners from the word indices and from the final positions. The precision
// lookup thereby reads the packet word that belongs to each moved vertex.
static QuadTriangle quad_triangle(int t, const int vi[4], const int32_t x[4], const int32_t y[4])
{
    const int *c = k_tri[t];
    return {c, {vi[c[0]], vi[c[1]], vi[c[2]]}, {x[c[0]], x[c[1]], x[c[2]]},
            {y[c[0]], y[c[1]], y[c[2]]}};
}

/* The widescreen hooks of one quad family, run before the offset. */
typedef void (*QuadHooks)(int32_t x[4], int32_t y[4]);

/* Offset and cull of a quad whose size mask is known; the hooks run first.
** Returns the size mask, 0 when the quad is culled. */
static int place_quad(int draw, QuadHooks hooks, int32_t x[4], int32_t y[4])
{
    // The family's own hooks and the HUD shift see positions before the draw offset. The arrays
    // are changed in place, so after this call the caller holds the final vertices.
    hooks(x, y);
    ws_nw_hud_shift_vertices(x, 4);
    add_offset(x, y, 4);
    return quad_out(x, y) ? 0 : draw;
}

static void mono_quad_hooks(int32_t x[4], int32_t y[4])
{
    ws_nw_backdrop_stretch_quad(x, y);
}

static void textured_quad_hooks(int32_t x[4], int32_t y[4])
{
    int32_t anchor = 0;
    // Only a tagged packet is squeezed, by ws_xnum over ws_xden about its anchor; the two hooks
    // below run either way.
    if (ws_tagged_anchor(&anchor)) {
        for (int i = 0; i < 4; i++)
            x[i] = gpu_squash_about(anchor, x[i], ws_xnum, ws_xden);
    }
    ws_auto_ui_transform_quad(x, y);
    ws_nw_backdrop_stretch_quad(x, y);
}

static void shaded_textured_quad_hooks(int32_t x[4], int32_t y[4])
{
    ws_auto_ui_transform_quad(x, y);
}

// Fills the hook slot for shaded quads, because place_quad calls the pointer without testing it.
static void no_quad_hooks(int32_t x[4], int32_t y[4])
{
}

/* 0x28: full-screen backdrop as one rectangle, semi-transparent axis-aligned
** quads as one rectangle (the shared diagonal is not blended twice), else
** triangles A and B. */
static void gp0_exec_mono_quad(void)
{
    static const int vi[4] = {1, 2, 3, 4};
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    const uint16_t color = gpu_rgb15(word);
    int32_t x[4], y[4];
    load_vertices(vi, 4, x, y);
    // Taken from the packet's coordinates before a hook moves them. A mask of 0 means both
    // triangles are too large and the quad is dropped.
    int draw = quad_size_mask(x, y);
    if (!draw)
        return;

    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A display height of 0 is replaced by 240, so the full-screen test below does not accept a
    // quad of any height.
    const int32_t disp_h = info.height ? info.height : 240;
    // Recognises an unmirrored rectangle that starts at or before 0,0 and reaches the display's
    // right and bottom edges. The test uses packet coordinates, so a backdrop is found whichever
    // buffer the draw offset points to.
    if (x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3] && x[0] < x[1] &&
        y[0] < y[2] && x[0] <= 0 && y[0] <= 0 && x[1] >= ws_disp_w() && y[2] >= disp_h) {
        int32_t rx = x[0], rw = x[1] - x[0];
        // The hook may change x and the width, while y and the height are passed by value and stay
        // as they are.
        ws_expand_fullscreen_rect(&rx, y[0], &rw, y[2] - y[0]);
        gpu_send_semi_transparency(word);
        // This path returns without place_quad, so the draw offset is added here and no cull takes
        // place.
        gr_draw_flat_rect(rx + g_gpu.draw_offset_x, y[0] + g_gpu.draw_offset_y, rw, y[2] - y[0],
                          color);
        return;
    }

    draw = place_quad(draw, mono_quad_hooks, x, y);
    if (!draw)
        return;
    gpu_send_semi_transparency(word);
    if ((word >> 25) & 1u && ws_axis_aligned_quad(x, y)) {
        // Taking the box makes the corner order irrelevant. A box without width or height falls
        // through to the triangles.
        const Box b = box_of(x, y, 4);
        if (b.x_hi > b.x_lo && b.y_hi > b.y_lo) {
            gr_draw_flat_rect(b.x_lo, b.y_lo, b.x_hi - b.x_lo, b.y_hi - b.y_lo, color);
            return;
        }
    }
    // Only triangles that passed the size limit are drawn; the cull has already been decided for
    // the quad as a whole.
    for (int t = 0; t < 2; t++) {
        if (!(draw & (1 << t)))
            continue;
        const QuadTriangle q = quad_triangle(t, vi, x, y);
        prepare_precise_triangle(q.idx, q.x, q.y);
        gr_draw_flat_triangle(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], color);
    }
}

/* Sprite form of a textured quad: corners given top-left, top-right,
** bottom-left, bottom-right (mirroring allowed) with matching texture
** corners. Returns 1 when drawn as one rectangle. */
static int draw_textured_sprite(const int32_t x[4], const int32_t y[4], const Tex &t)
{
    if (!(x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3]))
        return 0;
    // The texture corners must form a rectangle in the same corner order, otherwise a single
    // rectangle could not reproduce the mapping, for instance of a rotated sprite.
    if (!(t.u[0] == t.u[2] && t.u[1] == t.u[3] && t.v[0] == t.v[1] && t.v[2] == t.v[3]))
        return 0;
    const int32_t w = x[1] > x[0] ? x[1] - x[0] : x[0] - x[1];
    const int32_t h = y[2] > y[0] ? y[2] - y[0] : y[0] - y[2];
    if (w <= 0 || h <= 0)
        return 0;
    // Finds the true top-left corner and takes the texture coordinates along with it. Corners at x
    // = 100 and 84 with u = 0 and 16 give rx = 84, w = 16, u0 = 16 and u1 = 0.
    const int left_is_0 = x[0] < x[1], top_is_0 = y[0] < y[2];
    const int32_t rx = left_is_0 ? x[0] : x[1], ry = top_is_0 ? y[0] : y[2];
    const int u0 = left_is_0 ? t.u[0] : t.u[1], u1 = left_is_0 ? t.u[1] : t.u[0];
    const int v0 = top_is_0 ? t.v[0] : t.v[2], v1 = top_is_0 ? t.v[2] : t.v[0];
    // One texel per pixel in the forward direction uses the plain rectangle. A mirrored sprite has
    // a negative difference, -16 against a width of 16, and goes to the scaled form with both
    // texture ends.
    if (u1 - u0 == w && v1 - v0 == h)
        gr_draw_textured_rect(rx, ry, w, h, u0, v0, t.clut_x, t.clut_y, t.texpage);
    else
        gr_draw_textured_rect_scaled(rx, ry, w, h, u0, v0, u1, v1, t.clut_x, t.clut_y, t.texpage);
    return 1;
}

/* Quads with four texture words: 0x2C (modulated, sprite form) and 0x3C
** (colours per vertex). */
static void exec_textured_quad(int shaded)
{
    // Without vertex colours a corner takes two words, position and texture; with them it takes
    // three, colour first. The first colour is in the command word in both layouts.
    static const int vi_flat[4] = {1, 3, 5, 7}, ti_flat[4] = {2, 4, 6, 8};
    static const int vi_shaded[4] = {1, 4, 7, 10}, ti_shaded[4] = {2, 5, 8, 11};
    static const int ci_shaded[4] = {0, 3, 6, 9};
    const int *vi = shaded ? vi_shaded : vi_flat;
    const Tex t = load_tex(shaded ? ti_shaded : ti_flat, 4);
    // As with triangles, the page is kept even when the quad is then rejected.
    gpu_store_texpage((uint32_t)t.texpage);
    int32_t x[4], y[4];
    load_vertices(vi, 4, x, y);
    int draw = quad_size_mask(x, y);
    if (!draw)
        return;
    draw = place_quad(draw, shaded ? shaded_textured_quad_hooks : textured_quad_hooks, x, y);
    if (!draw)
        return;
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    // Shaded quads carry their colours in the draw call, so only the flat form sets the
    // modulation.
    if (!shaded)
        gpu_send_modulation(word);
    gpu_send_semi_transparency(word);
    // Tested on the final positions, after hooks and offset. A quad drawn this way needs no
    // precision data, so those calls come later.
    if (!shaded && draw_textured_sprite(x, y, t))
        return;
    const int raw = (int)((word >> 24) & 1u);
    for (int tri = 0; tri < 2; tri++) {
        if (!(draw & (1 << tri)))
            continue;
        const QuadTriangle q = quad_triangle(tri, vi, x, y);
        const int *c = q.c;
        // The order matters: the first call clears the perspective weights which the second may
        // set.
        prepare_precise_triangle(q.idx, q.x, q.y);
        prepare_texture_triangle(q.idx);
        if (!shaded) {
            gr_draw_textured_triangle(q.x[0], q.y[0], t.u[c[0]], t.v[c[0]], q.x[1], q.y[1],
                                      t.u[c[1]], t.v[c[1]], q.x[2], q.y[2], t.u[c[2]], t.v[c[2]],
                                      t.clut_x, t.clut_y, t.texpage);
            continue;
        }
        // Colours are chosen by corner, not by position in the loop. Triangle B has corners 2, 1,
        // 3 and so reads words 6, 3 and 9; the mask removes the opcode byte from word 0.
        uint32_t col[3];
        for (int k = 0; k < 3; k++)
            col[k] = g_gpu.gp0_cmd_buf[ci_shaded[c[k]]] & 0xFFFFFFu;
        gr_draw_shaded_textured_triangle(q.x[0], q.y[0], t.u[c[0]], t.v[c[0]], col[0], q.x[1],
                                         q.y[1], t.u[c[1]], t.v[c[1]], col[1], q.x[2], q.y[2],
                                         t.u[c[2]], t.v[c[2]], col[2], t.clut_x, t.clut_y,
                                         t.texpage, raw);
    }
}

static void gp0_exec_textured_quad(void)
{
    exec_textured_quad(0);
}

static void gp0_exec_shaded_textured_quad(void)
{
    exec_textured_quad(1);
}

// Drawn as one or two gouraud triangles; unlike the flat quad it has no rectangle form, since the
// colour varies across it.
static void exec_shaded_quad(void)
{
    static const int vi[4] = {1, 3, 5, 7}, ci[4] = {0, 2, 4, 6};
    int32_t x[4], y[4];
    load_vertices(vi, 4, x, y);
    int draw = quad_size_mask(x, y);
    if (!draw)
        return;
    draw = place_quad(draw, no_quad_hooks, x, y);
    if (!draw)
        return;
    gpu_send_semi_transparency(g_gpu.gp0_cmd_buf[0]);
    uint32_t c24[4];
    uint16_t c15[4];
    for (int i = 0; i < 4; i++) {
        c24[i] = g_gpu.gp0_cmd_buf[ci[i]] & 0xFFFFFFu;
        c15[i] = gpu_rgb15(c24[i]);
    }
    // Recorded after placement, so the capture holds final coordinates of quads that survived the
    // cull, with the full 24-bit colours instead of the 15-bit ones that are drawn.
    capture_shaded_quad(x, y, c24);
    for (int t = 0; t < 2; t++) {
        if (!(draw & (1 << t)))
            continue;
        const QuadTriangle q = quad_triangle(t, vi, x, y);
        prepare_precise_triangle(q.idx, q.x, q.y);
        gr_draw_gouraud_triangle(q.x[0], q.y[0], c15[q.c[0]], q.x[1], q.y[1], c15[q.c[1]], q.x[2],
                                 q.y[2], c15[q.c[2]]);
    }
}

void gp0_exec_polygon(uint32_t opcode)
{
    // The two low bits are options, raw texture and semi-transparency, which the handlers read
    // from the command word. Dropping them maps 0x2E to 0x2C. The caller passes only 0x20 to 0x3F,
    // so the default can only be 0x3C.
    switch (opcode & 0xFCu) {
    case 0x20: exec_flat_triangle(); break;
    case 0x24: exec_textured_triangle(); break;
    case 0x28: gp0_exec_mono_quad(); break;
    case 0x2C: gp0_exec_textured_quad(); break;
    case 0x30: exec_gouraud_triangle(); break;
    case 0x34: exec_shaded_textured_triangle(); break;
    case 0x38: exec_shaded_quad(); break;
    default: gp0_exec_shaded_textured_quad(); break; /* 0x3C */
    }
}

/* ---- lines --------------------------------------------------------------------- */

void gp0_exec_line(uint32_t opcode)
{
    const int shaded = opcode >= 0x50;
    if ((opcode & 0x08u) != 0)
        return; /* polyline families are streamed, never executed as packets */
    const uint32_t *w = g_gpu.gp0_cmd_buf;
    // In a shaded line word 2 is the second colour, which moves the second vertex to word 3.
    const int vi[2] = {1, shaded ? 3 : 2};
    int32_t x[3], y[3];
    load_vertices(vi, 2, x, y);
    const int32_t dx = x[1] - x[0], dy = y[1] - y[0];
    // The limits match those of triangles, 1023 across and 511 down, and are checked before the
    // hook and the offset.
    if ((dx < 0 ? -dx : dx) > 1023 || (dy < 0 ? -dy : dy) > 511)
        return;
    ws_nw_hud_shift_vertices(x, 2);
    add_offset(x, y, 2);
    // Repeats the second end as a third vertex, so the line can use the three-vertex cull; the
    // duplicate does not change the bounding box.
    x[2] = x[1];
    y[2] = y[1];
    if (draw_area_out_bbox(x, y))
        return;
    gpu_send_semi_transparency(w[0]);
    if (shaded)
        gr_draw_shaded_line(x[0], y[0], gpu_rgb15(w[0]), x[1], y[1], gpu_rgb15(w[2]));
    else
        gr_draw_line(x[0], y[0], x[1], y[1], gpu_rgb15(w[0]));
}
