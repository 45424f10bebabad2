// launcher_file_picker.cpp: choosing between the desktop dialog and the
// built-in browser, the browser's start folder, its file-name filter, its
// listing and the one place a chosen file is applied to the model.
// The drawing of the browser is launcher_file_browser.cpp's.
#include "launcher/launcher_file_picker.h"

#include "launcher/launcher_files.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_save_panel.h"
#include "launcher/model_files.h"
#include "mods/launcher_mod_provider.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Decides how a file is chosen and what the choice changes in the model. A request tries the
// desktop dialog first; if that is ruled out or fails, g_rom_picker is filled in for the built-in
// browser. Both ways end in apply_builtin_picker_selection, which switches on g_rom_picker.kind,
// so the kind must be set before it runs. Slot and owner-file targets travel in globals instead of
// arguments and are reset once a choice is applied. The listing, the name filter and the
// acceptance test also read g_rom_picker, so their answers hold for the current request only.
BuiltinRomPicker g_rom_picker;
char g_pick_buf[512];
// A negative slot means that no slot is waiting for a file; the apply step then leaves the model's
// slots alone.
int g_disc_slot_target = -1;
int g_memcard_slot_target = -1;
OwnerFileTarget g_owner_file_target;

namespace {

// Used by the built-in browser when the request has a null or empty title; the desktop dialog gets
// the title as it was passed.
const char *default_title(BuiltinPickerKind kind)
{
    switch (kind) {
    case BuiltinPickerKind::BiosFile:
        return "Select BIOS file";
    case BuiltinPickerKind::ToolchainZip:
        return "Select toolchain zip";
    case BuiltinPickerKind::ModPackageFile:
        return "Install Mod Package";
    case BuiltinPickerKind::MemcardFile:
        return "Select memory card image";
    case BuiltinPickerKind::NewMemcard:
        return "Create new memory card";
    case BuiltinPickerKind::ModOwnerFile:
        return "Select file";
    case BuiltinPickerKind::GameImage:
    case BuiltinPickerKind::DiscSlot:
        break;
    }
    return "Select game file";
}

// Unset, empty, "0", "false" and "FALSE" leave the desktop dialog allowed; any other value, such
// as "1", forces the built-in browser.
bool builtin_forced()
{
    const char *v = std::getenv("TELVAR_UI_BUILTIN_FILE_PICKER");
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0 &&
           std::strcmp(v, "FALSE") != 0;
}

// Accepts null, so a getenv result can be passed straight in. stat follows links, so a link to a
// regular file counts as one.
bool is_regular_file(const char *path)
{
    struct stat st;
    return path != nullptr && path[0] != '\0' && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const char *path)
{
    struct stat st;
    return path != nullptr && path[0] != '\0' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Empty when the folder cannot be read or its path does not fit; the browser then opens on an
// empty folder name and the listing reports that it cannot be opened.
std::string working_folder()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

// The path of the file the kind already has, when it names a regular file.
std::string current_file(const LauncherModel *model, BuiltinPickerKind kind)
{
    if (kind == BuiltinPickerKind::BiosFile && model != nullptr && is_regular_file(model->settings.bios_path))
        return model->settings.bios_path;
    if (kind == BuiltinPickerKind::ToolchainZip && model != nullptr && is_regular_file(model->toolchain_zip_path))
        return model->toolchain_zip_path;
    // The model's own image wins over the TELVAR_DISC_HINT path, and either counts only while it
    // names a regular file.
    if (kind == BuiltinPickerKind::GameImage) {
        if (model != nullptr && is_regular_file(model->image_path))
            return model->image_path;
        const char *hint = std::getenv("TELVAR_DISC_HINT");
        if (is_regular_file(hint))
            return hint;
    }
    const bool card = kind == BuiltinPickerKind::MemcardFile || kind == BuiltinPickerKind::NewMemcard;
    // The target indexes the two-entry range 0 to 1 and is -1 when no slot is set, so it is
    // checked before the array is touched.
    if (card && model != nullptr && g_memcard_slot_target >= 0 && g_memcard_slot_target < 2 &&
        is_regular_file(model->settings.memcard_path[g_memcard_slot_target]))
        return model->settings.memcard_path[g_memcard_slot_target];
    return std::string();
}

// Returns either a file or a folder, and the opener sorts out which. The order is the current
// file, the folder of TELVAR_APPIMAGE_PATH, HOME, then the working folder; HOME is not checked
// here because the opener tests the folder itself.
std::string start_candidate(const LauncherModel *model, BuiltinPickerKind kind)
{
    std::string candidate = current_file(model, kind);
    if (!candidate.empty())
        return candidate;
    if (const char *appimage = std::getenv("TELVAR_APPIMAGE_PATH"); appimage != nullptr && appimage[0] != '\0') {
        std::string folder = builtin_picker_parent(appimage);
        if (is_directory(folder.c_str()))
            return folder;
    }
    if (const char *home = std::getenv("HOME"))
        return home;
    return working_folder();
}


// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through whole.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string file_name(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Directories first; then the lower-cased names byte by byte, a prefix
// before the longer name.
bool entry_before(const PickerEntry &a, const PickerEntry &b)
{
    if (a.is_dir != b.is_dir)
        return a.is_dir;
    const std::string na = lower(file_name(a.path)), nb = lower(file_name(b.path));
    // Compared as unsigned bytes because plain char may be signed: byte 0xC3, which starts an
    // accented letter in UTF-8, would then be negative and sort before "a" instead of after "z".
    return std::lexicographical_compare(na.begin(), na.end(), nb.begin(), nb.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) <
                                                                    static_cast<unsigned char>(y); });
}

