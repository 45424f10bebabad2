/* host_osd_font.h: the 8x8 glyphs of printable ASCII (32..126). */
#ifndef KORVANE_FRONTEND_HOST_OSD_FONT_H
#define KORVANE_FRONTEND_HOST_OSD_FONT_H

#include <stdint.h>

/* One byte per row, top row first; bit 0 is the leftmost pixel. Any byte
** outside 32..126 gets the glyph of '?'. */
const uint8_t *host_osd_glyph(unsigned char c);

#endif
