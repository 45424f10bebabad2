/* selection_operations.cpp: the changes the launcher makes to the selection
** (mod_package_manager.h), each refused with one text and no change.
** Feature changes work on a copy of the package's record:
**   enable  -> apply_feature_requirements (pull in what it requires) -> on
**   disable -> off -> cascade (switch off what no longer has its requirement)
**   option  -> store -> cascade
** then every constraint of the package is checked against the copy, which
** replaces the record only when all hold. Nothing here writes state.toml. */
#include "mods/mod_package_manager.h"

#include <set>

#include "core/utf8.h"
#include "mods/package_store_internal.h"
#include "mods/package_text.h"

namespace KorvaneV4 {

namespace fs = std::filesystem;

namespace {

// The explicit mark is what makes is_feature_enabled read the stored value. Without it, switching
// off a feature that is on by default would have no effect. The record is created if the feature
// has none.
void set_explicit(ModSelection &selection, const std::string &feature_id, bool enabled)
{
    ModFeatureSelection &record = selection.features[feature_id];
    record.enabled = enabled;
    record.enabled_explicit = true;
}

// Switches on, explicitly, every feature `feature_id` requires, with the
// option values the requirements name, recursively. `in_progress` holds the
// current chain only, so a cycle ends and a feature reached twice is simply
// set twice.
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature_id,
                                std::set<std::string> &in_progress, std::string *error)
{
    // The feature is already on the current chain, so its requirements are being handled further
    // up. If a requires b and b requires a, enabling a sets b, then a, and stops here with
    // success.
    if (!in_progress.insert(feature_id).second)
        return true;
    for (const ModConstraint &constraint : package.constraints) {
        if (constraint.kind != ModConstraintKind::requires_feature || constraint.feature != feature_id)
            continue;
        const ModFeature *required = find_feature(package, constraint.requires_feature);
        // set_explicit writes a per-feature record, which is not read for a legacy feature, so
        // such a requirement could not be met this way. The changes made so far are in the
        // caller's trial copy, which is dropped on failure.
        if (!required || required->legacy) {
            in_progress.erase(feature_id);
            return fail(error, feature_id + ": has an invalid feature requirement");
        }
        set_explicit(selection, required->id, true);
        // Replaces a value the user may have stored before. If two requirements name different
        // values for the same option, the one applied last stays, and the constraint check before
        // the commit then refuses the change.
        if (!constraint.requires_option.empty())
            selection.features[required->id].values[constraint.requires_option] = constraint.requires_value;
        if (!apply_feature_requirements(package, selection, required->id, in_progress, error)) {
            in_progress.erase(feature_id);
            return false;
        }
    }
    // Taken off the chain again so that another branch that reaches this feature walks its
    // requirements too, instead of taking it for a cycle.
    in_progress.erase(feature_id);
    return true;
}

// Switches off, explicitly, every enabled feature whose requirement no
// longer holds, until a pass changes nothing (each pass can only switch
// features off, so it ends).
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection)
{
    if (package.constraints.empty())
        return;
    // More than one pass can be needed, depending on the order of the constraints. Say a requires
    // b, b requires c, c is off and a's constraint comes first: pass one finds b still on, keeps a
    // and switches b off, pass two switches a off, pass three changes nothing.
    bool changed = true;
    while (changed) {
        changed = false;
        for (const ModConstraint &constraint : package.constraints) {
            // Other kinds of constraint are not repaired by switching features off; if one is
            // broken, the later check refuses the whole change.
            if (constraint.kind != ModConstraintKind::requires_feature)
                continue;
            const ModFeature *feature = find_feature(package, constraint.feature);
            // Features that are already off are skipped, so `changed` is set just when one really
            // goes from on to off. The loop's end depends on that.
            if (!feature || feature->legacy || !is_feature_enabled(package, selection, *feature))
                continue;
            if (!runtime_constraint_satisfied(package, selection, constraint, nullptr)) {
                set_explicit(selection, feature->id, false);
                changed = true;
            }
        }
    }
}

// The last steps of a feature change: the trial record replaces the real
// one only when every constraint of the package holds under it.
bool commit_if_constraints_hold(const ModPackage &package, const std::string &package_id,
                                const std::string &feature_id, ModSelection &record, ModSelection trial,
                                std::string *error)
{
    // The subject names the feature whose constraint failed, which need not be the one the user
    // changed. The record is untouched on this path, because the trial is a separate copy.
    std::string subject, reason;
    if (!package_constraints_satisfied(package, trial, subject, reason))
        return fail(error, package_id + "/" + (subject.empty() ? feature_id : subject) + ": " + reason);
    record = std::move(trial);
    return true;
}

}  // namespace

