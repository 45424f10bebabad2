/* psx_stick.cpp: stick conversion. The deadzone is radial so the direction is
** kept; the travel beyond it is rescaled to the full range, and a deflected
** stick never reports less than the anti-deadzone (games with a large
** deadzone of their own need that). */
#include "frontend/psx_stick.h"

#include <math.h>

static double clamp_d(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

static uint8_t axis_byte(int32_t axis, double scale)
{
    long v = lround((double)axis * scale);
    if (v < -32768)
        v = -32768;
    if (v > 32767)
        v = 32767;
    return (uint8_t)((v + 32768) >> 8);
}

void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t *out_x,
                            uint8_t *out_y)
{
    uint8_t bx = 128, by = 128;
    double dz = clamp_d((double)deadzone, 0.0, 32767.0);
    double m = sqrt((double)x * x + (double)y * y);
    if (deadzone < 32767 && dz < m) {
        double t = clamp_d((fmin(m, 32767.0) - dz) / (32767.0 - dz), 0.0, 1.0);
        double ad = clamp_d((double)anti_deadzone, 0.0, 32767.0);
        double scale = ((32767.0 - ad) * t + ad) / m;
        bx = axis_byte(x, scale);
        by = axis_byte(y, scale);
    }
    if (out_x)
        *out_x = bx;
    if (out_y)
        *out_y = by;
}
