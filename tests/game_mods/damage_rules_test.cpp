/* The damage-rules resolver over a synthetic release table: boss health by
** level with every site kind, the orb damage, the vulnerability switch, and
** the contract checks of its 62 options. */
#include <gtest/gtest.h>

#include <set>

#include "game_mods_fixture.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPatchTarget;
using KorvaneV4::ModResolution;

// Checks the damage-rules resolver through three features: boss health, orb damage and the
// vulnerability switch. The health tests compare the writes with literal bytes at chosen addresses
// and then, one by one, with a second copy of the site table built by health_sites(). The order of
// that table matters, because both the writes and the synthetic guards are matched by index. The
// remaining tests pin the orb and switch writes and the messages for bad values, changed manifests
// and damaged release items.
constexpr const char *kHealth = "boss_health_by_level";
constexpr const char *kOrb = "boss_q_orb_explosion_damage";
constexpr const char *kVulnerable = "boss_q_vulnerable_to_normal_attacks";

// Supplies the resolver name and, unless a test passes its own, the unchanged manifest. Results
// are read by address through at() and written().
class DamageRulesTest : public GameModsTest {
protected:
    bool run(const KorvaneV4::ModSelection &choice) { return run(damage_rules_manifest(), choice); }
    bool run(const ManifestBuilder &builder, const KorvaneV4::ModSelection &choice)
    {
        return resolve("brolt-damage-rules", read(builder), choice);
    }
    const ModResolution::Write *at(uint64_t address) const { return write_at(writes_, address); }
    std::string written(uint64_t address) const
    {
        // A site without a write gives the text "no write", so a comparison with hex bytes fails
        // with a readable message and no null pointer is followed.
        const ModResolution::Write *write = at(address);
        return write ? hex(write->replacement) : "no write";
    }
};

