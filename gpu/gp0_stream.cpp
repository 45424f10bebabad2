/* gp0_stream.cpp: the GP0 word-level state machine and the GPUREAD port.
** Owns: cutting the word stream into packets, CPU-to-VRAM pixel data,
** polylines until their terminator, and VRAM-to-CPU reads.
** Leaves to others: executing a complete packet (gp0_dispatch.cpp).
**
**   COMMAND --n=1--> execute                 (stays COMMAND)
**   COMMAND --n>1--> PARAMETERS --full--> COMMAND, then execute
**   COMMAND --0x48/0x58 family--> POLYLINE_MONO / POLYLINE_SHADED
**                                   --0x5xxx5xxx from the 3rd word--> COMMAND
**   execute(0xA0..0xBF) --> CPU_TO_VRAM --rectangle complete--> COMMAND
*/
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"

#include "debug/hooks.h"
#include "enhance/text_xlate_hooks.h"

// Feeds GP0 words one at a time through a state machine kept in g_gpu: gpu_write_gp0 looks at
// gp0_state and hands the word to the command, parameter, polyline or upload step. command_word
// looks up the packet length, and the packet runs once its last word is in. Upload pixels are
// written into vram as they arrive and go to the renderer as one block when the rectangle ends. In
// the other direction, gpu_read_gpuread packs two pixels per call while a read is active and
// otherwise repeats the latch.
static uint16_t vram_write_pixels[VRAM_PIXELS]; /* staging copy of a finished upload */

// Packet length in words, command word included; -1 marks a polyline, which runs until its
// terminator, and 0 an unknown opcode (0xF0 to 0xFE). The low two opcode bits do not change a
// length, so the tables hold one entry per four opcodes: 0x2D gives 0x0D >> 2 = 3, hence 9 words,
// the command and four vertices of two words. x_extent in gp0_trace.cpp derives its vertex stride
// from these counts.
int gp0_command_word_count(uint32_t opcode)
{
    opcode &= 0xFFu;
    if (opcode <= 0x01) return 1;
    if (opcode == 0x02) return 3;
    if (opcode <= 0x1F) return 1; /* 0x03-0x1E ignored, 0x1F fatal in the executor */
    if (opcode < 0x40) {
        static const int8_t k_poly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
        return k_poly[(opcode - 0x20) >> 2];
    }
    if (opcode < 0x48) return 3;
    if (opcode < 0x50) return -1;
    if (opcode < 0x58) return 4;
    if (opcode < 0x60) return -1;
    if (opcode < 0x80) {
        static const int8_t k_rect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
        return k_rect[(opcode - 0x60) >> 2];
    }
    if (opcode < 0xA0) return 4;
    if (opcode < 0xE0) return 3;
    if (opcode < 0xF0) return 1;
    if (opcode == 0xFF) return 1;
    return 0;
}

int32_t gpu_gp0_cmd_source_addr(void)
{
    return g_gpu.gp0_cmd_source_addr;
}

const uint32_t *gpu_gp0_cmd_buf(void)
{
    return g_gpu.gp0_cmd_buf;
}

int32_t gpu_gp0_words_needed(void)
{
    return g_gpu.gp0_words_needed;
}

int gpu_current_texpage(void)
{
    return gpu_state_texpage();
}

// Must be called before the word it describes: command_word copies the value when a packet starts,
// so calls made for later words leave that packet's address alone. 0xFFFFFFFF turns into -1, which
// clear_revealed_margins takes as no source.
void gpu_set_gp0_source(uint32_t source_address)
{
    g_gpu.gp0_next_source_addr = (int32_t)source_address;
}

// Closes an upload. The pixels are already in vram, so they are read back from there, which picks
// up the mask-bit results of upload_pixel, and unwrapped into a contiguous w by h block for the
// renderer.
void gp0_commit_cpu_to_vram(void)
{
    const int x = g_gpu.vram_write_x, y = g_gpu.vram_write_y;
    const int w = g_gpu.vram_write_w, h = g_gpu.vram_write_h; /* w*h <= staging size */
    uint16_t *out = vram_write_pixels;
    for (int r = 0; r < h; r++) {
        const uint16_t *row = &vram[((unsigned)(y + r) & (VRAM_HEIGHT - 1)) * VRAM_WIDTH];
        for (int c = 0; c < w; c++)
            *out++ = row[(unsigned)(x + c) & (VRAM_WIDTH - 1)];
    }
    gr_vram_transfer_in(x, y, w, h, vram_write_pixels);

    // In 24-bit mode, remembers the rightmost halfword column reached by wide uploads;
    // gpu_depth24_rgb_limit turns it into a pixel count. Uploads narrower than 256 and those made
    // during a present hold do not move it.
    if ((g_gpu.display_depth & 1) && w >= 256 && g_gpu.s_d24_present_hold <= 0) {
        int32_t end = x + w > VRAM_WIDTH ? VRAM_WIDTH : x + w;
        if (end > g_gpu.s_d24_upload_x1)
            g_gpu.s_d24_upload_x1 = end;
    }
    g_gpu.gp0_state = GP0_COMMAND;
    g_gpu.vram_write_remaining = 0;
    text_xlate_vram_upload(x, y, w, h);
}

