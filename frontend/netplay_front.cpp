/* netplay_front.cpp: netplay hooks of the host frontend.
** Owns: the pad sample records and the netplay-only viewport aspect.
** Leaves to others: the session itself (state/), the aspect setters
** (presentation_setters.cpp), the split viewport (the widescreen module).
*/
#include "frontend/netplay_front.h"

#include "enhance/gpu_ws_netplay.h"
#include "frontend/frontend_settings.h"
#include "frontend/presentation_setters.h"
#include "state/hooks.h"
#include "state/netplay_session.h"

PsxNetPad netplay_pad_blank(void)
{
    PsxNetPad p = {0xFFFF, 128, 128, 128, 128, 0, 0};
    return p;
}

PsxNetPad netplay_pad_fallback(void)
{
    PsxNetPad p = {0xFFFF, 128, 128, 128, 128, 1, 1};
    return p;
}

void netplay_barrier_admit(int32_t word)
{
    (void)word;
    /* Without an active session there is nothing to wait for; this check
    ** comes before any SDL call so a headless run never touches SDL here. */
    if (!psx_netplay_active())
        return;
}

void apply_netplay_local_viewport_aspect(int netplay_on)
{
    int aspect = g_netplay_local_viewport_aspect;
    if (!netplay_on || g_netplay_local_viewport != 1 || aspect == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
    switch (aspect) {
    case 1: psx_mod_set_fixed_display_aspect(16, 9); break;
    case 2: psx_mod_set_fixed_display_aspect(21, 9); break;
    case 3:
        psx_mod_set_fixed_display_aspect(16, 9);
        psx_mod_set_adaptive_display_aspect(21, 9);
        break;
    default: break;
    }
}
