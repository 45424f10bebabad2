// netplay_footers.cpp: what the launcher frame adds for the Netplay and
// Lobby views: the switch into and out of the Lobby view, which follows
// the client's lobby state every frame; the footer rows of both views; and
// the host's match start, whose input delay and prediction come from the
// highest ping among the other members unless the host set them by hand.
#include "launcher/netplay_internal.h"

#include "launcher/launcher_widgets.h"
#include "mods/launcher_mod_provider.h"

#include <algorithm>
#include <cstring>

namespace {

// Draws the footers of the Netplay and Lobby views, carries out what their buttons ask for and
// moves the model between the two views. The Netplay footer collects one NetplayAction from
// whichever layout fits the width and hands it to run_action, so both layouts have the same
// effects. The Lobby footer takes one LobbySnapshot and acts on it directly, through leave_lobby
// or np_start_match. Both get the callback table from np_table and draw nothing when it is null.
const float kRowH = 46.0f;
// The wide row's left group ends at 380 + 120 = 500 px and Join Direct takes the last 190. At
// exactly 708 px it starts at 518, which leaves an 18 px gap; a much smaller limit would let the
// buttons overlap.
const float kWideFooterPx = 708.0f;

// The Netplay footer's four actions, shared by the wide row and the
// narrow menu.
enum class NetplayAction { None, HostLobby, NetworkSettings, Refresh, JoinDirect };

void host_lobby(LauncherModel *m)
{
    if (!launcher_model_netplay_disc_ok(m)) {
        np_copy(m->netplay_status, sizeof m->netplay_status,
                m->disc_message[0] != '\0' ? m->disc_message : "Mount the supported .cue dump before hosting.");
        return;
    }
    // The nickname goes into the default lobby title below, so an empty one would give "'s Lobby".
    // This call ends with the prompt and does not go on to the host modal.
    if (m->settings.nickname[0] == '\0') {
        m->name_prompt_open = true; // the name first
        return;
    }
    np_connect_and_list(m);
    // Each hosting starts as a server lobby without a password; only the title is kept from an
    // earlier visit, and it is filled in only when empty.
    m->lan_only = false;
    np_refresh_host_ip(m);
    if (m->lobby_title[0] == '\0')
        np_format(m->lobby_title, sizeof m->lobby_title, "%s's Lobby", m->settings.nickname);
    m->host_password[0] = '\0';
    m->host_modal_reopen = true;
}

void run_action(LauncherModel *m, NetplayAction action)
{
    switch (action) {
    case NetplayAction::HostLobby:
        host_lobby(m);
        break;
    case NetplayAction::NetworkSettings: {
        // The edit buffer is reloaded from the client on each opening, so text left from an
        // abandoned edit is not shown. The url may be null when the slot is absent, which np_copy
        // turns into the empty text.
        const char *url = np_text(np_table(m), TELVAR_NP_LOBBY_SERVER_URL);
        np_copy(m->lobby_url, sizeof m->lobby_url, url);
        m->network_settings_open = true;
        break;
    }
    case NetplayAction::Refresh:
        np_connect_and_list(m);
        // The selection is an index into the lobby list, and join_listed_lobby passes it to the
        // client as such. After a new listing the same index could mean another lobby, so it is
        // dropped.
        m->selected_lobby = -1;
        break;
    case NetplayAction::JoinDirect:
        m->join_direct_open = true;
        break;
    case NetplayAction::None:
        break;
    }
}

const char kRefreshTip[] = "Reload server lobbies and rescan LAN/Direct IP";

NetplayAction wide_row(float x, float row_top, float width)
{
    NetplayAction action = NetplayAction::None;
    ImGui::SetCursorScreenPos(ImVec2(x, row_top));
    if (sized_button("Host Lobby", ImVec2(190.0f, kRowH)))
        action = NetplayAction::HostLobby;
    ImGui::SetCursorScreenPos(ImVec2(x + 200.0f, row_top));
    if (sized_button("Network Settings", ImVec2(170.0f, kRowH)))
        action = NetplayAction::NetworkSettings;
    ImGui::SetCursorScreenPos(ImVec2(x + 380.0f, row_top));
    if (sized_button("Refresh", ImVec2(120.0f, kRowH)))
        action = NetplayAction::Refresh;
    np_item_tooltip(kRefreshTip);
    ImGui::SetCursorScreenPos(ImVec2(x + width - 190.0f, row_top));
    if (sized_button("Join Direct", ImVec2(190.0f, kRowH)))
        action = NetplayAction::JoinDirect;
    return action;
}

NetplayAction narrow_menu(float x, float row_top)
{
    NetplayAction action = NetplayAction::None;
    ImGui::SetCursorScreenPos(ImVec2(x, row_top));
    if (sized_button("Actions##np_footer", ImVec2(160.0f, kRowH)))
        ImGui::OpenPopup("##netplay_footer_menu");
    // OpenPopup runs only in the frame of the click, while BeginPopup has to run every frame to
    // keep the menu showing. The action is returned in the frame an entry is picked and is None in
    // the others.
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
        if (ImGui::BeginChild("##np_footer_scroll", ImVec2(220.0f, 168.0f))) {
            if (ImGui::Selectable("Host Lobby"))
                action = NetplayAction::HostLobby;
            if (ImGui::Selectable("Network Settings"))
                action = NetplayAction::NetworkSettings;
            if (ImGui::Selectable("Refresh"))
                action = NetplayAction::Refresh;
            np_item_tooltip(kRefreshTip);
            if (ImGui::Selectable("Join Direct"))
                action = NetplayAction::JoinDirect;
        }
        // ImGui wants EndChild whatever BeginChild returned, but EndPopup only after a BeginPopup
        // that returned true.
        ImGui::EndChild();
        ImGui::EndPopup();
    }
    return action;
}

