/* launcher_mod_provider.cpp: the launcher's provider table over the one mod
** runtime object: getters that fill the launcher's records from the
** catalogue, the selection and the latest resolution, and mutations that run
** one package-manager operation each and then resolve the selection again.
** Leaves to others: the operations and their messages (package store,
** installer, selection operations), committing (the runtime).
** The launcher redraws each frame and reads every package and feature record
** by its index; the catalogue's order (each id's selected version and every
** feature's place) is worked out once for each revision of the manager's
** catalogue and selection (catalogue_index), so a read finds its record at
** once however many packages there are. Everything else is looked up again
** by every call. No mutation writes state.toml;
** the next successful commit does. While the runtime is not initialised the
** catalogue reads as empty and every change is refused, so the launcher
** never shows choices that PLAY would drop. */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace KorvaneV4 {
namespace {

namespace fs = std::filesystem;

// Cuts a text that is too long to fit and always ends it with a zero byte: with a capacity of 8,
// "abcdefghij" is stored as "abcdefg". The "%s" format keeps percent signs in package texts from
// being read as conversions.
void copy_text(char *destination, size_t capacity_bytes, const std::string &text)
{
    std::snprintf(destination, capacity_bytes, "%s", text.c_str());
}

// Takes the field by array reference so that its size comes from the record's own type. A plain
// pointer does not compile here, which rules out passing the size of a pointer as the capacity.
template <size_t N>
void copy_field(char (&field)[N], const std::string &text)
{
    copy_text(field, N, text);
}

// Zeroes the whole record, so every field a getter leaves alone reads as 0 or an empty text, not
// as what the launcher's buffer held before. Getters call it only once their arguments have
// passed, so a call that returns 0 leaves the caller's record as it was.
template <typename Record>
void clear_record(Record *record)
{
    std::memset(record, 0, sizeof *record);
}

// The catalogue as the launcher may see it: empty while the runtime is not
// initialised.
const ModCatalogue *visible_catalogue(void)
{
    // This is the one place that applies the not-initialised rule for reads. Getters reach the
    // catalogue through here, directly or by way of selected, versions_of or catalogue_index.
    const RuntimeMods &state = mod_runtime_state();
    return state.initialized ? &state.manager.packages : nullptr;
}

// The catalogue in the order the launcher counts it: each id's selected
// version (null for none), and every feature of those as package and
// position. Valid for one revision of one manager; it points into that
// manager's containers, which stay as they are until the revision changes.
struct CatalogueIndex {
    // Starts null, which equals no real manager's address, so the first call to catalogue_index
    // builds the lists even if the manager's revision is 0.
    const ModPackageManager *manager = nullptr;
    uint64_t revision = 0;
    // One entry for each id of the catalogue, null ones included, so its length equals what
    // provider_package_count reports.
    std::vector<const ModPackage *> packages;
    struct FeatureAt {
        const ModPackage *package;
        size_t position;
    };
    // Flat list across packages. If package A has two features, B has no selected version and C
    // has one feature, it holds {A, 0}, {A, 1}, {C, 0}, and the launcher's feature index 2 is C's
    // first feature.
    std::vector<FeatureAt> features;
};

// Null while the catalogue is not visible.
const CatalogueIndex *catalogue_index(void)
{
    // Kept between calls, so the pointer handed out stays good, but its contents are rebuilt in
    // place when the revision moves on. Callers use it within one getter and do not store it.
    static CatalogueIndex index;
    // Checked before the cached lists are considered, so lists built earlier are not served while
    // the runtime is not initialised.
    if (!visible_catalogue())
        return nullptr;
    const ModPackageManager &manager = mod_runtime_state().manager;
    // Both parts must match: a revision number means something only for the manager that counted
    // it.
    if (index.manager == &manager && index.revision == manager.revision.value())
        return &index;
    index.manager = &manager;
    index.revision = manager.revision.value();
    index.packages.clear();
    index.features.clear();
    for (const auto &entry : manager.packages) {
        const ModPackage *package = manager.selected_package(entry.first);
        // A null is stored too. Skipping it would shift every later package: with A, B (nothing
        // selected) and C, index 1 gives no record and index 2 must still be C.
        index.packages.push_back(package);
        if (package)
            for (size_t position = 0; position < package->features.size(); position++)
                index.features.push_back({package, position});
    }
    return &index;
}

// The entry check of the getters that take a package id. Null covers a null id, a hidden catalogue
// and an id for which the manager has no selected version, so callers need no separate test for
// each.
const ModPackage *selected(const char *package_id)
{
    if (!package_id || !visible_catalogue())
        return nullptr;
    return mod_runtime_state().manager.selected_package(package_id);
}

// Points into the manager's selection map, or is null when the package has no entry there. Callers
// must treat null as "nothing chosen yet" and fall back to defaults.
const ModSelection *selection_of(const ModPackage &package)
{
    const auto &selections = mod_runtime_state().manager.selections;
    const auto found = selections.find(package.id);
    return found == selections.end() ? nullptr : &found->second;
}

// A package has no switch of its own in this view: it counts as enabled as soon as one feature is.
// One without features is therefore never enabled. The manager is asked by package id alone,
// without a version, which matters to provider_version_get.
bool package_has_enabled_feature(const ModPackage &package)
{
    const ModPackageManager &manager = mod_runtime_state().manager;
    for (const ModFeature &feature : package.features)
        if (manager.feature_enabled(package.id, feature.id))
            return true;
    return false;
}

// Slot 3's value rule: the package-level value the selection holds, else
// the option's default.
std::string selected_value(const ModPackage &package, const ModOption &option)
{
    // Two things may be missing, the package's selection and this option's value in it, and both
    // end at the default. With a default of "3" and a selection that holds only other options, the
    // result is "3".
    const ModSelection *selection = selection_of(package);
    if (selection) {
        const auto value = selection->values.find(option.id);
        if (value != selection->values.end())
            return value->second;
    }
    return option.default_value;
}

// Slot 16's value rule.
std::string feature_value(const ModPackage &package, const ModOption &option)
{
    return mod_runtime_state().manager.feature_option_value(package.id, option.feature, option.id);
}

using ValueRule = std::string (*)(const ModPackage &, const ModOption &);

// An option is greyed out while the option named by disabled_by, in the same feature, has exactly
// the value "true". The caller's value rule is used for that look-up, so the state agrees with the
// values shown in the same list. A name that matches no option of the feature leaves the option
// usable.
bool option_is_disabled(const ModPackage &package, const ModOption &option, ValueRule value_of)
{
    if (option.disabled_by.empty())
        return false;
    for (const ModOption &other : package.options)
        if (other.feature == option.feature && other.id == option.disabled_by)
            return value_of(package, other) == "true";
    return false;
}

// A diagnostic shows at both sides it names.
bool diagnostic_matches(const ModResolution::Diagnostic &diagnostic, const std::string &package_id,
                        const std::string &feature_id)
{
    // Package and feature are compared as a pair on each side. A feature id alone would not do,
    // since two packages may use the same one.
    return (diagnostic.package_id == package_id && diagnostic.feature_id == feature_id) ||
           (diagnostic.related_package_id == package_id && diagnostic.related_feature_id == feature_id);
}

// The options of one feature in package order. A position in this list is the index the launcher
// passes to provider_feature_option_get, and its length is the feature's option_count, so both
// must come from here. The pointers go into package.options.
std::vector<const ModOption *> provider_feature_options(const ModPackage &package, const std::string &feature_id)
{
    std::vector<const ModOption *> options;
    for (const ModOption &option : package.options)
        if (option.feature == feature_id)
            options.push_back(&option);
    return options;
}

// Copies links until the record's array is full and drops the rest. The count doubles as the next
// write position, so it ends as the number of entries that are filled.
void fill_author_links(const std::vector<ModAuthorLink> &links, TelvarLauncherCModAuthorLink *out, int32_t &count)
{
    count = 0;
    for (const ModAuthorLink &link : links) {
        if (count == TELVAR_LAUNCHER_MOD_AUTHOR_LINKS)
            break;
        copy_field(out[count].name, link.name);
        copy_field(out[count].url, link.url);
        ++count;
    }
}

// Shared by the package-level and the feature-level option getters, which differ only in value_of.
// Callers have already checked `out` and picked a valid option, so this always returns 1.
int32_t fill_option(const ModPackage &package, const ModOption &option, ValueRule value_of,
                    TelvarLauncherCModOption *out)
{
    clear_record(out);
    copy_field(out->id, option.id);
    copy_field(out->label, option.label);
    copy_field(out->description, option.description);
    copy_field(out->group, option.group);
    copy_field(out->value, value_of(package, option));
    copy_field(out->default_value, option.default_value);
    switch (option.type) {
    case ModOptionType::boolean: out->kind = TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN; break;
    case ModOptionType::choice: out->kind = TELVAR_LAUNCHER_MOD_OPTION_CHOICE; break;
    default: out->kind = TELVAR_LAUNCHER_MOD_OPTION_INTEGER; break;
    }
    out->min = option.min;
    out->max = option.max;
    out->step = option.step;
    // The upper bound for the index the launcher gives to the choice getters, which check against
    // the same vector in fill_choice.
    out->choice_count = static_cast<int32_t>(option.choices.size());
    out->disabled = option_is_disabled(package, option, value_of) ? 1 : 0;
    return 1;
}

// Expects `out` to be non-null and index not to be negative, which both choice getters check
// first. An index past the last choice returns 0 before the record is cleared.
int32_t fill_choice(const ModOption &option, int32_t index, TelvarLauncherCModChoice *out)
{
    if (static_cast<size_t>(index) >= option.choices.size())
        return 0;
    clear_record(out);
    copy_field(out->value, option.choices[index].value);
    copy_field(out->label, option.choices[index].label);
    return 1;
}

// ---- getters ------------------------------------------------------------------

int32_t provider_package_count(void *)
{
    // Counts ids, not versions, and includes ids without a selected version. Some indexes below
    // this count can therefore make provider_package_get return 0, and a caller should skip those
    // and not stop at them.
    const ModCatalogue *catalogue = visible_catalogue();
    return catalogue ? static_cast<int32_t>(catalogue->size()) : 0;
}

int32_t provider_package_get(void *, int32_t index, TelvarLauncherCModPackage *out)
{
    const CatalogueIndex *catalogue = catalogue_index();
    if (!out || index < 0 || !catalogue || static_cast<size_t>(index) >= catalogue->packages.size())
        return 0;
    const ModPackage *package = catalogue->packages[static_cast<size_t>(index)];
    // The place of an id with no selected version: the index is valid, but there is nothing to
    // fill in.
    if (!package)
        return 0;
    clear_record(out);
    copy_field(out->id, package->id);
    copy_field(out->version, package->version);
    copy_field(out->name, package->name);
    copy_field(out->author, package->author);
    fill_author_links(package->author_links, out->author_links, out->author_link_count);
    copy_field(out->description, package->description);
    copy_field(out->license, package->license);
    copy_field(out->source_name, package->source_name);
    copy_field(out->source_url, package->source_url);
    out->enabled = package_has_enabled_feature(*package) ? 1 : 0;
    // Counts the options of every feature together, matching the index range of
    // provider_option_get and not that of provider_feature_option_get.
    out->option_count = static_cast<int32_t>(package->options.size());
    // Reads out->enabled, so it must come after that field is set. A package is offered for
    // removal only when it was installed and none of its features is enabled.
    out->removable = !out->enabled && package->origin == ModPackageOrigin::installed ? 1 : 0;
    return 1;
}

// Indexes all of the package's options in one run, whichever feature they belong to, and shows
// their package-level values. For options a (feature x), b (feature y) and c (feature x), index 1
// is b here, while provider_feature_option_get for x gives c.
int32_t provider_option_get(void *, const char *package_id, int32_t index, TelvarLauncherCModOption *out)
{
    const ModPackage *package = selected(package_id);
    if (!out || index < 0 || !package || static_cast<size_t>(index) >= package->options.size())
        return 0;
    return fill_option(*package, package->options[index], selected_value, out);
}

int32_t provider_choice_get(void *, const char *package_id, const char *option_id, int32_t index,
                            TelvarLauncherCModChoice *out)
{
    const ModPackage *package = selected(package_id);
    if (!out || !option_id || index < 0 || !package)
        return 0;
    // The first option with this id decides, whatever its feature. provider_feature_choice_get
    // also compares the feature, for ids that occur in more than one.
    for (const ModOption &option : package->options)
        if (option.id == option_id)
            return fill_choice(option, index, out);
    return 0;
}

// All versions of one id, selected or not. Null for a null id, a hidden catalogue or an unknown
// id, which provider_version_count turns into 0.
const ModPackageVersions *versions_of(const char *package_id)
{
    const ModCatalogue *catalogue = visible_catalogue();
    if (!package_id || !catalogue)
        return nullptr;
    const auto found = catalogue->find(package_id);
    return found == catalogue->end() ? nullptr : &found->second;
}

int32_t provider_version_count(void *, const char *package_id)
{
    const ModPackageVersions *versions = versions_of(package_id);
    return versions ? static_cast<int32_t>(versions->size()) : 0;
}

int32_t provider_version_get(void *, const char *package_id, int32_t index, TelvarLauncherCModVersion *out)
{
    const ModPackageVersions *versions = versions_of(package_id);
    const ModPackage *chosen = selected(package_id);
    if (!out || index < 0 || !chosen || !versions || static_cast<size_t>(index) >= versions->size())
        return 0;
    // The versions are stepped through from the beginning because the container is walked by
    // iterator and not by position. The index was checked against size() above, so the walk stops
    // before end().
    auto entry = versions->begin();
    std::advance(entry, index);
    const ModPackage &version = entry->second;
    // Compares addresses, not version texts: the selected package is itself an element of this
    // catalogue, so the same object means the same version.
    const bool is_selected = &version == chosen;
    clear_record(out);
    copy_field(out->version, entry->first);
    out->selected = is_selected ? 1 : 0;
    // The is_selected test is needed because feature_enabled knows only the package id. Without
    // it, every version of an enabled package would count as in use. With 1.0 selected and enabled
    // and 1.1 merely installed, 1.0 is not removable and 1.1 is.
    out->removable = version.origin == ModPackageOrigin::installed &&
                     !(is_selected && package_has_enabled_feature(version)) ? 1 : 0;
    return 1;
}

// Counts the features of selected versions only, so choosing another version of a package can
// change this total and the index of every feature after it.
int32_t provider_feature_count(void *)
{
    const CatalogueIndex *catalogue = catalogue_index();
    return catalogue ? static_cast<int32_t>(catalogue->features.size()) : 0;
}

int32_t provider_feature_get(void *, int32_t index, TelvarLauncherCModFeature *out)
{
    const CatalogueIndex *catalogue = catalogue_index();
    if (!out || index < 0 || !catalogue || static_cast<size_t>(index) >= catalogue->features.size())
        return 0;
    const ModPackageManager &manager = mod_runtime_state().manager;
    // The position was stored as a package and an offset, so the feature is reached without
    // walking the packages before it. The entry is valid for this call, since nothing here changes
    // the catalogue.
    const CatalogueIndex::FeatureAt &at = catalogue->features[static_cast<size_t>(index)];
    const ModPackage *package = at.package;
    const ModFeature &feature = package->features[at.position];
    clear_record(out);
    copy_field(out->id, feature.id);
    copy_field(out->package_id, package->id);
    copy_field(out->package_version, package->version);
    copy_field(out->package_name, package->name);
    copy_field(out->name, feature.name);
    // A feature may name its own author, and an empty one takes the package's. The author links
    // below come from the package in either case.
    copy_field(out->author, feature.author.empty() ? package->author : feature.author);
    fill_author_links(package->author_links, out->author_links, out->author_link_count);
    copy_field(out->description, feature.description);
    copy_field(out->source_name, package->source_name);
    copy_field(out->source_url, package->source_url);
    copy_field(out->group, feature.group);
    out->enabled = manager.feature_enabled(package->id, feature.id) ? 1 : 0;
    out->option_count = static_cast<int32_t>(provider_feature_options(*package, feature.id).size());
    // Only the first diagnostic that touches this feature goes into the record, as a short notice.
    // The full list is read through provider_diagnostic_count and provider_diagnostic_get.
    for (const ModResolution::Diagnostic &diagnostic : mod_runtime_state().last_resolution.diagnostics) {
        if (diagnostic_matches(diagnostic, package->id, feature.id)) {
            copy_field(out->diagnostic, diagnostic.message);
            out->has_diagnostic = 1;
            break;
        }
    }
    out->hidden = feature.hidden ? 1 : 0;
    // A channel other than these two is reported as 0.
    switch (feature.channel) {
    case ModChannel::experimental: out->channel = 1; break;
    case ModChannel::developer: out->channel = 2; break;
    default: out->channel = 0; break;
    }
    return 1;
}

// The index counts within this feature's options only, and the values follow feature_value, so a
// value set for the feature is what the launcher sees.
int32_t provider_feature_option_get(void *, const char *package_id, const char *feature_id, int32_t index,
                                    TelvarLauncherCModOption *out)
{
    const ModPackage *package = selected(package_id);
    if (!out || !feature_id || index < 0 || !package)
        return 0;
    const std::vector<const ModOption *> options = provider_feature_options(*package, feature_id);
    if (static_cast<size_t>(index) >= options.size())
        return 0;
    return fill_option(*package, *options[index], feature_value, out);
}

int32_t provider_feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id,
                                    int32_t index, TelvarLauncherCModChoice *out)
{
    const ModPackage *package = selected(package_id);
    if (!out || !feature_id || !option_id || index < 0 || !package)
        return 0;
    for (const ModOption &option : package->options)
        if (option.feature == feature_id && option.id == option_id)
            return fill_choice(option, index, out);
    return 0;
}

// feature_id is tested for null before the loop because diagnostic_matches takes strings, which
// cannot be built from a null pointer. selected() does the same for package_id.
int32_t provider_diagnostic_count(void *, const char *package_id, const char *feature_id)
{
    if (!feature_id || !selected(package_id))
        return 0;
    int32_t count = 0;
    for (const ModResolution::Diagnostic &diagnostic : mod_runtime_state().last_resolution.diagnostics)
        count += diagnostic_matches(diagnostic, package_id, feature_id) ? 1 : 0;
    return count;
}

int32_t provider_diagnostic_get(void *, const char *package_id, const char *feature_id, int32_t index,
                                TelvarLauncherCModDiagnostic *out)
{
    if (!out || !feature_id || index < 0 || !selected(package_id))
        return 0;
    int32_t seen = 0;
    for (const ModResolution::Diagnostic &diagnostic : mod_runtime_state().last_resolution.diagnostics) {
        // `seen` advances only for diagnostics that match, because the right side of || is not
        // evaluated for the others. For index 1, the first match compares 0 with 1 and is skipped,
        // and the second compares 1 with 1 and is filled in.
        if (!diagnostic_matches(diagnostic, package_id, feature_id) || seen++ != index)
            continue;
        // Tells which side of the diagnostic the launcher asked about, so the record can name the
        // opposite one. If A's feature conflicts with B's, asking for A gives B as the other side,
        // and asking for B gives A. When both sides are the feature asked for, the related side is
        // reported.
        const bool own = diagnostic.package_id == package_id && diagnostic.feature_id == feature_id;
        clear_record(out);
        out->severity = 2;
        copy_field(out->summary, diagnostic.summary);
        copy_field(out->message, diagnostic.message);
        copy_field(out->other_package_id, own ? diagnostic.related_package_id : diagnostic.package_id);
        copy_field(out->other_feature_id, own ? diagnostic.related_feature_id : diagnostic.feature_id);
        return 1;
    }
    return 0;
}

// The resources of one feature in package order. As with options, the count getter and the record
// getter both go through this list, so an index means the same in both.
std::vector<const ModResource *> feature_resources(const ModPackage &package, const std::string &feature_id)
{
    std::vector<const ModResource *> resources;
    for (const ModResource &resource : package.resources)
        if (resource.feature == feature_id)
            resources.push_back(&resource);
    return resources;
}

int32_t provider_feature_resource_count(void *, const char *package_id, const char *feature_id)
{
    const ModPackage *package = selected(package_id);
    if (!feature_id || !package)
        return 0;
    return static_cast<int32_t>(feature_resources(*package, feature_id).size());
}

// Whether `path` names what `format` asks for; a status that cannot be read
// counts as absent.
bool resource_ready(const fs::path &path, const std::string &format)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec)
        return false;
    // Both words ask for a folder, and any other format asks for a regular file. A folder chosen
    // where a file is wanted is therefore not ready, even though it exists.
    if (format == "directory" || format == "folder")
        return fs::is_directory(status);
    return fs::is_regular_file(status);
}

