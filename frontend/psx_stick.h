/* psx_stick.h: one host stick (two signed 16-bit axes) to the two DualShock
** stick bytes, with a radial deadzone and an anti-deadzone. */
#ifndef KORVANE_FRONTEND_PSX_STICK_H
#define KORVANE_FRONTEND_PSX_STICK_H

#include <stdint.h>

/* y is positive downwards; bytes are 0 (left/up) .. 128 (centre) .. 255. */
void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t *out_x,
                            uint8_t *out_y);

#endif
