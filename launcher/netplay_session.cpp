// netplay_session.cpp: the routines the Netplay and Lobby views share:
// connecting and listing, the host's advertised address, joining a listed
// lobby, taking a ready match launch and the lobby header's mod summary.
// Each reads the client's answers fresh; the model keeps only what the
// player typed or chose and the lines the screens show.
#include "launcher/netplay_internal.h"

#include "launcher/launcher_udp_port.h"
#include "mods/launcher_mod_provider.h"

#include <cstring>

namespace {

// Has to begin with "Connecting": follow_connection recognises the line by that word when it
// clears or replaces it.
const char kConnecting[] = "Connecting to lobby server\xE2\x80\xA6";

bool have_address(const LauncherModel *m, const char *address)
{
    for (int i = 0; i < m->host_address_count; i++)
        if (std::strcmp(m->host_addresses[i].address, address) == 0)
            return true;
    return false;
}

// Does no bounds check. np_refresh_host_ip keeps the count in range by starting from 0 and adding
// at most one entry per index, or the single local address when there were none.
void add_address(LauncherModel *m, const char *address, const char *label)
{
    TelvarLauncherCNetplayAddress &slot = m->host_addresses[m->host_address_count++];
    np_copy(slot.address, sizeof slot.address, address);
    np_copy(slot.label, sizeof slot.label, label);
}

// After a join: a "lan:" lobby is a direct one at the address after it.
void joined(LauncherModel *m, const char *id, int lobby_seats)
{
    if (np_starts_with(id, "lan:")) {
        m->direct_lobby = true;
        np_copy(m->direct_lobby_address, sizeof m->direct_lobby_address, id + 4);
    } else {
        // Cleared so that an address from an earlier direct lobby does not linger.
        m->direct_lobby = false;
        m->direct_lobby_address[0] = '\0';
    }
    // A seat count of 0 or 1 is no use for a match, so the game's own limit replaces it; 4 stays
    // 4.
    m->lobby_max_players = lobby_seats > 1 ? lobby_seats : np_game_seat_limit(m);
}

}  // namespace

void np_connect_and_list(LauncherModel *m)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb == nullptr)
        return;
    // The name is handed over before connecting; an empty one is not sent.
    if (m->settings.nickname[0] != '\0')
        np_set_text(cb, TELVAR_NP_SET_PLAYER_NAME, m->settings.nickname);
    const bool connected = np_ask(cb, TELVAR_NP_IS_CONNECTED) != 0;
    // When connected, already connecting, or without a connect slot, only the list is requested,
    // so a running attempt is not started twice. An established connection returns before the
    // "Connecting" line is written.
    if (np_ask(cb, TELVAR_NP_IS_CONNECTING) != 0 || !np_has(cb, TELVAR_NP_CONNECT_SERVER) || connected) {
        np_do(cb, TELVAR_NP_REQUEST_LOBBY_LIST);
        m->lobby_joined = true;
        if (connected)
            return;
    } else {
        np_do(cb, TELVAR_NP_CONNECT_SERVER);
        np_do(cb, TELVAR_NP_REQUEST_LOBBY_LIST);
        m->lobby_joined = true;
    }
    np_copy(m->netplay_status, sizeof m->netplay_status, kConnecting);
}

// Rebuilds the address list from scratch, then picks the one to advertise: the preferred address
// if this machine still has it, otherwise the first.
void np_refresh_host_ip(LauncherModel *m)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb == nullptr)
        return;
    m->host_address_count = 0;
    if (auto at = np_fn<TelvarNpHostAddressAtFn>(cb, TELVAR_NP_HOST_ADDRESS_AT)) {
        for (int i = 0; i < TELVAR_LAUNCHER_NETPLAY_ADDRESSES; i++) {
            TelvarLauncherCNetplayAddress a;
            std::memset(&a, 0, sizeof a);
            // The first index with no answer ends the list, while empty or repeated addresses are
            // merely skipped: A, B, A becomes A, B.
            if (at(np_user(cb), i, &a) == 0)
                break;
            a.address[sizeof a.address - 1] = '\0';
            a.label[sizeof a.label - 1] = '\0';
            if (a.address[0] == '\0' || have_address(m, a.address))
                continue;
            add_address(m, a.address, a.label);
        }
    }
    // The single local address is asked for only when the list gave nothing.
    if (m->host_address_count == 0) {
        if (auto local = np_fn<TelvarNpAddressFn>(cb, TELVAR_NP_LOCAL_ADDRESS)) {
            char address[64] = {};
            if (local(np_user(cb), address, sizeof address) != 0) {
                address[sizeof address - 1] = '\0';
                if (address[0] != '\0')
                    add_address(m, address, "Local network");
            }
        }
    }
    // preferred_ip is left alone here, so a later refresh can still find the player's choice once
    // addresses are back.
    if (m->host_address_count == 0) {
        np_copy(m->host_ip_text, sizeof m->host_ip_text, "Unavailable");
        return;
    }
    const char *wanted = m->preferred_ip[0] != '\0' ? m->preferred_ip : m->host_ip_text;
    const TelvarLauncherCNetplayAddress *chosen = &m->host_addresses[0];
    for (int i = 0; i < m->host_address_count; i++)
        if (std::strcmp(m->host_addresses[i].address, wanted) == 0) {
            chosen = &m->host_addresses[i];
            break;
        }
    char address[64];
    np_copy(address, sizeof address, chosen->address);
    np_copy(m->host_ip_text, sizeof m->host_ip_text, address);
    // The pick is written back even when it is only the first entry, so a preferred address that
    // is gone gets replaced, and the next save stores the new one.
    np_copy(m->preferred_ip, sizeof m->preferred_ip, address);
}

