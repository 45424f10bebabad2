/* telvar_emoji.h: emoji sequences in UTF-8 launcher text and their colour
** pictures. Country flags come from a 26 x 26 sprite sheet, everything else
** from a colour bitmap font through FreeType and HarfBuzz. UI thread only. */
#ifndef KORVANE_LAUNCHER_TELVAR_EMOJI_H
#define KORVANE_LAUNCHER_TELVAR_EMOJI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* width x height pixels, rows top to bottom, R G B A with straight alpha;
** the caller owns the pixels after a successful render. */
typedef struct TelvarEmojiImage {
    int width;
    int height; /* always the requested height */
    unsigned char *pixels;
} TelvarEmojiImage;

/* The byte range of the first emoji sequence at or after `start`: 1 and
** the range, or 0 when there is none. */
int telvar_emoji_scan(const char *text, size_t length, size_t start, size_t *out_start, size_t *out_length);
/* Renders one sequence at `pixel_height`: from the flag sheet when it holds
** the flag, else through the font. 1 on success; 0 with the image zeroed. */
int telvar_emoji_render(const char *text, size_t length, int pixel_height, TelvarEmojiImage *out);
void telvar_emoji_free(TelvarEmojiImage *image);
/* Whether the font renderer works; probed once per process. */
int telvar_emoji_backend_available(void);
/* "freetype+harfbuzz" or "none". */
const char *telvar_emoji_backend_name(void);

/* The font renderer itself. Font: TELVAR_UI_EMOJI_FONT, else the first of
** the usual colour emoji font paths that opens; chosen once per process. */
int telvar_emoji_render_freetype(const char *text, size_t length, int pixel_height, TelvarEmojiImage *out);

/* Loads a flag sheet (both sides multiples of 26, cell [first][second] by
** letter); 1 when it replaced the previous sheet, 0 when that one stays. */
int telvar_emoji_flags_load(const char *path);
int telvar_emoji_flags_available(void);
/* 1 when a sheet is loaded and its cell for the two letters (any case)
** holds a visible pixel. */
int telvar_emoji_flags_has(char first, char second);
/* 1 when the text is exactly two regional indicator symbols; the outputs
** get their upper-case letters. */
int telvar_emoji_flags_code(const char *text, size_t length, char *first, char *second);
int telvar_emoji_flags_render(char first, char second, int pixel_height, TelvarEmojiImage *out);

#ifdef __cplusplus
}
#endif

#endif
