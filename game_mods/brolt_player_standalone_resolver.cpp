/* brolt_player_standalone_resolver.cpp: the builtin resolver
** "brolt-player-standalone" of the package
** "brolt.tweaks.player-standalone": the first hero's air dash without its
** exact armour-byte test, a sidearm call skipped for one pair of objects,
** and no automatic weapon selection for the second hero.
** The autoselect fix moves the game's writes of the selected-weapon index
** (object byte 0x93) to a pending byte 0x1D6 that the subtraction routine
** uses once; those sites are the stock load or store with only its offset
** changed, built here from the stock word. The rewritten routines and the
** caves in the executable's zero-filled area are release data.
** The air dash is left alone while general-foundations gives armour by
** parts, which brings its own air-dash rule. */
#include <array>
#include <cstdint>
#include <set>

#include "game_mods/brolt_release_data.h"
#include "game_mods/brolt_resolver_support.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"

namespace KorvaneV4 {

namespace {

using namespace BroltMods;

constexpr const char *kPackageId = "brolt.tweaks.player-standalone";
constexpr TrustedIdentity kIdentity = {kPackageId, "1.1.0", "brolt-player-standalone"};
constexpr const char *kAirDash = "unlock_arvek_air_dash";
constexpr const char *kSidearm = "sidearm_a_bug_fix";
constexpr const char *kAutoselect = "disable_ivrel_weapon_autoselect";
constexpr std::array<const char *, 3> kFeatures = {kAirDash, kSidearm, kAutoselect};
constexpr const char *kFoundationsPackage = "brolt.tweaks.general-foundations";
constexpr const char *kArmorByParts = "incomplete_armors_by_part";

constexpr ModPatchTarget kExe = ModPatchTarget::main_exe;
constexpr ModPatchTarget kDisc = ModPatchTarget::disc_user;

constexpr uint16_t kWeaponIndexOffset = 0x93;
constexpr uint16_t kPendingIndexOffset = 0x1D6;

enum class Kind {
    code,      // stock and replacement from the release table
    cave,      // zero bytes replaced by release code
    redirect,  // the stock load or store with offset 0x93 made 0x1D6
};

struct Site {
    ModPatchTarget target;
    uint64_t address;
    size_t length;
    Kind kind;
    const char *name;
};

constexpr Site kAirDashSite = {kExe, 0x80039120, 56, Kind::code, "air dash test"};
constexpr Site kSidearmSites[] = {
    {kExe, 0x800314E4, 52, Kind::code, "sidearm call"},
    {kExe, 0x8007ACA0, 40, Kind::cave, "sidearm cave"},
};
constexpr Site kAutoselectSites[] = {
    {kExe, 0x8003F78C, 32, Kind::code, "weapon subtract"},
    {kExe, 0x80076324, 24, Kind::cave, "weapon subtract cave"},
    {kDisc, 0x19C84B1C, 4, Kind::redirect, "weapon index"},
    {kExe, 0x8004399C, 4, Kind::redirect, "weapon index"},
    {kExe, 0x80043A1C, 4, Kind::redirect, "weapon index"},
    {kExe, 0x800436D0, 16, Kind::code, "weapon index read"},
    {kExe, 0x800763FC, 28, Kind::cave, "weapon index cave"},
    {kExe, 0x8003A938, 4, Kind::redirect, "weapon index"},
    {kDisc, 0x19C872BC, 4, Kind::redirect, "weapon index"},
    {kDisc, 0x19C84C30, 4, Kind::redirect, "weapon index"},
    {kDisc, 0x19C8636C, 4, Kind::redirect, "weapon index"},
    {kDisc, 0x19C84F00, 4, Kind::redirect, "weapon index"},
    {kDisc, 0x19C84F60, 4, Kind::redirect, "weapon index"},
    {kDisc, 0x19C874A4, 4, Kind::redirect, "weapon index"},
    {kExe, 0x80045518, 4, Kind::redirect, "weapon index"},
};

bool add_site(std::vector<ModResolution::Write> &writes, const Site &site, const char *feature_id,
              std::vector<std::string> &errors)
{
    const std::string at = site_name(site.target, site.address);
    std::vector<uint8_t> guard(site.length, 0), replacement;
    if (site.kind != Kind::cave &&
        !release_bytes(kPackageId, std::string(site.name) + " guard " + at, site.length, guard, errors))
        return false;
    if (site.kind == Kind::redirect) {
        // A load or store whose immediate (the low half) is the index byte.
        const uint32_t opcode = load_word(guard, 0) >> 26;
        if (opcode < 0x20 || opcode > 0x2B || (load_word(guard, 0) & 0xFFFF) != kWeaponIndexOffset) {
            errors.push_back(std::string(kPackageId) + ": release data damaged: " + site.name + " guard " + at);
            return false;
        }
        replacement = guard;
        store_half(replacement, 0, kPendingIndexOffset);
    } else if (!release_bytes(kPackageId, std::string(site.name) + " " + at, site.length, replacement, errors)) {
        return false;
    }
    append_write(writes, site.target, site.address, std::move(guard), std::move(replacement), kPackageId,
                 feature_id);
    return true;
}

bool check_contract(const ModPackage &package, std::vector<std::string> &errors)
{
    if (!check_manifest_contract(package, kIdentity, errors))
        return false;
    if (!package.options.empty()) {
        errors.push_back(package.id + ": trusted manifest contract mismatch");
        return false;
    }
    if (!check_stock_features(package, kFeatures, errors))
        return false;
    return true;
}

bool armour_by_parts(const ModBuiltinResolverContext &context)
{
    if (!context.packages.count(kFoundationsPackage))
        return false;
    const auto selection = context.selections.find(kFoundationsPackage);
    return selection != context.selections.end() && feature_selected_on(selection->second, kArmorByParts);
}

bool resolve_player_standalone(const ModPackage &package, const ModSelection &selection,
                               const ModBuiltinResolverContext &context, std::vector<ModResolution::Write> &writes,
                               std::vector<std::string> &errors)
{
    if (!check_contract(package, errors))
        return false;
    for (const auto &[feature_id, record] : selection.features) {
        if (feature_id != kAirDash && feature_id != kSidearm && feature_id != kAutoselect) {
            errors.push_back(package.id + ": unknown selected feature " + feature_id);
            return false;
        }
        if (!record.values.empty()) {
            errors.push_back(package.id + ": selected feature has no options");
            return false;
        }
    }
    // Built whole before anything is appended, so a refusal leaves no write.
    std::vector<ModResolution::Write> built;
    if (feature_selected_on(selection, kAirDash) && !armour_by_parts(context) &&
        !add_site(built, kAirDashSite, kAirDash, errors))
        return false;
    if (feature_selected_on(selection, kSidearm))
        for (const Site &site : kSidearmSites)
            if (!add_site(built, site, kSidearm, errors))
                return false;
    if (feature_selected_on(selection, kAutoselect))
        for (const Site &site : kAutoselectSites)
            if (!add_site(built, site, kAutoselect, errors))
                return false;
    writes.insert(writes.end(), built.begin(), built.end());
    return true;
}

[[maybe_unused]] const bool registered =
    mod_register_builtin_resolver("brolt-player-standalone", resolve_player_standalone);

}  // namespace

}  // namespace KorvaneV4

extern "C" const int brolt_player_standalone_resolver_unit = 1;
