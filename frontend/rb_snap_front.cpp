/* rb_snap_front.cpp: the frontend's part of a self-check reload. The reload
** runs inside the present path and leaves it by a long jump, so it only
** leaves a note here; the next frame step takes it (a fresh audio clock
** base, no pending 24-bit cut-over, a forced present). A note keeps the
** state library from pulling the windowed frame step into programs that
** have none. */
#include "frontend/savestate_front.h"

static int s_rb_snap_loaded;

void psx_frontend_on_rb_snap_loaded(void)
{
    s_rb_snap_loaded = 1;
}

int psx_frontend_take_rb_snap_loaded(void)
{
    const int loaded = s_rb_snap_loaded;
    s_rb_snap_loaded = 0;
    return loaded;
}
