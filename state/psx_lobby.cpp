/* psx_lobby.cpp: the lobby client's answers without a transport: there
** is no lobby to connect to, so operations fail (-1) and queries find
** nothing. */
#include "state/psx_lobby.h"

#include <stdlib.h>
#include <string.h>

// Serves the lobby interface with fixed answers and keeps no changing state, so calls need no
// order and may be repeated. Most arguments are ignored; the exceptions are the seat check and the
// buffer that receives the BIOS name. The server address can come from the environment. Record
// getters lend pointers to constant static arrays, which callers must neither write nor free.
#define RECORD_BYTES 256

/* The records' layouts belong to the absent transport; zeros read as empty. */
static const uint8_t k_join_info[RECORD_BYTES] = {0};
static const uint8_t k_match_caps[RECORD_BYTES] = {0};
static const uint8_t k_turn_credentials[RECORD_BYTES] = {0};
static const uint8_t k_bios_offer[RECORD_BYTES] = {0};
static const uint8_t k_memcard_offer[RECORD_BYTES] = {0};

const char *psx_lobby_default_url(void)
{
    // Looked up on every call. The returned string may belong to the environment, so a later
    // change to that variable can invalidate it; copy it if it must last.
    const char *url = getenv("PSX_NET_LOBBY_URL");
    return url && url[0] ? url : PSX_LOBBY_DEFAULT_URL;
}

const char *psx_lobby_game_version(void)
{
    // Independent of psx_lobby_set_game_identity, which discards the version it receives.
    return "v1.1.1-rc1";
}

int psx_lobby_seat_valid(uint32_t seat)
{
    // Seats 0 to 7 pass. The parameter is unsigned, so -1 converts to a huge number and is
    // refused.
    return seat < PSX_LOBBY_SEAT_COUNT;
}

int psx_lobby_spectator_slot_base(void)
{
    // The base of 64 lies well above the eight player seats, so the two ranges do not overlap.
    return PSX_LOBBY_SPECTATOR_SLOT_BASE;
}

int psx_lobby_settle_session_bios(char *buf, size_t len)
{
    static const char k_bios[] = "openbios";
    // sizeof counts the terminator: eight letters make 9 bytes, so a length of 8 fails and 9
    // succeeds. On failure the buffer is untouched.
    if (!buf || len < sizeof k_bios)
        return -1;
    memcpy(buf, k_bios, sizeof k_bios);
    return 0;
}

const void *psx_lobby_join_info(void)
{
    // The untyped pointer covers RECORD_BYTES, so a caller must not read more than 256 bytes
    // through it.
    return k_join_info;
}

const void *psx_lobby_match_caps(void)
{
    return k_match_caps;
}

const void *psx_lobby_turn_credentials(void)
{
    return k_turn_credentials;
}

const void *psx_lobby_bios_offer(void)
{
    return k_bios_offer;
}

const void *psx_lobby_memcard_offer(void)
{
    return k_memcard_offer;
}

// The fingerprint is not stored, so psx_lobby_disc_fp does not reflect it.
void psx_lobby_set_disc_fp(const char *fingerprint)
{
    (void)fingerprint;
}

void psx_lobby_pump(void) {}

const char *psx_lobby_display_name(void)
{
    return "";
}

const char *psx_lobby_player_id(void)
{
    return "";
}

const char *psx_lobby_host_player_id(void)
{
    return "";
}

const char *psx_lobby_disc_fp(void)
{
    return "";
}

int psx_lobby_set_ready(const void *ready)
{
    (void)ready;
    // The request changes nothing: psx_lobby_local_ready still answers 0 afterwards.
    return -1;
}

int psx_lobby_connect(const char *url)
{
    (void)url;
    // The address is not read and no connection attempt begins, so psx_lobby_connecting stays 0
    // too.
    return -1;
}

int psx_lobby_create(const char *name)
{
    (void)name;
    return -1;
}

int psx_lobby_join(const char *lobby_id)
{
    (void)lobby_id;
    return -1;
}

int psx_lobby_leave(void)
{
    return -1;
}

int psx_lobby_kick(const char *player_id)
{
    (void)player_id;
    return -1;
}

int psx_lobby_spectator_slot(void)
{
    // Negative, so it cannot be confused with a player seat or with a slot from the spectator base
    // upward.
    return -1;
}

int psx_lobby_local_wire_slot(void)
{
    return -1;
}

int psx_lobby_move_member(const char *player_id, int seat)
{
    (void)player_id;
    (void)seat;
    return -1;
}

int psx_lobby_set_match_caps(const void *caps)
{
    (void)caps;
    return -1;
}

int psx_lobby_member_latency_ms(int index)
{
    (void)index;
    // Not a duration: callers must check for a negative value before showing or averaging it.
    return -1;
}

