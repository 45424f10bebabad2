// netplay_screen.cpp: the Netplay view: the lobby list of the server (and
// of LAN hosts), the players online for this game beside it on wide
// windows, and the server-wide chat under it while connected; and the two
// small widgets the lobby screens share, the country flag and the copyable
// read-only field. Lobby, player and country texts come from other
// players: they are drawn as text and cut on whole characters.
#include "launcher/netplay_internal.h"

#include "launcher/launcher_widgets.h"
#include "launcher/telvar_emoji.h"

#include <algorithm>
#include <cstring>

namespace {

// The online panel needs 880 px of room because it takes 300 + 20 of them, which still leaves the
// lobby list 560 px.
const float kOnlinePanelPx = 300.0f, kPanelGapPx = 20.0f, kOnlineMinWidthPx = 880.0f;
// The chat has a fixed height. Above 430 px of room the list gives up height for it; at or below
// that the list keeps all the remaining height and the chat is placed after it.
const float kChatPx = 230.0f, kTallEnoughPx = 430.0f;
const float kLobbyRowPx = 32.0f, kOnlineRowPx = 26.0f;
const char kDash[] = "\xE2\x80\x94";

// ---- The server chat's slots as a chat panel calls them.

const TelvarLauncherCNetplayCallbacks *table_of(void *context)
{
    // The panel hands its context back as a plain pointer; the const that server_chat casts away
    // to fill ChatPanelIo is put back here.
    return static_cast<const TelvarLauncherCNetplayCallbacks *>(context);
}

int server_chat_send(void *context, const char *text)
{
    // The slot is called without a null check: draw_netplay draws the chat only when np_has
    // reports the send, count and line slots, so keep that condition if the panel is ever drawn
    // from elsewhere.
    auto fn = np_fn<TelvarNpSendTextFn>(table_of(context), TELVAR_NP_SERVER_CHAT_SEND);
    return fn(np_user(table_of(context)), text);
}

int server_chat_count(void *context) { return np_ask(table_of(context), TELVAR_NP_SERVER_CHAT_COUNT); }

int server_chat_line(void *context, int index, TelvarLauncherCNetplayChatLine *out)
{
    auto fn = np_fn<TelvarNpChatLineFn>(table_of(context), TELVAR_NP_SERVER_CHAT_LINE);
    return fn(np_user(table_of(context)), index, out);
}

// Called on every frame by draw_netplay; each block has its own flag or condition in the model, so
// its work is not repeated once done.
void first_visit(LauncherModel *m)
{
    // Loading comes first because the file can fill in the preferred address, which
    // np_refresh_host_ip then looks for among this machine's addresses. The load sets its flag
    // before reading, so a missing file is not tried again each frame.
    if (!m->network_settings_loaded) {
        np_load_network_settings(m);
        np_refresh_host_ip(m);
    }
    // name_prompt_auto stays set after the prompt closes; without it, a player who leaves the name
    // empty would get the prompt again on the next frame.
    if (m->settings.nickname[0] == '\0' && !m->name_prompt_open && !m->name_prompt_auto) {
        m->name_prompt_open = true; // once, by itself
        m->name_prompt_auto = true;
    }
    // Here lobby_joined means that the list was asked for, and np_connect_and_list sets it. The
    // settings must be loaded by now, since loading also passes the saved server URL to the
    // client.
    if (!m->lobby_joined) {
        np_connect_and_list(m);
        m->selected_lobby = -1;
    }
}

// Settles the "Connecting" line once the attempt ends: cleared on success, replaced on failure.
// Other status lines, such as a failed join, are left standing.
void follow_connection(LauncherModel *m, const TelvarLauncherCNetplayCallbacks *cb)
{
    // Matched by its first word, so the text np_connect_and_list writes has to keep starting with
    // "Connecting".
    const bool connecting_line = np_starts_with(m->netplay_status, "Connecting");
    if (np_ask(cb, TELVAR_NP_IS_CONNECTED) != 0) {
        if (connecting_line)
            m->netplay_status[0] = '\0';
    } else if (np_ask(cb, TELVAR_NP_IS_CONNECTING) == 0 && m->lobby_joined && connecting_line) {
        // The new text no longer starts with "Connecting", so this branch does not run again until
        // another attempt is made.
        np_copy(m->netplay_status, sizeof m->netplay_status, "Could not reach lobby server.");
    }
}

// Text vertically centred in a row of row_px, from the cell's top.
void centre_in_row(float row_top, float row_px)
{
    // row_top must be read before anything is drawn in the row, because each item moves the
    // cursor. A 16 px line in a 32 px row starts 8 px below it.
    ImGui::SetCursorPosY(row_top + (row_px - ImGui::GetTextLineHeight()) * 0.5f);
}

void lobby_row(LauncherModel *m, const LauncherTheme &t, int index, const TelvarLauncherCNetplayLobby &lobby)
{
    // Every row uses the same "##lobby_row" and "Join" labels, so the index is what keeps their
    // ImGui ids apart.
    ImGui::PushID(index);
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kLobbyRowPx);
    ImGui::TableSetColumnIndex(0);
    // Saved before the selectable moves the cursor below the row; the cells are then laid over it
    // from this position.
    const float top = ImGui::GetCursorPosY(), left = ImGui::GetCursorPosX();
    // The selectable covers all five columns. AllowOverlap lets the Join button drawn later on top
    // of it receive its own clicks.
    if (ImGui::Selectable("##lobby_row", index == m->selected_lobby,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap,
                          ImVec2(0.0f, kLobbyRowPx))) {
        m->selected_lobby = index;
        m->netplay_status[0] = '\0';
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            np_join_selected(m);
    }
    ImGui::SetCursorPosX(left);
    centre_in_row(top, kLobbyRowPx);
    // A drawn flag leaves the cursor on the same line, so the name follows it; without a usable
    // code nothing is drawn and the name starts at the cell's edge.
    np_draw_country_flag(t, lobby.country);
    // The case with both tags is tested first, as either single test would also match it and drop
    // one tag.
    const char *suffix = lobby.kind == 1 && lobby.locked ? "  [RER-Izar] [locked]"
                         : lobby.kind == 1                ? "  [RER-Izar]"
                         : lobby.locked                   ? "  [locked]"
                                                          : "";
    char name[96];
    np_format(name, sizeof name, "%s%s", lobby.name[0] != '\0' ? lobby.name : "Unnamed lobby", suffix);
    ImGui::TextUnformatted(name);

