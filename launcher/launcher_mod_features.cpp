// launcher_mod_features.cpp: the Mods view's feature screen and "Enable all"
// / "Disable all".
// The list is rebuilt every frame: every feature the provider reports, less
// the hidden ones that are off and, while the search holds text, the ones
// whose texts (and channel word) lack it; stably sorted by group, name,
// package id and id; shown as one collapsing section per run of a group.
// The detail pane shows the selected feature (an index in the provider's
// numbering, clamped to the feature count, not to the filtered list).
#include "launcher/launcher_mods_internal.h"

#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_widgets.h"
#include "launcher/model_files.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Draws the mod feature screen straight from the provider's callbacks. Each frame
// draw_mod_features brings the selection into range, builds the filtered list for the left pane
// and draws the selected feature's details in the right one. Feature records are copied out by
// index, while changes go back by package id and feature id. The selection and the search text
// live in the model, as does mod_status, the message line above both panes. For an owner file, the
// target is stored in g_owner_file_target before a picker is requested, and mod_owner_file_chosen
// gives the resulting path to the provider.
const char kExperimentalText[] =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks "
    "wrong.";
const char kDeveloperText[] =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// Values of a feature's `channel`. With any other value a feature gets no badge, no channel word
// in the search and no explanation in the detail pane.
enum { CHANNEL_EXPERIMENTAL = 1, CHANNEL_DEVELOPER = 2 };

// The count comes from the provider, so it is held to the limit before it is passed on with the
// links: -1 becomes 0.
int author_link_count(int count) { return std::clamp(count, 0, TELVAR_LAUNCHER_MOD_AUTHOR_LINKS); }

// The record is cleared first, so a field the provider does not fill reads as 0 or as empty text.
// `feature_get` is called without a null check; callers must have made sure it is there.
bool read_feature(const TelvarLauncherCModProvider *p, int index, TelvarLauncherCModFeature *out)
{
    std::memset(out, 0, sizeof *out);
    return p->feature_get(p->user, index, out) != 0;
}

const char *package_title(const TelvarLauncherCModFeature &f)
{
    return f.package_name[0] != '\0' ? f.package_name : f.package_id;
}

bool matches_search(const char *query, const TelvarLauncherCModFeature &f)
{
    if (query[0] == '\0')
        return true;
    std::string text;
    // The fields are joined into one text with spaces between them, so a query can also match
    // across two neighbours: name "Turbo" and id "fast" give "Turbo fast", which the query "Turbo
    // fast" finds although neither field holds it.
    for (const char *piece : {f.name, f.id, f.group, f.author, f.description, f.package_name, f.package_id,
                              f.diagnostic}) {
        if (!text.empty())
            text += ' ';
        text += piece;
    }
    if (f.channel == CHANNEL_EXPERIMENTAL)
        text += std::string(" ") + launcher_i18n_text("EXPERIMENTAL");
    else if (f.channel == CHANNEL_DEVELOPER)
        text += std::string(" ") + launcher_i18n_text("DEVELOPER");
    return mod_text_contains_folded(text.c_str(), query);
}

std::vector<ModFeatureListItem> build_list(const LauncherModel *m, int count)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    std::vector<ModFeatureListItem> items;
    for (int i = 0; i < count; i++) {
        ModFeatureListItem item;
        // The provider's index is stored with the item because filtering and sorting change its
        // position in the list; selection works with this index.
        item.index = i;
        if (!read_feature(p, i, &item.feature))
            continue;
        // A hidden feature that is on stays listed, so its checkbox can still turn it off; after
        // that it drops out of the next list built.
        if (item.feature.hidden && !item.feature.enabled)
            continue;
        if (!matches_search(m->mod_search, item.feature))
            continue;
        items.push_back(item);
    }
    // Sorting puts equal groups next to each other, which draw_list needs: it starts a new section
    // wherever the group changes.
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    return items;
}