int32_t provider_feature_resource_get(void *, const char *package_id, const char *feature_id, int32_t index,
                                      TelvarLauncherCModResource *out)
{
    const ModPackage *package = selected(package_id);
    if (!out || !feature_id || index < 0 || !package)
        return 0;
    const std::vector<const ModResource *> resources = feature_resources(*package, feature_id);
    if (static_cast<size_t>(index) >= resources.size())
        return 0;
    const ModResource &resource = *resources[index];
    // The user's chosen path comes from the manager, and an empty one means that none has been
    // chosen. The file system is looked at on every call, so a file that is deleted or restored
    // shows up at the next read.
    const fs::path path = mod_runtime_state().manager.feature_resource_path(package->id, feature_id, resource.id);
    const bool ready = !path.empty() && resource_ready(path, resource.format);
    clear_record(out);
    copy_field(out->id, resource.id);
    copy_field(out->label, resource.label);
    copy_field(out->description, resource.description);
    copy_field(out->path, path.string());
    // Three states from two facts: no path, a path that resource_ready accepts, and a path that it
    // does not. The last also covers a path of the wrong kind, such as a file where the format
    // asks for a folder.
    copy_field(out->status, path.empty() ? "Not selected" : ready ? "Selected" : "Selected path is missing");
    copy_field(out->file_patterns, resource.file_patterns);
    copy_field(out->file_description, resource.file_description);
    out->required = resource.required ? 1 : 0;
    out->ready = ready ? 1 : 0;
    copy_field(out->format, resource.format);
    return 1;
}

