/* telvar_emoji_freetype.cpp: emoji drawn from a colour bitmap font. Glyphs
** are composited at the font's largest strike, then box-filtered down to the
** requested height. The font is chosen once; a failure is final. */
#include "launcher/telvar_emoji.h"
#include "launcher/telvar_emoji_utf8.h"

#include "core/safe_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Turns a short UTF-8 text into a straight-alpha RGBA image with HarfBuzz and FreeType. A render
// call makes sure the font is open, shapes the text into glyph ids and advances, measures a
// canvas, blends the glyph bitmaps onto it and scales the result. The font state is static and
// filled by the first call, and FreeType's glyph slot is overwritten by each load, so calls must
// not overlap on different threads. The returned pixels are a calloc block that passes to the
// caller.
const char *const kCandidates[] = {
    "/usr/share/fonts/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/google-noto-emoji/NotoColorEmoji.ttf",
    "/usr/share/fonts/google-noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/TTF/NotoColorEmoji.ttf",
    "/usr/local/share/fonts/NotoColorEmoji.ttf",
    "/System/Library/Fonts/Apple Color Emoji.ttc",
};

/* Colour emoji fonts run to tens of megabytes; a font collection to a few
** hundred. */
const uint64_t kFontMaxBytes = 512ull * 1024 * 1024;
// Sizes the glyph and advance arrays of a render call; shape stops at this count, so a longer text
// loses its tail.
const int kMaxGlyphs = 16;

struct FontState {
    bool tried = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    uint8_t *file = nullptr; /* the face reads from it for the process's life */
    hb_font_t *hb_font = nullptr;
    int strike_height = 0;
};
FontState s_font;

// Needs s_font.library to be initialised. FreeType does not copy a memory font, so the bytes are
// kept in s_font.file on success and freed here only when no face was made.
FT_Face open_face(const char *path)
{
    uint8_t *bytes = nullptr;
    size_t length = 0;
    if (safe_file_read_all(path, kFontMaxBytes, 0, &bytes, &length, nullptr, 0) != 0)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(s_font.library, bytes, (FT_Long)length, 0, &face) != 0) {
        free(bytes);
        return nullptr;
    }
    s_font.file = bytes;
    return face;
}

bool font_ready()
{
    if (s_font.tried)
        return s_font.face != nullptr;
    // Set before the first step that can fail, so an early return leaves a null face and later
    // calls answer false at once.
    s_font.tried = true;
    if (FT_Init_FreeType(&s_font.library) != 0)
        return false;
    FT_Face face = nullptr;
    // The environment variable is tried first, and a file that does not open falls through to the
    // candidates. The first file that opens ends the search, even if the colour test below then
    // refuses it.
    const char *named = getenv("TELVAR_UI_EMOJI_FONT");
    if (named && named[0])
        face = open_face(named);
    for (size_t i = 0; !face && i < sizeof kCandidates / sizeof kCandidates[0]; i++)
        face = open_face(kCandidates[i]);
    if (!face)
        return false;
    if (!FT_HAS_COLOR(face) || face->num_fixed_sizes < 1) {
        // The face goes before its bytes, since FreeType may still read them while closing it.
        FT_Done_Face(face);
        free(s_font.file);
        s_font.file = nullptr;
        return false;
    }
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; i++)
        if (face->available_sizes[i].height > face->available_sizes[best].height)
            best = i;
    FT_Select_Size(face, best);
    int strike = face->available_sizes[best].height;
    // Falls back on the metrics of the size just selected, which are in 26.6 fixed point: 7040 >>
    // 6 is 110 pixels.
    if (strike <= 0)
        strike = (int)(face->size->metrics.height >> 6);
    if (strike <= 0)
        strike = 109;
    s_font.face = face;
    s_font.strike_height = strike;
    // Made after the size is selected, because hb-ft takes its scale from the face's current size.
    s_font.hb_font = hb_ft_font_create(face, nullptr);
    return true;
}

// The zero width joiner, variation selector 16, the combining keycap, skin tones and tag
// characters modify their neighbours. Without shaping they would come out as glyphs of their own.
bool joins_without_glyph(uint32_t cp)
{
    return cp == 0x200D || cp == 0xFE0F || cp == 0x20E3 || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
           (cp >= 0xE0020 && cp <= 0xE007F);
}

