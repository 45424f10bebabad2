/* mod_package.h: one version of one mod as the manifest reader hands it on.
** Plain values only: records refer to each other by identifier text (a patch
** names its feature, a condition names an option), never by pointer, so the
** catalogue can hold packages by value and copy them freely.
** What a manifest the reader accepted always satisfies is listed above
** ModPackage; code past the reader relies on it without checking again. */
#ifndef KORVANE_MODS_MOD_PACKAGE_H
#define KORVANE_MODS_MOD_PACKAGE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace KorvaneV4 {

// The numbers are stored values (state files, launcher records): never renumber.
enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : int32_t {
    bundled = 0,    // shipped with the game under the store's "bundled" folder; never removable
    installed = 1,  // installed by the player under "installed"
};
enum class ModPatchTarget : int32_t {
    main_exe = 0,   // guest RAM addresses of the game's main executable
    disc_raw = 1,   // byte offsets into the disc counted in raw 2,352-byte sectors
    disc_user = 2,  // byte offsets counted in 2,048-byte user-data sectors
};
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2 };
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModOrderDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };

// What one encoding writes. u8, u16le and u32le are little-endian values of
// their width. mips_lui_ori_u32 spans a LUI/ORI pair on one register (two
// little-endian words): the value's upper half goes into the first word's
// immediate, its lower half into the second's; the other four bytes stay as
// the guard has them.
struct ModValueEncodingInfo {
    ModValueEncoding encoding;
    uint32_t bytes_written;
    uint64_t max_value;
};
inline constexpr ModValueEncodingInfo kModValueEncodings[] = {
    {ModValueEncoding::u8, 1, 255},
    {ModValueEncoding::u16le, 2, 65535},
    {ModValueEncoding::u32le, 4, 0xFFFFFFFFu},
    {ModValueEncoding::mips_lui_ori_u32, 8, 0xFFFFFFFFu},
};
// The row of `encoding`; nullptr for a stored value outside the enum.
const ModValueEncodingInfo *mod_value_encoding_info(ModValueEncoding encoding);

// Where a guarded change may lie. In guest RAM: through KUSEG, KSEG0 or
// KSEG1, within 32 bits and with its physical end inside the 2 MiB (the
// guard is read before anything is written; elsewhere it would read I/O
// registers). On the disc: inside one sector of the target's view (2,352
// bytes for disc_raw, 2,048 for disc_user), which is what the sector patcher
// sees at once.
bool mod_span_in_guest_ram(uint64_t address, uint64_t length_bytes);
bool mod_span_in_one_sector(ModPatchTarget target, uint64_t address, uint64_t length_bytes);

struct ModAuthorLink {
    std::string name;
    std::string url;  // begins with "https://" or "http://"
};

// One game image the package applies to; it applies to a run when one target
// matches all three.
struct ModTarget {
    std::string game_id;      // never empty; "*" matches every game
    std::string exe_sha256;   // lowercase hex of the main executable; empty matches any
    std::string disc_sha256;  // lowercase hex of the disc image; empty matches any
};

struct ModRequirement {
    std::string id;
    std::string version = "*";  // a version range; "*" when the manifest gives none
};

// One independently switchable part of a package.
struct ModFeature {
    std::string id;
    std::string name;
    std::string author;  // empty: the launcher shows the package's author
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;  // the reader sets the package's channel
    bool default_enabled = false;
    bool hidden = false;
    // Only on the single feature "legacy" the reader makes for a manifest
    // without [[feature]] tables; its enablement and option values are kept
    // at package level in the selection record.
    bool legacy = false;
};

struct ModChoice {
    std::string value;  // the stored text
    std::string label;  // the text shown
};

// One player setting. Values are always text: "true"/"false", a declared
// choice value, or the canonical decimal text of an integer in min..max on
// the step grid.
struct ModOption {
    std::string feature;  // "legacy" in a package without [[feature]] tables
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;
    int64_t min = 0;  // min, max and step mean something for integer options only
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choices;  // manifest order; choice options only
    std::string disabled_by;         // a boolean option of the same feature, or empty
};

