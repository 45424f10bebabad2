// recording_backend.cpp: the logging backend of the GPU tests.
#include "recording_backend.h"

#include "debug/hooks.h"
#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_setup.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/sw_renderer.h"
#include "gpu/vram.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// A function-local static gives one shared record, built on first use. The backend functions are
// plain C-style callbacks with no context argument, so log() and at() reach the call list and the
// VRAM pointer through here.
RecordingBackend &RecordingBackend::get()
{
    static RecordingBackend r;
    return r;
}

void RecordingBackend::install()
{
    // with_optional is read at this moment, so a test must set it before install(); changing it
    // later does not swap the record in use.
    gr_use_backend(with_optional ? &REC_BACKEND : &REC_BACKEND_NO_OPTIONAL, 0);
    // Cleared after the switch, so whatever selecting the backend may log is dropped as well.
    calls.clear();
}

std::vector<std::string> RecordingBackend::matching(const std::string &prefix) const
{
    std::vector<std::string> out;
    // compare() clamps the length to the end of the string, so a call shorter than prefix is
    // unequal rather than an error. An empty prefix matches every call.
    for (const std::string &c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

std::vector<std::string> RecordingBackend::draws() const
{
    std::vector<std::string> out;
    // rfind() with position 0 can match only at the start, which makes this a starts-with test.
    // Setters such as set_mask_bits and VRAM accesses stay in the result; just the two
    // per-triangle calls are dropped.
    for (const std::string &c : calls)
        if (c.rfind("set_precise_triangle", 0) != 0 && c.rfind("set_perspective_triangle", 0) != 0)
            out.push_back(c);
    return out;
}

// The attribute makes the compiler check each call's arguments against its format string. It sits
// on a separate declaration because GCC does not accept it in this place on a definition.
static void log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void log(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // Bounded by the buffer: text beyond 511 characters would be cut, not overflow.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    RecordingBackend::get().calls.emplace_back(buf);
}

// Coordinates wrap on the 1024 x 512 array: x = 1025 becomes 1, and y = -1 becomes 511 through the
// unsigned cast. rb_init() must have bound the array first, since vram starts out null.
static uint16_t &at(int x, int y)
{
    return RecordingBackend::get().vram[((unsigned)y & 511u) * 1024u + ((unsigned)x & 1023u)];
}

static void rb_init(uint16_t *v)
{
    // The pointer is borrowed: nothing here allocates or frees the array, so it must outlive its
    // use by at().
    RecordingBackend::get().vram = v;
    log("init");
}
// Kept outside RecordingBackend, so neither install() nor clear() resets it.
static int s_scale = 1;
static void rb_set_scale(int s)
{
    s_scale = s;
    log("set_scale(%d)", s);
}
static int rb_scale(void) { return s_scale; }
static void rb_set_texture_filter(int m) { log("set_texture_filter(%d)", m); }
// Reads back 0 whatever was set; a test has to look for the setter's line in the log instead.
static int rb_texture_filter(void) { return 0; }
static void rb_set_semi(int e, int m) { log("set_semi_transparency(%d,%d)", e, m); }
static void rb_set_mask(int s, int c) { log("set_mask_bits(%d,%d)", s, c); }
static void rb_set_window(uint32_t w) { log("set_texture_window(0x%X)", w); }
static void rb_set_mod(int r, int g, int b, int raw)
{
    log("set_color_modulation(%d,%d,%d,%d)", r, g, b, raw);
}
static void rb_precise(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2)
{
    log("set_precise_triangle(%d,%d,%d,%d,%d,%d,%d)", on, x0, y0, x1, y1, x2, y2);
}
static void rb_persp(int on, float a, float b, float c)
{
    // %g drops trailing zeros, so 0.5f is logged as 0.5 and 1.0f as 1. Expected strings must be
    // written that way.
    log("set_perspective_triangle(%d,%g,%g,%g)", on, a, b, c);
}
static void rb_fill(int x, int y, int w, int h, uint16_t c)
{
    log("fill_rect(%d,%d,%d,%d,0x%04X)", x, y, w, h, c);
}
static void rb_copy(int sx, int sy, int dx, int dy, int w, int h)
{
    log("copy_rect(%d,%d,%d,%d,%d,%d)", sx, sy, dx, dy, w, h);
}
static void rb_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c)
{
    log("draw_flat_triangle(%d,%d,%d,%d,%d,%d,0x%04X)", x0, y0, x1, y1, x2, y2, c);
}
static void rb_gouraud(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                       uint16_t c2)
{
    log("draw_gouraud_triangle(%d,%d,0x%04X,%d,%d,0x%04X,%d,%d,0x%04X)", x0, y0, c0, x1, y1, c1, x2,
        y2, c2);
}
static void rb_tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                       int y2, int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp)
{
    log("draw_textured_triangle(%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,0x%X)", x0, y0, u0, v0,
        x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
}
static void rb_stex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                        uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx,
                        uint16_t cy, uint16_t tp, int raw)
{
    log("draw_shaded_textured_triangle(%d,%d,%d,%d,0x%06X,%d,%d,%d,%d,0x%06X,%d,%d,%d,%d,0x%06X,%d,"
        "%d,0x%X,%d)",
        x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
}
static void rb_flat_rect(int x, int y, int w, int h, uint16_t c)
{
    log("draw_flat_rect(%d,%d,%d,%d,0x%04X)", x, y, w, h, c);
}
static void rb_tex_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy,
                        uint16_t tp)
{
    log("draw_textured_rect(%d,%d,%d,%d,%d,%d,%d,%d,0x%X)", x, y, w, h, u, v, cx, cy, tp);
}
static void rb_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                               uint16_t cx, uint16_t cy, uint16_t tp)
{
    log("draw_textured_rect_scaled(%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,0x%X)", x, y, w, h, u0, v0, u1, v1,
        cx, cy, tp);
}
static void rb_line(int x0, int y0, int x1, int y1, uint16_t c)
{
    log("draw_line(%d,%d,%d,%d,0x%04X)", x0, y0, x1, y1, c);
}
static void rb_sline(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    log("draw_shaded_line(%d,%d,0x%04X,%d,%d,0x%04X)", x0, y0, c0, x1, y1, c1);
}
// The unnamed buffer and pitch are not used, so the caller's pixels stay as they were. The result
// is the area asked for, for example 320 x 240 gives 76800.
static int rb_render(uint32_t *, int, int x, int y, int w, int h)
{
    log("render_display(%d,%d,%d,%d)", x, y, w, h);
    return w * h;
}
static int rb_render_hires(uint32_t *, int, int x, int y, int w, int h)
{
    log("render_display_hires(%d,%d,%d,%d)", x, y, w, h);
    return w * h;
}
static void rb_vram_write(int x, int y, uint16_t p)
{
    at(x, y) = p;
    log("vram_write(%d,%d,0x%04X)", x, y, p);
}
// Reads leave no log line, so looking at VRAM in the middle of a test does not disturb the
// sequence it compares.
static uint16_t rb_vram_read(int x, int y) { return at(x, y); }
static void rb_transfer_in(int x, int y, int w, int h, const uint16_t *px)
{
    // Condenses the pixels into one order-sensitive number, with unsigned arithmetic that may
    // wrap. Pixels {1, 2} give 1 * 31 + 2 = 33, logged as sum=00000021, while {2, 1} give 63.
    uint32_t sum = 0;
    for (int i = 0; i < w * h; i++)
        sum = sum * 31u + px[i];
    log("vram_transfer_in(%d,%d,%d,%d,sum=%08X)", x, y, w, h, sum);
}
static void rb_transfer_out(int x, int y, int w, int h, uint16_t *px)
{
    // px is filled row by row with no gap between rows, so it needs room for w * h values. Each
    // coordinate wraps by itself: x = 1022 with w = 3 reads columns 1022, 1023 and 0.
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            px[r * w + c] = at(x + c, y + r);
    log("vram_transfer_out(%d,%d,%d,%d)", x, y, w, h);
}
static void rb_set_area(int l, int t, int r, int b)
{
    log("set_draw_area(%d,%d,%d,%d)", l, t, r, b);
}
// Does not follow rb_set_area(), which only logs; the four pointers must be valid.
static void rb_get_area(int *l, int *t, int *r, int *b) { *l = *t = *r = *b = 0; }
static void rb_set_offset(int x, int y) { log("set_draw_offset(%d,%d)", x, y); }
static void rb_wide_configure(int w, int m) { log("wide_configure(%d,%d)", w, m); }
// Null is also what the front returns for an empty slot, so only the log line shows that the call
// arrived here.
static void *rb_wide_set_target(int b)
{
    log("wide_set_target(%d)", b);
    return nullptr;
}
static void rb_wide_disable(void) { log("wide_disable_target"); }
static void rb_wide_clear(int b, int y, int h, uint16_t c)
{
    log("wide_clear(%d,%d,%d,0x%04X)", b, y, h, c);
}
static void rb_wide_margins(int b, int y, int h, uint16_t c, int f)
{
    log("wide_clear_margins(%d,%d,%d,0x%04X,%d)", b, y, h, c, f);
}
// Returns 1 where the front gives 0 for an empty slot, which lets a test tell a forwarded call
// from a skipped one.
static int rb_render_wide(uint32_t *, int, int b, int y, int h)
{
    log("render_wide_display(%d,%d,%d)", b, y, h);
    return 1;
}
// Reports success without writing the pixels or the two size outputs, so a caller must initialise
// them before reading them.
static int rb_wide_dump(uint32_t *, int, int *, int *, int b)
{
    log("wide_dump_full(%d)", b);
    return 1;
}

