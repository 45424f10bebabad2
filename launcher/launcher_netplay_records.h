/* launcher_netplay_records.h: the netplay callback table's slots and the
** records its callbacks fill, as a host that offers netplay builds them.
** The host's netplay client does every piece of network work; the lobby
** screens only call slots from the UI thread and draw what comes back. A
** null slot is not offered: the screens skip an action whose slot is null
** and read a missing query as 0.
**
** Every callback takes the table's user pointer (slot 0) first; the
** arguments listed here follow it. Records keep the rules of
** launcher_records.h: plain data, 32-bit integers and flags, texts always
** terminated; the launcher zero-fills a record before handing it to a
** callback. Texts in records come from other players (names, chat, lobby
** names, country codes, mod names): the screens draw them as text only.
** The field order is part of the interface: never reorder or insert. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_NETPLAY_RECORDS_H
#define KORVANE_LAUNCHER_LAUNCHER_NETPLAY_RECORDS_H

#include <stdint.h>

#include "launcher/launcher_records.h"
#include "mods/launcher_mod_provider.h" /* the id and version widths of mod records */
#include "state/netplay_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TELVAR_LAUNCHER_NETPLAY_SEATS 8      /* player seats of a lobby */
#define TELVAR_LAUNCHER_NETPLAY_SPECTATORS 4 /* spectator seats the screens show */
#define TELVAR_LAUNCHER_NETPLAY_ADDRESSES 8  /* host addresses asked for */

/* One lobby of the server's list, or a LAN or direct-IP lobby, whose id is
** "lan:" and its address. */
typedef struct TelvarLauncherCNetplayLobby {
    char id[40];
    char name[160];
    int32_t players;     /* seated */
    int32_t max_players; /* seats */
    int32_t locked;      /* a password is asked */
    int32_t latency_ms;  /* to the lobby's host and back; negative: not measured */
    int32_t kind;        /* 1: two linked consoles, else standard */
    char country[4];     /* the host's two-letter code */
    int32_t spectators_allowed;
    int32_t spectator_capacity;
    int32_t spectators; /* present */
} TelvarLauncherCNetplayLobby;

/* One player on the lobby server for this game. */
typedef struct TelvarLauncherCNetplayOnlinePlayer {
    char name[64];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_self;
} TelvarLauncherCNetplayOnlinePlayer;

/* One address a hosted lobby may be advertised under. */
typedef struct TelvarLauncherCNetplayAddress {
    char address[64];
    char label[64]; /* the adapter, or "Local network" */
} TelvarLauncherCNetplayAddress;

/* The host's match launch: a ready launch has a non-zero first word
** (`enabled`); the launcher copies the record unchanged into the settings'
** netplay_config, through which the host receives it on Play. */
typedef PsxNetplayConfig TelvarLauncherCNetplayLaunch;

/* One member of the joined lobby: TelvarLauncherCNetplayMember of
** launcher_records.h. */

/* One chat line of the lobby or the server chat. */
typedef struct TelvarLauncherCNetplayChatLine {
    char sender[64];
    char text[256];
    int32_t own;    /* said by the local player */
    int32_t system; /* a notice without a sender */
    int32_t sequence;
} TelvarLauncherCNetplayChatLine;

/* One entry of the hosting player's mod plan. The id and the version are
** as wide as the mod framework's own records, so no entry's identity is
** ever cut into another package's. */
typedef struct TelvarLauncherCNetplayMod {
    char id[TELVAR_LAUNCHER_MOD_ID_BYTES];
    char version[TELVAR_LAUNCHER_MOD_VERSION_BYTES];
    char name[64];
    int32_t installed;
    char issue[96]; /* why the local copy cannot be used */
    int32_t builtin; /* ships with the game */
    char host_runs[192]; /* lines naming what the host runs */
} TelvarLauncherCNetplayMod;

