/* mod_selection.h: the player's choice over the package catalogue, and the
** rules that read it. One ModSelection per package id says which version is
** active, whether a package without features is enabled, which features are
** on, and the option values and resource paths chosen. Values are text, as
** in the manifest: "true"/"false", canonical decimal integers, choice values.
** The queries and the constraint checks are pure functions of a package and
** a selection record; nothing here touches a file or throws for bad input. */
#ifndef KORVANE_MODS_MOD_SELECTION_H
#define KORVANE_MODS_MOD_SELECTION_H

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "mods/mod_package.h"

namespace KorvaneV4 {

struct ModFeatureSelection {
    bool enabled = false;
    // True once `enabled` was chosen (state file, player, or a feature
    // requirement); while false the feature's default_enabled applies.
    bool enabled_explicit = false;
    std::map<std::string, std::string> values;     // option id -> value text
    std::map<std::string, std::string> resources;  // resource id -> path text
};

// A record may name a package or feature that is not installed; it is kept
// and written back as it is.
struct ModSelection {
    bool enabled = false;  // a legacy package's enabled state; unused otherwise
    std::string version;   // empty: the highest installed version
    std::map<std::string, std::string> values;  // a legacy package's option values
    std::map<std::string, ModFeatureSelection> features;
};

// Package id -> version text -> package. Keys order byte-wise (1.10.0 before
// 1.9.0); semantic order is applied only where a highest version is chosen.
using ModPackageVersions = std::map<std::string, ModPackage>;
using ModCatalogue = std::map<std::string, ModPackageVersions>;

// A package whose only feature is the reader's synthesised "legacy" one; its
// enabled state and values live at package level in the selection record.
bool is_legacy_package(const ModPackage &package);

// The selected version of `package_id` under `selection`: the chosen version
// when one is chosen (null when it is not installed), else the highest
// installed one by compare_semver (of equal ones, the first in key order).
const ModPackage *find_selected(const ModCatalogue &packages, const std::string &package_id,
                                const ModSelection &selection);

// `text` as a TOML basic string: '"' and '\' escaped, LF and CR as \n and \r,
// every other control byte (below 0x20, and 0x7F) as \u00XX; everything else,
// non-ASCII bytes included, copied as it is.
std::string quote_toml(std::string_view text);

// ---- queries ------------------------------------------------------------------
// Enabled state of a feature of the selected version: the legacy feature
// follows the record's package-level `enabled`; any other feature follows
// is_feature_enabled.
bool feature_enabled_under(const ModPackage &package, const ModSelection &selection, const ModFeature &feature);

// A non-legacy feature: the record's `enabled` when it was chosen, else the
// feature's default_enabled (also when `feature` is not found again in the
// package by its id, or is legacy).
bool is_feature_enabled(const ModPackage &package, const ModSelection &selection, const ModFeature &feature);

// The value chosen for the option (package-level values for the legacy
// feature, the feature record's values otherwise, chosen or not), else the
// option's default_value, else "".
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature_id, const std::string &option_id);

// effective_option_value, except that the pending value answers for the
// pending option when all three pending pointers are given: a change tried
// before it is made.
std::string prospective_option_value(const ModPackage &package, const ModSelection &selection,
                                     const std::string &feature_id, const std::string &option_id,
                                     const std::string *pending_feature_id, const std::string *pending_option_id,
                                     const std::string *pending_value);

// True when every option's effective value equals its expected text byte for
// byte; true for no conditions.
bool conditions_match(const ModPackage &package, const ModSelection &selection, const std::string &feature_id,
                      const std::map<std::string, std::string> &conditions);

// A package is active when any of its features is enabled.
bool has_enabled_feature(const ModPackage &package, const ModSelection &selection);

// The path chosen for a feature's resource, or an empty path (also for a
// legacy or unknown feature).
std::filesystem::path effective_resource_path(const ModPackage &package, const ModSelection &selection,
                                              const std::string &feature_id, const std::string &resource_id);

// ---- constraints --------------------------------------------------------------
// A constraint holds while its owning feature is unknown or disabled. An
// ordered_integer constraint is constraint_satisfied over effective values; a
// requires_feature one fails with "requires <name> to be enabled" or
// "requires <name> <option label> = <value>"; any other kind fails with
// "unsupported constraint kind". `error` may be null.
bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *error);

// The package's constraints in manifest order; at the first failure its
// owning feature id and text go to the outputs (untouched on success).
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string &failing_feature, std::string &error);

}  // namespace KorvaneV4

#endif