void set_mod_status(LauncherModel *model, const char *text)
{
    safe_copy(model->mod_status, sizeof model->mod_status, text);
}

// A non-zero result from install means success. A missing provider or install function ends like a
// failed install, with the provider's own error text when it has one and a general line otherwise.
void install_mod_package(LauncherModel *model, const char *path)
{
    const TelvarLauncherCModProvider *p = model->mod_provider;
    if (p != nullptr && p->install != nullptr && p->install(p->user, path) != 0) {
        set_mod_status(model, launcher_i18n_text("Package installed. Changes apply when you press PLAY."));
        return;
    }
    const char *error = p != nullptr && p->error != nullptr ? p->error(p->user) : nullptr;
    set_mod_status(model, error != nullptr && error[0] != '\0' ? error : "The mod operation failed.");
}

}  // namespace

void request_file_picker(LauncherModel *model, BuiltinPickerKind kind, const char *title,
                         const char *const *patterns, int pattern_count, const char *filter_label,
                         bool embed_in_wizard)
{
    if (!builtin_forced() && launcher_native_file_picker_available()) {
        // A new card needs the save dialog because its file does not exist yet. A result of 1 is a
        // choice and 0 ends the request; any other value falls through to the built-in browser.
        const int result =
            kind == BuiltinPickerKind::NewMemcard
                ? launcher_try_pick_save_file(title, patterns, pattern_count, filter_label, g_pick_buf,
                                              sizeof g_pick_buf)
                : launcher_try_pick_file(title, patterns, pattern_count, filter_label, g_pick_buf, sizeof g_pick_buf);
        if (result == 1) {
            // The dialog path never opens the browser, but the apply step takes its case from this
            // field, so it must be set first.
            g_rom_picker.kind = kind;
            if (model != nullptr)
                apply_builtin_picker_selection(model, g_pick_buf);
            return;
        }
        if (result == 0)
            return; // cancelled, or a wrong file type the dialog already refused
    }
    open_builtin_file_picker(model, kind, title, patterns, pattern_count, filter_label, embed_in_wizard);
}

void open_builtin_file_picker(LauncherModel *model, BuiltinPickerKind kind, const char *title,
                              const char *const *patterns, int pattern_count, const char *filter_label,
                              bool embed_in_wizard)
{
    // Starting from a fresh record drops the selection, message and patterns of the previous
    // request.
    g_rom_picker = BuiltinRomPicker();
    BuiltinRomPicker &p = g_rom_picker;
    p.open = true;
    p.kind = kind;
    p.embed_in_wizard = embed_in_wizard;
    safe_copy(p.title, sizeof p.title, title != nullptr && title[0] != '\0' ? title : default_title(kind));
    // The patterns are copied into strings, so the caller's array need not outlive this call
    // although the browser uses them for many frames.
    if (patterns != nullptr)
        for (int i = 0; i < pattern_count; i++)
            if (patterns[i] != nullptr)
                p.patterns.emplace_back(patterns[i]);
    if (filter_label != nullptr)
        p.filter_label = filter_label;

    std::string candidate = start_candidate(model, kind);
    // With "/games/a.bin" as candidate, the file is preselected and the browser starts in
    // "/games".
    if (is_regular_file(candidate.c_str())) {
        safe_copy(p.selected, sizeof p.selected, candidate.c_str());
        candidate = builtin_picker_parent(candidate.c_str());
    }
    // Catches a HOME that is no folder and the empty parent of a bare file name; for the latter
    // the working folder is also where the relative name points.
    if (!is_directory(candidate.c_str()))
        candidate = working_folder();
    safe_copy(p.folder, sizeof p.folder, candidate.c_str());
    p.focus_file_field = true;
}

// The pointer array borrows from g_rom_picker.patterns and lives only for this call, so it is
// built anew for each path tested.
bool builtin_picker_matches(const char *path)
{
    std::vector<const char *> patterns;
    for (const std::string &pattern : g_rom_picker.patterns)
        patterns.push_back(pattern.c_str());
    return launcher_file_matches_patterns(path, patterns.data(), static_cast<int>(patterns.size())) != 0;
}

