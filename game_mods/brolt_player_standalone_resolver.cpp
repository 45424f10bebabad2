/* brolt_player_standalone_resolver.cpp: the builtin resolver
** "brolt-player-standalone" of the package
** "brolt.tweaks.player-standalone": the first hero's air dash without its
** exact armour-byte test, a sidearm call skipped for one pair of objects,
** and no automatic weapon selection for the second hero.
** The autoselect fix moves the game's writes of the selected-weapon index
** (object byte 0x93) to a pending byte 0x1D6 that the subtraction routine
** uses once; those sites are the stock load or store with only its offset
** changed, built here from the stock word. The sidearm fix is built here
** too, from its stock bytes: three words of the call site change and the
** cave behind it (assembled from guest/brolt_player_standalone_sidearm.S)
** carries the two stock instructions the hook replaced. The air-dash test,
** the rewritten subtraction and index routines and their caves are release
** data.
** The air dash is left alone while general-foundations gives armour by
** parts, which brings its own air-dash rule. */
#include <array>
#include <cstdint>
#include <set>
#include <vector>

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

// The sidearm call site: its first word (a stock no-op) loads byte 1 of the
// object in $s0 into $a1; the two words at 0x80031510 that set up the call's
// arguments become the jump to the cave, 7 into $v0 in its delay slot.
constexpr uint64_t kSidearmSite = 0x800314E4;
constexpr size_t kSidearmSiteBytes = 52;
constexpr size_t kSidearmArgumentsAt = 0x2C;
constexpr uint32_t kSidearmCave = 0x8007ACA0;
// guest/brolt_player_standalone_sidearm.S; the words at 28 and 36 are where
// the two stock instructions go.
constexpr const char *kSidearmCaveCode =
    "0600A2140E00619002000224030022140000000047C50008251000000000000046C5000800000000";
constexpr size_t kCaveFirstStockAt = 28, kCaveSecondStockAt = 36;

struct Site {
    ModPatchTarget target;
    uint64_t address;
    size_t length;
    Kind kind;
    const char *name;
};

constexpr Site kAirDashSite = {kExe, 0x80039120, 56, Kind::code, "air dash test"};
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
        replacement = guard;
        if (!redirect_offset(replacement, 0, kWeaponIndexOffset, kPendingIndexOffset)) {
            errors.push_back(std::string(kPackageId) + ": release data damaged: " + site.name + " guard " + at);
            return false;
        }
    } else if (!release_bytes(kPackageId, std::string(site.name) + " " + at, site.length, replacement, errors)) {
        return false;
    }
    append_write(writes, site.target, site.address, std::move(guard), std::move(replacement), kPackageId,
                 feature_id);
    return true;
}

// A stock instruction the cave may run in its place: an ALU, load or store
// word that transfers no control and reads none of the registers changed
// before it runs there ($at, $v0 and $a1).
bool movable_argument_setup(uint32_t word)
{
    const uint32_t opcode = mips_opcode(word);
    const uint32_t rs = mips_rs(word), rt = mips_rt(word);
    std::vector<uint32_t> reads;
    if (opcode == 0 && !mips_transfers_control(word))
        reads = {rs, rt};  // a shift by a constant has rs 0
    else if (opcode >= kMipsAddi && opcode < kMipsLui)
        reads = {rs};
    else if (opcode == kMipsLui)
        reads = {};
    else if (opcode == 0x22 || opcode == 0x26)  // lwl, lwr merge into rt
        reads = {rs, rt};
    else if (opcode >= 0x20 && opcode <= 0x26)
        reads = {rs};
    else if (opcode >= 0x28 && opcode <= 0x2E)
        reads = {rs, rt};
    else
        return false;
    for (uint32_t reg : reads)
        if (reg == kMipsAt || reg == kMipsV0 || reg == kMipsA1)
            return false;
    return true;
}

bool add_sidearm_fix(std::vector<ModResolution::Write> &writes, std::vector<std::string> &errors)
{
    const std::string item = "sidearm call guard " + site_name(kExe, kSidearmSite);
    std::vector<uint8_t> guard;
    if (!release_bytes(kPackageId, item, kSidearmSiteBytes, guard, errors))
        return false;
    const uint32_t first = load_word(guard, kSidearmArgumentsAt);
    const uint32_t second = load_word(guard, kSidearmArgumentsAt + 4);
    if (load_word(guard, 0) != kMipsNop || !movable_argument_setup(first) || !movable_argument_setup(second)) {
        errors.push_back(std::string(kPackageId) + ": release data damaged: " + item);
        return false;
    }
    std::vector<uint8_t> site = guard;
    store_word(site, 0, mips_memory(kMipsLbu, kMipsA1, kMipsS0, 1));
    store_word(site, kSidearmArgumentsAt, mips_j(kSidearmCave));
    store_word(site, kSidearmArgumentsAt + 4, mips_immediate(kMipsAddiu, kMipsV0, kMipsZero, 7));
    std::vector<uint8_t> cave;
    decode_hex(kSidearmCaveCode, cave);
    store_word(cave, kCaveFirstStockAt, first);
    store_word(cave, kCaveSecondStockAt, second);
    std::vector<uint8_t> zeros(cave.size(), 0);
    append_write(writes, kExe, kSidearmSite, std::move(guard), std::move(site), kPackageId, kSidearm);
    append_write(writes, kExe, kSidearmCave, std::move(zeros), std::move(cave), kPackageId, kSidearm);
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
    if (feature_selected_on(selection, kSidearm) && !add_sidearm_fix(built, errors))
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