// Returns how many glyphs were stored. Glyph 0 means the font lacks the character and is dropped
// on both paths, so a text with no known glyph gives 0 and the render call fails. An advance of 0
// is left for the renderer to replace.
int shape(const char *text, size_t length, unsigned *glyphs, int *advances)
{
    int count = 0;
    if (s_font.hb_font) {
        hb_buffer_t *buf = hb_buffer_create();
        hb_buffer_add_utf8(buf, text, (int)length, 0, (int)length);
        // HarfBuzz needs a direction before shaping, and nothing here asks it to guess the
        // properties, so they are set by hand.
        hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, HB_SCRIPT_COMMON);
        hb_buffer_set_language(buf, hb_language_from_string("en", -1));
        hb_shape(s_font.hb_font, buf, nullptr, 0);
        unsigned n = 0;
        hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &n);
        hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, nullptr);
        for (unsigned i = 0; i < n && count < kMaxGlyphs; i++) {
            if (info[i].codepoint == 0)
                continue;
            glyphs[count] = info[i].codepoint;
            // Positions are in 26.6 fixed point: 8704 / 64 is 136 pixels.
            advances[count] = pos[i].x_advance / 64;
            count++;
        }
        hb_buffer_destroy(buf);
        return count;
    }
    // Without a HarfBuzz font, one code point becomes one glyph. The loop ends even on malformed
    // bytes, as the decoder moves at least one byte while p is below length.
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t p = 0;
    while (p < length && count < kMaxGlyphs) {
        size_t adv = 0;
        const uint32_t cp = telvar_emoji_decode(s, length, p, &adv);
        p += adv;
        if (joins_without_glyph(cp))
            continue;
        const FT_UInt g = FT_Get_Char_Index(s_font.face, cp);
        if (g == 0)
            continue;
        glyphs[count] = g;
        advances[count] = 0;
        count++;
    }
    return count;
}

/* Source pixels are premultiplied B, G, R, A. */
void composite(uint8_t *canvas, int canvas_w, int canvas_h, const FT_Bitmap &bm, int x0, int y0)
{
    for (unsigned r = 0; r < bm.rows; r++) {
        const int y = y0 + (int)r;
        // Only the bottom edge is tested, so y0 must not be negative; the caller clamps it.
        if (y >= canvas_h)
            break;
        // The pitch is a signed byte stride that may include padding, so rows are not assumed to
        // be width * 4 apart.
        const uint8_t *src_row = bm.buffer + (ptrdiff_t)r * bm.pitch;
        for (unsigned c = 0; c < bm.width; c++) {
            const int x = x0 + (int)c;
            if (x < 0 || x >= canvas_w)
                continue;
            const uint8_t *src = src_row + c * 4;
            uint8_t *dst = canvas + ((size_t)y * canvas_w + x) * 4;
            // Source over destination, with B and R swapped for an RGBA canvas. A source value of
            // 100 at alpha 128 over 200 gives 100 + 200 * 127 / 255 = 199.
            const int inv = 255 - src[3];
            dst[0] = (uint8_t)(src[2] + dst[0] * inv / 255);
            dst[1] = (uint8_t)(src[1] + dst[1] * inv / 255);
            dst[2] = (uint8_t)(src[0] + dst[2] * inv / 255);
            dst[3] = (uint8_t)(src[3] + dst[3] * inv / 255);
        }
    }
}

/* The canvas columns (or rows) behind output column i at scale s: at least
** one, never past the limit. */
void source_span(int i, float s, int limit, int *lo, int *hi)
{
    *lo = (int)((float)i / s);
    *hi = (int)((float)(i + 1) / s);
    if (*hi < *lo + 1)
        *hi = *lo + 1;
    if (*hi > limit)
        *hi = limit;
}

