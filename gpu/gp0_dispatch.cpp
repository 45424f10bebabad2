/* gp0_dispatch.cpp: executes one complete GP0 packet.
** Owns: the opcode dispatch, the drawing state set by 0xE1-0xE6, VRAM
** fills, VRAM-to-VRAM copies, the starts of both VRAM transfers, and the
** fatal stop for 0x1F.
** Leaves to others: rectangles (gp0_rects.cpp), polygons and lines
** (gp0_polygons.cpp), the word stream and transfer data (gp0_stream.cpp).
**
**   0x00-0x01, 0x03-0x1E, 0xE0, 0xE7-0xEF, 0xFF  nothing
**   0x02 fill        0x20-0x5F polygons, lines    0x60-0x7F rectangles
**   0x80-0x9F copy   0xA0-0xBF upload start       0xC0-0xDF download start
**   0xE1-0xE6 drawing state                       0x1F fatal
*/
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/render_backend.h"

#include "core/fatal_halt.h"
#include "enhance/gpu_ws_hooks.h"

#include <stdio.h>

/* The crash report reads the reason after the halt, so it outlives the call. */
static char s_fatal_msg[96];

// Formats the opcode and the command word, in that order, into the static buffer and hands it to
// the halt. The format must therefore take exactly two unsigned values; text beyond 95 characters
// is cut by snprintf.
void gpu_fatal_command(const char *fmt, uint32_t opcode, uint32_t word)
{
    snprintf(s_fatal_msg, sizeof s_fatal_msg, fmt, (unsigned)opcode, (unsigned)word);
    psx_fatal_halt(s_fatal_msg);
}

// Splits the command word into the three 8-bit colour channels, lowest byte first, and bit 24,
// which selects raw texture without modulation.
void gpu_send_modulation(uint32_t word)
{
    gr_set_color_modulation((int)(word & 0xFFu), (int)((word >> 8) & 0xFFu),
                            (int)((word >> 16) & 0xFFu), (int)((word >> 24) & 1u));
}

// Bit 25 of the command word switches blending on, but the blend mode comes from the drawing
// state. Textured polygons therefore store their texture page before they call this.
void gpu_send_semi_transparency(uint32_t word)
{
    gr_set_semi_transparency((int)((word >> 25) & 1u), g_gpu.semi_transparency);
}

static int shown_wide(void)
{
    return !gpu_ws_present_native_43();
}

/* 1 when x is one of the display x bases recorded by GP1 0x05. */
static int is_display_base(int32_t x)
{
    // The second bound keeps the scan inside the table even if the recorded count is larger than
    // its capacity.
    for (int i = 0; i < ws_fb_n && i < WS_FB_BASE_MAX; i++)
        if (ws_fb_base[i] == x)
            return 1;
    return 0;
}

// Gives the horizontal limits used for culling. They equal the drawing area, except in widescreen
// mode 2 with a wide picture, when an area whose left edge is a known display target grows by the
// margin m on both sides. Primitives that lie only in the side margins then survive the cull.
void draw_area_host_x_bounds(int32_t *left, int32_t *right)
{
    int32_t l = g_gpu.draw_area_left, r = g_gpu.draw_area_right;
    if (ws_mode == 2 && shown_wide()) {
        int32_t target = 0;
        const int m = ws_nw_offset();
        const int is_target = (ws_local_viewport_draw_target(&target) && target == l) ||
                              (ws_display_viewport_draw_target(&target) && target == l) ||
                              is_display_base(l);
        if (is_target && m > 0) {
            const int32_t wide_right = l + ws_disp_w() + m - 1;
            // Computed from l before l is moved. With l = 0, a display width of 320 and m = 53 the
            // right limit becomes at least 372 and the left limit -53; a drawing area already
            // reaching further right keeps its own edge.
            r = r > wide_right ? r : wide_right;
            l -= m;
        }
    }
    *left = l;
    *right = r;
}

