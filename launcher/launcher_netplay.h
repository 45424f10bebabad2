// launcher_netplay.h: the Netplay and Lobby views, their footers, prompts
// and modals, and the np_ routines they share. They exist only for a host
// that passes a netplay callback table and enables netplay (the model's
// netplay_enabled); every routine does nothing without both. All network
// work is the host's: the screens call the table's slots on the UI thread
// and draw what comes back, and no text from another player is ever used
// as a format.
#ifndef KORVANE_LAUNCHER_LAUNCHER_NETPLAY_H
#define KORVANE_LAUNCHER_LAUNCHER_NETPLAY_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_records.h"
#include "launcher/launcher_theme.h"

#include <cstddef>

// ---- The Netplay view and the host modal (netplay_screen.cpp, netplay_host_modal.cpp)

// The body of the Netplay view: lobby list, players online, server chat.
void draw_netplay(LauncherModel *model, const LauncherTheme &theme);
// "Host Lobby", drawn every frame after the frame's other netplay prompts;
// open while host_modal_reopen is set.
void draw_netplay_host_modal(LauncherModel *model, const LauncherTheme &theme);
// A country code's flag (a two-letter code in either case), then a 6 px
// gap; nothing for any other code.
void np_draw_country_flag(const LauncherTheme &theme, const char *code);
// A read-only, selectable and copyable text field in dimmed colours.
void np_copyable_readonly_input(const char *id, char *text, size_t capacity, const LauncherTheme &theme);

// ---- Shared routines (netplay_session.cpp, netplay_errors.cpp, netplay_settings_file.cpp)

// Announces the player name, connects when needed and asks for the list.
void np_connect_and_list(LauncherModel *model);
// Turns the client's pending error code into the model's lines, then
// clears it.
void np_ingest_last_error(LauncherModel *model, const TelvarLauncherCNetplayCallbacks *callbacks);
// The netplay_status text of an error code, or null for the codes that
// reopen a prompt instead ("name_rejected", "lobby_name_rejected") and for
// an empty code. Unknown codes are not in the table: the caller shows
// "Lobby error: <code>".
const char *np_error_status_text(const char *code);
// Collects the host's addresses and picks the advertised one.
void np_refresh_host_ip(LauncherModel *model);
// The network settings file, "saves/netplay/network settings" below the
// working folder.
extern const char *const kNetworkSettingsPath;
// Writes it through the atomic writer; false after a failure, with the
// old file left whole and netplay_status saying why.
bool np_save_network_settings(LauncherModel *model);
// Reads it once per launcher run (network_settings_loaded); a missing or
// unreadable file changes nothing.
void np_load_network_settings(LauncherModel *model);
// Joins the selected lobby, or asks for its password first.
void np_join_selected(LauncherModel *model);
// Takes a ready match launch: the launcher then ends with Play.
void np_try_launch(LauncherModel *model);
// "Mods: vanilla match", "Mods: <feature>" or "Mods: <feature> +N more";
// always true.
bool np_lobby_mods_summary(const LauncherModel *model, char *out, size_t capacity);

// ---- The frame's part (netplay_footers.cpp, netplay_prompts.cpp)

