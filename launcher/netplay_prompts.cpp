// netplay_prompts.cpp: the four prompts the launcher frame draws for
// netplay: "Player Name", "Network Settings", "Join Lobby" and "Join
// Direct". Each is open exactly while its model flag is set; refusals end
// in the prompt's error line or the netplay status line, and the prompt
// stays open for another try.
#include "launcher/netplay_internal.h"

#include "launcher/launcher_modals.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/launcher_widgets.h"

#include <cstring>

namespace {

// Draws four modal prompts whose fields write straight into the model, and passes the values to
// the client when the player confirms. Cancel lowers a prompt's flag at once, while confirming
// lowers it only after the values have been taken. Both joins follow the same order:
// guest_endpoint prepares the local endpoint, the client's join is called, join_answered turns its
// code into a text, and np_note_joined records the success. The two join prompts share
// join_password and netplay_status, so a password typed in one is also present in the other.
const float kButtonW = 120.0f;
const char kNoGuestPort[] = "No free UDP port near 7778. Try again.";

// The default lobby name, "<name>'s Lobby".
void default_lobby_title(char *out, size_t capacity, const char *name)
{
    // Must give the same text as the default title host_lobby makes, because save_player_name
    // recognises an untouched title by comparing it with this one.
    np_format(out, capacity, "%s's Lobby", name);
}

void save_player_name(LauncherModel *m)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    auto rejected = np_fn<TelvarNpSendTextFn>(cb, TELVAR_NP_NAME_REJECTED);
    // Checked before anything is changed, so a refused name leaves the saved nickname and the
    // lobby title alone. A client without this slot accepts every name.
    if (rejected != nullptr && rejected(np_user(cb), m->nickname_edit) != 0) {
        np_copy(m->name_prompt_error, sizeof m->name_prompt_error,
                "That name can't be used. Please pick another one.");
        return;
    }
    // Has the size of lobby_title, so a long name is cut at the same place and the comparison
    // still matches. It must be built before the nickname is overwritten below.
    char old_default[sizeof m->lobby_title];
    default_lobby_title(old_default, sizeof old_default, m->settings.nickname);
    // Only a title that is empty or still the default follows the new name: going from Fox to Owl
    // turns "Fox's Lobby" into "Owl's Lobby", while a title the player typed stays.
    if (m->lobby_title[0] == '\0' || std::strcmp(m->lobby_title, old_default) == 0)
        default_lobby_title(m->lobby_title, sizeof m->lobby_title, m->nickname_edit);
    np_copy(m->settings.nickname, sizeof m->settings.nickname, m->nickname_edit);
    // Sends the stored nickname and not the edit text, so the client gets the same name as the
    // settings even if the copy was cut.
    np_set_text(cb, TELVAR_NP_SET_PLAYER_NAME, m->settings.nickname);
    m->name_prompt_open = false;
    m->name_prompt_error[0] = '\0';
}

void cancel_player_name(LauncherModel *m)
{
    np_copy(m->nickname_edit, sizeof m->nickname_edit, m->settings.nickname);
    m->name_prompt_open = false;
    m->name_prompt_error[0] = '\0';
    // Without a saved name the player is sent back to the dashboard; with one, cancelling only
    // closes the prompt and the view stays.
    if (m->settings.nickname[0] == '\0') {
        m->name_prompt_auto = false;
        launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
    }
}

void show_status(const LauncherModel *m, const LauncherTheme &t)
{
    if (m->netplay_status[0] != '\0')
        text_wrapped_coloured(t.warn, m->netplay_status);
}

// The guest's local endpoint, or the refusal in the status line.
bool guest_endpoint(LauncherModel *m, char *out, size_t capacity)
{
    // A result of 0 means out now holds the endpoint text for the join call. On any other result
    // the callers stop before they contact the host.
    if (launcher_udp_prepare_guest_bind(out, capacity) == 0)
        return true;
    np_copy(m->netplay_status, sizeof m->netplay_status, kNoGuestPort);
    return false;
}

// A join's answer: true when joined; else the refusal's text (-2 the
// password, -3 nobody at the address, anything else `refused`) in the
// status line.
bool join_answered(LauncherModel *m, int result, const char *nobody_there, const char *refused)
{
    if (result == 0)
        return true;
    np_copy(m->netplay_status, sizeof m->netplay_status,
            result == -2 ? "Incorrect password." : result == -3 ? nobody_there : refused);
    return false;
}