/* Stores one upload pixel and advances the cursor; 1 when the rectangle is
** complete (and committed). */
static int upload_pixel(uint16_t pixel)
{
    // Rectangles wrap round VRAM: with vram_write_x 1020, column 6 lands at 1026 & 1023 = 2.
    const unsigned x = (g_gpu.vram_write_x + g_gpu.vram_write_col) & (VRAM_WIDTH - 1);
    const unsigned y = (g_gpu.vram_write_y + g_gpu.vram_write_row) & (VRAM_HEIGHT - 1);
    // With mask checking on, a target pixel whose bit 15 is set is kept. The cursor below still
    // advances, so the following pixels stay in place.
    if (!(g_gpu.check_mask_bit && (gr_vram_read((int)x, (int)y) & 0x8000u))) {
        vram[y * VRAM_WIDTH + x] = (uint16_t)(pixel | (g_gpu.set_mask_bit ? 0x8000u : 0u));
        if (g_psx_vram_dirty_tracking)
            gpu_vram_dirty_mark_row_impl((int)y);
    }
    if (++g_gpu.vram_write_col >= g_gpu.vram_write_w) {
        g_gpu.vram_write_col = 0;
        if (++g_gpu.vram_write_row >= g_gpu.vram_write_h) {
            gp0_commit_cpu_to_vram();
            return 1;
        }
    }
    return 0;
}

static void cpu_to_vram_word(uint32_t word)
{
    /* A word that completes the rectangle with its low half drops the high half. */
    if (upload_pixel((uint16_t)word) || upload_pixel((uint16_t)(word >> 16)))
        return;
    // Reached only when neither half completed the rectangle, since a commit inside upload_pixel
    // has already zeroed the count. If the words run out first, the upload ends here.
    if (--g_gpu.vram_write_remaining == 0)
        gp0_commit_cpu_to_vram();
}

// Both limits are inclusive. A longer segment is not drawn, but the callers still store its end
// point, so the next segment starts from there.
static inline int segment_in_range(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t dx = x1 - x0, dy = y1 - y0;
    return (dx < 0 ? -dx : dx) <= 1023 && (dy < 0 ? -dy : dy) <= 511;
}

// Only the top four bits of each half count: 0x55555555 and 0x5ABC5DEF both end a polyline.
static inline int is_polyline_terminator(uint32_t word)
{
    return (word & 0xF000F000u) == 0x50005000u;
}

static void polyline_mono_word(uint32_t word)
{
    // k counts the vertices seen and stops at 2. Until then a word that looks like a terminator is
    // taken as a vertex, so a polyline has at least two points.
    const int32_t k = g_gpu.polyline_has_prev;
    if (k >= 2 && is_polyline_terminator(word)) {
        g_gpu.gp0_state = GP0_COMMAND;
        return;
    }
    const int32_t x = gpu_vertex_x(word) + g_gpu.draw_offset_x;
    const int32_t y = gpu_vertex_y(word) + g_gpu.draw_offset_y;
    if (k >= 1 && segment_in_range(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y))
        gr_draw_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y, g_gpu.polyline_color);
    g_gpu.polyline_prev_x = x;
    g_gpu.polyline_prev_y = y;
    if (k < 2)
        g_gpu.polyline_has_prev = k + 1;
}

/* k: 0 first vertex, 1 colour, 2 vertex (draw), 3 colour or terminator. */
static void polyline_shaded_word(uint32_t word)
{
    // The first vertex takes its colour from the command word; after that colour and vertex
    // alternate. A terminator is recognised only where a colour is due and at least one segment
    // has been handled.
    switch (g_gpu.polyline_has_prev) {
    case 0:
        g_gpu.polyline_prev_x = gpu_vertex_x(word) + g_gpu.draw_offset_x;
        g_gpu.polyline_prev_y = gpu_vertex_y(word) + g_gpu.draw_offset_y;
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_has_prev = 1;
        break;
    case 2: {
        const int32_t x = gpu_vertex_x(word) + g_gpu.draw_offset_x;
        const int32_t y = gpu_vertex_y(word) + g_gpu.draw_offset_y;
        if (segment_in_range(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y))
            gr_draw_shaded_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y,
                                g_gpu.polyline_prev_c, x, y, g_gpu.polyline_color);
        g_gpu.polyline_prev_x = x;
        g_gpu.polyline_prev_y = y;
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_has_prev = 3;
        break;
    }
    case 3:
        if (is_polyline_terminator(word)) {
            g_gpu.gp0_state = GP0_COMMAND;
            break;
        }
        [[fallthrough]];
    default: /* 1 */
        g_gpu.polyline_color = gpu_rgb15(word);
        g_gpu.polyline_has_prev = 2;
        break;
    }
}

