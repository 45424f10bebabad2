/* ws_debug_first_form.cpp: widescreen facts while widescreen is off: no wide
** offset, gameplay never detected, HUD never tagged, no gate matches; the
** frame number is the host's presented-frame count. */
#include "enhance/ws_debug.h"
#include "debug/hooks.h"

#include <string.h>

void gpu_ws_get_debug(GpuWsDebug *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof(*out));
    out->frame = (uint32_t)s_frame_count;
}

uint32_t g_dbg_match_n, g_dbg_match_tagged;

int psx_ws_dbg_gate_frame_snapshot(void)
{
    g_dbg_match_n = g_dbg_match_tagged = 0;
    return 0;
}
