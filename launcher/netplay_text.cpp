// netplay_text.cpp: the bounded texts of the netplay screens and the small
// drawing helpers they share. Every cut ends on a whole UTF-8 character:
// names and chat from other players are cut by fixed fields, and half a
// character at the end of a field would show as a stray mark or swallow
// the text after it.
#include "launcher/netplay_internal.h"

#include "launcher/launcher_emoji_text.h"
#include "launcher/launcher_widgets.h"
#include "launcher/model_files.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// Bytes of the character a lead byte starts; 1 for a stray byte.
size_t sequence_bytes(unsigned char lead)
{
    if (lead >= 0xF0u && lead <= 0xF7u)
        return 4;
    if (lead >= 0xE0u)
        return lead <= 0xEFu ? 3 : 1;
    if (lead >= 0xC0u)
        return 2;
    return 1;
}

}  // namespace

char *np_drop_split_character(char *text)
{
    if (text == nullptr)
        return text;
    const size_t n = std::strlen(text);
    size_t tail = 0; // continuation bytes at the end, at most three belong to one character
    while (tail < n && tail < 3 && is_continuation(static_cast<unsigned char>(text[n - 1 - tail])))
        tail++;
    if (tail == n)
        return text;
    const size_t lead = n - 1 - tail;
    if (sequence_bytes(static_cast<unsigned char>(text[lead])) > tail + 1)
        text[lead] = '\0';
    return text;
}

void np_copy(char *out, size_t capacity, const char *text) { safe_copy(out, capacity, text); }

void np_format(char *out, size_t capacity, const char *format, ...)
{
    if (out == nullptr || capacity == 0)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed < 0) {
        out[0] = '\0';
        va_end(again);
        return;
    }
    std::vector<char> whole(static_cast<size_t>(needed) + 1);
    std::vsnprintf(whole.data(), whole.size(), format, again);
    va_end(again);
    safe_copy(out, capacity, whole.data());
}

void np_display(const char *text, char *out, size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return;
    // The display form copies plain text cut to the space left, so a cut
    // may end inside a character; that piece is dropped, as is one the
    // text already ended in.
    emoji_display(text != nullptr ? text : "", out, capacity);
    np_drop_split_character(out);
}

bool np_starts_with(const char *text, const char *prefix)
{
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool np_port_text_valid(const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    long value = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        if (value > 65535)
            return false; // also keeps a long digit run from overflowing
    }
    return value >= 1;
}

int np_digits_only_filter(ImGuiInputTextCallbackData *data)
{
    return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

int np_game_seat_limit(const LauncherModel *m)
{
    const int players = m->max_players;
    return players < 2 ? 2 : players > 8 ? 8 : players;
}

bool np_in_lobby(const LauncherModel *m)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb == nullptr)
        return false;
    if (np_has(cb, TELVAR_NP_IN_LOBBY))
        return np_ask(cb, TELVAR_NP_IN_LOBBY) != 0;
    return m->direct_lobby;
}

void np_wrapped_in(const ImVec4 &colour, const char *text, float width)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    text_coloured(colour, text);
    ImGui::PopTextWrapPos();
}

void np_gap(float px) { ImGui::Dummy(ImVec2(0.0f, px)); }

void np_item_tooltip(const char *text, bool when_disabled)
{
    if (ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None))
        ImGui::SetTooltip("%s", text);
}
