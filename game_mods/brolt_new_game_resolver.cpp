/* brolt_new_game_resolver.cpp: the builtin resolver "brolt-new-game" of the
** package "brolt.tweaks.new-game": the state a new game starts with.
** The game's routine that fills the new-game progress record returns at
** 0x8001E1B4; the hook turns that return into a jump to a cave at
** 0x800769E0 that stores the chosen start values into the record (its
** immediates are set here) and returns to the routine's caller; a tail at
** 0x8007A1C8 finishes two record bytes. Optionally the intro-armour code at
** 0x8001E164 is replaced too, and the rescuee step (brolt_new_game_parts)
** adds the found table and the parts layout. Every write carries the label
** "new_game_foundation". The code is assembled from
** guest/brolt_new_game_foundation.S. */
#include <array>
#include <set>

#include "game_mods/brolt_new_game.h"
#include "game_mods/brolt_release_data.h"
#include "game_mods/brolt_resolver_support.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"

namespace KorvaneV4::BroltMods::NewGame {

const char *const kHookReplace = "78DA010810000E24";
// The cave offsets in kParts, kUpgrades, the rank calls and the kCave constants count decoded
// bytes of this text. Inserting or removing an instruction before one of them means moving that
// offset too.
const char *const kTemplateReplace =
    "80600E0021682C027458AD8D2160AC00FFFFCE25FAFFC105D8008DAD000000000000000020000B3420000C345F00AD905B00ABA0"
    "0000AD355C00ACA030000B3430000C345F00ADA06100ABA000000D3400000B346200ACA06900ADA007000C3407000D346B00ABA0"
    "8D00ACA000000B3400000C348E00ADA0D200ABA400000D3C0000AD35D400ACA400000B347000ADAC00000C345C01AD8C6C00ABA0"
    "6D00ACA000000E34D00DA015F5FFAB250800E0036F00AEA0";
const char *const kTailReplace = "5E00ABA0FCFF6B25A3DA01083800ABA0";
const char *const kIntroArmorReplace =
    "00000B3430314C8D5E00ABA0FCFF8C250400801508006C255F00ACA004000C345E00ACA000000000";

// Gives an empty string when the option does not exist or the feature is not selected. Callers
// compare the result with fixed names, none of them empty, so both cases end in their error for a
// value outside the domain.
std::string option_value(const ModPackage &package, const ModSelection &selection, const std::string &feature_id,
                         const std::string &option_id)
{
    const ModOption *option = find_option(package, feature_id, option_id);
    if (!option || !selected(selection, feature_id))
        return std::string();
    return option_text(selection, *option);
}

// Takes both byte vectors by value so that callers can move them in. The callers here pass
// expected bytes, either release data or zeros, alongside the bytes that replace them.
ModResolution::Write make_write(uint32_t address, std::vector<uint8_t> expected, std::vector<uint8_t> replacement)
{
    ModResolution::Write write;
    write.target = ModPatchTarget::main_exe;
    write.address = address;
    write.expected = std::move(expected);
    write.replacement = std::move(replacement);
    write.package_id = kPackageId;
    write.feature_id = kWriteLabel;
    return write;
}

}  // namespace KorvaneV4::BroltMods::NewGame