void np_join_selected(LauncherModel *m)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb == nullptr)
        return;
    if (m->selected_lobby < 0) {
        np_copy(m->netplay_status, sizeof m->netplay_status, "Select a lobby from the server list.");
        return;
    }
    TelvarLauncherCNetplayLobby lobby;
    std::memset(&lobby, 0, sizeof lobby);
    auto lobby_at = np_fn<TelvarNpLobbyAtFn>(cb, TELVAR_NP_LOBBY_AT);
    // The lobby is fetched again at the moment of joining, as the list may have changed since the
    // row was drawn.
    if (lobby_at == nullptr || lobby_at(np_user(cb), m->selected_lobby, &lobby) == 0) {
        np_copy(m->netplay_status, sizeof m->netplay_status, "Selected lobby is no longer available.");
        return;
    }
    lobby.id[sizeof lobby.id - 1] = '\0';
    // A locked lobby is not joined here: the password prompt opens and this attempt ends, with any
    // earlier password wiped.
    if (lobby.locked) {
        m->join_password[0] = '\0';
        m->join_password_open = true;
        return;
    }
    auto join = np_fn<TelvarNpJoinLobbyFn>(cb, TELVAR_NP_JOIN_LOBBY);
    if (join == nullptr)
        return;
    char bind[32];
    // The local UDP port is prepared only after the other checks have passed, and without one no
    // join is sent.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        np_copy(m->netplay_status, sizeof m->netplay_status, "No free UDP port near 7778. Try again.");
        return;
    }
    // Only a result of 0 records the lobby in the model; -3 has its own message and other values
    // share the general one.
    const int result = join(np_user(cb), &lobby, "", bind);
    if (result == 0)
        joined(m, lobby.id, lobby.max_players);
    else if (result == -3)
        np_copy(m->netplay_status, sizeof m->netplay_status,
                "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    else
        np_copy(m->netplay_status, sizeof m->netplay_status, "Could not join lobby.");
}

// Lets code outside this file record a join in the same way as np_join_selected does.
void np_note_joined(LauncherModel *m, const char *id, int lobby_seats) { joined(m, id, lobby_seats); }

void np_try_launch(LauncherModel *m)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    auto take = np_fn<TelvarNpTakeLaunchFn>(cb, TELVAR_NP_TAKE_LAUNCH);
    if (take == nullptr)
        return;
    TelvarLauncherCNetplayLaunch launch;
    std::memset(&launch, 0, sizeof launch);
    // Nothing is started when there is no launch to take or the one received is not enabled.
    if (take(np_user(cb), &launch) == 0 || launch.enabled == 0)
        return;
    const TelvarLauncherCModProvider *mods = m->mod_provider;
    // Mods are applied before the launch is accepted. Without a provider or its commit_netplay
    // this step is skipped; an answer of 0 is a failure.
    if (mods != nullptr && mods->commit_netplay != nullptr &&
        mods->commit_netplay(mods->user, launcher_model_rom_path(m)) == 0) {
        const char *why = mods->error != nullptr ? mods->error(mods->user) : nullptr;
        np_copy(m->mod_status, sizeof m->mod_status,
                why != nullptr && why[0] != '\0' ? why : "The mod operation failed.");
        np_format(m->netplay_status, sizeof m->netplay_status, "Cannot start: %s",
                  m->mod_status[0] != '\0' ? m->mod_status
                                               : "this lobby's mods could not be applied on this machine.");
        // Leaves before LAUNCH_TAKEN is sent and the exit code is set, so the launcher stays open
        // with the reason on its status line.
        return;
    }
    // The match configuration is stored before the exit code asks the launcher to leave and play.
    m->settings.netplay_config = launch;
    np_do(cb, TELVAR_NP_LAUNCH_TAKEN);
    m->exit_code = LAUNCHER_EXIT_PLAY;
}

// Counts the enabled features but keeps only the first one's name. A null model or an incomplete
// provider counts as no mods.
bool np_lobby_mods_summary(const LauncherModel *m, char *out, size_t capacity)
{
    const TelvarLauncherCModProvider *mods = m != nullptr ? m->mod_provider : nullptr;
    int enabled = 0;
    char first[128] = {};
    if (mods != nullptr && mods->feature_count != nullptr && mods->feature_get != nullptr) {
        const int count = mods->feature_count(mods->user);
        for (int i = 0; i < count; i++) {
            TelvarLauncherCModFeature f;
            std::memset(&f, 0, sizeof f);
            if (mods->feature_get(mods->user, i, &f) == 0 || f.enabled == 0)
                continue;
            // The test sees the count before it is raised, so only the first enabled feature
            // copies its name.
            if (enabled++ == 0) {
                f.name[sizeof f.name - 1] = '\0';
                np_copy(first, sizeof first, f.name);
            }
        }
    }
    char summary[192];
    if (enabled == 0)
        np_copy(summary, sizeof summary, "Mods: vanilla match");
    else if (enabled == 1)
        np_format(summary, sizeof summary, "Mods: %s", first);
    else
        np_format(summary, sizeof summary, "Mods: %s +%d more", first, enabled - 1);
    // Three enabled features, the first named "Widescreen", give "Mods: Widescreen +2 more".
    np_copy(out, capacity, summary);
    return true;
}
