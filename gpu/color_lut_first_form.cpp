/* color_lut_first_form.cpp: the display colour table before the screen
** models exist. Every request gets the identity table (5-bit channels widened
** by bit replication, pass-through flag set), which the display path drops,
** so every screen kind shows raw colours. The colour-table module replaces
** this file.
*/
#include "gpu/color_lut.h"

#include <stdlib.h>
#include <string.h>

#define LUT_ENTRIES 32768
#define LUT_BYTES (LUT_ENTRIES * 3 + 1) /* last byte: pass-through flag */

struct ColorLut {
    uint8_t bytes[LUT_BYTES];
};

int screen_kind_from_name(const char *name, int *kind)
{
    static const char *const k_names[4] = {"raw", "crt", "composite", "trinitron"};
    if (!name || !kind)
        return 0;
    for (int i = 0; i < 4; i++) {
        if (strcmp(name, k_names[i]) == 0) {
            *kind = i;
            return 1;
        }
    }
    return 0;
}

ColorLut *color_lut_create(const ColorLutParams *params)
{
    ColorLut *lut = (ColorLut *)calloc(1, sizeof(ColorLut));
    if (!lut)
        return nullptr;
    for (int i = 0; i < LUT_ENTRIES; i++)
        for (int c = 0; c < 3; c++) {
            const unsigned c5 = ((unsigned)i >> (5 * c)) & 31u;
            lut->bytes[3 * i + c] = (uint8_t)(c5 << 3 | c5 >> 2);
        }
    lut->bytes[LUT_BYTES - 1] = 1;
    return lut;
}

void color_lut_destroy(ColorLut *lut)
{
    free(lut);
}

int color_lut_is_passthrough(const ColorLut *lut)
{
    return lut ? lut->bytes[LUT_BYTES - 1] : 0;
}

void color_lut_map555(const ColorLut *lut, uint16_t color, uint8_t *r, uint8_t *g, uint8_t *b)
{
    const unsigned i = color & 0x7FFFu;
    *r = lut->bytes[3 * i];
    *g = lut->bytes[3 * i + 1];
    *b = lut->bytes[3 * i + 2];
}
