// launcher_views.cpp: the body of each launcher view. The Credits view and
// the frame of the Mods view (ROM patch box, tab choice) are drawn here;
// the Controller view draws its registry panel; the other views' screens
// live in their own modules.
// Host texts (credits, notes, paths) are drawn as text.
#include "launcher/launcher_ui.h"

#include "launcher/launcher_controller_view.h"
#include "launcher/launcher_dashboard.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_panels.h"
#include "launcher/launcher_save_panel.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_settings_view.h"
#include "launcher/launcher_tpak_panel.h"
#include "launcher/launcher_widgets.h"
#include "mods/launcher_mod_provider.h"

#include <imgui.h>

namespace {

// The Mods view's tab: 0 features, 1 installed packages. The view's own
// edit state, kept across frames and reset when a launcher run starts.
int s_mods_tab = 0;

// A wrap position of 0 means the right edge of the window's content. The text is not used as a
// format, so a percent sign in a host text stays as it is.
void wrapped_text(const char *text)
{
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

void draw_credits(const LauncherModel *m, const LauncherTheme &t)
{
    // With a height of 0 and AutoResizeY the box grows with the credits, and scrolling is left to
    // the body child around it.
    if (ImGui::BeginChild("credits_page", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
        eyebrow_tracked(launcher_i18n_text("CREDITS"));
        ImGui::PushStyleColor(ImGuiCol_Text, t.text);
        if (m->credits_text != nullptr && m->credits_text[0] != '\0')
            wrapped_text(m->credits_text);
        else
            wrapped_text(launcher_i18n_text("Credits have not been supplied for this title."));
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

void draw_controller_view(LauncherModel *m, const LauncherTheme &t)
{
    // Without a profile the panel list is null. This view draws nothing itself: whatever
    // find_composed picks for "controller_config" goes on to launcher_panel_draw.
    const char *const *panels = m->profile != nullptr ? m->profile->controller_panels : nullptr;
    launcher_panel_draw(find_composed(panels, "controller_config", m), m, t);
}

void browse_rom_patch(LauncherModel *m)
{
    static const char *const kPatterns[] = {"*.ips", "*.ips32", "*.bps"};
    char chosen[512];
    // The 3 is the number of entries in kPatterns and has to change with it. Any result other than
    // 1 leaves the current patch as it was.
    if (launcher_pick_file(launcher_i18n_text("Select ROM patch"), kPatterns, 3, launcher_i18n_text("ROM patches"),
                           chosen, sizeof chosen) == 1)
        launcher_model_set_rom_patch(m, chosen);
}

void draw_rom_patch_box(LauncherModel *m, const LauncherTheme &t)
{
    if (ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), ImGuiChildFlags_Border)) {
        eyebrow_tracked(launcher_i18n_text("ROM PATCH"));
        // The checkbox flips only this local copy. The model changes through
        // launcher_model_toggle_rom_patch, and the next frame reads the setting afresh.
        bool enabled = m->settings.rom_patch_enabled != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Enable ROM patch"), &enabled))
            launcher_model_toggle_rom_patch(m);
        // Browse, the gap and Clear, 173 pixels together; keep these in step with the sizes below.
        // SameLine measures its offset from the window's left edge, as GetWindowContentRegionMax
        // does, so the difference can be passed directly.
        const float buttons_w = 95.0f + 8.0f + 70.0f;
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - buttons_w);
        if (sized_button(launcher_i18n_text("Browse..."), ImVec2(95.0f, 28.0f)))
            browse_rom_patch(m);
        ImGui::SameLine(0.0f, 8.0f);
        const char *path = m->settings.rom_patch_path;
        // Called with a condition instead of inside an if, so EndDisabled matches it even when
        // Clear empties the path between the two.
        ImGui::BeginDisabled(path[0] == '\0');
        if (sized_button(launcher_i18n_text("Clear"), ImVec2(70.0f, 28.0f)))
            launcher_model_clear_rom_patch(m);
        ImGui::EndDisabled();

        ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
        if (path[0] != '\0') {
            char shown[384];
            // Cutting from the left keeps the file name, the end of the path, in view.
            elide_left(path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
            ImGui::TextUnformatted(shown);
        } else {
            ImGui::TextUnformatted(launcher_i18n_text("No patch selected"));
        }
        ImGui::PopStyleColor();
        // Asks about the last item, which is the path text just drawn; an item added in between
        // would take over the tooltip. The tooltip shows the path uncut.
        if (path[0] != '\0' && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", path);
        if (m->rom_patch_slot_a != nullptr && m->rom_patch_slot_a[0] != '\0')
            wrapped_text(m->rom_patch_slot_a);
        if (m->patch_status_text[0] != '\0') {
            ImGui::PushStyleColor(ImGuiCol_Text, t.accent);
            wrapped_text(m->patch_status_text);
            ImGui::PopStyleColor();
        }
    }
    ImGui::EndChild();
}

// The ROM patch box, then the choice between the features and the
// installed packages. The provider of this system leaves its failed-package
// slots empty, so no failed-package list is shown.
void draw_mods_view(LauncherModel *m, const LauncherTheme &t)
{
    if (m->rom_patch_offered) {
        draw_rom_patch_box(m, t);
        // The patch box does not depend on a provider, so it can be the whole view.
        if (m->mod_provider == nullptr)
            return;
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
    }
    const TelvarLauncherCModProvider *provider = m->mod_provider;
    if (provider == nullptr)
        return;
    if (mod_provider_has_features(provider)) {
        ImGui::RadioButton(launcher_i18n_text("Features"), &s_mods_tab, 0);
        ImGui::SameLine();
        ImGui::RadioButton(launcher_i18n_text("Installed packages"), &s_mods_tab, 1);
    } else {
        // No radio buttons are drawn in this case, so a tab left at 0 would show the features page
        // with no way to leave it. The choice stays at 1 if a later provider does have features.
        s_mods_tab = 1;
    }
    if (s_mods_tab == 0)
        draw_mod_features(m, t);
    else
        draw_mod_packages(m, t);
}

}  // namespace

void launcher_views_reset()
{
    // Edit state lives in several modules, and each clears its own. A view that starts to keep
    // state across frames needs its reset called here, or the state carries over into the next
    // launcher run.
    s_mods_tab = 0;
    launcher_mods_reset_editors();
    launcher_save_panel_reset();
    launcher_netplay_reset();
    launcher_settings_panels_reset();
    launcher_tpak_panel_reset();
    launcher_controller_view_reset();
}

void draw_view_body(LauncherModel *m, const LauncherTheme &t, int width)
{
    // The view is read once, here, so exactly one body is drawn in a frame; a value without a case
    // leaves the body empty.
    switch (m->view) {
    case LAUNCHER_VIEW_DASHBOARD:
        // Only the Dashboard lays itself out by the window's width; the other views work without
        // it.
        draw_dashboard(m, t, width);
        break;
    case LAUNCHER_VIEW_SETTINGS:
        draw_settings(m, t);
        break;
    case LAUNCHER_VIEW_CONTROLLER:
        draw_controller_view(m, t);
        break;
    case LAUNCHER_VIEW_MODS:
        draw_mods_view(m, t);
        break;
    case LAUNCHER_VIEW_ASSIST_TOOLS:
        draw_assist_tools(m, t);
        break;
    case LAUNCHER_VIEW_CREDITS:
        draw_credits(m, t);
        break;
    case LAUNCHER_VIEW_NETPLAY:
        draw_netplay(m, t);
        break;
    case LAUNCHER_VIEW_LOBBY:
        draw_lobby(m, t);
        break;
    default:
        break;
    }
}