void leave_lobby(LauncherModel *m, const TelvarLauncherCNetplayCallbacks *cb)
{
    m->direct_lobby = false;
    m->lobby_settings_open = false;
    m->lobby_mods_open = false;
    m->lobby_max_players = 0;
    // The client is told before the view changes: if np_in_lobby still answered true at the next
    // np_follow_lobby, that would switch straight back to the Lobby view.
    if (auto leave = np_fn<TelvarNpSeatActionFn>(cb, TELVAR_NP_LEAVE_LOBBY))
        leave(np_user(cb), 0);
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    m->lobby_joined = false;
}

bool leave_button()
{
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    const bool pressed = sized_button("Leave Lobby", ImVec2(150.0f, kRowH));
    ImGui::PopStyleColor(4);
    return pressed;
}

// The highest ping of the members other than the local player; 0 when
// none is known.
int highest_ping_ms(const TelvarLauncherCNetplayCallbacks *cb)
{
    auto member_at = np_fn<TelvarNpMemberAtFn>(cb, TELVAR_NP_MEMBER_AT);
    if (!np_has(cb, TELVAR_NP_MEMBER_COUNT) || member_at == nullptr)
        return 0;
    int highest = 0;
    const int count = np_ask(cb, TELVAR_NP_MEMBER_COUNT);
    for (int i = 0; i < count; i++) {
        TelvarLauncherCNetplayMember member;
        // Zeroed first, so a field the client leaves unset reads as 0 and cannot raise the result.
        std::memset(&member, 0, sizeof member);
        // A 0 answer means the row gave no member. With the local player at 40 ms and others at 90
        // and 130, the result is 130.
        if (member_at(np_user(cb), i, &member) == 0 || member.is_self)
            continue;
        highest = std::max(highest, static_cast<int>(member.latency_ms));
    }
    return highest;
}

}  // namespace

