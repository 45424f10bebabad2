/* The player-standalone resolver over a synthetic release table: the three
** fixes, the weapon-index redirects and the sidearm fix built from the
** stock words (and run in the interpreter), and the air dash left to
** general-foundations' armour by parts. */
#include <gtest/gtest.h>

#include "brolt_later_manifests.h"
#include "guest_code_fixture.h"
#include "tools/guest_runner.h"
#include "mods/mod_registry.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPatchTarget;
using KorvaneV4::ModResolution;

// Checks which writes the player-standalone resolver makes for its three features, then executes
// some of them in the interpreter. run() builds the package and selection maps, optionally with a
// second package beside it, and calls the built-in resolver by name. Most tests compare addresses,
// guards and replacement bytes or the exact refusal. The later ones load the replacements into
// guest memory and look at registers and bytes afterwards. Tests that need other stock code alter
// the release table before run().
constexpr const char *kStandalonePackage = "brolt.tweaks.player-standalone";
constexpr const char *kAirDash = "unlock_arvek_air_dash";
constexpr const char *kSidearm = "sidearm_a_bug_fix";
constexpr const char *kAutoselect = "disable_ivrel_weapon_autoselect";
constexpr const char *kFoundations = "brolt.tweaks.general-foundations";

// In the order the resolver emits them, which the tests rely on when they index writes_. Values
// below 0x80000000 are disc positions, the others guest addresses.
const std::vector<uint64_t> kAutoselectAddresses = {
    0x8003F78C, 0x80076324, 0x19C84B1C, 0x8004399C, 0x80043A1C, 0x800436D0, 0x800763FC, 0x8003A938,
    0x19C872BC, 0x19C84C30, 0x19C8636C, 0x19C84F00, 0x19C84F60, 0x19C874A4, 0x80045518};

class PlayerStandaloneTest : public GuestCodeTest {
protected:
    void SetUp() override
    {
        GuestCodeTest::SetUp();
        fill_player_standalone_items(release_);
    }
    // Performs one resolution from a clean state. The second package can be selected without being
    // active, since its selection and its presence in the package map are set separately.
    bool run(const KorvaneV4::ModSelection &own, const KorvaneV4::ModSelection *foundations = nullptr,
             bool foundations_active = true, const ManifestBuilder &builder = player_standalone_manifest())
    {
        writes_.clear();
        errors_.clear();
        const KorvaneV4::ModPackage package = read(builder);
        KorvaneV4::ModPackage other;
        other.id = kFoundations;
        // The context works with pointers to the local packages, so both must live until the
        // resolver call has returned.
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
        // EXPECT_NE does not end the function, so the null test is repeated here to turn an
        // unknown resolver into a failed run instead of a crash.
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
        // Single-word sites keep their instruction and change only its offset. The larger blocks
        // are checked by size and guard after the loop.
        if (write.expected.size() == 4) {
            EXPECT_EQ(write.expected, player_redirect_guard(write.address));
            Bytes want = player_redirect_guard(write.address);
            // The low half of a load or store word is its offset, stored low byte first, so 0x93
            // becomes 0x1D6. For example lbu $a1,0x93($s1), 0x92250093, turns into 0x922501D6; the
            // operation and the registers sit in the upper half and stay.
            want[0] = 0xD6, want[1] = 0x01;
            EXPECT_EQ(write.replacement, want);
        }
    }
    EXPECT_EQ(disc, 7u);
    // Writes 1 and 6 put new code into unused space, so they expect zeros there.
    EXPECT_EQ(writes_[1].expected, Bytes(24, 0));
    EXPECT_EQ(writes_[6].expected, Bytes(28, 0));
    EXPECT_EQ(writes_[0].replacement.size(), 32u);
}