// The name filter comes first and so binds a new card's name too, not only files that exist.
bool builtin_picker_accepts(const char *path)
{
    if (path == nullptr || path[0] == '\0' || !builtin_picker_matches(path))
        return false;
    if (is_regular_file(path))
        return true;
    if (g_rom_picker.kind != BuiltinPickerKind::NewMemcard)
        return false;
    // A new card's name: nothing there yet (not even a dangling link), in a
    // folder that exists.
    struct stat st;
    // Only ENOENT shows that the name is free. Any other error, such as a folder that may not be
    // searched, leaves the question open and the path is refused; errno must be read before
    // another call can change it.
    if (lstat(path, &st) == 0 || errno != ENOENT)
        return false;
    const std::string folder = builtin_picker_parent(path);
    // A bare name like "new.mcd" has an empty parent, which stands for the working folder.
    return is_directory(folder.empty() ? "." : folder.c_str());
}

// Needs a non-null model, which both callers here check, and does not test the path again. The
// slot kinds reset their target after use, so a later choice cannot land in an old slot.
void apply_builtin_picker_selection(LauncherModel *model, const char *path)
{
    switch (g_rom_picker.kind) {
    case BuiltinPickerKind::BiosFile:
        launcher_model_request_bios_path(model, path);
        break;
    case BuiltinPickerKind::ToolchainZip:
        safe_copy(model->toolchain_zip_path, sizeof model->toolchain_zip_path, path);
        model->status_message[0] = '\0';
        break;
    case BuiltinPickerKind::DiscSlot:
        if (g_disc_slot_target >= 0)
            launcher_model_set_disc_path(model, g_disc_slot_target, path);
        g_disc_slot_target = -1;
        break;
    case BuiltinPickerKind::ModPackageFile:
        install_mod_package(model, path);
        break;
    case BuiltinPickerKind::MemcardFile:
        if (g_memcard_slot_target >= 0)
            launcher_model_set_memcard_path(model, g_memcard_slot_target, path);
        g_memcard_slot_target = -1;
        break;
    case BuiltinPickerKind::NewMemcard:
        if (g_memcard_slot_target >= 0)
            launcher_save_panel_new_card(model, g_memcard_slot_target, path);
        g_memcard_slot_target = -1;
        break;
    case BuiltinPickerKind::ModOwnerFile: {
        const OwnerFileTarget &o = g_owner_file_target;
        // The ids are passed as pointers into g_owner_file_target, so the record may be reset only
        // after this call returns.
        mod_owner_file_chosen(model, o.package_id.c_str(), o.feature_id.c_str(), o.resource_id.c_str(),
                              o.label.c_str(), path);
        g_owner_file_target = OwnerFileTarget();
        break;
    }
    case BuiltinPickerKind::GameImage:
        launcher_model_set_rom(model, path);
        break;
    }
}

// Works on the text alone: nothing is looked up on disk, and links or ".." are not resolved.
std::string builtin_picker_parent(const char *folder)
{
    std::string path = folder != nullptr ? folder : "";
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string(); // a bare name has no parent
    // The root's parent is the root; every other parent loses its separators
    // before the last component ("/a//b" -> "/a").
    size_t end = slash;
    while (end > 0 && path[end - 1] == '/')
        end--;
    // Only separators stand before the last component. "/a" gives "/", while a path made of
    // slashes alone comes back unchanged, so going up from the root stays there.
    if (end == 0)
        return path.substr(0, path.find_first_not_of('/') == std::string::npos ? path.size() : 1);
    return path.substr(0, end);
}

std::vector<PickerEntry> builtin_picker_list(const char *folder, char *message, size_t message_bytes)
{
    std::vector<PickerEntry> entries;
    // A null folder becomes "", which opendir refuses, so past the early return folder is known to
    // be non-null.
    DIR *dir = opendir(folder != nullptr ? folder : "");
    if (dir == nullptr) {
        // A folder the player may not read is simply empty.
        if (errno != EACCES && message != nullptr && message_bytes > 0 && message[0] == '\0')
            safe_copy(message, message_bytes, "Unable to open this folder.");
        return entries;
    }
    std::string base = folder;
    // Adds a separator only where one is missing, so the root gives "/bin" and not "//bin".
    if (base.empty() || base.back() != '/')
        base += '/';
    while (const dirent *d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        std::string path = base + d->d_name;
        bool is_dir = d->d_type == DT_DIR;
        // Some file systems report no type, and a link reports itself instead of its target, so
        // only these two cost a stat; this runs for every frame drawn. A dangling link fails the
        // stat and is left out.
        if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            struct stat st;
            if (stat(path.c_str(), &st) != 0)
                continue; // its type cannot be read: left out
            is_dir = S_ISDIR(st.st_mode);
        }
        // Folders skip the name filter, or the player could not walk through them to a matching
        // file.
        if (is_dir || builtin_picker_matches(path.c_str()))
            entries.push_back(PickerEntry{std::move(path), is_dir});
    }
    closedir(dir);
    // readdir promises no order, so the entries are sorted on each reading.
    std::sort(entries.begin(), entries.end(), entry_before);
    return entries;
}