// Never null, and empty after a successful change. The pointer goes into last_error itself, so the
// launcher must use or copy the text before it calls another function that may set that string.
const char *provider_error(void *)
{
    return mod_runtime_state().last_error.c_str();
}

// ---- mutations ----------------------------------------------------------------

// Runs one manager operation. Refused: its text becomes last_error and the
// latest resolution stays. Done: last_error is emptied and, once a commit has
// hashed a disc, the selection is resolved again so the launcher shows the
// plan it is about to commit; before that the resolution is empty. A failed
// resolution does not fail the change.
template <typename Operation>
int32_t mutate(Operation operation)
{
    RuntimeMods &state = mod_runtime_state();
    // Tested before the operation runs, so a refused change does not touch the manager.
    if (!state.initialized) {
        state.last_error = "mods unavailable: " + state.initialize_error;
        return 0;
    }
    std::string error;
    if (!operation(state.manager, error)) {
        state.last_error = error;
        return 0;
    }
    // An empty disc_path means that there are no digests to resolve against. The old resolution is
    // replaced in both cases, because its diagnostics describe the selection as it was before this
    // change.
    state.last_resolution = state.disc_path.empty()
                                ? ModResolution()
                                : state.manager.resolve(state.game_id, state.exe_sha256, state.disc_sha256);
    state.last_error.clear();
    return 1;
}