void channel_badge(const TelvarLauncherCModFeature &f, const LauncherTheme &t)
{
    if (f.channel != CHANNEL_EXPERIMENTAL && f.channel != CHANNEL_DEVELOPER)
        return;
    const bool experimental = f.channel == CHANNEL_EXPERIMENTAL;
    // Called only once a badge is certain, so a feature without one leaves the row's layout as it
    // was.
    ImGui::SameLine();
    text_coloured(experimental ? t.warn : t.accent_alt, launcher_i18n_text(experimental ? "EXP" : "DEV"));
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s\n%s", launcher_i18n_text(experimental ? "EXPERIMENTAL" : "DEVELOPER"),
                          launcher_i18n_text(experimental ? kExperimentalText : kDeveloperText));
}

void draw_row(LauncherModel *m, const LauncherTheme &t, const ModFeatureListItem &item)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    const TelvarLauncherCModFeature &f = item.feature;
    // Every row uses the same "##enabled" label, so the ids on the stack tell the checkboxes
    // apart. The package id is needed as well, since two packages may use the same feature id.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    // The provider is called only in the frame of the click. `on` is a local copy: after a refused
    // change the next frame reads the feature again and the box shows the provider's state.
    if (ImGui::Checkbox("##enabled", &on) && !p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0))
        mod_report_failure(m);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s", launcher_i18n_text(on ? "Disable" : "Enable"), f.name);
    if (f.has_diagnostic) {
        ImGui::SameLine();
        text_coloured(t.warn, "!");
        if (f.diagnostic[0] != '\0' && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", f.diagnostic);
    }
    channel_badge(f, t);
    ImGui::SameLine();
    char row[320];
    // Two lines in one label, such as "Wide View" above "Core  1.2"; without a version the two
    // spaces are left out as well.
    mod_format(row, sizeof row, "%s\n%s%s%s", f.name, package_title(f), f.package_version[0] ? "  " : "",
                  f.package_version);
    if (ImGui::Selectable(row, item.index == m->mod_selected_feature, ImGuiSelectableFlags_None,
                          ImVec2(0.0f, 44.0f)))
        m->mod_selected_feature = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

// A collapsing header that a search keeps open without changing the
// open or closed state it returns to when the search is cleared.
bool section_header(const char *label, bool force_open)
{
    // This is the key under which CollapsingHeader stores its own open state, as long as both run
    // under the same ID stack. The default of 1 below agrees with the DefaultOpen flag for a
    // header that has no stored state yet.
    const ImGuiID id = ImGui::GetID(label);
    ImGuiStorage *storage = ImGui::GetStateStorage();
    const int kept = storage->GetInt(id, 1); // open by default
    if (force_open)
        ImGui::SetNextItemOpen(true);
    const bool open = ImGui::CollapsingHeader(label, ImGuiTreeNodeFlags_DefaultOpen);
    // Forcing the header open overwrites the stored state, so the earlier value is put back after
    // drawing. A section the user had closed (0) shows open during the search and is closed again
    // afterwards; a click on the header while searching is undone the same way.
    if (force_open)
        storage->SetInt(id, kept);
    return open;
}

void draw_list(LauncherModel *m, const LauncherTheme &t, const std::vector<ModFeatureListItem> &items, int count)
{
    const bool searching = m->mod_search[0] != '\0';
    // Each pass takes one run of equal groups. For the groups "", "", "Video" the first pass
    // covers items 0 and 1 and the second item 2. The item at `start` always matches itself, so
    // `end` moves on and the loop finishes.
    for (size_t start = 0; start < items.size();) {
        const char *group = items[start].feature.group;
        size_t end = start;
        while (end < items.size() && std::strcmp(items[end].feature.group, group) == 0)
            end++;
        // The separate id for the empty group keeps its section apart from one whose group is
        // really named "General", although both show the same heading.
        ImGui::PushID(group[0] != '\0' ? group : "##general");
        if (section_header(group[0] != '\0' ? group : launcher_i18n_text("General"), searching))
            for (size_t i = start; i < end; i++)
                draw_row(m, t, items[i]);
        ImGui::PopID();
        start = end;
    }
    // `count` is the provider's total before filtering, which tells an empty installation from a
    // search or hidden flags that left nothing to show.
    if (items.empty())
        text_coloured(t.text_dim, launcher_i18n_text(count == 0 ? "No mod features installed." : "No matching features."));
}

// Splits at commas and drops empty pieces: "*.zip,,*.bin" gives "*.zip" and "*.bin". Spaces are
// kept as part of a piece. The terminating zero is handled like a comma first, so the last piece
// is stored before the return.
void split_patterns(const char *patterns, std::vector<std::string> *pieces)
{
    std::string piece;
    for (const char *c = patterns;; c++) {
        if (*c == ',' || *c == '\0') {
            if (!piece.empty())
                pieces->push_back(piece);
            piece.clear();
            if (*c == '\0')
                return;
        } else {
            piece += *c;
        }
    }
}

bool is_folder_format(const char *format)
{
    return std::strcmp(format, "directory") == 0 || std::strcmp(format, "folder") == 0;
}

// Cuts after whichever separator comes last, so "a/b\c.bin" gives "c.bin". A path without a
// separator is returned whole, and one that ends in a separator gives an empty text. The result
// points into `path`.
const char *last_component(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    const char *cut = slash > back ? slash : back;
    return cut != nullptr ? cut + 1 : path;
}

// Asks for the owner file through the file pickers (the desktop's dialog,
// else the built-in browser), with the manifest's patterns; a folder only
// through the desktop's dialog, and without one the status line says so.
void pick_owner_file(LauncherModel *m, const TelvarLauncherCModFeature &f, const TelvarLauncherCModResource &r)
{
    if (is_folder_format(r.format)) {
        char chosen[1024];
        // `chosen` is read only when the dialog returns 1; with any other result the provider and
        // the status line stay as they were.
        if (!launcher_native_file_picker_available())
            safe_copy(m->mod_status, sizeof m->mod_status,
                      launcher_i18n_text("No file dialog program (zenity or kdialog) was found to choose a folder."));
        else if (launcher_pick_folder(r.label, chosen, sizeof chosen) == 1)
            mod_owner_file_chosen(m, f.package_id, f.id, r.id, r.label, chosen);
        return;
    }
    std::vector<std::string> pieces;
    split_patterns(r.file_patterns, &pieces);
    // These pointers refer to the strings inside `pieces`, so `pieces` must be complete before
    // they are taken and must not change or go away while they are in use.
    std::vector<const char *> patterns;
    for (const std::string &piece : pieces)
        patterns.push_back(piece.c_str());
    // The request below carries no ids, only the kind of picker. The target is therefore set
    // first, so that the answer can be matched to its resource.
    g_owner_file_target = OwnerFileTarget{f.package_id, f.id, r.id, r.label};
    request_file_picker(m, BuiltinPickerKind::ModOwnerFile, r.label, patterns.empty() ? nullptr : patterns.data(),
                        static_cast<int>(patterns.size()), r.file_description[0] != '\0' ? r.file_description : nullptr,
                        false);
}

void draw_owner_files(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCModFeature &f, int count)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    text_coloured(t.accent, launcher_i18n_text("Required owner files"));
    for (int i = 0; i < count; i++) {
        TelvarLauncherCModResource r;
        std::memset(&r, 0, sizeof r);
        // A resource that cannot be read is skipped before PushID, which keeps the pushes and pops
        // paired.
        if (!p->feature_resource_get(p->user, f.package_id, f.id, i, &r))
            continue;
        ImGui::PushID(r.id);
        ImGui::TextUnformatted(r.label);
        if (r.description[0] != '\0')
            text_wrapped_coloured(t.text, r.description);
        // The colour follows `ready` while the words are the provider's own; "Not selected" only
        // stands in for an empty status.
        text_coloured(r.ready ? t.accent_alt : t.warn, r.status[0] != '\0' ? r.status : launcher_i18n_text("Not selected"));
        const bool folder = is_folder_format(r.format);
        const char *button;
        if (r.path[0] == '\0') {
            button = folder ? "Select folder" : "Select file";
        } else {
            text_coloured(t.text_dim, last_component(r.path));
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", r.path);
            ImGui::SameLine();
            button = folder ? "Change folder" : "Change file";
        }
        if (ImGui::Button(launcher_i18n_text(button)))
            pick_owner_file(m, f, r);
        ImGui::PopID();
        ImGui::Spacing();
    }
}

}  // namespace

