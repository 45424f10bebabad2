/* hooks.cpp: savestate, rewind and netplay hooks of the console core.
** Netplay has no transport, and the self-check is not armed until the
** savestate subsystem arrives.
*/
#include "state/hooks.h"

int psx_netplay_active(void)
{
    return 0;
}

int psx_selfcheck_enabled(void)
{
    return 0;
}