// A null argument returns 0 here, and in the other mutations, before mutate is entered, so
// last_error keeps its earlier text.
int32_t provider_install(void *, const char *archive_path)
{
    if (!archive_path)
        return 0;
    return mutate([&](ModPackageManager &manager, std::string &error) {
        std::string id;
        std::string version;
        // The order matters: installing yields the id and version, the scan brings the new package
        // into the catalogue, and only then can that version be selected. The && chain stops at
        // the first step that fails, and `error` holds that step's text.
        return manager.install_archive(archive_path, &id, &version, &error) && manager.scan(&error) &&
               manager.select_version(id, version, &error);
    });
}

int32_t provider_remove(void *, const char *package_id, const char *version)
{
    if (!package_id || !version)
        return 0;
    return mutate([&](ModPackageManager &manager, std::string &error) {
        return manager.remove_version(package_id, version, &error);
    });
}

// Switches the package as a whole. Any non-zero `enabled` means on.
int32_t provider_enable(void *, const char *package_id, int32_t enabled)
{
    if (!package_id)
        return 0;
    return mutate([&](ModPackageManager &manager, std::string &error) {
        return manager.set_enabled(package_id, enabled != 0, &error);
    });
}

int32_t provider_select(void *, const char *package_id, const char *version)
{
    if (!package_id || !version)
        return 0;
    return mutate([&](ModPackageManager &manager, std::string &error) {
        return manager.select_version(package_id, version, &error);
    });
}