bool ModPackageManager::select_version(const std::string &package_id, const std::string &version,
                                       std::string *error)
{
    note_changed();
    auto versions = packages.find(package_id);
    if (versions == packages.end() || versions->second.count(version) == 0)
        return fail(error, "package version is not installed");
    // Creates the record on the first choice for this package. Stored features and option values
    // stay as they are; resolve checks them against the version chosen here.
    selections[package_id].version = version;
    return true;
}

bool ModPackageManager::set_enabled(const std::string &package_id, bool enabled, std::string *error)
{
    note_changed();
    if (packages.count(package_id) == 0)
        return fail(error, "package is not installed");
    const ModPackage *package = selected_package(package_id);
    if (!package)
        return fail(error, "package/version is not installed");
    // The package-wide switch is read for legacy features alone. Setting it on a feature-style
    // package would store a value that feature_enabled_under ignores.
    if (!is_legacy_package(*package))
        return fail(error, "feature-style packages must be enabled per feature");
    selections[package_id].enabled = enabled;
    return true;
}

bool ModPackageManager::set_option(const std::string &package_id, const std::string &option_id,
                                   const std::string &value, std::string *error)
{
    note_changed();
    const ModPackage *package = selected_package(package_id);
    if (!package)
        return fail(error, "package/version is not installed");
    if (!is_legacy_package(*package))
        return fail(error, "feature-style package options must name a feature");
    // The options of a legacy package are looked up under the feature id "legacy", while the value
    // goes into the record's own map, where effective_option_value looks for a legacy feature.
    const ModOption *option = find_option(*package, "legacy", option_id);
    if (!option)
        return fail(error, "unknown package option");
    if (!valid_option_value(*option, value))
        return fail(error, "invalid option value");
    selections[package_id].values[option_id] = value;
    return true;
}

bool ModPackageManager::set_feature_enabled(const std::string &package_id, const std::string &feature_id,
                                            bool enabled, std::string *error)
{
    note_changed();
    const ModFeature *feature = selected_feature(package_id, feature_id);
    if (!feature || feature->legacy)
        return fail(error, "unknown package feature");
    // Safe to dereference: selected_feature returns a feature only when the package was found.
    const ModPackage &package = *selected_package(package_id);
    ModSelection &record = selections[package_id];
    // All edits go to this copy. A requirement that cannot be applied or a constraint that fails
    // leaves the stored feature choices as they were.
    ModSelection trial = record;
    if (enabled) {
        std::set<std::string> in_progress;
        // The requirements are switched on first and the feature itself after them, so the final
        // check sees the complete set.
        if (!apply_feature_requirements(package, trial, feature_id, in_progress, error))
            return false;
        set_explicit(trial, feature_id, true);
    } else {
        set_explicit(trial, feature_id, false);
        // Works in one direction: features that depend on this one go off with it, but features
        // that were switched on to serve it stay on.
        cascade_unsatisfied_feature_requirements(package, trial);
    }
    return commit_if_constraints_hold(package, package_id, feature_id, record, std::move(trial), error);
}

bool ModPackageManager::set_feature_option(const std::string &package_id, const std::string &feature_id,
                                           const std::string &option_id, const std::string &value,
                                           std::string *error)
{
    note_changed();
    const ModFeature *feature = selected_feature(package_id, feature_id);
    const ModPackage *package = selected_package(package_id);
    // Looks the option up under this feature, so an option of the same name under another feature
    // is not accepted.
    const ModOption *option = package ? find_option(*package, feature_id, option_id) : nullptr;
    if (!feature || feature->legacy || !option)
        return fail(error, "unknown feature option");
    if (!valid_option_value(*option, value))
        return fail(error, "invalid feature option value");
    ModSelection &record = selections[package_id];
    ModSelection trial = record;
    trial.features[feature_id].values[option_id] = value;
    // A new value can break a requirement elsewhere. If a requires b with mode = fast and the user
    // sets b's mode to slow, a is switched off and the change goes through. A broken
    // ordered_integer constraint is not handled by this step and gets the change refused below.
    cascade_unsatisfied_feature_requirements(*package, trial);
    return commit_if_constraints_hold(*package, package_id, feature_id, record, std::move(trial), error);
}

