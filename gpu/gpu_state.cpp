/* gpu_state.cpp: the GPU's register state as one unit: its reset values and
** the GPU section of a savestate.
** Owns: `g_gpu`, gpu_reset_state/gpu_init, the 288-byte little-endian
** section (writer, strict reader) and its cosimulation dump.
** VRAM travels in its own section, written and restored by the container.
**
** The reader decodes into a copy, checks every field against the range the
** running GPU can produce, and only then commits (invariants below), so a
** corrupt or hostile section never reaches the GPU:
**   (1) gp0_state 0-4; words needed 0-16 and collected 0..needed; while
**       collecting parameters, needed >= 1 and collected < needed, so the
**       next word lands inside gp0_cmd_buf.
**   (2) an upload in progress has w 1-1024, h 1-512, col < w and row < h,
**       so the staging copy of w x h pixels fits; likewise a download.
**   (3) polyline counter 0-3; draw area inside the E3/E4 fields; offsets
**       and previous vertices inside what GP0 can produce, so vertex
**       arithmetic never overflows.
*/
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"

#include "enhance/gpu_ws_hooks.h"
#include "state/section_io.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

GpuRegs g_gpu;

/* The drawing state the renderer keeps between primitives, sent again from
** g_gpu after a reset or a load: draw area, offset, mask bits and texture
** window. Semi-transparency and colour modulation go with every primitive. */
static void send_drawing_state(void)
{
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right,
                     g_gpu.draw_area_bottom);
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
    gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
    gr_set_texture_window(g_gpu.texture_window_value);
}

