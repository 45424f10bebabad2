/* widescreen_projection_first_form.cpp: the projection refresh while the
** software present path is not built in: nothing to recompute. */
#include "frontend/widescreen_projection.h"

int refresh_widescreen_projection(void)
{
    return 0;
}