// Start of every frame: view 7 while in a lobby, back to view 3 after it.
void np_follow_lobby(LauncherModel *model);
// The footer's NETPLAY button: list afresh on the Netplay view.
void np_netplay_button_pressed(LauncherModel *model);
// The header's player-name button: opens "Player Name" on the current name.
void np_open_player_name_prompt(LauncherModel *model);
// The footer rows of the Netplay view and of the Lobby view, 46 px tall,
// from the cursor (the row's left edge) across the available width.
void draw_netplay_footer(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_footer(LauncherModel *model, const LauncherTheme &theme);
// The host's PLAY: match settings from the members' pings, then the start.
void np_start_match(LauncherModel *model);
// The input delay for the highest ping among the other members, with or
// without rollback; 3..20 frames.
int np_auto_input_delay(int ping_ms, bool rollback);
// The rollback prediction for an input delay: 6..16 frames.
int np_auto_input_prediction(int input_delay);
// "Player Name", "Network Settings", "Join Lobby" and "Join Direct", each
// open while its model flag is set; draw_ui calls them in this order with
// the host modal between the second and the third.
void draw_player_name_prompt(LauncherModel *model, const LauncherTheme &theme);
void draw_network_settings_prompt(LauncherModel *model, const LauncherTheme &theme);
void draw_join_lobby_prompt(LauncherModel *model, const LauncherTheme &theme);
void draw_join_direct_prompt(LauncherModel *model, const LauncherTheme &theme);

// ---- The Lobby view (lobby_screen.cpp, lobby_seats.cpp, lobby_chat.cpp, lobby_modals.cpp)

struct LobbySnapshot {
    TelvarLauncherCNetplayMember players[TELVAR_LAUNCHER_NETPLAY_SEATS];
    bool player_present[TELVAR_LAUNCHER_NETPLAY_SEATS];
    TelvarLauncherCNetplayMember spectators[TELVAR_LAUNCHER_NETPLAY_SPECTATORS];
    bool spectator_present[TELVAR_LAUNCHER_NETPLAY_SPECTATORS];
    int seat_count;         // 2..8
    int spectator_capacity; // 0..4
    int spectator_base;     // seat number of the first spectator seat
    int seated;             // taken player seats
    int missing_mods;       // seated players, the host aside, without the lobby's mods
    char missing_names[160]; // their names, joined by ", "
    bool is_host;
    bool link_mode; // two linked consoles
};

// One seat table: a run of player or spectator seats.
struct LobbySeatView {
    const TelvarLauncherCNetplayMember *members;
    const bool *present;
    int count;
    int first_seat;
    bool spectator;
    const char *prefix; // "P" or "S"
};

// One chat's slots, as the chat panel calls them.
struct ChatPanelIo {
    void *context;
    int (*send)(void *context, const char *text);     // non-zero: failed
    int (*count)(void *context);
    int (*line)(void *context, int index, TelvarLauncherCNetplayChatLine *out); // non-zero: filled
};

// The Lobby Settings modal has read the match settings this visit; the
// frame clears it whenever the Lobby view is entered or left.
extern bool g_lobby_settings_synced;

// The body of the Lobby view, with its modals.
void draw_lobby(LauncherModel *model, const LauncherTheme &theme);
// The lobby as the client reports it this frame; also keeps
// lobby_max_players.
void np_lobby_snapshot(LauncherModel *model, const TelvarLauncherCNetplayCallbacks *callbacks,
                       LobbySnapshot *out);
// The local memory-card offer: 0 slot 1 off, 1 on with the host's default
// card or a card not found unusable.
int np_local_memcard_offer(const LauncherModel *model);
// One 42 px row of a seat table.
void draw_lobby_seat_row(LauncherModel *model, const LauncherTheme &theme,
                         const TelvarLauncherCNetplayCallbacks *callbacks, const LobbySeatView &table, int row,
                         const LobbySeatView *tables, int table_count, bool local_is_host, float line_height);
// A chat log over an input line; input is 256 bytes, last_seen the
// sequence of the last line shown, refocus asks for the keyboard focus.
void draw_chat_panel(LauncherModel *model, const LauncherTheme &theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, int *last_seen, bool *refocus);
// Sends the chat input: leading blanks skipped, trailing blanks stripped in
// place; nothing for an empty message. A failure keeps the input and
// writes the failure text into netplay_status; a success empties it.
// True when the message was sent.
bool np_chat_send(LauncherModel *model, const ChatPanelIo &io, char *input, const char *failure_text);
// "Lobby Settings", "Swap seats?" and "Lobby Mods".
void draw_lobby_settings_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_swap_request_modal(LauncherModel *model, const LauncherTheme &theme, const LobbySnapshot &snapshot);
void draw_lobby_mods_modal(LauncherModel *model, const LauncherTheme &theme);
// Declined seat requests: until this UI-clock time (seconds) new ones are
// declined at once.
extern double s_swap_decline_until;

// Forgets the screens' module state; once per launcher run and between
// tests.
void launcher_netplay_reset();

#endif
