// lobby_modals.cpp: the Lobby view's three modals. "Lobby Settings" shows
// the room's address and the match settings (the host edits them, guests
// see the host's); "Swap seats?" answers another player's seat-swap
// request; "Lobby Mods" lets the host pick the lobby's mods and shows a
// guest the host's plan with the downloads of what is missing.
#include "launcher/netplay_internal.h"

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_modals.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_widgets.h"
#include "mods/launcher_mod_provider.h"

#include <algorithm>
#include <cstring>

// The three draw functions run each frame: launcher_begin_flag_modal is told whether the modal
// should be open, and launcher_end_flag_modal gets that flag again after the buttons have had
// their say. The client is reached through numbered slots of one callback table, and a slot may be
// absent, which np_has and np_fn test for. What the host changes goes to the client at once, while
// a guest's match settings are read anew on each frame. This variable holds the ImGui time until
// which swap requests are declined without asking.
double s_swap_decline_until = 0.0;

namespace {

const char kDash[] = "  \xE2\x80\x94 ";

const char kPublicIpHelp[] =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct "
    "with your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\n"
    "Router menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";
const char kManualDelayTip[] =
    "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: "
    "use the frame value to the right for every player.";
// The literal is split after some escapes because a hex escape takes in every hex digit that
// follows: written in one piece, "\xA7" and "59" would be read as a single escape.
const char kDelayHelp[] =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer "
    "RTT (\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 3, 50\xE2\x80\x93" "80 "
    "\xE2\x86\x92 4, 80\xE2\x80\x93" "120 \xE2\x86\x92 6,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 7, then steps up "
    "(floor 3).\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable "
    "Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  "
    "(min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.";
const char kManualPredictionTip[] =
    "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value "
    "to the right.\n\nLocked when Disable Rollback is on (delay-sync).";
const char kPredictionHelp[] =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the "
    "buffer refills; sustained freezes raise delay.";
const char kMultitapTip[] =
    "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
    "faithful digital taps. Peers apply the host setting at launch.";

// Must be called right after the item it explains, since IsItemHovered asks about the last item
// drawn. The width is a wrap position inside the tooltip, which would otherwise grow as wide as
// the longest line of the text.
void wrapped_tooltip(const char *text, float width)
{
    if (!ImGui::IsItemHovered())
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// The click result is dropped because the button exists for its tooltip. ImGui shows only the part
// of the ID before "##", so "?##input_delay_help" draws as "?" and still differs from the other
// help button.
void help_button(const char *id, const char *text)
{
    const float side = ImGui::GetFrameHeight();
    ImGui::Button(id, ImVec2(side, side));
    np_item_tooltip(text);
}

void readonly_field(const char *id, const char *text, float width, const LauncherTheme &t)
{
    // The input widget needs a writable buffer, while the text may be a constant, so a copy is
    // made for the frame.
    char buffer[256];
    np_copy(buffer, sizeof buffer, text);
    ImGui::SetNextItemWidth(width);
    np_copyable_readonly_input(id, buffer, sizeof buffer, t);
}

void room_rows(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb)
{
    text_coloured(t.accent_alt, "ROOM");
    const float width = ImGui::GetContentRegionAvail().x;
    if (!m->direct_lobby) {
        text_coloured(t.text_dim, "Lobby Server");
        const char *url = np_text(cb, TELVAR_NP_LOBBY_SERVER_URL);
        // The client's own URL comes first, then the one kept in the model; if both are empty the
        // field shows the words "lobby server".
        if (url == nullptr || url[0] == '\0')
            url = m->lobby_url[0] != '\0' ? m->lobby_url : "lobby server";
        readonly_field("##lobby_server", url, width, t);
        return;
    }
    char address[96], port[16];
    np_copy(address, sizeof address, m->direct_lobby_address);
    // Splits at the last colon: "myhost:7000" gives the address "myhost" and the port "7000". The
    // port is copied out before the colon is overwritten. Without a colon the whole text is the
    // address and the port shows as "7777".
    char *colon = std::strrchr(address, ':');
    if (colon != nullptr) {
        np_copy(port, sizeof port, colon + 1);
        *colon = '\0';
    } else {
        np_copy(port, sizeof port, "7777");
    }
    // This runs on each frame the modal is open, so the flag is set before the call: the client is
    // asked once, and a failed lookup is not repeated until something clears the flag.
    if (!m->public_ip_asked) {
        m->public_ip_asked = true;
        if (auto ask = np_fn<TelvarNpAddressFn>(cb, TELVAR_NP_PUBLIC_ADDRESS))
            if (ask(np_user(cb), m->public_ip, sizeof m->public_ip) == 0)
                m->public_ip[0] = '\0';
        // Terminated here whatever the client wrote, before the buffer is handled as a string.
        m->public_ip[sizeof m->public_ip - 1] = '\0';
        np_drop_split_character(m->public_ip);
    }
    // The port column takes the last 96 px, so with a width of 480 it starts at 384. The labels
    // and the fields both use port_x, which keeps them aligned.
    const float port_x = width - 96.0f;
    text_coloured(t.text_dim, "LAN IP Address");
    ImGui::SameLine(port_x);
    text_coloured(t.text_dim, "Port");
    readonly_field("##lobby_ip", address, port_x - ImGui::GetStyle().ItemSpacing.x, t);
    ImGui::SameLine(port_x);
    readonly_field("##lobby_port", port, 96.0f, t);
    text_coloured(t.text_dim, "Public IP Address");
    const float side = ImGui::GetFrameHeight();
    readonly_field("##lobby_public_ip", m->public_ip[0] != '\0' ? m->public_ip : "Unavailable",
                   width - side - ImGui::GetStyle().ItemSpacing.x, t);
    ImGui::SameLine();
    ImGui::Button("?", ImVec2(side, side));
    wrapped_tooltip(kPublicIpHelp, 360.0f);
}

// Copies the client's match settings into the model. The host does this once, until
// g_lobby_settings_synced is cleared, because a later copy could overwrite what the host is
// editing. A guest copies on each frame and so follows the host's changes.
void sync_match_settings(LauncherModel *m, const TelvarLauncherCNetplayCallbacks *cb, bool is_host)
{
    if (is_host && g_lobby_settings_synced)
        return;
    g_lobby_settings_synced = true;
    // An absent slot leaves the model's value as it was. The limits here are the same as those
    // match_settings gives the frames fields, so change both together.
    if (np_has(cb, TELVAR_NP_CURRENT_INPUT_DELAY))
        m->input_delay = std::clamp(np_ask(cb, TELVAR_NP_CURRENT_INPUT_DELAY), 2, 20);
    if (np_has(cb, TELVAR_NP_CURRENT_INPUT_PREDICTION))
        m->input_prediction = std::clamp(np_ask(cb, TELVAR_NP_CURRENT_INPUT_PREDICTION), 2, 16);
    if (np_has(cb, TELVAR_NP_ROLLBACK_MODE))
        m->rollback_on = np_ask(cb, TELVAR_NP_ROLLBACK_MODE) != 0;
}

// A frames field: the typed value kept within low..high and handed to the
// client when it changes and again when the field is left after an edit.
void frames_field(const char *id, int32_t *value, int low, int high, const TelvarLauncherCNetplayCallbacks *cb,
                  int set_slot)
{
    ImGui::SetNextItemWidth(140.0f);
    int typed = *value;
    const bool changed = ImGui::InputInt(id, &typed, 1);
    const int kept = std::clamp(typed, low, high);
    // Sends only when the clamped value differs from the stored one. With limits 2 to 20, typing
    // 25 over a 6 stores and sends 20; typing 25 over a 20 sends nothing at this point.
    if (changed && kept != *value) {
        *value = kept;
        np_set(cb, set_slot, kept);
    }
    // Leaving the field after an edit sends the stored value once more, even if the check above
    // found no difference.
    if (ImGui::IsItemDeactivatedAfterEdit())
        np_set(cb, set_slot, *value);
}

// "<title> (frames)", the Manual box, the frames field (only by hand) and
// its help button.
void frames_row(const LauncherTheme &t, const char *title, const char *manual_id, bool *manual, const char *manual_tip,
                const char *field_id, int32_t *value, int low, int high, const TelvarLauncherCNetplayCallbacks *cb,
                int set_slot, const char *help_id, const char *help)
{
    ImGui::TextUnformatted(title);
    ImGui::SameLine();
    text_coloured(t.text_dim, "(frames)");
    ImGui::Checkbox(manual_id, manual);
    np_item_tooltip(manual_tip);
    ImGui::SameLine();
    // The frames field accepts input only while the Manual box is ticked. The help button comes
    // after EndDisabled, so this condition does not touch it.
    ImGui::BeginDisabled(!*manual);
    frames_field(field_id, value, low, high, cb, set_slot);
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button(help_id, help);
}

void match_settings(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb,
                    bool is_host)
{
    text_coloured(t.accent_alt, "MATCH SETTINGS");
    if (!is_host) {
        ImGui::SameLine(0.0f, 0.0f);
        text_coloured(t.text_dim, " (set by the host)");
    }
    sync_match_settings(m, cb, is_host);
    // Greys out all the controls below for a guest. Disabled blocks nest in ImGui: an inner
    // BeginDisabled(false), as in frames_row, does not enable anything again while this one is in
    // force. Each needs its own EndDisabled.
    ImGui::BeginDisabled(!is_host);

    frames_row(t, "Manual Input Delay", "##manual_input_delay", &m->manual_input_delay, kManualDelayTip,
               "##lobby_input_delay", &m->input_delay, 2, 20, cb, TELVAR_NP_SET_INPUT_DELAY,
               "?##input_delay_help", kDelayHelp);
    // Prediction has no use without rollback, so the whole row is locked, its Manual box included.
    // rollback_on was refreshed by sync_match_settings just above.
    ImGui::BeginDisabled(!m->rollback_on);
    frames_row(t, "Manual Input Prediction", "##manual_input_prediction", &m->manual_input_prediction,
               kManualPredictionTip, "##lobby_input_prediction", &m->input_prediction, 2, 16, cb,
               TELVAR_NP_SET_INPUT_PREDICTION, "?##input_prediction_help", kPredictionHelp);
    ImGui::EndDisabled();

    if (launcher_model_multitap_analog_available(m)) {
        // The match's value from the client wins over the player's own setting, which is used only
        // when the client lacks the slot. For a guest the box therefore shows the match's state
        // where the client reports it.
        bool on = np_has(cb, TELVAR_NP_MATCH_MULTITAP_ANALOG) ? np_ask(cb, TELVAR_NP_MATCH_MULTITAP_ANALOG) != 0
                                                               : m->settings.multitap_analog != 0;
        // A change is stored in the settings and also sent to the client for the running lobby.
        if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
            m->settings.multitap_analog = on ? 1 : 0;
            np_set(cb, TELVAR_NP_SET_MATCH_MULTITAP_ANALOG, on ? 1 : 0);
        }
        np_item_tooltip(kMultitapTip);
    }
    ImGui::EndDisabled();
}

// ---- Lobby Mods

void provider_failed(LauncherModel *m, const TelvarLauncherCModProvider *p)
{
    // The error hook is optional and may return null or an empty text; in those cases a general
    // message takes its place.
    const char *why = p->error != nullptr ? p->error(p->user) : nullptr;
    np_copy(m->mod_status, sizeof m->mod_status,
            why != nullptr && why[0] != '\0' ? why : "The mod operation failed.");
}

void host_feature_row(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCModProvider *p,
                      const TelvarLauncherCNetplayCallbacks *cb, const TelvarLauncherCModFeature &f)
{
    // Both IDs are pushed because two packages may use the same feature ID, and each row has a
    // checkbox named "##en". The two PopID calls at the end must match them.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool enabled = f.enabled != 0;
    // The checkbox changes only a local copy. The feature is read from the provider again on the
    // next frame, so a refused change falls back by itself. The new plan is published only after
    // the provider has accepted the change, which it reports with a non-zero result.
    if (ImGui::Checkbox("##en", &enabled) && p->feature_enable != nullptr) {
        if (p->feature_enable(p->user, f.package_id, f.id, enabled ? 1 : 0) != 0)
            np_do(cb, TELVAR_NP_PUBLISH_MOD_PLAN);
        else
            provider_failed(m, p);
    }
    if (f.has_diagnostic) {
        ImGui::SameLine();
        text_coloured(t.warn, "!");
        np_item_tooltip(f.diagnostic);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(f.name);
    // The package ID stands in for a missing name. With neither a name, an ID nor a version, the
    // brackets are left out.
    const char *package = f.package_name[0] != '\0' ? f.package_name : f.package_id;
    if (package[0] != '\0' || f.package_version[0] != '\0') {
        char text[256];
        np_format(text, sizeof text, "(%s %s)", package, f.package_version);
        ImGui::SameLine();
        text_coloured(t.text_dim, text);
    }
    // Uses the state read at the start of the row, so the options of a feature ticked just now
    // appear on the next frame.
    if (f.enabled && p->feature_option_get != nullptr) {
        ImGui::Indent(24.0f);
        for (int i = 0; i < f.option_count; i++) {
            TelvarLauncherCModOption option;
            std::memset(&option, 0, sizeof option);
            if (p->feature_option_get(p->user, f.package_id, f.id, i, &option) == 0)
                continue;
            ImGui::PushID(i);
            draw_mod_feature_option(m, f, option);
            ImGui::PopID();
        }
        ImGui::Unindent(24.0f);
    }
    ImGui::PopID();
    ImGui::PopID();
    ImGui::Separator();
}

void host_mods(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    np_wrapped_in(t.text_dim, "Everyone in this lobby runs the mods you pick here.", 520.0f);
    // Both hooks are needed to list anything; without either the count is 0. The provider pointer
    // itself is not tested here: draw_lobby_mods_modal opens the modal only when it is set.
    const int count = p->feature_count != nullptr && p->feature_get != nullptr ? p->feature_count(p->user) : 0;
    int listed = 0;
    if (ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 260.0f), ImGuiChildFlags_Border)) {
        for (int i = 0; i < count; i++) {
            TelvarLauncherCModFeature f;
            std::memset(&f, 0, sizeof f);
            // A hidden feature is still listed while it is enabled, so the host can see it and
            // turn it off.
            if (p->feature_get(p->user, i, &f) == 0 || (f.hidden && !f.enabled))
                continue;
            listed++;
            host_feature_row(m, t, p, cb, f);
        }
        // A count of 0 means the provider offers nothing; features that were all skipped in the
        // loop give the second message instead.
        if (count == 0)
            ImGui::TextUnformatted("No mod features installed.");
        else if (listed == 0)
            ImGui::TextUnformatted("No mods enabled \xE2\x80\x94 vanilla match.");
    }
    ImGui::EndChild();
}

