/* ws_interp_sites_first_form.cpp: the cull recognisers for a configuration
** without widescreen cull immediates: no window holds a screen-width cull.
** The widescreen culling module replaces this file. */
#include "enhance/ws_interp_sites.h"

int psx_ws_func_has_screen_cull(const uint32_t *words, uint32_t count)
{
    return 0;
}

int psx_ws_cull_bltz_at(const uint32_t *words, uint32_t count, int index)
{
    return 0;
}
