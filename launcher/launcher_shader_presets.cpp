// launcher_shader_presets.cpp: the shader presets of the launcher's own
// preset folder and the video panel's "Shader" row.
// Owns: g_shader_presets, rebuilt from disk every time the row is drawn
// (and again while its drop-down is open), so a file dropped into the
// folder shows on the next frame; the folder holds a handful of files.
// Leaves to others: the chosen path (the model's shader_path) and loading
// the shader (the renderer, after launch).
#include "launcher/launcher_settings_view.h"

#include "launcher/launcher_files.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_settings_rows.h"
#include "launcher/launcher_widgets.h"

#include <imgui.h>
#include <imgui_internal.h> // the custom drop-down preview

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

const float kRowButtonH = 30.0f;
const float kBrowseW = 78.0f, kFolderW = 72.0f, kClearW = 64.0f;

const char *tr(const char *text) { return launcher_i18n_text(text); }

// A regular file, or a link that leads to one; a link to a folder is not.
bool is_regular(const fs::directory_entry &entry)
{
    std::error_code ec;
    const fs::file_status cached = entry.symlink_status(ec);
    if (!ec && fs::status_known(cached) && cached.type() != fs::file_type::symlink)
        return cached.type() == fs::file_type::regular;
    return fs::is_regular_file(entry.path(), ec);
}

bool preset_extension(const fs::path &path)
{
    std::string ext = path.extension().string();
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".glsl" || ext == ".glslp";
}

bool hidden_component(const fs::path &relative)
{
    for (const fs::path &part : relative) {
        const std::string name = part.string();
        if (!name.empty() && (name[0] == '_' || name[0] == '.'))
            return true;
    }
    return false;
}

void add_preset(const fs::path &root, const fs::directory_entry &entry)
{
    if (!is_regular(entry) || !preset_extension(entry.path()))
        return;
    // Lexical: the walk's own path below the root, never a link's target.
    const fs::path relative = entry.path().lexically_relative(root);
    if (relative.empty() || hidden_component(relative))
        return;
    g_shader_presets.push_back(
        {shader_preset_display_name(relative.generic_string()), (root / relative).generic_string()});
}

}  // namespace

std::string shader_preset_display_name(const std::string &relative_path)
{
    std::string name = fs::path(relative_path).replace_extension().generic_string();
    for (char &c : name)
        if (c == '-' || c == '/' || c == '_')
            c = ' ';
    bool at_word_start = true;
    for (char &c : name) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space && at_word_start)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        at_word_start = space;
    }
    return name;
}

void refresh_shader_presets()
{
    g_shader_presets.clear();
    const fs::path root = fs::path("assets") / "shaders";
    std::error_code ec;
    if (!fs::exists(fs::status(root, ec)))
        return;
    // Default options: links to folders are listed, never entered, so a
    // link back up the tree ends like any other entry.
    fs::recursive_directory_iterator walk(root, ec);
    if (ec)
        return;
    for (const fs::recursive_directory_iterator end; walk != end;) {
        add_preset(root, *walk);
        walk.increment(ec);
        if (ec)
            break; // what was found so far stays listed
    }
    std::stable_sort(g_shader_presets.begin(), g_shader_presets.end(),
                     [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.preset_name < b.preset_name; });
}

namespace {

const ShaderPresetEntry *preset_at(const char *path)
{
    for (const ShaderPresetEntry &e : g_shader_presets)
        if (e.preset_path == path)
            return &e;
    return nullptr;
}

void browse_shader(LauncherModel *m)
{
    static const char *const kPatterns[] = {"*.glsl", "*.glslp"};
    char chosen[TELVAR_LAUNCHER_PATH_BYTES];
    if (launcher_pick_file(tr("Select GLSL shader"), kPatterns, 2, tr("GLSL shader (.glsl .glslp)"), chosen,
                           sizeof chosen) == 1)
        launcher_model_set_shader_path(m, chosen);
}

// The desktop's file manager on the preset folder, made first if missing;
// the opener gets the fixed relative path as its one argument.
void open_preset_folder()
{
    std::error_code ec;
    fs::create_directories(LAUNCHER_SHADER_FOLDER, ec);
    launcher_open_in_shell(LAUNCHER_SHADER_FOLDER);
}

void preset_list(LauncherModel *m, bool custom)
{
    refresh_shader_presets();
    const char *chosen = m->settings.shader_path;
    if (text_selectable("none", tr("None"), chosen[0] == '\0'))
        launcher_model_clear_shader_path(m);
    for (const ShaderPresetEntry &e : g_shader_presets) {
        const bool picked = text_selectable(e.preset_path.c_str(), e.preset_name.c_str(), e.preset_path == chosen);
        item_tooltip(e.preset_path.c_str(), TIP_DELAYED);
        if (picked) {
            launcher_model_set_shader_path(m, e.preset_path.c_str());
            break; // the list's texts stay valid, but the choice is made
        }
    }
    if (custom)
        text_selectable("custom", tr("Custom"), true, ImGuiSelectableFlags_Disabled);
}

}  // namespace

void draw_shader_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    if (m == nullptr || !m->shader_offered)
        return;
    row_head(tr("Shader"), label_w, t);
    const float spacing = t.space_s;
    const float combo_w =
        std::max(120.0f, ImGui::GetContentRegionAvail().x - kBrowseW - kFolderW - kClearW - 3.0f * spacing);
    refresh_shader_presets();
    const char *chosen = m->settings.shader_path;
    const bool set = chosen[0] != '\0';
    const ShaderPresetEntry *match = set ? preset_at(chosen) : nullptr;
    // The preview is copied: the list is rebuilt while the drop-down is open.
    const std::string preview = !set ? tr("None") : match != nullptr ? match->preset_name : tr("Custom");
    ImGui::SetNextItemWidth(combo_w);
    if (ImGui::BeginCombo("##shader_preset", "", ImGuiComboFlags_CustomPreview)) {
        preset_list(m, set && match == nullptr);
        ImGui::EndCombo();
    } else if (set) {
        item_tooltip(chosen, TIP_DELAYED);
    }
    combo_preview_text(preview.c_str());

    ImGui::SameLine(0.0f, spacing);
    if (sized_button(tr("Browse"), ImVec2(kBrowseW, kRowButtonH)))
        browse_shader(m);
    ImGui::SameLine(0.0f, spacing);
    if (sized_button(tr("Folder"), ImVec2(kFolderW, kRowButtonH)))
        open_preset_folder();
    item_tooltip(tr("Open assets/shaders to add presets."), TIP_DELAYED);
    ImGui::SameLine(0.0f, spacing);
    ImGui::BeginDisabled(m->settings.shader_path[0] == '\0');
    if (sized_button(tr("Clear"), ImVec2(kClearW, kRowButtonH)))
        launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
}
