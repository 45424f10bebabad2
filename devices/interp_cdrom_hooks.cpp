/* interp_cdrom_hooks.cpp: the CD-ROM controller's game-start notice. The
** controller keeps one disc speed until its own module arrives. */
#include "dispatch/dispatch_peer_hooks.h"

void cdrom_notify_game_started(void)
{
}