// The last step of both the folder and the file choice. A missing provider or setter counts as a
// failure just like a refused path, and the "verified" message appears only after the provider has
// accepted the path. `m` itself must not be null.
void mod_owner_file_chosen(LauncherModel *m, const char *package_id, const char *feature_id, const char *resource_id,
                           const char *label, const char *path)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    if (p == nullptr || p->feature_resource_set_path == nullptr ||
        !p->feature_resource_set_path(p->user, package_id, feature_id, resource_id, path)) {
        mod_report_failure(m);
        return;
    }
    char status[LAUNCHER_STATUS_BYTES];
    mod_format(status, sizeof status, "%s verified. Changes apply on PLAY.", label);
    safe_copy(m->mod_status, sizeof m->mod_status, status);
}

namespace {

void draw_validation(const LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCModFeature &f, int count)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    ImGui::Spacing();
    text_coloured(t.accent, "Validation");
    ImGui::Separator();
    for (int i = 0; i < count; i++) {
        TelvarLauncherCModDiagnostic d;
        std::memset(&d, 0, sizeof d);
        if (!p->diagnostic_get(p->user, f.package_id, f.id, i, &d))
            continue;
        // The loop index serves as the id because several diagnostics may carry the same text.
        ImGui::PushID(i);
        text_wrapped_coloured(d.severity == 2 ? t.warn : t.text_dim, d.message);
        ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
        if (d.summary[0] != '\0')
            ImGui::Text("Resource: %s", d.summary);
        // Gives "Also involved: core / zoom", or only "zoom" when the other package is not named.
        if (d.other_feature_id[0] != '\0')
            ImGui::Text("Also involved: %s%s%s", d.other_package_id, d.other_package_id[0] ? " / " : "",
                        d.other_feature_id);
        ImGui::PopStyleColor();
        ImGui::PopID();
    }
}