/* ---- Slots ------------------------------------------------------------------
** Index: arguments after the user pointer -> result. Results of actions are
** 0 for success unless said otherwise; queries answer non-zero for yes. */
enum {
    TELVAR_NP_USER = 0,
    TELVAR_NP_LOBBY_SERVER_URL = 1,     /* -> const char * */
    TELVAR_NP_SET_LOBBY_SERVER_URL = 2, /* (url) */
    TELVAR_NP_CONNECT_SERVER = 3,
    TELVAR_NP_IS_CONNECTED = 4,
    TELVAR_NP_PUMP = 5, /* once per frame while the Netplay or Lobby view shows */
    TELVAR_NP_SET_PLAYER_NAME = 6,     /* (name) */
    TELVAR_NP_DEFAULT_PLAYER_NAME = 7, /* -> const char * */
    TELVAR_NP_REQUEST_LOBBY_LIST = 8,
    TELVAR_NP_LOBBY_COUNT = 9,
    TELVAR_NP_LOBBY_AT = 10,       /* (index, Lobby *) -> non-zero when filled */
    TELVAR_NP_LOCAL_ADDRESS = 11,  /* (char out[64], 64) -> non-zero when written */
    TELVAR_NP_PUBLIC_ADDRESS = 12, /* (char out[64], 64) -> non-zero when written */
    /* (name, "address:port", password, settings, lan_only, max_players):
    ** 0 created, -4 the port is in use. */
    TELVAR_NP_CREATE_LOBBY = 13,
    /* (Lobby *, password, local "address:port"): 0 joined, -2 wrong
    ** password, -3 no LAN or direct lobby at that address. */
    TELVAR_NP_JOIN_LOBBY = 14,
    TELVAR_NP_LEAVE_LOBBY = 15, /* (0) */
    TELVAR_NP_IN_LOBBY = 16,
    TELVAR_NP_IS_HOST = 17,
    TELVAR_NP_MEMBER_COUNT = 18,
    TELVAR_NP_MEMBER_AT = 19,  /* (index, Member *) -> non-zero when filled */
    TELVAR_NP_MOVE_MEMBER = 20, /* (from seat, to seat) */
    TELVAR_NP_SET_MODS_COMPLETE = 23, /* (flag) */
    TELVAR_NP_START_MATCH = 24,       /* (settings) */
    TELVAR_NP_LAUNCH_PENDING = 25,
    TELVAR_NP_LAUNCH_TAKEN = 26,
    TELVAR_NP_TAKE_LAUNCH = 27,     /* (Launch *) -> non-zero when filled */
    TELVAR_NP_HOST_ADDRESS_AT = 28, /* (index, Address *) -> non-zero when filled */
    TELVAR_NP_KICK = 29,            /* (seat) */
    TELVAR_NP_LAST_ERROR = 30,      /* -> const char * code, or null */
    TELVAR_NP_CLEAR_ERROR = 31,
    TELVAR_NP_CURRENT_INPUT_DELAY = 32,
    TELVAR_NP_SET_INPUT_DELAY = 33, /* (frames 2..20) */
    TELVAR_NP_SEAT_COUNT = 36,
    TELVAR_NP_ROLLBACK_MODE = 39,
    TELVAR_NP_SET_ROLLBACK_MODE = 40, /* (flag) */
    TELVAR_NP_CURRENT_INPUT_PREDICTION = 41,
    TELVAR_NP_SET_INPUT_PREDICTION = 42, /* (frames 2..16) */
    TELVAR_NP_MATCH_MULTITAP_ANALOG = 43,
    TELVAR_NP_SET_MATCH_MULTITAP_ANALOG = 44, /* (flag) */
    TELVAR_NP_IS_CONNECTING = 45,
    TELVAR_NP_CANCEL_MOD_DOWNLOAD = 50,
    TELVAR_NP_MOD_DOWNLOAD_PROGRESS = 51, /* 0..99 while downloading */
    TELVAR_NP_MOD_TRANSFER_ERROR = 52,    /* (char out[256], 256) -> non-zero when written */
    TELVAR_NP_LINK_MODE_OFFERED = 53,
    TELVAR_NP_LOBBY_KIND = 54,     /* 1: two linked consoles */
    TELVAR_NP_SET_LOBBY_KIND = 55, /* (0 or 1) */
    TELVAR_NP_PUBLISH_MOD_PLAN = 56,
    TELVAR_NP_LOBBY_MOD_COUNT = 57,
    TELVAR_NP_LOBBY_MOD_AT = 58, /* (index, Mod *) -> non-zero when filled */
    TELVAR_NP_MISSING_MOD_COUNT = 59,
    TELVAR_NP_DOWNLOAD_ALL_MODS = 60, /* non-zero: did not start */
    TELVAR_NP_CAN_DOWNLOAD_MODS = 61,
    TELVAR_NP_DOWNLOAD_MOD = 62,       /* (index): 0 started, -2 already downloading */
    TELVAR_NP_MOD_DOWNLOAD_STATE = 63, /* (index): -2 failed, 0..99 downloading, 100 or more idle */
    TELVAR_NP_REQUEST_SEAT = 64,       /* (seat): non-zero refused */
    TELVAR_NP_REQUEST_SWAP = 65,       /* (seat): non-zero refused */
    TELVAR_NP_INCOMING_SWAP = 66, /* (char name[64], 64, int32_t *seat) -> non-zero while a request waits */
    TELVAR_NP_ANSWER_SWAP = 67,   /* (1 accept, 0 decline) */
    TELVAR_NP_SWAP_STATE = 68,    /* own request: 1 waiting, -1 declined, 2 done */
    TELVAR_NP_CLEAR_SWAP_STATE = 69,
    TELVAR_NP_SPECTATORS_ALLOWED = 70,
    TELVAR_NP_SET_SPECTATORS_ALLOWED = 71, /* (flag) */
    TELVAR_NP_SPECTATORS_ENABLED = 72,
    TELVAR_NP_SPECTATOR_CAPACITY = 73,
    TELVAR_NP_SPECTATOR_BASE_SEAT = 76, /* (0, seat count) */
    TELVAR_NP_SET_MEMCARD_OFFER = 77,   /* (local offer value, offer: -1 keep, 0 off, 1 on) */
    TELVAR_NP_MEMCARD_SUPPORTED = 78,
    TELVAR_NP_ALLOW_GUEST_MEMCARD = 79, /* (flag) */
    TELVAR_NP_LOBBY_CHAT_SEND = 80,     /* (text): non-zero failed */
    TELVAR_NP_LOBBY_CHAT_COUNT = 81,
    TELVAR_NP_LOBBY_CHAT_LINE = 82, /* (index, ChatLine *) -> non-zero when filled */
    TELVAR_NP_HOST_MAY_SPECTATE = 83,
    TELVAR_NP_ONLINE_COUNT = 84,
    TELVAR_NP_ONLINE_PLAYER_AT = 85, /* (index, OnlinePlayer *) -> non-zero when filled */
    TELVAR_NP_SERVER_CHAT_SEND = 86, /* (text): non-zero failed */
    TELVAR_NP_SERVER_CHAT_COUNT = 87,
    TELVAR_NP_SERVER_CHAT_LINE = 88, /* (index, ChatLine *) -> non-zero when filled */
    TELVAR_NP_NAME_REJECTED = 89,    /* (name): non-zero when the server refuses it */
};