int32_t provider_set_option(void *, const char *package_id, const char *option_id, const char *value)
{
    if (!package_id || !option_id || !value)
        return 0;
    return mutate([&](ModPackageManager &manager, std::string &error) {
        return manager.set_option(package_id, option_id, value, &error);
    });
}

// Looks at the feature in the package's selected version. One that is not found counts as not
// legacy, so the call goes on to the feature-level operation.
bool is_legacy_feature(const ModPackageManager &manager, const char *package_id, const char *feature_id)
{
    const ModFeature *feature = manager.selected_feature(package_id, feature_id);
    return feature && feature->legacy;
}

int32_t provider_feature_enable(void *, const char *package_id, const char *feature_id, int32_t enabled)
{
    if (!package_id || !feature_id)
        return 0;
    return mutate([&](ModPackageManager &manager, std::string &error) {
        // A legacy feature is switched through its package, so the change is made with set_enabled
        // and not for the single feature. The test sits inside the operation because the manager
        // may be consulted only after mutate has found the runtime initialised.
        if (is_legacy_feature(manager, package_id, feature_id))
            return manager.set_enabled(package_id, enabled != 0, &error);
        return manager.set_feature_enabled(package_id, feature_id, enabled != 0, &error);
    });
}

int32_t provider_feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                                    const char *value)
{
    if (!package_id || !feature_id || !option_id || !value)
        return 0;
    return mutate([&](ModPackageManager &manager, std::string &error) {
        // The same split as in provider_feature_enable: a legacy feature's values are stored at
        // package level, where selected_value reads them.
        if (is_legacy_feature(manager, package_id, feature_id))
            return manager.set_option(package_id, option_id, value, &error);
        return manager.set_feature_option(package_id, feature_id, option_id, value, &error);
    });
}