void draw_feature_options(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCModFeature &f)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    ImGui::Spacing();
    ImGui::Separator();
    char last_group[sizeof(TelvarLauncherCModOption::group)] = "";
    for (int i = 0; i < f.option_count; i++) {
        TelvarLauncherCModOption option;
        std::memset(&option, 0, sizeof option);
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &option))
            continue;
        // Options are drawn in the provider's order and are not sorted, so a heading appears
        // wherever the group differs from that of the option before: the groups A, B, A give three
        // headings. An option that cannot be read does not affect this.
        if (std::strcmp(option.group, last_group) != 0) {
            safe_copy(last_group, sizeof last_group, option.group);
            ImGui::Spacing();
            text_coloured(t.accent, option.group[0] != '\0' ? option.group : launcher_i18n_text("Configuration"));
            ImGui::Separator();
        }
        draw_mod_feature_option(m, f, option);
    }
}

void draw_detail(LauncherModel *m, const LauncherTheme &t, int count)
{
    const TelvarLauncherCModProvider *p = m->mod_provider;
    TelvarLauncherCModFeature f;
    // The selected index refers to all features, so the details stay on screen even when the
    // search hides the row. With no features the read is skipped, and `f` is not used before it is
    // filled.
    if (count < 1 || !read_feature(p, m->mod_selected_feature, &f)) {
        text_coloured(t.text_dim, launcher_i18n_text("Install or select a feature to configure it."));
        return;
    }
    const bool experimental = f.channel == CHANNEL_EXPERIMENTAL, developer = f.channel == CHANNEL_DEVELOPER;
    text_coloured(t.accent_alt, f.name);
    if (experimental || developer) {
        ImGui::SameLine();
        text_coloured(experimental ? t.warn : t.accent_alt, launcher_i18n_text(experimental ? "EXPERIMENTAL" : "DEVELOPER"));
    }
    if (f.group[0] != '\0') {
        ImGui::SameLine();
        text_coloured(t.text_dim, f.group);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
    ImGui::Text("%s %s%s%s", launcher_i18n_text("From"), package_title(f), f.package_version[0] ? " " : "",
                f.package_version);
    ImGui::PopStyleColor();
    if (f.author[0] != '\0')
        draw_linkified_mod_author(f.author, f.author_links, author_link_count(f.author_link_count), t);
    if (f.source_url[0] != '\0') {
        text_coloured(t.text_dim, launcher_i18n_text("Source: "));
        // Zero spacing puts the link right behind the label, whose own trailing space forms the
        // gap.
        ImGui::SameLine(0.0f, 0.0f);
        web_link(f.source_name[0] != '\0' ? f.source_name : launcher_i18n_text("Project page"), f.source_url,
                 t.text_dim, t);
    }
    if (experimental || developer) {
        text_wrapped_coloured(experimental ? t.warn : t.accent_alt,
                         launcher_i18n_text(experimental ? kExperimentalText : kDeveloperText));
        ImGui::Spacing();
    }
    if (f.description[0] != '\0') {
        text_wrapped_coloured(t.text, f.description);
        ImGui::Spacing();
    }
    if (f.has_camera_controls) {
        ImGui::Separator();
        ImGui::Spacing();
        text_coloured(t.accent, launcher_i18n_text("3D camera controls"));
        text_wrapped_coloured(t.text, launcher_i18n_text(
                                     f.enabled ? "This mod adds live camera input. Review the current right-stick "
                                                 "and keyboard bindings before playing."
                                               : "Enable this feature to expose its camera bindings on the "
                                                 "Controller page."));
        // The `enabled` test comes first, so the button is not drawn at all for a feature that is
        // off.
        if (f.enabled && ImGui::Button(launcher_i18n_text("Review Camera Bindings")))
            launcher_model_open_config(m, 0);
        ImGui::Spacing();
    }
    // These callbacks are optional. The setter is required along with the two readers because each
    // entry in the section offers a button whose result goes through it.
    if (p->feature_resource_count != nullptr && p->feature_resource_get != nullptr &&
        p->feature_resource_set_path != nullptr) {
        const int resources = p->feature_resource_count(p->user, f.package_id, f.id);
        if (resources > 0)
            draw_owner_files(m, t, f, resources);
    }
    if (f.diagnostic[0] != '\0') {
        ImGui::Spacing();
        // The text is shown even when `has_diagnostic` is 0, only dimmed; the "!" in the list
        // depends on `has_diagnostic` alone.
        text_wrapped_coloured(f.has_diagnostic ? t.warn : t.text_dim, f.diagnostic);
    }
    if (p->diagnostic_count != nullptr && p->diagnostic_get != nullptr) {
        const int diagnostics = p->diagnostic_count(p->user, f.package_id, f.id);
        if (diagnostics > 0)
            draw_validation(m, t, f, diagnostics);
    }
    if (f.option_count > 0)
        draw_feature_options(m, t, f);
}

}  // namespace

