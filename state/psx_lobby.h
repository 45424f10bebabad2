/* psx_lobby.h: the netplay lobby client interface, whole (73 functions).
** Without a transport there is no lobby: every operation answers -1, every
** query answers that there is nothing, and the record getters return
** zero-filled records. Start-up and the admission step call
** psx_lobby_set_disc_fp, psx_lobby_pump (netplay_lobby.h,
** netplay_barrier.h), psx_lobby_set_ready, psx_lobby_clear_launch_pending
** and psx_lobby_disconnect; nothing calls the rest. */
#ifndef KORVANE_STATE_PSX_LOBBY_H
#define KORVANE_STATE_PSX_LOBBY_H

#include <stddef.h>
#include <stdint.h>

#include "state/netplay_barrier.h" /* psx_lobby_pump */
#include "state/netplay_lobby.h"   /* psx_lobby_set_disc_fp */

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_LOBBY_DEFAULT_URL "ws://localhost:8765"
#define PSX_LOBBY_SEAT_COUNT 8u
#define PSX_LOBBY_SPECTATOR_SLOT_BASE 64

/* ---- fixed answers ----------------------------------------------------- */
/* PSX_NET_LOBBY_URL when set and not empty, else PSX_LOBBY_DEFAULT_URL. */
const char *psx_lobby_default_url(void);
const char *psx_lobby_game_version(void);
int psx_lobby_seat_valid(uint32_t seat);
int psx_lobby_spectator_slot_base(void);
/* -1 for a null buffer or one under 9 bytes; else "openbios" and 0. */
int psx_lobby_settle_session_bios(char *buf, size_t len);
const char *psx_lobby_display_name(void);
const char *psx_lobby_player_id(void);
const char *psx_lobby_host_player_id(void);
const char *psx_lobby_disc_fp(void);
/* Records of the absent transport: zero-filled. */
const void *psx_lobby_join_info(void);
const void *psx_lobby_match_caps(void);
const void *psx_lobby_turn_credentials(void);
const void *psx_lobby_bios_offer(void);
const void *psx_lobby_memcard_offer(void);

/* ---- operations: -1 ---------------------------------------------------- */
int psx_lobby_set_ready(const void *ready);
int psx_lobby_connect(const char *url);
int psx_lobby_create(const char *name);
int psx_lobby_join(const char *lobby_id);
int psx_lobby_leave(void);
int psx_lobby_kick(const char *player_id);
int psx_lobby_spectator_slot(void);
int psx_lobby_local_wire_slot(void);
int psx_lobby_move_member(const char *player_id, int seat);
int psx_lobby_set_match_caps(const void *caps);
int psx_lobby_member_latency_ms(int index);
int psx_lobby_send_server_chat(const char *text);
int psx_lobby_send_signal(const char *to_player_id, const char *payload);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_send_chat(const char *text);
int psx_lobby_seat_move_self(int seat);
int psx_lobby_seat_swap_request(int seat);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_request_start(void);

/* ---- queries: 0 -------------------------------------------------------- */
int psx_lobby_connected(void);
int psx_lobby_connecting(void);
int psx_lobby_list_count(void);
int psx_lobby_list_get(int index, void *out);
int psx_lobby_allow_spectators_pref(void);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_member_count(void);
int psx_lobby_member_get(int index, void *out);
int psx_lobby_server_chat_count(void);
int psx_lobby_server_chat_get(int index, char *text, size_t size);
int psx_lobby_member_is_host(int index);
int psx_lobby_poll_signal(char *from_player_id, size_t id_size, char *payload, size_t payload_size);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_seat_swap_incoming(void);
int psx_lobby_seat_swap_outgoing(void);
int psx_lobby_chat_count(void);
int psx_lobby_chat_get(int index, char *text, size_t size);
int psx_lobby_launch_pending(void);

/* ---- settings and clean-up: nothing ------------------------------------ */
void psx_lobby_clear_launch_pending(void);
void psx_lobby_disconnect(void);
void psx_lobby_set_display_name(const char *name);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char *game_id, const char *version);
void psx_lobby_set_max_slots(int slots);
void psx_lobby_set_allow_spectators(int allow);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int accept);
void psx_lobby_set_bios_offer(const void *offer);
void psx_lobby_set_memcard_offer(const void *offer);
void psx_lobby_seat_swap_clear(void);
void psx_lobby_chat_clear(void);

#ifdef __cplusplus
}
#endif

#endif