TEST_F(PlayerStandaloneTest, AirDashIsLeftToArmourByPartsWhenThatIsActive)
{
    const KorvaneV4::ModSelection by_parts = selection({{"incomplete_armors_by_part"}});
    const KorvaneV4::ModSelection all = selection({{kAirDash}, {kSidearm}});
    ASSERT_TRUE(run(all, &by_parts)) << errors_text();
    // The air dash site at 0x80039120 is absent although the feature is selected, and the sidearm
    // fix is unaffected.
    EXPECT_EQ(addresses(), (std::vector<uint64_t>{0x800314E4, 0x8007ACA0}));
    // The package not active: its selection does not count.
    ASSERT_TRUE(run(all, &by_parts, false)) << errors_text();
    EXPECT_EQ(addresses(), (std::vector<uint64_t>{0x80039120, 0x800314E4, 0x8007ACA0}));
    // Here the other package is active but its feature is switched off, so the air dash is written
    // again. Both conditions must hold before this resolver steps back.
    const KorvaneV4::ModSelection whole_armour = selection({{"incomplete_armors_by_part", false}});
    ASSERT_TRUE(run(selection({{kAirDash}}), &whole_armour)) << errors_text();
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].feature_id, kAirDash);
    EXPECT_EQ(writes_[0].replacement.size(), 56u);
    // An empty selection is a success with nothing to do, not a refusal.
    ASSERT_TRUE(run({})) << errors_text();
    EXPECT_TRUE(writes_.empty());
}

