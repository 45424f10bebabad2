/* telvar_emoji_flags.cpp: country flags from a sprite sheet of 26 x 26
** cells, row by the first letter and column by the second. */
#include "launcher/launcher_gl.h"
#include "launcher/telvar_emoji.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Keeps one flag sheet in static state and cuts scaled flags out of it. Loading replaces the sheet
// and notes which cells hold visible pixels; lookup and rendering read that record and return 0
// until a load has succeeded. Text is turned into two letters separately, without the sheet.
// Nothing here locks the record, so a load must not overlap a render on another thread. Rendered
// pixels are a calloc block handed over through the output image.
struct FlagSheet {
    unsigned char *pixels = nullptr; /* RGBA */
    int width = 0;
    int cell_w = 0, cell_h = 0;
    bool present[26][26] = {};
};
FlagSheet s_sheet;

int letter_index(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    return -1;
}

// Alpha alone decides, so a cell with colour but zero alpha counts as empty. With 10 x 8 cells,
// row 1 and column 2 scan y 8..15 and x 20..29.
bool cell_has_pixels(const unsigned char *pixels, int width, int cell_w, int cell_h, int row, int col)
{
    for (int y = row * cell_h; y < (row + 1) * cell_h; y++)
        for (int x = col * cell_w; x < (col + 1) * cell_w; x++)
            if (pixels[((size_t)y * width + x) * 4 + 3] != 0)
                return true;
    return false;
}

/* The cell columns (or rows) behind output column i, f cell pixels per
** output pixel: at least one, never past the cell. */
void source_span(int i, float f, int limit, int *lo, int *hi)
{
    *lo = (int)((float)i * f);
    *hi = (int)((float)(i + 1) * f);
    // When enlarging, f is below 1 and the span can come out empty: f 0.5 and i 0 give 0..0,
    // widened here to 0..1.
    if (*hi < *lo + 1)
        *hi = *lo + 1;
    if (*hi > limit)
        *hi = limit;
}

}  // namespace

extern "C" int telvar_emoji_flags_load(const char *path)
{
    int w = 0, h = 0;
    unsigned char *pixels = launcher_image_load_rgba(path, &w, &h);
    if (!pixels)
        return 0;
    // The grid must divide evenly: 260 x 208 gives 10 x 8 cells. A refused sheet leaves the loaded
    // one in use.
    if (w < 26 || h < 26 || w % 26 != 0 || h % 26 != 0) {
        launcher_image_free(pixels);
        return 0;
    }
    launcher_image_free(s_sheet.pixels);
    s_sheet.pixels = pixels;
    s_sheet.width = w;
    s_sheet.cell_w = w / 26;
    s_sheet.cell_h = h / 26;
    for (int r = 0; r < 26; r++)
        for (int c = 0; c < 26; c++)
            s_sheet.present[r][c] = cell_has_pixels(pixels, w, s_sheet.cell_w, s_sheet.cell_h, r, c);
    return 1;
}

extern "C" int telvar_emoji_flags_available(void)
{
    return s_sheet.pixels != nullptr;
}

extern "C" int telvar_emoji_flags_has(char first, char second)
{
    const int r = letter_index(first), c = letter_index(second);
    // The sign tests must precede the table read, as a non-letter gives -1.
    return s_sheet.pixels && r >= 0 && c >= 0 && s_sheet.present[r][c];
}

extern "C" int telvar_emoji_flags_code(const char *text, size_t length, char *first, char *second)
{
    // A regional indicator takes four UTF-8 bytes, from F0 9F 87 A6 for A to F0 9F 87 BF for Z, so
    // a pair is exactly 8 bytes.
    if (!text || length != 8)
        return 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    for (int i = 0; i < 2; i++) {
        const unsigned char *p = s + i * 4;
        if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF)
            return 0;
    }
    if (first)
        *first = (char)('A' + (s[3] - 0xA6));
    if (second)
        *second = (char)('A' + (s[7] - 0xA6));
    return 1;
}

extern "C" int telvar_emoji_flags_render(char first, char second, int pixel_height, TelvarEmojiImage *out)
{
    if (!out)
        return 0;
    memset(out, 0, sizeof *out);
    if (pixel_height <= 0 || !telvar_emoji_flags_has(first, second))
        return 0;
    const int cw = s_sheet.cell_w, ch = s_sheet.cell_h;
    // Keeps the cell's aspect, rounded to nearest: a 10 x 8 cell at height 20 becomes 25 wide.
    const int w = (int)((float)cw * (float)pixel_height / (float)ch + 0.5f);
    if (w <= 0)
        return 0;
    unsigned char *pixels = (unsigned char *)calloc((size_t)w * (size_t)pixel_height, 4);
    if (!pixels)
        return 0;
    const int ox = letter_index(second) * cw, oy = letter_index(first) * ch;
    const float fx = (float)cw / (float)w, fy = (float)ch / (float)pixel_height;
    for (int y = 0; y < pixel_height; y++) {
        int y0, y1;
        source_span(y, fy, ch, &y0, &y1);
        for (int x = 0; x < w; x++) {
            int x0, x1;
            source_span(x, fx, cw, &x0, &x1);
            float total = 0, sum[3] = {0, 0, 0};
            int n = 0;
            for (int sy = y0; sy < y1; sy++)
                for (int sx = x0; sx < x1; sx++) {
                    const unsigned char *p = s_sheet.pixels + ((size_t)(oy + sy) * s_sheet.width + (ox + sx)) * 4;
                    const float a = (float)p[3] / 255.0f;
                    // Weighting by alpha keeps hidden colours out of the edges: red 200 opaque
                    // beside a clear pixel gives red 200 at alpha 128, not red 100.
                    total += a;
                    for (int k = 0; k < 3; k++)
                        sum[k] += (float)p[k] * a;
                    n++;
                }
            // Leaves the pixel transparent from calloc and avoids dividing by zero.
            if (n == 0 || total <= 0.0f)
                continue;
            unsigned char *o = pixels + ((size_t)y * w + x) * 4;
            for (int k = 0; k < 3; k++)
                o[k] = (unsigned char)(int)(sum[k] / total + 0.5f);
            o[3] = (unsigned char)(int)(total / (float)n * 255.0f + 0.5f);
        }
    }
    out->width = w;
    out->height = pixel_height;
    out->pixels = pixels;
    return 1;
}
