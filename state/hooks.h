/* hooks.h: what the console core asks of savestates, rewind and netplay. */
#ifndef KORVANE_STATE_HOOKS_H
#define KORVANE_STATE_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a netplay session runs; without a transport, never. */
int psx_netplay_active(void);
/* Non-zero while the determinism self-check is armed. */
int psx_selfcheck_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