int psx_lobby_send_server_chat(const char *text)
{
    (void)text;
    return -1;
}

int psx_lobby_send_signal(const char *to_player_id, const char *payload)
{
    (void)to_player_id;
    (void)payload;
    return -1;
}

int psx_lobby_request_turn_credentials(void)
{
    return -1;
}

int psx_lobby_send_chat(const char *text)
{
    (void)text;
    return -1;
}

int psx_lobby_seat_move_self(int seat)
{
    (void)seat;
    return -1;
}

int psx_lobby_seat_swap_request(int seat)
{
    (void)seat;
    return -1;
}

int psx_lobby_seat_swap_respond(int accept)
{
    (void)accept;
    return -1;
}

int psx_lobby_request_start(void)
{
    return -1;
}

int psx_lobby_connected(void)
{
    return 0;
}

int psx_lobby_connecting(void)
{
    return 0;
}

int psx_lobby_list_count(void)
{
    return 0;
}

int psx_lobby_list_get(int index, void *out)
{
    (void)index;
    (void)out;
    // out is left as it was, so its contents mean nothing after a 0. A loop bounded by
    // psx_lobby_list_count does not get here.
    return 0;
}

int psx_lobby_allow_spectators_pref(void)
{
    return 0;
}

int psx_lobby_allow_spectators(void)
{
    return 0;
}

int psx_lobby_max_spectators(void)
{
    return 0;
}

int psx_lobby_spectator_count(void)
{
    return 0;
}

int psx_lobby_local_is_spectator(void)
{
    return 0;
}

int psx_lobby_in_lobby(void)
{
    return 0;
}

int psx_lobby_is_host(void)
{
    return 0;
}

int psx_lobby_member_count(void)
{
    return 0;
}

int psx_lobby_member_get(int index, void *out)
{
    (void)index;
    (void)out;
    // As with the list, the caller's record is not filled or cleared.
    return 0;
}

int psx_lobby_server_chat_count(void)
{
    return 0;
}

int psx_lobby_server_chat_get(int index, char *text, size_t size)
{
    (void)index;
    (void)text;
    (void)size;
    // The text buffer is not even terminated, so it must not be printed after a 0.
    return 0;
}

int psx_lobby_member_is_host(int index)
{
    (void)index;
    return 0;
}

int psx_lobby_poll_signal(char *from_player_id, size_t id_size, char *payload, size_t payload_size)
{
    (void)from_player_id;
    (void)id_size;
    (void)payload;
    (void)payload_size;
    // Zero ends a loop that drains signals at its first test; neither buffer has been written.
    return 0;
}

int psx_lobby_local_ready(void)
{
    return 0;
}

int psx_lobby_all_ready(void)
{
    // An empty lobby does not count as ready, although psx_lobby_member_count is 0 and no member
    // is holding it up.
    return 0;
}

int psx_lobby_seat_swap_incoming(void)
{
    return 0;
}

int psx_lobby_seat_swap_outgoing(void)
{
    return 0;
}

int psx_lobby_chat_count(void)
{
    return 0;
}

int psx_lobby_chat_get(int index, char *text, size_t size)
{
    (void)index;
    (void)text;
    (void)size;
    return 0;
}

int psx_lobby_launch_pending(void)
{
    // Constant, so psx_lobby_clear_launch_pending has no flag to reset.
    return 0;
}

void psx_lobby_clear_launch_pending(void) {}

// May be called without an earlier connect, and more than once.
void psx_lobby_disconnect(void) {}

void psx_lobby_set_display_name(const char *name)
{
    (void)name;
}

void psx_lobby_request_list(void) {}

void psx_lobby_set_game_identity(const char *game_id, const char *version)
{
    (void)game_id;
    (void)version;
}

void psx_lobby_set_max_slots(int slots)
{
    (void)slots;
}

// The choice is not remembered; psx_lobby_allow_spectators and its preference query both stay 0.
void psx_lobby_set_allow_spectators(int allow)
{
    (void)allow;
}

void psx_lobby_resume_waiting_room_rtt(void) {}

void psx_lobby_clear_signals(void) {}

void psx_lobby_set_ice_signal_accept(int accept)
{
    (void)accept;
}

// The offer is neither copied nor retained, so the caller may release it at once, and
// psx_lobby_bios_offer still returns the constant record.
void psx_lobby_set_bios_offer(const void *offer)
{
    (void)offer;
}

void psx_lobby_set_memcard_offer(const void *offer)
{
    (void)offer;
}

void psx_lobby_seat_swap_clear(void) {}

// psx_lobby_chat_count is 0 before and after, so there are no messages to drop.
void psx_lobby_chat_clear(void) {}