TEST_F(DamageRulesTest, StockBossHealthRewritesEverySiteInTableOrder)
{
    // No values are given, so every health comes from the manifest's defaults. The sites are still
    // written, including those of bosses whose health does not change.
    ASSERT_TRUE(run(selection({{kHealth}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 115u);
    size_t widths_total = 0;
    for (size_t i = 0; i < writes_.size(); i++) {
        const ModResolution::Write &write = writes_[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(write.target, ModPatchTarget::disc_user);
        EXPECT_EQ(write.feature_id, kHealth);
        EXPECT_EQ(write.package_id, "brolt.tweaks.damage-rules");
        // The guard is asked for by the site's index and width, so a write that is out of place
        // fails here even if its replacement is right.
        EXPECT_EQ(write.expected, synthetic_site_guard(i, write.expected.size()));
        EXPECT_EQ(write.replacement.size(), write.expected.size());
        widths_total += write.expected.size();
    }
    // Table order is not address order: the last write, for boss 16, lies below the boss 15 sites
    // that come before it.
    EXPECT_EQ(writes_.front().address, 0x19C90F68u);
    EXPECT_EQ(writes_.back().address, 0x19D6B2C0u);
    // The 115 sites take one byte each, except for 13 two-byte sites (kinds 3, 6, 7 and 8) and one
    // four-byte site (kind 5): 115 + 13 + 3 = 131.
    EXPECT_EQ(widths_total, 131u);

    // Boss 15: base 50 (kind 1), level deltas as signed 16-bit (kind 3).
    EXPECT_EQ(written(0x19DFF984), "32");
    // Deltas count from level 1 and not from the level before. Little-endian 0, 8, 12 and 16 on
    // the base of 50 make 50, 58, 62 and 66.
    EXPECT_EQ(written(0x19DFF804), "0000");
    EXPECT_EQ(written(0x19DFF806), "0800");
    EXPECT_EQ(written(0x19DFF808), "0C00");
    EXPECT_EQ(written(0x19DFF80A), "1000");
    // Boss 16: base 120 (kind 4), the add made a no-op (kind 5), deltas.
    EXPECT_EQ(written(0x19D6B260), "78");
    // A zero word is the MIPS no-op. Levels 2 to 4 then hold 2, 4 and 5 above the base of 120,
    // that is 122, 124 and 125.
    EXPECT_EQ(written(0x19D6B284), "00000000");
    EXPECT_EQ(written(0x19D6B29C), "02");
    EXPECT_EQ(written(0x19D6B2B4), "04");
    EXPECT_EQ(written(0x19D6B2C0), "05");
    // Boss 2 at 127: kinds 6, 7 and 8.
    for (uint64_t site : {0x19CBDE28, 0x19CBDE44, 0x19CBDEE0, 0x19CBE0B8, 0x19CBE160, 0x19CBBC3C})
        EXPECT_EQ(written(site), "7F00") << std::hex << site;
    // Kind 7 stores 0xFFFF minus the health: 0xFFFF - 127 = 0xFF80, written low byte first. Kind 8
    // stores a quarter of the health rounded up: (127 + 3) / 4 = 32 = 0x20.
    EXPECT_EQ(written(0x19CBBC34), "80FF");
    EXPECT_EQ(written(0x19CBB318), "2000");
    EXPECT_EQ(written(0x19CBB32C), "2000");
    // Boss 7 has no level 2; its level 4 sites carry 56.
    EXPECT_EQ(written(0x19CBFF10), "38");
    EXPECT_EQ(written(0x19DD0EBC), "38");
}

TEST_F(DamageRulesTest, ChosenHealthsReachBasesDeltasAndWholeValues)
{
    // Options left out keep their defaults and still enter the sums: boss_p gets only a new level
    // 1, so its level 2 delta is the default 122 minus 32. The prefixes stand for boss numbers,
    // here boss_b for 2, boss_e for 5 and boss_p for 16.
    const auto chosen = selection({{kHealth,
                                    true,
                                    {{"boss_e_level_1", "40"},
                                     {"boss_e_level_2", "41"},
                                     {"boss_e_level_3", "60"},
                                     {"boss_e_level_4", "127"},
                                     {"boss_b_level_1", "33"},
                                     {"boss_p_level_1", "32"}}}});
    ASSERT_TRUE(run(chosen)) << errors_text();
    EXPECT_EQ(written(0x19CA31BC), "28");  // boss 5 base: 40
    EXPECT_EQ(written(0x19C9D0AC), "00");
    EXPECT_EQ(written(0x19C9D0AD), "01");
    EXPECT_EQ(written(0x19C9D0AE), "14");
    // The fourth byte of the second delta run, which starts at 0x19DC3808; the first run at
    // 0x19C9D0AC gets the same four values.
    EXPECT_EQ(written(0x19DC380B), "57");  // 127 - 40
    EXPECT_EQ(written(0x19CBBC34), "DEFF");  // 0xFFFF - 33
    EXPECT_EQ(written(0x19CBB318), "0900");  // (33 + 3) / 4
    EXPECT_EQ(written(0x19D6B29C), "5A");    // 122 - 32
}

// The 115 boss-health sites as the table of the damage rules lists them:
// boss, level, kind and disc offset, in table order. A run of kind 2 is one
// byte per level from level 1, a run of kind 3 two bytes per level.
struct HealthSite {
    // The kind selects the stored form. Kinds 0, 1 and 4 hold the health in one byte, 2 and 3 the
    // difference from level 1 in one or two bytes, 5 a zero word whatever the health, 6 the health
    // in two bytes, 7 0xFFFF minus it and 8 its rounded-up quarter.
    int boss, level, kind;
    uint64_t offset;
};

// Rebuilds the expected table in code, apart from the resolver's own. The order of the calls below
// is part of the expectation, so a site added to the resolver must be inserted here at the same
// place.
std::vector<HealthSite> health_sites(void)
{
    std::vector<HealthSite> sites;
    // Adds sites that share boss, level and kind, in the order the offsets are given.
    const auto one = [&](int boss, int level, int kind, std::initializer_list<uint64_t> offsets) {
        for (uint64_t offset : offsets)
            sites.push_back({boss, level, kind, offset});
    };
    // Adds a run for levels 1 to 4 with `stride` bytes between them. Boss 15 starts at 0x19DFF804
    // with stride 2, so level 4 is at 0x19DFF80A. The level 1 entry is a site too, although its
    // delta is zero.
    const auto levels = [&](int boss, int kind, uint64_t first, uint64_t stride) {
        for (int level = 1; level <= 4; level++)
            sites.push_back({boss, level, kind, first + stride * static_cast<uint64_t>(level - 1)});
    };
    one(1, 1, 0, {0x19C90F68});
    one(3, 1, 0, {0x19CD17E0, 0x19CD19E8});
    one(4, 1, 0, {0x19D1734C});
    one(9, 1, 0, {0x19CE9374, 0x19DDE43C});
    one(20, 1, 0, {0x19D30030});
    one(2, 1, 6, {0x19CBDE28, 0x19CBDE44, 0x19CBDEE0, 0x19CBE0B8, 0x19CBE160, 0x19CBBC3C});
    one(2, 1, 7, {0x19CBBC34});
    one(2, 1, 8, {0x19CBB318, 0x19CBB32C});
    one(7, 1, 0, {0x19CBFEE8, 0x19DD0E94});
    one(7, 3, 0, {0x19CBFF00, 0x19DD0EAC});
    one(7, 4, 0, {0x19CBFF10, 0x19DD0EBC});
    one(14, 1, 0, {0x19DF7B9C});
    one(14, 2, 0, {0x19DF7BD0});
    one(14, 3, 0, {0x19DF7BDC});
    // Level 4 lies four bytes below level 3 here, and likewise for boss 17, so these offsets
    // cannot be derived from the level.
    one(14, 4, 0, {0x19DF7BD8});
    one(17, 1, 0, {0x19D79F1C});
    one(17, 2, 0, {0x19D79F50});
    one(17, 3, 0, {0x19D79F5C});
    one(17, 4, 0, {0x19D79F58});
    struct BaseAndDeltas {
        int boss;
        std::vector<uint64_t> bases, deltas;
    };
    const BaseAndDeltas bosses[] = {
        {5, {0x19CA31BC, 0x19DC3ADC}, {0x19C9D0AC, 0x19DC3808}},
        {6, {0x19CB4B6C, 0x19DCBF24}, {0x19CAC2CC, 0x19DCB004}},
        {8, {0x19CDA5DC, 0x19DD78EC}, {0x19CCFA0C, 0x19DD5004}},
        {10, {0x19CF47AC, 0x19DDFC48}, {0x19CED860, 0x19DDF804}},
        {11, {0x19D070C8, 0x19DE5CD0}, {0x19CFB5C8, 0x19DE4824}},
        {12, {0x19D1B728, 0x19DEC4B4}, {0x19D0EB30, 0x19DEB95C}},
        {13, {0x19DF29D4}, {0x19DF2804}},
        {18, {0x19D88C30}, {0x19D83058}},
        {19, {0x19D2C948}, {0x19D29004}},
    };
    // For each boss all the bases come first and then all the delta runs, not each base followed
    // by its run.
    for (const BaseAndDeltas &boss : bosses) {
        for (uint64_t base : boss.bases)
            one(boss.boss, 1, 1, {base});
        for (uint64_t first : boss.deltas)
            levels(boss.boss, 2, first, 1);
    }
    one(15, 1, 1, {0x19DFF984});
    levels(15, 3, 0x19DFF804, 2);
    one(16, 1, 4, {0x19D6B260});
    one(16, 1, 5, {0x19D6B284});
    // Boss 16 has separate delta sites and none for level 1, so they are listed singly and not
    // through levels().
    one(16, 2, 2, {0x19D6B29C});
    one(16, 3, 2, {0x19D6B2B4});
    one(16, 4, 2, {0x19D6B2C0});
    return sites;
}

TEST_F(DamageRulesTest, EveryHealthSiteHasItsOffsetKindWidthAndPlaceInTheTable)
{
    // Healths that tell every boss and level apart, deltas included: level L
    // of boss b is 32 + b + (L - 1) * b.
    const char *prefixes[] = {"",       "boss_a", "boss_b", "boss_c", "boss_d", "boss_e", "boss_f",
                              "boss_g", "boss_h", "boss_i", "boss_j", "boss_k", "boss_l", "boss_m",
                              "boss_n_hidden_area", "boss_o", "boss_p", "boss_n_secret_lab", "boss_q", "boss_r",
                              "boss_r_second_form"};
    // Each level adds the boss number again, so the values ascend as the resolver demands. They
    // run from 33 for boss 1 to 32 + 19 + 3 * 19 = 108 for boss 19, inside the accepted 32 to 127.
    const auto health = [](int boss, int level) { return 32 + boss + (level - 1) * boss; };
    const std::set<int> one_level = {1, 2, 3, 4, 9, 20};
    std::map<std::string, std::string> values;
    for (int boss = 1; boss <= 20; boss++)
        for (int level = 1; level <= (one_level.count(boss) ? 1 : 4); level++)
            if (!(boss == 7 && level == 2))
                values[std::string(prefixes[boss]) + "_level_" + std::to_string(level)] =
                    std::to_string(health(boss, level));
    // Fourteen bosses with four levels and six with one make 62; boss 7 lacks level 2, which
    // leaves 61. A missing entry would quietly fall back to its default, hence the count.
    ASSERT_EQ(values.size(), 61u);
    ASSERT_TRUE(run(selection({{kHealth, true, values}}))) << errors_text();

    const std::vector<HealthSite> sites = health_sites();
    ASSERT_EQ(sites.size(), 115u);
    ASSERT_EQ(writes_.size(), sites.size());
    for (size_t i = 0; i < sites.size(); i++) {
        const HealthSite &site = sites[i];
        SCOPED_TRACE("site " + std::to_string(i) + ": boss " + std::to_string(site.boss) + " level " +
                     std::to_string(site.level) + " kind " + std::to_string(site.kind));
        // h is the health of the site's own level and h1 that of level 1, from which deltas are
        // taken. Boss 15 at level 2 has 62 and 47, so its kind 3 site gets 15 as 0F 00.
        const int h = health(site.boss, site.level), h1 = health(site.boss, 1);
        Bytes want;
        switch (site.kind) {
        case 0:
        case 1:
        case 4:
            want = {static_cast<uint8_t>(h)};
            break;
        case 2:
            want = {static_cast<uint8_t>(h - h1)};
            break;
        case 3:
            want = {static_cast<uint8_t>(h - h1), static_cast<uint8_t>((h - h1) >> 8)};
            break;
        case 5:
            want = Bytes(4, 0);
            break;
        case 6:
            want = {static_cast<uint8_t>(h1), 0};
            break;
        case 7:
            // Boss 2 has 34 here: 0xFFFF - 34 = 0xFFDD, written as DD FF.
            want = {static_cast<uint8_t>(0xFFFF - h1), static_cast<uint8_t>((0xFFFF - h1) >> 8)};
            break;
        case 8:
            // Adding 3 before the integer division rounds up: for 34 it is 37 / 4 = 9, where 34 /
            // 4 would give 8.
            want = {static_cast<uint8_t>((h1 + 3) / 4), 0};
            break;
        }
        const ModResolution::Write &write = writes_[i];
        EXPECT_EQ(write.target, ModPatchTarget::disc_user);
        EXPECT_EQ(write.address, site.offset) << std::hex << write.address << " for " << site.offset;
        EXPECT_EQ(hex(write.replacement), hex(want));
        // The width comes from the expected bytes and not from the write itself, so a site of the
        // wrong width fails on its guard as well.
        EXPECT_EQ(write.expected, synthetic_site_guard(i, want.size()));
        EXPECT_EQ(write.feature_id, kHealth);
    }
}

TEST_F(DamageRulesTest, RefusesHealthOutsideTheRangeOrOutOfOrder)
{
    // Single values must be plain decimals from 32 to 127. The range is checked before the order,
    // so 31 for boss_e level 2 gives the range message although it would also break the order.
    // Values not given are the defaults: 47 for boss_g level 3 falls below the default of level 1,
    // and 51 for level 4 below that of level 3.
    struct Case {
        std::map<std::string, std::string> values;
        std::string message;
    } cases[] = {
        {{{"boss_a_level_1", "31"}}, "integer option outside trusted source range"},
        {{{"boss_a_level_1", "128"}}, "integer option outside trusted source range"},
        {{{"boss_a_level_1", "+40"}}, "integer option outside trusted source range"},
        {{{"boss_e_level_2", "31"}}, "integer option outside trusted source range"},
        {{{"boss_e_level_1", "40"}, {"boss_e_level_2", "39"}}, "boss health values must ascend"},
        {{{"boss_e_level_4", "43"}}, "boss health values must ascend"},
        {{{"boss_g_level_3", "47"}}, "boss health values must ascend"},
        {{{"boss_g_level_4", "51"}}, "boss health values must ascend"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.values.begin()->first + "=" + c.values.begin()->second);
        errors_.clear();
        writes_.clear();
        EXPECT_FALSE(run(selection({{kHealth, true, c.values}})));
        EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules/boss_health_by_level: " + c.message);
    }
    // Boss 7 has no level 2: only level 1 <= level 3 <= level 4 is checked.
    errors_.clear();
    writes_.clear();
    // Equal neighbours are accepted, so ascending here means not falling: 52, 52 and the default
    // 56 for level 4.
    EXPECT_TRUE(run(selection({{kHealth, true, {{"boss_g_level_1", "52"}, {"boss_g_level_3", "52"}}}})))
        << errors_text();
}

TEST_F(DamageRulesTest, OrbDamageIsWrittenNegatedOnlyWhenChanged)
{
    // 4 is the stock damage, so the run succeeds without a write.
    ASSERT_TRUE(run(selection({{kOrb, true, {{"damage", "4"}}}}))) << errors_text();
    EXPECT_TRUE(writes_.empty());
    ASSERT_TRUE(run(selection({{kOrb, true, {{"damage", "10"}}}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].target, ModPatchTarget::disc_user);
    EXPECT_EQ(writes_[0].address, 0x19D88DA4u);
    // The game's value is a negative 16-bit number, low byte first: -4 is 0xFFFC, stored as FC FF,
    // and -10 is 0xFFF6, stored as F6 FF.
    EXPECT_EQ(hex(writes_[0].expected), "FCFF");
    EXPECT_EQ(hex(writes_[0].replacement), "F6FF");
    EXPECT_EQ(writes_[0].feature_id, kOrb);

    writes_.clear();
    // The lower limit is 1, so damage cannot be turned off with 0.
    EXPECT_FALSE(run(selection({{kOrb, true, {{"damage", "0"}}}})));
    EXPECT_EQ(errors_text(),
              "brolt.tweaks.damage-rules/boss_q_orb_explosion_damage: integer option outside trusted source range");
}

TEST_F(DamageRulesTest, VulnerabilitySwitchWritesHookJumpAndCave)
{
    // One switch spans two targets: the hook goes into the disc data, the jump and the cave into
    // the executable.
    ASSERT_TRUE(run(selection({{kVulnerable}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 3u);
    EXPECT_EQ(writes_[0].target, ModPatchTarget::disc_user);
    EXPECT_EQ(writes_[0].address, 0x19D88D64u);
    EXPECT_EQ(writes_[0].expected, synthetic_hook_guard());
    EXPECT_EQ(writes_[0].replacement, synthetic_hook());
    EXPECT_EQ(writes_[1].target, ModPatchTarget::main_exe);
    EXPECT_EQ(writes_[1].address, 0x80031904u);
    EXPECT_EQ(writes_[1].expected, synthetic_branch_guard());
    // A j instruction holds the word index of its target: 0x31920 / 4 = 0xC648, which with the
    // opcode makes 0x0800C648. The top four address bits come from the program counter.
    EXPECT_EQ(hex(writes_[1].replacement), "48C60008");  // j 0x80031920
    EXPECT_EQ(writes_[2].target, ModPatchTarget::main_exe);
    EXPECT_EQ(writes_[2].address, 0x8007A234u);
    // The cave's 40 bytes are expected to be zero, so the code is only placed where nothing else
    // has been put.
    EXPECT_EQ(writes_[2].expected, Bytes(40, 0));
    EXPECT_EQ(writes_[2].replacement, synthetic_cave());
    for (const ModResolution::Write &write : writes_)
        EXPECT_EQ(write.feature_id, kVulnerable);
}

TEST_F(DamageRulesTest, RefusesUnknownKeysAndAChangedInventory)
{
    // The key damage exists, but under the orb feature; keys are checked against the feature they
    // are given for.
    EXPECT_FALSE(run(selection({{kHealth, true, {{"damage", "10"}}}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: unknown trusted option damage");
    errors_.clear();
    EXPECT_FALSE(run(selection({{kVulnerable, true, {{"on", "true"}}}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: unknown trusted option on");


    // The first boss option with another default; the orb option with other bounds.
    std::string boss = damage_rules_manifest().text();
    // Replaces the first match with text of the same length, so one default changes and the rest
    // of the manifest stays as it was.
    boss.replace(boss.find("default = 32"), 12, "default = 33");
    errors_.clear();
    EXPECT_FALSE(resolve("brolt-damage-rules", read_text(boss), selection({{kHealth}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: trusted boss-health option mismatch");
    std::string orb = damage_rules_manifest().text();
    // The search starts at the damage option, because an earlier match could belong to another
    // one. The newline in the pattern keeps longer numbers such as 10 from matching; only the 7
    // characters before it are replaced.
    orb.replace(orb.find("min = 1\n", orb.find("id = \"damage\"")), 7, "min = 2");
    errors_.clear();
    // Only boss health is selected, yet the changed orb option refuses the run: the whole manifest
    // is checked, not just the enabled features.
    EXPECT_FALSE(resolve("brolt-damage-rules", read_text(orb), selection({{kHealth}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: trusted option inventory mismatch");
    errors_.clear();
    EXPECT_FALSE(run(damage_rules_manifest().integer_option(kOrb, "radius", 1, 1, 2), selection({{kHealth}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: trusted feature inventory mismatch");
    EXPECT_TRUE(writes_.empty());
}

TEST_F(DamageRulesTest, RefusesWithoutReleaseData)
{
    // An empty item is reported as missing, while the one-byte cave further down, where 40 bytes
    // are due, is reported as damaged.
    release_["brolt.tweaks.damage-rules"]["boss health site guards"] = "";
    EXPECT_FALSE(run(selection({{kHealth}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: release data missing: boss health site guards");
    errors_.clear();
    release_["brolt.tweaks.damage-rules"]["vulnerability cave main_exe:0x8007a234"] = "00";
    EXPECT_FALSE(run(selection({{kVulnerable}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: release data damaged: vulnerability cave main_exe:0x8007a234");
}

}  // namespace