/* The callback shapes, by slot. */
typedef int32_t (*TelvarNpQueryFn)(void *user);          /* 4, 9, 16, 17, 18, 25, 32, 36, 39, ... */
typedef void (*TelvarNpActionFn)(void *user);            /* 3, 5, 8, 26, 31, 50, 56, 69 */
typedef void (*TelvarNpSetFn)(void *user, int32_t value); /* 23, 33, 40, 42, 44, 55, 67, 71, 79 */
typedef int32_t (*TelvarNpSeatFn)(void *user, int32_t seat); /* 62, 63, 64, 65 */
typedef void (*TelvarNpSeatActionFn)(void *user, int32_t seat); /* 15, 29 */
typedef const char *(*TelvarNpTextFn)(void *user);       /* 1, 7, 30 */
typedef void (*TelvarNpSetTextFn)(void *user, const char *text); /* 2, 6 */
typedef int32_t (*TelvarNpSendTextFn)(void *user, const char *text); /* 80, 86, 89 */
typedef int32_t (*TelvarNpAddressFn)(void *user, char *out, int32_t capacity); /* 11, 12, 52 */
typedef int32_t (*TelvarNpLobbyAtFn)(void *user, int32_t index, TelvarLauncherCNetplayLobby *out);
typedef int32_t (*TelvarNpCreateLobbyFn)(void *user, const char *name, const char *endpoint, const char *password,
                                         const struct TelvarLauncherCSettings *settings, int32_t lan_only,
                                         int32_t max_players);
typedef int32_t (*TelvarNpJoinLobbyFn)(void *user, const TelvarLauncherCNetplayLobby *lobby, const char *password,
                                       const char *bind_endpoint);
typedef int32_t (*TelvarNpMemberAtFn)(void *user, int32_t index, TelvarLauncherCNetplayMember *out);
typedef int32_t (*TelvarNpMoveMemberFn)(void *user, int32_t from_seat, int32_t to_seat);
typedef int32_t (*TelvarNpStartMatchFn)(void *user, const struct TelvarLauncherCSettings *settings);
typedef int32_t (*TelvarNpTakeLaunchFn)(void *user, TelvarLauncherCNetplayLaunch *out);
typedef int32_t (*TelvarNpHostAddressAtFn)(void *user, int32_t index, TelvarLauncherCNetplayAddress *out);
typedef int32_t (*TelvarNpModAtFn)(void *user, int32_t index, TelvarLauncherCNetplayMod *out);
typedef int32_t (*TelvarNpIncomingSwapFn)(void *user, char *name, int32_t capacity, int32_t *seat);
typedef int32_t (*TelvarNpSpectatorBaseFn)(void *user, int32_t zero, int32_t seat_count);
typedef void (*TelvarNpMemcardOfferFn)(void *user, int32_t local_offer, int32_t offer);
typedef int32_t (*TelvarNpChatLineFn)(void *user, int32_t index, TelvarLauncherCNetplayChatLine *out);
typedef int32_t (*TelvarNpOnlinePlayerAtFn)(void *user, int32_t index, TelvarLauncherCNetplayOnlinePlayer *out);

#ifdef __cplusplus
}
#endif

#endif
