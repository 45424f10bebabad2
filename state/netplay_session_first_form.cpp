/* netplay_session_first_form.cpp: the session queries while no netplay
** transport is built in: there is never a session. */
#include "state/netplay_session.h"

int psx_netplay_local_slot(void)
{
    return -1;
}