bool ModPackageManager::set_feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                                  const std::string &resource_id, const fs::path &path,
                                                  std::string *error)
{
    note_changed();
    const ModPackage *package = selected_package(package_id);
    if (!package)
        return fail(error, "unknown feature resource");
    const ModFeature *feature = find_feature(*package, feature_id);
    const ModResource *resource = nullptr;
    // A resource is identified by feature and id together, so the same id may appear under two
    // features. The first match is taken.
    for (const ModResource &candidate : package->resources)
        if (candidate.feature == feature_id && candidate.id == resource_id) {
            resource = &candidate;
            break;
        }
    if (!resource || !feature || feature->legacy)
        return fail(error, "unknown feature resource");
    if (path.empty())
        return fail(error, "resource path is empty");
    // state.toml is read as UTF-8 only; a path it could not hold is refused
    // here rather than written into a file that would then be refused whole.
    const std::string &text = path.native();
    // The call gives the offset of the first invalid byte, and the full length when there is none,
    // so any other result means a refusal.
    if (psx_utf8_invalid_offset(reinterpret_cast<const unsigned char *>(text.data()), text.size()) != text.size())
        return fail(error, "selected resource path is not valid UTF-8");
    // The error_code form does not throw. A missing or unreadable path yields a type that is
    // neither directory nor regular file, so it fails the tests below. Links are followed, so a
    // link to a directory counts as a directory.
    std::error_code ec;
    const fs::file_type type = fs::status(path, ec).type();
    if (resource->format == "directory" || resource->format == "folder") {
        if (type != fs::file_type::directory)
            return fail(error, "selected resource path is not a directory");
    } else if (type != fs::file_type::regular) {
        return fail(error, "selected resource path is not a file");
    }
    // Stored without the trial copy and constraint check of the other feature changes, since a
    // path alters neither an enabled state nor an option value.
    selections[package_id].features[feature_id].resources[resource_id] = text;
    return true;
}

bool ModPackageManager::remove_version(const std::string &package_id, const std::string &version,
                                       std::string *error)
{
    note_changed();
    static const ModSelection no_record;
    // Uses find rather than operator[], so looking through the other packages does not leave empty
    // records behind. The static fallback keeps the returned reference valid.
    auto record_of = [this](const std::string &id) -> const ModSelection & {
        auto it = selections.find(id);
        return it == selections.end() ? no_record : it->second;
    };
    const ModSelection &record = record_of(package_id);
    const ModPackage *selected = find_selected(packages, package_id, record);
    // Being selected is not enough to block removal; a feature must be enabled as well. A version
    // that is installed but not selected also passes this test.
    if (selected && selected->version == version && has_enabled_feature(*selected, record))
        return fail(error, "cannot remove an active package version");
    for (const auto &[other_id, versions] : packages) {
        if (other_id == package_id)
            continue;
        const ModSelection &other_record = record_of(other_id);
        const ModPackage *other = find_selected(packages, other_id, other_record);
        if (!other || !has_enabled_feature(*other, other_record))
            continue;
        // Any match blocks the removal, even if another installed version would satisfy the same
        // dependency. Packages with nothing enabled were skipped above and hold nothing back.
        for (const ModRequirement &dependency : other->dependencies)
            if (dependency.id == package_id && version_satisfies(version, dependency.version))
                return fail(error, "cannot remove a version required by " + other_id);
    }
    auto versions = packages.find(package_id);
    if (versions == packages.end() || versions->second.count(version) == 0)
        return fail(error, "package version is not installed");
    // This refers into the catalogue, so the entry has to survive until its root has been deleted.
    // Erasing comes last, which also keeps the entry listed when the deletion fails.
    const ModPackage &package = versions->second.at(version);
    if (package.origin == ModPackageOrigin::bundled)
        return fail(error, "cannot remove a bundled package; it ships with the game");
    // remove_all deletes a link, never what it points at.
    std::error_code ec;
    fs::remove_all(package.root, ec);
    if (ec)
        return fail(error, "cannot remove package version: " + ec.message());
    versions->second.erase(version);
    // Drops the id along with its last version, so that lookups by id report the package as not
    // installed.
    if (versions->second.empty())
        packages.erase(versions);
    return true;
}

}  // namespace KorvaneV4
