/* manifest_effects.cpp: the second half of a manifest read, the tables that
** say what a package changes: [[patch]], [[overlay]], [[plugin]] and
** [[derived_disc]], with the conditions that tie each to option values.
** Everything resolution relies on is checked here, so it never meets an
** ill-formed effect: guard sizes, where a guard may lie, encodings that fit
** their options' ranges, typed MIPS guards, field overlaps, payload digests.
** Unlike the rest of a manifest, the sub-tables replace_from, fields entries,
** when_integer and when_feature refuse keys they do not know.
**
** One patch, in order: owning feature -> target with address or offset ->
** guard -> exactly one form -> the form's own checks -> where the guard may
** lie -> order, conditions, when_integer.
*/
#include "mods/manifest_internal.h"

#include <vector>

#include "mods/mod_archive.h"
#include "mods/package_text.h"

namespace KorvaneV4 {

using namespace manifest_keys;

namespace {

// Only the sector number in check_patch_bounds is computed from these two sizes. For a raw target,
// offset 11770 / 2352 gives sector 5.
constexpr uint64_t kRawSectorBytes = 2352;
constexpr uint64_t kUserSectorBytes = 2048;

bool encoding_from_name(const std::string &name, ModValueEncoding &encoding)
{
    // These are the spellings a manifest may use. Matching is exact and case-sensitive; an unknown
    // name returns false and leaves `encoding` as it was, and both callers then refuse the entry.
    static const struct {
        const char *name;
        ModValueEncoding encoding;
    } kNames[] = {
        {"u8", ModValueEncoding::u8},
        {"u16le", ModValueEncoding::u16le},
        {"u32le", ModValueEncoding::u32le},
        {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32},
    };
    for (const auto &row : kNames) {
        if (name == row.name) {
            encoding = row.encoding;
            return true;
        }
    }
    return false;
}

// The lookup result is used without a null test, so `encoding` must be one the info table knows.
// Both callers pass a value that encoding_from_name has just set.
uint64_t width_of(ModValueEncoding encoding)
{
    return mod_value_encoding_info(encoding)->bytes_written;
}

// Null covers both a missing option and one of another type, so callers refuse both with one
// message. The lookup is limited to the given feature, so an option of a different feature does
// not count.
const ModOption *integer_option(const ModPackage &package, const std::string &feature, const std::string &id)
{
    const ModOption *option = find_option(package, feature, id);
    return option && option->type == ModOptionType::integer ? option : nullptr;
}

// The package folder joined with the relative name under `key`, which the
// archive installer's rule must let stay below that folder.
std::filesystem::path package_file(const toml::value &entry, const char *key, const ModPackage &package,
                                   const char *unsafe_message)
{
    // The name is checked before the join because the path operator / drops the left side when the
    // right side is absolute, which would lose the package root.
    const std::string name = required_string(entry, key);
    if (!safe_archive_name(name))
        reject(unsafe_message);
    return package.root / name;
}

// True when `offset` and `length` bytes from it lie inside the guard.
bool inside_guard(const ModPatch &patch, uint64_t offset, uint64_t length)
{
    // Written as a subtraction after the first test so that nothing can wrap: offset + length
    // could overflow for a huge offset. With an 8-byte guard, offset 6 leaves 2 bytes, so length 2
    // passes and length 4 fails.
    return offset <= patch.expected.size() && patch.expected.size() - offset >= length;
}

// Handles the form where one integer option supplies the replacement value. It needs
// patch.feature, target, address and expected already filled in, since the option lookup and the
// guard checks read them. The offset it stores counts from the start of the guard, not from the
// start of memory or disc.
void read_replace_from(const toml::value &entry, const ModPackage &package, ModPatch &patch)
{
    if (package.format_version < 2)
        reject("replace_from requires format_version 2");
    // Misspelled keys are refused here, but a known key of the wrong type is not always: offset,
    // addend and omit_when_default are lenient, so offset = "4" silently reads as 0.
    const toml::value &table = strict_table(entry, "replace_from",
                                            {"option", "encoding", "offset", "addend", "omit_when_default"},
                                            "replace_from has unknown field: ");
    patch.replace_from_option = required_string(table, "option");
    const std::string encoding = required_string(table, "encoding");
    const int64_t offset = lenient_int(table, "offset", 0);
    patch.replace_from_addend = lenient_int(table, "addend", 0);
    patch.omit_when_default = lenient_bool(table, "omit_when_default", false);
    // The sign is tested on the signed value first; after the cast below, a negative offset would
    // look like a very large positive one.
    if (offset < 0)
        reject("replace_from offset must not be negative");
    patch.replace_from_offset = static_cast<uint64_t>(offset);
    if (!encoding_from_name(encoding, patch.replace_from_encoding))
        reject("replace_from encoding is unsupported");
    const bool typed_mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    if ((typed_mips || patch.omit_when_default) && package.format_version < 3)
        reject("typed MIPS encodings and omit_when_default require format_version 3");
    // The option must already be in the package, because its min and max decide below whether the
    // encoding can hold every value.
    const ModOption *option = integer_option(package, patch.feature, patch.replace_from_option);
    if (!option)
        reject("replace_from must reference a same-feature integer option");
    if (!inside_guard(patch, patch.replace_from_offset, width_of(patch.replace_from_encoding)))
        reject("replace_from value exceeds expected byte range");
    // Checking both ends of the range now means that each value between min and max, plus the
    // addend, has a representation in the chosen encoding.
    if (!option_range_fits_encoding(option->min, option->max, patch.replace_from_encoding, patch.replace_from_addend))
        reject("replace_from option range/addend does not fit encoding");
    if (!typed_mips)
        return;
    // The size test must come before mips_lui_ori_linked_pair, which reads 8 bytes without knowing
    // the buffer's length. MIPS instructions sit on 4-byte boundaries, hence the address test. In
    // this form the pair has to be the whole guard; a sparse field may instead point at a pair
    // inside a longer guard.
    if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 || patch.replace_from_addend != 0 ||
        patch.address % 4 != 0 || patch.replace_from_offset != 0)
        reject("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
               "without an addend");
    if (!mips_lui_ori_linked_pair(patch.expected.data()))
        reject("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// A half-open range of bytes, [offset, offset + length), counted from the start of the guard.
struct ByteSpan {
    uint64_t offset;
    uint64_t length;
};

// One option-driven field; returns the bytes it writes.
uint64_t read_dynamic_field(const toml::value &table, const ModPackage &package, const ModPatch &patch,
                            ModPatchField &field)
{
    // field.offset has to be set by the caller beforehand, since the MIPS check uses it. The
    // general test that the field fits in the guard is left to the caller, which makes it with the
    // returned width.
    field.option = required_string(table, "option");
    const std::string encoding = required_string(table, "encoding");
    field.addend = lenient_int(table, "addend", 0);
    if (!encoding_from_name(encoding, field.encoding))
        reject("sparse dynamic field encoding is unsupported");
    const ModOption *option = integer_option(package, patch.feature, field.option);
    if (!option)
        reject("sparse dynamic field must reference a same-feature integer option");
    if (!option_range_fits_encoding(option->min, option->max, field.encoding, field.addend))
        reject("sparse dynamic field option range/addend does not fit encoding");
    // The order inside the condition matters: inside_guard proves that 8 bytes are present before
    // the pair is read from field.offset. Alignment is judged on the final address, so a guard at
    // an address ending in 2 may hold a pair at offset 2.
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32 &&
        !(patch.target == ModPatchTarget::main_exe && field.addend == 0 && (patch.address + field.offset) % 4 == 0 &&
          inside_guard(patch, field.offset, 8) && mips_lui_ori_linked_pair(patch.expected.data() + field.offset)))
        reject("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
    return width_of(field.encoding);
}

// Handles the form that changes only some bytes of the guard. Each field is read, placed inside
// the guard and compared with the earlier fields before it is added, so patch.fields never holds
// two fields that claim the same byte. Fields keep their manifest order.
void read_fields(const toml::value &entry, const ModPackage &package, ModPatch &patch)
{
    if (package.format_version < 4)
        reject("sparse patch fields require format_version 4");
    const toml::array &fields = toml::find(entry, "fields").as_array();
    if (fields.empty())
        reject("sparse patch fields must not be empty");
    std::vector<ByteSpan> owned;  // by the fields read so far, relative to the patch start
    for (const toml::value &table : fields) {
        reject_unknown_keys(table, {"offset", "replace", "option", "encoding", "addend"},
                            "sparse patch field has unknown field: ");
        const int64_t offset = lenient_int(table, "offset", 0);
        if (offset < 0)
            reject("sparse patch field offset must not be negative");
        const bool literal = table.contains("replace");
        const bool has_option = table.contains("option");
        const bool has_encoding = table.contains("encoding");
        // Equal truth values mean either both styles or neither, and both are refused: replace
        // with addend gives true == true, an entry with only an offset gives false == false. An
        // entry with only addend passes here and is caught by the next test.
        if (literal == (has_option || has_encoding || table.contains("addend")))
            reject("sparse patch field requires exactly one of literal replace or option encoding");
        if (!literal && !(has_option && has_encoding))
            reject("sparse dynamic field requires option and encoding");

        ModPatchField field;
        field.offset = static_cast<uint64_t>(offset);
        uint64_t length_bytes = 0;
        if (literal) {
            // parse_hex_bytes can accept a text that yields no bytes, so emptiness is tested
            // separately; a literal of length 0 would own nothing and change nothing.
            if (!parse_hex_bytes(required_string(table, "replace"), field.replacement) || field.replacement.empty())
                reject("sparse patch literal field must be non-empty hex");
            length_bytes = field.replacement.size();
        } else {
            length_bytes = read_dynamic_field(table, package, patch, field);
        }
        // This applies to literal and option-driven fields alike, and it also keeps the offset +
        // length sums in the overlap test below from wrapping.
        if (!inside_guard(patch, field.offset, length_bytes))
            reject("sparse patch field exceeds expected guard");

        // A typed MIPS field owns only the two immediates; the opcode and
        // register bytes between them stay free for other fields.
        std::vector<ByteSpan> spans;
        // The words are little-endian, so each immediate is the first two bytes of its
        // instruction. A pair at offset 8 owns bytes 8-9 and 12-13: a two-byte literal at offset
        // 10 is accepted, while one at offset 9 is refused because it shares byte 9.
        if (field.encoding == ModValueEncoding::mips_lui_ori_u32)
            spans = {{field.offset, 2}, {field.offset + 4, 2}};
        else
            spans = {{field.offset, length_bytes}};
        // Two ranges overlap when each starts before the other ends, so ranges that merely touch
        // are allowed. The new spans are compared only with those of earlier fields and join
        // `owned` after the whole field has passed.
        for (const ByteSpan &span : spans)
            for (const ByteSpan &earlier : owned)
                if (span.offset < earlier.offset + earlier.length && earlier.offset < span.offset + span.length)
                    reject("sparse patch fields overlap");
        owned.insert(owned.end(), spans.begin(), spans.end());
        patch.fields.push_back(std::move(field));
    }
}

// Tests the full guard rather than the bytes written. That covers the writes too, since a whole
// replacement has the guard's length and the other two forms are held inside it.
void check_patch_bounds(const ModPatch &patch)
{
    const uint64_t guard = patch.expected.size();
    if (patch.target == ModPatchTarget::main_exe) {
        // The first test keeps the subtraction from going below zero. At address 0xFFFFFFFC there
        // are 4 bytes left, so a 4-byte guard passes this test and an 8-byte guard fails. The RAM
        // test that follows therefore gets a span that does not wrap.
        if (patch.address > 0xFFFFFFFFu || 0x100000000u - patch.address < guard)
            reject("main_exe patch exceeds 32-bit guest address space");
        // The guard is read from guest memory before anything is written:
        // outside RAM it would read I/O registers, with their side effects.
        if (!mod_span_in_guest_ram(patch.address, guard))
            reject("main_exe patch must lie in guest RAM");
        return;
    }
    const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? kRawSectorBytes : kUserSectorBytes;
    // For example, a 4-byte raw guard at offset 2350 would need bytes 2350 to 2353, and the last
    // two belong to the next sector.
    if (!mod_span_in_one_sector(patch.target, patch.address, guard))
        reject("disc patch may not cross a sector boundary");
    // The quotient is the sector index, which has to fit in 32 bits.
    if (patch.address / sector > 0xFFFFFFFFu)
        reject("disc patch LBA exceeds runtime index range");
}

// Reads a numeric comparison on one integer option. It is kept in its own fields beside
// patch.conditions, which hold exact option texts, so a patch may carry both kinds.
void read_when_integer(const toml::value &entry, const ModPackage &package, ModPatch &patch)
{
    if (package.format_version < 4)
        reject("when_integer requires format_version 4");
    const toml::value &table =
        strict_table(entry, "when_integer", {"option", "op", "value"}, "when_integer has unknown field: ");
    patch.when_integer_option = required_string(table, "option");
    const std::string op = required_string(table, "op");
    // Required rather than lenient: a value of the wrong type is an error here instead of quietly
    // becoming a default.
    patch.when_integer_value = required_int(table, "value");
    static const struct {
        const char *name;
        ModIntegerPredicateOp op;
    } kOps[] = {
        {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
        {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
    };
    bool known = false;
    for (const auto &row : kOps) {
        if (op == row.name) {
            patch.when_integer_op = row.op;
            known = true;
        }
    }
    if (!known)
        reject("when_integer op must be eq, ne, lt, le, gt, or ge");
    const ModOption *option = integer_option(package, patch.feature, patch.when_integer_option);
    if (!option)
        reject("when_integer must reference a same-feature integer option");
    const int64_t value = patch.when_integer_value;
    // Besides refusing comparisons against a value the option cannot reach, this guarantees value
    // >= min, which the step calculation below relies on.
    if (value < option->min || value > option->max)
        reject("when_integer value is outside option bounds");
    // Only eq and ne need a value that the option can actually take. An ordering such as lt still
    // divides the range usefully when its value falls between two steps.
    const bool equality = patch.when_integer_op == ModIntegerPredicateOp::eq ||
                          patch.when_integer_op == ModIntegerPredicateOp::ne;
    // value >= min, so the unsigned difference is the exact distance.
    if (equality && (option->step < 1 || ((uint64_t)value - (uint64_t)option->min) % (uint64_t)option->step != 0))
        reject("when_integer equality value is not selectable");
    // Set last, once every check has passed, so the flag implies a known operator, an existing
    // integer option and a value within its bounds.
    patch.has_when_integer = true;
}

// Builds the patch in a local and appends it at the end, so a refusal leaves no half-read patch in
// the package. `position` is the entry's zero-based place in the manifest and serves as the
// default order.
void read_patch(const toml::value &entry, int64_t position, ModPackage &package, bool feature_style)
{
    ModPatch patch;
    // The feature comes first because every later option lookup, in the form readers and in the
    // conditions, is made within it.
    patch.feature = owning_feature(entry, feature_style);
    if (!find_feature(package, patch.feature))
        reject("patch references unknown feature");
    const std::string target = required_string(entry, "target");
    if (target == "main_exe") {
        patch.target = ModPatchTarget::main_exe;
        const int64_t address = required_int(entry, "address");
        if (address < 0)
            reject("patch address is negative");
        // patch.address has two meanings, told apart by patch.target: a guest address for
        // main_exe, and a byte offset into the disc for the disc targets.
        patch.address = static_cast<uint64_t>(address);
    } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
        // "disc" is accepted as another spelling of disc_raw for patches. Overlays do not take it.
        patch.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
        const int64_t offset = required_int(entry, "offset");
        if (offset < 0)
            reject("patch offset is negative");
        patch.address = static_cast<uint64_t>(offset);
    } else {
        reject("patch target must be main_exe, disc_raw, or disc_user");
    }
    if (!parse_hex_bytes(required_string(entry, "expected"), patch.expected) || patch.expected.empty())
        reject("patch expected must be non-empty hex");

    const bool whole = entry.contains("replace");
    const bool encoded = entry.contains("replace_from");
    const bool sparse = entry.contains("fields");
    // Each bool counts as 0 or 1, so the sum is the number of forms present; zero forms and two or
    // more forms are both refused.
    if (whole + encoded + sparse != 1)
        reject("patch requires exactly one of replace, replace_from, or fields");
    if (whole) {
        // No separate test for an empty replacement is needed: the guard is known to be non-empty
        // and the sizes must match.
        if (!parse_hex_bytes(required_string(entry, "replace"), patch.replacement) ||
            patch.replacement.size() != patch.expected.size())
            reject("patch expected/replace must be equal-length non-empty hex");
    } else if (encoded) {
        read_replace_from(entry, package, patch);
    } else {
        read_fields(entry, package, patch);
    }
    check_patch_bounds(patch);

    // The third [[patch]] without an order gets 2. An order that is not an integer also falls back
    // to the position.
    patch.order = lenient_int(entry, "order", position);
    read_conditions(entry, package, patch.feature, patch.conditions, "patch");
    if (!patch.conditions.empty()) {
        // The map is sorted by option id, so this pair is the smallest id and not necessarily the
        // manifest's when_option. With when_option = "zoom" and a when table naming "aspect",
        // when_option becomes "aspect". The complete set is in patch.conditions.
        patch.when_option = patch.conditions.begin()->first;
        patch.when_value = patch.conditions.begin()->second;
    }
    if (entry.contains("when_integer"))
        read_when_integer(entry, package, patch);
    package.patches.push_back(std::move(patch));
}

// Makes an overlay depend on whether some feature, possibly of another package, is enabled. Only
// the form of the two ids is checked; they are not looked up, because this read has just its own
// package at hand.
void read_when_feature(const toml::value &entry, const ModPackage &package, ModOverlay &overlay)
{
    if (package.format_version < 4)
        reject("overlay when_feature requires format_version 4");
    const toml::value &table = strict_table(entry, "when_feature", {"package", "feature", "enabled"},
                                            "overlay when_feature has unknown field: ");
    overlay.when_feature_package = required_string(table, "package");
    overlay.when_feature_feature = required_string(table, "feature");
    overlay.when_feature_enabled = required_bool(table, "enabled");
    if (!valid_id(overlay.when_feature_package) || !valid_id(overlay.when_feature_feature))
        reject("overlay when_feature references an invalid id");
    overlay.has_when_feature = true;
}

void read_overlay(const toml::value &entry, int64_t position, ModPackage &package)
{
    ModOverlay overlay;
    // Read as a required key without owning_feature, since read_overlays has already refused
    // packages that have no [[feature]] tables.
    overlay.feature = required_string(entry, "feature");
    if (!find_feature(package, overlay.feature))
        reject("overlay references unknown feature");
    const std::string target = required_string(entry, "target");
    if (target == "disc_raw")
        overlay.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user")
        overlay.target = ModPatchTarget::disc_user;
    else
        reject("overlay target must be disc_raw or disc_user");
    const int64_t offset = required_int(entry, "offset");
    if (offset < 0)
        reject("overlay offset is negative");
    overlay.offset = static_cast<uint64_t>(offset);
    overlay.path = package_file(entry, "file", package, "overlay file path is unsafe");
    overlay.sha256 = required_string(entry, "sha256");
    // This digest is optional and stays empty when absent, so its format is checked only when it
    // has a value. The payload digest in sha256 is mandatory.
    overlay.expected_sha256 = optional_string(entry, "expected_sha256");
    if (!valid_sha256(overlay.sha256) || (!overlay.expected_sha256.empty() && !valid_sha256(overlay.expected_sha256)))
        reject("overlay hashes must be lowercase SHA-256");

    // Read once for its digest and length, not kept: resolution reads it again.
    std::vector<uint8_t> payload;
    std::string read_error;
    if (!read_file(overlay.path, payload, &read_error))
        reject(read_error);
    if (payload.empty())
        reject("overlay payload is empty");
    // The digests are compared as text, so the spelling matters as well as the value; that is why
    // valid_sha256 has to come first.
    if (fingerprint_text({reinterpret_cast<const char *>(payload.data()), payload.size()}) != overlay.sha256)
        reject("overlay payload checksum failed");
    overlay.size = payload.size();
    // The length is known only once the file has been read. After this test, offset + size can be
    // computed without wrapping.
    if (overlay.offset > UINT64_MAX - overlay.size)
        reject("overlay range overflows");

    overlay.order = lenient_int(entry, "order", position);
    read_conditions(entry, package, overlay.feature, overlay.conditions, "overlay");
    if (entry.contains("when_feature"))
        read_when_feature(entry, package, overlay);
    package.overlays.push_back(std::move(overlay));
}

void read_overlays(const toml::value &root, ModPackage &package, bool feature_style)
{
    if (!root.contains("overlay"))
        return;
    // Comes after the presence test, so a package without [[feature]] tables is refused only if it
    // actually has an overlay key.
    if (!feature_style)
        reject("disc overlays require explicit [[feature]] ownership");
    int64_t position = 0;
    for (const toml::value &entry : *optional_array(root, "overlay"))
        read_overlay(entry, position++, package);
    // An empty overlay array changes nothing on the disc, so the digest rule below does not apply
    // to it.
    if (package.overlays.empty())
        return;
    // Needs package.targets to be filled in before this call. One target without a valid digest
    // refuses the whole package, even if the others have one.
    for (const ModTarget &target : package.targets)
        if (!valid_sha256(target.disc_sha256))
            reject("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// Plugins are recorded by id, order and conditions only; nothing is loaded or looked up here. As
// with overlays, the style and version rules apply only when the key is present.
void read_plugins(const toml::value &root, ModPackage &package, bool feature_style)
{
    if (!root.contains("plugin"))
        return;
    if (!feature_style)
        reject("plugins require explicit [[feature]] ownership");
    if (package.format_version < 5)
        reject("plugins require format_version 5");
    int64_t position = 0;
    for (const toml::value &entry : *optional_array(root, "plugin")) {
        ModPlugin plugin;
        plugin.feature = required_string(entry, "feature");
        if (!find_feature(package, plugin.feature))
            reject("plugin references unknown feature");
        plugin.id = required_string(entry, "id");
        if (!valid_id(plugin.id))
            reject("invalid plugin id");
        // The increment happens for each entry, even one that states its own order. Three plugins
        // with no order, order 10 and no order get 0, 10 and 2.
        plugin.order = lenient_int(entry, "order", position++);
        read_conditions(entry, package, plugin.feature, plugin.conditions, "plugin");
        package.plugins.push_back(std::move(plugin));
    }
}

// The reverse of the overlay and plugin rule: this table is accepted only in packages without
// [[feature]] tables, so its conditions are looked up under the fixed feature name "legacy", the
// one owning_feature gives such packages.
void read_derived_discs(const toml::value &root, ModPackage &package, bool feature_style)
{
    if (!root.contains("derived_disc"))
        return;
    if (feature_style)
        reject("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value &entry : *optional_array(root, "derived_disc")) {
        ModDerivedDisc disc;
        // Lenient, so a kind that is absent or not a string counts as "vcdiff"; only a different
        // string is refused.
        disc.kind = lenient_string(entry, "kind", "vcdiff");
        if (disc.kind != "vcdiff")
            reject("derived_disc kind must be vcdiff");
        disc.patch = package_file(entry, "patch", package, "derived_disc patch path is unsafe");
        disc.patch_sha256 = required_string(entry, "patch_sha256");
        disc.output_sha256 = required_string(entry, "output_sha256");
        if (!valid_sha256(disc.patch_sha256) || !valid_sha256(disc.output_sha256))
            reject("derived_disc hashes must be lowercase SHA-256");
        disc.output_size = required_int(entry, "output_size");
        if (disc.output_size < 1)
            reject("derived_disc output_size must be positive");
        read_conditions(entry, package, "legacy", disc.conditions, "derived_disc");
        // As for patches, the single pair repeats the first condition in id order, and
        // disc.conditions holds them all.
        if (!disc.conditions.empty()) {
            disc.when_option = disc.conditions.begin()->first;
            disc.when_value = disc.conditions.begin()->second;
        }
        // With the error_code overload, a failed file query returns false instead of throwing, so
        // it ends in the same refusal as a missing file. The two digests are checked for form only
        // at this point.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(disc.patch, ec))
            reject("derived_disc patch asset is missing: " + disc.patch.string());
        package.derived_discs.push_back(std::move(disc));
    }
}

}  // namespace

// For an encoding whose largest value is 255, the range -5 to 200 with addend 10 becomes 5 to 210
// and fits, while a max of 250 gives 260 and does not. An encoding without an info entry, or a sum
// outside int64, returns false. With min <= max, low >= 0 also makes high non-negative, so the
// cast keeps its value.
bool option_range_fits_encoding(int64_t min, int64_t max, ModValueEncoding encoding, int64_t addend)
{
    const ModValueEncodingInfo *info = mod_value_encoding_info(encoding);
    int64_t low = 0, high = 0;
    if (!info || __builtin_add_overflow(min, addend, &low) || __builtin_add_overflow(max, addend, &high))
        return false;
    return low >= 0 && static_cast<uint64_t>(high) <= info->max_value;
}

// The caller must supply at least 8 readable bytes. Example: 01 80 08 3C 40 23 08 35 gives the
// words 0x3C088001 and 0x35082340, with opcodes 15 and 13 and register 8 throughout, so it is
// accepted; together they load 0x80012340.
bool mips_lui_ori_linked_pair(const uint8_t *guard)
{
    const auto word = [](const uint8_t *p) {
        // Assembled byte by byte, so the result depends neither on the host's byte order nor on
        // the alignment of the guard.
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    };
    const uint32_t lui = word(guard), ori = word(guard + 4);
    const uint32_t reg = lui >> 16 & 31;
    // Register 0 is excluded because it always reads as zero on MIPS and cannot hold a loaded
    // value. ORI zero-extends its immediate, so the two halves are simply the upper and lower 16
    // bits of the value, with no carry between them.
    return lui >> 26 == 15 && (lui >> 21 & 31) == 0 && reg != 0 && ori >> 26 == 13 && (ori >> 21 & 31) == reg &&
           (ori >> 16 & 31) == reg;
}

// Merges the two notations, the when_option/when_value pair and the `when` table, into one map,
// then validates the result. The feature's options must have been read before this call.
void read_conditions(const toml::value &entry, const ModPackage &package, const std::string &feature,
                     std::map<std::string, std::string> &conditions, const std::string &kind)
{
    const std::string when_option = optional_string(entry, "when_option");
    const std::string when_value = optional_string(entry, "when_value");
    // Comparing emptiness refuses exactly the case where one of the two is given without the
    // other.
    if (when_option.empty() != when_value.empty())
        reject(kind + " condition requires both when_option and when_value");
    if (!when_option.empty())
        conditions[when_option] = when_value;
    if (entry.contains("when")) {
        for (const auto &[id, value] : toml::find<std::map<std::string, std::string>>(entry, "when")) {
            // emplace leaves an existing entry alone, so repeating the pair in the table is
            // harmless if the values agree: mode = "fast" twice is accepted, "fast" and then
            // "slow" is refused.
            const auto [at, added] = conditions.emplace(id, value);
            if (!added && at->second != value)
                reject(kind + " has conflicting conditions for " + id);
        }
    }
    // Validation runs over the merged map, so both notations obey the same rules: the option
    // belongs to the entry's own feature, and the value is one it accepts.
    for (const auto &[id, value] : conditions) {
        const ModOption *option = find_option(package, feature, id);
        if (!option)
            reject(kind + " references unknown option");
        if (!valid_option_value(*option, value))
            reject(kind + " condition has invalid option value");
    }
}

// Expects features, options and targets to be in `package` already, since the effect tables are
// checked against them. A refusal leaves through an exception, and entries appended before it stay
// in the package, so a package from a failed read is incomplete.
void read_manifest_effects(const toml::value &root, ModPackage &package, bool feature_style)
{
    if (const toml::array *patches = optional_array(root, "patch")) {
        int64_t position = 0;
        for (const toml::value &entry : *patches)
            read_patch(entry, position++, package, feature_style);
    }
    read_overlays(root, package, feature_style);
    read_plugins(root, package, feature_style);
    read_derived_discs(root, package, feature_style);
}

}  // namespace KorvaneV4