    char text[32];
    ImGui::TableSetColumnIndex(1);
    centre_in_row(top, kLobbyRowPx);
    np_format(text, sizeof text, "%d/%d", lobby.players, lobby.max_players);
    ImGui::TextUnformatted(text);
    ImGui::TableSetColumnIndex(2);
    centre_in_row(top, kLobbyRowPx);
    // Both conditions count: a lobby that allows spectators but has a capacity of 0 shows "No",
    // while 2 of 8 shows "2/8".
    if (lobby.spectators_allowed && lobby.spectator_capacity > 0) {
        np_format(text, sizeof text, "%d/%d", lobby.spectators, lobby.spectator_capacity);
        ImGui::TextUnformatted(text);
    } else {
        text_coloured(t.text_dim, "No");
    }
    ImGui::TableSetColumnIndex(3);
    centre_in_row(top, kLobbyRowPx);
    // A negative latency means there is no figure to show, so it becomes a dash; 0 is a real value
    // and reads "0 ms".
    if (lobby.latency_ms >= 0) {
        np_format(text, sizeof text, "%d ms", lobby.latency_ms);
        ImGui::TextUnformatted(text);
    } else {
        text_coloured(t.text_dim, kDash);
    }
    ImGui::TableSetColumnIndex(4);
    const ImVec2 button(64.0f, 24.0f);
    // Centres the 64 px button: with 80 px available it moves 8 px right. In a narrower cell the
    // offset stops at 0, so the button does not slide into the column before it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - button.x) * 0.5f));
    ImGui::SetCursorPosY(top + (kLobbyRowPx - button.y) * 0.5f);
    const bool disc_ok = launcher_model_netplay_disc_ok(m);
    ImGui::BeginDisabled(!disc_ok);
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.5f, 0.5f));
    const bool join = ImGui::Button("Join", button);
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
    // np_join_selected takes its lobby from selected_lobby, so the row is selected first. The old
    // status is cleared so that a message seen afterwards belongs to this attempt.
    if (join && disc_ok) {
        m->selected_lobby = index;
        m->netplay_status[0] = '\0';
        np_join_selected(m);
    }
    ImGui::PopID();
}

