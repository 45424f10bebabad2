/* brolt_damage_rules_resolver.cpp: the builtin resolver "brolt-damage-rules"
** of the package "brolt.tweaks.damage-rules": boss health by level, the
** damage of boss Q's orb explosion, and a switch that makes boss Q
** vulnerable to normal attacks.
** Boss health lives in the boss code and data the game loads from disc
** (disc_user writes). Some bosses store each level's health whole, others a
** base byte plus per-level deltas; rewriting the base with the chosen
** level-1 health and every delta relative to it (site kinds 1 to 5) keeps
** every level's effective health equal to the choice even where the stock
** base is not the level-1 health. Site kinds:
**   kind   width  bytes written (h = chosen health at the row's level,
**                 h1 = the same boss's chosen level-1 health)
**   0 1 4    1    h
**   2        1    h - h1, modulo 256
**   3        2    h - h1, signed 16-bit little-endian
**   5        4    zero (a no-op over the stock add to the loaded health)
**   6        2    h1, little-endian
**   7        2    0xFFFF - h1, little-endian
**   8        2    (h1 + 3) / 4, little-endian
** The stock bytes of all 115 sites come from the release table as one item,
** concatenated in site-table order. */
#include <array>
#include <cstdint>

#include "game_mods/brolt_release_data.h"
#include "game_mods/brolt_resolver_support.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"

