// launcher_file_browser.cpp: the built-in file browser as the player sees
// it: the title and filter lines, the Folder field with Up and Home, the
// listing of the folder (read anew every frame, so changes on disk show at
// once), the File field and the two closing buttons; and its own modal.
// Folder and file names are drawn as text: a name is never a format or a
// widget label, so "%" or "##" in it shows as it is.
#include "launcher/launcher_file_picker.h"

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_widgets.h"
#include "launcher/model_files.h"

#include <imgui.h>
#include <sys/stat.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {


// Moves the browser to another folder; the selection goes with it.
void enter_folder(BuiltinRomPicker &p, const char *folder)
{
    safe_copy(p.folder, sizeof p.folder, folder);
    p.selected[0] = '\0';
    // The old message must go as well: builtin_picker_list writes its own only into an empty
    // buffer, so a leftover would hide an error about the new folder.
    p.message[0] = '\0';
}

// stat follows links, so a link to a folder passes as a folder; a path that cannot be read fails
// like a missing one.
bool stat_is(const char *path, mode_t type)
{
    struct stat st;
    return path[0] != '\0' && stat(path, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// Gives the line shown when builtin_picker_accepts turns a path down. GameImage and DiscSlot share
// the general text after the switch.
const char *refusal(BuiltinPickerKind kind)
{
    switch (kind) {
    case BuiltinPickerKind::ToolchainZip:
        return "Select an existing toolchain .zip archive.";
    case BuiltinPickerKind::ModPackageFile:
        return "Select an existing mod package matching the file filter.";
    case BuiltinPickerKind::BiosFile:
        return "Select an existing BIOS image (.bin / .rom).";
    case BuiltinPickerKind::MemcardFile:
        return "Select an existing memory card image (.mcd .mcr .mc).";
    case BuiltinPickerKind::NewMemcard:
        return "Type a card name ending in .mcd, .mcr or .mc in an existing folder.";
    case BuiltinPickerKind::ModOwnerFile:
        return "Select an existing file matching the file filter.";
    case BuiltinPickerKind::GameImage:
    case BuiltinPickerKind::DiscSlot:
        break;
    }
    return "Select an existing file matching this game's file types.";
}

// Must run while the popup is being drawn, since ImGui closes the popup it is currently inside. An
// embedded browser passes false, or it would close whatever popup surrounds it.
void finish(BuiltinRomPicker &p, bool own_popup)
{
    p.open = false;
    if (own_popup)
        ImGui::CloseCurrentPopup();
}

void draw_heading(const BuiltinRomPicker &p, const LauncherTheme &t)
{
    text_coloured(t.accent, p.title);
    text_coloured(t.text_dim, "Built-in browser (no desktop file-picker service required)");
    if (!p.filter_label.empty()) {
        const std::string line = std::string("Showing: ") + p.filter_label;
        text_coloured(t.text_dim, line.c_str());
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

void draw_folder_row(BuiltinRomPicker &p)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500.0f);
    // Typing changes p.folder at once and the listing follows it; the flag only holds back the
    // check below until Enter, which then replaces or clears a message left by a half-typed
    // folder.
    if (ImGui::InputText("##builtin_picker_directory", p.folder, sizeof p.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (stat_is(p.folder, S_IFDIR))
            p.message[0] = '\0';
        else
            safe_copy(p.message, sizeof p.message, "That folder does not exist or cannot be opened.");
    }
    if (sized_button("Up", ImVec2(82.0f, 30.0f))) {
        // The parent is empty when the field holds a bare name such as "games"; Up then does
        // nothing, while "/a/b" moves to "/a".
        const std::string parent = builtin_picker_parent(p.folder);
        if (!parent.empty())
            enter_folder(p, parent.c_str());
    }
    ImGui::SameLine();
    if (sized_button("Home", ImVec2(82.0f, 30.0f))) {
        if (const char *home = std::getenv("HOME"))
            enter_folder(p, home);
    }
}

void draw_entry(BuiltinRomPicker &p, const PickerEntry &e)
{
    const size_t slash = e.path.find_last_of('/');
    const std::string name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
    const std::string text = e.is_dir ? "[Folder] " + name : name;
    // Compares whole paths, so a path typed into the File field highlights its row just as a click
    // does.
    const bool highlighted = !e.is_dir && e.path == p.selected;
    const bool clicked = text_selectable(e.path.c_str(), text.c_str(), highlighted);
    if (!clicked)
        return;
    if (e.is_dir) {
        // Changing p.folder here does not disturb the loop in draw_listing, which walks its own
        // copy of the entries; the new folder's entries appear in the next frame.
        enter_folder(p, e.path.c_str());
    } else {
        safe_copy(p.selected, sizeof p.selected, e.path.c_str());
        p.message[0] = '\0';
    }
}

void draw_listing(BuiltinRomPicker &p)
{
    // Reading the folder may also fill p.message, which draw_file_row shows later in the same
    // frame.
    const std::vector<PickerEntry> entries = builtin_picker_list(p.folder, p.message, sizeof p.message);
    if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, 300.0f), ImGuiChildFlags_Border))
        for (const PickerEntry &e : entries)
            draw_entry(p, e);
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if.
    ImGui::EndChild();
}

