/* netplay_session.h: what the host frontend asks of a running netplay session. */
#ifndef KORVANE_STATE_NETPLAY_SESSION_H
#define KORVANE_STATE_NETPLAY_SESSION_H

#ifdef __cplusplus
extern "C" {
#endif

/* The local player's pad slot, -1 without a session. */
int psx_netplay_local_slot(void);

#ifdef __cplusplus
}
#endif

#endif