// A strict order as std::stable_sort requires: two items equal in all four texts give false both
// ways and keep the provider's order. strcmp compares bytes, so "Zoom" comes before "audio", and
// an empty group comes before every named one.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b)
{
    const TelvarLauncherCModFeature &x = a.feature, &y = b.feature;
    int order = std::strcmp(x.group, y.group);
    if (order == 0)
        order = std::strcmp(x.name, y.name);
    if (order == 0)
        order = std::strcmp(x.package_id, y.package_id);
    if (order == 0)
        order = std::strcmp(x.id, y.id);
    return order < 0;
}

// Switches all features or, on a failure, tries to restore those already switched. It goes through
// the provider's whole numbering, so features that are hidden or filtered out by the search change
// too.
void set_all_mod_features(LauncherModel *model, bool enabled)
{
    if (model == nullptr || model->mod_provider == nullptr)
        return;
    const TelvarLauncherCModProvider *p = model->mod_provider;
    if (p->feature_count == nullptr || p->feature_get == nullptr || p->feature_enable == nullptr)
        return;
    const int count = p->feature_count(p->user);
    // Every feature is read before the first change, so a failed read returns with nothing
    // switched. The vector keeps this size afterwards, which keeps the pointers collected in
    // `changed` valid.
    std::vector<TelvarLauncherCModFeature> features(count > 0 ? count : 0);
    for (int i = 0; i < count; i++) {
        if (!read_feature(p, i, &features[i])) {
            mod_report_failure(model);
            return;
        }
    }
    const int wanted = enabled ? 1 : 0;
    std::vector<const TelvarLauncherCModFeature *> changed;
    for (const TelvarLauncherCModFeature &f : features) {
        // Features already in the wanted state are left out of `changed`, so a rollback does not
        // touch them. With on, off, off and "Enable all", the first is skipped, the second is
        // switched and recorded, and if the third fails only the second is switched back.
        if ((f.enabled != 0) == enabled)
            continue;
        if (p->feature_enable(p->user, f.package_id, f.id, wanted)) {
            changed.push_back(&f);
            continue;
        }
        // Keep the reason of this failure: switching back may replace it.
        const char *reason = p->error != nullptr ? p->error(p->user) : nullptr;
        const std::string kept = reason != nullptr ? reason : "";
        // Goes back from the newest change to the oldest. The records still hold the `enabled`
        // value read before any change, which is the state to return to.
        for (auto it = changed.rbegin(); it != changed.rend(); ++it)
            p->feature_enable(p->user, (*it)->package_id, (*it)->id, (*it)->enabled ? 1 : 0);
        if (!kept.empty())
            safe_copy(model->mod_status, sizeof model->mod_status, kept.c_str());
        else
            mod_report_failure(model);
        return;
    }
    // Also reached when every feature was already in the wanted state, or when there are none.
    safe_copy(model->mod_status, sizeof model->mod_status,
              enabled ? "All mod features enabled. Changes apply on PLAY."
                      : "All mod features disabled. Changes apply on PLAY.");
}