// Fills a VRAM rectangle directly: neither the draw offset nor the drawing area is applied here.
static void exec_fill(void)
{
    const uint32_t pos = g_gpu.gp0_cmd_buf[1], size = g_gpu.gp0_cmd_buf[2];
    // The mask drops the low four bits, so x starts on a multiple of 16 pixels.
    const int x = (int)(pos & 0x3F0u);
    const int y = (int)((pos >> 16) & 0x1FFu);
    // The width is rounded up to a multiple of 16: 17 becomes 32 and 1023 becomes 1024. A width or
    // height of 0 stays 0 here, unlike in copies and transfers, where it means the maximum.
    const int w = (int)(((size & 0x3FFu) + 15u) & ~15u);
    const int h = (int)((size >> 16) & 0x1FFu);
    const uint16_t color = gpu_rgb15(g_gpu.gp0_cmd_buf[0]);
    gr_fill_rect(x, y, w, h, color);
    // A fill that starts at a display target is repeated through the wide clear with the same rows
    // and colour, so the wide picture is cleared along with VRAM.
    if (ws_mode == 2 && shown_wide()) {
        int32_t target = 0;
        if (is_display_base(x) || (ws_local_viewport_draw_target(&target) && target == x))
            gr_wide_clear(x, y, h, color);
    }
}

static inline int size_w(uint32_t size) /* 0 means 1024 */
{
    const int w = (int)(size & 0x3FFu);
    return w ? w : 1024;
}

static inline int size_h(uint32_t size) /* 0 means 512 */
{
    const int h = (int)((size >> 16) & 0x1FFu);
    return h ? h : 512;
}

// The packet holds source, destination and size in words 1 to 3. The masks keep both corners
// within 1024 by 512, but a rectangle may still run past the edge, which is left to the renderer.
static void exec_copy(void)
{
    const uint32_t src = g_gpu.gp0_cmd_buf[1], dst = g_gpu.gp0_cmd_buf[2];
    const uint32_t size = g_gpu.gp0_cmd_buf[3];
    gr_copy_rect((int)(src & 0x3FFu), (int)((src >> 16) & 0x1FFu), (int)(dst & 0x3FFu),
                 (int)((dst >> 16) & 0x1FFu), size_w(size), size_h(size));
}

/* Rectangle of a transfer header: x 10 bits, y 9 bits, sizes 0 = maximum. */
static void transfer_rect(uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h)
{
    const uint32_t pos = g_gpu.gp0_cmd_buf[1], size = g_gpu.gp0_cmd_buf[2];
    *x = (uint16_t)(pos & 0x3FFu);
    *y = (uint16_t)((pos >> 16) & 0x1FFu);
    *w = (uint16_t)size_w(size);
    *h = (uint16_t)size_h(size);
}

// Only prepares the upload: it stores the rectangle, rewinds the cursor and switches the GP0
// state, so that the words which follow are taken as pixel data instead of commands.
static void start_cpu_to_vram(void)
{
    transfer_rect(&g_gpu.vram_write_x, &g_gpu.vram_write_y, &g_gpu.vram_write_w,
                  &g_gpu.vram_write_h);
    g_gpu.vram_write_col = 0;
    g_gpu.vram_write_row = 0;
    // Counts 32-bit words of two pixels each, rounded up for an odd total: 3 by 3 pixels need 5
    // words. The zero sizes have already become maxima, so the count is at least 1.
    g_gpu.vram_write_remaining = (g_gpu.vram_write_w * g_gpu.vram_write_h + 1) / 2;
    g_gpu.gp0_state = GP0_CPU_TO_VRAM;
    gp0_trace_a0_start();
}

// Prepares a download in the same way, but marks it with its own active flag and leaves the GP0
// state alone.
static void start_vram_to_cpu(void)
{
    transfer_rect(&g_gpu.vram_read_x, &g_gpu.vram_read_y, &g_gpu.vram_read_w,
                  &g_gpu.vram_read_h);
    g_gpu.vram_read_col = 0;
    g_gpu.vram_read_row = 0;
    g_gpu.vram_read_active = 1;
    gp0_trace_c0_start();
}

// Shared by both corner commands. Each of them sends the whole area, so between 0xE3 and 0xE4 the
// renderer holds one new corner and one old one. The state fields must be written before this
// call.
static void draw_area_changed(void)
{
    split_trace_note_draw_area();
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right,
                     g_gpu.draw_area_bottom);
    ws_nw_sync_target();
}

