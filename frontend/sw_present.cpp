/* sw_present.cpp: the software present path.
** Owns: the SDL renderer's texture and the staging buffer, the CPU-built
** picture of the displayed area, the frame blend, the destination rectangle
** rules and the SDL present itself.
** Leaves to others: 24-bit staging (sw_present_depth24.cpp), the window and
** start-up creation (host_bringup.cpp), the OSD and screenshots.
**
** One frame:  sw_present_cpu_image -> 60 FPS smoothing hook
**             -> OpenGL hand-off (when that renderer is active)   or
**             -> frame blend -> sw_present_sdl
*/
#include "frontend/sw_present.h"

#include "debug/latency_ring.h"
#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_bringup.h"
#include "frontend/host_osd.h"
#include "frontend/host_time.h"
#include "frontend/host_video.h"
#include "frontend/netplay_front.h"
#include "frontend/present_shot.h"
#include "frontend/diag_rings.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"
#include "state/hooks.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the displayed area into a packed 32-bit picture in a staging buffer and shows it through
// an SDL renderer, or hands it to OpenGL when that is active. Buffer and texture are sized by a
// scale, and the scale the buffer was made for is remembered, so every writer checks against the
// real capacity. The SDL route makes its missing parts on demand, and a change of scale seen there
// drops buffer and texture together. Each SDL present records its rectangles so that the same
// texture can be drawn again without a new picture.
uint32_t *sdl_pixel_buf = nullptr;
SDL_Texture *sdl_texture = nullptr;
int g_logical_w = 640;
// Source and destination rectangles of the last SDL present, in x, y, width, height order;
// sw_present_draw_held reads them only while the valid flag is set.
float s_sw_hold_src[4];
float s_sw_hold_dst[4];
int s_sw_hold_valid = 0;

// The blend limit counts pixels, not sides: 640 by 480 is 307200 and fits, 640 by 512 is exactly
// the limit.
enum { BLACK_PAD_PX = 2560, BLEND_MAX_PX = 327680 };

static struct {
    int staging_scale;      /* scale the staging buffer and texture were made for */
    int scale_nearest;      /* texture filter last set; -1 never */
    int blend_cfg;          /* PSX_FRAME_BLEND: -1 not read yet */
    int prev_px;            /* pixels of the previous blended image */
    uint32_t prev_buf[BLEND_MAX_PX];
    uint32_t black_pad[BLACK_PAD_PX];
} s_sw = {0, -1, -1, 0, {}, {}};

// Any of the three netplay locks forces 1. Otherwise the setting is held to 1 to 4, so 0 gives 1
// and 6 gives 4.
int sw_present_scale(void)
{
    if (s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale)
        return 1;
    return std::clamp(g_video_scale, 1, 4);
}

uint64_t sw_present_capacity_px(int scale)
{
    // Scale counts twice, once for each side, so scale 4 needs sixteen times the pixels of scale
    // 1. The casts keep the product in 64 bits.
    return (uint64_t)SW_PRESENT_MAX_COLUMNS * SW_PRESENT_MAX_ROWS * (uint64_t)scale * (uint64_t)scale;
}

static void sw_present_shutdown_texture_and_staging(void);

static bool vsync_wanted_for_sw(void)
{
    // All conditions must hold: netplay, frame interpolation or a missing frame period each leave
    // vsync off, as does a cadence that the display does not own.
    return !g_netplay_vsync_forced_off && !psx_netplay_active() && !g_frame_interpolation && g_frame_period_ms > 0.0 &&
           present_vsync_owns_cadence() && g_video_vsync;
}

// A null result lets SDL follow the driver hint that is already set. Otherwise the software driver
// is named, after its surface hint has been set, so this must run before the renderer is created.
const char *sw_present_render_driver(void)
{
    const char *named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (named && named[0])
        return nullptr;
    // The software driver draws into the window's surface, which SDL would
    // otherwise back with a GPU driver of its own choosing (the window made
    // anew for it). A value the player sets in the environment still wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_SOFTWARE_RENDERER;
}