// Fills slots 0-9. The initialisers are positional, so their order must follow the fields of
// GpuRenderBackend; swapping two functions of the same signature, such as rb_fill and
// rb_flat_rect, would still compile.
#define REC_MANDATORY_HEAD                                                                         \
    "recording", rb_init, rb_set_scale, rb_scale, rb_set_texture_filter, rb_texture_filter,        \
        rb_set_semi, rb_set_mask, rb_set_window, rb_set_mod
// Fills slots 12-31. The list is split in two because the optional slots 10 and 11 lie between the
// parts.
#define REC_MANDATORY_BODY                                                                         \
    rb_fill, rb_copy, rb_flat_tri, rb_gouraud, rb_tex_tri, rb_stex_tri, rb_flat_rect, rb_tex_rect, \
        rb_tex_rect_scaled, rb_line, rb_sline, rb_render, rb_render_hires, rb_vram_write,          \
        rb_vram_read, rb_transfer_in, rb_transfer_out, rb_set_area, rb_get_area, rb_set_offset

// A const object at namespace scope is local to its file by default; the extern declaration in the
// header is what lets other files link to it.
const GpuRenderBackend REC_BACKEND = {
    REC_MANDATORY_HEAD, rb_precise,         rb_persp,        REC_MANDATORY_BODY,
    rb_wide_configure,  rb_wide_set_target, rb_wide_disable, rb_wide_clear,
    rb_wide_margins,    rb_render_wide,     rb_wide_dump,
};

