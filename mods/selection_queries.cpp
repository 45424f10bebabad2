/* selection_queries.cpp: how a selection record is read (mod_selection.h):
** the selected version, enabled features, effective option values and
** resource paths, whether a package is active, and whether its constraints
** hold; plus the manager's queries, which apply these to its own catalogue
** and records. Nothing here changes any state. */
#include "mods/mod_package_manager.h"

#include <iterator>

#include "mods/package_text.h"

namespace KorvaneV4 {

namespace {

const ModSelection kNoSelection;

// Null means that nothing was ever stored for this feature, which callers treat as "use the
// defaults".
const ModFeatureSelection *feature_record(const ModSelection &selection, const std::string &feature_id)
{
    auto it = selection.features.find(feature_id);
    return it == selection.features.end() ? nullptr : &it->second;
}

const ModSelection &record_of(const std::map<std::string, ModSelection> &selections, const std::string &package_id)
{
    auto it = selections.find(package_id);
    return it == selections.end() ? kNoSelection : it->second;
}

}  // namespace

// The size test comes first and guards the index, so a package with no features is simply not
// legacy.
bool is_legacy_package(const ModPackage &package)
{
    return package.features.size() == 1 && package.features[0].legacy;
}

// A version named in the record is binding: if it is not installed the result is null, with no
// fallback to another one. With no version named, the highest installed one is taken. The pointer
// leads into the catalogue and is valid while that entry exists.
const ModPackage *find_selected(const ModCatalogue &packages, const std::string &package_id,
                                const ModSelection &selection)
{
    auto versions = packages.find(package_id);
    if (versions == packages.end() || versions->second.empty())
        return nullptr;
    if (!selection.version.empty()) {
        auto chosen = versions->second.find(selection.version);
        return chosen == versions->second.end() ? nullptr : &chosen->second;
    }
    auto highest = versions->second.begin();
    // Compares as versions instead of trusting key order: as plain text "1.10.0" sorts before
    // "1.9.0", though it is the higher version.
    for (auto it = std::next(highest); it != versions->second.end(); ++it)
        if (compare_semver(it->first, highest->first) > 0)
            highest = it;
    return &highest->second;
}

// Callers that may meet either style of package should ask here. is_feature_enabled does not look
// at the package-wide switch and would answer with the default for a legacy feature.
bool feature_enabled_under(const ModPackage &package, const ModSelection &selection, const ModFeature &feature)
{
    return feature.legacy ? selection.enabled : is_feature_enabled(package, selection, feature);
}

bool is_feature_enabled(const ModPackage &package, const ModSelection &selection, const ModFeature &feature)
{
    const ModFeature *found = find_feature(package, feature.id);
    if (!found || found->legacy)
        return feature.default_enabled;
    const ModFeatureSelection *record = feature_record(selection, feature.id);
    // A record can exist merely because an option value or a resource path was stored. The
    // explicit mark tells that case from a real on or off choice; without it the package's default
    // decides.
    if (record && record->enabled_explicit)
        return record->enabled;
    return feature.default_enabled;
}

// The stored value wins, then the option's default, then an empty string for an unknown option.
// Stored text is returned as it stands, without a validity check; resolve and the setters do that
// themselves.
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature_id, const std::string &option_id)
{
    if (const ModFeature *feature = find_feature(package, feature_id)) {
        const std::map<std::string, std::string> *values = nullptr;
        if (feature->legacy)
            values = &selection.values;
        else if (const ModFeatureSelection *record = feature_record(selection, feature_id))
            values = &record->values;
        if (values) {
            auto value = values->find(option_id);
            if (value != values->end())
                return value->second;
        }
    }
    const ModOption *option = find_option(package, feature_id, option_id);
    return option ? option->default_value : std::string();
}

// Answers as if one pending change had already been stored. The pending value is used when all
// three pointers are given and both ids match; any other option gets its current effective value.
std::string prospective_option_value(const ModPackage &package, const ModSelection &selection,
                                     const std::string &feature_id, const std::string &option_id,
                                     const std::string *pending_feature_id, const std::string *pending_option_id,
                                     const std::string *pending_value)
{
    if (pending_feature_id && pending_option_id && pending_value && feature_id == *pending_feature_id &&
        option_id == *pending_option_id)
        return *pending_value;
    return effective_option_value(package, selection, feature_id, option_id);
}

// All conditions must hold, and they all refer to options of the one feature given. The comparison
// is of exact text, and an empty set of conditions matches.
bool conditions_match(const ModPackage &package, const ModSelection &selection, const std::string &feature_id,
                      const std::map<std::string, std::string> &conditions)
{
    for (const auto &[option_id, expected] : conditions)
        if (effective_option_value(package, selection, feature_id, option_id) != expected)
            return false;
    return true;
}

// This decides whether a package takes part at all: resolve activates by it, and remove_version
// protects by it. A package without features is never active.
bool has_enabled_feature(const ModPackage &package, const ModSelection &selection)
{
    for (const ModFeature &feature : package.features)
        if (feature_enabled_under(package, selection, feature))
            return true;
    return false;
}

