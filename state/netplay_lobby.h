/* netplay_lobby.h: what the host tells the netplay lobby. */
#ifndef KORVANE_STATE_NETPLAY_LOBBY_H
#define KORVANE_STATE_NETPLAY_LOBBY_H

#ifdef __cplusplus
extern "C" {
#endif

/* The TOC fingerprint of the disc the player verified. */
void psx_lobby_set_disc_fp(const char *fingerprint);

#ifdef __cplusplus
}
#endif

#endif