// The two nulls in the middle are essential: without them the second macro would slide into slots
// 10 and 11. The seven at the end stand for slots 32-38.
const GpuRenderBackend REC_BACKEND_NO_OPTIONAL = {
    REC_MANDATORY_HEAD,
    nullptr,
    nullptr,
    REC_MANDATORY_BODY,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Diagnostics, switches and widescreen settings outlive a GPU reset (a boot
// keeps them); a test starts from their start-up values.
void gpu_test_reset_modules()
{
    gpu_trace_reset();
    gpu_diag_rings_enable(0);
    gpu_display_reset_switches();
    gpu_texture_correction_reset();
    sw_perspective_triangle_count_reset();
    sw_test_general_paths(0);
    gpu_vram_dirty_reset();
    gpu_ws_reset();
    std::memset(ws_fb_base, 0, sizeof ws_fb_base);
    ws_fb_n = 0;
    // This switch starts as on, unlike the counters around it, which go back to zero.
    ws_census_on = 1;
    ws_bg_phase = 0;
    s_frame_count = 0;
}

void gpu_test_teardown()
{
    RecordingBackend &rec = RecordingBackend::get();
    // Restored for the next test, whose install() would otherwise pick the record without optional
    // slots.
    rec.with_optional = true;
    rec.clear();
    gpu_test_reset_modules();
    gr_use_backend(&SW_BACKEND, GR_BACKEND_SOFTWARE);
    // Must follow the backend switch so that it reaches the software renderer. The filter survives
    // a GPU reset, so the reset below would not undo a test's setting.
    gr_set_texture_filter(0);
    gpu_reset_state(1);
}

void gpu_test_reset(bool hard)
{
    gpu_test_reset_modules();
    // Installed before the reset, so the calls the reset makes go to the recorder and not to the
    // previous backend.
    RecordingBackend::get().install();
    gpu_reset_state(hard ? 1 : 0);
    // The reset itself sends drawing state to the renderer; clearing again keeps those lines out
    // of the test's log.
    RecordingBackend::get().clear();
}

void gp0(std::initializer_list<uint32_t> words)
{
    // The core takes one word at a time, so one list may hold several packets back to back.
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

void gpu_test_open_area()
{
    // The bottom-right corner is inclusive: (1023, 511) is the last pixel of VRAM, packed as
    // 0xE407FFFF. These words reach the backend as setter calls, hence the clear that follows.
    gp0({area_top_left(0, 0), area_bottom_right(1023, 511), draw_offset(0, 0)});
    RecordingBackend::get().clear();
}
