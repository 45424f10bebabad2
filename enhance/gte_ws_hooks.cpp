/* gte_ws_hooks.cpp: the widescreen answers the GTE asks for, in their form
** for a display without widescreen: every frame is presented as native 4:3,
** nothing counts projections, and precise NCLIP is off. The widescreen
** presentation replaces this file.
*/
#include "enhance/gte_ws_hooks.h"

void psx_ws_note_gte_project(int count)
{
}

int gpu_ws_present_native_43(void)
{
    return 1;
}

int gpu_ws_precise_nclip_enabled(void)
{
    return 0;
}
