/* package_resolution.cpp: what one active package contributes to the plan.
** Declarative packages: derived discs, then [[patch]] tables turned into
** guarded writes. Every package: overlays, plugins and resources.
** An entry counts when it is live: its feature exists and is enabled, and
** its conditions match. Problems are appended to the plan's errors and the
** entry is dropped; the rest of the package still resolves, so the player
** sees every problem at once. Collisions are left to resolution_checks.cpp. */
#include <algorithm>

#include "mods/mod_archive.h"
#include "mods/mod_registry.h"
#include "mods/package_text.h"
#include "mods/resolution_internal.h"

namespace KorvaneV4 {

namespace {

using Field = ModResolution::Write::Field;

// An entry naming a feature the package does not have is treated as off, so the null test must
// come before the dereference. Resources have no conditions tested, so resolve_resources calls
// this directly instead of entry_live.
bool feature_live(const ModPackage &package, const ModSelection &selection, const std::string &feature_id)
{
    const ModFeature *feature = find_feature(package, feature_id);
    return feature != nullptr && feature_enabled_under(package, selection, *feature);
}

bool entry_live(const ModPackage &package, const ModSelection &selection, const std::string &feature_id,
                const std::map<std::string, std::string> &conditions)
{
    return feature_live(package, selection, feature_id) &&
           conditions_match(package, selection, feature_id, conditions);
}

// Works for any entry type with `feature`, `conditions` and `order`. The result points into
// `entries`, so the package must outlive it and its vector must not change meanwhile.
template <typename Entry>
std::vector<const Entry *> live_in_order(const ModPackage &package, const ModSelection &selection,
                                         const std::vector<Entry> &entries)
{
    std::vector<const Entry *> live;
    for (const Entry &entry : entries)
        if (entry_live(package, selection, entry.feature, entry.conditions))
            live.push_back(&entry);
    // Stability matters: entries with equal `order` keep their place in the package's list. Orders
    // 5, 0, 5 come out as the 0, then the first 5, then the second.
    std::stable_sort(live.begin(), live.end(), [](const Entry *a, const Entry *b) { return a->order < b->order; });
    return live;
}

std::string owner(const ModPackage &package, const std::string &feature_id)
{
    return package.id + "/" + feature_id;
}

// `v` is the option's current value and `w` the patch's constant, so `lt` with 10 holds for an
// option set to 9 and fails at 10.
bool integer_test_holds(int64_t v, ModIntegerPredicateOp op, int64_t w)
{
    switch (op) {
    case ModIntegerPredicateOp::eq:
        return v == w;
    case ModIntegerPredicateOp::ne:
        return v != w;
    case ModIntegerPredicateOp::lt:
        return v < w;
    case ModIntegerPredicateOp::le:
        return v <= w;
    case ModIntegerPredicateOp::gt:
        return v > w;
    case ModIntegerPredicateOp::ge:
        return v >= w;
    }
    // An operator outside the enumerators selects nothing, so its patch is left out.
    return false;
}

// The option's effective value plus `addend`, refused when it is not a
// canonical integer or the sum overflows.
bool option_sum(const ModPackage &package, const ModSelection &selection, const std::string &feature_id,
                const std::string &option_id, int64_t addend, int64_t &sum)
{
    int64_t value = 0;
    if (!parse_canonical_int64(effective_option_value(package, selection, feature_id, option_id), value))
        return false;
    // The builtin stores the wrapped result even when it reports overflow, so `sum` means nothing
    // to a caller that got false.
    return !__builtin_add_overflow(value, addend, &sum);
}

// Keeps the low 16 bits and drops the rest: 0x8012 gives the bytes 12 80.
std::vector<uint8_t> halfword_le(uint32_t value)
{
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
}

// One field's spans (two for a LUI/ORI pair), or false when its value cannot
// be encoded.
bool field_spans(const ModPackage &package, const ModSelection &selection, const ModPatch &patch,
                 const ModPatchField &field, std::vector<Field> &spans)
{
    // Literal bytes take precedence: a field that has them never looks at its option, addend or
    // encoding.
    if (!field.replacement.empty()) {
        spans.push_back({field.offset, field.replacement});
        return true;
    }
    int64_t sum = 0;
    if (!option_sum(package, selection, patch.feature, field.option, field.addend, sum))
        return false;
    // This encoding has to be handled before the general path, because encode_unsigned_value
    // refuses it: the value is split over two instructions rather than stored as one run of bytes.
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
        if (sum < 0 || sum > 0xFFFFFFFFll)
            return false;
        // In a little-endian MIPS instruction the immediate is the low two bytes, so the opcode
        // and registers stay as they were. 0x80123456 puts 12 80 at the offset and 56 34 four
        // bytes on. ORI zero-extends its immediate, so the upper half needs no carry correction.
        spans.push_back({field.offset, halfword_le(static_cast<uint32_t>(sum) >> 16)});
        spans.push_back({field.offset + 4, halfword_le(static_cast<uint32_t>(sum) & 0xFFFF)});
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!encode_unsigned_value(field.encoding, sum, bytes))
        return false;
    spans.push_back({field.offset, std::move(bytes)});
    return true;
}

// Compares sizes by subtraction after checking the offset, so a huge offset cannot wrap round. A
// span reaching past `expected` counts as not stock and is kept: with 8 expected bytes, 4 bytes at
// offset 6 fail because only 2 remain.
bool span_is_stock(const std::vector<uint8_t> &expected, const Field &span)
{
    return span.offset <= expected.size() && span.bytes.size() <= expected.size() - span.offset &&
           std::equal(span.bytes.begin(), span.bytes.end(), expected.begin() + static_cast<ptrdiff_t>(span.offset));
}

// Case 1: a sparse patch. False when nothing is left to write.
bool sparse_write(const ModPackage &package, const ModSelection &selection, const ModPatch &patch,
                  ModResolution::Write &write, std::vector<std::string> &errors)
{
    std::vector<Field> spans;
    for (const ModPatchField &field : patch.fields) {
        std::vector<Field> produced;
        if (!field_spans(package, selection, patch, field, produced)) {
            // One field that cannot be encoded drops the whole patch, including spans already
            // collected, so a half-applied patch never reaches the plan. The other false return,
            // for no spans left, adds no error.
            errors.push_back(owner(package, patch.feature) + ": could not encode sparse field option " + field.option);
            return false;
        }
        // Each span is tested by itself, so a LUI/ORI pair may shrink to one half. If the stock
        // upper half is already 0x8012 and the new value is 0x80125678, only the lower half is
        // written.
        for (Field &span : produced)
            if (!span_is_stock(patch.expected, span))
                spans.push_back(std::move(span));
    }
    if (spans.empty())
        return false;
    // Fields may be listed in any order and a pair yields two distant spans, so sorting is what
    // puts the write's fields in ascending offset. Spans that overlap are not merged here.
    std::stable_sort(spans.begin(), spans.end(), [](const Field &a, const Field &b) { return a.offset < b.offset; });
    write.fields = std::move(spans);
    return true;
}

// Case 3: a patch whose new bytes come from an option. False for no write.
bool replace_from_write(const ModPackage &package, const ModSelection &selection, const ModPatch &patch,
                        ModResolution::Write &write, std::vector<std::string> &errors)
{
    const std::string value = effective_option_value(package, selection, patch.feature, patch.replace_from_option);
    const ModOption *option = find_option(package, patch.feature, patch.replace_from_option);
    // Compares text, before any parsing, so a default that is not an integer is dropped here
    // without an error. An option missing from the package skips this test and goes on to
    // option_sum.
    if (patch.omit_when_default && option != nullptr && value == option->default_value)
        return false;
    auto refuse = [&] {
        errors.push_back(owner(package, patch.feature) + ": could not encode replace_from option " +
                         patch.replace_from_option);
        return false;
    };
    int64_t sum = 0;
    if (!option_sum(package, selection, patch.feature, patch.replace_from_option, patch.replace_from_addend, sum))
        return refuse();
    // Starting from the stock bytes keeps the replacement as long as `expected` and leaves every
    // byte outside the encoded value unchanged.
    std::vector<uint8_t> replacement = patch.expected;
    if (patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32) {
        // The pair is taken to be two adjacent 4-byte instructions at the start of the patch,
        // hence at least 8 bytes; replace_from_offset plays no part in this encoding.
        if (sum < 0 || sum > 0xFFFFFFFFll || replacement.size() < 8)
            return refuse();
        const auto word = static_cast<uint32_t>(sum);
        // For 0x80123456, bytes 0 and 1 become 12 80 and bytes 4 and 5 become 56 34; the
        // instruction bits in 2, 3, 6 and 7 stay stock.
        replacement[0] = static_cast<uint8_t>(word >> 16);
        replacement[1] = static_cast<uint8_t>(word >> 24);
        replacement[4] = static_cast<uint8_t>(word);
        replacement[5] = static_cast<uint8_t>(word >> 8);
    } else {
        std::vector<uint8_t> bytes;
        // The offset is checked before the subtraction, which is unsigned and would otherwise
        // wrap. With 4 expected bytes, a 2-byte value fits at offset 2 and is refused at offset 3.
        if (!encode_unsigned_value(patch.replace_from_encoding, sum, bytes) ||
            patch.replace_from_offset > replacement.size() ||
            bytes.size() > replacement.size() - patch.replace_from_offset)
            return refuse();
        std::copy(bytes.begin(), bytes.end(), replacement.begin() + static_cast<ptrdiff_t>(patch.replace_from_offset));
    }
    // At its default with omit_when_default the patch was dropped above;
    // otherwise a value equal to stock would only spend a guard.
    if (replacement == patch.expected && !patch.omit_when_default)
        return false;
    // With omit_when_default set, a non-default value that happens to equal stock still gets its
    // write: default 10, stock 5, chosen 5 ends here.
    write.replacement = std::move(replacement);
    return true;
}

bool patch_selected(const ModPackage &package, const ModSelection &selection, const ModPatch &patch)
{
    if (!patch.has_when_integer)
        return true;
    int64_t value = 0;
    // A value that is not a canonical integer leaves the patch out silently, unlike option_sum's
    // callers, which report it.
    if (!parse_canonical_int64(effective_option_value(package, selection, patch.feature, patch.when_integer_option),
                               value))
        return false;
    return integer_test_holds(value, patch.when_integer_op, patch.when_integer_value);
}

void resolve_patches(const ModPackage &package, const ModSelection &selection, ModResolution &plan)
{
    std::vector<const ModPatch *> kept;
    for (const ModPatch *patch : live_in_order(package, selection, package.patches))
        if (patch_selected(package, selection, *patch))
            kept.push_back(patch);
    for (const ModPatch *patch : kept) {
        ModResolution::Write write;
        write.target = patch->target;
        write.address = patch->address;
        write.expected = patch->expected;
        write.package_id = package.id;
        write.feature_id = patch->feature;
        bool produced = true;
        // The forms are tried in a fixed order: sparse fields first, then literal replacement
        // bytes, then an option value. A patch with fields therefore has its other two forms
        // ignored.
        if (!patch->fields.empty())
            produced = sparse_write(package, selection, *patch, write, plan.errors);
        else if (patch->replace_from_option.empty())
            write.replacement = patch->replacement;
        else
            produced = replace_from_write(package, selection, *patch, write, plan.errors);
        // Where a helper failed, it has already added its own error, so nothing is reported here.
        if (produced)
            plan.writes.push_back(std::move(write));
    }
}

// The state of another package's feature for an overlay's when_feature test:
// false unless that package is active and has the feature.
bool other_feature_enabled(const ActivePackages &active, const std::map<std::string, ModSelection> &selections,
                           const std::string &package_id, const std::string &feature_id)
{
    // Stands in for a package without a selection record: its legacy feature then reads as
    // disabled, while any other feature falls back to default_enabled.
    static const ModSelection kNoRecord;
    auto found = active.find(package_id);
    if (found == active.end())
        return false;
    const ModFeature *feature = find_feature(*found->second, feature_id);
    if (feature == nullptr)
        return false;
    auto record = selections.find(package_id);
    return feature_enabled_under(*found->second, record == selections.end() ? kNoRecord : record->second, *feature);
}

void resolve_overlays(const ModPackage &package, const ModSelection &selection, const ActivePackages &active,
                      const std::map<std::string, ModSelection> &selections, ModResolution &plan)
{
    std::vector<const ModOverlay *> kept;
    // An absent or inactive package reads as disabled, so an overlay asking for a feature to be
    // off also applies when that feature's package is not active at all.
    for (const ModOverlay *overlay : live_in_order(package, selection, package.overlays))
        if (!overlay->has_when_feature ||
            other_feature_enabled(active, selections, overlay->when_feature_package,
                                  overlay->when_feature_feature) == overlay->when_feature_enabled)
            kept.push_back(overlay);
    for (const ModOverlay *overlay : kept) {
        std::vector<uint8_t> payload;
        std::string error;
        if (!read_file(overlay->path, payload, &error)) {
            plan.errors.push_back(owner(package, overlay->feature) + ": " + error);
            continue;
        }
        const std::string_view bytes(reinterpret_cast<const char *>(payload.data()), payload.size());
        // The cheap size test comes first, so the digest is computed only for a payload of the
        // recorded length.
        if (payload.size() != overlay->size || fingerprint_text(bytes) != overlay->sha256) {
            plan.errors.push_back(owner(package, overlay->feature) + ": overlay payload changed after installation");
            continue;
        }
        // The payload is moved into the plan, so `bytes`, which views it, must not be used from
        // here on.
        plan.overlays.push_back({overlay->target, overlay->offset, std::move(payload), overlay->sha256,
                                 overlay->expected_sha256, package.id, overlay->feature});
    }
}

void resolve_plugins(const ModPackage &package, const ModSelection &selection, ModResolution &plan)
{
    for (const ModPlugin *plugin : live_in_order(package, selection, package.plugins)) {
        if (mod_plugin_registered(plugin->id))
            plan.plugins.push_back({plugin->id, package.id, plugin->feature});
        else
            plan.errors.push_back(owner(package, plugin->feature) + ": trusted plugin is unavailable: " + plugin->id);
    }
}

void resolve_resources(const ModPackage &package, const ModSelection &selection, ModResolution &plan)
{
    // Resources keep the package's list order; they are not sorted as the other entries are.
    for (const ModResource &resource : package.resources) {
        if (!feature_live(package, selection, resource.feature))
            continue;
        std::filesystem::path path = effective_resource_path(package, selection, resource.feature, resource.id);
        // An optional resource with no chosen path is left out without an error. The path is not
        // checked for existence here.
        if (!path.empty())
            plan.resources.push_back({package.id, resource.feature, resource.id, std::move(path)});
        else if (resource.required)
            plan.errors.push_back(owner(package, resource.feature) + ": required resource not selected: " +
                                  resource.id);
    }
}

}  // namespace

