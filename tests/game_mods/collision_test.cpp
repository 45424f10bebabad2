/* Two of the game's packages over the same code, through the mod
** framework's resolution: ivrel-techniques with sidearm A other than stock
** and player-standalone with the weapon autoselect off both move the
** weapon-cost subtraction into the cave at 0x80076324 and redirect the
** weapon-index store at 0x80045518. They may do so only with the same
** bytes. */
#include <gtest/gtest.h>

#include <algorithm>

#include "brolt_later_manifests.h"
#include "mods/mod_package_manager.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModResolution;

constexpr const char *kIvrel = "brolt.tweaks.ivrel-techniques";
constexpr const char *kPlayer = "brolt.tweaks.player-standalone";

class SharedSitesTest : public GameModsTest {
protected:
    void SetUp() override
    {
        GameModsTest::SetUp();
        fill_later_release_items(release_);
        fill_player_standalone_items(release_);
        // The same stock bytes in both packages' items, as the release's
        // executable has them.
        const Bytes subtract = synthetic_item("subtract", 32);
        release_[kIvrel]["stock main_exe:0x8003f78c+32"] = hex(subtract);
        release_[kPlayer]["weapon subtract guard main_exe:0x8003f78c"] = hex(subtract);
        const Bytes store = words({0xA2420093});  // sb $v0,0x93($s2)
        release_[kIvrel]["stock main_exe:0x80045518+4"] = hex(store);
        release_[kPlayer]["weapon index guard main_exe:0x80045518"] = hex(store);
    }
    ModResolution resolve_both(void)
    {
        KorvaneV4::ModPackageManager manager;
        manager.packages[kIvrel]["1.0.0"] = read(ivrel_manifest());
        manager.packages[kPlayer]["1.1.0"] = read(player_standalone_manifest());
        manager.selections[kIvrel] = selection({{"ivrel_techniques", true, {{"sidearm_a_activation", "like_arvek"}}}});
        manager.selections[kPlayer] = selection({{"disable_ivrel_weapon_autoselect"}});
        return manager.resolve("SLUS-04417", "", kSyntheticDiscDigest);
    }
    // Gives player-standalone ivrel-techniques' new code at the shared sites.
    void agree(void)
    {
        auto &ivrel = release_[kIvrel];
        auto &player = release_[kPlayer];
        player["weapon subtract main_exe:0x8003f78c"] = ivrel["sidearm cost main_exe:0x8003f78c+32"];
        player["weapon subtract cave main_exe:0x80076324"] = ivrel["sidearm cost main_exe:0x80076324+24"];
        ivrel["like-arvek main_exe:0x80045518+4"] = hex(words({0xA24201D6}));  // sb $v0,0x1d6($s2)
    }
};

TEST_F(SharedSitesTest, DifferentNewBytesRefuseThePlanAtTheFirstDisagreeingByte)
{
    const ModResolution plan = resolve_both();
    EXPECT_FALSE(plan.ok);
    const std::string later = "brolt.tweaks.player-standalone/disable_ivrel_weapon_autoselect";
    const std::string earlier = "brolt.tweaks.ivrel-techniques/ivrel_techniques";
    ASSERT_FALSE(plan.errors.empty());
    EXPECT_EQ(plan.errors[0], later + " collides at main_exe:0x8003f78c-0x8003f78d with " + earlier);
    const auto refused = [&](const std::string &line) {
        return std::find(plan.errors.begin(), plan.errors.end(), line) != plan.errors.end();
    };
    EXPECT_TRUE(refused(later + " collides at main_exe:0x80076324-0x80076325 with " + earlier));
    EXPECT_TRUE(plan.writes.empty());
}

TEST_F(SharedSitesTest, TheSameBytesAtTheSharedSitesAreAccepted)
{
    agree();
    const ModResolution plan = resolve_both();
    ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    EXPECT_TRUE(plan.errors.empty());
    for (uint64_t address : {0x8003F78Cu, 0x80076324u, 0x80045518u}) {
        SCOPED_TRACE(address);
        // One package's write stands for both: the framework keeps one of two
        // exact duplicates.
        const ModResolution::Write *write = write_at(plan.writes, address);
        ASSERT_NE(write, nullptr);
        EXPECT_EQ(write->package_id, kIvrel);
    }
    size_t player_writes = 0;
    for (const ModResolution::Write &write : plan.writes)
        player_writes += write.package_id == kPlayer;
    EXPECT_EQ(player_writes, 12u);  // its fifteen but the three shared ones
}

}  // namespace