void gpu_reset_state(int hard)
{
    if (hard) {
        memset(vram, 0, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    /* The texture filter is the host's setting, applied once at start, like
    ** the scale: a guest's GPU reset must not drop it. */
    const int texture_filter = gr_texture_filter();
    gr_init(vram);
    gr_set_texture_filter(texture_filter);
    g_gpu = GpuRegs{};
    g_gpu.display_disabled = 1;
    g_gpu.h_display_x1 = 512;
    g_gpu.h_display_x2 = 3072;
    g_gpu.v_display_y1 = 16;
    g_gpu.v_display_y2 = 256;
    g_gpu.gp0_next_source_addr = -1;
    g_gpu.gp0_cmd_source_addr = -1;
    send_drawing_state();
    gpu_display_reset_run();
    ws_gpu_reset();
}

void gpu_init(void)
{
    gpu_reset_state(1);
}

uint16_t *gpu_get_vram_ptr(void)
{
    return vram;
}

size_t gpu_get_vram_bytes(void)
{
    return VRAM_BYTES;
}

/* ---- section field list ----------------------------------------------------------- */

/* One field list for both directions: Io is a writer or a reader cursor. */
struct SectionWriter {
    PstWriter w;
    int u32(const int32_t &v) { return pst_w_u32(&w, (uint32_t)v); }
    int u32(const uint32_t &v) { return pst_w_u32(&w, v); }
    int u16(const uint16_t &v) { return pst_w_u16(&w, v); }
};

struct SectionReader {
    PstReader r;
    int u32(int32_t &v)
    {
        uint32_t t;
        if (!pst_r_u32(&r, &t))
            return 0;
        v = (int32_t)t;
        return 1;
    }
    int u32(uint32_t &v) { return pst_r_u32(&r, &v); }
    int u16(uint16_t &v) { return pst_r_u16(&r, &v); }
};

template <class Io, class Regs>
static int section_fields(Io &io, Regs &g)
{
    int ok = 1;
    ok = ok && io.u32(g.texpage_x) && io.u32(g.texpage_y) && io.u32(g.semi_transparency);
    ok = ok && io.u32(g.texpage_colors) && io.u32(g.dither_enabled) && io.u32(g.draw_to_display);
    ok = ok && io.u32(g.texture_disable) && io.u32(g.texture_window_value);
    ok = ok && io.u32(g.set_mask_bit) && io.u32(g.check_mask_bit);
    ok = ok && io.u32(g.interlace_field) && io.u32(g.reverse_flag);
    ok = ok && io.u32(g.draw_area_left) && io.u32(g.draw_area_top);
    ok = ok && io.u32(g.draw_area_right) && io.u32(g.draw_area_bottom);
    ok = ok && io.u32(g.draw_offset_x) && io.u32(g.draw_offset_y);
    ok = ok && io.u32(g.hres1) && io.u32(g.hres2) && io.u32(g.vres) && io.u32(g.video_mode);
    ok = ok && io.u32(g.display_depth) && io.u32(g.vertical_interlace);
    ok = ok && io.u32(g.display_disabled) && io.u32(g.irq1_flag) && io.u32(g.dma_direction);
    ok = ok && io.u32(g.lcf) && io.u32(g.display_area_x) && io.u32(g.display_area_y);
    ok = ok && io.u32(g.h_display_x1) && io.u32(g.h_display_x2);
    ok = ok && io.u32(g.v_display_y1) && io.u32(g.v_display_y2);
    ok = ok && io.u32(g.gpuread_latch) && io.u32(g.gp0_state);
    for (int i = 0; i < GP0_CMD_BUF_WORDS; i++)
        ok = ok && io.u32(g.gp0_cmd_buf[i]);
    ok = ok && io.u32(g.gp0_words_collected) && io.u32(g.gp0_words_needed);
    ok = ok && io.u32(g.gp0_next_source_addr) && io.u32(g.gp0_cmd_source_addr);
    ok = ok && io.u16(g.polyline_color) && io.u32(g.polyline_prev_x) && io.u32(g.polyline_prev_y);
    ok = ok && io.u16(g.polyline_prev_c) && io.u32(g.polyline_semi_trans);
    ok = ok && io.u32(g.polyline_has_prev);
    ok = ok && io.u16(g.vram_write_x) && io.u16(g.vram_write_y) && io.u16(g.vram_write_w);
    ok = ok && io.u16(g.vram_write_h) && io.u16(g.vram_write_col) && io.u16(g.vram_write_row);
    ok = ok && io.u32(g.vram_write_remaining) && io.u32(g.vram_read_active);
    ok = ok && io.u16(g.vram_read_x) && io.u16(g.vram_read_y) && io.u16(g.vram_read_w);
    ok = ok && io.u16(g.vram_read_h) && io.u16(g.vram_read_col) && io.u16(g.vram_read_row);
    ok = ok && io.u32(g.s_d24_upload_x1) && io.u32(g.s_d24_present_hold);
    ok = ok && io.u32(g.s_d24_prev_disp_h);
    return ok;
}

static size_t write_section(uint8_t *buf, size_t capacity)
{
    SectionWriter io{{buf, buf ? buf + capacity : nullptr, 0}};
    section_fields(io, static_cast<const GpuRegs &>(g_gpu));
    return io.w.size_bytes;
}

size_t gpu_snapshot_bytes(void)
{
    return write_section(nullptr, 0);
}

void gpu_snapshot_write(uint8_t *buf)
{
    const size_t size = gpu_snapshot_bytes();
    if (buf)
        write_section(buf, size);
}

size_t gpu_cosim_snapshot_bytes(void)
{
    return gpu_snapshot_bytes();
}

void gpu_cosim_snapshot_write(uint8_t *buf)
{
    gpu_snapshot_write(buf);
}

/* ---- validation ---------------------------------------------------------------------- */

static inline int in(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

static int flags_valid(const GpuRegs &g)
{
    const int32_t bits[] = {g.texpage_y, g.dither_enabled, g.draw_to_display, g.texture_disable,
                            g.set_mask_bit, g.check_mask_bit, g.interlace_field, g.reverse_flag,
                            g.hres2, g.vres, g.video_mode, g.display_depth,
                            g.vertical_interlace, g.display_disabled, g.irq1_flag, g.lcf,
                            g.polyline_semi_trans, g.vram_read_active};
    for (int32_t b : bits)
        if (!in(b, 0, 1))
            return 0;
    return 1;
}

static int drawing_valid(const GpuRegs &g)
{
    return in(g.texpage_x, 0, 15) && in(g.semi_transparency, 0, 3) &&
           in(g.texpage_colors, 0, 3) && g.texture_window_value <= 0xFFFFFu &&
           in(g.draw_area_left, 0, 1023) && in(g.draw_area_top, 0, 1023) &&
           in(g.draw_area_right, 0, 1023) && in(g.draw_area_bottom, 0, 1023) &&
           in(g.draw_offset_x, -1024, 1023) && in(g.draw_offset_y, -1024, 1023);
}

static int display_valid(const GpuRegs &g)
{
    return in(g.hres1, 0, 3) && in(g.dma_direction, 0, 3) && in(g.display_area_x, 0, 1023) &&
           in(g.display_area_y, 0, 511) && in(g.h_display_x1, 0, 4095) &&
           in(g.h_display_x2, 0, 4095) && in(g.v_display_y1, 0, 1023) &&
           in(g.v_display_y2, 0, 1023) && in(g.s_d24_upload_x1, 0, VRAM_WIDTH) &&
           in(g.s_d24_present_hold, 0, 3) && in(g.s_d24_prev_disp_h, 0, 1023);
}

/* Keeps (1). */
static int packet_valid(const GpuRegs &g)
{
    if (!in(g.gp0_state, GP0_COMMAND, GP0_POLYLINE_SHADED))
        return 0;
    if (!in(g.gp0_words_needed, 0, GP0_CMD_BUF_WORDS) ||
        !in(g.gp0_words_collected, 0, g.gp0_words_needed))
        return 0;
    if (g.gp0_state == GP0_PARAMETERS &&
        (g.gp0_words_needed < 1 || g.gp0_words_collected >= g.gp0_words_needed))
        return 0;
    return 1;
}

/* Keeps (2). */
static int transfers_valid(const GpuRegs &g)
{
    if (g.vram_write_x >= VRAM_WIDTH || g.vram_write_y >= VRAM_HEIGHT ||
        g.vram_write_w > VRAM_WIDTH || g.vram_write_h > VRAM_HEIGHT ||
        !in(g.vram_write_remaining, 0, (VRAM_PIXELS + 1) / 2))
        return 0;
    if (g.gp0_state == GP0_CPU_TO_VRAM &&
        (g.vram_write_w < 1 || g.vram_write_h < 1 || g.vram_write_col >= g.vram_write_w ||
         g.vram_write_row >= g.vram_write_h))
        return 0;
    if (g.vram_read_x >= VRAM_WIDTH || g.vram_read_y >= VRAM_HEIGHT ||
        g.vram_read_w > VRAM_WIDTH || g.vram_read_h > VRAM_HEIGHT)
        return 0;
    if (g.vram_read_active &&
        (g.vram_read_w < 1 || g.vram_read_h < 1 || g.vram_read_col >= g.vram_read_w ||
         g.vram_read_row >= g.vram_read_h))
        return 0;
    return 1;
}

/* Keeps (3). Previous vertices are a vertex plus an offset: -2048..2046. */
static int polyline_valid(const GpuRegs &g)
{
    return in(g.polyline_has_prev, 0, 3) && g.polyline_color < 0x8000u &&
           g.polyline_prev_c < 0x8000u && in(g.polyline_prev_x, -2048, 2047) &&
           in(g.polyline_prev_y, -2048, 2047);
}

/* The one validation of a section: decoded into out (a copy of the running
** registers), every field checked; g_gpu is never touched. */
static int decode_checked(const uint8_t *data, size_t length, GpuRegs &out)
{
    if (!data || length != gpu_snapshot_bytes())
        return 0;
    out = g_gpu;
    SectionReader io{{data, data + length}};
    if (!section_fields(io, out))
        return 0;
    return flags_valid(out) && drawing_valid(out) && display_valid(out) && packet_valid(out) &&
           transfers_valid(out) && polyline_valid(out);
}

int gpu_snapshot_check(const uint8_t *data, size_t length)
{
    GpuRegs tmp;
    return decode_checked(data, length, tmp);
}

int gpu_snapshot_read(const uint8_t *data, size_t length)
{
    GpuRegs tmp;
    if (!decode_checked(data, length, tmp))
        return 0;
    g_gpu = tmp;
    ws_tags_invalidate();
    send_drawing_state();
    ws_nw_sync_target();
    return 1;
}

/* ---- cosimulation dump ------------------------------------------------------------------ */

/* Appends to a text buffer, cutting at its end; length stays below capacity. */
struct DumpWriter {
    char *buf;
    size_t capacity, length;
    void appendf(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        const size_t room = capacity - length;
        if (room <= 1)
            return;
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(buf + length, room, fmt, ap);
        va_end(ap);
        if (n > 0)
            length += (size_t)n < room ? (size_t)n : room - 1;
    }
    void put(const char *field, unsigned long long v) { appendf(" %s %llx", field, v); }
};

size_t gpu_cosim_dump(char *buf, size_t capacity)
{
    if (!buf || capacity == 0)
        return 0;
    DumpWriter d{buf, capacity, 0};
    buf[0] = 0;
    const GpuRegs &g = g_gpu;
#define DUMP(f) d.put(#f, (unsigned long long)(uint32_t)g.f)
    DUMP(texpage_x); DUMP(texpage_y); DUMP(semi_transparency); DUMP(texpage_colors);
    DUMP(dither_enabled); DUMP(draw_to_display); DUMP(texture_disable);
    DUMP(texture_window_value); DUMP(set_mask_bit); DUMP(check_mask_bit);
    DUMP(interlace_field); DUMP(reverse_flag); DUMP(draw_area_left); DUMP(draw_area_top);
    DUMP(draw_area_right); DUMP(draw_area_bottom); DUMP(draw_offset_x); DUMP(draw_offset_y);
    DUMP(hres1); DUMP(hres2); DUMP(vres); DUMP(video_mode); DUMP(display_depth);
    DUMP(vertical_interlace); DUMP(display_disabled); DUMP(irq1_flag); DUMP(dma_direction);
    DUMP(lcf); DUMP(display_area_x); DUMP(display_area_y); DUMP(h_display_x1);
    DUMP(h_display_x2); DUMP(v_display_y1); DUMP(v_display_y2); DUMP(gpuread_latch);
    DUMP(gp0_state);
    for (int i = 0; i < GP0_CMD_BUF_WORDS; i++)
        d.appendf(" gp0_cmd_buf%d %08x", i, (unsigned)g.gp0_cmd_buf[i]);
    DUMP(gp0_words_collected); DUMP(gp0_words_needed); DUMP(gp0_next_source_addr);
    DUMP(gp0_cmd_source_addr); DUMP(polyline_color); DUMP(polyline_prev_x);
    DUMP(polyline_prev_y); DUMP(polyline_prev_c); DUMP(polyline_semi_trans);
    DUMP(polyline_has_prev); DUMP(vram_write_x); DUMP(vram_write_y); DUMP(vram_write_w);
    DUMP(vram_write_h); DUMP(vram_write_col); DUMP(vram_write_row); DUMP(vram_write_remaining);
    DUMP(vram_read_active); DUMP(vram_read_x); DUMP(vram_read_y); DUMP(vram_read_w);
    DUMP(vram_read_h); DUMP(vram_read_col); DUMP(vram_read_row);
#undef DUMP
    return d.length;
}