int np_auto_input_delay(int ping_ms, bool rollback)
{
    if (rollback) {
        static const int kBelowMs[] = {50, 80, 120, 160, 200, 260};
        static const int kFrames[] = {3, 4, 6, 7, 8, 9};
        // The first bound above the ping decides, and the comparison is strict: 79 ms gives 4
        // frames, 80 ms gives 6, and 260 ms or more falls through to 10. The two arrays must keep
        // the same length and order.
        for (size_t i = 0; i < sizeof kBelowMs / sizeof kBelowMs[0]; i++)
            if (ping_ms < kBelowMs[i])
                return kFrames[i];
        return 10;
    }
    // Whole frames of 33 ms covering the round trip (at least one), plus a
    // three-frame pad for jitter.
    const int frames = ping_ms <= 0 ? 1 : (ping_ms + 32) / 33;
    // For 66 ms, 98 / 33 gives 2 frames and a delay of 5; for 67 ms, 99 / 33 gives 3 and a delay
    // of 6. An unknown ping (0) gives 4, and from 562 ms on the cap of 20 takes effect.
    return std::min(frames + 3, 20);
}

// Four frames above the delay, kept within 6..16. The automatic rollback delays of 3..10 give
// 7..14, so the limits matter only for a delay set by hand.
int np_auto_input_prediction(int input_delay) { return std::min(std::max(input_delay, 2) + 4, 16); }

void np_follow_lobby(LauncherModel *m)
{
    if (m == nullptr || !m->netplay_enabled)
        return;
    const bool in_lobby = np_in_lobby(m);
    // Runs every frame but acts only when the view and the lobby state disagree, so a view the
    // player is already in is not set again.
    if (in_lobby && m->view != LAUNCHER_VIEW_LOBBY) {
        launcher_model_set_view(m, LAUNCHER_VIEW_LOBBY);
        g_lobby_settings_synced = false;
    } else if (!in_lobby && m->view == LAUNCHER_VIEW_LOBBY) {
        m->direct_lobby = false;
        m->lobby_settings_open = false;
        m->lobby_mods_open = false;
        g_lobby_settings_synced = false;
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
        m->lobby_joined = false;
    }
}