void join_listed_lobby(LauncherModel *m)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    auto lobby_at = np_fn<TelvarNpLobbyAtFn>(cb, TELVAR_NP_LOBBY_AT);
    auto join = np_fn<TelvarNpJoinLobbyFn>(cb, TELVAR_NP_JOIN_LOBBY);
    // Both slots are needed: the first fetches the selected lobby's record and the second takes
    // that record.
    if (lobby_at == nullptr || join == nullptr)
        return;
    TelvarLauncherCNetplayLobby lobby;
    std::memset(&lobby, 0, sizeof lobby);
    // A 0 answer means the index no longer gives a lobby, for example when nothing is selected.
    // The prompt then stays open and the status line is not touched.
    if (lobby_at(np_user(cb), m->selected_lobby, &lobby) == 0)
        return;
    // The id was filled in by the client, so it is ended by force before np_note_joined reads it
    // as text.
    lobby.id[sizeof lobby.id - 1] = '\0';
    char bind[32];
    if (!guest_endpoint(m, bind, sizeof bind))
        return;
    if (!join_answered(m, join(np_user(cb), &lobby, m->join_password, bind), "No LAN/Direct IP lobby at that address.",
                       "Could not join lobby."))
        return;
    // Comes only after a successful join, since it marks the lobby as joined in the model.
    np_note_joined(m, lobby.id, lobby.max_players);
    m->join_password_open = false;
    m->netplay_status[0] = '\0';
}

void join_direct(LauncherModel *m)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    auto join = np_fn<TelvarNpJoinLobbyFn>(cb, TELVAR_NP_JOIN_LOBBY);
    if (join == nullptr)
        return;
    char target[96];
    np_format(target, sizeof target, "lan:%s:%s", m->join_address, m->join_port);
    // The client reads the address from the lobby record's id: one that
    // does not fit would send it to a cut, different address.
    TelvarLauncherCNetplayLobby lobby;
    // Everything but the id stays zero, because a typed address brings no other facts about the
    // lobby.
    std::memset(&lobby, 0, sizeof lobby);
    // The comparison is >= because the closing zero needs a byte too: an id field of N bytes holds
    // at most N - 1 characters.
    if (std::strlen(target) >= sizeof lobby.id) {
        np_copy(m->netplay_status, sizeof m->netplay_status, "That host address is too long for a direct join.");
        return;
    }
    np_copy(lobby.id, sizeof lobby.id, target);
    char bind[32];
    if (!guest_endpoint(m, bind, sizeof bind))
        return;
    if (!join_answered(m, join(np_user(cb), &lobby, m->join_password, bind),
                       "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                       "and the firewall allows the game port.",
                       "Could not join (lobby full, already started, or game/version mismatch)."))
        return;
    // A seat count of 0 stands for unknown, as the record was not filled from a listing; the
    // game's own limit is used then.
    np_note_joined(m, target, 0);
    m->netplay_status[0] = '\0';
    m->join_direct_open = false;
}

}  // namespace

void draw_player_name_prompt(LauncherModel *m, const LauncherTheme &t)
{
    if (!launcher_begin_flag_modal("Player Name", m->name_prompt_open, 0.0f, nullptr))
        return;
    ImGui::SetNextItemWidth(320.0f);
    // With this flag InputText returns true only on Enter and not on every change, which is why
    // edits are detected separately through IsItemEdited.
    const bool enter = ImGui::InputText("##player_name", m->nickname_edit, sizeof m->nickname_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited())
        m->name_prompt_error[0] = '\0';
    else if (m->name_prompt_error[0] != '\0')
        np_wrapped_in(t.warn, m->name_prompt_error, 320.0f);
    // Cancel is tested first and the rest stands in the else branch, so a single frame cannot both
    // cancel and save.
    if (sized_button("Cancel", ImVec2(kButtonW, 0.0f))) {
        cancel_player_name(m);
    } else {
        ImGui::SameLine();
        const bool empty = m->nickname_edit[0] == '\0';
        ImGui::BeginDisabled(empty);
        const bool save = sized_button("Save", ImVec2(kButtonW, 0.0f));
        ImGui::EndDisabled();
        // Emptiness is tested again because Enter in the text field does not pass through the
        // disabled button.
        if ((save || enter) && !empty)
            save_player_name(m);
    }
    launcher_end_flag_modal(m->name_prompt_open);
}