TEST_F(PlayerStandaloneTest, SidearmFixIsBuiltFromItsStockSite)
{
    ASSERT_TRUE(run(selection({{kSidearm}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 2u);
    const Bytes stock = player_sidearm_site_guard();
    EXPECT_EQ(writes_[0].expected, stock);
    // lbu $a1,1($s0) over the no-op; j 0x8007aca0 and li $v0,7 over the
    // argument set-up; the 40 bytes between as they were.
    Bytes site = stock;
    // The target field 0x1EB28 times 4 is 0x7ACA0, the cave. The li $v0,7 behind the jump sits in
    // its delay slot, so $v0 is already 7 when the cave starts.
    const Bytes head = words({0x92050001}), tail = words({0x0801EB28, 0x24020007});
    std::copy(head.begin(), head.end(), site.begin());
    // Offset 44 is 4 bytes of head plus the 40 kept bytes. With these two words the site is 52
    // bytes long and ends at 0x80031518, right before the call.
    std::copy(tail.begin(), tail.end(), site.begin() + 44);
    EXPECT_EQ(hex(writes_[0].replacement), hex(site));
    EXPECT_EQ(writes_[1].expected, Bytes(40, 0));
    // The cave carries the two argument words at its fall-back path.
    const Bytes cave = writes_[1].replacement;
    ASSERT_EQ(cave.size(), 40u);
    // These are move $a1,$s1 and addiu $a2,$s0,0x80, the words the jump displaced. They have to
    // run in the cave or the call would get wrong arguments.
    EXPECT_EQ(hex(Bytes(cave.begin() + 28, cave.begin() + 32)), hex(words({0x02202821})));
    EXPECT_EQ(hex(Bytes(cave.begin() + 36, cave.begin() + 40)), hex(words({0x26060080})));

    // Stock bytes the change is not for: no no-op first, or argument words
    // the cave could not run in their place.
    const std::string item = "sidearm call guard main_exe:0x800314e4";
    struct Case {
        size_t at;
        uint32_t word;
    };
    // The two argument words run at another address and after the hook has changed $a1 and $v0. A
    // word that depends on its place or on either register would act differently there, so the
    // resolver must refuse it.
    const Case damaged[] = {
        {0, 0x24050001},   // addiu $a1,$zero,1 where the no-op was
        {44, 0x10400003},  // a branch cannot move
        {48, 0x0C00B61A},  // nor a call
        {44, 0x00A02821},  // move $a1,$a1 reads what the hook changed
        {48, 0x24460080},  // addiu $a2,$v0,0x80 likewise
    };
    for (const Case &test : damaged) {
        SCOPED_TRACE(test.at);
        // Starts from the undamaged bytes each time, so exactly one word is wrong per case.
        Bytes guard = stock;
        const Bytes word = words({test.word});
        std::copy(word.begin(), word.end(), guard.begin() + static_cast<std::ptrdiff_t>(test.at));
        release_[kStandalonePackage][item] = hex(guard);
        EXPECT_FALSE(run(selection({{kSidearm}})));
        EXPECT_EQ(errors_text(), std::string(kStandalonePackage) + ": release data damaged: " + item);
        EXPECT_TRUE(writes_.empty());
    }
}

TEST_F(PlayerStandaloneTest, RefusesOtherManifestsAndSelectionsWithoutWriting)
{
    const std::string package = kStandalonePackage;
    struct Case {
        ManifestBuilder builder;
        KorvaneV4::ModSelection own;
        std::string error;
    };
    // Each builder departs from the accepted manifest in one way: an added option, a feature that
    // is on by default, and a feature left out.
    ManifestBuilder optioned = player_standalone_manifest();
    optioned.integer_option(kSidearm, "count", 1, 0, 2);
    ManifestBuilder defaults(kStandalonePackage, "1.1.0", "builtin:brolt-player-standalone");
    defaults.target("SLUS-04417", kSyntheticDiscDigest).feature(kAirDash, true).feature(kSidearm).feature(kAutoselect);
    ManifestBuilder two(kStandalonePackage, "1.1.0", "builtin:brolt-player-standalone");
    two.target("SLUS-04417", kSyntheticDiscDigest).feature(kAirDash).feature(kSidearm);
    const KorvaneV4::ModSelection on = selection({{kAutoselect}});
    // The last case carries an option on a feature that is switched off and is still refused,
    // because this package's features take no options.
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
    // The changed word has offset 0x94 instead of 0x93. Its site is the last in the address list,
    // so the refusal also shows that the sites before it leave no partial result.
    EXPECT_FALSE(run(on));
    EXPECT_EQ(errors_text(), package + ": release data damaged: weapon index guard main_exe:0x80045518");
    EXPECT_TRUE(writes_.empty());
}

TEST_F(PlayerStandaloneTest, TheShippedTableRefusesWithTheMissingDiscDigest)
{
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    EXPECT_FALSE(run(selection({{kAutoselect}})));
    // The disc digest is asked for first and ends the run, so none of the weapon index guards is
    // reported.
    EXPECT_EQ(errors_text(), std::string(kStandalonePackage) + ": release data missing: stock disc sha256");
    EXPECT_TRUE(writes_.empty());
}

constexpr uint32_t kStandaloneSite = 0x800314E4, kStandaloneCave = 0x8007ACA0;
// The three areas lie 0x10000 apart, so the small offsets used here cannot run from one into the
// next.
constexpr uint32_t kStandaloneHero = 0x80120000u, kStandaloneCaller = 0x80130000u, kStandaloneRecord = 0x80140000u;
constexpr uint32_t kStandaloneA1 = 5, kStandaloneA2 = 6, kStandaloneV0 = 2, kStandaloneV1 = 3, kStandaloneT0 = 8, kStandaloneT8 = 24, kStandaloneS0 = 16, kStandaloneS1 = 17;

TEST_F(PlayerStandaloneTest, TheSidearmCaveIsTheAssembledSourceWithTheStockArgumentWords)
{
    ASSERT_TRUE(run(selection({{kSidearm}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 2u);
    // The resolver takes two of the cave's words from the stock site, so the assembled bytes match
    // only after the words at offsets 28 and 36 are replaced by the stock ones.
    Bytes want = assembled_section(KORVANE_SIDEARM_CODE_ELF, kStandaloneCave);
    ASSERT_EQ(want.size(), 40u);
    const Bytes stock = words({0x02202821, 0x26060080});
    std::copy(stock.begin(), stock.begin() + 4, want.begin() + 28);
    std::copy(stock.begin() + 4, stock.end(), want.begin() + 36);
    EXPECT_EQ(hex(writes_[1].replacement), hex(want));
}

TEST_F(PlayerStandaloneTest, SidearmSiteAndCaveSkipTheCallOnlyForThatPairOfObjects)
{
    // A stock site whose 40 bytes between are ten increments of $t0.
    Bytes guard = player_sidearm_site_guard();
    // Each kept word adds 1 to $t0, so a final count of 10 proves that the code between the two
    // changed ends ran exactly once. This also shows that the kept bytes come from the release
    // table.
    for (size_t at = 4; at < 44; at += 4) {
        const Bytes add = words({0x25080001});
        std::copy(add.begin(), add.end(), guard.begin() + static_cast<std::ptrdiff_t>(at));
    }
    release_[kStandalonePackage]["sidearm call guard main_exe:0x800314e4"] = hex(guard);
    ASSERT_TRUE(run(selection({{kSidearm}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 2u);
    // The call at 0x80031518 marks $t8 bit 0; its delay slot at 0x8003151C
    // ends the run and marks bit 1.
    const Bytes call = words({0x37180001, 0x00000008, 0x37180002});
    // object_byte_1 is read from $s0 + 1 by the new first instruction of the site; record_byte_14
    // is read through $v1.
    struct Case {
        uint8_t object_byte_1, record_byte_14;
        bool skipped;
    };
    // Only 7 with 2 skips the call. Two cases change one value each, and the last swaps them to
    // show that it matters which object holds which.
    const Case cases[] = {{7, 2, true}, {7, 3, false}, {6, 2, false}, {2, 7, false}};
    for (const Case &test : cases) {
        SCOPED_TRACE(std::to_string(test.object_byte_1) + "/" + std::to_string(test.record_byte_14));
        CPUState cpu{};
        load_code(cpu, {{kStandaloneSite, writes_[0].replacement}, {kStandaloneCave, writes_[1].replacement},
                        {0x80031518, call}},
                  {});
        *guest_ram(kStandaloneHero + 1) = test.object_byte_1;
        *guest_ram(kStandaloneRecord + 14) = test.record_byte_14;
        cpu.gpr[kStandaloneS0] = kStandaloneHero;
        cpu.gpr[kStandaloneS1] = kStandaloneCaller;
        cpu.gpr[kStandaloneV1] = kStandaloneRecord;
        // A recognisable value in $a2 reveals whether the displaced argument word ran. $a1 is no
        // such witness on the skipping path, because the site itself loads a byte into it.
        cpu.gpr[kStandaloneA1] = cpu.gpr[kStandaloneA2] = 0xA0A0A0A0u;
        const GuestRunResult result = guest_run(cpu, kStandaloneSite, 200);
        ASSERT_EQ(result.stop, GuestStop::JumpToZero) << result.error;
        EXPECT_EQ(cpu.gpr[kStandaloneT0], 10u) << "the stock code between ran";
        if (test.skipped) {
            EXPECT_EQ(cpu.gpr[kStandaloneT8], 2u) << "resumed at the call's delay slot";
            EXPECT_EQ(cpu.gpr[kStandaloneV0], 0u) << "the call's result reads as 0";
            EXPECT_EQ(cpu.gpr[kStandaloneA2], 0xA0A0A0A0u);
        } else {
            EXPECT_EQ(cpu.gpr[kStandaloneT8], 3u) << "the call is made";
            EXPECT_EQ(cpu.gpr[kStandaloneA1], kStandaloneCaller);
            EXPECT_EQ(cpu.gpr[kStandaloneA2], kStandaloneHero + 0x80);
        }
        // The stock code goes on after the site with these registers, so neither path may change
        // them.
        EXPECT_EQ(cpu.gpr[kStandaloneS0], kStandaloneHero);
        EXPECT_EQ(cpu.gpr[kStandaloneV1], kStandaloneRecord);
    }
}

TEST_F(PlayerStandaloneTest, RedirectedSitesUseThePendingByte)
{
    ASSERT_TRUE(run(selection({{kAutoselect}}))) << errors_text();
    // sb $v0,0x93($s0) on the disc, lbu $a1,0x93($s1) in the executable.
    for (uint64_t address : {0x19C84B1Cu, 0x80043A1Cu}) {
        SCOPED_TRACE(address);
        const ModResolution::Write *write = write_at(writes_, address);
        ASSERT_NE(write, nullptr);
        CPUState cpu{};
        // The single word is run on its own at a free address. That works because a load or store
        // through a base register does not depend on where it is executed.
        load_code(cpu, {{0x80100000u, write->replacement}}, {0x80100004u});
        // The store uses $s0 as its base and the load uses $s1, so both point to the same object.
        cpu.gpr[kStandaloneS0] = cpu.gpr[kStandaloneS1] = kStandaloneHero;
        cpu.gpr[kStandaloneV0] = 0x42;
        *guest_ram(kStandaloneHero + 0x93) = 0x11;
        *guest_ram(kStandaloneHero + 0x1D6) = 0x22;
        const GuestRunResult result = guest_run(cpu, 0x80100000u, 10);
        ASSERT_EQ(result.stop, GuestStop::JumpToZero) << result.error;
        EXPECT_EQ(*guest_ram(kStandaloneHero + 0x93), 0x11) << "the selected-weapon byte stays";
        // The store must put $v0 at 0x1D6. The load must return 0x22; reading the old offset would
        // give 0x11.
        if (address < 0x80000000u) {
            EXPECT_EQ(*guest_ram(kStandaloneHero + 0x1D6), 0x42);
        } else {
            EXPECT_EQ(cpu.gpr[kStandaloneA1], 0x22u);
        }
    }
}

}  // namespace
