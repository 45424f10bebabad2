/* cdrom_load_boost_first_form.cpp: the post-load boost before state loads
** exist: no load ever arms it, so no boost vblank remains. */
#include "devices/cdrom_load_boost.h"

void cdrom_savestate_boost_vblank(void)
{
}

int cdrom_savestate_cd_wait_active(void)
{
    return 0;
}

int cdrom_savestate_boost_vblanks_remaining(void)
{
    return 0;
}
