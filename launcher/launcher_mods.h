// launcher_mods.h: the Mods view's screens and the option editors they and
// the lobby share. Everything comes from the host's mod provider
// (model->mod_provider): the screens read every record anew each frame,
// change the catalogue only through the provider's operations, and write the
// outcome of each operation into model->mod_status. Nothing reaches the game
// before the host commits the mod plan on Play.
//
// Texts from manifests (names, labels, descriptions, patterns, links) are
// drawn as text and never used as format strings; links open only web
// addresses (web_address, launcher_widgets.h); owner files are picked
// through the file pickers (launcher_file_picker.h), a folder only through
// the desktop's dialog.
#ifndef KORVANE_LAUNCHER_LAUNCHER_MODS_H
#define KORVANE_LAUNCHER_LAUNCHER_MODS_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "mods/launcher_mod_provider.h"

#include <cstddef>

// One row of the feature list: the provider's index and its record.
struct ModFeatureListItem {
    int index;
    TelvarLauncherCModFeature feature;
};

// Byte size of the value buffers the option editors write into.
constexpr size_t kModValueBytes = 128;

// The installed packages: install row, search, list, detail with version,
// removal and (without the feature operations) enabling and options.
// Draws nothing without a provider that can count and read packages.
void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);
// The features: install row, "Enable all", "Disable all", search, grouped
// list and detail with owner files, validation and options. Draws nothing
// without the provider's feature operations (mod_provider_has_features).
void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
// Provider slots 14, 15, 16, 18 and 19 are all present: the Mods view shows
// the Features tab.
bool mod_provider_has_features(const TelvarLauncherCModProvider *provider);

// Whether the query occurs, letters A-Z folded, in the package's name, id,
// author and description joined by single spaces. An empty (or null) query
// matches everything; the query is neither trimmed nor split.
bool mod_text_matches(const char *query, const TelvarLauncherCModPackage &package);
// "by: " and the author text, with each linked name (the earliest
// occurrence first) drawn as a link to its address.
void draw_linkified_mod_author(const char *text, const TelvarLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &theme);

// An owner file chosen for a feature's resource: recorded through the
// provider's resource set path, with "<label> verified. Changes apply on
// PLAY." or the failure in mod_status.
void mod_owner_file_chosen(LauncherModel *model, const char *package_id, const char *feature_id,
                           const char *resource_id, const char *label, const char *path);

// Switches every feature to `enabled`; when one switch fails, the ones
// already made are switched back (last first) and the failure is reported.
void set_all_mod_features(LauncherModel *model, bool enabled);
// The feature list's order: group, name, package id, id, as byte strings.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);

// One feature option's row; a change goes to the provider's feature set
// option, never for a disabled option.
void draw_mod_feature_option(LauncherModel *model, const TelvarLauncherCModFeature &feature,
                             const TelvarLauncherCModOption &option);
// Integer and free-text fields: true when a new value was written into
// value (kModValueBytes bytes).
bool draw_mod_integer_option(const TelvarLauncherCModOption &option, char *value);
bool draw_mod_text_option(const TelvarLauncherCModOption &option, char *value);

// Forgets the editors' state kept between frames (pending integer edits,
// the text field's buffer); once per launcher run.
void launcher_mods_reset_editors();

#endif