// Builds whatever is missing, in order of need: renderer, texture, staging buffer. Returns 0 when
// all three exist and -1 otherwise; parts already made are kept, so a later call can carry on from
// there.
int ensure_sw_sdl_present(void)
{
    SDL_Window *window = host_video_window();
    if (!window)
        return -1;
    const int s = sw_present_scale();
    SDL_Renderer *renderer = host_video_sdl_renderer();
    if (!renderer) {
        renderer = SDL_CreateRenderer(window, sw_present_render_driver());
        const bool first_try = renderer != nullptr;
        // One more attempt follows a failure; vsync is requested only if the first attempt
        // succeeded.
        if (!renderer)
            renderer = SDL_CreateRenderer(window, sw_present_render_driver());
        if (!renderer) {
            std::fprintf(stderr, "korvane: netplay SW present: SDL_CreateRenderer failed: %s\n", SDL_GetError());
            return -1;
        }
        if (first_try && vsync_wanted_for_sw())
            SDL_SetRenderVSync(renderer, 1);
        // The multiplication comes first so that the division loses only the final fraction: scale
        // 2 at 16:9 gives 2 * 16 * 480 / 9 = 1706. A zero denominator or a result that is not
        // positive falls back to 640.
        int logical_w = g_video_aspect_den > 0 ? s * g_video_aspect_num * 480 / g_video_aspect_den : 0;
        if (logical_w <= 0)
            logical_w = 640;
        g_logical_w = logical_w;
        SDL_SetRenderLogicalPresentation(renderer, logical_w, 480 * s, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        host_video_set_window(window, renderer);
    }
    // The texture was sized for the old scale too, so both are dropped and the two steps below
    // make them anew.
    if (sdl_pixel_buf && s_sw.staging_scale != s)
        sw_present_shutdown_texture_and_staging();
    if (!sdl_texture && sw_present_create_texture() != 0) {
        std::fprintf(stderr, "korvane: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
        return -1;
    }
    if (!sdl_pixel_buf && sw_present_alloc_staging(s) != 0) {
        std::fprintf(stderr, "korvane: netplay SW present: staging alloc failed\n");
        return -1;
    }
    return 0;
}

int sw_present_alloc_staging(int scale)
{
    if (sdl_pixel_buf && s_sw.staging_scale == scale)
        return 0;
    // The old contents are not kept. If the allocation fails, the pointer is null and the scale 0,
    // which makes sw_present_cpu_image report no picture.
    std::free(sdl_pixel_buf);
    sdl_pixel_buf = static_cast<uint32_t *>(std::malloc(sw_present_capacity_px(scale) * 4));
    s_sw.staging_scale = sdl_pixel_buf ? scale : 0;
    return sdl_pixel_buf ? 0 : -1;
}

int sw_present_create_texture(void)
{
    SDL_Renderer *renderer = host_video_sdl_renderer();
    if (!renderer)
        return -1;
    const int s = sw_present_scale();
    if (sdl_texture)
        SDL_DestroyTexture(sdl_texture);
    sdl_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    SW_PRESENT_MAX_COLUMNS * s, SW_PRESENT_MAX_ROWS * s);
    if (!sdl_texture)
        return -1;
    // scale_nearest mirrors the filter of the new texture, so sw_present_sdl touches it only when
    // the wanted filter differs.
    SDL_SetTextureScaleMode(sdl_texture, g_video_aa ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    s_sw.scale_nearest = g_video_aa ? 0 : 1;
    return 0;
}

static void sw_present_shutdown_texture_and_staging(void)
{
    if (sdl_texture)
        SDL_DestroyTexture(sdl_texture);
    // Clearing the pointers makes a second call harmless and tells ensure_sw_sdl_present what to
    // rebuild.
    sdl_texture = nullptr;
    std::free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    s_sw.staging_scale = 0;
}

void sw_present_shutdown(void)
{
    // The texture goes first because destroying an SDL renderer also frees its textures; doing it
    // afterwards would free it twice. The window stays registered, with no renderer.
    sw_present_shutdown_texture_and_staging();
    SDL_Renderer *renderer = host_video_sdl_renderer();
    if (renderer) {
        host_osd_reset(); // its textures belong to the renderer
        SDL_DestroyRenderer(renderer);
        host_video_set_window(host_video_window(), nullptr);
    }
}

/* ---- the CPU-built picture -------------------------------------------------- */

static bool fits(int scale, int width_px, int height_px)
{
    // Each side is checked by itself, since the texture limits width and height separately; an
    // area that fits the buffer could still be too wide.
    return width_px > 0 && height_px > 0 && width_px <= SW_PRESENT_MAX_COLUMNS * scale &&
           height_px <= SW_PRESENT_MAX_ROWS * scale;
}

// Fills the staging buffer and reports the picture's size, returning 0 when there is none. Rows
// lie packed, with the width as their stride. The order of attempts is 24-bit, wide, high
// resolution, then pixel by pixel; a wide picture that fails also changes frame, which the caller
// reads afterwards.
int sw_present_cpu_image(SwFrame *frame, int *width, int *height)
{
    *width = 0;
    *height = 0;
    uint32_t *pixels = sdl_pixel_buf;
    // The buffer may have been made for another scale than the current one, so the bounds use this
    // value and not s.
    const int capacity_scale = s_sw.staging_scale;
    if (!pixels || capacity_scale < 1)
        return 0;
    const GpuDisplayInfo &info = frame->info;
    const int s = sw_present_scale();
    if (info.depth24) {
        const int columns = std::min(frame->columns, SW_PRESENT_MAX_COLUMNS * capacity_scale);
        GpuDisplayInfo clipped = info;
        // The height is cut in a copy, so the caller's display info stays as it was.
        clipped.out_height = std::min(info.out_height, SW_PRESENT_MAX_ROWS * capacity_scale);
        depth24_stage_scanout(&clipped, pixels, (unsigned)columns);
        *width = columns;
        *height = clipped.out_height;
        return *width > 0 && *height > 0;
    }
    // Under a netplay present lock the picture is read pixel by pixel at 1x.
    const bool locked = s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale;
    if (frame->wide && !locked) {
        const int ws = gr_scale();
        // The wide render takes no capacity: call it only when its picture fits.
        if (ws >= 1 && fits(capacity_scale, frame->columns * ws, frame->rows * ws)) {
            const int written = gr_render_wide_display(pixels, frame->columns * ws * 4, info.vram_x, info.vram_y,
                                                       info.height);
            if (written > 0) {
                *width = frame->columns * ws;
                *height = frame->rows * ws;
                frame->pillarbox = 0;
                return 1;
            }
        }
        // Reached when the wide picture did not fit or nothing was written. Clearing wide and
        // restoring the plain width lets the paths below, and the blend test in sw_present_frame,
        // treat it as an ordinary picture.
        present_ring_mark_wide_fallback();
        frame->wide = 0;
        frame->columns = info.width;
    }
    const int columns = frame->columns;
    // The high-resolution read-out is at the backend's own scale; a picture
    // at any other scale would not match the size claimed for it.
    if (s >= 2 && !locked && gr_scale() == s) {
        if (!fits(capacity_scale, columns * s, info.height * s))
            return 0;
        const int written =
            gr_render_display_hires(pixels, columns * s * 4, info.vram_x, info.vram_y, columns, info.height);
        // The count written tells which picture came back. For 320 by 240 at scale 2, 307200 means
        // the scaled one and 76800 the 1x one; any other count falls through to the pixel loop.
        if (written == columns * s * info.height * s) {
            *width = columns * s;
            *height = info.height * s;
            return 1;
        }
        // OpenGL reads its CPU copy out at 1x whatever its own scale: that
        // picture is shown at its size, not in a corner of one s times larger.
        if (written == columns * info.height) {
            // The 1x rows were written with the scaled stride and are now closed up. At 320
            // columns and scale 2, row 1 moves from pixel 640 to 320 and row 2 from 1280 to 640.
            // Going downwards never overwrites a row still to be moved, and row 0 is already in
            // place.
            for (int y = 1; y < info.height; ++y)
                std::memmove(pixels + (size_t)y * columns, pixels + (size_t)y * columns * s, (size_t)columns * 4);
            *width = columns;
            *height = info.height;
            return 1;
        }
    }
    if (!fits(capacity_scale, columns, info.height))
        return 0;
    for (int y = 0; y < info.height; ++y) {
        uint32_t *row = pixels + (size_t)y * columns;
        for (int x = 0; x < columns; ++x)
            row[x] = gpu_display_pixel_argb(&info, x, y);
    }
    *width = columns;
    *height = info.height;
    return 1;
}

/* ---- frame blend ------------------------------------------------------------ */

static bool frame_blend_enabled(void)
{
    // The environment is read once and the answer kept; sw_present_reset sets -1 again, so the
    // next frame reads it anew.
    if (s_sw.blend_cfg < 0) {
        const char *value = std::getenv("PSX_FRAME_BLEND");
        s_sw.blend_cfg = value && value[0] == '1' ? 1 : 0;
    }
    return s_sw.blend_cfg == 1;
}

void sw_present_frame_blend(uint32_t *pixels, int width, int height)
{
    const int64_t count = (int64_t)width * height;
    if (!pixels || count <= 0 || count > BLEND_MAX_PX)
        return;
    // Only a picture with as many pixels as the stored one is mixed. Another size is stored and
    // shown unmixed, and becomes the partner of the next frame.
    if (count == s_sw.prev_px) {
        for (int64_t i = 0; i < count; ++i) {
            const uint32_t now = pixels[i];
            const uint32_t old = s_sw.prev_buf[i];
            // Each channel is halved before adding, so no sum can carry into its neighbour: FF
            // with FF gives 7F + 7F = FE. The mask removes the bit that the shift brings in from
            // the channel above.
            pixels[i] = 0xFF000000u | (((now >> 1) & 0x7F7F7Fu) + ((old >> 1) & 0x7F7F7Fu));
            // The unmixed pixel is stored, so a frame carries over into the next one only and
            // leaves no longer trail.
            s_sw.prev_buf[i] = now;
        }
        return;
    }
    std::memcpy(s_sw.prev_buf, pixels, (size_t)count * 4);
    s_sw.prev_px = (int)count;
}

/* ---- SDL present ------------------------------------------------------------ */

void sw_present_dest_rect(int logical_w, int scale, int pillarbox, int rows, float out[4])
{
    const int full_h = 480 * scale;
    // Without a pillarbox the picture is stretched over the whole logical area, whatever its row
    // count.
    if (!pillarbox) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = (float)logical_w;
        out[3] = (float)full_h;
        return;
    }
    const int w = 640 * scale;
    int h = full_h;
    // Short pictures keep their line height. At scale 1, 224 rows give 224 * 480 / 240 = 448 lines
    // with 16 above, and a logical width of 853 puts the left edge at 106. From 240 rows on the
    // full height is used.
    if (rows <= 239)
        h = std::max(1, rows * 480 * scale / 240);
    out[0] = (float)((logical_w - w) / 2);
    out[1] = (float)((full_h - h) / 2);
    out[2] = (float)w;
    out[3] = (float)h;
}

int sw_present_sdl(int width, int height, int rows, int pillarbox, int depth24)
{
    if ((!host_video_sdl_renderer() || !sdl_texture || !sdl_pixel_buf) && ensure_sw_sdl_present() != 0)
        return 0;
    SDL_Renderer *renderer = host_video_sdl_renderer();
    const int s = s_sw.staging_scale;
    // A staging scale of 0 makes fits refuse every size, so nothing is uploaded without a buffer.
    if (width <= 0 || height <= 0 || !fits(s, width, height))
        return 0;
    const SDL_Rect area = {0, 0, width, height};
    // Only the top left part of the texture is replaced, which is why older texels can remain
    // around it.
    SDL_UpdateTexture(sdl_texture, &area, sdl_pixel_buf, width * 4);
    if (height < SW_PRESENT_MAX_ROWS * s) {
        // Linear filtering must never read stale texels below the picture.
        if (s_sw.black_pad[0] != SW_PRESENT_BLACK)
            std::fill(s_sw.black_pad, s_sw.black_pad + BLACK_PAD_PX, SW_PRESENT_BLACK);
        // One black row directly below the picture is enough for the filter, which blends adjacent
        // texels. A picture that reaches the last texture row has no space for it and skips this.
        const SDL_Rect pad = {0, height, std::min(width, (int)BLACK_PAD_PX), 1};
        SDL_UpdateTexture(sdl_texture, &pad, s_sw.black_pad, pad.w * 4);
    }
    float dst[4];
    sw_present_dest_rect(g_logical_w, s, pillarbox, rows, dst);
    // 24-bit pictures use nearest filtering even when smoothing is switched on.
    const int nearest = depth24 || !g_video_aa ? 1 : 0;
    if (nearest != s_sw.scale_nearest) {
        SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
        s_sw.scale_nearest = nearest;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_FRect src_rect = {0.0f, 0.0f, (float)width, (float)height};
    const SDL_FRect dst_rect = {dst[0], dst[1], dst[2], dst[3]};
    SDL_RenderTexture(renderer, sdl_texture, &src_rect, &dst_rect);
    host_osd_draw_sdl(renderer);
    // Taken after the OSD is drawn and before the present, because SDL does not keep the back
    // buffer's contents past SDL_RenderPresent.
    present_shot_capture_sdl(renderer);
    s_sw_hold_src[0] = src_rect.x;
    s_sw_hold_src[1] = src_rect.y;
    s_sw_hold_src[2] = src_rect.w;
    s_sw_hold_src[3] = src_rect.h;
    std::memcpy(s_sw_hold_dst, dst, sizeof dst);
    s_sw_hold_valid = 1;
    latency_ring_mark(2);
    // The clock covers the present call alone, so a wait for vsync is counted but the drawing is
    // not.
    const uint64_t start = psx_host_counter();
    SDL_RenderPresent(renderer);
    present_note_sdl_present_ticks(renderer, psx_host_counter() - start, psx_host_counter_frequency());
    latency_ring_mark(3);
    netplay_note_present();
    return 1;
}

int sw_present_frame(SwFrame *frame)
{
    // OpenGL needs neither SDL renderer nor texture, only the staging buffer, which the next step
    // provides at the current scale.
    if (!g_gl_active && (!host_video_sdl_renderer() || !sdl_texture || !sdl_pixel_buf) &&
        ensure_sw_sdl_present() != 0)
        return 0;
    if (g_gl_active && sw_present_alloc_staging(sw_present_scale()) != 0)
        return 0;
    int width = 0, height = 0;
    if (!sw_present_cpu_image(frame, &width, &height))
        return 0;
    // The smoothing hook is called for every picture built; this flag tells it whether the frame
    // qualifies.
    const bool eligible = !g_gl_active && !g_vk_active && !frame->info.depth24 && !frame->is_43;
    smooth_60_present(sdl_pixel_buf, (unsigned)width, (unsigned)height, eligible);
    if (g_gl_active) {
        gl_renderer_set_fmv_filter(g_video_fmv_filter);
        gl_renderer_present(sdl_pixel_buf, width, height, g_video_aa ? 1 : 0, frame->pillarbox, 0);
        netplay_note_present();
        return 1;
    }
    // Tested after the picture is built, since a wide frame may have fallen back to a plain one by
    // then. Blending is limited to scale 1 and gives way to 60 FPS smoothing.
    if (frame_blend_enabled() && !frame->info.depth24 && !frame->wide && sw_present_scale() == 1 && !g_smooth_60fps)
        sw_present_frame_blend(sdl_pixel_buf, width, height);
    return sw_present_sdl(width, height, frame->rows, frame->pillarbox, frame->info.depth24);
}

// Returns the remembered state to its start values but frees neither texture nor buffer. A filter
// of -1 equals neither mode, so the next present sets it again, and a previous count of 0 keeps
// the first picture from mixing with an old one.
void sw_present_reset(void)
{
    s_sw.scale_nearest = -1;
    s_sw.blend_cfg = -1;
    s_sw.prev_px = 0;
    s_sw_hold_valid = 0;
    std::memset(s_sw_hold_src, 0, sizeof s_sw_hold_src);
    std::memset(s_sw_hold_dst, 0, sizeof s_sw_hold_dst);
    s_d24_cutover_blank = 0;
    g_logical_w = 640;
}

// Draws the last uploaded picture where it was last shown. It neither clears nor presents, which
// is left to the caller, and returns 0 when there is nothing to repeat.
int sw_present_draw_held(SDL_Renderer *renderer)
{
    if (!renderer || !sdl_texture || !s_sw_hold_valid)
        return 0;
    const SDL_FRect src = {s_sw_hold_src[0], s_sw_hold_src[1], s_sw_hold_src[2], s_sw_hold_src[3]};
    const SDL_FRect dst = {s_sw_hold_dst[0], s_sw_hold_dst[1], s_sw_hold_dst[2], s_sw_hold_dst[3]};
    SDL_RenderTexture(renderer, sdl_texture, &src, &dst);
    return 1;
}
