/* brolt_tweaks_hooks_resolver.cpp: the builtin resolver "brolt.tweaks.hooks"
** of the voice package "brolt.tweaks.hooks": a voice clip on the title
** screen, at boss introductions, on entering low health and with the boss
** warning.
** Each voice hooks one or two places of the game's code and routes them
** through its slot of one shared code cave at 0x80076440 (116 bytes of the
** executable's zero-filled area), which calls the game's voice request
** routine. The cave is written whole whenever any voice is on, with the
** slots of the voices that are off left zero. The boss warning also points
** five entries of a data file's asset table at larger assets laid on the
** disc by the package's overlays, in one variant for each state of the
** native package's retranslation (the overlays' own condition picks it),
** and grows the file's size in its directory record to cover them.
** The title and boss-warning slots are assembled from
** guest/brolt_tweaks_hooks_voices.S; the other two slots carry on stock
** code and, with the stock bytes every hook and table entry guards and the
** digests the overlay declarations must name, come from the release table.
** A refusal takes back every write this call appended. */
#include "game_mods/brolt_tweaks_hooks_resolver.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

#include "game_mods/brolt_release_data.h"
#include "game_mods/brolt_resolver_support.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"

namespace KorvaneV4::BroltMods {

namespace {

constexpr const char *kPackageId = "brolt.tweaks.hooks";
constexpr const char *kVersion = "1.1.0";
constexpr int32_t kFormatVersion = 4;
constexpr const char *kNativePackage = "brolt.tweaks.native";
constexpr const char *kRetranslation = "retranslation";

constexpr const char *kTitle = "voice_title";
constexpr const char *kBossIntros = "voice_boss_intros";
constexpr const char *kLowHealth = "voice_low_health";
constexpr const char *kBossWarning = "voice_boss_warning";
// In ascending byte order, for the binary search.
constexpr std::array<const char *, 4> kFeatureIds = {kBossIntros, kBossWarning, kLowHealth, kTitle};

constexpr const char *kCaveLabel = "voice_code_foundation";
constexpr uint64_t kCaveAddress = 0x80076440;
constexpr size_t kCaveBytes = 116;

constexpr ModPatchTarget kExe = ModPatchTarget::main_exe;
constexpr ModPatchTarget kDisc = ModPatchTarget::disc_user;

// A place the game's code is hooked. The stock bytes are the release item
// "<name> guard <site>"; the replacement is a jump to `jump_to` when that
// is set, else the release item "<name> <site>".
struct HookSite {
    ModPatchTarget target;
    uint64_t address;
    size_t length;
    const char *name;
    uint32_t jump_to;
};

// The title hook takes the place of the instruction that cleared $s0 and
// keeps the stock stack store in its jump's delay slot; the slot's call
// overwrites $ra, so the hooked function returns straight to its caller's
// return point at 0x8001E050.
constexpr HookSite kTitleSites[] = {
    {kExe, 0x8001DEC4, 8, "title hook", 0},
    {kExe, 0x8001DF54, 4, "title return", 0x8001E050},
};
// Overlay code the game loads at 0x800E9E78: the increment moves into the
// delay slot of the jump to the slot, and the return becomes a jump to the
// caller's return point at 0x800E9ACC.
constexpr HookSite kBossIntroSites[] = {{kDisc, 0x19D3FE18, 12, "boss intros hook", 0}};
// The tail of the low-health test, which the slot repeats and resumes.
constexpr HookSite kLowHealthSites[] = {{kExe, 0x8003D050, 44, "low health tail", 0}};
// The stock call of the voice routine becomes a jump to the slot.
constexpr HookSite kBossWarningSites[] = {{kExe, 0x80053874, 4, "boss warning call", 0x80076494}};

struct Voice {
    const char *feature;
    uint64_t slot;  // from the cave's start
    size_t code_length;
    const char *code;  // assembled hex text, or null: release item "<feature> code <slot site>"
    const HookSite *sites;
    size_t site_count;
};

// guest/brolt_tweaks_hooks_voices.S.
constexpr const char *kTitleCode = "0000052400000624125B000C05000424B377000821800000";
constexpr const char *kBossWarningCode = "125B000C00000624000004242C000524125B000C000006241F4E01083C000324";

constexpr Voice kVoices[] = {
    {kTitle, 60, 24, kTitleCode, kTitleSites, std::size(kTitleSites)},
    {kBossIntros, 24, 36, nullptr, kBossIntroSites, std::size(kBossIntroSites)},
    {kLowHealth, 0, 24, nullptr, kLowHealthSites, std::size(kLowHealthSites)},
    {kBossWarning, 84, 32, kBossWarningCode, kBossWarningSites, std::size(kBossWarningSites)},
};

// The data file whose asset table the boss warning repoints: one 8-byte
// entry per asset at the file's start + 8 x entry number, the asset's first
// sector relative to the file start, then its length in bytes, both
// little-endian 32-bit.
constexpr uint64_t kDataFileStart = 0x19E0F000;
constexpr uint64_t kUserSector = 2048;

struct WarningRecord {
    uint64_t entry;
    uint32_t first_sector;  // new
    uint32_t length;        // new, bytes
    uint64_t overlay_offset;
    uint64_t payload_size;
};

constexpr WarningRecord kWarningRecords[] = {
    {85, 31716, 841728, 0x1DC01000, 841728}, {86, 32127, 913408, 0x1DCCE800, 913408},
    {87, 32573, 942080, 0x1DDAD800, 942080}, {88, 33033, 817152, 0x1DE93800, 817152},
    {89, 33432, 931840, 0x1DF5B000, 931840},
};

constexpr uint64_t table_entry_address(const WarningRecord &record)
{
    return kDataFileStart + 8 * record.entry;
}

// Each overlay lands where its repointed entry says, and covers the asset
// it announces.
constexpr bool records_agree(void)
{
    for (const WarningRecord &record : kWarningRecords)
        if (record.overlay_offset != kDataFileStart + kUserSector * record.first_sector ||
            record.payload_size != record.length ||
            table_entry_address(record) / kUserSector != kDataFileStart / kUserSector)
            return false;
    return true;
}
static_assert(records_agree());

// The data file's size in its ISO 9660 directory record (sector 22, byte
// 166): both byte orders, grown to 33,887 sectors to take in the assets.
constexpr uint64_t kDataLengthAddress = 45222;
constexpr uint32_t kDataLength = 69400576;
static_assert(kDataLength == 33887 * kUserSector);
static_assert(kWarningRecords[4].overlay_offset + kWarningRecords[4].payload_size ==
              kDataFileStart + kDataLength);

bool fail(const ModPackage &package, std::vector<std::string> &errors, const std::string &message)
{
    errors.push_back(package.id + ": " + message);
    return false;
}

bool known_feature(const std::string &id)
{
    return std::binary_search(kFeatureIds.begin(), kFeatureIds.end(), id,
                              [](const std::string &a, const std::string &b) { return a < b; });
}

void append_le32(std::vector<uint8_t> &bytes, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void append_be32(std::vector<uint8_t> &bytes, uint32_t value)
{
    for (int i = 3; i >= 0; i--)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string record_item(const WarningRecord &record, const char *what)
{
    return "warning asset " + std::to_string(record.entry) + " " + what;
}

bool check_identity(const ModPackage &package, std::vector<std::string> &errors)
{
    if (package.id != kPackageId)
        return fail(package, errors, "trusted resolver package id mismatch");
    if (package.version != kVersion)
        return fail(package, errors, "unsupported trusted resolver package version");
    if (package.format_version != kFormatVersion || package.resolver != std::string("builtin:") + kPackageId)
        return fail(package, errors, "trusted resolver manifest contract mismatch");
    std::string digest;
    if (!release_disc_digest(package.id, digest, errors))
        return false;
    const bool one_target = package.targets.size() == 1 && package.targets[0].game_id == kGameId &&
                            package.targets[0].exe_sha256.empty() && package.targets[0].disc_sha256 == digest;
    const bool nothing_else = package.dependencies.empty() && package.conflicts.empty() && package.options.empty() &&
                              package.constraints.empty() && package.patches.empty() &&
                              package.derived_discs.empty();
    if (package.save_compatibility != "shared" || !one_target || !nothing_else)
        return fail(package, errors, "trusted resolver target or payload mismatch");
    std::set<std::string> ids;
    for (const ModFeature &feature : package.features)
        if (feature.default_enabled || feature.legacy || !ids.insert(feature.id).second)
            return fail(package, errors, "invalid or duplicate trusted feature");
    if (ids != std::set<std::string>(kFeatureIds.begin(), kFeatureIds.end()))
        return fail(package, errors, "trusted feature inventory mismatch");
    return true;
}

// The first overlay at the record's offset whose condition on the other
// package's feature expects `retranslation`, declared exactly as trusted.
bool overlay_declared(const ModPackage &package, const WarningRecord &record, bool retranslation,
                      const std::string &stock_digest, const std::string &payload_digest)
{
    for (const ModOverlay &overlay : package.overlays) {
        if (overlay.offset != record.overlay_offset || !overlay.has_when_feature ||
            overlay.when_feature_enabled != retranslation)
            continue;
        return overlay.feature == kBossWarning && overlay.target == kDisc && overlay.size == record.payload_size &&
               overlay.sha256 == payload_digest && overlay.expected_sha256 == stock_digest &&
               overlay.conditions.empty() && overlay.when_feature_package == kNativePackage &&
               overlay.when_feature_feature == kRetranslation;
    }
    return false;
}

bool check_overlays(const ModPackage &package, std::vector<std::string> &errors)
{
    if (package.overlays.size() != 2 * std::size(kWarningRecords))
        return fail(package, errors, "trusted warning asset inventory mismatch");
    for (const WarningRecord &record : kWarningRecords) {
        std::string stock, without, with;
        if (!release_text(package.id, record_item(record, "stock sha256"), stock, errors) ||
            !release_text(package.id, record_item(record, "sha256 without retranslation"), without, errors) ||
            !release_text(package.id, record_item(record, "sha256 with retranslation"), with, errors))
            return false;
        if (!overlay_declared(package, record, false, stock, without) ||
            !overlay_declared(package, record, true, stock, with))
            return fail(package, errors, "trusted warning asset declaration mismatch");
    }
    return true;
}

bool check_selection(const ModPackage &package, const ModSelection &selection, std::vector<std::string> &errors)
{
    if (!selection.values.empty() || !(selection.version.empty() || selection.version == kVersion))
        return fail(package, errors, "invalid trusted package selection");
    for (const auto &[feature_id, record] : selection.features) {
        if (!known_feature(feature_id))
            return fail(package, errors, "unknown selected feature: " + feature_id);
        if (!record.values.empty())
            return fail(package, errors, feature_id + " does not accept configuration values");
    }
    return true;
}

bool voice_code(const ModPackage &package, const Voice &voice, std::vector<uint8_t> &code,
                std::vector<std::string> &errors)
{
    bool decoded = true;
    if (voice.code) {
        decoded = decode_hex(voice.code, code);
    } else {
        const std::string item =
            std::string(voice.feature) + " code " + site_name(kExe, kCaveAddress + voice.slot);
        if (!release_bytes(package.id, item, 0, code, errors))
            return false;
    }
    // Exactly its slot: code running into the next slot would be overwritten
    // by that voice's, or overwrite it.
    if (!decoded || code.size() != voice.code_length || voice.slot + code.size() > kCaveBytes)
        return fail(package, errors, std::string(voice.feature) + " has an invalid trusted code allocation");
    return true;
}

bool add_hook_site(const ModPackage &package, const Voice &voice, const HookSite &site,
                   std::vector<ModResolution::Write> &writes, std::vector<std::string> &errors)
{
    const std::string at = site_name(site.target, site.address);
    std::vector<uint8_t> guard, replacement;
    if (!release_bytes(package.id, std::string(site.name) + " guard " + at, 0, guard, errors))
        return false;
    if (site.jump_to != 0) {
        replacement.resize(4);
        store_word(replacement, 0, mips_j(site.jump_to));
    } else if (!release_bytes(package.id, std::string(site.name) + " " + at, 0, replacement, errors)) {
        return false;
    }
    if (guard.size() != site.length || replacement.size() != site.length)
        return fail(package, errors, std::string(voice.feature) + " has an invalid trusted hook site");
    append_write(writes, site.target, site.address, std::move(guard), std::move(replacement), package.id,
                 voice.feature);
    return true;
}

bool add_warning_table(const ModPackage &package, std::vector<ModResolution::Write> &writes,
                       std::vector<std::string> &errors)
{
    for (const WarningRecord &record : kWarningRecords) {
        const uint64_t address = table_entry_address(record);
        const std::string item =
            "warning entry " + std::to_string(record.entry) + " guard " + site_name(kDisc, address);
        std::vector<uint8_t> stock, entry;
        if (!release_bytes(package.id, item, 0, stock, errors))
            return false;
        append_le32(entry, record.first_sector);
        append_le32(entry, record.length);
        if (stock.size() != entry.size())
            return fail(package, errors, "trusted warning record table bytes are invalid");
        append_write(writes, kDisc, address, std::move(stock), std::move(entry), package.id, kBossWarning);
    }
    std::vector<uint8_t> stock, length;
    if (!release_bytes(package.id, "warning data length guard " + site_name(kDisc, kDataLengthAddress), 0, stock,
                       errors))
        return false;
    append_le32(length, kDataLength);
    append_be32(length, kDataLength);
    // The stock length in the same both-byte-order form.
    const bool both_orders = stock.size() == 8 && std::equal(stock.begin(), stock.begin() + 4, stock.rbegin());
    if (!both_orders)
        return fail(package, errors, "trusted warning DAT extent is invalid");
    append_write(writes, kDisc, kDataLengthAddress, std::move(stock), std::move(length), package.id, kBossWarning);
    return true;
}

bool resolve_impl(const ModPackage &package, const ModSelection &selection, std::vector<ModResolution::Write> &writes,
                  std::vector<std::string> &errors)
{
    if (!check_identity(package, errors) || !check_overlays(package, errors) ||
        !check_selection(package, selection, errors))
        return false;

    std::vector<const Voice *> on;
    for (const Voice &voice : kVoices)
        if (feature_selected_on(selection, voice.feature))
            on.push_back(&voice);
    if (on.empty())
        return true;

    std::vector<uint8_t> cave(kCaveBytes, 0);
    for (const Voice *voice : on) {
        std::vector<uint8_t> code;
        if (!voice_code(package, *voice, code, errors))
            return false;
        std::copy(code.begin(), code.end(), cave.begin() + static_cast<ptrdiff_t>(voice->slot));
    }
    append_write(writes, kExe, kCaveAddress, std::vector<uint8_t>(kCaveBytes, 0), std::move(cave), package.id,
                 kCaveLabel);
    for (const Voice *voice : on)
        for (size_t i = 0; i < voice->site_count; i++)
            if (!add_hook_site(package, *voice, voice->sites[i], writes, errors))
                return false;
    if (feature_selected_on(selection, kBossWarning) && !add_warning_table(package, writes, errors))
        return false;
    return true;
}

[[maybe_unused]] const bool registered = register_tweaks_hooks_resolver();

}  // namespace

bool register_tweaks_hooks_resolver(void)
{
    return mod_register_builtin_resolver(kPackageId, resolve_tweaks_hooks);
}

bool resolve_tweaks_hooks(const ModPackage &package, const ModSelection &selection, const ModBuiltinResolverContext &,
                          std::vector<ModResolution::Write> &writes, std::vector<std::string> &errors)
{
    const size_t writes_before = writes.size();
    const size_t errors_before = errors.size();
    if (resolve_impl(package, selection, writes, errors))
        return true;
    writes.resize(writes_before);
    if (errors.size() == errors_before)
        fail(package, errors, "trusted resolver failed");
    return false;
}

}  // namespace KorvaneV4::BroltMods

extern "C" const int brolt_tweaks_hooks_resolver_unit = 1;
