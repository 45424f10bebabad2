/* host_osd_font.h: the 8x8 glyphs of printable ASCII (32..126) and of the
** other characters the host's messages use (the em dash). */
#ifndef KORVANE_FRONTEND_HOST_OSD_FONT_H
#define KORVANE_FRONTEND_HOST_OSD_FONT_H

#include <stdint.h>

/* One byte per row, top row first; bit 0 is the leftmost pixel. A character
** without a glyph gets the glyph of '?'. */
const uint8_t *host_osd_glyph(uint32_t code_point);

#endif
