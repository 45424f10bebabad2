/* netplay_present_hooks.h: what the GPU's deferred present asks of the
** netplay rollback hooks. */
#ifndef KORVANE_STATE_NETPLAY_PRESENT_HOOKS_H
#define KORVANE_STATE_NETPLAY_PRESENT_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The basic-block PC the netplay hook last held on to; 0 when none. */
uint32_t psx_netplay_rb_sticky_bb_pc(void);

#ifdef __cplusplus
}
#endif

#endif
