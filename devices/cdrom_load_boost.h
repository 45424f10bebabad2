/* cdrom_load_boost.h: the drive's post-load boost, which pulls pending CD
** events in during the vblanks that follow a state load so a game waiting on
** the drive resumes quickly. */
#ifndef KORVANE_DEVICES_CDROM_LOAD_BOOST_H
#define KORVANE_DEVICES_CDROM_LOAD_BOOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Once per host frame: while boost vblanks remain, pulls the next pending
** CD event in to at most 4096 cycles away and counts one down. */
void cdrom_savestate_boost_vblank(void);
/* 1 while boost vblanks remain and a CD event is pending or a data read runs. */
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);

#ifdef __cplusplus
}
#endif

#endif
