/* The player-standalone resolver over a synthetic release table: the three
** fixes, the weapon-index redirects built from the stock words, and the
** air dash left to general-foundations' armour by parts. */
#include <gtest/gtest.h>

#include "brolt_later_manifests.h"
#include "mods/mod_registry.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPatchTarget;
using KorvaneV4::ModResolution;

constexpr const char *kStandalonePackage = "brolt.tweaks.player-standalone";
constexpr const char *kAirDash = "unlock_arvek_air_dash";
constexpr const char *kSidearm = "sidearm_a_bug_fix";
constexpr const char *kAutoselect = "disable_ivrel_weapon_autoselect";
constexpr const char *kFoundations = "brolt.tweaks.general-foundations";

const std::vector<uint64_t> kAutoselectAddresses = {
    0x8003F78C, 0x80076324, 0x19C84B1C, 0x8004399C, 0x80043A1C, 0x800436D0, 0x800763FC, 0x8003A938,
    0x19C872BC, 0x19C84C30, 0x19C8636C, 0x19C84F00, 0x19C84F60, 0x19C874A4, 0x80045518};

class PlayerStandaloneTest : public GameModsTest {
protected:
    void SetUp() override
    {
        GameModsTest::SetUp();
        fill_player_standalone_items(release_);
    }
    bool run(const KorvaneV4::ModSelection &own, const KorvaneV4::ModSelection *foundations = nullptr,
             bool foundations_active = true, const ManifestBuilder &builder = player_standalone_manifest())
    {
        writes_.clear();
        errors_.clear();
        const KorvaneV4::ModPackage package = read(builder);
        KorvaneV4::ModPackage other;
        other.id = kFoundations;
        std::map<std::string, const KorvaneV4::ModPackage *> packages = {{kStandalonePackage, &package}};
        std::map<std::string, KorvaneV4::ModSelection> selections = {{kStandalonePackage, own}};
        if (foundations) {
            if (foundations_active)
                packages[kFoundations] = &other;
            selections[kFoundations] = *foundations;
        }
        const KorvaneV4::ModBuiltinResolverContext context{packages, selections};
        const KorvaneV4::ModBuiltinResolver *resolver = KorvaneV4::mod_find_builtin_resolver("brolt-player-standalone");
        EXPECT_NE(resolver, nullptr);
        return resolver && (*resolver)(package, own, context, writes_, errors_);
    }
    std::vector<uint64_t> addresses() const { return write_addresses(writes_); }
};

TEST_F(PlayerStandaloneTest, AutoselectAloneRedirectsTheWeaponIndexAtFifteenSites)
{
    ASSERT_TRUE(run(selection({{kAutoselect}}))) << errors_text();
    EXPECT_EQ(addresses(), kAutoselectAddresses);
    size_t disc = 0;
    for (const ModResolution::Write &write : writes_) {
        SCOPED_TRACE(write.address);
        EXPECT_EQ(write.feature_id, kAutoselect);
        EXPECT_EQ(write.package_id, kStandalonePackage);
        const bool on_disc = write.address < 0x80000000u;
        disc += on_disc;
        EXPECT_EQ(write.target, on_disc ? ModPatchTarget::disc_user : ModPatchTarget::main_exe);
        if (write.expected.size() == 4) {
            EXPECT_EQ(write.expected, player_redirect_guard(write.address));
            Bytes want = player_redirect_guard(write.address);
            want[0] = 0xD6, want[1] = 0x01;
            EXPECT_EQ(write.replacement, want);
        }
    }
    EXPECT_EQ(disc, 7u);
    EXPECT_EQ(writes_[1].expected, Bytes(24, 0));
    EXPECT_EQ(writes_[6].expected, Bytes(28, 0));
    EXPECT_EQ(writes_[0].replacement.size(), 32u);
}

TEST_F(PlayerStandaloneTest, AirDashIsLeftToArmourByPartsWhenThatIsActive)
{
    const KorvaneV4::ModSelection by_parts = selection({{"incomplete_armors_by_part"}});
    const KorvaneV4::ModSelection all = selection({{kAirDash}, {kSidearm}});
    ASSERT_TRUE(run(all, &by_parts)) << errors_text();
    EXPECT_EQ(addresses(), (std::vector<uint64_t>{0x800314E4, 0x8007ACA0}));
    // The package not active: its selection does not count.
    ASSERT_TRUE(run(all, &by_parts, false)) << errors_text();
    EXPECT_EQ(addresses(), (std::vector<uint64_t>{0x80039120, 0x800314E4, 0x8007ACA0}));
    const KorvaneV4::ModSelection whole_armour = selection({{"incomplete_armors_by_part", false}});
    ASSERT_TRUE(run(selection({{kAirDash}}), &whole_armour)) << errors_text();
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].feature_id, kAirDash);
    EXPECT_EQ(writes_[0].replacement.size(), 56u);
    ASSERT_TRUE(run({})) << errors_text();
    EXPECT_TRUE(writes_.empty());
}

TEST_F(PlayerStandaloneTest, RefusesOtherManifestsAndSelectionsWithoutWriting)
{
    const std::string package = kStandalonePackage;
    struct Case {
        ManifestBuilder builder;
        KorvaneV4::ModSelection own;
        std::string error;
    };
    ManifestBuilder optioned = player_standalone_manifest();
    optioned.integer_option(kSidearm, "count", 1, 0, 2);
    ManifestBuilder defaults(kStandalonePackage, "1.1.0", "builtin:brolt-player-standalone");
    defaults.target("SLUS-04417", kSyntheticDiscDigest).feature(kAirDash, true).feature(kSidearm).feature(kAutoselect);
    ManifestBuilder two(kStandalonePackage, "1.1.0", "builtin:brolt-player-standalone");
    two.target("SLUS-04417", kSyntheticDiscDigest).feature(kAirDash).feature(kSidearm);
    const KorvaneV4::ModSelection on = selection({{kAutoselect}});
    const Case cases[] = {
        {optioned, on, package + ": trusted manifest contract mismatch"},
        {defaults, on, package + ": feature defaults must be stock"},
        {two, on, package + ": trusted feature inventory mismatch"},
        {player_standalone_manifest(), selection({{kAutoselect}, {"incomplete_armors_by_part"}}),
         package + ": unknown selected feature incomplete_armors_by_part"},
        {player_standalone_manifest(), selection({{kAutoselect}, {kSidearm, false, {{"count", "1"}}}}),
         package + ": selected feature has no options"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.error);
        EXPECT_FALSE(run(test.own, nullptr, true, test.builder));
        EXPECT_EQ(errors_text(), test.error);
        EXPECT_TRUE(writes_.empty());
    }
    // A stock word that is not the index access refuses before any write.
    release_[kStandalonePackage]["weapon index guard main_exe:0x80045518"] = hex(words({0xA2420094}));
    EXPECT_FALSE(run(on));
    EXPECT_EQ(errors_text(), package + ": release data damaged: weapon index guard main_exe:0x80045518");
    EXPECT_TRUE(writes_.empty());
}

TEST_F(PlayerStandaloneTest, TheShippedTableRefusesWithTheMissingDiscDigest)
{
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    EXPECT_FALSE(run(selection({{kAutoselect}})));
    EXPECT_EQ(errors_text(), std::string(kStandalonePackage) + ": release data missing: stock disc sha256");
    EXPECT_TRUE(writes_.empty());
}

}  // namespace
