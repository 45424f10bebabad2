/* ws_backdrop_first_form.cpp: the backdrop hooks of interpreted and native
** code before backdrops are recognised: no value is moved, nothing is
** preloaded or recorded. The backdrop module replaces this file. */
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_native_hooks.h"

int g_ws_bd_from_interp;
uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

int32_t psx_ws_backdrop_x(int32_t value)
{
    return (int32_t)(int16_t)(value & 0xFFFF);
}

PsxWsBackdropValue psx_ws_backdrop_value(int32_t value, int32_t far_flag, int32_t magnitude)
{
    PsxWsBackdropValue out = {value, magnitude};
    return out;
}

int psx_ws_backdrop_preload(void)
{
    return 0;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int magnitude, uint32_t before, uint32_t after, int32_t count,
                               int32_t scroll, uint32_t byte, uint32_t base, uint32_t pointer)
{
    g_ws_bd_from_interp = 0;
}
