/* gp1_display.cpp: the GPU's control side.
** Owns: GP1 commands, GPUSTAT (with the status-poll vblank hack), the
** description of the displayed VRAM area, the 24-bit upload bookkeeping and
** the host-pixel fetch of the displayed image.
** Leaves to others: the vblank step and presents (gpu_vblank.cpp), reset
** values (gpu_state.cpp).
*/
#include "gpu/color_lut.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_internal.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"

#include "core/interrupts.h"
#include "debug/scheduler_trace_hooks.h"
#include "enhance/gpu_ws_hooks.h"

#include <stdlib.h>

// Decodes GP1 control words into g_gpu and derives from those registers what the CPU and the
// presenters read back: the GPUSTAT word, the geometry of the displayed area and its pixels as
// ARGB. gpu_get_display_info turns ranges and mode bits into a GpuDisplayInfo, which the pixel
// functions then need to find their place in vram. The 24-bit upload edge and present hold are
// shared with the upload commit in gp0_stream.cpp. This struct keeps what is not a GPU register:
// the poll count, cached environment settings and the colour table.
static struct {
    uint32_t gpustat_poll_count; /* GPUSTAT reads since the last vblank */
    int pollhack;                /* PSX_POLLHACK_VBLANK: -1 until read */
    uint64_t forced_flips;
    int screen_kind;             /* configured display colour kind, 0-3 */
    int lut_stale;               /* rebuild the table at the next pixel fetch */
    ColorLut *lut;               /* null: raw colours */
    int env_kind;                /* PSX_SCREEN: -2 unread, -1 none, else 0-3 */
} s_disp = {0, -1, 0, 0, 1, nullptr, -2};

// Puts the cached environment settings back to their unread values, so the next use that needs
// them calls getenv again.
void gpu_display_reset_switches(void)
{
    s_disp.pollhack = -1;
    s_disp.env_kind = -2;
    s_disp.forced_flips = 0;
    s_disp.gpustat_poll_count = 0;
}

uint64_t gpu_get_pollhack_vblank_count(void)
{
    return s_disp.forced_flips;
}

/* Reset and every vblank restart the poll count. */
void gpu_display_reset_run(void)
{
    s_disp.gpustat_poll_count = 0;
}

/* ---- GP1 ---------------------------------------------------------------------- */

static void record_display_base(int32_t x)
{
    // Keeps a list of distinct display x positions, oldest first. A known one is left where it is;
    // when the list is full the oldest is shifted out and the new one takes the last slot. The
    // margin clears use these as framebuffer positions.
    for (int i = 0; i < ws_fb_n && i < WS_FB_BASE_MAX; i++)
        if (ws_fb_base[i] == x)
            return;
    if (ws_fb_n >= WS_FB_BASE_MAX) {
        for (int i = 1; i < WS_FB_BASE_MAX; i++)
            ws_fb_base[i - 1] = ws_fb_base[i];
        ws_fb_n = WS_FB_BASE_MAX - 1;
    }
    ws_fb_base[ws_fb_n++] = x;
}

// In 24-bit mode a changed or emptied range forgets the upload edge and holds presents for three
// ticks. Going from 240 lines to y1 16, y2 240 gives 224, so the hold starts. A previous height of
// 0 means none is known yet, and an empty range leaves the remembered height alone.
static void set_vertical_range(uint32_t word)
{
    const int32_t y1 = (int32_t)(word & 0x3FFu), y2 = (int32_t)((word >> 10) & 0x3FFu);
    const int depth24 = g_gpu.display_depth & 1;
    const int32_t prev_h = g_gpu.s_d24_prev_disp_h;
    if (y1 < y2) {
        if (depth24 && prev_h != 0 && prev_h != y2 - y1) {
            gpu_depth24_upload_span_reset();
            g_gpu.s_d24_present_hold = 3;
        }
        g_gpu.s_d24_prev_disp_h = y2 - y1;
    } else if (depth24 && prev_h != 0) {
        gpu_depth24_upload_span_reset();
        g_gpu.s_d24_present_hold = 3;
    }
    g_gpu.v_display_y1 = y1;
    g_gpu.v_display_y2 = y2;
}

