/* netplay_lobby_first_form.cpp: the lobby has no transport in this system,
** so there is no one to tell the disc fingerprint to. */
#include "state/netplay_lobby.h"

void psx_lobby_set_disc_fp(const char *fingerprint)
{
    (void)fingerprint;
}