// A size of 0 in either direction makes the child fill what is left, which draw_netplay uses when
// no panel shares that direction.
void lobby_list(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb, ImVec2 size)
{
    if (ImGui::BeginChild("netplay_lobbies", size, ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground)) {
        text_coloured(t.accent_alt, "LOBBIES");
        if (m->netplay_status[0] != '\0')
            text_coloured(t.warn, m->netplay_status);
        ImGui::Spacing();
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
        const ImGuiTableFlags flags =
            ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
        if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
            ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64.0f);
            ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82.0f);
            ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64.0f);
            ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80.0f);
            ImGui::TableHeadersRow();
            const int count = np_ask(cb, TELVAR_NP_LOBBY_COUNT);
            auto lobby_at = np_fn<TelvarNpLobbyAtFn>(cb, TELVAR_NP_LOBBY_AT);
            if (count <= 0) {
                ImGui::TableNextRow(ImGuiTableRowFlags_None, kLobbyRowPx);
                ImGui::TableSetColumnIndex(0);
                ImGui::TextUnformatted("No lobbies yet - host one.");
            }
            // i is the client's own index and is what selected_lobby stores, so a skipped entry
            // must not renumber the rows after it: np_join_selected asks for the lobby by the same
            // index.
            for (int i = 0; i < count && lobby_at != nullptr; i++) {
                TelvarLauncherCNetplayLobby lobby;
                // Zeroed first, so a field the client does not fill reads as empty or 0 instead of
                // stack leftovers.
                std::memset(&lobby, 0, sizeof lobby);
                if (lobby_at(np_user(cb), i, &lobby) == 0)
                    continue;
                // The last byte is forced to NUL because the text comes from outside and may fill
                // the whole array.
                lobby.name[sizeof lobby.name - 1] = '\0';
                lobby.country[sizeof lobby.country - 1] = '\0';
                lobby_row(m, t, i, lobby);
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }
    // ImGui wants EndChild even when BeginChild returned false, unlike EndTable, which is called
    // only for a table that opened.
    ImGui::EndChild();
}

void online_row(const LauncherTheme &t, const TelvarLauncherCNetplayOnlinePlayer &p)
{
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kOnlineRowPx);
    ImGui::TableSetColumnIndex(0);
    const float top = ImGui::GetCursorPosY();
    centre_in_row(top, kOnlineRowPx);
    np_draw_country_flag(t, p.country);
    char name[96];
    np_display(p.name[0] != '\0' ? p.name : "Player", name, sizeof name);
    if (p.is_self) {
        text_coloured(t.accent_alt, name);
        ImGui::SameLine();
        text_coloured(t.text_dim, "(you)");
    } else {
        ImGui::TextUnformatted(name);
    }
    ImGui::TableSetColumnIndex(1);
    centre_in_row(top, kOnlineRowPx);
    // Hosting wins when both flags are set. With neither, the player is shown as browsing.
    if (p.hosting || p.in_lobby) {
        text_coloured(p.hosting ? t.ok : t.text, p.hosting ? "Hosting" : "In lobby");
        if (p.lobby_name[0] != '\0') {
            char lobby[96];
            np_display(p.lobby_name, lobby, sizeof lobby);
            // Must directly follow the word it explains, since ImGui's hover test refers to the
            // last item drawn.
            np_item_tooltip(lobby);
        }
    } else {
        text_coloured(t.text_dim, "Browsing");
    }
}

// height is the lobby list's measured height, so the two panels end level.
void players_online(const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb, float height)
{
    if (ImGui::BeginChild("netplay_online", ImVec2(kOnlinePanelPx, height))) {
        text_coloured(t.accent_alt, "PLAYERS ONLINE");
        ImGui::SameLine();
        const int count = np_ask(cb, TELVAR_NP_ONLINE_COUNT);
        char text[16];
        np_format(text, sizeof text, "%d", count);
        text_coloured(t.text_dim, text);
        np_item_tooltip("Players on the lobby server for this game.");
        if (count < 1) {
            text_coloured(t.text_dim, "Nobody else is online for this game.");
        } else {
            ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
            if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
                ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
                ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72.0f);
                // Not checked for null: draw_netplay shows this panel only when np_has reports
                // both the count and the player slot.
                auto at = np_fn<TelvarNpOnlinePlayerAtFn>(cb, TELVAR_NP_ONLINE_PLAYER_AT);
                for (int i = 0; i < count; i++) {
                    TelvarLauncherCNetplayOnlinePlayer p;
                    std::memset(&p, 0, sizeof p);
                    if (at(np_user(cb), i, &p) == 0)
                        continue;
                    p.name[sizeof p.name - 1] = '\0';
                    p.country[sizeof p.country - 1] = '\0';
                    p.lobby_name[sizeof p.lobby_name - 1] = '\0';
                    ImGui::PushID(i);
                    online_row(t, p);
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
            ImGui::PopStyleVar();
        }
    }
    ImGui::EndChild();
}

void server_chat(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb)
{
    if (ImGui::BeginChild("netplay_server_chat", ImVec2(0.0f, kChatPx))) {
        const ChatPanelIo io = {const_cast<TelvarLauncherCNetplayCallbacks *>(cb), server_chat_send,
                                server_chat_count, server_chat_line};
        // The typed text, the seen mark and the refocus flag live in the model because the panel
        // is rebuilt each frame and would otherwise lose them.
        draw_chat_panel(m, t, io, "server_chat", "SERVER CHAT",
                        "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while "
                        "you are here.",
                        "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                        m->server_chat_input, &m->server_chat_seen, &m->server_chat_refocus);
    }
    ImGui::EndChild();
}

}  // namespace

