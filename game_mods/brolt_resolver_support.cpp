/* brolt_resolver_support.cpp: the shared contract checks and helpers of the
** game's builtin resolvers (see brolt_resolver_support.h). */
#include "game_mods/brolt_resolver_support.h"

#include <algorithm>
#include <set>

#include "core/hex_digit.h"
#include "game_mods/brolt_release_data.h"

namespace KorvaneV4::BroltMods {

namespace {

// Checks a package and the user's selection against what a builtin resolver expects, reads option
// values, and provides the byte and MIPS instruction helpers used to build guarded writes. The
// check_* functions and vet_selection stop at the first failure, append one message and return
// false, whereas the small predicates and parsers return false without a message. The manifest
// check takes its stock digest from the release table, and site_name spells addresses the way that
// table's item names do. Apart from redirect_offset, the word helpers do no bounds checks, so
// callers must size their buffers first.
bool contains(std::span<const char *const> ids, const std::string &id)
{
    return std::any_of(ids.begin(), ids.end(), [&](const char *candidate) { return id == candidate; });
}

}  // namespace

// Compares the whole manifest shape before touching the release table, so a package that differs
// elsewhere gets the mismatch message even if its digest item is missing. A resolver_id of "x"
// requires the manifest's resolver to read "builtin:x".
bool check_manifest_contract(const ModPackage &package, const TrustedIdentity &identity,
                             std::vector<std::string> &errors)
{
    const std::string mismatch = package.id + ": trusted manifest contract mismatch";
    const bool identity_holds = package.id == identity.package_id && package.version == identity.version &&
                                package.resolver == std::string("builtin:") + identity.resolver_id;
    const bool nothing_declared = package.dependencies.empty() && package.conflicts.empty() &&
                                  package.constraints.empty() && package.patches.empty() &&
                                  package.overlays.empty() && package.derived_discs.empty();
    // The size test must stay first: it guards the reads of targets[0] here and in the digest
    // comparison below. The executable digest has to be empty, leaving the disc digest as the one
    // that identifies the target.
    const bool one_target = package.targets.size() == 1 && package.targets[0].game_id == kGameId &&
                            package.targets[0].exe_sha256.empty();
    if (!identity_holds || !nothing_declared || !one_target) {
        errors.push_back(mismatch);
        return false;
    }
    std::string stock_digest;
    if (!release_disc_digest(package.id, stock_digest, errors))
        return false;
    // A plain string comparison, so the same digest in upper-case hex would be a mismatch.
    if (package.targets[0].disc_sha256 != stock_digest) {
        errors.push_back(mismatch);
        return false;
    }
    return true;
}

bool check_features_disabled(const ModPackage &package, std::vector<std::string> &errors)
{
    for (const ModFeature &feature : package.features) {
        if (feature.default_enabled || feature.legacy) {
            errors.push_back(package.id + ": features must be independently disabled");
            return false;
        }
    }
    return true;
}

// Compares feature ids as sets, so their order in the manifest is irrelevant, but options only by
// number. Their contents are left to checks such as integer_option_matches.
bool check_feature_inventory(const ModPackage &package, std::span<const char *const> feature_ids,
                             size_t option_count, std::vector<std::string> &errors)
{
    std::set<std::string> have;
    for (const ModFeature &feature : package.features)
        have.insert(feature.id);
    const std::set<std::string> want(feature_ids.begin(), feature_ids.end());
    if (have != want || package.options.size() != option_count) {
        errors.push_back(package.id + ": trusted feature inventory mismatch");
        return false;
    }
    return true;
}

// Combines the tests of check_features_disabled and check_feature_inventory under a different
// first message and without an option count.
bool check_stock_features(const ModPackage &package, std::span<const char *const> feature_ids,
                          std::vector<std::string> &errors)
{
    for (const ModFeature &feature : package.features) {
        if (feature.default_enabled || feature.legacy) {
            errors.push_back(package.id + ": feature defaults must be stock");
            return false;
        }
    }
    std::set<std::string> have;
    for (const ModFeature &feature : package.features)
        have.insert(feature.id);
    if (have != std::set<std::string>(feature_ids.begin(), feature_ids.end())) {
        errors.push_back(package.id + ": trusted feature inventory mismatch");
        return false;
    }
    return true;
}

// The default is compared as text, so "010" does not match "10". An undeclared option gives false
// through the null test, which has to precede the field reads.
bool integer_option_matches(const ModPackage &package, const std::string &feature_id, const std::string &option_id,
                            const std::string &default_value, int64_t min, int64_t max, int64_t step)
{
    const ModOption *option = find_option(package, feature_id, option_id);
    return option && option->default_value == default_value && option->min == min && option->max == max &&
           option->step == step;
}

// Vets every record in the selection, enabled or not, but only its keys; values are left to the
// code that parses them. known_key is called only with features already found in feature_ids.
// name_feature changes just the message prefix, from "package" to "package/feature".
bool vet_selection(const ModPackage &package, const ModSelection &selection, std::span<const char *const> feature_ids,
                   const std::function<bool(const std::string &, const std::string &)> &known_key, bool name_feature,
                   std::vector<std::string> &errors)
{
    for (const auto &[feature_id, record] : selection.features) {
        if (!contains(feature_ids, feature_id)) {
            errors.push_back(package.id + ": unknown selected feature " + feature_id);
            return false;
        }
        for (const auto &[key, value] : record.values) {
            if (!known_key(feature_id, key)) {
                errors.push_back(package.id + (name_feature ? "/" + feature_id : std::string()) +
                                 ": unknown trusted option " + key);
                return false;
            }
        }
    }
    return true;
}

const ModFeatureSelection *selected(const ModSelection &selection, const std::string &feature_id)
{
    const auto found = selection.features.find(feature_id);
    return found == selection.features.end() ? nullptr : &found->second;
}

// A feature is on only if its record says so explicitly; a missing record, or one with
// enabled_explicit unset, counts as off.
bool feature_selected_on(const ModSelection &selection, const std::string &feature_id)
{
    const ModFeatureSelection *record = selected(selection, feature_id);
    return record && record->enabled_explicit && record->enabled;
}

const ModOption *find_option(const ModPackage &package, const std::string &feature_id, const std::string &option_id)
{
    for (const ModOption &option : package.options)
        if (option.feature == feature_id && option.id == option_id)
            return &option;
    return nullptr;
}

// The selected value wins even when the feature is not enabled, and an empty selected value is
// returned as it is. The default applies only when the key is absent.
std::string option_text(const ModSelection &selection, const ModOption &option)
{
    if (const ModFeatureSelection *record = selected(selection, option.feature)) {
        const auto value = record->values.find(option.id);
        if (value != record->values.end())
            return value->second;
    }
    return option.default_value;
}

bool parse_decimal(const std::string &text, int64_t lowest, int64_t highest, int64_t &value)
{
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        at = 1;
    // Rejects both empty text and a lone "-".
    if (at == text.size())
        return false;
    // Accumulated as a magnitude bound by the width's own limit, so no digit
    // string can overflow on the way.
    uint64_t limit = 0;
    // Negating lowest directly would overflow for the smallest int64_t, so one is added first and
    // restored in unsigned arithmetic: -5 becomes 4 + 1 = 5.
    if (negative && lowest < 0)
        limit = static_cast<uint64_t>(-(lowest + 1)) + 1;
    else if (!negative && highest > 0)
        limit = static_cast<uint64_t>(highest);
    uint64_t magnitude = 0;
    for (; at < text.size(); at++) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // Tests the next step before taking it. With limit 127 and magnitude 12, digit 7 passes
        // because (127 - 7) / 10 is 12, while digit 8 fails because (127 - 8) / 10 is 11. Checking
        // digit > limit first keeps the subtraction from wrapping.
        if (digit > limit || magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // Negating while unsigned also handles a magnitude of 2^63, which has no positive int64_t
    // counterpart.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Clears the output first, so a failure leaves it empty and never half decoded. Empty text counts
// as a failure.
bool decode_hex(const std::string &text, std::vector<uint8_t> &bytes)
{
    bytes.clear();
    if (text.empty() || text.size() % 2 != 0)
        return false;
    std::vector<uint8_t> decoded;
    decoded.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_digit_value(text[i]);
        const int low = hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        decoded.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    bytes = std::move(decoded);
    return true;
}

// Reads little-endian: bytes 08 00 e0 03 give 0x03E00008. Each byte is widened before shifting, as
// a promoted int could overflow at << 24. The caller ensures at + 4 bytes exist.
uint32_t load_word(const std::vector<uint8_t> &bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void store_word(std::vector<uint8_t> &bytes, size_t at, uint32_t word)
{
    for (size_t i = 0; i < 4; i++)
        bytes[at + i] = static_cast<uint8_t>(word >> (8 * i));
}

void store_half(std::vector<uint8_t> &bytes, size_t at, uint16_t half)
{
    bytes[at] = static_cast<uint8_t>(half);
    bytes[at + 1] = static_cast<uint8_t>(half >> 8);
}

// The field holds target bits 27..2, so 0x8007A840 gives 0x0801EA10. The top four bits come from
// the delay slot's address, so jump and target must share a 256 MB region.
uint32_t mips_j(uint32_t target)
{
    return 0x08000000u | (target & 0x0FFFFFFFu) >> 2;
}

uint32_t mips_jal(uint32_t target)
{
    return 0x0C000000u | (target & 0x0FFFFFFFu) >> 2;
}

// Fields are not masked, so an oversized opcode or register would spill into its neighbour. Note
// that rt is passed before rs, though rs sits higher in the word.
uint32_t mips_immediate(uint32_t opcode, uint32_t rt, uint32_t rs, uint16_t immediate)
{
    return opcode << 26 | rs << 21 | rt << 16 | immediate;
}

// The cast to uint16_t stops a negative offset from sign-extending over the register fields:
// opcode 0x23, rt 31, base 29, offset -4 gives 0x8FBFFFFC.
uint32_t mips_memory(uint32_t opcode, uint32_t rt, uint32_t base, int16_t offset)
{
    return mips_immediate(opcode, rt, base, static_cast<uint16_t>(offset));
}

bool mips_transfers_control(uint32_t word)
{
    const uint32_t opcode = mips_opcode(word);
    if (opcode == 0) {
        const uint32_t funct = word & 0x3F;
        return funct == 0x08 || funct == 0x09 || funct == 0x0C || funct == 0x0D;  // jr jalr syscall break
    }
    // REGIMM branches, j, jal, beq bne blez bgtz; COP branches and rfe are
    // not in code the resolvers move.
    return opcode >= 0x01 && opcode <= 0x07;
}

// The buffer gets its full size up front because store_word overwrites existing bytes and does not
// append.
std::vector<uint8_t> mips_code(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes(4 * words.size());
    size_t at = 0;
    for (uint32_t word : words) {
        store_word(bytes, at, word);
        at += 4;
    }
    return bytes;
}

// Changes the offset of one load or store after confirming that the word has such an opcode and
// the expected old offset; otherwise the code stays untouched. From 0x10 to 0x18, 0x8FBF0010
// becomes 0x8FBF0018. Being little-endian, the offset occupies the word's first two bytes.
bool redirect_offset(std::vector<uint8_t> &code, size_t at, uint16_t from, uint16_t to)
{
    if (at + 4 > code.size())
        return false;
    const uint32_t word = load_word(code, at);
    const uint32_t opcode = mips_opcode(word);
    if (opcode < 0x20 || opcode > 0x2B || (word & 0xFFFF) != from)
        return false;
    store_half(code, at, to);
    return true;
}

std::string site_name(ModPatchTarget target, uint64_t address)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Digits come out lowest first, hence the insertion at the front. The empty test makes address
    // 0 print as "0x0", and no padding is added.
    for (uint64_t rest = address; rest != 0 || text.empty(); rest >>= 4)
        text.insert(text.begin(), digits[rest & 0xF]);
    return std::string(target == ModPatchTarget::main_exe ? "main_exe" : "disc_user") + ":0x" + text;
}

// Both byte vectors are taken by value and moved into the record, so a caller can hand over
// temporaries without a copy. Their lengths are not compared here, and writes keep the order of
// the calls.
void append_write(std::vector<ModResolution::Write> &writes, ModPatchTarget target, uint64_t address,
                  std::vector<uint8_t> guard, std::vector<uint8_t> replacement, const std::string &package_id,
                  const std::string &feature_id)
{
    ModResolution::Write write;
    write.target = target;
    write.address = address;
    write.expected = std::move(guard);
    write.replacement = std::move(replacement);
    write.package_id = package_id;
    write.feature_id = feature_id;
    writes.push_back(std::move(write));
}

}  // namespace KorvaneV4::BroltMods
