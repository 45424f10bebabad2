/* brolt_general_foundations_resolver.cpp: the builtin resolver
** "brolt-general-foundations" of the package
** "brolt.tweaks.general-foundations": armour C and D earned through the
** mission-report rank, the unarmoured first hero's and the second hero's
** damage path, and the soul counts at which the boss_q reveal and re-fight
** scenes trigger.
** The rank unlocks route a disc-loaded rank check through a cave in the
** executable's zero-filled area at 0x8007A670; the cave's two call slots
** award armour C and D and are filled here by selection. The soul scenes
** are gated on record byte 0x15A instead of the story progress byte, which
** three small blocks set on the scene's closing path; all three are
** jumped to by their routine's closing hook. Code from the release (guards,
** rewritten routines, the cave) comes from the release table; the jumps,
** the call slots and the rank branch half are built here, and the three
** blocks are assembled from guest/brolt_general_foundations_souls.S. */
#include <array>
#include <climits>
#include <cstdint>
#include <set>

#include "game_mods/brolt_release_data.h"
#include "game_mods/brolt_resolver_support.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"

namespace KorvaneV4 {

namespace {

using namespace BroltMods;

// Turns the selected features into patches for the executable and the disc data, in three
// independent groups: rank unlocks, the defence path and the scene thresholds.
// resolve_general_foundations validates the package, vets the selection, then runs a group only
// when one of its features asks for a change. Features within a group share code, so the group is
// written as a whole and the selection decides which call slots, variant or threshold values go
// in. Helpers append to one writes vector and report through errors; a false return stops the run.
constexpr const char *kPackageId = "brolt.tweaks.general-foundations";
constexpr TrustedIdentity kIdentity = {kPackageId, "1.3.0", "brolt-general-foundations"};
constexpr const char *kArmorC = "armor_c_rank_unlock";
constexpr const char *kArmorD = "armor_d_rank_unlock";
constexpr const char *kFirstHero = "normalize_unarmored_arvek_defense";
constexpr const char *kSecondHero = "normalize_ivrel_defense";
constexpr const char *kReveal = "boss_q_revealed_souls";
constexpr const char *kRefight = "boss_q_revealed_refight_souls";
constexpr std::array<const char *, 6> kFeatures = {kArmorC, kArmorD, kFirstHero, kSecondHero, kReveal, kRefight};
// Read by the player-standalone resolver from this package's selection.
constexpr const char *kPlayerStandaloneEntry = "incomplete_armors_by_part";

// These labels go to append_write where a feature id might be expected, because one write can
// serve two features: the cave serves both armours, and the gates serve both scenes.
constexpr const char *kRankLabel = "mission_report_rank_unlocks";
constexpr const char *kDefenceLabel = "lower_defense";
constexpr const char *kSoulsLabel = "cutscene_souls";

// Stands for a scene whose feature is off, and also for "nothing to change" when chosen. 3000 is
// 0x0BB8, found in the code as B8 0B.
constexpr int64_t kStockSouls = 3000;
// Both limits fit a positive signed 16-bit immediate: 9999 is 0x270F, stored 0F 27.
constexpr int64_t kSoulsMin = 256, kSoulsMax = 9999;

constexpr ModPatchTarget kExe = ModPatchTarget::main_exe;
constexpr ModPatchTarget kDisc = ModPatchTarget::disc_user;

constexpr uint64_t kCaveAddress = 0x8007A670;
constexpr size_t kCaveBytes = 324;
// Lies 36 bytes into the cave, behind the two call slots at bytes 4 to 19, so the calls lead to
// code that the same write brings in.
constexpr uint32_t kRankAwardAddress = 0x8007A694;
constexpr uint64_t kDefenceAddress = 0x80030E5C;
constexpr uint64_t kGateRoutineAddress = 0x800347A4;
// Byte position inside the 88-byte routine, which puts the threshold at 0x800347D8.
constexpr size_t kGateRoutineSoulsAt = 52;

// A site whose stock and replacement both come from the release table.
struct ReleaseSite {
    ModPatchTarget target;
    // A memory address for main_exe, an offset for disc_user.
    uint64_t address;
    size_t length;
    // Only the first part of the table's item name; release_site adds the rest.
    const char *item;
};

constexpr ReleaseSite kRankTable = {kDisc, 0x19D4FB8C, 24, "rank table prologue"};
constexpr ReleaseSite kRankSequence = {kDisc, 0x19D4FC58, 8, "rank report sequence"};
constexpr ReleaseSite kRankCheck = {kDisc, 0x19D50E08, 140, "rank check routine"};
// Two bytes into the little-endian word at 0x19D54664. The lower half, which holds the branch
// offset, is not written.
constexpr uint64_t kRankBranchAddress = 0x19D54666;

constexpr ReleaseSite kGateFirst = {kExe, 0x8001E41C, 12, "souls gate first routine"};
constexpr ReleaseSite kGateSecond = {kExe, 0x8001F168, 12, "souls gate second routine"};
constexpr ReleaseSite kGateThird = {kExe, kGateRoutineAddress, 88, "souls gate third routine"};
constexpr ReleaseSite kGateDisc = {kDisc, 0x19E06D78, 16, "souls gate disc routine"};

// The closing hooks: a jump to the block written after them; only the
// stock instruction is release data.
struct Hook {
    ModPatchTarget target;
    uint64_t address;
    // The full item name, site included, unlike ReleaseSite::item. It must follow any change of
    // target or address.
    const char *guard_item;
    uint32_t block;
};
// The three blocks are 12 bytes each and lie end to end from 0x80076AC0, so one that grew would
// run into the next.
constexpr Hook kHookFirst = {kExe, 0x8001E45C, "souls hook first routine guard main_exe:0x8001e45c", 0x80076AC0};
constexpr Hook kHookSecond = {kExe, 0x8001F1B4, "souls hook second routine guard main_exe:0x8001f1b4", 0x80076ACC};
constexpr Hook kHookDisc = {kDisc, 0x19E06DC0, "souls hook disc routine guard disc_user:0x19e06dc0", 0x80076AD8};

// The first number is cast to ModPatchTarget, 0 beside executable addresses and 2 beside disc
// offsets, so it must follow that enum's numbering. The third gate routine is absent because its
// threshold is changed inside its own replacement.
constexpr uint64_t kRevealValueSites[][2] = {
    {0, 0x8001E448}, {0, 0x8001F194}, {2, 0x19E06D98}, {2, 0x19E06DAC}};
constexpr uint64_t kRefightValueSites[] = {0x19D4EF28, 0x19D4EF3C};

// The blocks the closing hooks jump to, assembled from
// guest/brolt_general_foundations_souls.S: record byte 0x15A = $v1 - 4, then
// on to where the routine closed.
constexpr const char *kSoulsBlockFirst = "FCFF61241D7900085A0181A0";
constexpr const char *kSoulsBlockSecond = "FCFF61240800E0035A01A1A0";
constexpr const char *kSoulsBlockDisc = "FCFF612479E903085A0101A2";

// Looks up two items that differ only by the word "guard" in their names, both of the site's
// length. The replacement is not requested if the guard fails.
bool release_site(const ReleaseSite &site, std::vector<uint8_t> &guard, std::vector<uint8_t> &replacement,
                  std::vector<std::string> &errors)
{
    const std::string at = site_name(site.target, site.address);
    return release_bytes(kPackageId, std::string(site.item) + " guard " + at, site.length, guard, errors) &&
           release_bytes(kPackageId, std::string(site.item) + " " + at, site.length, replacement, errors);
}

// Appends only when both halves were found, so a failure adds no write for this site.
bool add_release_site(std::vector<ModResolution::Write> &writes, const ReleaseSite &site, const char *label,
                      std::vector<std::string> &errors)
{
    std::vector<uint8_t> guard, replacement;
    if (!release_site(site, guard, replacement, errors))
        return false;
    append_write(writes, site.target, site.address, std::move(guard), std::move(replacement), kPackageId, label);
    return true;
}

// Writes a single jump word. The instruction behind it is left alone and runs in the jump's delay
// slot before the block starts. The block itself comes from add_block, which must be called with
// the same hook's address.
bool add_hook(std::vector<ModResolution::Write> &writes, const Hook &hook, std::vector<std::string> &errors)
{
    std::vector<uint8_t> guard;
    if (!release_bytes(kPackageId, hook.guard_item, 4, guard, errors))
        return false;
    append_write(writes, hook.target, hook.address, std::move(guard), mips_code({mips_j(hook.block)}), kPackageId,
                 kSoulsLabel);
    return true;
}

// The guard takes its length from the decoded block and is all zeros: the block goes where the
// executable is expected to be empty.
void add_block(std::vector<ModResolution::Write> &writes, uint32_t address, const char *text)
{
    std::vector<uint8_t> block;
    decode_hex(text, block);
    std::vector<uint8_t> zeros(block.size(), 0);
    append_write(writes, kExe, address, std::move(zeros), std::move(block), kPackageId, kSoulsLabel);
}

// Looks at the package alone, not at the user's choices.
bool validate(const ModPackage &package, std::vector<std::string> &errors)
{
    if (!check_manifest_contract(package, kIdentity, errors))
        return false;
    if (!check_stock_features(package, kFeatures, errors))
        return false;
    // The manifest's default is 256 while the stock threshold is 3000, so the default is itself a
    // change and is not skipped as stock.
    const auto souls_option = [&](const char *feature_id) {
        const ModOption *option = find_option(package, feature_id, "souls");
        return option && option->type == ModOptionType::integer && option->default_value == "256" &&
               option->min == kSoulsMin && option->max == kSoulsMax;
    };
    // With exactly two options, one found under each scene feature, there is no room for an
    // unknown third.
    if (package.options.size() != 2 || !souls_option(kReveal) || !souls_option(kRefight)) {
        errors.push_back(package.id + ": trusted option inventory mismatch");
        return false;
    }
    return true;
}

// Walks all entries of the selection without asking whether they are on, so an unknown name or key
// is refused in any case. The entry meant for the player-standalone resolver passes with its
// values unread here.
bool vet(const ModPackage &package, const ModSelection &selection, std::vector<std::string> &errors)
{
    for (const auto &[feature_id, record] : selection.features) {
        if (feature_id == kReveal || feature_id == kRefight) {
            for (const auto &[key, value] : record.values)
                if (key != "souls") {
                    errors.push_back(package.id + ": selected soul feature has unknown option");
                    return false;
                }
        } else if (feature_id == kArmorC || feature_id == kArmorD || feature_id == kFirstHero ||
                   feature_id == kSecondHero) {
            if (!record.values.empty()) {
                errors.push_back(package.id + ": selected feature has no options");
                return false;
            }
        } else if (feature_id != kPlayerStandaloneEntry) {
            errors.push_back(package.id + ": unknown selected feature " + feature_id);
            return false;
        }
    }
    return true;
}

// Requires the feature to be in the selection as well as the option in the package. The parser
// writes straight into value, so callers may use it only after true.
bool integer_option(const ModPackage &package, const ModSelection &selection, const char *feature_id,
                    int64_t &value, std::vector<std::string> &errors)
{
    const ModOption *option = find_option(package, feature_id, "souls");
    if (!option || !selected(selection, feature_id)) {
        errors.push_back(package.id + "/" + feature_id + ": missing trusted integer option");
        return false;
    }
    if (!parse_decimal(option_text(selection, *option), INT32_MIN, INT32_MAX, value) || value < kSoulsMin ||
        value > kSoulsMax) {
        errors.push_back(package.id + "/" + feature_id + ": integer option is outside the trusted domain");
        return false;
    }
    return true;
}

// Needs at least one armour. Every site is the same whichever is chosen; the choice shows only in
// the two call slots.
bool add_rank_unlocks(std::vector<ModResolution::Write> &writes, bool armor_c, bool armor_d,
                      std::vector<std::string> &errors)
{
    if (!add_release_site(writes, kRankTable, kRankLabel, errors) ||
        !add_release_site(writes, kRankSequence, kRankLabel, errors) ||
        !add_release_site(writes, kRankCheck, kRankLabel, errors))
        return false;
    std::vector<uint8_t> branch_guard;
    const std::string branch_item = "rank branch upper half guard " + site_name(kDisc, kRankBranchAddress);
    if (!release_bytes(kPackageId, branch_item, 2, branch_guard, errors))
        return false;
    // Upper half 0x1800: blez $zero, always taken, the offset kept.
    append_write(writes, kDisc, kRankBranchAddress, std::move(branch_guard), {0x00, 0x18}, kPackageId, kRankLabel);

    std::vector<uint8_t> cave;
    if (!release_bytes(kPackageId, "rank cave " + site_name(kExe, kCaveAddress), 0, cave, errors))
        return false;
    // The slot copies below and the zero guard both count on this size, so it is checked before
    // either.
    if (cave.size() != kCaveBytes) {
        errors.push_back(std::string(kPackageId) + ": invalid built-in allocation");
        return false;
    }
    // Two zero words, which MIPS runs as nops: the slot of an armour not selected falls through to
    // what follows.
    const std::vector<uint8_t> nothing(8, 0);
    // jal to the award routine, $a1 = the armour (0 C, 1 D) in its delay slot.
    const std::vector<uint8_t> award_c =
        mips_code({mips_jal(kRankAwardAddress), mips_immediate(kMipsAddiu, kMipsA1, kMipsZero, 0)});
    const std::vector<uint8_t> award_d =
        mips_code({mips_jal(kRankAwardAddress), mips_immediate(kMipsAddiu, kMipsA1, kMipsZero, 1)});
    // Each slot is a call plus its delay slot, 8 bytes. The call at byte 4 returns to byte 12, the
    // start of the second slot, and that one returns to byte 20, so both armours can be awarded in
    // one pass.
    std::copy_n((armor_c ? award_c : nothing).begin(), 8, cave.begin() + 4);
    std::copy_n((armor_d ? award_d : nothing).begin(), 8, cave.begin() + 12);
    append_write(writes, kExe, kCaveAddress, std::vector<uint8_t>(kCaveBytes, 0), std::move(cave), kPackageId,
                 kRankLabel);
    return true;
}

// Both heroes' changes fall in the same 12 bytes, so two separate writes would collide; one of
// three prepared variants is written instead. The caller must pass at least one true, since false
// for both would select the second hero's variant.
bool add_defence(std::vector<ModResolution::Write> &writes, bool first, bool second, std::vector<std::string> &errors)
{
    const std::string at = site_name(kExe, kDefenceAddress);
    const char *variant = first && second ? "defence both heroes "
                          : first         ? "defence first hero "
                                          : "defence second hero ";
    std::vector<uint8_t> guard, replacement;
    if (!release_bytes(kPackageId, "defence guard " + at, 12, guard, errors) ||
        !release_bytes(kPackageId, variant + at, 12, replacement, errors))
        return false;
    append_write(writes, kExe, kDefenceAddress, std::move(guard), std::move(replacement), kPackageId, kDefenceLabel);
    return true;
}

// Writes all gates, hooks and blocks even if only one scene's threshold changed, because the gates
// are shared. The threshold sites at the end are written only for a scene that differs from stock.
bool add_souls(std::vector<ModResolution::Write> &writes, int64_t reveal, int64_t refight,
               std::vector<std::string> &errors)
{
    std::vector<uint8_t> third_guard, third;
    if (!add_release_site(writes, kGateFirst, kSoulsLabel, errors) || !add_hook(writes, kHookFirst, errors))
        return false;
    add_block(writes, kHookFirst.block, kSoulsBlockFirst);
    if (!add_release_site(writes, kGateSecond, kSoulsLabel, errors) || !add_hook(writes, kHookSecond, errors))
        return false;
    add_block(writes, kHookSecond.block, kSoulsBlockSecond);
    // Fetched without appending, unlike the other gates, because the threshold inside the
    // replacement may still have to change.
    if (!release_site(kGateThird, third_guard, third, errors))
        return false;
    // The third routine compares with the reveal threshold itself.
    if (third[kGateRoutineSoulsAt] != (kStockSouls & 0xFF) || third[kGateRoutineSoulsAt + 1] != kStockSouls >> 8) {
        // Reached when the two bytes at position 52 are not B8 0B. Storing a threshold there would
        // then overwrite something else, so the run stops, even if the reveal count is stock.
        errors.push_back(std::string(kPackageId) + ": release data damaged: souls gate third routine " +
                         site_name(kExe, kGateRoutineAddress));
        return false;
    }
    // Patched in the buffer rather than by a second write, which would overlap this routine's own.
    if (reveal != kStockSouls)
        store_half(third, kGateRoutineSoulsAt, static_cast<uint16_t>(reveal));
    append_write(writes, kExe, kGateRoutineAddress, std::move(third_guard), std::move(third), kPackageId,
                 kSoulsLabel);
    if (!add_release_site(writes, kGateDisc, kSoulsLabel, errors) || !add_hook(writes, kHookDisc, errors))
        return false;
    add_block(writes, kHookDisc.block, kSoulsBlockDisc);

    // The stock threshold is a 16-bit immediate, 3000 little-endian.
    const std::vector<uint8_t> stock = {kStockSouls & 0xFF, kStockSouls >> 8};
    // Low byte first, the same layout as stock: 256 becomes 00 01.
    const auto value = [](int64_t souls) {
        return std::vector<uint8_t>{static_cast<uint8_t>(souls), static_cast<uint8_t>(souls >> 8)};
    };
    if (reveal != kStockSouls)
        for (const auto &[target, address] : kRevealValueSites)
            append_write(writes, static_cast<ModPatchTarget>(target), address, stock, value(reveal), kPackageId,
                         kSoulsLabel);
    if (refight != kStockSouls)
        for (uint64_t address : kRefightValueSites)
            append_write(writes, kDisc, address, stock, value(refight), kPackageId, kSoulsLabel);
    return true;
}

// Starts no group before validation and vetting have both passed. Writes of an earlier group stay
// in the vector if a later one fails.
bool resolve_general_foundations(const ModPackage &package, const ModSelection &selection,
                                 const ModBuiltinResolverContext &, std::vector<ModResolution::Write> &writes,
                                 std::vector<std::string> &errors)
{
    if (!validate(package, errors) || !vet(package, selection, errors))
        return false;
    const bool armor_c = feature_selected_on(selection, kArmorC);
    const bool armor_d = feature_selected_on(selection, kArmorD);
    const bool first = feature_selected_on(selection, kFirstHero);
    const bool second = feature_selected_on(selection, kSecondHero);
    if ((armor_c || armor_d) && !add_rank_unlocks(writes, armor_c, armor_d, errors))
        return false;
    if ((first || second) && !add_defence(writes, first, second, errors))
        return false;
    // A scene whose feature is off keeps this value, so add_souls needs no separate flags.
    int64_t reveal = kStockSouls, refight = kStockSouls;
    if (feature_selected_on(selection, kReveal) && !integer_option(package, selection, kReveal, reveal, errors))
        return false;
    if (feature_selected_on(selection, kRefight) && !integer_option(package, selection, kRefight, refight, errors))
        return false;
    // Choosing 3000 for every selected scene counts as no change: the gates, hooks and blocks are
    // left out too, not just the thresholds.
    if (reveal == kStockSouls && refight == kStockSouls)
        return true;
    return add_souls(writes, reveal, refight, errors);
}

// Registration happens as a side effect of this initializer, before any selection can be resolved
// by name.
[[maybe_unused]] const bool registered =
    mod_register_builtin_resolver("brolt-general-foundations", resolve_general_foundations);

}  // namespace

}  // namespace KorvaneV4

// Has external linkage, so another unit can refer to it; in a static library, an object file is
// linked in only when something refers to one of its symbols.
extern "C" const int brolt_general_foundations_resolver_unit = 1;
