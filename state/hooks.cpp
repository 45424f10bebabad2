/* hooks.cpp: the self-check's armed flag as the console core asks it. The
** self-check is not armed until its module arrives. */
#include "state/hooks.h"

int psx_selfcheck_enabled(void)
{
    return 0;
}