// Unpacks the mode bits: 0x08000009 gives hres1 1 (320 wide) and video_mode 1 (PAL). A depth
// change drops the upload edge, which was gathered for the other pixel format.
static void set_display_mode(uint32_t word)
{
    g_gpu.hres1 = (int32_t)(word & 3u);
    g_gpu.vres = (int32_t)((word >> 2) & 1u);
    g_gpu.video_mode = (int32_t)((word >> 3) & 1u);
    const int32_t depth = (int32_t)((word >> 4) & 1u);
    if (depth != g_gpu.display_depth)
        gpu_depth24_upload_span_reset();
    g_gpu.display_depth = depth;
    g_gpu.vertical_interlace = (int32_t)((word >> 5) & 1u);
    // The field bit reported in GPUSTAT bit 13 has no meaning without interlace, so it is cleared.
    if (!g_gpu.vertical_interlace)
        g_gpu.interlace_field = 0;
    g_gpu.hres2 = (int32_t)((word >> 6) & 1u);
    g_gpu.reverse_flag = (int32_t)((word >> 7) & 1u);
}

static void gpu_info(uint32_t word)
{
    // The answer is left in the latch, where gpu_read_gpuread finds it once no VRAM read is
    // active. An index not listed leaves the latch as it was.
    switch (word & 0xFu) {
    case 2: g_gpu.gpuread_latch = g_gpu.texture_window_value; break;
    case 3:
        g_gpu.gpuread_latch = (uint32_t)g_gpu.draw_area_top << 10 | (uint32_t)g_gpu.draw_area_left;
        break;
    case 4:
        g_gpu.gpuread_latch =
            (uint32_t)g_gpu.draw_area_bottom << 10 | (uint32_t)g_gpu.draw_area_right;
        break;
    case 5:
        // Offsets can be negative, so each is cut to 11 bits of two's complement: -1 becomes 0x7FF
        // in its field. The mask keeps the sign bits of y out of the rest of the word.
        g_gpu.gpuread_latch = (((uint32_t)g_gpu.draw_offset_y << 11) & 0x3FF800u) |
                              ((uint32_t)g_gpu.draw_offset_x & 0x7FFu);
        break;
    case 7: g_gpu.gpuread_latch = 2; break; /* GPU version */
    case 8: g_gpu.gpuread_latch = 0; break;
    default: break;
    }
}

void gpu_write_gp1(uint32_t word)
{
    // Only six bits select the command, so 0x85 acts as 0x05.
    const uint32_t command = (word >> 24) & 0x3Fu;
    switch (command) {
    case 0x00:
        gpu_reset_state(0);
        break;
    case 0x01:
        // Drops a half-collected packet, a polyline or an upload in progress; the next GP0 word is
        // read as a command. A running VRAM read is not touched.
        g_gpu.gp0_state = GP0_COMMAND;
        g_gpu.gp0_words_collected = 0;
        g_gpu.gp0_words_needed = 0;
        g_gpu.vram_write_remaining = 0;
        break;
    case 0x02:
        g_gpu.irq1_flag = 0;
        break;
    case 0x03: {
        const int32_t off = (int32_t)(word & 1u);
        // Acts only on the change from shown to blanked, which is why it must come before
        // display_disabled is overwritten. Each recorded framebuffer position gets both margins
        // cleared over all 512 rows.
        if (off && !g_gpu.display_disabled && ws_clear_reveal && ws_mode == 2)
            for (int i = 0; i < ws_fb_n && i < WS_FB_BASE_MAX; i++)
                gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
        g_gpu.display_disabled = off;
        break;
    }
    case 0x04:
        g_gpu.dma_direction = (int32_t)(word & 3u);
        break;
    case 0x05:
        g_gpu.display_area_x = (int32_t)(word & 0x3FFu);
        g_gpu.display_area_y = (int32_t)((word >> 10) & 0x1FFu);
        record_display_base(g_gpu.display_area_x);
        break;
    case 0x06:
        g_gpu.h_display_x1 = (int32_t)(word & 0xFFFu);
        g_gpu.h_display_x2 = (int32_t)((word >> 12) & 0xFFFu);
        break;
    case 0x07:
        set_vertical_range(word);
        break;
    case 0x08:
        set_display_mode(word);
        break;
    default:
        if (command >= 0x10 && command <= 0x1F) {
            gpu_info(word);
            break;
        }
        gpu_fatal_command("GPU GP1 unknown command 0x%02X (word 0x%08X)", command, word);
    }
}

