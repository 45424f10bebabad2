/* text_xlate_hooks.h: what the GPU asks of in-game text translation. */
#ifndef KORVANE_ENHANCE_TEXT_XLATE_HOOKS_H
#define KORVANE_ENHANCE_TEXT_XLATE_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Called after each finished CPU-to-VRAM upload, once the renderer has the
** pixels: writes the translated glyph patches that lie wholly inside the
** rectangle where VRAM holds what they expect. Returns how many were
** written; the GPU does not use it. */
int text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