// Updates the drawing state from a single command word and passes on what the renderer must know
// at once.
static void exec_environment(uint32_t opcode, uint32_t word)
{
    switch (opcode) {
    case 0xE1: /* bits 12-13 are not kept */
        gpu_store_texpage(word);
        g_gpu.dither_enabled = (int32_t)((word >> 9) & 1u);
        g_gpu.draw_to_display = (int32_t)((word >> 10) & 1u);
        g_gpu.texture_disable = (int32_t)((word >> 11) & 1u);
        break;
    case 0xE2:
        g_gpu.texture_window_value = word & 0xFFFFFu;
        gr_set_texture_window(g_gpu.texture_window_value);
        break;
    case 0xE3:
        g_gpu.draw_area_left = (int32_t)(word & 0x3FFu);
        g_gpu.draw_area_top = (int32_t)((word >> 10) & 0x3FFu);
        draw_area_changed();
        break;
    case 0xE4:
        g_gpu.draw_area_right = (int32_t)(word & 0x3FFu);
        g_gpu.draw_area_bottom = (int32_t)((word >> 10) & 0x3FFu);
        draw_area_changed();
        break;
    case 0xE5:
        // Both offsets are signed 11-bit values, x in bits 0-10 and y in bits 11-21; 0x7FF stands
        // for -1.
        g_gpu.draw_offset_x = gpu_sext11(word & 0x7FFu);
        g_gpu.draw_offset_y = gpu_sext11((word >> 11) & 0x7FFu);
        gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
        gp0_trace_note_offset_y(g_gpu.draw_offset_y);
        break;
    case 0xE6:
        g_gpu.set_mask_bit = (int32_t)(word & 1u);
        g_gpu.check_mask_bit = (int32_t)((word >> 1) & 1u);
        gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
        break;
    default: /* 0xE0, 0xE7-0xEF */
        break;
    }
}

// Sorts opcodes for the packet counters only; the dispatch does not use it. Both transfer starts
// count as copies, and -1 leaves the packet uncounted.
static int category_of(uint32_t opcode)
{
    if (opcode <= 0x01) return GPU_CAT_NOP;
    if (opcode == 0x02) return GPU_CAT_FILL;
    if (opcode >= 0x20 && opcode <= 0x7F) return GPU_CAT_DRAW;
    if (opcode >= 0x80 && opcode <= 0xDF) return GPU_CAT_COPY;
    if (opcode >= 0xE1 && opcode <= 0xE6) return GPU_CAT_ENV;
    return -1;
}

// Expects the complete packet in the command buffer, since the handlers read their operands from
// there by word index.
void gp0_execute_command(void)
{
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    const uint32_t opcode = word >> 24;
    // Tracing comes before the dispatch, so a packet that ends in the fatal stop has already been
    // passed to the trace.
    gp0_trace_packet(opcode, g_gpu.gp0_cmd_buf, g_gpu.gp0_words_needed,
                     g_gpu.gp0_cmd_source_addr);
    gp0_trace_census(opcode);
    const int category = category_of(opcode);
    if (category >= 0)
        gp0_trace_count(category);

    if (opcode == 0x1F)
        gpu_fatal_command("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", opcode, word);
    if (opcode == 0x02)
        exec_fill();
    else if (opcode >= 0x20 && opcode <= 0x3F)
        gp0_exec_polygon(opcode);
    else if (opcode >= 0x40 && opcode <= 0x5F)
        gp0_exec_line(opcode);
    else if (opcode >= 0x60 && opcode <= 0x7F)
        gp0_exec_rectangle(opcode);
    else if (opcode >= 0x80 && opcode <= 0x9F)
        exec_copy();
    else if (opcode >= 0xA0 && opcode <= 0xBF)
        start_cpu_to_vram();
    else if (opcode >= 0xC0 && opcode <= 0xDF)
        start_vram_to_cpu();
    else if (opcode >= 0xE0 && opcode <= 0xEF)
        exec_environment(opcode, word);
}