// The download arrow of a plan row: a stem and a head, in the text colour
// (the accent while hovered), dimmed when downloads are not possible.
void download_arrow(ImVec2 a, ImVec2 b, ImU32 colour)
{
    // The shape is laid out in fractions of the box, so it scales with the text. In a 20 px box
    // the stem runs from 4 to 12, the head from 10 to 15.6, and the line beneath lies at 17.6.
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const float cx = (a.x + b.x) * 0.5f, w = b.x - a.x, h = b.y - a.y;
    draw->AddLine(ImVec2(cx, a.y + h * 0.2f), ImVec2(cx, a.y + h * 0.6f), colour, 2.0f);
    draw->AddTriangleFilled(ImVec2(cx - w * 0.25f, a.y + h * 0.5f), ImVec2(cx + w * 0.25f, a.y + h * 0.5f),
                            ImVec2(cx, a.y + h * 0.78f), colour);
    draw->AddLine(ImVec2(a.x + w * 0.2f, a.y + h * 0.88f), ImVec2(b.x - w * 0.2f, a.y + h * 0.88f), colour, 1.5f);
}

// Draws the square at the right end of a plan row: a progress bar while the mod is being fetched,
// otherwise the arrow button. The caller must have pushed an ID for the row, because "##get" is
// the same in each.
void plan_download_cell(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb,
                        int index, const TelvarLauncherCNetplayMod &mod, int state, bool can_download)
{
    const float side = ImGui::GetTextLineHeight() + 4.0f;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - side));
    char tip[320];
    // States 0 to 99 are the percentage of a running download: 45 fills the bar to 0.45 and shows
    // 45% in the tooltip. Returning here leaves no button to start the same mod twice.
    if (state >= 0 && state < 100) {
        ImGui::ProgressBar(static_cast<float>(state) / 100.0f, ImVec2(side, side), "");
        np_format(tip, sizeof tip, "Downloading\xE2\x80\xA6 %d%%", state);
        np_item_tooltip(tip);
        return;
    }
    // The invisible button supplies the click, the hover state and the rectangle; the arrow is
    // then painted over that rectangle.
    const bool clicked = ImGui::InvisibleButton("##get", ImVec2(side, side));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec4 &c = !can_download ? t.text_dim : hovered ? t.accent : t.text;
    download_arrow(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), launcher_theme_colour(c, can_download ? 1.0f : 0.5f));
    // Returns before the click is looked at, so pressing a dimmed arrow does nothing but its
    // tooltip still explains why.
    if (!can_download) {
        np_format(tip, sizeof tip, "%s %s cannot be downloaded from the host in this build", mod.name, mod.version);
        np_item_tooltip(tip);
        return;
    }
    if (mod.installed)
        np_format(tip, sizeof tip,
                  "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is not working)",
                  mod.name, mod.version);
    else
        np_format(tip, sizeof tip, "Download %s %s from the host", mod.name, mod.version);
    np_item_tooltip(tip);
    if (!clicked)
        return;
    // The index is the mod's place in the lobby's plan. An absent slot counts as -1 and so ends in
    // the general failure message, while -2 means another download is running and 0 means this one
    // has started, which clears any older message.
    const int result = np_fn<TelvarNpSeatFn>(cb, TELVAR_NP_DOWNLOAD_MOD) != nullptr
                           ? np_fn<TelvarNpSeatFn>(cb, TELVAR_NP_DOWNLOAD_MOD)(np_user(cb), index)
                           : -1;
    if (result == -2)
        np_format(m->mod_status, sizeof m->mod_status,
                  "Already downloading \xE2\x80\x94 let it finish, then get %s.", mod.name);
    else if (result == 0)
        m->mod_status[0] = '\0';
    else
        np_format(m->mod_status, sizeof m->mod_status, "Could not start the download for %s.", mod.name);
}