void np_netplay_button_pressed(LauncherModel *m)
{
    if (m == nullptr)
        return;
    m->lobby_joined = false;
    np_copy(m->netplay_status, sizeof m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
}

void np_open_player_name_prompt(LauncherModel *m)
{
    if (m == nullptr)
        return;
    // Starts from the saved nickname, so text typed earlier and never saved does not come back.
    np_copy(m->nickname_edit, sizeof m->nickname_edit, m->settings.nickname);
    m->name_prompt_open = true;
}

void np_start_match(LauncherModel *m)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb == nullptr)
        return;
    np_set(cb, TELVAR_NP_SET_ROLLBACK_MODE, m->rollback_on ? 1 : 0);
    const int ping_ms = highest_ping_ms(cb);
    // A delay set by hand is left as it is and not sent again here. With rollback, a highest ping
    // of 100 ms gives a delay of 6 and then a prediction of 10; without rollback it gives a delay
    // of 7 and no prediction is sent.
    if (!m->manual_input_delay && np_has(cb, TELVAR_NP_SET_INPUT_DELAY)) {
        m->input_delay = np_auto_input_delay(ping_ms, m->rollback_on);
        np_set(cb, TELVAR_NP_SET_INPUT_DELAY, m->input_delay);
    }
    // Must follow the delay step, because the prediction is worked out from m->input_delay,
    // whether that was just computed or set by hand.
    if (m->rollback_on && !m->manual_input_prediction && np_has(cb, TELVAR_NP_SET_INPUT_PREDICTION)) {
        m->input_prediction = np_auto_input_prediction(m->input_delay);
        np_set(cb, TELVAR_NP_SET_INPUT_PREDICTION, m->input_prediction);
    }
    const bool missing = np_has(cb, TELVAR_NP_MISSING_MOD_COUNT) && np_ask(cb, TELVAR_NP_MISSING_MOD_COUNT) != 0;
    // A client without the missing-mod slot is reported as complete.
    np_set(cb, TELVAR_NP_SET_MODS_COMPLETE, missing ? 0 : 1);
    auto start = np_fn<TelvarNpStartMatchFn>(cb, TELVAR_NP_START_MATCH);
    if (start == nullptr || start(np_user(cb), &m->settings) != 0) {
        np_copy(m->netplay_status, sizeof m->netplay_status,
                "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    // The old text is cleared first, so an earlier refusal does not stay on screen when the launch
    // goes ahead at once.
    m->netplay_status[0] = '\0';
    if (np_ask(cb, TELVAR_NP_LAUNCH_PENDING) != 0)
        np_try_launch(m);
    else
        np_copy(m->netplay_status, sizeof m->netplay_status, "Starting match\xE2\x80\xA6");
}

void draw_netplay_footer(LauncherModel *m, const LauncherTheme &theme)
{
    (void)theme;
    if (np_table(m) == nullptr)
        return;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    run_action(m, width >= kWideFooterPx ? wide_row(p.x, p.y, width) : narrow_menu(p.x, p.y));
}

void draw_lobby_footer(LauncherModel *m, const LauncherTheme &theme)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb == nullptr)
        return;
    LobbySnapshot snap;
    // One snapshot serves the whole row, so the labels, tooltips and PLAY's state agree within a
    // frame.
    np_lobby_snapshot(m, cb, &snap);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;

    ImGui::SetCursorScreenPos(p);
    if (leave_button()) {
        leave_lobby(m, cb);
        // The snapshot now describes a lobby that has been left, so nothing more may be drawn from
        // it or act on it.
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(p.x + 160.0f, p.y));
    if (sized_button(snap.is_host ? "Settings" : "Room Info", ImVec2(130.0f, kRowH))) {
        g_lobby_settings_synced = false;
        m->lobby_settings_open = true;
    }
    np_item_tooltip(snap.is_host ? "Room address, match settings, and the mod plan"
                                 : "Room address and the settings the host chose");
    // Without a mod provider the button's place stays empty; the other buttons have fixed offsets
    // and do not move up.
    if (m->mod_provider != nullptr) {
        ImGui::SetCursorScreenPos(ImVec2(p.x + 300.0f, p.y));
        if (sized_button(snap.is_host ? "Mods" : "View Mods", ImVec2(130.0f, kRowH)))
            m->lobby_mods_open = true;
        np_item_tooltip(snap.is_host ? "Pick the mods everyone in this lobby will run"
                                     : "See the mods the host has enabled for this lobby");
    }
    if (!snap.is_host) {
        const char *waiting = "Waiting for the host to start\xE2\x80\xA6";
        ImGui::SetCursorScreenPos(
            ImVec2(p.x + width - 210.0f, p.y + (kRowH - ImGui::GetTextLineHeight()) * 0.5f));
        text_coloured(theme.text_dim, waiting);
        // Players other than the host stop here, so this footer reaches np_start_match only for
        // the host.
        return;
    }
    const bool enough = snap.seated >= 2;
    const bool mods_ready = snap.missing_mods == 0;
    ImGui::SetCursorScreenPos(ImVec2(p.x + width - 210.0f, p.y));
    const bool pressed = neon_cta("##lobby_play", "PLAY", ImVec2(210.0f, kRowH), enough && mods_ready);
    // The true argument shows the tooltip on a disabled button, which is PLAY's state in both
    // cases. When both reasons hold, the lack of a second player is the one named.
    if (!enough)
        np_item_tooltip("Waiting for another player to join", true);
    else if (!mods_ready)
        np_item_tooltip("Waiting for every player to install this lobby's mods", true);
    if (pressed)
        np_start_match(m);
}
