/* netplay_frame.h: the netplay session's per-frame and start-up hooks the
** host calls whether or not a session runs. */
#ifndef KORVANE_STATE_NETPLAY_FRAME_H
#define KORVANE_STATE_NETPLAY_FRAME_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Input sampling's whole job while a session runs. */
void psx_netplay_finish_frame(void);
/* Catch-up frames the session may run without pacing, and their use. */
int psx_netplay_catchup_budget(void);
void psx_netplay_catchup_consume_frame(void);
/* Start-up: the boot-time reset and the context bindings. */
void psx_netplay_cold_reset(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_bind_cpu(CPUState *cpu);

#ifdef __cplusplus
}
#endif

#endif
