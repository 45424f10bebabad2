/* netplay_cd_bisect_hooks.h: what the CD-ROM controller's bisect log asks of
** netplay: whether CD bisect logging is on and the simulation tick. */
#ifndef KORVANE_STATE_NETPLAY_CD_BISECT_HOOKS_H
#define KORVANE_STATE_NETPLAY_CD_BISECT_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);

#ifdef __cplusplus
}
#endif

#endif
