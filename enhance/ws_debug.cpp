/* ws_debug.cpp: the widescreen debug record, gathered in its field order
** from the state, the UI prepass and the cone, and the per-frame match
** counters of the backdrop classifier's debug selection. */
#include "enhance/ws_debug.h"
#include "enhance/ws_internal.h"

#include <string.h>

uint32_t g_dbg_match_n, g_dbg_match_tagged;
static uint32_t s_dbg_match_n, s_dbg_match_tagged;

void gpu_ws_get_debug(GpuWsDebug *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    ws_state_debug(out);
    WsUiPrepassDebug ui;
    ws_ui_prepass_debug(&ui);
    out->auto_ui_dense = ui.dense;
    out->ui_prepass_rank = ui.rank;
    out->auto_ui_candidates = ui.candidates;
    out->auto_ui_transforms = ui.transforms;
    ws_cone_debug(out);
}

void ws_dbg_note_match(int tagged)
{
    s_dbg_match_n++;
    if (tagged)
        s_dbg_match_tagged++;
}

uint32_t psx_ws_dbg_gate_frame_snapshot(void)
{
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = s_dbg_match_tagged = 0;
    return g_dbg_match_tagged;
}
