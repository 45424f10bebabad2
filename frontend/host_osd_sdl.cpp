/* host_osd_sdl.cpp: draws the OSD, the rewind strip and the savestate menu
** on an SDL renderer (the software present path).
**
** Scale follows the logical height: 1 below 480 rows, height / 480 up to
** 4319 rows, 8 above; the margin is 8 pixels at that scale. Each image has
** its own streaming texture, recreated only when the image size changes. */
#include "frontend/host_osd.h"
#include "frontend/host_osd_internal.h"
#include "state/rewind_menu.h"

#include <SDL3/SDL.h>
#include <math.h>
#include <string.h>

// Fetches the current overlay images and copies them through cached textures onto the renderer,
// one slot per kind of image. A draw binds the cache to its renderer, sizes the elements from the
// logical height, then paints text, volume bar, rewind strip and menu in that order, later ones on
// top. The cache must be released while its renderer still exists, because SDL destroys a
// renderer's textures along with it.
enum { TEX_TEXT, TEX_VOLUME, TEX_REWIND, TEX_MENU, TEX_COUNT };

static struct {
    SDL_Renderer *renderer;
    SDL_Texture *tex[TEX_COUNT];
    int tex_w[TEX_COUNT], tex_h[TEX_COUNT];
} s_osd_sdl;

void host_osd_release_textures(void)
{
    for (int i = 0; i < TEX_COUNT; i++) {
        if (s_osd_sdl.tex[i])
            SDL_DestroyTexture(s_osd_sdl.tex[i]);
    }
    // Forgets the renderer and the sizes too, so the next draw starts with an empty cache.
    memset(&s_osd_sdl, 0, sizeof(s_osd_sdl));
}

static void sdl_blit_argb(SDL_Renderer *r, int slot, const uint32_t *px, int w, int h, float dx, float dy,
                          float dw, float dh)
{
    if (!px || w <= 0 || h <= 0)
        return;
    // The text image changes width with its character count, so its texture is the one replaced
    // when a message of another length appears.
    if (s_osd_sdl.tex[slot] && (s_osd_sdl.tex_w[slot] != w || s_osd_sdl.tex_h[slot] != h)) {
        SDL_DestroyTexture(s_osd_sdl.tex[slot]);
        s_osd_sdl.tex[slot] = nullptr;
    }
    if (!s_osd_sdl.tex[slot]) {
        SDL_Texture *t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        // The slot stays empty, so the next draw tries again.
        if (!t)
            return;
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST); /* crisp integer-scaled glyphs */
        s_osd_sdl.tex[slot] = t;
        s_osd_sdl.tex_w[slot] = w;
        s_osd_sdl.tex_h[slot] = h;
    }
    void *dst = nullptr;
    int pitch = 0;
    if (!SDL_LockTexture(s_osd_sdl.tex[slot], nullptr, &dst, &pitch))
        return;
    // Copied row by row because the pitch SDL returns may be larger than w * 4.
    for (int y = 0; y < h; y++)
        memcpy((uint8_t *)dst + (size_t)y * pitch, px + (size_t)y * w, (size_t)w * 4);
    SDL_UnlockTexture(s_osd_sdl.tex[slot]);
    SDL_FRect rect = {dx, dy, dw > 0 ? dw : (float)w, dh > 0 ? dh : (float)h};
    SDL_RenderTexture(r, s_osd_sdl.tex[slot], nullptr, &rect);
}

static void logical_size(SDL_Renderer *r, int *w, int *h, int default_h)
{
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode;
    // Without a logical presentation the output size in pixels is used instead.
    if (!SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode) || lw <= 0 || lh <= 0) {
        lw = 0;
        lh = 0;
        SDL_GetCurrentRenderOutputSize(r, &lw, &lh);
    }
    *w = lw > 0 ? lw : 640;
    *h = lh > 0 ? lh : default_h;
}

void host_osd_draw_sdl(SDL_Renderer *r)
{
    if (!r)
        return;
    // A texture works only with the renderer that created it.
    if (s_osd_sdl.renderer && s_osd_sdl.renderer != r)
        host_osd_release_textures();
    s_osd_sdl.renderer = r;

    int W, H;
    // The default of 0 marks an unknown height: scale 1 and margin 8 then stay, and 480 serves
    // just to place the bar.
    logical_size(r, &W, &H, 0);
    int s = 1, m = 8;
    if (H > 0) {
        // At 1080 rows the integer division gives scale 2 and a margin of 16.
        s = H < 480 ? 1 : (H <= 4319 ? H / 480 : 8);
        m = 8 * s;
    } else {
        H = 480;
    }

    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&px, &w, &h))
        sdl_blit_argb(r, TEX_TEXT, px, w, h, (float)m, (float)m, (float)(w * s), (float)(h * s));
    if (host_osd_volume_image(&px, &w, &h)) {
        // Right-aligned and centred vertically: 640 x 480 gives x = 600, y = 120. If the bar does
        // not fit, it falls back to the margin.
        int x = (m + 32 * s < W) ? W - 32 * s - m : m;
        int y = (240 * s < H) ? (H - 240 * s) / 2 : m;
        sdl_blit_argb(r, TEX_VOLUME, px, w, h, (float)x, (float)y, (float)(32 * s), (float)(240 * s));
    }
    // Must follow the two image calls, which retire expired elements; this frame was then drawn
    // without them and is the clearing present.
    if (!host_osd_any_active())
        host_osd_clear_needs_clear();

    if (psx_rewind_overlay_image(&px, &w, &h)) {
        int OW, OH;
        logical_size(r, &OW, &OH, 480);
        // 3840 is 8 * 480, so a scaled strip is at least 8 rows high; below that it keeps its own
        // height. An h of 120 at 960 rows gives 240.
        int o = (h * OH >= 3840) ? h * OH / 480 : h;
        // A slide of 0 puts the strip just below the bottom edge, 1 shows it whole.
        float y = (float)OH - roundf((float)o * psx_rewind_slide());
        sdl_blit_argb(r, TEX_REWIND, px, w, h, 0.0f, y, (float)OW, (float)o);
    }
    if (psx_savestate_menu_overlay_image(&px, &w, &h)) {
        int OW, OH;
        logical_size(r, &OW, &OH, 480);
        sdl_blit_argb(r, TEX_MENU, px, w, h, 0.0f, 0.0f, (float)OW, (float)OH);
    }
}