/* ---- GPUSTAT ------------------------------------------------------------------- */

static uint32_t compose_gpustat(void)
{
    const GpuRegs &g = g_gpu;
    uint32_t s = 0;
    s |= (uint32_t)g.texpage_x & 0xFu;
    s |= ((uint32_t)g.texpage_y & 1u) << 4;
    s |= ((uint32_t)g.semi_transparency & 3u) << 5;
    s |= ((uint32_t)g.texpage_colors & 3u) << 7;
    s |= ((uint32_t)g.dither_enabled & 1u) << 9;
    s |= ((uint32_t)g.draw_to_display & 1u) << 10;
    s |= ((uint32_t)g.set_mask_bit & 1u) << 11;
    s |= ((uint32_t)g.check_mask_bit & 1u) << 12;
    s |= ((uint32_t)g.interlace_field & 1u) << 13;
    s |= ((uint32_t)g.reverse_flag & 1u) << 14;
    s |= ((uint32_t)g.texture_disable & 1u) << 15;
    s |= ((uint32_t)g.hres2 & 1u) << 16;
    s |= ((uint32_t)g.hres1 & 3u) << 17;
    s |= ((uint32_t)g.vres & 1u) << 19;
    s |= ((uint32_t)g.video_mode & 1u) << 20;
    s |= ((uint32_t)g.display_depth & 1u) << 21;
    s |= ((uint32_t)g.vertical_interlace & 1u) << 22;
    s |= ((uint32_t)g.display_disabled & 1u) << 23;
    s |= ((uint32_t)g.irq1_flag & 1u) << 24;
    // Simply set for any DMA direction other than 0.
    s |= (g.dma_direction != 0 ? 1u : 0u) << 25;
    // The two ready bits are constant because gpu_write_gp0 runs a complete packet before it
    // returns, so there is no queue to wait for.
    s |= 1u << 26; /* ready for a command word */
    s |= ((uint32_t)g.vram_read_active & 1u) << 27;
    s |= 1u << 28; /* ready for DMA */
    s |= ((uint32_t)g.dma_direction & 3u) << 29;
    s |= ((uint32_t)g.lcf & 1u) << 31;
    return s;
}

/* Games that poll GPUSTAT bit 31 for the field flip may spin longer than a
** frame; with PSX_POLLHACK_VBLANK=1 every 1000th poll forces one. */
static void poll_hack(void)
{
    if (++s_disp.gpustat_poll_count < 1000)
        return;
    // Restarted whether or not the hack is on, so the environment check and a forced flip come at
    // most once per 1000 polls. The variable is read on the first such occasion and then cached.
    s_disp.gpustat_poll_count = 0;
    if (s_disp.pollhack < 0) {
        const char *v = getenv("PSX_POLLHACK_VBLANK");
        s_disp.pollhack = (v && v[0] == '1') ? 1 : 0;
    }
    if (!s_disp.pollhack)
        return;
    // Imitates a vblank: the field bit changes and interrupt 0, the PlayStation's VBLANK line, is
    // raised.
    g_gpu.lcf ^= 1;
    s_disp.forced_flips++;
    psx_irq_raise(0);
    event_ring_record(0x50, (int32_t)s_disp.forced_flips);
}

