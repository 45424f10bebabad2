/* netplay_report_hooks.cpp: netplay has no transport in this system, so it
** never re-simulates. */
#include "state/netplay_report_hooks.h"

int psx_netplay_is_resimulating(void)
{
    return 0;
}