// Walks the text line by line without changing it: the precision in "%.*s" limits each copy to the
// current line. "a\n\nb" gives two rows, since empty lines are passed over, and a last line
// without a newline is shown too.
void host_runs_lines(const LauncherTheme &t, const char *text)
{
    ImGui::Indent(24.0f);
    for (const char *line = text; *line != '\0';) {
        const char *end = std::strchr(line, '\n');
        const int length = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
        if (length > 0) {
            char shown[224];
            np_format(shown, sizeof shown, "host runs: %.*s", length, line);
            text_coloured(t.text_dim, shown);
        }
        if (end == nullptr)
            break;
        line = end + 1;
    }
    ImGui::Unindent(24.0f);
}

void plan_row(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb, int index,
              const TelvarLauncherCNetplayMod &mod, bool can_download)
{
    ImGui::PushID(index);
    text_coloured(mod.installed ? t.ok : t.warn, mod.installed ? "OK" : "--");
    ImGui::SameLine();
    ImGui::TextUnformatted(mod.name);
    auto state_at = np_fn<TelvarNpSeatFn>(cb, TELVAR_NP_MOD_DOWNLOAD_STATE);
    // Without the state slot the mod counts as 100, which is neither a running download nor a
    // failed one, so the arrow is drawn.
    const int state = state_at != nullptr ? state_at(np_user(cb), index) : 100;
    const char *sep = "", *why = "";
    // One reason is shown, the most pressing first: a failed download, then the issue the client
    // reports, then plain absence. Version 1.2 of a mod that is merely absent reads "1.2", the
    // dash, "not installed"; with no reason, the separator stays empty as well.
    if (state == -2)
        sep = kDash, why = "download failed";
    else if (mod.issue[0] != '\0')
        sep = kDash, why = mod.issue;
    else if (!mod.installed)
        sep = kDash, why = "not installed";
    char text[320];
    np_format(text, sizeof text, "%s%s%s%s", mod.version, sep, why, mod.builtin ? "  [built-in]" : "");
    ImGui::SameLine();
    text_coloured(t.text_dim, text);
    plan_download_cell(m, t, cb, index, mod, state, can_download);
    if (mod.host_runs[0] != '\0')
        host_runs_lines(t, mod.host_runs);
    ImGui::PopID();
}