uint32_t gpu_read_gpustat(void)
{
    // Runs before the word is built, so the read that forces a flip already returns the new bit
    // 31.
    poll_hack();
    return compose_gpustat();
}

/* ---- displayed area -------------------------------------------------------------- */

int gpu_get_display_info(GpuDisplayInfo *info)
{
    const GpuRegs &g = g_gpu;
    info->vram_x = g.display_area_x;
    info->vram_y = g.display_area_y;
    info->depth24 = g.display_depth & 1;
    info->disabled = g.display_disabled;

    static const int32_t k_base[4] = {256, 320, 512, 640}, k_div[4] = {10, 8, 5, 4};
    const int32_t base = g.hres2 ? 368 : k_base[g.hres1 & 3];
    const uint32_t div = g.hres2 ? 7u : (uint32_t)k_div[g.hres1 & 3];
    const uint32_t x1 = (uint32_t)g.h_display_x1, x2 = (uint32_t)g.h_display_x2;
    if (x1 < x2) {
        // Clock ticks divided by ticks per pixel, rounded to a multiple of 4: 608 to 3168 at
        // divider 8 gives 320, at divider 7 gives 365 and then 364. A range too short for one step
        // still yields 4, so a width is never 0.
        uint32_t w = ((x2 - x1) / div + 2u) & ~3u;
        info->width = w > 640u ? 640 : w == 0 ? 4 : (int32_t)w;
    } else {
        info->width = base > 640 ? 640 : base;
    }

    const int pal = g.video_mode & 1;
    // Scanlines that can be seen: 240 for NTSC, 288 for PAL. The programmed range is clamped to
    // this window.
    const int32_t start = pal ? 20 : 16, end = pal ? 308 : 256;
    int32_t frame = pal ? 288 : 240, frame_i = pal ? 576 : 480;
    const int32_t centre = pal ? 326 : 272;
    int32_t visible, top = 0, skip = 0, center_offset = 0;
    const int32_t y1 = g.v_display_y1, y2 = g.v_display_y2;
    // An empty range falls back to 240 lines, for PAL too, and the frame sizes follow so that the
    // 24-bit branch uses the same height.
    if ((uint32_t)y1 >= (uint32_t)y2) {
        visible = 240;
        frame = 240;
        frame_i = 480;
    } else {
        const int32_t c1 = y1 < start ? start : y1 > end ? end : y1;
        const int32_t c2 = y2 < start ? start : y2 > end ? end : y2;
        if (c1 >= c2) {
            visible = 0;
        } else {
            // For NTSC with y1 10 and y2 250 the clamp gives 16 to 250: 234 visible lines, top 0,
            // skip 6 and a centre offset of (266 - 272) / 2 = -3.
            visible = c2 - c1;
            top = c1 - start;
            skip = y1 < start ? start - y1 : 0;
            center_offset = (c1 + c2 - centre) / 2;
        }
    }
    const int vres = g.vres & 1;
    if (vres)
        visible *= 2;
    // 15-bit output is just the visible lines with no border, capped at the 512 rows of VRAM; a
    // full PAL range doubled to 576 is cut to that.
    if (!info->depth24) {
        const int32_t h = vres && visible > 512 ? 512 : visible;
        info->height = h;
        info->out_height = h;
        info->out_top = 0;
        info->src_skip = 0;
    } else {
        // 24-bit output is the whole frame with the picture placed inside it. NTSC y1 40, y2 216
        // gives out_height 240, out_top 24 and height 176. src_skip counts the source lines that
        // fall above the window.
        const int32_t f = vres ? frame_i : frame;
        if (vres) {
            top *= 2;
            skip *= 2;
        }
        const int32_t t = top < f ? top : f;
        info->height = t >= f ? 0 : (f - t < visible ? f - t : visible);
        info->out_height = f;
        info->out_top = t;
        info->src_skip = skip;
    }
    info->center_offset = vres ? center_offset * 2 : center_offset;
    // For a range wholly outside the window this is 0 in 15-bit mode, but still the frame height
    // in 24-bit mode, where only info->height is 0.
    return info->out_height;
}

