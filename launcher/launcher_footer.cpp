// launcher_footer.cpp: the footer row under the body: the Dashboard's
// "Skip launcher on boot" box, the Settings view's "Restore Defaults",
// NETPLAY and the Play button with its gates, its tooltip and the Play road
// (the host's BIOS check, ROM patch, mod commit, exit code); the Netplay and Lobby views draw
// their own rows under the footer line. The format strings formatted here
// are this file's own literals; host texts are only their arguments.
#include "launcher/launcher_ui.h"

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_widgets.h"
#include "mods/launcher_mod_provider.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string_view>

namespace {

const float kRowOffset = 23.75f, kRowH = 46.0f;
const float kPlayW = 210.0f, kNetplayW = 170.0f;

void draw_rule(const LauncherTheme &t, ImVec2 p, float w)
{
    const ImU32 left = launcher_theme_colour(t.border, 0.2f), right = launcher_theme_colour(t.accent_alt, 0.7f);
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 1.5f), left, right, right, left);
}

void skip_launcher_box(LauncherModel *m, float x, float row_top)
{
    ImGui::SetCursorScreenPos(ImVec2(x, row_top + (kRowH - ImGui::GetFrameHeight()) * 0.5f));
    bool skip = m->settings.skip_launcher != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Skip launcher on boot"), &skip))
        launcher_model_request_skip_toggle(m);
}

void restore_defaults_button(LauncherModel *m, float x, float row_top)
{
    ImGui::SetCursorScreenPos(ImVec2(x, row_top + 6.0f));
    if (sized_button(launcher_i18n_text("Restore Defaults"), ImVec2(150.0f, 34.0f)))
        launcher_model_request_restore_defaults(m);
}

// Backspace, Start or the right face button jump to the footer, unless a
// text field takes the key.
bool footer_focus_requested()
{
    if (ImGui::GetIO().WantTextInput)
        return false;
    return ImGui::IsKeyPressed(ImGuiKey_Backspace, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
           ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false);
}

// Moves the navigation focus onto the item just drawn, with its cursor
// shown. This ImGui's SetKeyboardFocusHere would also press a button.
void focus_footer_control()
{
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    GImGui->NavDisableHighlight = false;
    GImGui->NavDisableMouseHover = true;
}

void play_pressed(LauncherModel *m)
{
    // The host judges the BIOS again now: a file may have come or gone
    // since the window opened, and the launch must not stop on it.
    launcher_model_refresh_bios_status(m);
    if (launcher_model_fixed_bios_blocks_play(m)) {
        // The game panel says why, and so does a line above every view,
        // which no scrolled panel hides.
        launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
        m->play_refused = true;
        std::fprintf(stderr, "[tui] Play refused: %s\n", m->bios_status_text);
        return;
    }
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (!launcher_model_prepare_rom_patch(m)) {
        if (m->rom_patch_offered && m->settings.rom_patch_enabled)
            launcher_model_set_view(m, LAUNCHER_VIEW_MODS); // its status line says why
        return;
    }
    const TelvarLauncherCModProvider *mods = m->mod_provider;
    if (mods == nullptr || mods->commit == nullptr) {
        m->exit_code = LAUNCHER_EXIT_PLAY;
        return;
    }
    if (mods->commit(mods->user, launcher_model_effective_rom_path(m)) != 0) {
        m->exit_code = LAUNCHER_EXIT_PLAY;
        return;
    }
    const char *why = mods->error != nullptr ? mods->error(mods->user) : nullptr;
    if (why == nullptr || why[0] == '\0')
        why = launcher_i18n_text("The mod operation failed.");
    std::snprintf(m->status_message, sizeof m->status_message, "%s", why);
}

}  // namespace

const char *launcher_play_blocked_reason(const LauncherModel *m, const char **noun)
{
    *noun = m->media_word != nullptr && m->media_word[0] != '\0' ? m->media_word : "ROM";
    const bool disc_media = m->profile != nullptr && m->profile->verifies_discs;
    if (m->bios_selectable && !m->bios_ok)
        return "Select a valid BIOS first (or Use OpenBIOS when this build allows it).";
    if (!m->bios_ok)
        return "The BIOS this build would start cannot be used.";
    if (!m->image_set || std::string_view(m->image_size_label) == "--")
        return "Select a valid %s first";
    if (disc_media && (m->disc_verdict == 0 || m->disc_verdict == 3))
        return "Select a verified %s first";
    if (m->job_running)
        return "Wait for the current setup job to finish";
    return "Select a valid %s first";
}

void launcher_play_blocked_text(const LauncherModel *m, char *out, size_t out_size)
{
    // The host's own words for a BIOS the player cannot choose here.
    if (!m->bios_selectable && !m->bios_ok && m->bios_status_text[0] != '\0') {
        std::snprintf(out, out_size, "%s", m->bios_status_text);
        return;
    }
    // The reason first: it chooses the noun the format then takes.
    const char *noun = nullptr;
    const char *reason = launcher_i18n_text(launcher_play_blocked_reason(m, &noun));
    std::snprintf(out, out_size, reason, noun);
}

void draw_footer(LauncherModel *m, const LauncherTheme &t)
{
    if (m == nullptr)
        return;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    draw_rule(t, p, w);
    const float row_top = p.y + kRowOffset;
    if (m->view == LAUNCHER_VIEW_NETPLAY || m->view == LAUNCHER_VIEW_LOBBY) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, row_top));
        if (m->view == LAUNCHER_VIEW_NETPLAY)
            draw_netplay_footer(m, t);
        else
            draw_lobby_footer(m, t);
        return;
    }

    if (m->view == LAUNCHER_VIEW_DASHBOARD)
        skip_launcher_box(m, p.x, row_top);
    else if (m->view == LAUNCHER_VIEW_SETTINGS && launcher_model_can_restore_defaults(m))
        restore_defaults_button(m, p.x, row_top);

    const bool focus_footer = footer_focus_requested();
    const float play_x = p.x + w - kPlayW;
    const bool netplay_view =
        m->view == LAUNCHER_VIEW_DASHBOARD || m->view == LAUNCHER_VIEW_SETTINGS || m->view == LAUNCHER_VIEW_CONTROLLER;
    bool focus_taken = false;
    if (m->netplay_enabled && netplay_view) {
        ImGui::SetCursorScreenPos(ImVec2(play_x - 12.0f - kNetplayW, row_top));
        if (sized_button(launcher_i18n_text("NETPLAY"), ImVec2(kNetplayW, kRowH)))
            np_netplay_button_pressed(m);
        if (focus_footer)
            focus_footer_control();
        focus_taken = focus_footer;
    }

    const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m) ||
                         launcher_model_fixed_bios_blocks_play(m);
    ImGui::SetCursorScreenPos(ImVec2(play_x, row_top));
    const bool pressed = neon_cta("##play", launcher_i18n_text("PLAY"), ImVec2(kPlayW, kRowH), enabled);
    ImGui::SetItemDefaultFocus();
    if (focus_footer && !focus_taken)
        focus_footer_control();
    if (pressed) {
        play_pressed(m);
    } else if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        char why[256];
        launcher_play_blocked_text(m, why, sizeof why);
        ImGui::SetTooltip("%s", why);
        if (m->setup_host && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            m->setup_open = true; // the first-run wizard shows what is missing
    }
}