void draw_network_settings_prompt(LauncherModel *m, const LauncherTheme &t)
{
    if (!launcher_begin_flag_modal("Network Settings", m->network_settings_open, 520.0f, nullptr))
        return;
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    text_coloured(t.text_dim, "Lobby server URL");
    ImGui::SetNextItemWidth(440.0f);
    const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_url, sizeof m->lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (sized_button("Cancel", ImVec2(kButtonW, 0.0f))) {
        // Puts the client's current URL back in place of the edit. A missing slot gives null,
        // which np_copy stores as the empty text.
        np_copy(m->lobby_url, sizeof m->lobby_url, np_text(cb, TELVAR_NP_LOBBY_SERVER_URL));
        m->network_settings_open = false;
    } else {
        ImGui::SameLine();
        const bool empty = m->lobby_url[0] == '\0';
        ImGui::BeginDisabled(empty);
        const bool save = sized_button("Save", ImVec2(kButtonW, 0.0f));
        ImGui::EndDisabled();
        if ((save || enter) && !empty) {
            // The URL has to reach the client before the connect call, or that call would still go
            // to the old server.
            np_set_text(cb, TELVAR_NP_SET_LOBBY_SERVER_URL, m->lobby_url);
            np_connect_and_list(m);
            // Saved after connecting, so that a failed save's status line
            // is the one left showing.
            np_save_network_settings(m);
            m->network_settings_open = false;
        }
    }
    launcher_end_flag_modal(m->network_settings_open);
}

void draw_join_lobby_prompt(LauncherModel *m, const LauncherTheme &t)
{
    if (!launcher_begin_flag_modal("Join Lobby", m->join_password_open, 0.0f, nullptr))
        return;
    ImGui::SetNextItemWidth(320.0f);
    ImGui::InputText("Password", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    // Drawn before the buttons, so a refusal from this frame's join shows from the next frame on.
    show_status(m, t);
    if (sized_button("Cancel", ImVec2(kButtonW, 0.0f))) {
        m->join_password_open = false;
    } else {
        ImGui::SameLine();
        // Join stays enabled with an empty password; the client judges it, and a wrong one comes
        // back as -2 with the prompt still open.
        if (sized_button("Join", ImVec2(kButtonW, 0.0f)))
            join_listed_lobby(m);
    }
    launcher_end_flag_modal(m->join_password_open);
}

void draw_join_direct_prompt(LauncherModel *m, const LauncherTheme &t)
{
    if (!launcher_begin_flag_modal("Join Direct", m->join_direct_open, 0.0f, nullptr))
        return;
    np_wrapped_in(t.text,
                  "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 "
                  "hosts announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and "
                  "keep the waiting room open. Use their LAN IP on the same network, or their Public IP with UDP "
                  "port-forwarded to the host PC. Online (Velk) lobbies: join from the server list instead.",
                  440.0f);
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText("Host IP", m->join_address, sizeof m->join_address);
    ImGui::SetNextItemWidth(160.0f);
    // The filter keeps other characters out while typing, but 0 or 70000 can still be entered;
    // np_port_text_valid below keeps the button disabled for those.
    ImGui::InputText("Port", m->join_port, sizeof m->join_port, ImGuiInputTextFlags_CallbackCharFilter,
                     np_digits_only_filter);
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText("Password (optional)", m->join_password, sizeof m->join_password,
                     ImGuiInputTextFlags_Password);
    show_status(m, t);
    if (sized_button("Cancel", ImVec2(kButtonW, 0.0f))) {
        m->join_direct_open = false;
    } else {
        ImGui::SameLine();
        // Only an empty address is ruled out here. One that is too long is refused in join_direct,
        // and one where nobody answers only by the join itself.
        const bool ready = m->join_address[0] != '\0' && np_port_text_valid(m->join_port);
        ImGui::BeginDisabled(!ready);
        const bool pressed = sized_button("Join Direct", ImVec2(140.0f, 0.0f));
        ImGui::EndDisabled();
        if (pressed && ready)
            join_direct(m);
    }
    // The flag is passed after the buttons have run, so the end call sees it lowered when Cancel
    // or a successful join cleared it in this frame.
    launcher_end_flag_modal(m->join_direct_open);
}
