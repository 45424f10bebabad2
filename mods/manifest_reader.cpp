/* manifest_reader.cpp: ModPackageManager::read_manifest and the first half
** of a read: identity, [[author_link]], [[target]], [[dependency]],
** conflicts, [[feature]] (or the synthesised "legacy" feature), [[option]],
** [[resource]] and [[constraint]]. The effect tables are
** manifest_effects.cpp.
** Reading order (the first problem wins, so it decides which message a
** manifest with several problems gets):
**   guarded parse -> top-level texts, author links, source URL and channel
**   checked as read -> format_version, id, version, name, resolver,
**   save_compatibility -> targets -> dependencies, conflicts -> features ->
**   options, then disabled_by -> resources -> constraints -> effects.
** Every check throws a ManifestRejection; read_manifest is the one place
** that catches it, and the TOML library's own exceptions, into a message.
*/
#include "mods/mod_package_manager.h"

#include "mods/manifest_internal.h"
#include "mods/mod_toml.h"
#include "mods/package_text.h"

namespace KorvaneV4 {

// ---- key readers (manifest_internal.h) ----------------------------------------

namespace manifest_keys {

// Throws and never returns, so the line after a failed check can rely on what was checked;
// read_options, for one, uses looked-up pointers on that basis.
void reject(std::string message)
{
    throw ManifestRejection{std::move(message)};
}

// A missing key or a value of another type makes toml::find throw; the exception travels up to
// read_manifest, whose second handler turns it into the message.
std::string required_string(const toml::value &table, const std::string &key)
{
    return toml::find<std::string>(table, key);
}

// Only absence selects the fallback. A key that is present with a non-string value still throws,
// which is the difference from lenient_string.
std::string optional_string(const toml::value &table, const std::string &key, const std::string &fallback)
{
    return table.contains(key) ? toml::find<std::string>(table, key) : fallback;
}

// A value of the wrong type counts as absent here, so a mistyped key yields the fallback and does
// not refuse the manifest.
std::string lenient_string(const toml::value &table, const std::string &key, const std::string &fallback)
{
    if (!table.contains(key) || !table.at(key).is_string())
        return fallback;
    return table.at(key).as_string().str;
}

int64_t required_int(const toml::value &table, const std::string &key)
{
    return toml::find<int64_t>(table, key);
}

int64_t lenient_int(const toml::value &table, const std::string &key, int64_t fallback)
{
    // A TOML float is not an integer, so with a fallback of 1 both a missing key and 2.0 give 1,
    // while 2 gives 2.
    if (!table.contains(key) || !table.at(key).is_integer())
        return fallback;
    return table.at(key).as_integer();
}

bool required_bool(const toml::value &table, const std::string &key)
{
    return toml::find<bool>(table, key);
}

bool lenient_bool(const toml::value &table, const std::string &key, bool fallback)
{
    if (!table.contains(key) || !table.at(key).is_boolean())
        return fallback;
    return table.at(key).as_boolean();
}

// Null means the key is absent; an empty array gives a non-null pointer, and read_features depends
// on that difference. A value that is not an array throws. The pointer refers into the table, so
// it must not outlive the parsed document.
const toml::array *optional_array(const toml::value &table, const std::string &key)
{
    return table.contains(key) ? &toml::find(table, key).as_array() : nullptr;
}

// With [[feature]] tables every entry must name its owner. Without them the answer is the id that
// read_features gives its synthesised feature, so both styles go through the same find_feature
// lookups; the two spellings of "legacy" must stay equal.
std::string owning_feature(const toml::value &entry, bool feature_style)
{
    return feature_style ? required_string(entry, "feature") : std::string("legacy");
}

void reject_unknown_keys(const toml::value &table, std::initializer_list<const char *> known,
                         const std::string &prefix)
{
    // Keeps the alphabetically smallest unknown key, so the message does not depend on the order
    // in which the table iterates. With unknown keys "zeta" and "alpha" the text is the prefix
    // followed by "alpha". The pointer refers to a key inside the table, which does not change
    // during the loop.
    const std::string *first = nullptr;
    for (const auto &[key, value] : table.as_table()) {
        bool listed = false;
        for (const char *name : known)
            listed = listed || key == name;
        if (!listed && (!first || key < *first))
            first = &key;
    }
    if (first)
        reject(prefix + *first);
}

const toml::value &strict_table(const toml::value &entry, const std::string &key,
                                std::initializer_list<const char *> known, const std::string &prefix)
{
    // An absent key throws here, before the key names are looked at. The returned reference points
    // into the entry and is valid only as long as that entry is.
    const toml::value &table = toml::find(entry, key);
    reject_unknown_keys(table, known, prefix);
    return table;
}

}  // namespace manifest_keys

namespace {

using namespace manifest_keys;

bool is_http_url(const std::string &url)
{
    return url.starts_with("https://") || url.starts_with("http://");
}

// The version names the package's folder (installed/<id>/<version>), so it
// must stay one plain path element and fit the launcher's version field.
bool version_fits_a_folder_name(const std::string &version)
{
    if (version.size() > 64)
        return false;
    for (char c : version) {
        // Plain char may be signed. Without the cast a UTF-8 byte such as 0xC3 could be negative,
        // compare below 0x20 and be refused as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// The launcher hands a choice value back from a 128-byte field.
constexpr size_t kChoiceValueMaxBytes = 127;

void read_author_links(const toml::value &root, ModPackage &package)
{
    const toml::array *links = optional_array(root, "author_link");
    if (!links)
        return;
    for (const toml::value &entry : *links) {
        // Braced initialisers are evaluated left to right, so an entry lacking both keys is
        // reported for "name".
        ModAuthorLink link{required_string(entry, "name"), required_string(entry, "url")};
        bool repeated = false;
        // Only names must be unique; two links with different names may share one URL. The scan
        // covers links already accepted, because the new one is appended after its checks.
        for (const ModAuthorLink &earlier : package.author_links)
            repeated = repeated || earlier.name == link.name;
        if (link.name.empty() || repeated)
            reject("empty or duplicate author link name");
        if (!is_http_url(link.url))
            reject("author link URL must use http or https");
        package.author_links.push_back(std::move(link));
    }
}

void read_identity(const toml::value &root, const std::filesystem::path &manifest_path, ModPackage &package)
{
    // The required keys are read before their values are judged, so a missing or mistyped key is
    // reported ahead of a bad value: a manifest with format_version 9 and no "name" fails on the
    // missing name. Moving checks up among the reads changes which message such a manifest gets.
    const int64_t format_version = required_int(root, "format_version");
    package.id = required_string(root, "id");
    package.version = required_string(root, "version");
    package.name = required_string(root, "name");
    package.author = optional_string(root, "author");
    read_author_links(root, package);
    package.description = optional_string(root, "description");
    package.license = optional_string(root, "license");
    package.source_name = optional_string(root, "source_name");
    package.source_url = optional_string(root, "source_url");
    if (!package.source_url.empty()) {
        if (!is_http_url(package.source_url))
            reject("source URL must use http or https");
        if (package.source_name.empty())
            package.source_name = "Project page";
    }
    package.resolver = optional_string(root, "resolver", "declarative");
    package.save_compatibility = optional_string(root, "save_compatibility", "shared");
    // Writes the parsed channel into the package. This has to happen before read_features, where
    // every feature starts from the package's channel.
    if (!mod_channel_from_name(optional_string(root, "channel", "stable"), package.channel))
        reject("channel must be stable, experimental or developer");
    package.root = manifest_path.parent_path();

    // The range is tested on the 64-bit value before it is narrowed. Narrowed first, 4294967297
    // would become 1 and pass as a supported version.
    if (format_version < 1 || format_version > 6)
        reject("unsupported format_version");
    package.format_version = static_cast<int32_t>(format_version);
    if (!valid_id(package.id))
        reject("invalid package id");
    // The length and byte test comes first, so parse_semver is only given texts of at most 64
    // bytes without separators or control bytes.
    if (!version_fits_a_folder_name(package.version) || !parse_semver(package.version).valid)
        reject("invalid semantic version");
    if (package.name.empty())
        reject("package name is empty");
    if (package.resolver != "declarative" && !package.resolver.starts_with("builtin:"))
        reject("resolver must be declarative or builtin:<id>");
    if (package.save_compatibility != "shared" && package.save_compatibility != "isolated")
        reject("save_compatibility must be shared or isolated");
}

void read_targets_and_requirements(const toml::value &root, ModPackage &package)
{
    if (const toml::array *targets = optional_array(root, "target")) {
        for (const toml::value &entry : *targets) {
            // Only game_id is mandatory; an absent hash is stored as an empty string.
            ModTarget target{required_string(entry, "game_id"), optional_string(entry, "exe_sha256"),
                             optional_string(entry, "disc_sha256")};
            if (target.game_id.empty())
                reject("target game_id is empty");
            package.targets.push_back(std::move(target));
        }
    }
    // Tests the collected list and not the key, so a missing "target" and an empty array get the
    // same message.
    if (package.targets.empty())
        reject("package has no [[target]] entries");

    if (const toml::array *dependencies = optional_array(root, "dependency")) {
        for (const toml::value &entry : *dependencies) {
            // A dependency without a version gets "*". The version text is stored as written; only
            // the id is checked here.
            ModRequirement requirement{required_string(entry, "id"), optional_string(entry, "version", "*")};
            if (!valid_id(requirement.id))
                reject("invalid dependency id");
            package.dependencies.push_back(std::move(requirement));
        }
    }
    // The conversion to a vector of strings throws if "conflicts" is not an array or holds an
    // element that is not a string.
    if (root.contains("conflicts"))
        package.conflicts = toml::find<std::vector<std::string>>(root, "conflicts");
    for (const std::string &id : package.conflicts)
        if (!valid_id(id))
            reject("invalid conflict id");
}

// True when the manifest has [[feature]] tables.
bool read_features(const toml::value &root, ModPackage &package)
{
    const toml::array *features = optional_array(root, "feature");
    // An absent key selects the older style: one feature is made from the package's own name,
    // author, description and channel. Options and resources then always have a feature to belong
    // to, and later readers need no separate path.
    if (!features) {
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.name = package.name;
        legacy.author = package.author;
        legacy.description = package.description;
        legacy.channel = package.channel;
        legacy.legacy = true;
        package.features.push_back(std::move(legacy));
        return false;
    }
    // Reached when the key is present but holds an empty array. That is refused and does not fall
    // back to the synthesised feature.
    if (features->empty())
        reject("package has no [[feature]] entries");
    for (const toml::value &entry : *features) {
        ModFeature feature;
        feature.id = required_string(entry, "id");
        feature.name = required_string(entry, "name");
        feature.author = optional_string(entry, "author");
        feature.description = optional_string(entry, "description");
        feature.group = optional_string(entry, "group", "General");
        feature.default_enabled = lenient_bool(entry, "default_enabled", false);
        feature.hidden = lenient_bool(entry, "hidden", false);
        // The package's channel is the default, and the feature's own key replaces it below. The
        // key is accepted from format 6 on; in an older format its mere presence refuses the
        // manifest, even if it repeats the package's channel.
        feature.channel = package.channel;
        if (entry.contains("channel")) {
            const std::string channel = required_string(entry, "channel");
            if (package.format_version < 6)
                reject("per-feature channel requires format_version 6");
            if (!mod_channel_from_name(channel, feature.channel))
                reject("channel must be stable, experimental or developer");
        }
        // The feature is appended only after its checks, so find_feature sees just the earlier
        // ones and a hit means a duplicate.
        if (!valid_id(feature.id) || find_feature(package, feature.id))
            reject("invalid or duplicate feature id");
        if (feature.name.empty())
            reject("feature name is empty");
        package.features.push_back(std::move(feature));
    }
    return true;
}

// Fills in the type and default, plus the choices or the bounds. The default is kept as text for
// all three types, so valid_option_value and the constraint check can work on one representation.
void read_option_type(const toml::value &entry, const std::string &type, ModOption &option)
{
    if (type == "boolean") {
        option.type = ModOptionType::boolean;
        // A TOML boolean here counts as absent: only the strings are values.
        option.default_value = lenient_string(entry, "default", "false");
        if (option.default_value != "true" && option.default_value != "false")
            reject("boolean default must be true or false");
    } else if (type == "choice") {
        option.type = ModOptionType::choice;
        option.default_value = required_string(entry, "default");
        for (const toml::value &choice : toml::find(entry, "choice").as_array()) {
            option.choices.push_back({required_string(choice, "value"), required_string(choice, "label")});
            // The limit counts bytes, not characters: 127 bytes pass and 128 are refused, and a
            // label is not limited here. The check runs as each choice is added, so an overlong
            // value is reported before an undeclared default.
            if (option.choices.back().value.size() > kChoiceValueMaxBytes)
                reject("choice value is too long");
        }
        // Has to follow the loop, since the default is compared with the choices collected there.
        if (!valid_option_value(option, option.default_value))
            reject("choice default is not declared");
    } else if (type == "integer") {
        option.type = ModOptionType::integer;
        const int64_t fallback = required_int(entry, "default");
        option.min = required_int(entry, "min");
        option.max = required_int(entry, "max");
        // Unlike the default and the bounds, the step is lenient: absent or not an integer, it
        // becomes 1.
        option.step = lenient_int(entry, "step", 1);
        option.default_value = std::to_string(fallback);
        // The bounds are compared first, so valid_option_value never sees a reversed range. Equal
        // bounds pass this first test. Type, min, max and step must all be set before the call
        // because it reads them from the option.
        if (option.min > option.max || !valid_option_value(option, option.default_value))
            reject("invalid integer bounds/default");
    } else {
        reject("unknown option type");
    }
}

void read_options(const toml::value &root, ModPackage &package, bool feature_style)
{
    if (const toml::array *options = optional_array(root, "option")) {
        for (const toml::value &entry : *options) {
            ModOption option;
            option.feature = owning_feature(entry, feature_style);
            option.id = required_string(entry, "id");
            option.label = required_string(entry, "label");
            option.description = optional_string(entry, "description");
            option.group = optional_string(entry, "group", "General");
            option.disabled_by = optional_string(entry, "disabled_by");
            const std::string type = required_string(entry, "type");
            // The owner is checked before the id, so an option with both problems is reported for
            // its feature.
            if (!find_feature(package, option.feature))
                reject("option references unknown feature");
            // Ids are unique within a feature, not across the package: two features may each have
            // an option "speed". Lookups therefore take the feature id as well.
            if (!valid_id(option.id) || find_option(package, option.feature, option.id))
                reject("invalid or duplicate option id");
            read_option_type(entry, type, option);
            package.options.push_back(std::move(option));
        }
    }
    // A second pass, because disabled_by may name an option that stands later in the manifest;
    // checked during the first loop, such a forward reference would be refused.
    for (const ModOption &option : package.options) {
        if (option.disabled_by.empty())
            continue;
        // A boolean option naming itself would pass the lookup below, so it needs its own test.
        if (option.disabled_by == option.id)
            reject("option disabled_by references itself");
        const ModOption *switch_option = find_option(package, option.feature, option.disabled_by);
        if (!switch_option || switch_option->type != ModOptionType::boolean)
            reject("option disabled_by must name a boolean option in the same feature");
    }
}

void read_resources(const toml::value &root, ModPackage &package, bool feature_style)
{
    if (!root.contains("resource"))
        return;
    // Testing for the key and not for entries means that even an empty "resource" array is refused
    // below format 5.
    if (package.format_version < 5)
        reject("resources require format_version 5");
    // The pointer cannot be null here because the key's presence was tested above; the same holds
    // for the loop in read_constraints.
    for (const toml::value &entry : *optional_array(root, "resource")) {
        ModResource resource;
        resource.feature = owning_feature(entry, feature_style);
        resource.id = required_string(entry, "id");
        resource.label = required_string(entry, "label");
        // From here on the optional keys are lenient: a value of the wrong type gives the default
        // and does not refuse the manifest.
        resource.description = lenient_string(entry, "description");
        resource.file_patterns = lenient_string(entry, "file_patterns");
        resource.file_description = lenient_string(entry, "file_description");
        resource.format = lenient_string(entry, "format", "file");
        resource.required = lenient_bool(entry, "required", false);
        if (!find_feature(package, resource.feature))
            reject("resource references unknown feature");
        bool repeated = false;
        // A duplicate is the same id in the same feature, the same rule as for options.
        for (const ModResource &earlier : package.resources)
            repeated = repeated || (earlier.feature == resource.feature && earlier.id == resource.id);
        if (!valid_id(resource.id) || repeated)
            reject("invalid or duplicate resource id");
        if (resource.label.empty())
            reject("resource label is empty");
        // "folder" is accepted beside "directory" and stored as written, so code that uses the
        // format has to expect both spellings.
        if (resource.format != "file" && resource.format != "directory" && resource.format != "folder")
            reject("resource format must be file or directory");
        package.resources.push_back(std::move(resource));
    }
}

void read_ordered_integer(const toml::value &entry, const ModPackage &package, ModConstraint &constraint)
{
    constraint.kind = ModConstraintKind::ordered_integer;
    const std::string direction = required_string(entry, "direction");
    constraint.options = toml::find<std::vector<std::string>>(entry, "options");
    if (direction == "nondecreasing")
        constraint.direction = ModOrderDirection::nondecreasing;
    else if (direction == "nonincreasing")
        constraint.direction = ModOrderDirection::nonincreasing;
    else
        reject("ordered_integer direction must be nondecreasing or nonincreasing");
    const std::vector<std::string> &ids = constraint.options;
    if (ids.size() < 2)
        reject("ordered_integer requires at least two options");
    // Options are looked up in the constraint's own feature, so an order cannot span two features.
    // This loop must come before default_of, which dereferences the lookup without a test.
    for (const std::string &id : ids) {
        const ModOption *option = find_option(package, constraint.feature, id);
        if (!option || option->type != ModOptionType::integer)
            reject("ordered_integer must reference same-feature integer options");
    }
    // Compares each pair once. For the ids a, b, a the match is found at i = 0, j = 2.
    for (size_t i = 0; i < ids.size(); i++)
        for (size_t j = i + 1; j < ids.size(); j++)
            if (ids[i] == ids[j])
                reject("ordered_integer contains a duplicate option");
    const auto default_of = [&](const std::string &id) {
        return find_option(package, constraint.feature, id)->default_value;  // every id was found above
    };
    // The order is tried on the declared defaults, so a manifest whose untouched settings already
    // break its own rule is refused; the checker's reason is appended to the message.
    std::string reason;
    if (!constraint_satisfied(package, constraint, default_of, &reason))
        reject("constraint defaults are invalid: " + reason);
}

void read_requires_feature(const toml::value &entry, const ModPackage &package, ModConstraint &constraint)
{
    // Constraints as such start at format 3, so a format 3 manifest can use ordered_integer but
    // not this kind.
    if (package.format_version < 4)
        reject("requires_feature constraints require format_version 4");
    constraint.kind = ModConstraintKind::requires_feature;
    constraint.requires_feature = required_string(entry, "requires_feature");
    if (!find_feature(package, constraint.requires_feature))
        reject("requires_feature references unknown feature");
    constraint.requires_option = lenient_string(entry, "requires_option");
    constraint.requires_value = lenient_string(entry, "requires_value");
    // Comparing the two emptiness results finds the case where exactly one is given, such as a
    // requires_option without a requires_value. A value of the wrong type was read as empty and
    // ends up here too.
    if (constraint.requires_option.empty() != constraint.requires_value.empty())
        reject("requires_feature option constraint requires both requires_option and requires_value");
    // With neither key given the constraint asks only for the feature, and there is no option to
    // look up.
    if (constraint.requires_option.empty())
        return;
    // The option is looked up in the required feature, not in the one that owns the constraint.
    const ModOption *option = find_option(package, constraint.requires_feature, constraint.requires_option);
    if (!option)
        reject("requires_feature references unknown option");
    if (!valid_option_value(*option, constraint.requires_value))
        reject("requires_feature references invalid option value");
}

void read_constraints(const toml::value &root, ModPackage &package)
{
    if (!root.contains("constraint"))
        return;
    if (package.format_version < 3)
        reject("constraints require format_version 3");
    for (const toml::value &entry : *optional_array(root, "constraint")) {
        ModConstraint constraint;
        // Required in both styles, unlike the owner of an option or resource. A manifest without
        // [[feature]] tables has to write "legacy" here to match the synthesised feature.
        constraint.feature = required_string(entry, "feature");
        const std::string kind = required_string(entry, "kind");
        if (!find_feature(package, constraint.feature))
            reject("constraint references unknown feature");
        if (kind == "ordered_integer")
            read_ordered_integer(entry, package, constraint);
        else if (kind == "requires_feature")
            read_requires_feature(entry, package, constraint);
        else
            reject("unknown constraint kind");
        package.constraints.push_back(std::move(constraint));
    }
}

}  // namespace

bool ModPackageManager::read_manifest(const std::filesystem::path &manifest_path, ModPackage &package,
                                      std::string *error)
{
    std::string message;
    toml::value root;
    if (read_mod_toml(manifest_path, "manifest", root, message)) {
        try {
            // Everything is read into a local package that is moved out only after the last step.
            // On failure the caller's package stays as it was.
            ModPackage read;
            // The order is a dependency as well as a message order: options look up features,
            // constraints look up options and their defaults, and the version gates need
            // format_version from the first call.
            read_identity(root, manifest_path, read);
            read_targets_and_requirements(root, read);
            const bool feature_style = read_features(root, read);
            read_options(root, read, feature_style);
            read_resources(root, read, feature_style);
            read_constraints(root, read);
            read_manifest_effects(root, read, feature_style);
            package = std::move(read);
            return true;
        } catch (const manifest_keys::ManifestRejection &rejection) {
            message = rejection.message;
        } catch (const std::exception &e) {
            message = e.what();  // the TOML library's: a missing key or a wrong type
        }
    }
    // Shared by a failed parse and both handlers. The path is put in front, giving for instance
    // "<path>: invalid package id"; a null error pointer drops the text but still returns false.
    if (error)
        *error = manifest_path.string() + ": " + message;
    return false;
}

}  // namespace KorvaneV4