int gpu_display_is_depth24(void)
{
    return g_gpu.display_depth & 1;
}

uint16_t *gpu_get_vram(void)
{
    // The array itself, not a copy: a write through this pointer changes what the pixel functions
    // below read.
    return vram;
}

void gpu_get_crtc_debug(int *x1, int *x2, int *y1, int *y2, int *hres1, int *hres2)
{
    if (x1) *x1 = g_gpu.h_display_x1;
    if (x2) *x2 = g_gpu.h_display_x2;
    if (y1) *y1 = g_gpu.v_display_y1;
    if (y2) *y2 = g_gpu.v_display_y2;
    if (hres1) *hres1 = g_gpu.hres1;
    if (hres2) *hres2 = g_gpu.hres2;
}

/* ---- 24-bit upload bookkeeping ---------------------------------------------------- */

void gpu_depth24_upload_span_reset(void)
{
    // With the edge at 0, gpu_depth24_rgb_limit returns 0 pixels in 24-bit mode until a wide
    // upload is committed.
    g_gpu.s_d24_upload_x1 = 0;
}

// How many of width pixels, counted from vram_x, lie left of the upload edge. Outside 24-bit mode
// there is no limit.
int gpu_depth24_rgb_limit(int vram_x, int width)
{
    if (!(g_gpu.display_depth & 1) || width == 0)
        return width;
    const int x = vram_x & 0x3FF;
    if (x >= g_gpu.s_d24_upload_x1)
        return 0;
    // The edge counts halfwords and a pixel takes three bytes: from x 0 an edge of 480 is 960
    // bytes or 320 pixels, and one of 256 is 512 bytes or 170 whole pixels.
    const int bytes = 2 * (g_gpu.s_d24_upload_x1 - x);
    if (bytes <= 3)
        return 0;
    return bytes / 3 < width ? bytes / 3 : width;
}

// Each call uses up one tick, so a hold of 3 returns 1 three times. While it is above 0, finished
// uploads do not extend the 24-bit edge.
int gpu_depth24_present_hold_tick(void)
{
    if (g_gpu.s_d24_present_hold > 0) {
        g_gpu.s_d24_present_hold--;
        return 1;
    }
    return 0;
}

void gpu_depth24_on_savestate_loaded(void)
{
    // A hold left from before the load would delay the restored picture and ignore its next
    // uploads. The upload edge is kept.
    g_gpu.s_d24_present_hold = 0;
}

/* ---- host pixels ------------------------------------------------------------------- */

void gpu_set_screen_kind(int kind)
{
    if (kind < 0 || kind >= 4)
        kind = 0;
    // Only a real change marks the table stale, so setting the same kind repeatedly costs no
    // rebuild.
    if (kind != s_disp.screen_kind)
        s_disp.lut_stale = 1;
    s_disp.screen_kind = kind;
}

/* The colour table of the current kind; PSX_SCREEN (a kind name) overrides
** the configured kind. An identity table is dropped: raw is cheaper. */
static const ColorLut *current_lut(void)
{
    if (!s_disp.lut_stale)
        return s_disp.lut;
    // Cleared before the work, so a null result is remembered as well and raw colours do not
    // repeat the lookup for every pixel.
    s_disp.lut_stale = 0;
    color_lut_destroy(s_disp.lut);
    s_disp.lut = nullptr;
    if (s_disp.env_kind == -2) {
        int k = -1;
        screen_kind_from_name(getenv("PSX_SCREEN"), &k);
        s_disp.env_kind = k;
    }
    const int kind = s_disp.env_kind >= 0 ? s_disp.env_kind : s_disp.screen_kind;
    if (kind == 0)
        return nullptr;
    const ColorLutParams params = {kind, -1.0, 0};
    s_disp.lut = color_lut_create(&params);
    if (color_lut_is_passthrough(s_disp.lut)) {
        color_lut_destroy(s_disp.lut);
        s_disp.lut = nullptr;
    }
    return s_disp.lut;
}

