// launcher_file_picker.h: the one way the launcher screens ask for a game
// image, a BIOS, one disc of a set, a toolchain archive, a mod package, a
// memory card (an existing one, or the name of a new one) or a mod feature's
// owner file.
// The desktop's open dialog is preferred; without one (or when the player
// forces it with TELVAR_UI_BUILTIN_FILE_PICKER) a built-in browser drawn
// with the launcher's widgets serves instead. Whichever delivers the file,
// the choice reaches the model in one place, by the request's kind.
// UI thread only: the desktop dialog blocks the frame until it closes.
#ifndef KORVANE_LAUNCHER_LAUNCHER_FILE_PICKER_H
#define KORVANE_LAUNCHER_LAUNCHER_FILE_PICKER_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

#include <cstddef>
#include <string>
#include <vector>

enum class BuiltinPickerKind : int {
    GameImage = 0,      // launcher_model_set_rom
    BiosFile = 1,       // launcher_model_request_bios_path
    ToolchainZip = 2,   // the model's toolchain_zip_path
    DiscSlot = 3,       // launcher_model_set_disc_path of g_disc_slot_target
    ModPackageFile = 4, // the mod provider's install
    MemcardFile = 5,    // launcher_model_set_memcard_path of g_memcard_slot_target
    NewMemcard = 6,     // a new card for g_memcard_slot_target (the save panel's New)
    ModOwnerFile = 7,   // the mod provider's owner file of g_owner_file_target
};

// The built-in browser. Replaced whole by each opening; `kind` outlives
// `open`, because a desktop dialog's result is applied by it too.
struct BuiltinRomPicker {
    bool open = false;
    bool embed_in_wizard = false;  // drawn inside the setup wizard's modal
    bool focus_file_field = false; // the File field takes the keyboard next frame
    BuiltinPickerKind kind = BuiltinPickerKind::GameImage;
    char title[96] = "Select game file";
    char folder[1024] = "";   // the folder listed (the Folder field)
    char selected[1024] = ""; // the chosen file (the File field)
    char message[256] = "";   // shown under the File field; empty: none
    std::vector<std::string> patterns; // "*.bin" and the like; empty: every file
    std::string filter_label;          // shown as "Showing: %s"
};

extern BuiltinRomPicker g_rom_picker;
// The desktop dialog's answer.
extern char g_pick_buf[512];
// The disc a DiscSlot request is for; -1 none. The caller sets it before
// request_file_picker; applying a DiscSlot result always resets it.
extern int g_disc_slot_target;
// The card slot a MemcardFile or NewMemcard request is for, and the owner
// file a ModOwnerFile request is for: set by the caller like
// g_disc_slot_target, reset by applying a result of their kind.
extern int g_memcard_slot_target;
struct OwnerFileTarget {
    std::string package_id, feature_id, resource_id, label;
};
extern OwnerFileTarget g_owner_file_target;

// One listed entry of the browser's folder.
struct PickerEntry {
    std::string path;
    bool is_dir;
};

// Starts a pick. The result is applied before this returns (desktop
// dialog) or on a later frame (built-in browser); model may be null, then
// nothing is applied. title, patterns and filter_label may be null.
// NewMemcard asks the desktop's save dialog; every other kind its open
// dialog.
void request_file_picker(LauncherModel *model, BuiltinPickerKind kind, const char *title,
                         const char *const *patterns, int pattern_count, const char *filter_label,
                         bool embed_in_wizard);
// Discards any earlier browser state and opens the browser at its start
// folder: the kind's current file when there is one (pre-selected), else
// TELVAR_APPIMAGE_PATH's folder, else HOME, else the working folder.
void open_builtin_file_picker(LauncherModel *model, BuiltinPickerKind kind, const char *title,
                              const char *const *patterns, int pattern_count, const char *filter_label,
                              bool embed_in_wizard);
// Whether the path's file name passes the browser's patterns: a leading
// "*" matches any start, "*" and "*.*" (and an empty pattern) everything;
// letters are compared without case; no other wildcard exists.
bool builtin_picker_matches(const char *path);
// Whether "Use selected file" takes the path: it matches the patterns and
// names an existing regular file; for NewMemcard also a name not taken yet
// in an existing folder.
bool builtin_picker_accepts(const char *path);
// Applies the path by g_rom_picker's kind; model is never null.
void apply_builtin_picker_selection(LauncherModel *model, const char *path);

// The browser into the current window. own_popup: that window is the
// browser's own modal, closed when the browser finishes.
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool own_popup);
// The frame's host of the browser: while it is open and not embedded in
// the wizard, the modal "<kind's default title>##builtin", 720 px wide,
// centred, without a close button. Once per frame among the modals.
void draw_builtin_file_picker_modal(LauncherModel *model, const LauncherTheme &theme);

// ---- The browser's rules, apart from drawing ----------------------------
// The folder "Up" goes to: the path without its last component (a trailing
// separator is an empty last component; the root is its own parent).
std::string builtin_picker_parent(const char *folder);
// The folder's folders and the files that match, folders first, each group
// by lower-cased name. A folder that may not be read lists empty; one that
// cannot be opened for another reason lists empty and sets `message`
// ("Unable to open this folder.") unless it holds one already.
std::vector<PickerEntry> builtin_picker_list(const char *folder, char *message, size_t message_bytes);

#endif