namespace KorvaneV4 {

namespace {

using namespace BroltMods;

// Builds the list of byte patches behind the package's three features, once the package and the
// user's selection have been checked against the tables below. Control enters through
// resolve_damage_rules, which a static initializer registers. It vets first, then handles the
// vulnerability switch, the orb and boss health in that order, and the first failure ends the run
// with a message in errors. Chosen healths are gathered in a table indexed by boss and level, from
// which site_bytes derives what goes to each site. Each patch pairs the bytes expected in place
// with a replacement of the same length.
constexpr const char *kPackageId = "brolt.tweaks.damage-rules";
constexpr TrustedIdentity kIdentity = {kPackageId, "1.2.0", "brolt-damage-rules"};
constexpr const char *kBossHealth = "boss_health_by_level";
constexpr const char *kOrbDamage = "boss_q_orb_explosion_damage";
constexpr const char *kVulnerable = "boss_q_vulnerable_to_normal_attacks";
constexpr std::array<const char *, 3> kFeatures = {kBossHealth, kOrbDamage, kVulnerable};
// The 61 rows of kBossOptions plus the orb's "damage" key; the switch has no option. Must change
// together with the table.
constexpr size_t kOptionCount = 62;
// An accepted health is never below this, which leaves 0 free to mean "no such level" in
// resolve_boss_health.
constexpr int64_t kHealthMin = 32;
constexpr int64_t kValueMax = 127;  // every integer of this package
// Serves twice: a choice equal to it produces no write, and its negation is the guard of the orb's
// site.
constexpr int64_t kStockOrbDamage = 4;

// Bosses and levels count from 1, so the health table is declared one larger in both dimensions
// and its row 0 and column 0 stay unused.
constexpr int kBosses = 20;
constexpr int kLevels = 4;

// One health option of the manifest and the cell of the health table it fills. Not every boss has
// four rows: boss 7 has none for level 2, and bosses 1 to 4, 9 and 20 have level 1 alone.
struct BossOption {
    uint8_t boss;
    uint8_t level;
    const char *key;
    // Compared, as decimal text, with the manifest's option. It is not a fallback for the user's
    // value, which comes from option_text.
    int64_t stock_health;
};

constexpr BossOption kBossOptions[] = {
    {1, 1, "boss_a_level_1", 32},
    {2, 1, "boss_b_level_1", 127},
    {3, 1, "boss_c_level_1", 48},
    {4, 1, "boss_d_level_1", 64},
    {5, 1, "boss_e_level_1", 32},
    {5, 2, "boss_e_level_2", 38},
    {5, 3, "boss_e_level_3", 44},
    {5, 4, "boss_e_level_4", 48},
    {6, 1, "boss_f_level_1", 48},
    {6, 2, "boss_f_level_2", 50},
    {6, 3, "boss_f_level_3", 52},
    {6, 4, "boss_f_level_4", 54},
    {7, 1, "boss_g_level_1", 48},
    {7, 3, "boss_g_level_3", 52},
    {7, 4, "boss_g_level_4", 56},
    {8, 1, "boss_h_level_1", 48},
    {8, 2, "boss_h_level_2", 48},
    {8, 3, "boss_h_level_3", 52},
    {8, 4, "boss_h_level_4", 56},
    {9, 1, "boss_i_level_1", 40},
    {10, 1, "boss_j_level_1", 56},
    {10, 2, "boss_j_level_2", 56},
    {10, 3, "boss_j_level_3", 60},
    {10, 4, "boss_j_level_4", 64},
    {11, 1, "boss_k_level_1", 32},
    {11, 2, "boss_k_level_2", 36},
    {11, 3, "boss_k_level_3", 40},
    {11, 4, "boss_k_level_4", 48},
    {12, 1, "boss_l_level_1", 48},
    {12, 2, "boss_l_level_2", 52},
    {12, 3, "boss_l_level_3", 54},
    {12, 4, "boss_l_level_4", 56},
    {13, 1, "boss_m_level_1", 48},
    {13, 2, "boss_m_level_2", 50},
    {13, 3, "boss_m_level_3", 52},
    {13, 4, "boss_m_level_4", 56},
    {14, 1, "boss_n_hidden_area_level_1", 48},
    {14, 2, "boss_n_hidden_area_level_2", 52},
    {14, 3, "boss_n_hidden_area_level_3", 56},
    {14, 4, "boss_n_hidden_area_level_4", 64},
    {15, 1, "boss_o_level_1", 50},
    {15, 2, "boss_o_level_2", 58},
    {15, 3, "boss_o_level_3", 62},
    {15, 4, "boss_o_level_4", 66},
    {16, 1, "boss_p_level_1", 120},
    {16, 2, "boss_p_level_2", 122},
    {16, 3, "boss_p_level_3", 124},
    {16, 4, "boss_p_level_4", 125},
    {17, 1, "boss_n_secret_lab_level_1", 48},
    {17, 2, "boss_n_secret_lab_level_2", 52},
    {17, 3, "boss_n_secret_lab_level_3", 56},
    {17, 4, "boss_n_secret_lab_level_4", 64},
    {18, 1, "boss_q_level_1", 52},
    {18, 2, "boss_q_level_2", 54},
    {18, 3, "boss_q_level_3", 56},
    {18, 4, "boss_q_level_4", 58},
    {19, 1, "boss_r_level_1", 48},
    {19, 2, "boss_r_level_2", 50},
    {19, 3, "boss_r_level_3", 52},
    {19, 4, "boss_r_level_4", 54},
    {20, 1, "boss_r_second_form_level_1", 127},
};
static_assert(std::size(kBossOptions) == 61);

// One place that holds a health or a number derived from it. Several sites can share a boss and
// level: boss 5 has two base bytes and two sets of four deltas, and all must be rewritten together
// or the copies would disagree.
struct BossSite {
    uint8_t boss;
    uint8_t level;
    // Selects both the width in site_width and the formula in site_bytes. Kinds 0, 1 and 4 take
    // the default branch in both, so a new kind without its own cases would be written as one byte
    // holding h.
    int32_t kind;
    uint64_t offset;  // disc_user
};

// Grouped by boss, in the order the game's data was surveyed.
constexpr BossSite kBossSites[] = {
    {1, 1, 0, 0x19C90F68},
    {3, 1, 0, 0x19CD17E0}, {3, 1, 0, 0x19CD19E8},
    {4, 1, 0, 0x19D1734C},
    {9, 1, 0, 0x19CE9374}, {9, 1, 0, 0x19DDE43C},
    {20, 1, 0, 0x19D30030},
    {2, 1, 6, 0x19CBDE28}, {2, 1, 6, 0x19CBDE44}, {2, 1, 6, 0x19CBDEE0}, {2, 1, 6, 0x19CBE0B8},
    {2, 1, 6, 0x19CBE160}, {2, 1, 6, 0x19CBBC3C}, {2, 1, 7, 0x19CBBC34}, {2, 1, 8, 0x19CBB318},
    {2, 1, 8, 0x19CBB32C},
    {7, 1, 0, 0x19CBFEE8}, {7, 1, 0, 0x19DD0E94}, {7, 3, 0, 0x19CBFF00}, {7, 3, 0, 0x19DD0EAC},
    {7, 4, 0, 0x19CBFF10}, {7, 4, 0, 0x19DD0EBC},
    {14, 1, 0, 0x19DF7B9C}, {14, 2, 0, 0x19DF7BD0}, {14, 3, 0, 0x19DF7BDC}, {14, 4, 0, 0x19DF7BD8},
    {17, 1, 0, 0x19D79F1C}, {17, 2, 0, 0x19D79F50}, {17, 3, 0, 0x19D79F5C}, {17, 4, 0, 0x19D79F58},
    {5, 1, 1, 0x19CA31BC}, {5, 1, 1, 0x19DC3ADC},
    {5, 1, 2, 0x19C9D0AC}, {5, 2, 2, 0x19C9D0AD}, {5, 3, 2, 0x19C9D0AE}, {5, 4, 2, 0x19C9D0AF},
    {5, 1, 2, 0x19DC3808}, {5, 2, 2, 0x19DC3809}, {5, 3, 2, 0x19DC380A}, {5, 4, 2, 0x19DC380B},
    {6, 1, 1, 0x19CB4B6C}, {6, 1, 1, 0x19DCBF24},
    {6, 1, 2, 0x19CAC2CC}, {6, 2, 2, 0x19CAC2CD}, {6, 3, 2, 0x19CAC2CE}, {6, 4, 2, 0x19CAC2CF},
    {6, 1, 2, 0x19DCB004}, {6, 2, 2, 0x19DCB005}, {6, 3, 2, 0x19DCB006}, {6, 4, 2, 0x19DCB007},
    {8, 1, 1, 0x19CDA5DC}, {8, 1, 1, 0x19DD78EC},
    {8, 1, 2, 0x19CCFA0C}, {8, 2, 2, 0x19CCFA0D}, {8, 3, 2, 0x19CCFA0E}, {8, 4, 2, 0x19CCFA0F},
    {8, 1, 2, 0x19DD5004}, {8, 2, 2, 0x19DD5005}, {8, 3, 2, 0x19DD5006}, {8, 4, 2, 0x19DD5007},
    {10, 1, 1, 0x19CF47AC}, {10, 1, 1, 0x19DDFC48},
    {10, 1, 2, 0x19CED860}, {10, 2, 2, 0x19CED861}, {10, 3, 2, 0x19CED862}, {10, 4, 2, 0x19CED863},
    {10, 1, 2, 0x19DDF804}, {10, 2, 2, 0x19DDF805}, {10, 3, 2, 0x19DDF806}, {10, 4, 2, 0x19DDF807},
    {11, 1, 1, 0x19D070C8}, {11, 1, 1, 0x19DE5CD0},
    {11, 1, 2, 0x19CFB5C8}, {11, 2, 2, 0x19CFB5C9}, {11, 3, 2, 0x19CFB5CA}, {11, 4, 2, 0x19CFB5CB},
    {11, 1, 2, 0x19DE4824}, {11, 2, 2, 0x19DE4825}, {11, 3, 2, 0x19DE4826}, {11, 4, 2, 0x19DE4827},
    {12, 1, 1, 0x19D1B728}, {12, 1, 1, 0x19DEC4B4},
    {12, 1, 2, 0x19D0EB30}, {12, 2, 2, 0x19D0EB31}, {12, 3, 2, 0x19D0EB32}, {12, 4, 2, 0x19D0EB33},
    {12, 1, 2, 0x19DEB95C}, {12, 2, 2, 0x19DEB95D}, {12, 3, 2, 0x19DEB95E}, {12, 4, 2, 0x19DEB95F},
    {13, 1, 1, 0x19DF29D4},
    {13, 1, 2, 0x19DF2804}, {13, 2, 2, 0x19DF2805}, {13, 3, 2, 0x19DF2806}, {13, 4, 2, 0x19DF2807},
    {18, 1, 1, 0x19D88C30},
    {18, 1, 2, 0x19D83058}, {18, 2, 2, 0x19D83059}, {18, 3, 2, 0x19D8305A}, {18, 4, 2, 0x19D8305B},
    {19, 1, 1, 0x19D2C948},
    {19, 1, 2, 0x19D29004}, {19, 2, 2, 0x19D29005}, {19, 3, 2, 0x19D29006}, {19, 4, 2, 0x19D29007},
    {15, 1, 1, 0x19DFF984},
    {15, 1, 3, 0x19DFF804}, {15, 2, 3, 0x19DFF806}, {15, 3, 3, 0x19DFF808}, {15, 4, 3, 0x19DFF80A},
    {16, 1, 4, 0x19D6B260}, {16, 1, 5, 0x19D6B284},
    {16, 2, 2, 0x19D6B29C}, {16, 3, 2, 0x19D6B2B4}, {16, 4, 2, 0x19D6B2C0},
};
// Adding, removing or moving a row also changes the layout of the guard item, which
// resolve_boss_health slices in this order.
static_assert(std::size(kBossSites) == 115);

constexpr const char *kSiteGuardsItem = "boss health site guards";

// Vulnerability switch: the hook in the boss's damage routine (loaded from
// disc), the branch in the executable made unconditional, and the cave in a
// zero-filled area of the executable.
constexpr uint64_t kHookOffset = 0x19D88D64;
// The hook ends at 0x19D88D83, ahead of the orb's halfword at 0x19D88DA4, so the switch and the
// orb damage can both be on without overlapping writes.
constexpr size_t kHookBytes = 32;
constexpr const char *kHookGuardItem = "vulnerability hook guard disc_user:0x19d88d64";
constexpr const char *kHookItem = "vulnerability hook disc_user:0x19d88d64";
constexpr uint64_t kBranchAddress = 0x80031904;
// 28 bytes past kBranchAddress and in the same 256 MB region, as a MIPS j needs: it encodes 26
// bits of word address and takes the top four bits from where it stands.
constexpr uint32_t kBranchTarget = 0x80031920;
constexpr const char *kBranchGuardItem = "vulnerability branch guard main_exe:0x80031904";
constexpr uint64_t kCaveAddress = 0x8007A234;
constexpr size_t kCaveBytes = 40;
constexpr const char *kCaveItem = "vulnerability cave main_exe:0x8007a234";

// The orb's damage is stored negated, signed 16-bit little-endian.
constexpr uint64_t kOrbOffset = 0x19D88DA4;

// Must agree with the length site_bytes returns for the same kind, because the guard is cut to
// this width. Over the whole table it adds up to 131 bytes: 101 sites of one byte, 13 of two and
// one of four.
size_t site_width(int32_t kind)
{
    switch (kind) {
    case 3:
    case 6:
    case 7:
    case 8:
        return 2;
    case 5:
        return 4;
    default:
        return 1;
    }
}

// Keeps the low 16 bits, low byte first, so a negative value comes out in two's complement: -4
// gives FC FF, 127 gives 7F 00.
std::vector<uint8_t> little_endian_half(int64_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// Expects a filled table whose levels ascend. If boss 5 is given 40, 45, 50 and 60, its kind 1
// sites get 40 and its kind 2 sites 0, 5, 10 and 20, so level 4 ends at 40 + 20 = 60.
std::vector<uint8_t> site_bytes(const BossSite &site, const int64_t (&health)[kBosses + 1][kLevels + 1])
{
    const int64_t h = health[site.boss][site.level];
    // Every boss has a level-1 option, so this is a real choice and never the 0 of an absent
    // level.
    const int64_t h1 = health[site.boss][1];
    switch (site.kind) {
    // The ascending check keeps this delta between 0 and 127 - 32 = 95, so one byte holds it. A
    // level-1 row always yields 0.
    case 2:
        return {static_cast<uint8_t>(h - h1)};
    case 3:
        return little_endian_half(h - h1);
    case 5:
        return {0, 0, 0, 0};
    case 6:
        return little_endian_half(h1);
    // For 127 this is 0xFF80, stored as 80 FF: the 16-bit complement of h1.
    case 7:
        return little_endian_half(0xFFFF - h1);
    // Adding 3 makes the integer division round up: 124 gives 31, while 125 and 127 both give 32.
    case 8:
        return little_endian_half((h1 + 3) / 4);
    default:
        return {static_cast<uint8_t>(h)};
    }
}

// Reads one integer of this package: at least `min`, at most 127.
bool integer(const ModPackage &package, const ModSelection &selection, const std::string &feature_id,
             const std::string &key, int64_t min, int64_t &value, std::vector<std::string> &errors)
{
    const ModOption *option = find_option(package, feature_id, key);
    if (!option) {
        errors.push_back(package.id + "/" + feature_id + ": missing trusted integer option " + key);
        return false;
    }
    // Parsed into a local so that value changes only after the range check has passed. The parser
    // is given the full 64-bit range, which leaves the package's limits to the comparison: 128
    // parses, then fails against kValueMax.
    int64_t parsed = 0;
    if (!parse_decimal(option_text(selection, *option), INT64_MIN, INT64_MAX, parsed) || parsed < min ||
        parsed > kValueMax) {
        errors.push_back(package.id + "/" + feature_id + ": integer option outside trusted source range");
        return false;
    }
    value = parsed;
    return true;
}

// Called for each row during vetting, even with boss health off, and again just before that row's
// value is read.
bool boss_option_matches(const ModPackage &package, const BossOption &row)
{
    return integer_option_matches(package, kBossHealth, row.key, std::to_string(row.stock_health), kHealthMin,
                                  kValueMax, 1);
}

// Callback for vet_selection. The vulnerability switch gets false for every key, since it takes no
// option.
bool known_key(const std::string &feature_id, const std::string &key)
{
    if (feature_id == kOrbDamage)
        return key == "damage";
    if (feature_id == kBossHealth)
        for (const BossOption &row : kBossOptions)
            if (key == row.key)
                return true;
    return false;
}

// Goes from the package to the selection: identity, features and options must match the tables
// before known_key is used to judge what the user selected. Options are checked whether or not
// their feature is on.
bool check_inventory_and_selection(const ModPackage &package, const ModSelection &selection,
                                   std::vector<std::string> &errors)
{
    if (!check_manifest_contract(package, kIdentity, errors) || !check_features_disabled(package, errors) ||
        !check_feature_inventory(package, kFeatures, kOptionCount, errors))
        return false;
    // The text "4" must stay equal to kStockOrbDamage, which resolve_damage_rules compares with
    // the choice.
    if (!integer_option_matches(package, kOrbDamage, "damage", "4", 1, kValueMax, 1)) {
        errors.push_back(package.id + ": trusted option inventory mismatch");
        return false;
    }
    for (const BossOption &row : kBossOptions) {
        if (!boss_option_matches(package, row)) {
            errors.push_back(package.id + ": trusted boss-health option mismatch");
            return false;
        }
    }
    return vet_selection(package, selection, kFeatures, known_key, false, errors);
}

// Fetches all four release items before the first append, so a missing item leaves writes as it
// was. The three writes work as a set.
bool add_vulnerability_writes(std::vector<ModResolution::Write> &writes, std::vector<std::string> &errors)
{
    std::vector<uint8_t> hook_guard, hook, branch_guard, cave;
    if (!release_bytes(kPackageId, kHookGuardItem, kHookBytes, hook_guard, errors) ||
        !release_bytes(kPackageId, kHookItem, kHookBytes, hook, errors) ||
        !release_bytes(kPackageId, kBranchGuardItem, 4, branch_guard, errors) ||
        !release_bytes(kPackageId, kCaveItem, kCaveBytes, cave, errors))
        return false;
    // Only the branch word is replaced. The instruction after it stays and still runs, as the
    // delay slot of the jump.
    std::vector<uint8_t> jump(4);
    store_word(jump, 0, mips_j(kBranchTarget));
    append_write(writes, ModPatchTarget::disc_user, kHookOffset, std::move(hook_guard), std::move(hook),
                 kPackageId, kVulnerable);
    append_write(writes, ModPatchTarget::main_exe, kBranchAddress, std::move(branch_guard), std::move(jump),
                 kPackageId, kVulnerable);
    // The guard is all zeros because the cave goes into an area expected to be empty.
    append_write(writes, ModPatchTarget::main_exe, kCaveAddress, std::vector<uint8_t>(kCaveBytes, 0),
                 std::move(cave), kPackageId, kVulnerable);
    return true;
}

// With the feature off this succeeds and adds nothing. With it on, no site is skipped for
// equalling its stock value, because bases and deltas are right only as a set.
bool resolve_boss_health(const ModPackage &package, const ModSelection &selection,
                         std::vector<ModResolution::Write> &writes, std::vector<std::string> &errors)
{
    if (!feature_selected_on(selection, kBossHealth))
        return true;
    // Starts at zero so that a level without an option can be told apart from a chosen health
    // below.
    int64_t health[kBosses + 1][kLevels + 1] = {};
    for (const BossOption &row : kBossOptions) {
        if (!boss_option_matches(package, row)) {
            errors.push_back(package.id + ": trusted boss-health option inventory mismatch");
            return false;
        }
        if (!integer(package, selection, kBossHealth, row.key, kHealthMin, health[row.boss][row.level], errors))
            return false;
    }
    for (int boss = 1; boss <= kBosses; boss++) {
        const int64_t *h = health[boss];
        // Stays true for a boss that has level 1 alone, as there is nothing to compare.
        bool ascends = true;
        // A boss with level 2 has all four levels; one without it but with level 3 is boss 7,
        // where 48, 52, 56 passes and 48, 60, 56 fails. Equal neighbours pass, as boss 8's stock
        // 48, 48, 52, 56 needs.
        if (h[2] != 0)
            ascends = h[1] <= h[2] && h[2] <= h[3] && h[3] <= h[4];
        else if (h[3] != 0)
            ascends = h[1] <= h[3] && h[3] <= h[4];
        if (!ascends) {
            errors.push_back(package.id + "/" + kBossHealth + ": boss health values must ascend");
            return false;
        }
    }
    std::vector<uint8_t> guards;
    size_t guard_bytes = 0;
    for (const BossSite &site : kBossSites)
        guard_bytes += site_width(site.kind);
    if (!release_bytes(kPackageId, kSiteGuardsItem, guard_bytes, guards, errors))
        return false;
    // Running position in the joined guards. The first seven sites take one byte each, so the
    // eighth, two bytes wide, is cut from positions 7 and 8.
    size_t at = 0;
    for (const BossSite &site : kBossSites) {
        const size_t width = site_width(site.kind);
        std::vector<uint8_t> guard(guards.begin() + static_cast<ptrdiff_t>(at),
                                   guards.begin() + static_cast<ptrdiff_t>(at + width));
        at += width;
        append_write(writes, ModPatchTarget::disc_user, site.offset, std::move(guard), site_bytes(site, health),
                     kPackageId, kBossHealth);
    }
    return true;
}

// Vetting must come first, since the later steps rely on the options being present and in range.
// If a later step fails, writes appended before it stay in the vector, so the list is complete
// only when this returns true.
bool resolve_damage_rules(const ModPackage &package, const ModSelection &selection,
                          const ModBuiltinResolverContext &, std::vector<ModResolution::Write> &writes,
                          std::vector<std::string> &errors)
{
    if (!check_inventory_and_selection(package, selection, errors))
        return false;
    if (feature_selected_on(selection, kVulnerable) && !add_vulnerability_writes(writes, errors))
        return false;
    if (feature_selected_on(selection, kOrbDamage)) {
        int64_t damage = 0;
        if (!integer(package, selection, kOrbDamage, "damage", 1, damage, errors))
            return false;
        // A choice of 10 writes F6 FF over the guard FC FF; a choice of 4 writes nothing.
        if (damage != kStockOrbDamage)
            append_write(writes, ModPatchTarget::disc_user, kOrbOffset, little_endian_half(-kStockOrbDamage),
                         little_endian_half(-damage), kPackageId, kOrbDamage);
    }
    return resolve_boss_health(package, selection, writes, errors);
}

// The initializer makes the call during static initialization. The name must equal the last string
// of kIdentity.
[[maybe_unused]] const bool registered = mod_register_builtin_resolver("brolt-damage-rules", resolve_damage_rules);

}  // namespace

}  // namespace KorvaneV4

// Without extern, a const at namespace scope would have internal linkage and other units could not
// refer to it.
extern "C" const int brolt_damage_rules_resolver_unit = 1;