// The client is brought up to date before anything is drawn: first-visit setup, pump, errors, a
// pending launch, the connection line, and then the panels from the answers.
void draw_netplay(LauncherModel *m, const LauncherTheme &t)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb == nullptr)
        return;
    first_visit(m);
    // Pumped before the questions below, so they are answered from this frame's state.
    np_do(cb, TELVAR_NP_PUMP);
    // Comes before follow_connection, which rewrites only a line starting with "Connecting"; a
    // different line set here is therefore kept.
    np_ingest_last_error(m, cb);
    if (np_ask(cb, TELVAR_NP_LAUNCH_PENDING) != 0)
        np_try_launch(m);
    follow_connection(m, cb);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool online = np_has(cb, TELVAR_NP_ONLINE_COUNT) && np_has(cb, TELVAR_NP_ONLINE_PLAYER_AT) &&
                        avail.x >= kOnlineMinWidthPx;
    // The connection is asked about each frame, so the chat leaves the screen, and the list
    // regains its height, as soon as the server is lost.
    const bool chat = np_has(cb, TELVAR_NP_SERVER_CHAT_SEND) && np_has(cb, TELVAR_NP_SERVER_CHAT_COUNT) &&
                      np_has(cb, TELVAR_NP_SERVER_CHAT_LINE) && np_ask(cb, TELVAR_NP_IS_CONNECTED) != 0;
    const float gap = std::max(10.0f, ImGui::GetStyle().ItemSpacing.y * 2.0f);
    float list_h = 0.0f; // the remaining height
    // With 700 px available and a gap of 16, the list gets 700 - (230 + 16 + 2) = 452 px.
    if (chat && avail.y > kTallEnoughPx)
        list_h = avail.y - (kChatPx + gap + 2.0f);
    const float list_w = online ? avail.x - (kOnlinePanelPx + kPanelGapPx) : 0.0f;

    lobby_list(m, t, cb, ImVec2(list_w, list_h));
    if (online) {
        ImGui::SameLine(0.0f, kPanelGapPx);
        // Reads the size of the list's child window, the last item drawn. list_h cannot be used,
        // as it is 0 when the list fills the height.
        players_online(t, cb, ImGui::GetItemRectSize().y);
    }
    if (chat) {
        // ImGui already adds one ItemSpacing.y after the list, so only the rest is requested: for
        // a gap of 16 and a spacing of 8, another 8.
        np_gap(gap - ImGui::GetStyle().ItemSpacing.y);
        server_chat(m, t, cb);
    }
}

void np_draw_country_flag(const LauncherTheme &t, const char *code)
{
    // Tested from left to right, so code[1] is read only when code[0] is not the terminator. Later
    // characters are ignored.
    if (code == nullptr || code[0] == '\0' || code[1] == '\0')
        return;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const char a = upper(code[0]), b = upper(code[1]);
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z')
        return;
    const char *backend = telvar_emoji_backend_name();
    // A missing backend name compares as empty. With "directwrite" a flag is drawn only if
    // telvar_emoji_flags_has knows the pair; otherwise the letters appear in brackets.
    const bool colour = telvar_emoji_backend_available() && std::strcmp(backend != nullptr ? backend : "", "directwrite") != 0;
    char letters[3] = {a, b, '\0'};
    // For "de", D is 3 and E is 4 past A, so the last bytes are A9 and AA. Z gives A6 + 25 = BF,
    // the highest UTF-8 continuation byte, so the sum never has to carry into the byte before it.
    if (colour || telvar_emoji_flags_has(a, b)) {
        // Two regional indicators, U+1F1E6 + letter - 'A': F0 9F 87 (A6 + n).
        const char pair[9] = {'\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + (a - 'A')),
                              '\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + (b - 'A')), '\0'};
        char shown[32];
        np_display(pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        np_item_tooltip(letters);
    } else {
        char bracketed[8];
        np_format(bracketed, sizeof bracketed, "[%s]", letters);
        text_coloured(t.text_dim, bracketed);
    }
    // Reached only when something was drawn; the early returns leave the cursor where it was.
    ImGui::SameLine(0.0f, 6.0f);
}

// ReadOnly still lets the player select and copy the text, which a disabled field would not.
void np_copyable_readonly_input(const char *id, char *text, size_t capacity, const LauncherTheme &t)
{
    // One dimmed colour serves the idle, hovered and active states, so the field does not light up
    // as if it could be edited. Alpha is kept as the theme has it.
    const ImVec4 dim(t.control.x * 0.65f, t.control.y * 0.65f, t.control.z * 0.65f, t.control.w);
    ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, dim);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, dim);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, dim);
    ImGui::InputText(id, text, capacity, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}
