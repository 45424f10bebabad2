// netplay_host_modal.cpp: "Host Lobby": the new lobby's name, type, seats,
// spectators, reach (server or LAN/direct only), advertised address, port
// and password, and Create Lobby, which checks the name and the port and
// hands the match settings to the client before it creates the lobby.
// The popup is open while host_modal_reopen is set (a refused lobby name
// raises it again); its own status line lives only while it is open.
#include "launcher/netplay_internal.h"

#include "launcher/launcher_modals.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/launcher_widgets.h"

#include <cstring>

namespace {

// Draws the Host Lobby modal and turns its fields into one create call on the client's callback
// table. The rows write straight into the model each frame, except lobby type and spectators,
// which go to the client as soon as they are changed. create_lobby reads the fields together once
// the port, the address and the disc have passed. Refusals it reports go to this buffer, shown at
// the bottom of the modal, except a refused name, which goes to host_modal_error under the name
// field. The buffer is shared by the whole process and is emptied whenever the modal is found
// closed.
char s_host_create_status[160];

const char kLinkedKind[] = "RER-Izar \xE2\x80\x94 2 consoles, 4 players";
const char kStandardKind[] = "Standard \xE2\x80\x94 1 console, 2 players";

// The seats the new lobby may have, 2..bound.
int clamp_seats(int seats, int bound) { return seats <= 1 ? 2 : seats > bound ? bound : seats; }

bool port_ready(const LauncherModel *m) { return np_port_text_valid(m->host_port); }

bool address_ready(const LauncherModel *m)
{
    // The address field also carries these two placeholder texts, so they are ruled out by exact
    // comparison. If their wording changes where they are written, it must change here too, or a
    // placeholder would pass as an address.
    return m->host_ip_text[0] != '\0' && std::strcmp(m->host_ip_text, "Unavailable") != 0 &&
           std::strcmp(m->host_ip_text, "Detecting...") != 0;
}

void status(const char *text) { np_copy(s_host_create_status, sizeof s_host_create_status, text); }

// Both wordings name the port as typed.
void port_message(bool lan_wording, const char *port)
{
    if (lan_wording)
        np_format(s_host_create_status, sizeof s_host_create_status,
                  "Port %s is already in use. Choose a different port for this LAN lobby.", port);
    else
        np_format(s_host_create_status, sizeof s_host_create_status, "No free UDP port near %s. Try again.", port);
}

// Gives a pointer into endpoint, not a copy: "host:7779" gives "7779", and a text without a colon
// comes back whole.
const char *after_last_colon(const char *endpoint)
{
    const char *colon = std::strrchr(endpoint, ':');
    return colon != nullptr ? colon + 1 : endpoint;
}

void lobby_kind_row(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb)
{
    text_coloured(t.text_dim, "Lobby Type");
    // The client holds the lobby type, not the model. It is asked again after each change, so the
    // row shows what the client took and not what was clicked. Only 1 means the linked type; any
    // other answer is treated as standard.
    int kind = np_ask(cb, TELVAR_NP_LOBBY_KIND);
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo("##host_lobby_kind", kind == 1 ? kLinkedKind : kStandardKind)) {
        if (ImGui::Selectable(kStandardKind, kind != 1)) {
            np_set(cb, TELVAR_NP_SET_LOBBY_KIND, 0);
            kind = np_ask(cb, TELVAR_NP_LOBBY_KIND);
        }
        if (ImGui::Selectable(kLinkedKind, kind == 1)) {
            np_set(cb, TELVAR_NP_SET_LOBBY_KIND, 1);
            kind = np_ask(cb, TELVAR_NP_LOBBY_KIND);
        }
        ImGui::EndCombo();
    }
    if (kind == 1) {
        ImGui::SameLine();
        text_coloured(t.text_dim, "P1/P2 on console A, P3/P4 on console B");
        // Written every frame, so the lobby type overrides any earlier seat choice.
        // max_players_row runs next and still cuts this to the game's limit.
        m->host_max_players = 4;
    } else {
        m->host_max_players = 2;
    }
}