void download_controls(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb,
                       int missing)
{
    char text[400];
    np_format(text, sizeof text,
              "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches just "
              "that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods from a host "
              "you trust.",
              missing);
    np_wrapped_in(t.text_dim, text, 520.0f);
    const int progress = np_ask(cb, TELVAR_NP_MOD_DOWNLOAD_PROGRESS);
    // A number counts as progress only when the client has the slot and it lies within 0 to 99.
    // While it does, Cancel takes the place of the download button, so a second batch cannot be
    // started from here.
    if (np_has(cb, TELVAR_NP_MOD_DOWNLOAD_PROGRESS) && progress >= 0 && progress <= 99) {
        ImGui::ProgressBar(static_cast<float>(progress) / 100.0f, ImVec2(320.0f, 0.0f));
        ImGui::SameLine();
        if (sized_button("Cancel", ImVec2(100.0f, 0.0f)))
            np_do(cb, TELVAR_NP_CANCEL_MOD_DOWNLOAD);
        return;
    }
    if (!sized_button(missing == 1 ? "Download" : "Download All", ImVec2(200.0f, 0.0f)))
        return;
    // Here 0 means the download began and anything else is a failure, the reverse of calls such as
    // mod_at, where 0 means there is nothing.
    auto all = np_fn<TelvarNpQueryFn>(cb, TELVAR_NP_DOWNLOAD_ALL_MODS);
    if (all == nullptr || all(np_user(cb)) != 0)
        np_copy(m->mod_status, sizeof m->mod_status,
                "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
    else
        m->mod_status[0] = '\0';
}

void guest_mods(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb)
{
    np_wrapped_in(t.text_dim, "The host picks this lobby's mods. You will run this set when the match starts.",
                  520.0f);
    const int count = np_ask(cb, TELVAR_NP_LOBBY_MOD_COUNT);
    auto mod_at = np_fn<TelvarNpModAtFn>(cb, TELVAR_NP_LOBBY_MOD_AT);
    const bool can_download = np_ask(cb, TELVAR_NP_CAN_DOWNLOAD_MODS) != 0;
    bool other_dump = false;
    int entries = 0;
    if (ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), ImGuiChildFlags_Border)) {
        // A missing mod_at ends the loop at once, and the list stays empty.
        for (int i = 0; i < count && mod_at != nullptr; i++) {
            TelvarLauncherCNetplayMod mod;
            std::memset(&mod, 0, sizeof mod);
            if (mod_at(np_user(cb), i, &mod) == 0)
                continue;
            // Each text field is terminated before use, because the rows print them as strings and
            // the search below reads the issue to its end.
            mod.id[sizeof mod.id - 1] = '\0';
            mod.version[sizeof mod.version - 1] = '\0';
            mod.name[sizeof mod.name - 1] = '\0';
            mod.issue[sizeof mod.issue - 1] = '\0';
            mod.host_runs[sizeof mod.host_runs - 1] = '\0';
            // Counts the rows actually read, not those announced, so a plan whose entries all fail
            // to load is treated as empty further down.
            entries++;
            // The kind of problem is recognised by the word "image" in the issue text, so this
            // depends on how the client words it. It only adds a warning; the download controls
            // stay as they are.
            if (!mod.installed && std::strstr(mod.issue, "image") != nullptr)
                other_dump = true;
            plan_row(m, t, cb, i, mod, can_download);
        }
    }
    ImGui::EndChild();
    // This number comes from the client and is not derived from the rows above. It is looked at
    // only when at least one row was read.
    const int missing = np_ask(cb, TELVAR_NP_MISSING_MOD_COUNT);
    if (entries == 0) {
        np_wrapped_in(t.text, "The host has not enabled any mods \xE2\x80\x94 vanilla match.", 520.0f);
    } else if (missing == 0) {
        np_wrapped_in(t.ok, "You have every mod this lobby needs.", 520.0f);
    } else {
        char text[128];
        np_format(text, sizeof text, "%d mod(s) unavailable. The match cannot start until they are.", missing);
        np_wrapped_in(t.warn, text, 520.0f);
        if (other_dump)
            np_wrapped_in(t.warn,
                          "One or more mods target a different dump of this game than yours. Downloading will not "
                          "help \xE2\x80\x94 the host and you need the same disc image.",
                          520.0f);
        if (can_download)
            download_controls(m, t, cb, missing);
        else
            np_wrapped_in(t.text_dim,
                          "This build cannot download mods from the host yet. Install them yourself to play. You can "
                          "stay in the lobby \xE2\x80\x94 the match simply will not start until every player has them.",
                          520.0f);
    }
    // Stands outside the branches above, so a transfer error shows even when nothing is missing. A
    // non-zero result together with a non-empty text means there is an error to report.
    if (auto transfer = np_fn<TelvarNpAddressFn>(cb, TELVAR_NP_MOD_TRANSFER_ERROR)) {
        char error[256] = {};
        if (transfer(np_user(cb), error, sizeof error) != 0 && error[0] != '\0') {
            error[sizeof error - 1] = '\0';
            np_drop_split_character(error);
            char text[300];
            np_format(text, sizeof text, "Transfer failed: %s", error);
            np_wrapped_in(t.warn, text, 520.0f);
        }
    }
}

}  // namespace