static void command_word(uint32_t word)
{
    const uint32_t opcode = word >> 24;
    const int n = gp0_command_word_count(opcode);
    if (n == 0)
        gpu_fatal_command("GPU GP0 unknown command 0x%02X (word 0x%08X)", opcode, word);
    // A polyline has no fixed length, so it bypasses gp0_cmd_buf and keeps just the previous point
    // and colours. Bit 28 of the word separates 0x58 (shaded) from 0x48 (mono).
    if (n < 0) {
        g_gpu.polyline_has_prev = 0;
        g_gpu.polyline_semi_trans = (int32_t)((word >> 25) & 1u);
        g_gpu.polyline_color = gpu_rgb15(word);
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        gpu_send_semi_transparency(word);
        gp0_trace_count(GPU_CAT_DRAW);
        g_gpu.gp0_state = (word & (1u << 28)) ? GP0_POLYLINE_SHADED : GP0_POLYLINE_MONO;
        gp0_trace_packet(opcode, &word, 1, g_gpu.gp0_next_source_addr);
        return;
    }
    g_gpu.gp0_cmd_buf[0] = word;
    g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr;
    if (n == 1) {
        g_gpu.gp0_words_collected = 1;
        g_gpu.gp0_words_needed = 1;
        gp0_execute_command();
        return;
    }
    g_gpu.gp0_words_collected = 1;
    g_gpu.gp0_words_needed = n;
    g_gpu.gp0_state = GP0_PARAMETERS;
}

void gpu_write_gp0(uint32_t word)
{
    gp0_trace_word();
    // The phase is saved and put back, so a caller that was already in another phase finds it
    // unchanged.
    const int saved_phase = g_exec_phase.load(std::memory_order_relaxed);
    g_exec_phase.store(4, std::memory_order_relaxed);
    switch (g_gpu.gp0_state) {
    case GP0_CPU_TO_VRAM:
        gp0_trace_a0_data(word);
        cpu_to_vram_word(word);
        break;
    case GP0_POLYLINE_MONO:
        polyline_mono_word(word);
        break;
    case GP0_POLYLINE_SHADED:
        polyline_shaded_word(word);
        break;
    case GP0_PARAMETERS:
        /* Restored states are validated, so the index stays inside the buffer. */
        g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected++ & (GP0_CMD_BUF_WORDS - 1)] = word;
        if (g_gpu.gp0_words_collected >= g_gpu.gp0_words_needed) {
            // Back to COMMAND before executing, not after: an upload command sets GP0_CPU_TO_VRAM
            // while it runs, and a later assignment would overwrite that.
            g_gpu.gp0_state = GP0_COMMAND;
            gp0_execute_command();
        }
        break;
    default:
        command_word(word);
        break;
    }
    g_exec_phase.store(saved_phase, std::memory_order_relaxed);
}

/* One pixel of the read rectangle through the renderer; advances the cursor
** and ends the transfer after the last one. */
static uint32_t read_pixel(void)
{
    const int x = (int)((g_gpu.vram_read_x + g_gpu.vram_read_col) & (VRAM_WIDTH - 1));
    const int y = (int)((g_gpu.vram_read_y + g_gpu.vram_read_row) & (VRAM_HEIGHT - 1));
    const uint32_t pixel = gr_vram_read(x, y);
    if (++g_gpu.vram_read_col >= g_gpu.vram_read_w) {
        g_gpu.vram_read_col = 0;
        if (++g_gpu.vram_read_row >= g_gpu.vram_read_h)
            g_gpu.vram_read_active = 0;
    }
    return pixel;
}

uint32_t gpu_read_gpuread(void)
{
    // With no transfer running, this repeats the last word read or returns the answer left by a
    // GP1 information query.
    if (!g_gpu.vram_read_active)
        return g_gpu.gpuread_latch;
    uint32_t value = read_pixel();
    // The first pixel fills the low half. If it was also the last, the high half stays 0: a 3x1
    // read gives two words, the second holding one pixel.
    if (g_gpu.vram_read_active)
        value |= read_pixel() << 16;
    g_gpu.gpuread_latch = value;
    gp0_trace_c0_result(value);
    return value;
}
