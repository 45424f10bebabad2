/* ws_native_hooks_first_form.cpp: the widescreen hooks of native overlay code
** for a picture without widescreen: the margin is 0, so every hook gives the
** value or decision of the guest instruction itself. The widescreen culling,
** cone, angle, backdrop and HUD-tagging modules replace this file. */
#include "enhance/ws_native_hooks.h"

int32_t psx_ws_backdrop_x(int32_t value)
{
    return (int32_t)(int16_t)(value & 0xFFFF);
}

int psx_ws_x_margin(void)
{
    return 0;
}

void psx_ws_sprite_tag(CPUState *cpu)
{
}

PsxWsBackdropValue psx_ws_backdrop_value(int32_t value, int32_t far_flag, int32_t magnitude)
{
    PsxWsBackdropValue out = {value, magnitude};
    return out;
}

int32_t psx_ws_player_x_bound(int32_t value)
{
    return value;
}

int32_t psx_ws_depth_bound(int32_t value)
{
    return value;
}

int32_t psx_ws_plane_nx(int32_t value)
{
    return value;
}

int32_t psx_ws_xclip_bound(int32_t value)
{
    return value;
}

int psx_ws_cull_keep_result(int32_t vanilla_result, int32_t kept)
{
    return vanilla_result;
}

int psx_ws_aspect_cone_result(uint32_t pc, int32_t vanilla_result, uint32_t object, int32_t x, int32_t z, int32_t y)
{
    return vanilla_result;
}

int32_t psx_ws_angle_widen(int32_t angle)
{
    return angle;
}
