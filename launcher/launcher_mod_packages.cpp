// launcher_mod_packages.cpp: the Mods view's installed-packages screen:
// install row and search, the list of packages, and the detail of the
// selected one (author, links, version choice, removal and, when the
// provider has no feature operations, enabling and the package options).
// Every provider record is cleared before it is filled and read anew each
// frame; the selection is only an index, so a stale one shows a placeholder.
#include "launcher/launcher_mods_internal.h"

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_widgets.h"
#include "launcher/model_files.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char kRemovePopup[] = "Remove mod package?";

// The count comes from the provider, so it is held between 0 and TELVAR_LAUNCHER_MOD_AUTHOR_LINKS
// before it is passed on with the links.
int author_link_count(int count) { return std::clamp(count, 0, TELVAR_LAUNCHER_MOD_AUTHOR_LINKS); }

// The index is not checked here; a false result from package_get is how callers learn that it
// names no package.
bool read_package(const TelvarLauncherCModProvider *p, int index, TelvarLauncherCModPackage *out)
{
    std::memset(out, 0, sizeof *out);
    return p->package_get(p->user, index, out) != 0;
}

// Rows that cannot be read or do not match the search are skipped, but i remains the provider's
// index. If the search hides packages 0 and 1, a click on the first visible row stores 2, which is
// the index draw_detail needs.
void draw_list(LauncherModel *m, const LauncherTheme &t, bool feature_mode)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    const int count = p->package_count(p->user);
    bool any = false;
    for (int i = 0; i < count; i++) {
        TelvarLauncherCModPackage pkg;
        if (!read_package(p, i, &pkg) || !mod_text_matches(m->mod_search, pkg))
            continue;
        // The index keeps the rows of packages with the same name and version apart for ImGui.
        ImGui::PushID(i);
        char row[196];
        if (feature_mode)
            mod_format(row, sizeof row, "%s\n%s", pkg.name, pkg.version);
        else
            mod_format(row, sizeof row, "%s\n%s  %s", pkg.name, pkg.version,
                          pkg.enabled ? "[enabled]" : "[disabled]");
        if (ImGui::Selectable(row, i == m->mod_selected_package, ImGuiSelectableFlags_None, ImVec2(0.0f, 52.0f)))
            m->mod_selected_package = i;
        if (pkg.has_warning)
            text_wrapped_coloured(t.warn, pkg.warning);
        ImGui::PopID();
        any = true;
    }
    // Reached with nothing drawn when there are no packages at all as well as when the search
    // hides them.
    if (!any)
        text_coloured(t.text_dim, "No matching packages.");
}

// The URL decides whether the line appears: a label without a URL draws nothing, while a URL
// without a label gets a general one.
void draw_source_link(const char *label, const char *url, const LauncherTheme &t)
{
    if (url[0] == '\0')
        return;
    text_coloured(t.text_dim, launcher_i18n_text("Source: "));
    ImGui::SameLine(0.0f, 0.0f);
    web_link(label[0] != '\0' ? label : launcher_i18n_text("Project page"), url, t.text_dim, t);
}

