// overlay_text.h: reads text back out of an overlay image, glyph by glyph,
// against the 8 x 8 font table: every font bit of every character must be
// the text colour and no other pixel of the cell may be.
#ifndef KORVANE_TESTS_STATE_OVERLAY_TEXT_H
#define KORVANE_TESTS_STATE_OVERLAY_TEXT_H

#include "frontend/host_osd_font.h"

#include <cstdint>
#include <string>

struct OverlayImage {
    const uint32_t *pixels;
    int width, height;
    uint32_t at(int x, int y) const { return pixels[y * width + x]; }
};

// True when text (upper case, single size) is drawn at (x, y) in argb.
inline bool text_at(const OverlayImage &img, int x, int y, const std::string &text, uint32_t argb)
{
    for (size_t i = 0; i < text.size(); i++) {
        const uint8_t *glyph = host_osd_glyph((unsigned char)text[i]);
        for (int row = 0; row < 8; row++)
            for (int bit = 0; bit < 8; bit++) {
                const bool set = glyph[row] >> bit & 1;
                const uint32_t px = img.at(x + (int)i * 8 + bit, y + row);
                if (set != (px == argb))
                    return false;
            }
    }
    return true;
}

#endif