/* Byte b of a VRAM row seen as 2048 little-endian bytes. */
static inline uint32_t row_byte(const uint16_t *row, int b)
{
    // Shifts rather than a byte pointer make the order independent of the host: byte 5 is the high
    // half of row[2].
    return (uint32_t)(row[b >> 1] >> ((b & 1) * 8)) & 0xFFu;
}

/* x comes from presenters and the debug server: anything outside the row,
** on either side, is black rather than a read beside it. */
static uint32_t depth24_argb(const uint16_t *row, int start_byte, int x)
{
    // This bound also keeps 3 * x small. The check after it covers the end of the row: from byte
    // 0, pixel 682 would need byte 2048, so 681 is the last one shown.
    if (x < 0 || x > 2047 / 3)
        return 0xFF000000u;
    const int b = start_byte + 3 * x;
    if (b + 2 > 2047)
        return 0xFF000000u;
    return 0xFF000000u | row_byte(row, b) << 16 | row_byte(row, b + 1) << 8 | row_byte(row, b + 2);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, int x, int y)
{
    const unsigned line = ((unsigned)info->vram_y + (unsigned)y) & (VRAM_HEIGHT - 1);
    const uint16_t *row = &vram[line * VRAM_WIDTH];
    if (info->depth24)
        return depth24_argb(row, 2 * (info->vram_x & 0x3FF), x);
    // Here x wraps round the row, unlike in 24-bit mode, where pixels past the end are black.
    const uint16_t p = row[((unsigned)info->vram_x + (unsigned)x) & (VRAM_WIDTH - 1)];
    if (const ColorLut *lut = current_lut()) {
        uint8_t r, g, b;
        color_lut_map555(lut, p, &r, &g, &b);
        return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
    }
    // Red is in the low five bits. Each channel is only shifted up by three, so full intensity 31
    // becomes 248, not 255.
    return 0xFF000000u | (p & 31u) << 19 | ((p >> 5) & 31u) << 11 | ((p >> 10) & 31u) << 3;
}

void gpu_display_pixel_rgb(const GpuDisplayInfo *info, int x, int y, uint8_t *r, uint8_t *g,
                           uint8_t *b)
{
    const uint32_t argb = gpu_display_pixel_argb(info, x, y);
    *r = (uint8_t)(argb >> 16);
    *g = (uint8_t)(argb >> 8);
    *b = (uint8_t)argb;
}

// Writes count pixels of one displayed row as 24-bit colour without looking at info->depth24 or
// the colour table.
void gpu_depth24_present_row(const GpuDisplayInfo *info, int row, uint32_t *out, int count)
{
    const int start = info->vram_x & 0x3FF;
    const unsigned line = ((unsigned)info->vram_y + (unsigned)row) & (VRAM_HEIGHT - 1);
    const uint16_t *src = &vram[line * VRAM_WIDTH];
    int n = 0;
    // Column 1023 leaves two bytes, less than a pixel. The formula below would truncate -1 / 3 to
    // 0 and report a fit of 1, so this case is kept out and the row is black.
    if (start != 1023) {
        // Whole pixels left in the row: start 0 gives 2045 / 3 + 1 = 682, start 512 gives 1021 / 3
        // + 1 = 341. The rest of out is filled with opaque black.
        const int fit = (2045 - 2 * start) / 3 + 1;
        n = count < fit ? count : fit;
        for (int x = 0; x < n; x++)
            out[x] = depth24_argb(src, 2 * start, x);
    }
    for (int x = n < 0 ? 0 : n; x < count; x++)
        out[x] = 0xFF000000u;
}
