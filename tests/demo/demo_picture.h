// demo_picture.h: the demo's colours as a window or a thumbnail shows them,
// for the tests that read the demo's picture back.
#ifndef KORVANE_TESTS_DEMO_DEMO_PICTURE_H
#define KORVANE_TESTS_DEMO_DEMO_PICTURE_H

#include "demo/demo_layout.h"
#include "x_window_probe.h"

#include <cstddef>
#include <cstdint>

// An 8-bit channel as a renderer may show a 5-bit console level c: c x 8
// (the software path, Vulkan), c / 31 of full scale (OpenGL's fills) or the
// high bits repeated.
inline bool shows_level(uint32_t channel, uint32_t c)
{
    return channel == c * 8 || channel == (c * 255 + 15) / 31 || channel == ((c << 3) | (c >> 2));
}

// The 8-bit channels of 0x..RRGGBB show the 8-bit console colour (r, g, b), taken to 5 bits.
inline bool shows_colour(uint32_t rgb, int r, int g, int b)
{
    return shows_level((rgb >> 16) & 0xFF, r >> 3) && shows_level((rgb >> 8) & 0xFF, g >> 3) &&
           shows_level(rgb & 0xFF, b >> 3);
}

// The demo's card fills most of the picture with its background colour; the
// BIOS's own card, shown while the disc boots, has none of it.
inline bool shows_demo_card(const XWindowImage &img)
{
    size_t n = 0;
    for (uint32_t rgb : img.rgb)
        n += shows_colour(rgb, DEMO_BG_R, DEMO_BG_G, DEMO_BG_B);
    return !img.rgb.empty() && n * 10 >= img.rgb.size();
}

#endif