bool encode_unsigned_value(ModValueEncoding encoding, int64_t value, std::vector<uint8_t> &bytes)
{
    if (encoding == ModValueEncoding::mips_lui_ori_u32)
        return false;
    const ModValueEncodingInfo *info = mod_value_encoding_info(encoding);
    // Negative values are refused before the cast, which would turn them into very large unsigned
    // ones. `bytes` is untouched on every refusal.
    if (info == nullptr || value < 0 || static_cast<uint64_t>(value) > info->max_value)
        return false;
    bytes.clear();
    // Lowest byte first: 0x1234 in two bytes becomes 34 12.
    for (uint32_t i = 0; i < info->bytes_written; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
    return true;
}

void resolve_declarative_package(const ModPackage &package, const ModSelection &selection, ModResolution &plan)
{
    // Derived discs are added only for an enabled legacy package, and their conditions read its
    // package-level values. Patches are resolved either way, since each one tests its own feature.
    if (!package.features.empty() && package.features.front().legacy && selection.enabled) {
        const std::string &legacy = package.features.front().id;
        for (const ModDerivedDisc &disc : package.derived_discs)
            if (conditions_match(package, selection, legacy, disc.conditions))
                plan.derived_discs.push_back({disc.kind, disc.patch, disc.patch_sha256,
                                              static_cast<uint64_t>(disc.output_size), disc.output_sha256,
                                              package.id});
    }
    resolve_patches(package, selection, plan);
}

// Needs the other active packages and their selections because an overlay may depend on another
// package's feature. The three steps do not use each other's results; their order sets the order
// of the errors.
void resolve_package_extras(const ModPackage &package, const ModSelection &selection, const ActivePackages &active,
                            const std::map<std::string, ModSelection> &selections, ModResolution &plan)
{
    resolve_overlays(package, selection, active, selections, plan);
    resolve_plugins(package, selection, plan);
    resolve_resources(package, selection, plan);
}

}  // namespace KorvaneV4
