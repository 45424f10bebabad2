/* The game's tweak packages through the real mod runtime: the committed
** plan's guarded writes reach guest RAM and disc sectors only over the stock
** bytes, and the shipped release table refuses the plan. */
#include <gtest/gtest.h>

#include "apply_harness.h"
#include "mods/mod_runtime.h"

namespace {

using namespace game_mods_fixture;

// Runs tweak packages from manifest to patched bytes and checks both the writes and the refusals.
// Each test installs a manifest, opens the runtime, chooses features and commits; only then do the
// RAM tests dispatch the entry point and the disc test read sectors. The manifests put by the two
// helpers name the harness disc's digest, which the commit needs to accept them as meant for this
// disc. Guard bytes must be seeded before the dispatch or sector read that checks them.
class GameModsApplyTest : public ApplyHarness {
protected:
    void put_continuous_dash() { put("brolt.tweaks.continuous-dash", "1.0.0", continuous_dash_manifest(disc_digest_)); }
    void put_damage_rules() { put("brolt.tweaks.damage-rules", "1.2.0", damage_rules_manifest(disc_digest_)); }
    void seed_continuous_dash_guards()
    {
        ram_seed(0x8003D694, synthetic_foundation_guard());
        ram_seed(0x8003D5A8, synthetic_speed_guard(0x8003D5A8));
        ram_seed(0x8003D5B0, synthetic_speed_guard(0x8003D5B0));
    }
};

TEST_F(GameModsApplyTest, ContinuousDashChangesRamOnlyWhenEveryGuardHolds)
{
    put_continuous_dash();
    open();
    choose("brolt.tweaks.continuous-dash", "continuous_dash_speed_normal", {{"speed", "300000"}});
    choose("brolt.tweaks.continuous-dash", "continuous_dash_speed_hyper", {{"speed", "100000"}});
    std::string error;
    ASSERT_TRUE(commit(&error)) << error;

    seed_continuous_dash_guards();
    enter();
    // The hyper speed lands here, split over a lui and ori pair: 100000 is 0x186A0, giving the
    // immediates 0x0001 and 0x86A0.
    EXPECT_EQ(hex(ram_read(0x8003D694, 8)), hex(words({0x3C050001, 0x34A586A0})));
    // The normal speed goes to two pairs that differ only in their register: 300000 is 0x493E0,
    // giving 0x0004 and 0x93E0.
    EXPECT_EQ(hex(ram_read(0x8003D5A8, 8)), hex(words({0x3C090004, 0x352993E0})));
    EXPECT_EQ(hex(ram_read(0x8003D5B0, 8)), hex(words({0x3C0B0004, 0x356B93E0})));
}

TEST_F(GameModsApplyTest, OneAlteredGuardByteLeavesAllOfRamStock)
{
    put_continuous_dash();
    open();
    choose("brolt.tweaks.continuous-dash", "continuous_dash_speed_normal", {{"speed", "300000"}});
    std::string error;
    ASSERT_TRUE(commit(&error)) << error;

    seed_continuous_dash_guards();
    ram_seed(0x8003D5B4, {0x0E});  // the last pair's ori immediate, low byte
    // Capture has to start before the dispatch, since that is when the guards are compared and the
    // message is printed.
    testing::internal::CaptureStderr();
    enter();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("expected-byte guard failed"), std::string::npos);
    // The altered byte lies in neither of the ranges compared here. They must stay stock all the
    // same, which shows that one failed guard holds back the writes whose own guards match.
    EXPECT_EQ(ram_read(0x8003D694, 24), synthetic_foundation_guard());
    EXPECT_EQ(ram_read(0x8003D5A8, 8), synthetic_speed_guard(0x8003D5A8));
}

TEST_F(GameModsApplyTest, DiscWritesPatchSectorsAndAGuardMismatchStopsDiscPatching)
{
    put_damage_rules();
    open();
    choose("brolt.tweaks.damage-rules", "boss_q_orb_explosion_damage", {{"damage", "10"}});
    choose("brolt.tweaks.damage-rules", "boss_q_vulnerable_to_normal_attacks");
    std::string error;
    ASSERT_TRUE(commit(&error)) << error;

    // The hook and the orb lie in the same sector; the guards hold there.
    constexpr uint64_t kOrb = 0x19D88DA4, kHook = 0x19D88D64;
    // Both offsets fall in sector 211729, the orb at byte 1444 and the 32-byte hook at byte 1380,
    // so one read covers both writes.
    const uint32_t lba = static_cast<uint32_t>(kOrb / kUserSectorBytes);
    // Little-endian 0xFFFC is -4. Damage is stored negated, so the chosen 10 becomes -10, which is
    // F6FF in the check below.
    disc_.seed(kOrb, {0xFC, 0xFF});
    disc_.seed(kHook, synthetic_hook_guard());
    Bytes sector = read_user_sector(lba);
    EXPECT_EQ(hex(Bytes(sector.begin() + kOrb % kUserSectorBytes, sector.begin() + kOrb % kUserSectorBytes + 2)),
              "F6FF");
    EXPECT_EQ(Bytes(sector.begin() + kHook % kUserSectorBytes, sector.begin() + kHook % kUserSectorBytes + 32),
              synthetic_hook());

    // One stock byte changed: the sector comes back unpatched, and so does
    // every later read, the good sector included.
    disc_.seed(kHook + 31, {0x00});
    testing::internal::CaptureStderr();
    // The orb's guard still matches here, yet its write is held back too: the whole sector must
    // equal the stock one.
    EXPECT_EQ(read_user_sector(lba), disc_.user_sector(lba));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("disc overlay disabled"), std::string::npos);
    disc_.seed(kHook + 31, {synthetic_hook_guard()[31]});
    // The guard is whole again and read_user_sector() asks for disc patches anew, but the overlay
    // stays off after its first mismatch.
    EXPECT_EQ(read_user_sector(lba), disc_.user_sector(lba));
}

TEST_F(GameModsApplyTest, ShippedReleaseTableRefusesTheCommitWithTheMissingItem)
{
    // This drops the synthetic table, so it has to run before commit(), which looks the items up.
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    put_continuous_dash();
    put_damage_rules();
    open();
    choose("brolt.tweaks.continuous-dash", "continuous_dash_speed_hyper", {{"speed", "100000"}});
    choose("brolt.tweaks.damage-rules", "boss_health_by_level");
    std::string error;
    EXPECT_FALSE(commit(&error));
    // Both packages are reported, one line each, so a refusal does not stop at the first.
    EXPECT_EQ(error,
              "brolt.tweaks.continuous-dash: release data missing: stock disc sha256\n"
              "brolt.tweaks.damage-rules: release data missing: stock disc sha256");
    // A refused commit must leave no fingerprint, or the run would look modded.
    EXPECT_TRUE(KorvaneV4::mod_runtime_fingerprint().empty());
}

TEST_F(GameModsApplyTest, AnotherDiscLeavesTheResolverUncalled)
{
    // The trusted manifest names the synthetic digest, not this disc's.
    put("brolt.tweaks.continuous-dash", "1.0.0", continuous_dash_manifest());
    open();
    choose("brolt.tweaks.continuous-dash", "continuous_dash_speed_hyper", {{"speed", "100000"}});
    std::string error;
    EXPECT_FALSE(commit(&error));
    // The refusal speaks of the target and not of missing release data, so the commit stopped
    // before the package's own code was asked.
    EXPECT_EQ(error, "package does not target this game/image: brolt.tweaks.continuous-dash");
}

}  // namespace
