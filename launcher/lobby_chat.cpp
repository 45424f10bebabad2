// lobby_chat.cpp: the chat panel of the Lobby view and of the Netplay
// view's server chat: a log of the lines the client holds, scrolled to the
// newest when a new one arrives, over an input line with Send. Senders and
// lines come from other players and are drawn as text only.
#include "launcher/netplay_internal.h"

#include "launcher/launcher_emoji_text.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_widgets.h"

#include <algorithm>
#include <cstring>

namespace {

// Chat reaches the client only through the ChatPanelIo callbacks, so the panel itself keeps no
// lines. Each frame draw_chat_panel draws the log, then the input row, and Enter or Send passes
// the text to np_chat_send, which trims it, restores emoji and sends it. The input buffer,
// last_seen and refocus belong to the caller and have to live from one frame to the next.
const float kSendPx = 72.0f, kSendGapPx = 8.0f;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void chat_line(const LauncherTheme &t, const TelvarLauncherCNetplayChatLine &line)
{
    if (line.system) {
        char text[640];
        np_display(line.text, text, sizeof text);
        text_wrapped_coloured(t.text_dim, text);
        return;
    }
    char sender[128];
    np_display(line.sender[0] != '\0' ? line.sender : "?", sender, sizeof sender);
    text_coloured(line.own ? t.ok : t.accent, sender);
    ImGui::SameLine(0.0f, 6.0f);
    char text[640];
    np_display(line.text, text, sizeof text);
    // TextUnformatted does not wrap by itself; a wrap position of 0 makes it break at the window's
    // edge.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

void chat_log(const LauncherTheme &t, const ChatPanelIo &io, const char *empty_text, int *last_seen)
{
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Leaves room below the log for the input row. With 400 px available and a frame height of 20
    // the log is 370 px high; in a very low window it stays at 80.
    const float h = std::max(80.0f, avail.y - (ImGui::GetFrameHeight() + 10.0f));
    if (ImGui::BeginChild("##chat_log", ImVec2(avail.x, h), ImGuiChildFlags_Border)) {
        const int count = io.count(io.context);
        if (count < 1)
            text_wrapped_coloured(t.text_dim, empty_text);
        int last_sequence = *last_seen;
        bool any = false;
        for (int i = 0; i < count; i++) {
            TelvarLauncherCNetplayChatLine line;
            std::memset(&line, 0, sizeof line);
            if (io.line(io.context, i, &line) == 0)
                continue;
            line.sender[sizeof line.sender - 1] = '\0';
            line.text[sizeof line.text - 1] = '\0';
            ImGui::PushID(i);
            chat_line(t, line);
            ImGui::PopID();
            last_sequence = line.sequence;
            any = true;
        }
        // Scrolls only when the newest line's sequence has changed, so a reader who has scrolled
        // up is left alone until then. It has to run inside the child, after the last line is
        // drawn, because it scrolls to the cursor.
        if (any && last_sequence != *last_seen) {
            ImGui::SetScrollHereY(1.0f);
            *last_seen = last_sequence;
        }
    }
    // ImGui wants EndChild even when BeginChild returned false.
    ImGui::EndChild();
}

}  // namespace

bool np_chat_send(LauncherModel *m, const ChatPanelIo &io, char *input, const char *failure_text)
{
    char *message = input;
    while (is_blank(*message))
        message++;
    if (message[0] == '\0')
        return false; // only blanks: nothing sent, the input kept as typed
    size_t end = std::strlen(message);
    while (end > 0 && is_blank(message[end - 1]))
        end--;
    // The cut is made in the caller's buffer, so a failed send leaves the text there without its
    // trailing blanks.
    message[end] = '\0';
    char stored[1024]; // emoji pictures back to their sequences
    emoji_restore(message, stored, sizeof stored);
    if (io.send(io.context, stored) != 0) {
        np_copy(m->netplay_status, sizeof m->netplay_status, failure_text);
        return false;
    }
    // Cleared only after a successful send, so a refused message can be tried again.
    input[0] = '\0';
    return true;
}

void draw_chat_panel(LauncherModel *m, const LauncherTheme &t, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, int *last_seen, bool *refocus)
{
    ImGui::PushID(id);
    text_coloured(t.accent_alt, title);
    ImGui::Spacing();
    chat_log(t, io, empty_text, last_seen);

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - kSendPx - kSendGapPx);
    if (*refocus) {
        // Focus goes to the next widget, so this must come before the input. Enter ends the
        // editing, and the flag brings the focus back one frame later.
        ImGui::SetKeyboardFocusHere();
        *refocus = false;
    }
    // The caller's buffer must hold at least 256 bytes.
    const bool enter = ImGui::InputTextWithHint("##chat_edit", hint, input, 256,
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                                emoji_input_callback);
    ImGui::SameLine(0.0f, kSendGapPx);
    const bool send = sized_button(launcher_i18n_text("Send"), ImVec2(kSendPx, 0.0f));
    if (enter)
        *refocus = true;
    if (enter || send)
        np_chat_send(m, io, input, failure_text);
    ImGui::PopID();
}
