// osd_readback.h: whether the OSD's current text image draws a text, one
// 16 x 16 cell per character, each its own glyph: the image is as wide as
// the text has characters (not bytes), and no character other than '?' or
// a space is drawn as '?' or as nothing.
#ifndef KORVANE_TESTS_FRONTEND_OSD_READBACK_H
#define KORVANE_TESTS_FRONTEND_OSD_READBACK_H

#include "frontend/host_osd.h"
#include "frontend/host_osd_font.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// "" when the image shows text; else what is wrong.
inline std::string osd_image_misdraws(const std::string &text)
{
    std::vector<uint32_t> chars;
    const char *at = text.c_str();
    size_t left = text.size();
    while (*at)
        chars.push_back(SDL_StepUTF8(&at, &left));
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h))
        return "no text image";
    if (w != 16 * (int)chars.size() + 8 || h != 24)
        return "the image is " + std::to_string(w) + " wide for " + std::to_string(chars.size()) + " characters";
    const uint8_t *question = host_osd_glyph('?');
    static const uint8_t blank[8] = {};
    for (size_t i = 0; i < chars.size(); i++) {
        const uint8_t *glyph = host_osd_glyph(chars[i]);
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", (unsigned)chars[i]);
        const std::string which = "character " + std::to_string(i) + " (" + code + ")";
        if (chars[i] != '?' && std::memcmp(glyph, question, 8) == 0)
            return which + " has no glyph";
        if (chars[i] != ' ' && std::memcmp(glyph, blank, 8) == 0)
            return which + " is drawn as nothing";
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                const bool set = glyph[y / 2] >> (x / 2) & 1;
                if ((px[(4 + y) * w + 4 + 16 * (int)i + x] == 0xFFFFFFFFu) != set)
                    return which + " is not its glyph";
            }
    }
    return "";
}

#endif