/* Box filter from the premultiplied canvas to straight alpha at height h. */
uint8_t *scale_down(const uint8_t *canvas, int canvas_w, int canvas_h, int h, int *out_w)
{
    // Output pixels per canvas pixel: a 136 x 128 canvas at height 32 gives s 0.25 and width 34,
    // and output column 3 averages canvas columns 12..15.
    const float s = (float)h / (float)canvas_h;
    int w = (int)(s * (float)canvas_w + 0.5f);
    if (w < 1)
        w = 1;
    uint8_t *out = (uint8_t *)calloc((size_t)w * (size_t)h, 4);
    if (!out)
        return nullptr;
    for (int y = 0; y < h; y++) {
        int y0, y1;
        source_span(y, s, canvas_h, &y0, &y1);
        for (int x = 0; x < w; x++) {
            int x0, x1;
            source_span(x, s, canvas_w, &x0, &x1);
            unsigned sum[4] = {0, 0, 0, 0};
            unsigned n = 0;
            for (int sy = y0; sy < y1; sy++)
                for (int sx = x0; sx < x1; sx++) {
                    const uint8_t *p = canvas + ((size_t)sy * canvas_w + sx) * 4;
                    for (int k = 0; k < 4; k++)
                        sum[k] += p[k];
                    n++;
                }
            if (n == 0)
                continue;
            uint8_t *o = out + ((size_t)y * w + x) * 4;
            const unsigned a = sum[3] / n;
            o[3] = (uint8_t)a;
            // True when the average alpha is at least 1, which keeps the division below from
            // dividing by zero. An average colour of 50 at alpha 100 becomes 50 * 255 / 100 = 127;
            // the cap covers colours larger than their alpha.
            if (sum[3] >= n)
                for (int k = 0; k < 3; k++) {
                    unsigned v = (sum[k] / n) * 255 / a;
                    o[k] = (uint8_t)(v > 255 ? 255 : v);
                }
        }
    }
    *out_w = w;
    return out;
}

}  // namespace

extern "C" int telvar_emoji_render_freetype(const char *text, size_t length, int pixel_height,
                                            TelvarEmojiImage *out)
{
    if (!text || length == 0 || pixel_height <= 0 || !out)
        return 0;
    memset(out, 0, sizeof *out);
    // shape passes the length to HarfBuzz as an int, hence the limit.
    if (length > INT32_MAX || !font_ready())
        return 0;
    FT_Face face = s_font.face;
    unsigned glyphs[kMaxGlyphs];
    int advances[kMaxGlyphs];
    const int count = shape(text, length, glyphs, advances);
    if (count == 0)
        return 0;
    int canvas_w = 0;
    // The first pass only measures. A glyph that cannot be loaded here gives up the whole text,
    // before any canvas exists.
    for (int i = 0; i < count; i++) {
        if (FT_Load_Glyph(face, glyphs[i], FT_LOAD_COLOR) != 0)
            return 0;
        // Shaping gave no usable advance, so the glyph's own is used, then its bitmap width. Both
        // must be read before the next load overwrites the slot.
        if (advances[i] < 1) {
            const int slot_advance = (int)(face->glyph->advance.x >> 6);
            advances[i] = slot_advance >= 1 ? slot_advance : (int)face->glyph->bitmap.width;
        }
        canvas_w += advances[i];
    }
    const int canvas_h = s_font.strike_height;
    if (canvas_w <= 0 || canvas_h <= 0)
        return 0;
    uint8_t *canvas = (uint8_t *)calloc((size_t)canvas_w * (size_t)canvas_h, 4);
    if (!canvas)
        return 0;
    const int ascender = (int)(face->size->metrics.ascender >> 6);
    int pen = 0;
    for (int i = 0; i < count; i++) {
        // Loaded again because the slot holds just the last glyph measured.
        if (FT_Load_Glyph(face, glyphs[i], FT_LOAD_COLOR) != 0)
            continue;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        // composite reads four bytes a pixel, so other bitmap modes are skipped. A skipped glyph
        // does not move the pen.
        if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
            continue;
        // The ascender is the baseline's row and bitmap_top the height above it: 100 and 90 put
        // the bitmap at row 10.
        int y0 = ascender - slot->bitmap_top;
        if (y0 < 0)
            y0 = 0;
        composite(canvas, canvas_w, canvas_h, slot->bitmap, pen + slot->bitmap_left, y0);
        pen += advances[i];
    }
    int w = 0;
    uint8_t *pixels = scale_down(canvas, canvas_w, canvas_h, pixel_height, &w);
    free(canvas);
    if (!pixels)
        return 0;
    out->width = w;
    out->height = pixel_height;
    out->pixels = pixels;
    return 1;
}
