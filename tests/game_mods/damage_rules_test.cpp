/* The damage-rules resolver over a synthetic release table: boss health by
** level with every site kind, the orb damage, the vulnerability switch, and
** the contract checks of its 62 options. */
#include <gtest/gtest.h>

#include "game_mods_fixture.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPatchTarget;
using KorvaneV4::ModResolution;

constexpr const char *kHealth = "boss_health_by_level";
constexpr const char *kOrb = "boss_q_orb_explosion_damage";
constexpr const char *kVulnerable = "boss_q_vulnerable_to_normal_attacks";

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
        const ModResolution::Write *write = at(address);
        return write ? hex(write->replacement) : "no write";
    }
};

TEST_F(DamageRulesTest, StockBossHealthRewritesEverySiteInTableOrder)
{
    ASSERT_TRUE(run(selection({{kHealth}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 115u);
    size_t widths_total = 0;
    for (size_t i = 0; i < writes_.size(); i++) {
        const ModResolution::Write &write = writes_[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(write.target, ModPatchTarget::disc_user);
        EXPECT_EQ(write.feature_id, kHealth);
        EXPECT_EQ(write.package_id, "brolt.tweaks.damage-rules");
        EXPECT_EQ(write.expected, synthetic_site_guard(i, write.expected.size()));
        EXPECT_EQ(write.replacement.size(), write.expected.size());
        widths_total += write.expected.size();
    }
    EXPECT_EQ(writes_.front().address, 0x19C90F68u);
    EXPECT_EQ(writes_.back().address, 0x19D6B2C0u);
    EXPECT_EQ(widths_total, 131u);

    // Boss 15: base 50 (kind 1), level deltas as signed 16-bit (kind 3).
    EXPECT_EQ(written(0x19DFF984), "32");
    EXPECT_EQ(written(0x19DFF804), "0000");
    EXPECT_EQ(written(0x19DFF806), "0800");
    EXPECT_EQ(written(0x19DFF808), "0C00");
    EXPECT_EQ(written(0x19DFF80A), "1000");
    // Boss 16: base 120 (kind 4), the add made a no-op (kind 5), deltas.
    EXPECT_EQ(written(0x19D6B260), "78");
    EXPECT_EQ(written(0x19D6B284), "00000000");
    EXPECT_EQ(written(0x19D6B29C), "02");
    EXPECT_EQ(written(0x19D6B2B4), "04");
    EXPECT_EQ(written(0x19D6B2C0), "05");
    // Boss 2 at 127: kinds 6, 7 and 8.
    for (uint64_t site : {0x19CBDE28, 0x19CBDE44, 0x19CBDEE0, 0x19CBE0B8, 0x19CBE160, 0x19CBBC3C})
        EXPECT_EQ(written(site), "7F00") << std::hex << site;
    EXPECT_EQ(written(0x19CBBC34), "80FF");
    EXPECT_EQ(written(0x19CBB318), "2000");
    EXPECT_EQ(written(0x19CBB32C), "2000");
    // Boss 7 has no level 2; its level 4 sites carry 56.
    EXPECT_EQ(written(0x19CBFF10), "38");
    EXPECT_EQ(written(0x19DD0EBC), "38");
}

TEST_F(DamageRulesTest, ChosenHealthsReachBasesDeltasAndWholeValues)
{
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
    EXPECT_EQ(written(0x19DC380B), "57");  // 127 - 40
    EXPECT_EQ(written(0x19CBBC34), "DEFF");  // 0xFFFF - 33
    EXPECT_EQ(written(0x19CBB318), "0900");  // (33 + 3) / 4
    EXPECT_EQ(written(0x19D6B29C), "5A");    // 122 - 32
}

TEST_F(DamageRulesTest, RefusesHealthOutsideTheRangeOrOutOfOrder)
{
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
    EXPECT_TRUE(run(selection({{kHealth, true, {{"boss_g_level_1", "52"}, {"boss_g_level_3", "52"}}}})))
        << errors_text();
}

TEST_F(DamageRulesTest, OrbDamageIsWrittenNegatedOnlyWhenChanged)
{
    ASSERT_TRUE(run(selection({{kOrb, true, {{"damage", "4"}}}}))) << errors_text();
    EXPECT_TRUE(writes_.empty());
    ASSERT_TRUE(run(selection({{kOrb, true, {{"damage", "10"}}}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].target, ModPatchTarget::disc_user);
    EXPECT_EQ(writes_[0].address, 0x19D88DA4u);
    EXPECT_EQ(hex(writes_[0].expected), "FCFF");
    EXPECT_EQ(hex(writes_[0].replacement), "F6FF");
    EXPECT_EQ(writes_[0].feature_id, kOrb);

    writes_.clear();
    EXPECT_FALSE(run(selection({{kOrb, true, {{"damage", "0"}}}})));
    EXPECT_EQ(errors_text(),
              "brolt.tweaks.damage-rules/boss_q_orb_explosion_damage: integer option outside trusted source range");
}

TEST_F(DamageRulesTest, VulnerabilitySwitchWritesHookJumpAndCave)
{
    ASSERT_TRUE(run(selection({{kVulnerable}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 3u);
    EXPECT_EQ(writes_[0].target, ModPatchTarget::disc_user);
    EXPECT_EQ(writes_[0].address, 0x19D88D64u);
    EXPECT_EQ(writes_[0].expected, synthetic_hook_guard());
    EXPECT_EQ(writes_[0].replacement, synthetic_hook());
    EXPECT_EQ(writes_[1].target, ModPatchTarget::main_exe);
    EXPECT_EQ(writes_[1].address, 0x80031904u);
    EXPECT_EQ(writes_[1].expected, synthetic_branch_guard());
    EXPECT_EQ(hex(writes_[1].replacement), "48C60008");  // j 0x80031920
    EXPECT_EQ(writes_[2].target, ModPatchTarget::main_exe);
    EXPECT_EQ(writes_[2].address, 0x8007A234u);
    EXPECT_EQ(writes_[2].expected, Bytes(40, 0));
    EXPECT_EQ(writes_[2].replacement, synthetic_cave());
    for (const ModResolution::Write &write : writes_)
        EXPECT_EQ(write.feature_id, kVulnerable);
}

TEST_F(DamageRulesTest, RefusesUnknownKeysAndAChangedInventory)
{
    EXPECT_FALSE(run(selection({{kHealth, true, {{"damage", "10"}}}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: unknown trusted option damage");
    errors_.clear();
    EXPECT_FALSE(run(selection({{kVulnerable, true, {{"on", "true"}}}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: unknown trusted option on");


    // The first boss option with another default; the orb option with other bounds.
    std::string boss = damage_rules_manifest().text();
    boss.replace(boss.find("default = 32"), 12, "default = 33");
    errors_.clear();
    EXPECT_FALSE(resolve("brolt-damage-rules", read_text(boss), selection({{kHealth}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: trusted boss-health option mismatch");
    std::string orb = damage_rules_manifest().text();
    orb.replace(orb.find("min = 1\n", orb.find("id = \"damage\"")), 7, "min = 2");
    errors_.clear();
    EXPECT_FALSE(resolve("brolt-damage-rules", read_text(orb), selection({{kHealth}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: trusted option inventory mismatch");
    errors_.clear();
    EXPECT_FALSE(run(damage_rules_manifest().integer_option(kOrb, "radius", 1, 1, 2), selection({{kHealth}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: trusted feature inventory mismatch");
    EXPECT_TRUE(writes_.empty());
}

TEST_F(DamageRulesTest, RefusesWithoutReleaseData)
{
    release_["brolt.tweaks.damage-rules"]["boss health site guards"] = "";
    EXPECT_FALSE(run(selection({{kHealth}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: release data missing: boss health site guards");
    errors_.clear();
    release_["brolt.tweaks.damage-rules"]["vulnerability cave main_exe:0x8007a234"] = "00";
    EXPECT_FALSE(run(selection({{kVulnerable}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.damage-rules: release data damaged: vulnerability cave main_exe:0x8007a234");
}

}  // namespace