// A rule over the options or features of one feature.
struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModOrderDirection direction = ModOrderDirection::nondecreasing;  // ordered_integer
    std::vector<std::string> options;  // ordered_integer: two or more distinct integer options
    std::string requires_feature;      // requires_feature: a feature of the same package
    std::string requires_option;       // empty, or an option of the required feature
    std::string requires_value;        // empty exactly when requires_option is
};

// One span of a sparse patch, inside the patch's guard.
struct ModPatchField {
    uint64_t offset = 0;               // from the patch start
    std::vector<uint8_t> replacement;  // literal field; empty for an option-driven one
    std::string option;                // option-driven field; else empty
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;                // added to the option value before encoding
};

// One guarded byte replacement. Exactly one form is present: whole
// `replacement`, `replace_from_option`, or sparse `fields`.
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t address = 0;           // guest address, or byte offset into the disc
    std::vector<uint8_t> expected;  // the guard; never empty
    std::vector<uint8_t> replacement;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    uint64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;  // the first entry of `conditions`, for older consumers
    std::string when_value;
    std::map<std::string, std::string> conditions;  // option id -> value, all must hold
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;  // the reader's default is the patch's position among [[patch]]
};

// A whole file laid over a byte range of the disc.
struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;  // disc_raw or disc_user after a read
    uint64_t offset = 0;
    std::filesystem::path path;  // package folder / the manifest's `file`
    std::string sha256;
    std::string expected_sha256;
    uint64_t size = 0;  // measured when the manifest was read
    std::map<std::string, std::string> conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

// A request to run a registered activation plugin.
struct ModPlugin {
    std::string feature;
    std::string id;
    std::map<std::string, std::string> conditions;
    int64_t order = 0;
};

// A file or folder a feature asks the player to choose.
struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;     // free text for the file picker
    std::string file_description;
    std::string format = "file";  // "file", "directory" or "folder"
    bool required = false;
};

// A disc image built by applying a VCDIFF delta to the stock disc; only in
// packages without features.
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;  // package folder / the manifest's `patch`
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    std::map<std::string, std::string> conditions;  // options of "legacy"
};

// A package the reader accepted satisfies:
//   (1) id and every feature, option, resource, plugin, dependency and
//       conflict id is 1 to 96 characters of a-z, 0-9, "-", "." and "_",
//       neither first nor last ".";
//   (2) `version` parses as a semantic version;
//   (3) feature ids are unique; option and resource ids are unique within
//       their feature; everything that names a feature names an existing one;
//   (4) either it has [[feature]] tables, or exactly one feature "legacy"
//       (legacy true, name/author/description/channel the package's) owning
//       every option, resource, constraint, patch and derived disc; overlays
//       and plugins only in the first kind, derived discs only in the second;
//   (5) overlay and derived-disc digests are 64 lowercase hex digits; target
//       digests are kept as written;
//   (6) with overlays, every target has a valid disc_sha256.
struct ModPackage {
    int32_t format_version = 0;  // 1 to 6 after a read
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;  // "Project page" when a URL comes without a label
    std::string source_url;
    std::string resolver = "declarative";  // or "builtin:<resolver id>"
    std::string save_compatibility = "shared";  // or "isolated"; carried, only validated here
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed;  // set by the catalogue scan
    std::filesystem::path root;  // the folder holding manifest.toml
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

// "stable", "experimental" or "developer"; any other stored value is "stable".
const char *mod_channel_name(ModChannel channel);
// Exact, case-sensitive names only; otherwise false with `channel` untouched.
bool mod_channel_from_name(const std::string &name, ModChannel &channel);

// Removes every developer-channel feature and everything it owns (options,
// constraints, patches, overlays, plugins, resources), keeping the order of
// the rest; references to a removed feature from what stays are left as they
// are, and derived discs are untouched. False when no feature remains, or
// when there was none to begin with.
bool strip_developer_features(ModPackage &package);

}  // namespace KorvaneV4

#endif
