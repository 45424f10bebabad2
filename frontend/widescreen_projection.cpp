/* widescreen_projection.cpp: which projection mode the display aspect asks
** for, pushed to the GTE and the widescreen machinery only when it changes.
** Mode 1 hands the GTE the wide aspect; modes 0 and 2 keep it at 4:3 (mode 2
** widens by rendering extra columns instead). */
#include "frontend/widescreen_projection.h"

#include "enhance/ws_present.h"
#include "frontend/frontend_settings.h"
#include "gpu/gte_display_aspect.h"
#include "state/hooks.h"

int g_ws_engaged = 1;
int g_ws_projection_num = 4;
int g_ws_projection_den = 3;

int widescreen_projection_mode_for(int num, int den, int native_wide, int local_viewport, int split_frame)
{
    const bool is_43 = num * 3 == den * 4;
    if (local_viewport)
        return split_frame ? (is_43 ? 0 : 2) : (is_43 ? 0 : 1);
    if (is_43)
        return 0;
    return native_wide ? 2 : 1;
}

int refresh_widescreen_projection(void)
{
    if (!g_ws_engaged)
        return 0;
    const int num = g_video_aspect_num;
    const int den = g_video_aspect_den;
    // A split-screen frame needs netplay, which never runs in this system.
    const int mode = widescreen_projection_mode_for(num, den, g_ws_native_wide, g_netplay_local_viewport == 1,
                                                    psx_netplay_active() && g_netplay_local_viewport == 1);
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den)
        return 0;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    if (mode == 1)
        gte_set_display_aspect(num, den);
    else
        gte_set_display_aspect(4, 3);
    return gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt ? 1 : 0, mode);
}

void widescreen_engage(void)
{
    if (g_ws_engaged)
        return;
    g_ws_engaged = 1;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

void widescreen_projection_reset(void)
{
    g_ws_engaged = 1;
    g_ws_projection_mode = -1;
    g_ws_projection_num = 4;
    g_ws_projection_den = 3;
}
