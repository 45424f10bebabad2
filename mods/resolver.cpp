/* resolver.cpp: ModPackageManager::resolve, the driver of a plan.
**   2. activation: selected version installed, a feature enabled, a target
**      matching the game;
**   3. validation: dependencies, conflicts, constraints, stored values,
**      built-in resolver present;
**   4. dependency order (depth first, ascending ids);
**   5. any error so far ends here;
**   6. each package's effects (resolver or patches, then overlays, plugins,
**      resources), collecting every error;
**   7. the checks across packages;
**   8. the fingerprint of an error-free plan, or the lists cleared.
** Errors keep the order they were found in, so activation problems come
** before validation, ordering, resolution and collision problems. */
#include <algorithm>

#include "mods/mod_package_manager.h"
#include "mods/mod_registry.h"
#include "mods/package_text.h"
#include "mods/resolution_internal.h"

namespace KorvaneV4 {

namespace {

// A resolver text that starts with this prefix names a built-in resolver by what follows it, so
// "builtin:abc" gives the id "abc". With any other text, the empty one included, the package
// counts as declarative.
const std::string kBuiltinPrefix = "builtin:";

// Looks the record up with find, so asking about a package never adds a record. The fallback is
// static because callers keep the returned reference.
const ModSelection &record_or_empty(const std::map<std::string, ModSelection> &selections, const std::string &id)
{
    static const ModSelection kNoRecord;
    auto found = selections.find(id);
    return found == selections.end() ? kNoRecord : found->second;
}

// One target has to match on all three fields at once: a game id match in one target and a hash
// match in another do not add up. "*" accepts any game and an empty hash accepts any image. A
// package without targets matches nothing.
bool targets_game(const ModPackage &package, const std::string &game_id, const std::string &exe_sha256,
                  const std::string &disc_sha256)
{
    for (const ModTarget &target : package.targets)
        if ((target.game_id == "*" || target.game_id == game_id) &&
            (target.exe_sha256.empty() || target.exe_sha256 == exe_sha256) &&
            (target.disc_sha256.empty() || target.disc_sha256 == disc_sha256))
            return true;
    return false;
}

bool is_builtin(const ModPackage &package)
{
    return package.resolver.compare(0, kBuiltinPrefix.size(), kBuiltinPrefix) == 0;
}

// Appends every problem it finds instead of stopping at the first. It needs the complete active
// map, because a dependency or conflict may have a higher id than the package being checked.
void validate_package(const ModPackage &package, const ActivePackages &active,
                      const std::map<std::string, ModSelection> &selections, std::vector<std::string> &errors)
{
    const std::string &id = package.id;
    for (const ModRequirement &dependency : package.dependencies) {
        auto found = active.find(dependency.id);
        if (found == active.end())
            errors.push_back(id + " requires enabled package " + dependency.id);
        else if (!version_satisfies(found->second->version, dependency.version))
            errors.push_back(id + " requires " + dependency.id + " " + dependency.version);
    }
    for (const std::string &conflict : package.conflicts)
        if (active.count(conflict) != 0)
            errors.push_back(id + " conflicts with " + conflict);
    const ModSelection &selection = record_or_empty(selections, id);
    std::string failing_feature;
    std::string text;
    if (!package_constraints_satisfied(package, selection, failing_feature, text))
        errors.push_back(id + "/" + failing_feature + ": " + text);
    // Without a record there are no stored values to check, since the options then come from the
    // package's own defaults.
    if (selections.count(id) != 0) {
        for (const ModOption &option : package.options) {
            const ModFeature *feature = find_feature(package, option.feature);
            // Values stored for a switched-off feature are not checked, so a bad one there does
            // not block the plan.
            if (feature == nullptr || !feature_enabled_under(package, selection, *feature))
                continue;
            const std::map<std::string, std::string> *stored = &selection.values;
            // A legacy feature keeps its values on the package record itself, other features keep
            // theirs in a record of their own, which may not exist yet.
            if (!feature->legacy) {
                auto record = selection.features.find(feature->id);
                stored = record == selection.features.end() ? nullptr : &record->second.values;
            }
            if (stored == nullptr)
                continue;
            auto value = stored->find(option.id);
            if (value != stored->end() && !valid_option_value(option, value->second))
                errors.push_back(id + "/" + feature->id + ": invalid value for " + option.id);
        }
    }
    if (is_builtin(package)) {
        const std::string resolver_id = package.resolver.substr(kBuiltinPrefix.size());
        if (mod_find_builtin_resolver(resolver_id) == nullptr)
            errors.push_back(id + ": built-in resolver is unavailable: " + resolver_id);
    }
}

// Depth first over the active dependencies, ascending ids at every level, so
// dependencies come first and unrelated packages keep ascending order.
class DependencyOrder {
public:
    DependencyOrder(const ActivePackages &active, ModResolution &plan) : active_(active), plan_(plan) {}