void draw_mod_features(LauncherModel *model, const LauncherTheme &theme)
{
    if (model == nullptr || !mod_provider_has_features(model->mod_provider))
        return;
    const TelvarLauncherCModProvider *p = model->mod_provider;
    // Read once per frame; the clamp, the list and the detail pane all work with this same number.
    const int count = p->feature_count(p->user);

    mod_install_button(model);
    ImGui::SameLine();
    // Runs before build_list, so the rows drawn later in this frame already show the new states.
    if (ImGui::Button(launcher_i18n_text("Enable all")))
        set_all_mod_features(model, true);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Enable every installed mod feature"));
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Disable all")))
        set_all_mod_features(model, false);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    // Edits the model's search text in place, so a keystroke filters the list in the same frame.
    ImGui::InputTextWithHint("##mod_search", launcher_i18n_text("Search features, groups, packages..."),
                             model->mod_search, sizeof model->mod_search);
    // Shows what the buttons above have just reported; a message set by one of the panes below
    // appears in the next frame.
    if (model->mod_status[0] != '\0')
        text_wrapped_coloured(theme.warn, model->mod_status);
    ImGui::Spacing();

    // Must come before both panes, which use the index. If feature 4 of five was selected and only
    // three remain, the selection moves to 2, the last one.
    if (count < 1)
        model->mod_selected_feature = 0;
    else if (model->mod_selected_feature >= count)
        model->mod_selected_feature = count - 1;

    const std::vector<ModFeatureListItem> items = build_list(model, count);
    if (ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), ImGuiChildFlags_Border))
        draw_list(model, theme, items, count);
    // ImGui requires EndChild whatever BeginChild returned, so it stands outside the condition.
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border))
        draw_detail(model, theme, count);
    ImGui::EndChild();
}
