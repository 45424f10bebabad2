/* gte_ws_hooks.cpp: the widescreen answers the GTE asks for, in their form
** for a display without widescreen: every frame is presented as native 4:3,
** nothing counts projections, and precise NCLIP is off. The widescreen
** presentation replaces this file.
*/
#include "enhance/gte_ws_hooks.h"

void psx_ws_note_gte_project(int count)
{
}

/* Tests stand in for a wide presentation through these. */
static int s_present_native_43 = 1;
static int s_precise_nclip;

int gpu_ws_present_native_43(void)
{
    return s_present_native_43;
}

int gpu_ws_precise_nclip_enabled(void)
{
    return s_precise_nclip;
}

void gte_ws_hooks_test_set(int present_native_43, int precise_nclip)
{
    s_present_native_43 = present_native_43;
    s_precise_nclip = precise_nclip;
}
