// lobby_screen.cpp: the Lobby view, the room the players of one lobby
// gather in before a match: the seat tables of players and spectators,
// the notices about the second player's memory card, the session's BIOS,
// seat swaps and dragging, and the lobby chat beside them. The snapshot of
// the lobby is rebuilt from the client every frame; the seat rows, the
// chat panel and the modals live in files of their own.
#include "launcher/netplay_internal.h"

#include "launcher/launcher_widgets.h"

#include <algorithm>
#include <cstring>

// Starts false and goes back to false in launcher_netplay_reset; it has external linkage, unlike
// the helpers in the namespace below.
bool g_lobby_settings_synced = false;

namespace {

// The first three are widths that draw_lobby uses to choose and size its columns; kNarrowSidePx is
// a height, that of the chat panel when it sits under the seats.
const float kWideLobbyPx = 920.0f, kSidePanelPx = 380.0f, kPanelGapPx = 20.0f, kNarrowSidePx = 320.0f;
// Begins with a newline because bios_notice appends it straight after a full sentence through
// "%s".
const char kStatesNote[] = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";

// Both pointers are tested before strcmp, which must not be given null. The match is exact, so
// "PSX" would not count.
bool is_psx(const LauncherModel *m)
{
    return m->profile != nullptr && m->profile->tag != nullptr && std::strcmp(m->profile->tag, "psx") == 0;
}

// The chat panel hands its context back as a plain void pointer. side_panel passes the callback
// table itself there, and this cast restores both its type and its const.
const TelvarLauncherCNetplayCallbacks *table_of(void *context)
{
    return static_cast<const TelvarLauncherCNetplayCallbacks *>(context);
}

int lobby_chat_send(void *context, const char *text)
{
    // The looked-up function is called without a null test, as in lobby_chat_line. That holds
    // because side_panel hands out these adapters only after np_has has confirmed all three chat
    // slots.
    return np_fn<TelvarNpSendTextFn>(table_of(context), TELVAR_NP_LOBBY_CHAT_SEND)(np_user(table_of(context)), text);
}

int lobby_chat_count(void *context) { return np_ask(table_of(context), TELVAR_NP_LOBBY_CHAT_COUNT); }

int lobby_chat_line(void *context, int index, TelvarLauncherCNetplayChatLine *out)
{
    return np_fn<TelvarNpChatLineFn>(table_of(context), TELVAR_NP_LOBBY_CHAT_LINE)(np_user(table_of(context)),
                                                                                 index, out);
}

// Draws the frame and headings of one table and leaves each row to draw_lobby_seat_row. view is
// the part shown here; all is the complete set of tables, which a row needs to find where a
// dragged member came from.
void seat_table(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb,
                const char *id, const LobbySeatView &view, const LobbySeatView *all, int all_count, bool is_host)
{
    const ImGuiTableFlags flags =
        ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    // ImGui wants EndTable only after a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable(id, 6, flags))
        return;
    // The row code addresses these columns by index, 0 for the handle up to 5 for kick, so a
    // column added or moved here must be matched in draw_lobby_seat_row. The 32 px leave room for
    // the 28 px drag handle.
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40.0f);
    ImGui::TableSetupColumn(view.spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56.0f);
    ImGui::TableHeadersRow();
    const float line = ImGui::GetTextLineHeight();
    // Runs over seats, not members, so open seats get a row too; a count of zero leaves just the
    // headings.
    for (int row = 0; row < view.count; row++)
        draw_lobby_seat_row(m, t, cb, view, row, all, all_count, is_host, line);
    ImGui::EndTable();
}

