/* color_lut.h: the display colour table: each 15-bit console colour mapped
** to the 8-bit triple a chosen kind of television would show. */
#ifndef KORVANE_GPU_COLOR_LUT_H
#define KORVANE_GPU_COLOR_LUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColorLutParams {
    int kind;        /* 0 raw, 1 crt, 2 composite, 3 trinitron */
    double strength; /* below 0: each kind's fixed gamma */
    int gamut;       /* 1 Display P3, otherwise sRGB */
} ColorLutParams;

typedef struct ColorLut ColorLut;

/* 1 and *kind for exactly "raw", "crt", "composite" or "trinitron". */
int screen_kind_from_name(const char *name, int *kind);
ColorLut *color_lut_create(const ColorLutParams *params);
void color_lut_destroy(ColorLut *lut);
int color_lut_is_passthrough(const ColorLut *lut);
void color_lut_map555(const ColorLut *lut, uint16_t color, uint8_t *r, uint8_t *g, uint8_t *b);

#ifdef __cplusplus
}
#endif

#endif