// An empty path stands for an unknown or legacy feature as well as for a resource nobody has
// chosen. The path is returned as stored, without looking at the disk.
std::filesystem::path effective_resource_path(const ModPackage &package, const ModSelection &selection,
                                              const std::string &feature_id, const std::string &resource_id)
{
    const ModFeature *feature = find_feature(package, feature_id);
    if (!feature || feature->legacy)
        return {};
    const ModFeatureSelection *record = feature_record(selection, feature_id);
    if (!record)
        return {};
    auto path = record->resources.find(resource_id);
    return path == record->resources.end() ? std::filesystem::path() : std::filesystem::path(path->second);
}

// ---- constraints ------------------------------------------------------------------

bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *error)
{
    const ModFeature *owner = find_feature(package, constraint.feature);
    // A constraint binds only while the feature that declares it is on, so a disabled or unknown
    // owner counts as satisfied. That lets a user switch a feature off to get out of a broken
    // requirement.
    if (!owner || !feature_enabled_under(package, selection, *owner))
        return true;
    switch (constraint.kind) {
    case ModConstraintKind::ordered_integer:
        return constraint_satisfied(
            package, constraint,
            [&](const std::string &option_id) {
                return effective_option_value(package, selection, constraint.feature, option_id);
            },
            error);
    case ModConstraintKind::requires_feature: {
        const ModFeature *required = find_feature(package, constraint.requires_feature);
        // Shows the feature's display name where there is one, and the raw id otherwise, which
        // also covers a required feature that does not exist.
        const std::string name =
            required && !required->name.empty() ? required->name : constraint.requires_feature;
        if (!required || !feature_enabled_under(package, selection, *required)) {
            if (error)
                *error = "requires " + name + " to be enabled";
            return false;
        }
        if (constraint.requires_option.empty())
            return true;
        // Reads the effective value, so a default equal to the required text satisfies the
        // requirement with nothing stored. The match is on text: "1" and "01" differ.
        if (effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) ==
            constraint.requires_value)
            return true;
        const ModOption *option = find_option(package, constraint.requires_feature, constraint.requires_option);
        const std::string label = option && !option->label.empty() ? option->label : constraint.requires_option;
        if (error)
            *error = "requires " + name + " " + label + " = " + constraint.requires_value;
        return false;
    }
    }
    // Both kinds above return from inside the switch, so this is reached just for a kind it does
    // not handle, which counts as not satisfied.
    if (error)
        *error = "unsupported constraint kind";
    return false;
}

// Stops at the first broken constraint in the package's own order, so one problem is reported at a
// time. The two output strings are written on failure only; on success they keep what the caller
// put in them.
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string &failing_feature, std::string &error)
{
    for (const ModConstraint &constraint : package.constraints) {
        std::string text;
        if (!runtime_constraint_satisfied(package, selection, constraint, &text)) {
            failing_feature = constraint.feature;
            error = std::move(text);
            return false;
        }
    }
    return true;
}

// ---- the manager's queries ------------------------------------------------------

const ModPackage *ModPackageManager::selected_package(const std::string &package_id) const
{
    // Works for a package without a record too: the empty record names no version, so the highest
    // installed one is returned.
    return find_selected(packages, package_id, record_of(selections, package_id));
}

// A non-null result implies that the package was found, which set_feature_enabled relies on. The
// pointer leads into the catalogue and must not be kept past the removal of that version.
const ModFeature *ModPackageManager::selected_feature(const std::string &package_id,
                                                      const std::string &feature_id) const
{
    const ModPackage *package = selected_package(package_id);
    return package ? find_feature(*package, feature_id) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string &package_id, const std::string &feature_id) const
{
    const ModPackage *package = selected_package(package_id);
    const ModFeature *feature = package ? find_feature(*package, feature_id) : nullptr;
    // The order of the test matters: `feature` is null whenever `package` is, so the package is
    // dereferenced only when it exists. Unknown ids read as not enabled.
    return feature && feature_enabled_under(*package, record_of(selections, package_id), *feature);
}

// An empty string can mean an unknown package, an unknown option or a value that really is empty;
// callers cannot tell these apart from the result.
std::string ModPackageManager::feature_option_value(const std::string &package_id, const std::string &feature_id,
                                                    const std::string &option_id) const
{
    const ModPackage *package = selected_package(package_id);
    if (!package)
        return {};
    return effective_option_value(*package, record_of(selections, package_id), feature_id, option_id);
}

std::filesystem::path ModPackageManager::feature_resource_path(const std::string &package_id,
                                                               const std::string &feature_id,
                                                               const std::string &resource_id) const
{
    // The selected version decides which features are known, so a stored path is not returned
    // while the selected version lacks that feature.
    const ModPackage *package = selected_package(package_id);
    if (!package)
        return {};
    return effective_resource_path(*package, record_of(selections, package_id), feature_id, resource_id);
}

}  // namespace KorvaneV4
