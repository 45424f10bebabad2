/* ws_backdrop_stretch_hooks.cpp: the backdrop stretch switches before the
** widescreen tag tables exist. No primitive is known to belong to the
** backdrop, so nothing is stretched. The widescreen subsystem replaces this
** file.
*/
#include "enhance/ws_backdrop_stretch_hooks.h"

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;

int psx_ws_prim_in_backdrop(void)
{
    return 0;
}
