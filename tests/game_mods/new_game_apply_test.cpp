/* The new-game and ivrel-techniques packages through the real mod runtime:
** the new-game hook, cave and tail reach guest RAM over the stock hook, and
** the shipped release table refuses both packages. */
#include <gtest/gtest.h>

#include "apply_harness.h"
#include "brolt_later_manifests.h"
#include "game_mods/brolt_new_game.h"
#include "game_mods/brolt_resolver_support.h"
#include "mods/mod_runtime.h"

namespace {

using namespace game_mods_fixture;
using namespace KorvaneV4::BroltMods::NewGame;

// Drives two packages through the mod runtime from choice to guest RAM, where the resolver tests
// stop at the list of writes. SetUp fills the synthetic release table and stores both manifests
// under one disc digest. A test then opens the runtime, chooses features and commits. The success
// path seeds RAM and enters before it reads memory back, while the refusal path ends at the failed
// commit.
class LaterPackagesApplyTest : public ApplyHarness {
protected:
    void SetUp() override
    {
        ApplyHarness::SetUp();
        fill_later_release_items(release_, disc_digest_);
        put("brolt.tweaks.new-game", "1.4.0", new_game_manifest(disc_digest_));
        put("brolt.tweaks.ivrel-techniques", "1.0.0", ivrel_manifest(disc_digest_));
    }
};

Bytes decoded(const char *text)
{
    Bytes bytes;
    KorvaneV4::BroltMods::decode_hex(text, bytes);
    return bytes;
}

TEST_F(LaterPackagesApplyTest, NewGameInstallsHookCaveAndTailOverTheStockHook)
{
    open();
    choose("brolt.tweaks.new-game", "life_tank_1");
    choose("brolt.tweaks.new-game", "reserve_tank_4");
    std::string error;
    ASSERT_TRUE(commit(&error)) << error;
    const Bytes hook_guard = synthetic_item("hook guard main_exe:0x8001e1b4", kHookBytes);
    // The hook's write expects these guard bytes at its address, so they must be in RAM before
    // enter() applies the patch.
    ram_seed(kHookAddress, hook_guard);
    enter();
    EXPECT_EQ(hex(ram_read(kHookAddress, kHookBytes)), kHookReplace);
    Bytes cave = decoded(kTemplateReplace);
    // life_tank_1 is bit 0 of byte 136. Reserve tanks start at 0x10 in byte 80, so the fourth is
    // 0x10 << 3 = 0x80.
    cave[136] = 0x01;
    cave[80] = 0x80;
    EXPECT_EQ(ram_read(kCaveAddress, kCaveBytes), cave);
    EXPECT_EQ(hex(ram_read(kTailAddress, kTailBytes)), kTailReplace);
}

TEST_F(LaterPackagesApplyTest, ShippedReleaseTableRefusesBothPackages)
{
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    open();
    choose("brolt.tweaks.new-game", "life_tank_1");
    choose("brolt.tweaks.ivrel-techniques", "ivrel_techniques");
    std::string error;
    EXPECT_FALSE(commit(&error));
    // One line per refused package, in order of package id and not in the order chosen above.
    EXPECT_EQ(error,
              "brolt.tweaks.ivrel-techniques: release data missing: stock disc sha256\n"
              "brolt.tweaks.new-game: release data missing: stock disc sha256");
    EXPECT_TRUE(KorvaneV4::mod_runtime_fingerprint().empty());
}

}  // namespace