// Only null is refused here. An empty text goes through and reaches the manager as an empty path.
int32_t provider_feature_resource_set_path(void *, const char *package_id, const char *feature_id,
                                           const char *resource_id, const char *path)
{
    if (!package_id || !feature_id || !resource_id || !path)
        return 0;
    return mutate([&](ModPackageManager &manager, std::string &error) {
        return manager.set_feature_resource_path(package_id, feature_id, resource_id, fs::path(path), &error);
    });
}

// ---- commits ------------------------------------------------------------------

int32_t provider_commit(void *, const char *disc_path)
{
    RuntimeMods &state = mod_runtime_state();
    std::string error;
    // A null disc path is passed on as an empty one. This does not go through mutate, because the
    // commit works on the whole runtime state and not on the manager alone. Only the error text is
    // handled here.
    if (!mod_runtime_commit(disc_path ? fs::path(disc_path) : fs::path(), error)) {
        state.last_error = error;
        return 0;
    }
    state.last_error.clear();
    return 1;
}

// The disc path is ignored, and the result is 1 whatever text the runtime leaves in `error`.
// last_error is emptied so that no message from an earlier change remains on show.
int32_t provider_commit_netplay(void *, const char *)
{
    std::string error;
    mod_runtime_clear_for_netplay(error);
    mod_runtime_state().last_error.clear();
    return 1;
}

// Filled by position, so the entries must stay in the order of the struct's members. Counting from
// 0, provider_option_get is slot 3 and provider_feature_option_get is slot 16, the numbers used at
// the value rules above. Null marks a slot with no function here, and the functions ignore their
// void * argument.
const TelvarLauncherCModProvider launcher_mod_provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace KorvaneV4

// The table is constant and lives as long as the program, so the launcher may keep the pointer and
// must not free it. It can be fetched before the runtime is initialised, since each function
// checks the state when it is called.
const TelvarLauncherCModProvider *mod_runtime_launcher_provider(void)
{
    return &KorvaneV4::launcher_mod_provider;
}