void draw_lobby_settings_modal(LauncherModel *m, const LauncherTheme &t)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    bool open = true;
    if (!launcher_begin_flag_modal("Lobby Settings", m->lobby_settings_open && cb != nullptr, 520.0f, &open))
        return;
    // The modal can also be closed through its own control, which clears open; the model's flag
    // has to follow, or the modal would be asked for again on the next frame.
    if (!open)
        m->lobby_settings_open = false;
    const bool is_host = np_ask(cb, TELVAR_NP_IS_HOST) != 0;
    room_rows(m, t, cb);
    ImGui::Spacing();
    match_settings(m, t, cb, is_host);
    ImGui::Spacing();
    if (sized_button(launcher_i18n_text("Close"), ImVec2(120.0f, 0.0f)))
        m->lobby_settings_open = false;
    // Comes after the Close button so that it receives the flag as this frame left it.
    launcher_end_flag_modal(m->lobby_settings_open);
}

void draw_swap_request_modal(LauncherModel *m, const LauncherTheme &t, const LobbySnapshot &s)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    auto incoming = np_fn<TelvarNpIncomingSwapFn>(cb, TELVAR_NP_INCOMING_SWAP);
    char name[64] = {};
    int32_t seat = -1;
    // The request is held by the client and asked for on each frame, so the modal goes away when
    // the client stops reporting it.
    bool waiting = incoming != nullptr && incoming(np_user(cb), name, sizeof name, &seat) != 0;
    name[sizeof name - 1] = '\0';
    // During the quiet time after "Keep my seat" a request is answered with a refusal at once and
    // never shown. The name is not compared, so this covers requests from any player.
    if (waiting && ImGui::GetTime() < s_swap_decline_until) {
        np_set(cb, TELVAR_NP_ANSWER_SWAP, 0);
        waiting = false;
    }
    // Called even when nothing is waiting, so the modal learns that a request has ended.
    if (!launcher_begin_flag_modal("Swap seats?", waiting, 0.0f, nullptr))
        return;
    char shown[64], text[192];
    np_display(name[0] != '\0' ? name : "Another player", shown, sizeof shown);
    np_format(text, sizeof text, "%s wants to swap seats with you.", shown);
    ImGui::TextUnformatted(text);
    // The seat starts at -1 and the line is left out if the client does not fill it in.
    if (seat >= 0) {
        // Seats count from 0 and spectators follow from spectator_base. With a base of 4, seat 1
        // shows as P2 and seat 5 as S2 (5 - 4 + 1). Without spectator places each seat is a P
        // seat.
        if (s.spectator_capacity <= 0 || seat < s.spectator_base)
            np_format(text, sizeof text, "They are in P%d; you would move there.", seat + 1);
        else
            np_format(text, sizeof text,
                      "They are watching from S%d; you would move there and they would take your seat.",
                      seat - s.spectator_base + 1);
        text_coloured(t.text_dim, text);
    }
    if (sized_button("Swap", ImVec2(120.0f, 0.0f))) {
        np_set(cb, TELVAR_NP_ANSWER_SWAP, 1);
        waiting = false;
    }
    ImGui::SameLine();
    if (sized_button("Keep my seat", ImVec2(140.0f, 0.0f))) {
        np_set(cb, TELVAR_NP_ANSWER_SWAP, 0);
        // Starts the quiet time of 30 seconds: a refusal at time 100 lasts until 130. Accepting a
        // swap does not start it.
        s_swap_decline_until = ImGui::GetTime() + 30.0;
        waiting = false;
    }
    launcher_end_flag_modal(waiting);
}

void draw_lobby_mods_modal(LauncherModel *m, const LauncherTheme &t)
{
    const TelvarLauncherCNetplayCallbacks *cb = np_table(m);
    bool open = true;
    // The provider is required for guests as well as for the host, and host_mods relies on this
    // test when it uses the pointer.
    const bool shown = m->lobby_mods_open && cb != nullptr && m->mod_provider != nullptr;
    if (!launcher_begin_flag_modal("Lobby Mods", shown, 0.0f, &open))
        return;
    if (!open)
        m->lobby_mods_open = false;
    // The role is asked for on each frame, so the contents switch if it changes while the modal is
    // open.
    if (np_ask(cb, TELVAR_NP_IS_HOST) != 0)
        host_mods(m, t, cb);
    else
        guest_mods(m, t, cb);
    // One status line serves both roles: provider errors for the host and download messages for a
    // guest.
    if (m->mod_status[0] != '\0')
        np_wrapped_in(t.warn, m->mod_status, 520.0f);
    if (sized_button("Close", ImVec2(120.0f, 0.0f)))
        m->lobby_mods_open = false;
    launcher_end_flag_modal(m->lobby_mods_open);
}
