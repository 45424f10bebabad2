/* ws_backdrop_stretch_hooks.cpp: the backdrop stretch switches before the
** widescreen tag tables exist. No primitive is known to belong to the
** backdrop, so nothing is stretched. The widescreen subsystem replaces this
** file.
*/
#include "enhance/ws_backdrop_stretch_hooks.h"

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int g_ws_tex_edge_pct = 0;

static int s_nw_flat_backdrop;

int gpu_ws_nw_flat_backdrop_enabled(void)
{
    return s_nw_flat_backdrop;
}

void gpu_ws_set_nw_flat_backdrop(int on)
{
    s_nw_flat_backdrop = on != 0;
}

/* Without the tagger no polygon is classed a textured edge, so only the
** percentage is kept. */
void gpu_ws_set_nw_textured_edges(int on, int percent)
{
    (void)on;
    g_ws_tex_edge_pct = percent;
}

int psx_ws_prim_in_backdrop(void)
{
    return 0;
}