// The players' table(s): one, or console A and console B of a linked lobby.
void player_tables(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb,
                   const LobbySnapshot &s, const LobbySeatView *all, int all_count)
{
    // Relies on seats_panel placing the players' view first in the array.
    const LobbySeatView &players = all[0];
    if (!s.link_mode) {
        if (s.spectator_capacity > 0)
            text_coloured(t.text_dim, "Players");
        seat_table(m, t, cb, "lobby_players", players, all, all_count, s.is_host);
        return;
    }
    text_coloured(t.accent, "RER-Izar lobby");
    ImGui::SameLine(0.0f, 0.0f);
    text_coloured(t.text_dim, " \xE2\x80\x94 two linked consoles, 2 players each");
    text_coloured(t.text_dim, "Console A \xE2\x80\x94 Players 1 & 2");
    LobbySeatView a = players;
    // Console A is the same view cut to its first two seats; members and present still start at
    // seat 0.
    a.count = std::min(2, s.seat_count);
    seat_table(m, t, cb, "lobby_players_a", a, all, all_count, s.is_host);
    ImGui::Spacing();
    text_coloured(t.text_dim, "Console B \xE2\x80\x94 Players 3 & 4");
    LobbySeatView b = players;
    // The two pointers and first_seat must move by the same amount, or rows would show one member
    // and act on another's seat. Row 0 here is members[2], seat number 2, labelled "P3".
    b.members += 2;
    b.present += 2;
    b.first_seat = 2;
    // Three seats give one row, four or more give two, and fewer than three give none. The full
    // array still goes to seat_table, so a drag from console A to console B finds its origin.
    b.count = std::max(0, std::min(4, s.seat_count) - 2);
    seat_table(m, t, cb, "lobby_players_b", b, all, all_count, s.is_host);
    // With exactly three seats the test stops at the third one; the fourth flag is consulted only
    // when there are more.
    if (s.seat_count < 3 || (!s.player_present[2] && (s.seat_count == 3 || !s.player_present[3])))
        text_wrapped_coloured(t.text_dim, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
}

// Speaks up only when the second player's card is really in play, using the same four conditions
// as in_play in memcard_state. The two must change together, or this line and the icon would
// disagree.
void memcard_line(const LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb,
                  const LobbySnapshot &s)
{
    if (s.seat_count <= 1 || !s.player_present[1] || !is_psx(m) || !np_has(cb, TELVAR_NP_SET_MEMCARD_OFFER))
        return;
    const TelvarLauncherCNetplayMember &p2 = s.players[1];
    // A client that lacks this query counts as supporting guest cards; only an explicit answer of
    // zero turns them off.
    const bool supported = !np_has(cb, TELVAR_NP_MEMCARD_SUPPORTED) || np_ask(cb, TELVAR_NP_MEMCARD_SUPPORTED) != 0;
    if (!p2.memcard_capable || !p2.has_memcard || !p2.memcard_offered || !supported)
        return;
    char name[64], text[192];
    np_display(p2.name, name, sizeof name);
    np_format(text, sizeof text, "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
              name);
    text_wrapped_coloured(t.text_dim, text);
}

void spectator_notes(const LauncherTheme &t, const LobbySnapshot &s)
{
    // The first host found ends the loop, so the note appears at most once. The wording depends on
    // whether the reader is that host.
    for (int i = 0; i < s.spectator_capacity; i++) {
        if (!s.spectator_present[i] || !s.spectators[i].host)
            continue;
        text_wrapped_coloured(t.text_dim,
                      s.is_host ? "You are hosting from the spectator table: you keep save states and the host "
                                  "controls; your controller is not in the game."
                                : "The host is spectating and still runs the match.");
        return;
    }
}

void bios_notice(const LauncherModel *m, const LauncherTheme &t, const LobbySnapshot &s)
{
    if (!is_psx(m) || s.seat_count < 1)
        return;
    // everyone_scph starts true and one seated member without the dump knocks it down. The any
    // flag keeps that starting value from counting as agreement in an empty room.
    bool any = false, host_seated = false, host_openbios = true, everyone_scph = true;
    for (int i = 0; i < s.seat_count; i++) {
        if (!s.player_present[i])
            continue;
        const TelvarLauncherCNetplayMember &p = s.players[i];
        any = true;
        if (p.host) {
            host_seated = true;
            // A host whose BIOS is not yet known is taken to use OpenBIOS.
            host_openbios = p.bios_known ? p.uses_openbios != 0 : true;
        }
        // Looks at who has the dump, not at what they have selected. If the host runs SCPH1001 and
        // one of three players has bios_known at 0, the warning about OpenBIOS is shown.
        if (!p.bios_known || !p.has_scph1001)
            everyone_scph = false;
    }
    // The session's choice is read from the host's player seat, so a host in the spectator table
    // means no notice.
    if (!any || !host_seated)
        return;
    char text[256];
    // The host's own OpenBIOS choice is tested first and settles the text whatever the others
    // have.
    if (host_openbios) {
        np_format(text, sizeof text, "Host has selected OpenBIOS for this session.%s", kStatesNote);
        text_wrapped_coloured(t.ok, text);
    } else if (everyone_scph) {
        np_format(text, sizeof text, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s",
                  kStatesNote);
        text_wrapped_coloured(t.ok, text);
    } else {
        np_format(text, sizeof text,
                  "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s", kStatesNote);
        text_wrapped_coloured(t.warn, text);
    }
}

void swap_notes(const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb)
{
    // The swap state is held by the client and polled each frame: 1 is waiting, -1 is a refusal
    // that stays until OK clears it, and 2 is cleared at once without any text.
    switch (np_ask(cb, TELVAR_NP_SWAP_STATE)) {
    case 1:
        text_coloured(t.text_dim, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
        break;
    case -1:
        text_coloured(t.warn, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres"))
            np_do(cb, TELVAR_NP_CLEAR_SWAP_STATE);
        break;
    case 2:
        np_do(cb, TELVAR_NP_CLEAR_SWAP_STATE);
        break;
    default:
        break;
    }
    const double now = ImGui::GetTime();
    // The deadline is in ImGui's clock, seconds as a double, and is compared with the same clock
    // here.
    if (now < s_swap_decline_until) {
        char text[80];
        // The cast drops the fraction and the 1 is added back, so 9.4 s left reads as 10 and 0.3 s
        // as 1; the line never shows 0.
        np_format(text, sizeof text, "Declining seat requests for another %d s.",
                  static_cast<int>(s_swap_decline_until - now) + 1);
        text_coloured(t.text_dim, text);
    }
}

void seats_panel(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb,
                 const LobbySnapshot &s)
{
    text_coloured(t.accent_alt, "PLAYERS");
    ImGui::SameLine(0.0f, 0.0f);
    char seated[48];
    np_format(seated, sizeof seated, "  %d / %d seated", s.seated, s.seat_count);
    text_coloured(t.text_dim, seated);
    // Failed drops write their message to this field while the tables below are being drawn, so it
    // becomes visible here on the next frame.
    if (m->netplay_status[0] != '\0')
        text_wrapped_coloured(t.warn, m->netplay_status);
    ImGui::Spacing();

    // Both views point into the snapshot's arrays and are valid only as long as it is. Seats are
    // numbered in one range, players from 0 and spectators from spectator_base, which lets a drag
    // carry a single number across tables.
    LobbySeatView tables[2] = {{s.players, s.player_present, s.seat_count, 0, false, "P"},
                               {s.spectators, s.spectator_present, s.spectator_capacity, s.spectator_base, true, "S"}};
    const int table_count = s.spectator_capacity >= 1 ? 2 : 1;
    player_tables(m, t, cb, s, tables, table_count);
    memcard_line(m, t, cb, s);
    if (s.spectator_capacity > 0) {
        ImGui::Spacing();
        text_coloured(t.text_dim, "Spectators");
        seat_table(m, t, cb, "lobby_spectators", tables[1], tables, table_count, s.is_host);
        spectator_notes(t, s);
    }
    bios_notice(m, t, s);
    swap_notes(t, cb);
    // This hint is for the host alone, though a guest may drag their own row when the client
    // offers seat or swap requests.
    if (s.is_host && (np_has(cb, TELVAR_NP_MOVE_MEMBER) || np_has(cb, TELVAR_NP_KICK)))
        text_coloured(t.text_dim, s.spectator_capacity > 0
                                   ? "Drag a row to move a player; drag between the tables to move somebody in or "
                                     "out of play."
                                   : "Drag a row to move a player to another seat.");
}

void side_panel(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb)
{
    // All three slots are required together, since the adapters do not check for a missing one.
    if (np_has(cb, TELVAR_NP_LOBBY_CHAT_SEND) && np_has(cb, TELVAR_NP_LOBBY_CHAT_COUNT) &&
        np_has(cb, TELVAR_NP_LOBBY_CHAT_LINE)) {
        // The const_cast only fits the table into the void pointer of ChatPanelIo; table_of makes
        // it const again before use.
        const ChatPanelIo io = {const_cast<TelvarLauncherCNetplayCallbacks *>(cb), lobby_chat_send, lobby_chat_count,
                                lobby_chat_line};
        draw_chat_panel(m, t, io, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                        "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", m->lobby_chat_input,
                        &m->lobby_chat_seen, &m->lobby_chat_refocus);
    } else {
        text_coloured(t.accent_alt, "CHAT");
        text_wrapped_coloured(t.text_dim, "This build does not have lobby chat.");
    }
}

}  // namespace

int np_local_memcard_offer(const LauncherModel *m)
{
    // Decides whether slot 1 has a card to bring: 0 for no, 1 for yes. A zero or negative setting
    // counts as disabled.
    if (m->settings.memcard_enabled[0] <= 0)
        return 0;
    if (m->settings.memcard_path[0][0] == '\0')
        return 1; // the host's default card
    // Only a card that was inspected and found invalid is refused. One with a path that has not
    // been inspected yet still counts as available.
    return m->memcard_inspected[0] && !m->memcard_valid[0] ? 0 : 1;
}

void np_lobby_snapshot(LauncherModel *m, const TelvarLauncherCNetplayCallbacks *cb, LobbySnapshot *out)
{
    LobbySnapshot &s = *out;
    // The fill makes each present flag false and each string empty, which the loops below and the
    // joining of missing_names depend on.
    std::memset(&s, 0, sizeof s);
    s.is_host = np_ask(cb, TELVAR_NP_IS_HOST) != 0;
    const int reported = np_ask(cb, TELVAR_NP_SEAT_COUNT);
    // A report of 1 or less is not taken as a seat count. The last known maximum is used instead,
    // and failing that the game's own limit.
    if (reported > 1) {
        s.seat_count = std::min(reported, TELVAR_LAUNCHER_NETPLAY_SEATS);
        // Remembered in the model so that a later frame without a usable report keeps the same
        // size.
        m->lobby_max_players = s.seat_count;
    } else if (m->lobby_max_players > 0) {
        s.seat_count = std::clamp(static_cast<int>(m->lobby_max_players), 2, TELVAR_LAUNCHER_NETPLAY_SEATS);
    } else {
        s.seat_count = np_game_seat_limit(m);
    }
    if (np_ask(cb, TELVAR_NP_SPECTATORS_ENABLED) != 0) {
        s.spectator_capacity = std::clamp(np_ask(cb, TELVAR_NP_SPECTATOR_CAPACITY), 0, TELVAR_LAUNCHER_NETPLAY_SPECTATORS);
        auto base = np_fn<TelvarNpSpectatorBaseFn>(cb, TELVAR_NP_SPECTATOR_BASE_SEAT);
        // The base is computed from the seat count, so this block must stay after the one that
        // settles it.
        s.spectator_base = base != nullptr ? base(np_user(cb), 0, s.seat_count) : 0;
        // No base function, or a base below 1, leaves zero capacity, and then every spectator in
        // the member loop is dropped.
        if (s.spectator_base < 1)
            s.spectator_capacity = 0;
    }
    auto member_at = np_fn<TelvarNpMemberAtFn>(cb, TELVAR_NP_MEMBER_AT);
    const int members = member_at != nullptr ? np_ask(cb, TELVAR_NP_MEMBER_COUNT) : 0;
    for (int i = 0; i < members; i++) {
        TelvarLauncherCNetplayMember mb;
        // Cleared for each member so that fields the client does not fill read as zero rather than
        // as leftovers.
        std::memset(&mb, 0, sizeof mb);
        if (member_at(np_user(cb), i, &mb) == 0)
            continue;
        // The client fills these buffers, so the last byte is forced to zero before they are used
        // as strings.
        mb.name[sizeof mb.name - 1] = '\0';
        mb.country[sizeof mb.country - 1] = '\0';
        if (mb.spectator) {
            // Turns a seat number into a table row: with a base of 4, seat 5 is row 1. Seats
            // outside the capacity are skipped, which also keeps the index inside the array.
            const int seat = mb.seat - s.spectator_base;
            if (seat >= 0 && seat < s.spectator_capacity) {
                s.spectators[seat] = mb;
                // A member without a name is stored but treated as absent. If two members report
                // one seat, the later one replaces the earlier.
                s.spectator_present[seat] = mb.name[0] != '\0';
            }
        } else if (mb.seat >= 0 && mb.seat < TELVAR_LAUNCHER_NETPLAY_SEATS) {
            // The bound is the array size, not seat_count; a member past seat_count is stored but
            // never counted as seated below.
            s.players[mb.seat] = mb;
            s.player_present[mb.seat] = mb.name[0] != '\0';
        }
    }
    for (int i = 0; i < s.seat_count; i++) {
        if (!s.player_present[i])
            continue;
        s.seated++;
        const TelvarLauncherCNetplayMember &p = s.players[i];
        if (p.host || p.has_mods)
            continue;
        // missing_names is both an input and the destination, so the longer list is built in a
        // second buffer of equal size and then copied back. missing_mods is still 0 for the first
        // name, which therefore gets no comma.
        char joined[sizeof s.missing_names];
        np_format(joined, sizeof joined, "%s%s%s", s.missing_names, s.missing_mods > 0 ? ", " : "", p.name);
        std::memcpy(s.missing_names, joined, sizeof joined);
        s.missing_mods++;
    }
    // The lobby's own kind when the client tells it, else whether linked
    // consoles are offered at all.
    if (s.seat_count > 3)
        s.link_mode = np_has(cb, TELVAR_NP_LOBBY_KIND) ? np_ask(cb, TELVAR_NP_LOBBY_KIND) == 1
                                                       : np_ask(cb, TELVAR_NP_LINK_MODE_OFFERED) != 0;
}

void draw_lobby(LauncherModel *m, const LauncherTheme &t)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb == nullptr)
        return;
    // Pumping and error pickup come before any question about the lobby, so the rest of the frame
    // works from what they leave behind.
    np_do(cb, TELVAR_NP_PUMP);
    np_ingest_last_error(m, cb);
    if (is_psx(m))
        if (auto offer = np_fn<TelvarNpMemcardOfferFn>(cb, TELVAR_NP_SET_MEMCARD_OFFER))
            offer(np_user(cb), np_local_memcard_offer(m), -1);
    if (np_ask(cb, TELVAR_NP_LAUNCH_PENDING) != 0)
        np_try_launch(m);
    // Asked after the launch attempt, and before the snapshot so that no seats are drawn for a
    // lobby already left.
    if (!np_in_lobby(m)) {
        text_coloured(t.text_dim, "Leaving lobby\xE2\x80\xA6");
        return;
    }
    // Lives for this frame only; the seat views and the swap modal work from this one copy, so
    // they agree with each other.
    LobbySnapshot s;
    np_lobby_snapshot(m, cb, &s);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // At 1000 px the seats get 600, the gap 20 and the side panel 380. Below 920 the two panels
    // are stacked.
    const bool wide = avail.x >= kWideLobbyPx;
    if (wide) {
        if (ImGui::BeginChild("lobby_seats", ImVec2(avail.x - (kSidePanelPx + kPanelGapPx), avail.y),
                              ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground))
            seats_panel(m, t, cb, s);
        // EndChild is called whatever BeginChild returned, as ImGui requires for child windows,
        // unlike tables.
        ImGui::EndChild();
        ImGui::SameLine(0.0f, kPanelGapPx);
        if (ImGui::BeginChild("lobby_side", ImVec2(kSidePanelPx, avail.y)))
            side_panel(m, t, cb);
        ImGui::EndChild();
    } else {
        // Stacked, the seats grow to the height of their rows and the chat below has a fixed
        // height.
        if (ImGui::BeginChild("lobby_seats", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY,
                              ImGuiWindowFlags_NoBackground))
            seats_panel(m, t, cb, s);
        ImGui::EndChild();
        if (ImGui::BeginChild("lobby_side", ImVec2(0.0f, kNarrowSidePx)))
            side_panel(m, t, cb);
        ImGui::EndChild();
    }
    // The modals are drawn after both children are closed, so they belong to the enclosing window
    // in either layout.
    draw_lobby_settings_modal(m, t);
    draw_swap_request_modal(m, t, s);
    draw_lobby_mods_modal(m, t);
}

void launcher_netplay_reset()
{
    g_lobby_settings_synced = false;
    // Zero is never ahead of the ImGui clock, so a running decline period ends here and does not
    // carry over.
    s_swap_decline_until = 0.0;
    np_host_modal_reset();
}
