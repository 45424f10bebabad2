/* text_xlate_hooks.h: what the GPU asks of in-game text translation. */
#ifndef KORVANE_ENHANCE_TEXT_XLATE_HOOKS_H
#define KORVANE_ENHANCE_TEXT_XLATE_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Called after each finished CPU-to-VRAM upload; may patch translated text
** into the rectangle. The result is not used. */
int text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
