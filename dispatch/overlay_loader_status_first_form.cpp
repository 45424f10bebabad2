/* overlay_loader_status_first_form.cpp: the loader and code provider answers
** before the loader's control surface and the compiler front exist: the
** cache check does nothing and no compile run is ever under way. */
#include "dispatch/overlay_loader_status.h"

void overlay_loader_check_cache(uint32_t, uint32_t)
{
}

int autocompile_busy(void)
{
    return 0;
}