namespace KorvaneV4 {

namespace {

using namespace BroltMods;
using namespace BroltMods::NewGame;

// check_package compares the version for equality, so a manifest with a new version number is
// refused until this one changes as well.
constexpr TrustedIdentity kIdentity = {kPackageId, "1.4.0", "brolt-new-game"};
constexpr const char *kHookGuardItem = "hook guard main_exe:0x8001e1b4";
constexpr const char *kIntroArmorGuardItem = "intro armor guard main_exe:0x8001e164";

constexpr std::array<const char *, 18> kCoreFeatureIds = {
    "arvek_life_upgrades", "ivrel_life_upgrades", "arvek_energy_upgrades", "ivrel_energy_upgrades",
    "arvek_starting_rank", "ivrel_starting_rank", "life_tank_1",          "life_tank_2",
    "life_tank_3",         "life_tank_4",         "life_tank_5",          "life_tank_6",
    "life_tank_7",         "life_tank_8",         "reserve_tank_1",       "reserve_tank_2",
    "reserve_tank_3",      "reserve_tank_4"};
// The order matters: position j, counted from 1, becomes bit j of the availability byte.
// available_armor_a is second and so gives 0x04, the same bit its row in kIntroArmors uses.
constexpr std::array<const char *, 5> kCharacterFeatureIds = {"available_armor_b", "available_armor_a",
                                                              "available_armor_c", "available_ivrel",
                                                              "available_armor_d"};
// Must match the names part_feature builds in the rescuee step, or the catalogue would accept an
// id that step does not look up.
constexpr std::array<const char *, 24> kPartFeatureIds = {
    "part_01", "part_02", "part_03", "part_04", "part_05", "part_06", "part_07", "part_08",
    "part_09", "part_10", "part_11", "part_12", "part_13", "part_14", "part_15", "part_16",
    "part_17", "part_18", "part_19", "part_20", "part_21", "part_22", "part_23", "part_24"};
constexpr std::array<const char *, 5> kOtherFeatureIds = {"intro_stage_armor", "mark_no_item_rescuees",
                                                          "found_rescuee_mark_status", "mark_rescuees_only",
                                                          "randomize_rescuee_parts"};

// The complete catalogue, 68 distinct ids: 18 + 5 + 24 + 5 from the arrays and 16 numbered item
// features. check_package demands exactly this set, and any_enabled walks it.
std::set<std::string> expected_feature_ids(void)
{
    std::set<std::string> ids(kCoreFeatureIds.begin(), kCoreFeatureIds.end());
    ids.insert(kCharacterFeatureIds.begin(), kCharacterFeatureIds.end());
    ids.insert(kPartFeatureIds.begin(), kPartFeatureIds.end());
    ids.insert(kOtherFeatureIds.begin(), kOtherFeatureIds.end());
    for (int k = 1; k <= 8; k++) {
        ids.insert("parts_life_up_" + std::to_string(k));
        ids.insert("parts_energy_up_" + std::to_string(k));
    }
    return ids;
}

// The byte stored at cave_byte is base + 2 * count, with count from 1 to maximum.
struct UpgradeRow {
    const char *feature;
    size_t cave_byte;
    int64_t maximum;
    int base;
};
// All four rows top out at 64, as 32 + 2 * 16 and 48 + 2 * 8, so the result fits the single byte
// that is patched.
constexpr UpgradeRow kUpgrades[] = {
    {"arvek_life_upgrades", 36, 16, 32},
    {"ivrel_life_upgrades", 40, 16, 32},
    {"arvek_energy_upgrades", 60, 8, 48},
    {"ivrel_energy_upgrades", 64, 8, 48},
};

// code goes into one cave byte and value into a 16-bit field; apply_rank takes both from the same
// row so that they agree.
struct RankRow {
    const char *name;
    uint8_t code;
    uint16_t value;
};
constexpr RankRow kRanks[] = {{"C", 6, 200},  {"B", 5, 300},   {"A", 4, 500},  {"SA", 3, 800},
                              {"GA", 2, 1200}, {"PA", 1, 5000}, {"UH", 0, 9999}};

// code replaces the first byte of the intro-armour code, while the other two columns add to what
// the available_* features set in the cave.
struct ArmorRow {
    const char *value;
    uint8_t code;
    uint8_t availability;  // ORed into cave byte 52
    uint8_t armor_parts;   // ORed into cave byte 76
};
constexpr ArmorRow kIntroArmors[] = {
    {"none", 0, 0x01, 0x00}, {"armor_a", 3, 0x05, 0x0F}, {"armor_b", 2, 0x03, 0xF0}, {"armor_c", 4, 0x09, 0x00}};

constexpr size_t kCaveAvailability = 52;
constexpr size_t kCaveArmorParts = 76;
constexpr size_t kCaveReserveTanks = 80;
constexpr size_t kCaveLifeTanks = 136;

bool enabled(const ModSelection &selection, const std::string &feature_id)
{
    return feature_selected_on(selection, feature_id);
}

// Returns whatever was decoded; resolve_new_game compares the size with the expected constant
// before it patches bytes of the cave or the intro-armour code.
std::vector<uint8_t> hex_bytes(const char *text)
{
    std::vector<uint8_t> bytes;
    decode_hex(text, bytes);
    return bytes;
}

// Accepts a count from 1 to maximum; with maximum 8, both 0 and 9 are refused. The range test runs
// only after the parse succeeds, so it does not judge a count that was not read.
bool integer_value(const ModPackage &package, const ModSelection &selection, const std::string &feature_id,
                   int64_t maximum, int64_t &count, std::vector<std::string> &errors)
{
    const ModOption *option = find_option(package, feature_id, "count");
    if (!option) {
        errors.push_back(package.id + "/" + feature_id + ": missing trusted integer option");
        return false;
    }
    if (!parse_decimal(option_text(selection, *option), INT32_MIN, INT32_MAX, count) || count < 1 ||
        count > maximum) {
        errors.push_back(package.id + "/" + feature_id + ": count is outside the trusted domain");
        return false;
    }
    return true;
}

// A rank feature that is off succeeds and leaves the template's own values in place. A name that
// matches no row is an error, and nothing is stored for it.
bool apply_rank(const ModPackage &package, const ModSelection &selection, const char *feature_id,
                size_t code_byte, size_t value_byte, std::vector<uint8_t> &cave, std::vector<std::string> &errors)
{
    if (!enabled(selection, feature_id))
        return true;
    const std::string rank = option_value(package, selection, feature_id, "rank");
    for (const RankRow &row : kRanks) {
        if (rank == row.name) {
            cave[code_byte] = row.code;
            store_half(cave, value_byte, row.value);
            return true;
        }
    }
    errors.push_back(package.id + "/" + feature_id + ": rank is outside the trusted domain");
    return false;
}

// Identity (its own message, without the package id), the contract's
// target and forbidden lists, then the catalogue as a set without repeats.
bool check_package(const ModPackage &package, std::vector<std::string> &errors)
{
    if (package.id != kIdentity.package_id || package.version != kIdentity.version ||
        package.resolver != std::string("builtin:") + kIdentity.resolver_id) {
        errors.push_back("Brolt New Game resolver package identity mismatch");
        return false;
    }
    if (!check_manifest_contract(package, kIdentity, errors))
        return false;
    std::set<std::string> ids;
    for (const ModFeature &feature : package.features)
        ids.insert(feature.id);
    // The set comparison finds missing and unknown ids, but a repeated id vanishes in a set. The
    // size test catches it: 69 features with one repeat still give 68 ids.
    if (ids != expected_feature_ids() || ids.size() != package.features.size()) {
        errors.push_back(package.id + ": trusted feature catalog mismatch");
        return false;
    }
    return true;
}

bool any_enabled(const ModSelection &selection)
{
    for (const std::string &id : expected_feature_ids())
        if (enabled(selection, id))
            return true;
    return false;
}

// Patches a copy of the cave template from the selection, lets the rescuee step add to it, then
// fetches the guards and builds the writes in a local list. The caller's list grows only at the
// end, so an error leaves it unchanged.
bool resolve_new_game(const ModPackage &package, const ModSelection &selection, const ModBuiltinResolverContext &,
                      std::vector<ModResolution::Write> &writes, std::vector<std::string> &errors)
{
    // Checked before the selection is looked at, so a mismatched package is an error even with no
    // feature enabled.
    if (!check_package(package, errors))
        return false;
    if (!any_enabled(selection))
        return true;

    const std::vector<uint8_t> cave_template = hex_bytes(kTemplateReplace);
    if (cave_template.size() != kCaveBytes) {
        errors.push_back(package.id + ": invalid built-in foundation");
        return false;
    }
    // The template stays untouched beside this copy, because the comparison further down uses it
    // to tell whether any start value changed.
    std::vector<uint8_t> cave = cave_template;

    for (const UpgradeRow &row : kUpgrades) {
        if (!enabled(selection, row.feature))
            continue;
        int64_t count = 0;
        if (!integer_value(package, selection, row.feature, row.maximum, count, errors))
            return false;
        // For example, arvek_life_upgrades with count 5 stores 32 + 10 = 42 in byte 36.
        cave[row.cave_byte] = static_cast<uint8_t>(row.base + 2 * count);
    }
    if (!apply_rank(package, selection, "arvek_starting_rank", 92, 108, cave, errors) ||
        !apply_rank(package, selection, "ivrel_starting_rank", 96, 112, cave, errors))
        return false;

    // life_tank_1 is bit 0 and life_tank_8 bit 7. The byte is assigned, not ORed, so it holds
    // exactly the selected tanks.
    uint8_t life_tanks = 0;
    for (int n = 1; n <= 8; n++)
        if (enabled(selection, "life_tank_" + std::to_string(n)))
            life_tanks |= static_cast<uint8_t>(1u << (n - 1));
    cave[kCaveLifeTanks] = life_tanks;
    uint8_t reserve_tanks = 0;
    // The four reserve tanks use the upper nibble: reserve_tank_1 gives 0x10 and all four together
    // give 0xF0.
    for (int n = 1; n <= 4; n++)
        if (enabled(selection, "reserve_tank_" + std::to_string(n)))
            reserve_tanks |= static_cast<uint8_t>(1u << (n + 3));
    cave[kCaveReserveTanks] = reserve_tanks;
    // Bit 0 is set along with each choice, so available_ivrel, the fourth id, ORs in 0x11.
    for (size_t j = 1; j <= kCharacterFeatureIds.size(); j++)
        if (enabled(selection, kCharacterFeatureIds[j - 1]))
            cave[kCaveAvailability] |= static_cast<uint8_t>((1u << j) | 1u);

    std::vector<uint8_t> intro_armor;
    if (enabled(selection, "intro_stage_armor")) {
        const std::string armor = option_value(package, selection, "intro_stage_armor", "armor");
        const ArmorRow *chosen = nullptr;
        for (const ArmorRow &row : kIntroArmors)
            if (armor == row.value)
                chosen = &row;
        if (!chosen) {
            errors.push_back(package.id + "/intro_stage_armor: armor is outside the trusted domain");
            return false;
        }
        cave[kCaveAvailability] |= chosen->availability;
        cave[kCaveArmorParts] |= chosen->armor_parts;
        // Adds the parts of the other armour to those of the chosen one, with the same masks as in
        // kIntroArmors: armor_a together with available_armor_b gives 0x0F | 0xF0 = 0xFF.
        if (enabled(selection, "available_armor_b"))
            cave[kCaveArmorParts] |= 0xF0;
        if (enabled(selection, "available_armor_a"))
            cave[kCaveArmorParts] |= 0x0F;
        intro_armor = hex_bytes(kIntroArmorReplace);
        if (intro_armor.size() != kIntroArmorBytes) {
            errors.push_back(package.id + ": invalid intro armor hook");
            return false;
        }
        // Even "none" reaches this line and writes its code 0. From here on a non-empty
        // intro_armor means that this code is to be written.
        intro_armor[0] = chosen->code;
    }

    RescueeOutcome rescuees;
    // Runs after the other cave changes and ORs its own bits into the same buffer, so it has to
    // come before the comparison with the template.
    if (!resolve_rescuee_items(package, selection, false, cave, rescuees, errors))
        return false;

    // A feature can be enabled and still change nothing, such as mark_rescuees_only on its own;
    // then no write is made, not even the hook. The test must come before the cave is moved into
    // its write.
    if (cave == cave_template && intro_armor.empty() && rescuees.layout == PartsLayout::stock &&
        !rescuees.write_found_table)
        return true;

    // Every guard comes from the release table before anything is appended.
    std::vector<uint8_t> hook_guard, intro_guard;
    if (!release_bytes(package.id, kHookGuardItem, kHookBytes, hook_guard, errors))
        return false;
    if (!intro_armor.empty() &&
        !release_bytes(package.id, kIntroArmorGuardItem, kIntroArmorBytes, intro_guard, errors))
        return false;
    std::vector<ModResolution::Write> added;
    // Hook, cave and tail are added together whenever there is anything to write, even if only the
    // found table changed, because the hook jumps into the cave.
    added.push_back(make_write(kHookAddress, std::move(hook_guard), hex_bytes(kHookReplace)));
    added.push_back(make_write(kCaveAddress, std::vector<uint8_t>(kCaveBytes, 0), std::move(cave)));
    added.push_back(make_write(kTailAddress, std::vector<uint8_t>(kTailBytes, 0), hex_bytes(kTailReplace)));
    if (!intro_armor.empty())
        added.push_back(make_write(kIntroArmorAddress, std::move(intro_guard), std::move(intro_armor)));
    // The rescuee writes go to the local list too, so a failure after the found table was appended
    // is dropped with it.
    if (!append_rescuee_writes(rescuees, added, errors))
        return false;
    writes.insert(writes.end(), added.begin(), added.end());
    return true;
}

// The registration is a side effect of initialising this constant at program start; nothing reads
// its value.
[[maybe_unused]] const bool registered = mod_register_builtin_resolver("brolt-new-game", resolve_new_game);

}  // namespace

}  // namespace KorvaneV4

// Declared this way the constant has external linkage, so another unit can refer to it. A linker
// takes an object out of a static library only when something refers to it, and the registration
// above runs only if this unit is linked in.
extern "C" const int brolt_new_game_resolver_unit = 1;