void max_players_row(LauncherModel *m, const LauncherTheme &t, bool kind_offered, int kind)
{
    const int bound = np_game_seat_limit(m);
    // When the client offers lobby types, the type decides the seats, so the list is locked even
    // for a game with more than two players.
    const bool locked = m->max_players <= 2 || kind_offered;
    // Brings a stale or unset count into range before it is shown: 0 becomes 2, and 4 under a
    // limit of 2 becomes 2.
    m->host_max_players = clamp_seats(m->host_max_players, bound);
    text_coloured(t.text_dim, "Max Players");
    char shown[16];
    np_format(shown, sizeof shown, "%d", m->host_max_players);
    ImGui::BeginDisabled(locked);
    ImGui::SetNextItemWidth(140.0f);
    if (ImGui::BeginCombo("##host_max_players", shown)) {
        for (int n = 2; n <= bound; n++) {
            char item[16];
            np_format(item, sizeof item, "%d", n);
            if (ImGui::Selectable(item, n == m->host_max_players))
                m->host_max_players = n;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    if (locked) {
        ImGui::SameLine();
        // The order of the tests matters: type 1 implies that types are offered, so it has to be
        // tested first. The caller passes kind 0 when none are offered.
        text_coloured(t.text_dim, kind == 1      ? "(set by lobby type)"
                               : kind_offered ? "(one console seats 2)"
                                              : "(this game is 2-player)");
    }
}

void address_cell(LauncherModel *m)
{
    ImGui::SetNextItemWidth(-1.0f);
    // With fewer than two addresses there is nothing to choose, so a read-only field shows the
    // text as it stands, placeholders included.
    if (m->host_address_count < 2) {
        ImGui::InputText("##host_ip", m->host_ip_text, sizeof m->host_ip_text, ImGuiInputTextFlags_ReadOnly);
        return;
    }
    char preview[160];
    // Starts as the plain address and becomes the labelled form when a list entry matches, so an
    // address that is not in the list is still shown.
    np_copy(preview, sizeof preview, m->host_ip_text);
    // Has one entry for each possible address; the loops rely on host_address_count staying within
    // that bound.
    char items[TELVAR_LAUNCHER_NETPLAY_ADDRESSES][160];
    for (int i = 0; i < m->host_address_count; i++) {
        const TelvarLauncherCNetplayAddress &a = m->host_addresses[i];
        if (a.label[0] != '\0')
            np_format(items[i], sizeof items[i], "%s (%s)", a.label, a.address);
        else
            np_copy(items[i], sizeof items[i], a.address);
        if (std::strcmp(a.address, m->host_ip_text) == 0)
            np_copy(preview, sizeof preview, items[i]);
    }
    if (ImGui::BeginCombo("##host_ip", preview)) {
        for (int i = 0; i < m->host_address_count; i++) {
            // ImGui builds an item's id from its text, so the index keeps two entries with the
            // same text apart.
            ImGui::PushID(i);
            const char *address = m->host_addresses[i].address;
            if (ImGui::Selectable(items[i], std::strcmp(address, m->host_ip_text) == 0)) {
                char chosen[64];
                np_copy(chosen, sizeof chosen, address);
                np_copy(m->host_ip_text, sizeof m->host_ip_text, chosen);
                // The choice is kept as the preferred address and saved at once, so it stays even
                // if the modal is then cancelled.
                np_copy(m->preferred_ip, sizeof m->preferred_ip, chosen);
                np_save_network_settings(m);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void connection_table(LauncherModel *m, const LauncherTheme &t)
{
    // EndTable may be called only after a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit))
        return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300.0f);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text_coloured(t.text_dim, "Advertised IP Address");
    ImGui::TableSetColumnIndex(1);
    text_coloured(t.text_dim, "Port");
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    address_cell(m);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##host_port", m->host_port, sizeof m->host_port, ImGuiInputTextFlags_CallbackCharFilter,
                     np_digits_only_filter);
    // Saves once, when the field is left after a change, and not at every key. The filter only
    // keeps out other characters; port_ready checks the range.
    if (ImGui::IsItemDeactivatedAfterEdit())
        np_save_network_settings(m);
    ImGui::EndTable();
}

void create_lobby(LauncherModel *m, const TelvarLauncherCNetplayCallbacks *cb)
{
    auto rejected = np_fn<TelvarNpSendTextFn>(cb, TELVAR_NP_NAME_REJECTED);
    // An empty title is not sent for checking, since the default name below takes its place. A
    // non-zero answer means refused, and nothing has been changed or sent by then.
    if (rejected != nullptr && m->lobby_title[0] != '\0' && rejected(np_user(cb), m->lobby_title) != 0) {
        np_copy(m->host_modal_error, sizeof m->host_modal_error,
                "That lobby name can't be used. Please rename the lobby.");
        return;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        status(m->disc_message[0] != '\0' ? m->disc_message : "Disc TOC not valid for netplay.");
        return;
    }
    auto create = np_fn<TelvarNpCreateLobbyFn>(cb, TELVAR_NP_CREATE_LOBBY);
    if (create == nullptr)
        return;
    // A LAN-only lobby needs no lobby server, so the connection is made only for the other kind.
    if (!m->lan_only)
        np_connect_and_list(m);
    char endpoint[96];
    np_format(endpoint, sizeof endpoint, "%s:%s", m->host_ip_text[0] != '\0' ? m->host_ip_text : "127.0.0.1",
              m->host_port[0] != '\0' ? m->host_port : "7777");
    char port_text[16];
    // Keeps the port as typed for the messages, because the one in endpoint may be replaced below.
    np_copy(port_text, sizeof port_text, m->host_port);
    const int port = launcher_endpoint_port(endpoint);
    if (m->lan_only) {
        // A LAN-only lobby must get exactly the typed port and is refused when that is taken. A
        // server lobby may move to another free port, which is then written into endpoint.
        if (!launcher_udp_port_available(port)) {
            port_message(true, port_text);
            return;
        }
        const int free_port = launcher_udp_find_free_port(port, LAUNCHER_UDP_DEFAULT_SPAN);
        if (free_port < 0 ||
            (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            port_message(false, port_text);
            return;
        }
    }
    const char *name = m->lobby_title[0] != '\0' ? m->lobby_title : "Netplay Lobby";
    m->host_max_players = clamp_seats(m->host_max_players, np_game_seat_limit(m));
    np_set(cb, TELVAR_NP_SET_ROLLBACK_MODE, m->rollback_on ? 1 : 0);
    // These are starting values: np_start_match may replace the delay and the prediction from the
    // measured pings unless they were set by hand.
    np_set(cb, TELVAR_NP_SET_INPUT_PREDICTION, m->input_prediction);
    np_set(cb, TELVAR_NP_SET_INPUT_DELAY, m->input_delay);
    const int result = create(np_user(cb), name, endpoint, m->host_password, &m->settings, m->lan_only ? 1 : 0,
                              m->host_max_players);
    // The client can still find the port taken although the check above passed; -4 reports that
    // and gets the same wording as the check.
    if (result == -4) {
        port_message(m->lan_only, port_text);
        return;
    }
    if (result != 0) {
        status("Could not create lobby.");
        return;
    }
    // Takes the port actually used: if 7777 was typed and the search gave 7778, the field and the
    // saved settings now hold 7778.
    np_copy(m->host_port, sizeof m->host_port, after_last_colon(endpoint));
    np_copy(m->direct_lobby_address, sizeof m->direct_lobby_address, endpoint);
    np_copy(m->preferred_ip, sizeof m->preferred_ip, m->host_ip_text);
    np_save_network_settings(m);
    s_host_create_status[0] = '\0';
    m->lobby_max_players = m->host_max_players;
    // A lobby meant for the server still counts as direct when the client has no connection slot
    // or answers that it is not connected.
    m->direct_lobby = m->lan_only || !np_has(cb, TELVAR_NP_IS_CONNECTED) || np_ask(cb, TELVAR_NP_IS_CONNECTED) == 0;
    // Lowered only after success; each refusal above returns earlier, so the modal stays open with
    // its fields as typed.
    m->host_modal_reopen = false;
}

}  // namespace

void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme &t)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb == nullptr || !launcher_begin_flag_modal("Host Lobby", m->host_modal_reopen, 520.0f, nullptr)) {
        s_host_create_status[0] = '\0';
        return;
    }
    text_coloured(t.text_dim, "Lobby name");
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_lobby_name", m->lobby_title, sizeof m->lobby_title);
    // The refusal disappears with the first edit of the name, since it spoke of the old text.
    if (ImGui::IsItemEdited())
        m->host_modal_error[0] = '\0';
    else if (m->host_modal_error[0] != '\0')
        np_wrapped_in(t.warn, m->host_modal_error, 430.0f);

    const bool kind_offered = np_ask(cb, TELVAR_NP_LINK_MODE_OFFERED) != 0;
    if (kind_offered)
        lobby_kind_row(m, t, cb);
    // The type is asked again because lobby_kind_row may have changed it in this frame. That row
    // must come first, as it sets the seats shown here.
    max_players_row(m, t, kind_offered, kind_offered ? np_ask(cb, TELVAR_NP_LOBBY_KIND) : 0);

    // The checkbox needs both the query and the setter: without the first it could not show the
    // state, without the second a click would do nothing.
    if (np_has(cb, TELVAR_NP_SPECTATORS_ALLOWED) && np_has(cb, TELVAR_NP_SET_SPECTATORS_ALLOWED) && !m->lan_only) {
        bool allowed = np_ask(cb, TELVAR_NP_SPECTATORS_ALLOWED) != 0;
        if (ImGui::Checkbox("Allow Spectators", &allowed))
            np_set(cb, TELVAR_NP_SET_SPECTATORS_ALLOWED, allowed ? 1 : 0);
        ImGui::SameLine();
        char text[64];
        np_format(text, sizeof text, "up to %d, on top of the players", TELVAR_LAUNCHER_NETPLAY_SPECTATORS);
        text_coloured(t.text_dim, text);
    }
    // Checkbox returns true on a change in either direction; the addresses are looked up only
    // while none are known.
    if (ImGui::Checkbox("LAN/Direct IP Only", &m->lan_only) && m->host_address_count == 0)
        np_refresh_host_ip(m);
    connection_table(m, t);

    text_coloured(t.text_dim, "Password (optional)");
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);

    if (sized_button("Cancel", ImVec2(120.0f, 0.0f))) {
        m->host_modal_reopen = false;
        s_host_create_status[0] = '\0';
    } else {
        ImGui::SameLine();
        const bool disc_ok = launcher_model_netplay_disc_ok(m);
        const bool ready = port_ready(m) && address_ready(m) && disc_ok;
        ImGui::BeginDisabled(!ready);
        const bool pressed = sized_button("Create Lobby", ImVec2(150.0f, 0.0f));
        ImGui::EndDisabled();
        if (!disc_ok)
            np_item_tooltip(m->disc_message[0] != '\0' ? m->disc_message : "Mount the supported .cue dump for netplay.",
                            true);
        if (pressed && ready)
            create_lobby(m, cb);
    }
    // Drawn after create_lobby, so a refusal shows in the same frame as the click.
    if (s_host_create_status[0] != '\0')
        np_wrapped_in(t.warn, s_host_create_status, 430.0f);
    // Reached only when the begin call returned true. The flag may have been lowered above by
    // Cancel or by create_lobby.
    launcher_end_flag_modal(m->host_modal_reopen);
}

void np_host_modal_reset() { s_host_create_status[0] = '\0'; }

// Points to the live buffer, whose text changes with the modal; a caller that needs the text later
// must copy it.
const char *np_host_create_status() { return s_host_create_status; }
