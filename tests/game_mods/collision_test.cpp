/* Two of the game's packages over the same code, through the mod
** framework's resolution: ivrel-techniques with sidearm A other than stock
** and player-standalone with the weapon autoselect off both move the
** weapon-cost subtraction into the cave at 0x80076324 and redirect the
** weapon-index store at 0x80045518; mach-dash with the press-back cancel
** and ivrel-techniques with technique A on press-back both write the
** press-back subroutine at 0x8007A840. They may do so only with the same
** bytes. */
#include <gtest/gtest.h>

#include <algorithm>

#include "brolt_later_manifests.h"
#include "guest_code_fixture.h"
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
    // Both redirect the same stock store the same way, each built from it.
    EXPECT_EQ(hex(write_at(plan.writes, 0x80045518)->replacement), hex(words({0xA24201D6})));  // sb $v0,0x1d6($s2)
}

constexpr const char *kDash = "brolt.tweaks.mach-dash";
constexpr uint64_t kPressBack = 0x8007A840;

// Mach-dash cancelled by press-back and ivrel-techniques' technique A on
// press-back, with a third package that may write the subroutine too.
class PressBackTest : public GameModsTest {
protected:
    void SetUp() override
    {
        GameModsTest::SetUp();
        fill_later_release_items(release_);
        auto &dash = release_[kDash];
        dash[KorvaneV4::BroltMods::kStockDiscDigestItem] = kSyntheticDiscDigest;
        Bytes counter = synthetic_item("counter", 20);
        counter[16] = 9;  // slti ..,9: the immunity the option rewrites
        dash["cancel counter subroutine main_exe:0x8007a8dc"] = hex(counter);
        dash["dash timer guard disc_user:0x19c7bf68"] = hex(synthetic_item("timer", 40));
        dash["cancel press-back timer disc_user:0x19c7bf68"] = hex(synthetic_item("press-back timer", 40));
    }
    Bytes shared(void) const
    {
        return decoded(release_.at(KorvaneV4::BroltMods::kSharedItems).at(KorvaneV4::BroltMods::kPressBackItem).c_str());
    }
    // `third`: a legacy package's replacement of the 36 bytes, or none.
    ModResolution resolve_both(const Bytes *third = nullptr)
    {
        KorvaneV4::ModPackageManager manager;
        manager.packages[kIvrel]["1.0.0"] = read(ivrel_manifest());
        manager.packages[kDash]["1.1.0"] = read(mach_dash_manifest());
        manager.selections[kIvrel] = selection({{"ivrel_techniques", true, {{"technique_a_mode", "press_back"}}}});
        manager.selections[kDash] = selection({{"armor_a_mach_dash_behavior", true, {{"cancel", "press_back"}}}});
        if (third) {
            const std::string text = "format_version = 6\nid = \"brolt.tweaks.zz-test\"\nversion = \"1.0.0\"\n"
                                     "name = \"Z\"\n[[target]]\ngame_id = \"SLUS-04417\"\n[[patch]]\n"
                                     "target = \"main_exe\"\naddress = " + std::to_string(kPressBack) +
                                     "\nexpected = \"" + hex(Bytes(36, 0)) + "\"\nreplace = \"" + hex(*third) + "\"\n";
            manager.packages["brolt.tweaks.zz-test"]["1.0.0"] = read_text(text);
            manager.selections["brolt.tweaks.zz-test"].enabled = true;
        }
        return manager.resolve("SLUS-04417", "", kSyntheticDiscDigest);
    }
};

TEST_F(PressBackTest, BothPackagesWriteTheOneSubroutineAndAnotherByteIsRefused)
{
    const ModResolution plan = resolve_both();
    ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    size_t at_press_back = 0;
    for (const ModResolution::Write &write : plan.writes)
        if (write.target == KorvaneV4::ModPatchTarget::main_exe && write.address <= kPressBack + 35 &&
            kPressBack < write.address + write.expected.size())
            at_press_back++;
    EXPECT_EQ(at_press_back, 1u) << "one of the two exact duplicates stands for both";
    const ModResolution::Write *write = write_at(plan.writes, kPressBack);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->package_id, kIvrel);
    EXPECT_EQ(write->expected, Bytes(36, 0));
    EXPECT_EQ(hex(write->replacement), hex(shared()));
    bool dash_wrote = false;
    for (const ModResolution::Write &other : plan.writes)
        dash_wrote = dash_wrote || (other.package_id == kDash && other.address == 0x19C7BF68);
    EXPECT_TRUE(dash_wrote) << "mach-dash's other writes stay";

    // The same bytes from a third package are accepted too; one byte other
    // than the shared subroutine's is refused.
    Bytes same = shared();
    EXPECT_TRUE(resolve_both(&same).ok);
    Bytes other = shared();
    other[5] ^= 0x01;
    const ModResolution refused = resolve_both(&other);
    EXPECT_FALSE(refused.ok);
    ASSERT_FALSE(refused.errors.empty());
    EXPECT_EQ(refused.errors[0], "brolt.tweaks.zz-test/legacy collides at main_exe:0x8007a845-0x8007a846 with " +
                                     std::string(kIvrel) + "/ivrel_techniques");
}

}  // namespace