void draw_version_combo(LauncherModel *m, const TelvarLauncherCModPackage &pkg)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    // Version choice needs all three operations, so a provider that lacks one of them gets no
    // combo.
    if (p->version_count == nullptr || p->version_get == nullptr || p->select == nullptr)
        return;
    const int count = p->version_count(p->user, pkg.id);
    // With fewer than two versions there is nothing to switch to. Returning before SameLine leaves
    // the layout untouched for the Remove button.
    if (count < 2)
        return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    const bool open = ImGui::BeginCombo("##mod_version", pkg.version);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Select an installed version (rollback)");
    if (!open)
        return;
    for (int i = 0; i < count; i++) {
        TelvarLauncherCModVersion version;
        std::memset(&version, 0, sizeof version);
        if (!p->version_get(p->user, pkg.id, i, &version))
            continue;
        ImGui::PushID(i);
        const bool selected = version.selected != 0;
        // The provider is called only when an entry is clicked, because && stops at an unclicked
        // one. pkg is not updated here, so the combo shows the new version once the package is
        // read again in the next frame.
        if (ImGui::Selectable(version.version, selected) && !p->select(p->user, pkg.id, version.version))
            mod_report_failure(m);
        if (selected)
            ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// Called every frame while the package is removable, not just on the click: the button only opens
// the popup, and the modal is then drawn by the same call in later frames.
void draw_remove(LauncherModel *m, const TelvarLauncherCModPackage &pkg)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    ImGui::SameLine();
    // OpenPopup and BeginPopupModal must use the same name in the same ID scope, or the modal
    // would not appear.
    if (ImGui::Button("Remove"))
        ImGui::OpenPopup(kRemovePopup);
    if (!ImGui::BeginPopupModal(kRemovePopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    char question[320];
    mod_format(question, sizeof question, "Remove %s %s from this installation?", pkg.name, pkg.version);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    ImGui::TextUnformatted(question);
    ImGui::PopTextWrapPos();
    if (sized_button(launcher_i18n_text("Cancel"), ImVec2(110.0f, 0.0f)))
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (sized_button("Remove", ImVec2(110.0f, 0.0f))) {
        // A provider without a remove operation is reported like a failed removal. The popup
        // closes in either case.
        if (p->remove != nullptr && p->remove(p->user, pkg.id, pkg.version)) {
            // Steps back so that removing the last row leaves the selection on an existing one:
            // with rows 0 to 3 and 3 selected, it becomes 2. Index 0 stays, and shows the
            // placeholder if no package remains.
            if (m->mod_selected_package > 0)
                m->mod_selected_package--;
        } else {
            mod_report_failure(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The package's options, under their groups; with a search only the
// options whose label, description or group (or the package's own texts)
// match it.
void draw_package_options(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCModPackage &pkg)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    if (p->option_get == nullptr)
        return;
    // Holds the group of the last option shown, so a heading appears where the group changes.
    // Options of one group have to be consecutive: groups A, A, B, A give the headings A, B, A. As
    // it starts empty, ungrouped options at the top get no heading.
    char last_group[sizeof(TelvarLauncherCModOption::group)] = "";
    for (int i = 0; i < pkg.option_count; i++) {
        TelvarLauncherCModOption option;
        std::memset(&option, 0, sizeof option);
        if (!p->option_get(p->user, pkg.id, i, &option))
            continue;
        if (m->mod_search[0] != '\0') {
            // Reuses the package matcher for an option: the label takes the place of the name, and
            // the option's description and group that of the description. The other fields of the
            // copy remain the package's. Filtering comes before the heading, so a group with no
            // match draws none.
            TelvarLauncherCModPackage copy = pkg;
            safe_copy(copy.name, sizeof copy.name, option.label);
            mod_format(copy.description, sizeof copy.description, "%s %s", option.description, option.group);
            if (!mod_text_matches(m->mod_search, copy))
                continue;
        }
        if (std::strcmp(option.group, last_group) != 0) {
            safe_copy(last_group, sizeof last_group, option.group);
            ImGui::Spacing();
            text_coloured(t.accent, option.group[0] != '\0' ? option.group : "General");
            ImGui::Separator();
        }
        // Separates the editors' fixed widget names from one option to the next.
        ImGui::PushID(option.id);
        char value[kModValueBytes];
        safe_copy(value, sizeof value, option.value);
        bool hovered = false;
        const bool changed = mod_option_editor(
            option, value,
            [&](int c, TelvarLauncherCModChoice *out) {
                return p->choice_get != nullptr && p->choice_get(p->user, pkg.id, option.id, c, out) != 0;
            },
            &hovered);
        if (hovered && option.description[0] != '\0')
            ImGui::SetTooltip("%s", option.description);
        // A provider without set_option makes a change fail visibly instead of dropping it in
        // silence.
        if (changed && (p->set_option == nullptr || !p->set_option(p->user, pkg.id, option.id, value)))
            mod_report_failure(m);
        ImGui::PopID();
    }
}

// Draws the selected package from a record read in this frame, so changes made through the
// provider show up without any refresh step.
void draw_detail(LauncherModel *m, const LauncherTheme &t, bool feature_mode)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    TelvarLauncherCModPackage pkg;
    if (!read_package(p, m->mod_selected_package, &pkg)) {
        text_coloured(t.text_dim, "Install or select a package to configure it.");
        return;
    }
    text_coloured(t.accent_alt, pkg.name);
    ImGui::SameLine();
    text_coloured(t.text_dim, pkg.version);
    if (pkg.author[0] != '\0')
        draw_linkified_mod_author(pkg.author, pkg.author_links, author_link_count(pkg.author_link_count), t);
    if (pkg.description[0] != '\0')
        text_wrapped_coloured(t.text, pkg.description);
    draw_source_link(pkg.source_name, pkg.source_url, t);
    if (pkg.license[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
        ImGui::Text("License: %s", pkg.license);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    // The version combo and Remove follow on the same line; without an
    // Enabled box the first of them starts the line.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    if (!feature_mode) {
        // Puts the box on the line started by the empty Dummy, without extra spacing.
        ImGui::SameLine(0.0f, 0.0f);
        bool on = pkg.enabled != 0;
        // The box edits a local copy. If the provider refuses, the next frame reads pkg.enabled
        // again and the box returns to the provider's state.
        if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &on) &&
            (p->enable == nullptr || !p->enable(p->user, pkg.id, on ? 1 : 0)))
            mod_report_failure(m);
    }
    draw_version_combo(m, pkg);
    if (pkg.removable)
        draw_remove(m, pkg);
    ImGui::Separator();
    if (!feature_mode)
        draw_package_options(m, t, pkg);
}

}  // namespace

void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme)
{
    if (model == nullptr || model->mod_provider == nullptr)
        return;
    const TelvarLauncherCModProvider *p = model->mod_provider;
    // These two operations are required for the screen; the optional ones are tested where they
    // are used.
    if (p->package_count == nullptr || p->package_get == nullptr)
        return;
    // Worked out once so that the list and the detail agree on whether packages have an enabled
    // state to show.
    const bool feature_mode = mod_provider_has_features(p);

    mod_install_button(model);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", model->mod_search,
                             sizeof model->mod_search);
    if (model->mod_status[0] != '\0') {
        ImGui::SameLine();
        text_coloured(theme.warn, model->mod_status);
    }
    ImGui::Spacing();

    // The list is drawn before the detail, so a click changes the detail in the same frame.
    // EndChild is called even when BeginChild returns false, as ImGui requires.
    if (ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), ImGuiChildFlags_Border))
        draw_list(model, theme, feature_mode);
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border))
        draw_detail(model, theme, feature_mode);
    ImGui::EndChild();
}