    // A package is appended after its dependencies have returned. If a needs c and b needs
    // nothing, visiting a, b, c in turn gives c, a, b. With a needing b and b needing a, the
    // second visit to a finds it in progress, reports the cycle and returns, so the recursion
    // ends.
    void visit(const std::string &id)
    {
        Visit &state = states_[id];
        if (state == Visit::done)
            return;
        if (state == Visit::in_progress) {
            plan_.errors.push_back("dependency cycle includes " + id);
            return;
        }
        state = Visit::in_progress;
        const ModPackage *package = active_.at(id);
        std::vector<std::string> dependencies;
        // Inactive dependencies are left out because validate_package has already reported them,
        // and active_.at would throw on their ids.
        for (const ModRequirement &dependency : package->dependencies)
            if (active_.count(dependency.id) != 0)
                dependencies.push_back(dependency.id);
        std::sort(dependencies.begin(), dependencies.end());
        for (const std::string &dependency : dependencies)
            visit(dependency);
        states_[id] = Visit::done;
        plan_.packages.push_back(package);
    }

private:
    enum class Visit { unvisited, in_progress, done };
    // Both references must outlive this object; in resolve they are locals declared before it.
    const ActivePackages &active_;
    ModResolution &plan_;
    std::map<std::string, Visit> states_;
};

// Leaves plan.errors alone, so a failed plan still tells the caller why it failed.
void clear_plan_lists(ModResolution &plan)
{
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
}

}  // namespace

ModResolution ModPackageManager::resolve(const std::string &game_id, const std::string &exe_sha256,
                                         const std::string &disc_sha256) const
{
    ModResolution plan;
    ActivePackages active;
    for (const auto &[id, versions] : packages) {
        // Remembers whether the user has a record at all, since record_or_empty hides the
        // difference. A missing version is an error when a record asks for the package and is
        // passed over otherwise.
        const bool has_record = selections.count(id) != 0;
        const ModSelection &selection = record_or_empty(selections, id);
        const ModPackage *package = find_selected(packages, id, selection);
        if (package == nullptr) {
            if (has_record)
                plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // Comes before the target test, so a package that is switched off may be meant for another
        // game without causing an error.
        if (!has_enabled_feature(*package, selection))
            continue;
        if (targets_game(*package, game_id, exe_sha256, disc_sha256))
            active.emplace(id, package);
        else
            plan.errors.push_back("package does not target this game/image: " + id);
    }
    // Runs after the loop above has finished, so each package is checked against all active ones,
    // whatever their ids.
    for (const auto &[id, package] : active)
        validate_package(*package, active, selections, plan.errors);
    DependencyOrder order(active, plan);
    for (const auto &[id, package] : active)
        order.visit(id);
    // Effects are worked out from a valid, ordered set of packages, so no resolver runs after an
    // activation, validation or cycle error. So far the ordering has filled just plan.packages,
    // which is why that list alone is cleared.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        return plan;
    }

    const ModBuiltinResolverContext context{active, selections};
    // Goes in dependency order, so a package's writes land in the plan after those of the packages
    // it depends on. An error does not leave the loop, so later packages can still report theirs.
    for (const ModPackage *package : plan.packages) {
        const ModSelection &selection = record_or_empty(selections, package->id);
        if (!is_builtin(*package)) {
            resolve_declarative_package(*package, selection, plan);
        } else {
            const ModBuiltinResolver *resolver =
                mod_find_builtin_resolver(package->resolver.substr(kBuiltinPrefix.size()));
            // A resolver that reports its own failure gets no second text.
            const size_t errors_before = plan.errors.size();
            if (resolver == nullptr) {
                plan.errors.push_back(package->id + ": built-in resolver failed");
            } else if (!(*resolver)(*package, selection, context, plan.writes, plan.errors) &&
                       plan.errors.size() == errors_before) {
                plan.errors.push_back(package->id + ": built-in resolver failed");
            }
        }
        resolve_package_extras(*package, selection, active, selections, plan);
    }
    check_across_packages(plan);

    // Also catches a resolver that returned true but added errors, as the decision rests on the
    // error list and not on return values.
    if (!plan.errors.empty()) {
        clear_plan_lists(plan);
        return plan;
    }
    // Computed last, from lists that are final and free of errors. The disc hash goes in as well,
    // so the text depends on the image and not on the packages alone.
    plan.fingerprint = fingerprint_text(canonical_resolution(plan.packages, selections, plan.writes, plan.overlays,
                                                             plan.derived_discs, plan.plugins, plan.resources,
                                                             disc_sha256));
    plan.ok = true;
    return plan;
}

}  // namespace KorvaneV4
