// netplay_errors.cpp: the netplay client's error codes as the player reads
// them. Two codes reopen a prompt (a refused player or lobby name); the
// others become the netplay status line, and a code the table does not
// know is shown as it came, as text.
#include "launcher/netplay_internal.h"

#include <cstring>

namespace {

// Turns the netplay client's last error code into something the player can see.
// np_ingest_last_error fetches the code through the callbacks and sends the two name refusals to
// their prompts in the launcher model. Any other code goes to the status line by way of
// np_error_status_text, and then the error is cleared. Nothing is kept here between calls; the
// results live in the model.
struct ErrorText {
    const char *code;
    const char *text;
};

// Codes match exactly, letter case included. The two name refusals are absent because they are
// handled before the lookup. The bytes E2 80 94 are a UTF-8 em dash; the space after them also
// ends the hex escape, which would swallow a digit or a letter from a to f.
const ErrorText kErrorTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy telvar-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

const char kNameRejected[] = "That name can't be used. Please pick another one.";
const char kLobbyNameRejected[] = "That lobby name can't be used. Please rename the lobby.";

}  // namespace

// Returns static text the caller must not free, or null for a null or unlisted code, which leaves
// the fallback to the caller.
const char *np_error_status_text(const char *code)
{
    if (code == nullptr)
        return nullptr;
    for (const ErrorText &e : kErrorTexts)
        if (std::strcmp(code, e.code) == 0)
            return e.text;
    return nullptr;
}

void np_ingest_last_error(LauncherModel *m, const TelvarLauncherCNetplayCallbacks *cb)
{
    if (m == nullptr || cb == nullptr)
        return;
    const char *code = np_text(cb, TELVAR_NP_LAST_ERROR);
    // Without an error the model is left as it is, including an earlier status line.
    if (code == nullptr || code[0] == '\0')
        return;
    if (std::strcmp(code, "name_rejected") == 0) {
        // Empties the refused nickname in the settings, so it doesn't stay there while the prompt
        // asks for another.
        m->settings.nickname[0] = '\0';
        np_copy(m->name_prompt_error, sizeof m->name_prompt_error, kNameRejected);
        m->name_prompt_open = true;
        m->name_prompt_auto = true;
    } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
        np_copy(m->host_modal_error, sizeof m->host_modal_error, kLobbyNameRejected);
        // Only a flag is raised here, and like the nickname case this one leaves the status line
        // alone.
        m->host_modal_reopen = true;
    } else if (const char *text = np_error_status_text(code)) {
        np_copy(m->netplay_status, sizeof m->netplay_status, text);
    } else {
        np_format(m->netplay_status, sizeof m->netplay_status, "Lobby error: %s", code);
    }
    // Comes last because the code's text is still read by the format call above.
    np_do(cb, TELVAR_NP_CLEAR_ERROR);
}
