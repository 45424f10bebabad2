// netplay_internal.h: what the netplay and lobby screens share inside the
// launcher: typed calls of the callback table's slots, bounded texts and a
// few drawing helpers.
//
// Calls (1): every helper answers for an absent table or slot as the
// screens read a missing slot: queries 0, texts null, actions nothing.
// Texts (2): every cut the screens make ends on a whole UTF-8 character,
// and text from the table reaches ImGui only as text, never as a format.
#ifndef KORVANE_LAUNCHER_NETPLAY_INTERNAL_H
#define KORVANE_LAUNCHER_NETPLAY_INTERNAL_H

#include "launcher/launcher_netplay.h"

#include <imgui.h>

#include <cstddef>

// ---- Slot calls (keeps (1)) ---------------------------------------------------

// The table while netplay is on, else null.
inline const TelvarLauncherCNetplayCallbacks *np_table(const LauncherModel *m)
{
    return m != nullptr && m->netplay_enabled && m->netplay != nullptr ? m->netplay : nullptr;
}

inline void *np_user(const TelvarLauncherCNetplayCallbacks *cb) { return cb->slot[TELVAR_NP_USER].user; }

template <typename Fn> inline Fn np_fn(const TelvarLauncherCNetplayCallbacks *cb, int slot)
{
    return cb != nullptr ? reinterpret_cast<Fn>(cb->slot[slot].call) : nullptr;
}

inline bool np_has(const TelvarLauncherCNetplayCallbacks *cb, int slot)
{
    return cb != nullptr && cb->slot[slot].call != nullptr;
}

inline int np_ask(const TelvarLauncherCNetplayCallbacks *cb, int slot)
{
    auto fn = np_fn<TelvarNpQueryFn>(cb, slot);
    return fn != nullptr ? fn(np_user(cb)) : 0;
}

inline void np_do(const TelvarLauncherCNetplayCallbacks *cb, int slot)
{
    auto fn = np_fn<TelvarNpActionFn>(cb, slot);
    if (fn != nullptr)
        fn(np_user(cb));
}

inline void np_set(const TelvarLauncherCNetplayCallbacks *cb, int slot, int value)
{
    auto fn = np_fn<TelvarNpSetFn>(cb, slot);
    if (fn != nullptr)
        fn(np_user(cb), value);
}

inline const char *np_text(const TelvarLauncherCNetplayCallbacks *cb, int slot)
{
    auto fn = np_fn<TelvarNpTextFn>(cb, slot);
    return fn != nullptr ? fn(np_user(cb)) : nullptr;
}

inline void np_set_text(const TelvarLauncherCNetplayCallbacks *cb, int slot, const char *text)
{
    auto fn = np_fn<TelvarNpSetTextFn>(cb, slot);
    if (fn != nullptr)
        fn(np_user(cb), text);
}

// The client's in-lobby answer; without that slot, a LAN or direct lobby.
bool np_in_lobby(const LauncherModel *m);

// A join succeeded: a "lan:" id is a direct lobby at the address after it;
// lobby_max_players is the lobby's seats when above 1, else the game's.
void np_note_joined(LauncherModel *m, const char *lobby_id, int lobby_seats);

// A seat row dragged from from_seat was dropped on row target_row of
// target_table: the host moves members, players ask for seats and swaps.
void np_lobby_seat_dropped(LauncherModel *m, const TelvarLauncherCNetplayCallbacks *cb, const LobbySeatView *tables,
                           int count, int from_seat, const LobbySeatView &target_table, int target_row,
                           bool local_is_host);

// ---- Texts (keeps (2)) --------------------------------------------------------

// Formats one of the screens' own formats into out, cut at a character
// boundary. The arguments may be any text.
void np_format(char *out, size_t capacity, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Copies text, cut at a character boundary (null: the empty text).
void np_copy(char *out, size_t capacity, const char *text);
// The display form of a text from the table (emoji as their pictures),
// whole characters only.
void np_display(const char *text, char *out, size_t capacity);
// Drops a character the end of text splits; returns text.
char *np_drop_split_character(char *text);
bool np_starts_with(const char *text, const char *prefix);
// A port text: decimal digits only, 1..65535.
bool np_port_text_valid(const char *text);
// An input filter that lets only the digits 0-9 through.
int np_digits_only_filter(ImGuiInputTextCallbackData *data);
// The player seats a lobby may have by the game's player count: 2..8.
int np_game_seat_limit(const LauncherModel *m);

// The host modal's own status line (kept while the modal is open).
const char *np_host_create_status();
void np_host_modal_reset();

// ---- Drawing ------------------------------------------------------------------

// Coloured text wrapped at width px from the cursor (text_coloured and
// text_wrapped_coloured of launcher_widgets.h draw the others).
void np_wrapped_in(const ImVec4 &colour, const char *text, float width);
void np_gap(float px);
// A tooltip of plain text (no format), shown while the last item is hovered.
void np_item_tooltip(const char *text, bool when_disabled = false);

#endif