void draw_file_row(BuiltinRomPicker &p, const LauncherTheme &t)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File");
    ImGui::SameLine();
    // Focus is asked for once per opening, for the next widget; left set, the flag would pull the
    // cursor back from the Folder field every frame.
    if (p.focus_file_field) {
        ImGui::SetKeyboardFocusHere();
        p.focus_file_field = false;
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The path can be typed freely and need not lie in p.folder. A new memory card depends on
    // this, since the listing cannot offer a file that does not exist yet.
    ImGui::InputText("##builtin_picker_selected", p.selected, sizeof p.selected);
    if (p.message[0] != '\0')
        text_coloured(t.warn, p.message);
}

void draw_buttons(LauncherModel *model, BuiltinRomPicker &p, bool own_popup)
{
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    if (sized_button("Use selected file", ImVec2(180.0f, 34.0f))) {
        if (builtin_picker_accepts(p.selected)) {
            // The model may close or reopen the browser; apply a copy.
            const std::string chosen = p.selected;
            if (model != nullptr)
                apply_builtin_picker_selection(model, chosen.c_str());
            finish(p, own_popup);
        } else {
            // A refused path leaves the browser open with the selection intact, so the player can
            // correct it.
            safe_copy(p.message, sizeof p.message, refusal(p.kind));
        }
    }
    ImGui::SameLine();
    if (sized_button(launcher_i18n_text("Cancel"), ImVec2(110.0f, 34.0f)))
        finish(p, own_popup);
}

// ImGui shows only the part before "##" but builds the popup's identity from the whole string, so
// the suffix keeps these modals apart from others with the same title.
const char *popup_id(BuiltinPickerKind kind)
{
    switch (kind) {
    case BuiltinPickerKind::BiosFile:
        return "Select BIOS file##builtin";
    case BuiltinPickerKind::ToolchainZip:
        return "Select toolchain zip##builtin";
    case BuiltinPickerKind::ModPackageFile:
        return "Install Mod Package##builtin";
    case BuiltinPickerKind::MemcardFile:
        return "Select memory card image##builtin";
    case BuiltinPickerKind::NewMemcard:
        return "Create new memory card##builtin";
    case BuiltinPickerKind::ModOwnerFile:
        return "Select file##builtin";
    case BuiltinPickerKind::GameImage:
    case BuiltinPickerKind::DiscSlot:
        break;
    }
    return "Select game file##builtin";
}

}  // namespace

// The order matters within a frame: a folder change reaches the listing below it, and a clicked
// entry or a listing error reaches the File row. The state is the global g_rom_picker, so only one
// browser can exist at a time.
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool own_popup)
{
    BuiltinRomPicker &p = g_rom_picker;
    draw_heading(p, theme);
    draw_folder_row(p);
    draw_listing(p);
    draw_file_row(p, theme);
    draw_buttons(model, p, own_popup);
}

void draw_builtin_file_picker_modal(LauncherModel *model, const LauncherTheme &theme)
{
    if (!g_rom_picker.open || g_rom_picker.embed_in_wizard)
        return;
    const char *id = popup_id(g_rom_picker.kind);
    // OpenPopup is called only when needed, as the modal is drawn every frame. While
    // g_rom_picker.open stays set a vanished popup is opened again, which is why finish clears
    // that flag as well as closing the popup.
    if (!ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f), ImGuiCond_Always);
    // Unlike the child window in the listing, EndPopup may be called only when the begin call
    // returned true.
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        draw_builtin_rom_picker_contents(model, theme, true);
        ImGui::EndPopup();
    }
}
