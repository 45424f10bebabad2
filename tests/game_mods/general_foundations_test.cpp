/* The general-foundations resolver over a synthetic release table: the
** trusted manifest, selection vetting, the rank-unlock cave's call slots,
** the defence variants and the soul thresholds. */
#include <gtest/gtest.h>

#include "game_mods_fixture.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPatchTarget;
using KorvaneV4::ModResolution;

// Serves both as the manifest's id and as the package key in the release table, so the two must
// stay the same.
constexpr const char *kPackage = "brolt.tweaks.general-foundations";
constexpr const char *kArmorC = "armor_c_rank_unlock";
constexpr const char *kArmorD = "armor_d_rank_unlock";
constexpr const char *kFirstHero = "normalize_unarmored_arvek_defense";
constexpr const char *kSecondHero = "normalize_ivrel_defense";
constexpr const char *kReveal = "boss_q_revealed_souls";
constexpr const char *kRefight = "boss_q_revealed_refight_souls";
// Start of the 324-byte cave in the main executable. Its two call slots lie at bytes 4 to 11 and
// 12 to 19.
constexpr uint64_t kCave = 0x8007A670;

ManifestBuilder general_foundations_manifest(const std::string &version = "1.3.0")
{
    ManifestBuilder builder(kPackage, version, "builtin:brolt-general-foundations");
    builder.target("SLUS-04417", kSyntheticDiscDigest);
    for (const char *feature : {kArmorC, kArmorD, kFirstHero, kSecondHero, kReveal, kRefight})
        builder.feature(feature);
    // The default of 256 is not the stock threshold, which is 3000. Turning a soul feature on
    // without a value therefore changes the game.
    builder.integer_option(kReveal, "souls", 256, 256, 9999).integer_option(kRefight, "souls", 256, 256, 9999);
    return builder;
}

// A distinct synthetic text per item, of the item's length.
Bytes item_bytes(const std::string &item, size_t length)
{
    Bytes bytes(length);
    // A rolling hash of the name, kept to eight bits, sets the first byte. Each later byte is 13
    // higher modulo 256, so neighbours always differ and bytes copied from a shifted position do
    // not match.
    uint8_t seed = 0;
    for (char c : item)
        seed = static_cast<uint8_t>(seed * 31 + static_cast<uint8_t>(c));
    for (size_t i = 0; i < length; i++)
        bytes[i] = static_cast<uint8_t>(seed + 13 * i);
    return bytes;
}

struct Item {
    const char *name;
    size_t length;
};
// Names must match the release table's keys exactly, or set_item fails; lengths are in bytes. A
// guard and its replacement have equal lengths. The 4-byte hooks and the rank branch list a guard
// only, because the tests expect the resolver to work out what replaces them.
const Item kItems[] = {
    {"rank table prologue guard disc_user:0x19d4fb8c", 24},
    {"rank table prologue disc_user:0x19d4fb8c", 24},
    {"rank report sequence guard disc_user:0x19d4fc58", 8},
    {"rank report sequence disc_user:0x19d4fc58", 8},
    {"rank check routine guard disc_user:0x19d50e08", 140},
    {"rank check routine disc_user:0x19d50e08", 140},
    {"rank branch upper half guard disc_user:0x19d54666", 2},
    {"rank cave main_exe:0x8007a670", 324},
    {"defence guard main_exe:0x80030e5c", 12},
    {"defence both heroes main_exe:0x80030e5c", 12},
    {"defence first hero main_exe:0x80030e5c", 12},
    {"defence second hero main_exe:0x80030e5c", 12},
    {"souls gate first routine guard main_exe:0x8001e41c", 12},
    {"souls gate first routine main_exe:0x8001e41c", 12},
    {"souls hook first routine guard main_exe:0x8001e45c", 4},
    {"souls gate second routine guard main_exe:0x8001f168", 12},
    {"souls gate second routine main_exe:0x8001f168", 12},
    {"souls hook second routine guard main_exe:0x8001f1b4", 4},
    {"souls gate third routine guard main_exe:0x800347a4", 88},
    {"souls gate third routine main_exe:0x800347a4", 88},
    {"souls gate disc routine guard disc_user:0x19e06d78", 16},
    {"souls gate disc routine disc_user:0x19e06d78", 16},
    {"souls hook disc routine guard disc_user:0x19e06dc0", 4},
};

// Builds the same bytes for a name each time, so SetUp can fill the table with them and the tests
// can rebuild them as expected values. An unknown name fails the test and gives no bytes.
Bytes synthetic(const std::string &name)
{
    for (const Item &item : kItems)
        if (name == item.name) {
            Bytes bytes = item_bytes(name, item.length);
            // Bytes 4 to 19 are the two 8-byte slots. They have to be zero here because the slot
            // of an armour that is not selected is expected to stay kNoCall.
            if (name == "rank cave main_exe:0x8007a670")
                std::fill(bytes.begin() + 4, bytes.begin() + 20, 0);  // the empty call slots
            if (name == "souls gate third routine main_exe:0x800347a4")
                bytes[52] = 0xB8, bytes[53] = 0x0B;  // its 3000
            return bytes;
        }
    ADD_FAILURE() << name;
    return {};
}

class GeneralFoundationsTest : public GameModsTest {
protected:
    void SetUp() override
    {
        // The base call must come first: it assigns release_ as a whole and would wipe out items
        // set earlier.
        GameModsTest::SetUp();
        for (const Item &item : kItems)
            set_item(item.name, hex(synthetic(item.name)));
    }
    void set_item(const std::string &name, const std::string &text)
    {
        auto &items = release_[kPackage];
        // Checked before the assignment because operator[] would quietly add a misspelt name, and
        // the resolver would never ask for it. ASSERT leaves only this helper, not the calling
        // test.
        ASSERT_TRUE(items.count(name)) << name;
        items[name] = text;
    }
    bool run(const KorvaneV4::ModSelection &choice)
    {
        // resolve() appends to both lists, so without clearing them a second run in the same test
        // would still show the first one's results.
        writes_.clear();
        errors_.clear();
        return resolve("brolt-general-foundations", read(general_foundations_manifest()), choice);
    }
    const ModResolution::Write *at(uint64_t address) const { return write_at(writes_, address); }
    std::vector<uint64_t> addresses() const { return write_addresses(writes_); }
};

const Bytes kNoCall(8, 0);
// The jump target is 0x24 bytes into the cave, past both slots. The second word sits in the jump's
// delay slot and runs before the routine is entered, so a1 already holds 0 or 1 there.
const Bytes kAwardC = words({0x0C01E9A5, 0x24050000});  // jal 0x8007A694; li a1,0
const Bytes kAwardD = words({0x0C01E9A5, 0x24050001});  // jal 0x8007A694; li a1,1

TEST_F(GeneralFoundationsTest, NothingSelectedWritesNothing)
{
    EXPECT_TRUE(run({})) << errors_text();
    // A feature that is off writes nothing even when it carries a valid value that differs from
    // stock.
    EXPECT_TRUE(run(selection({{kArmorC, false}, {kReveal, false, {{"souls", "4000"}}}}))) << errors_text();
    EXPECT_TRUE(writes_.empty());
}

TEST_F(GeneralFoundationsTest, RankUnlocksFillTheCallSlotOfEachSelectedArmour)
{
    struct Case {
        // Which armours are selected, followed by the expected contents of the first and second
        // call slot.
        bool c, d;
        Bytes slot_one, slot_two;
    };
    const Case cases[] = {
        {true, false, kAwardC, kNoCall}, {false, true, kNoCall, kAwardD}, {true, true, kAwardC, kAwardD}};
    for (const Case &test : cases) {
        SCOPED_TRACE(std::to_string(test.c) + std::to_string(test.d));
        std::vector<FeatureChoice> chosen;
        if (test.c)
            chosen.emplace_back(kArmorC);
        if (test.d)
            chosen.emplace_back(kArmorD);
        ASSERT_TRUE(run(selection(chosen))) << errors_text();
        // The same five writes in the same order whichever armours are chosen; only the slots
        // inside the cave differ.
        EXPECT_EQ(addresses(), (std::vector<uint64_t>{0x19D4FB8C, 0x19D4FC58, 0x19D50E08, 0x19D54666, kCave}));
        for (const ModResolution::Write &write : writes_) {
            // Writes carry a shared feature id for the whole rank patch, not the id of the armour
            // feature that was selected.
            EXPECT_EQ(write.feature_id, "mission_report_rank_unlocks");
            EXPECT_EQ(write.package_id, kPackage);
            EXPECT_EQ(write.expected.size(), write.replacement.size());
        }
        EXPECT_EQ(writes_[0].expected, synthetic("rank table prologue guard disc_user:0x19d4fb8c"));
        EXPECT_EQ(writes_[2].replacement, synthetic("rank check routine disc_user:0x19d50e08"));
        EXPECT_EQ(writes_[3].target, ModPatchTarget::disc_user);
        // As the upper half of a little-endian MIPS word this is 0x1800, blez on the zero
        // register, a branch that is always taken. The lower half, which holds the branch offset,
        // is left alone.
        EXPECT_EQ(writes_[3].replacement, (Bytes{0x00, 0x18}));
        const ModResolution::Write &cave = writes_[4];
        EXPECT_EQ(cave.target, ModPatchTarget::main_exe);
        // The cave has no guard item; the resolver expects all 324 bytes to be zero before it
        // writes there.
        EXPECT_EQ(cave.expected, Bytes(324, 0));
        EXPECT_EQ(hex(Bytes(cave.replacement.begin() + 4, cave.replacement.begin() + 12)), hex(test.slot_one));
        EXPECT_EQ(hex(Bytes(cave.replacement.begin() + 12, cave.replacement.begin() + 20)), hex(test.slot_two));
        // The slots were checked above, so they are copied into the reference; the comparison then
        // proves that every byte outside them came through unchanged.
        Bytes rest = synthetic("rank cave main_exe:0x8007a670");
        std::copy(cave.replacement.begin() + 4, cave.replacement.begin() + 20, rest.begin() + 4);
        EXPECT_EQ(cave.replacement, rest);
    }
    // Four bytes short of the cave's 324. The resolver must refuse the item rather than write a
    // shorter cave. This comes last because it alters the table for the rest of the test.
    set_item("rank cave main_exe:0x8007a670", hex(Bytes(320, 0)));
    EXPECT_FALSE(run(selection({{kArmorC}})));
    EXPECT_EQ(errors_text(), std::string(kPackage) + ": invalid built-in allocation");
}

TEST_F(GeneralFoundationsTest, DefenceFeaturesPickTheirVariant)
{
    struct Case {
        std::vector<FeatureChoice> chosen;
        const char *variant;
    };
    // One address has three possible replacements, so selecting both heroes yields a single
    // combined write rather than two. In the third case an entry that is present but off counts as
    // not selected.
    const Case cases[] = {
        {{{kFirstHero}, {kSecondHero}}, "defence both heroes main_exe:0x80030e5c"},
        {{{kFirstHero}}, "defence first hero main_exe:0x80030e5c"},
        {{{kSecondHero}, {kFirstHero, false}}, "defence second hero main_exe:0x80030e5c"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.variant);
        ASSERT_TRUE(run(selection(test.chosen))) << errors_text();
        ASSERT_EQ(writes_.size(), 1u);
        EXPECT_EQ(writes_[0].address, 0x80030E5Cu);
        EXPECT_EQ(writes_[0].feature_id, "lower_defense");
        EXPECT_EQ(writes_[0].expected, synthetic("defence guard main_exe:0x80030e5c"));
        EXPECT_EQ(writes_[0].replacement, synthetic(test.variant));
    }
    // A rank unlock on its own must leave the defence code untouched.
    ASSERT_TRUE(run(selection({{kArmorD}}))) << errors_text();
    EXPECT_EQ(at(0x80030E5C), nullptr);
}

TEST_F(GeneralFoundationsTest, SoulThresholdsHookTheScenesAndWriteOnlyChangedValues)
{
    // Both stock: nothing.
    ASSERT_TRUE(run(selection({{kReveal, true, {{"souls", "3000"}}}, {kRefight, true, {{"souls", "3000"}}}})))
        << errors_text();
    EXPECT_TRUE(writes_.empty());

    // In groups: gate, hook and block for the first routine, the same for the second, the third
    // routine's gate alone, then gate, hook and block for the disc routine. Blocks are 12 bytes
    // each and lie back to back from 0x80076AC0.
    const std::vector<uint64_t> hooks = {0x8001E41C, 0x8001E45C, 0x80076AC0, 0x8001F168, 0x8001F1B4,
                                         0x80076ACC, 0x800347A4, 0x19E06D78, 0x19E06DC0, 0x80076AD8};
    ASSERT_TRUE(run(selection({{kReveal, true, {{"souls", "3000"}}}, {kRefight, true, {{"souls", "4000"}}}})))
        << errors_text();
    // One changed threshold brings in all ten hook writes. Of the values, only the refight pair
    // follows, since the reveal threshold is still the stock 3000.
    std::vector<uint64_t> want = hooks;
    want.insert(want.end(), {0x19D4EF28, 0x19D4EF3C});
    EXPECT_EQ(addresses(), want);
    for (const ModResolution::Write &write : writes_)
        EXPECT_EQ(write.feature_id, "cutscene_souls");
    EXPECT_EQ(at(0x800347A4)->replacement, synthetic("souls gate third routine main_exe:0x800347a4"));
    EXPECT_EQ(at(0x19D4EF28)->expected, (Bytes{0xB8, 0x0B}));
    EXPECT_EQ(at(0x19D4EF3C)->replacement, (Bytes{0xA0, 0x0F}));  // 4000
    // The closing hooks jump to their blocks; the blocks overwrite zeros.
    EXPECT_EQ(hex(at(0x8001F1B4)->replacement), "B3DA0108");
    EXPECT_EQ(at(0x8001F1B4)->expected, synthetic("souls hook second routine guard main_exe:0x8001f1b4"));
    EXPECT_EQ(hex(at(0x8001E45C)->replacement), hex(words({0x0801DAB0})));
    EXPECT_EQ(hex(at(0x19E06DC0)->replacement), hex(words({0x0801DAB6})));
    for (uint64_t block : {0x80076AC0, 0x80076ACC, 0x80076AD8})
        EXPECT_EQ(at(block)->expected, Bytes(12, 0));
    // addiu at,v1,-4; j 0x8001E474 / jr ra / j 0x800FA5E4; sb at,0x15A(a0 / a1 / s0)
    EXPECT_EQ(hex(at(0x80076AC0)->replacement), hex(words({0x2461FFFC, 0x0800791D, 0xA081015A})));
    EXPECT_EQ(hex(at(0x80076ACC)->replacement), hex(words({0x2461FFFC, 0x03E00008, 0xA0A1015A})));
    EXPECT_EQ(hex(at(0x80076AD8)->replacement), hex(words({0x2461FFFC, 0x0803E979, 0xA201015A})));

    // A soul feature without a value takes the default 256.
    ASSERT_TRUE(run(selection({{kReveal}}))) << errors_text();
    want = hooks;
    // Now the reveal thresholds are written, and nothing for the refight, which is not selected.
    want.insert(want.end(), {0x8001E448, 0x8001F194, 0x19E06D98, 0x19E06DAC});
    EXPECT_EQ(addresses(), want);
    EXPECT_EQ(at(0x8001F194)->replacement, (Bytes{0x00, 0x01}));
    EXPECT_EQ(at(0x19E06DAC)->target, ModPatchTarget::disc_user);
    Bytes third = synthetic("souls gate third routine main_exe:0x800347a4");
    // This threshold lies inside the 88-byte gate, at byte 52, so it is changed within that
    // replacement instead of by a write of its own. 256 is 00 01, low byte first.
    third[52] = 0x00, third[53] = 0x01;
    EXPECT_EQ(at(0x800347A4)->replacement, third);
}

TEST_F(GeneralFoundationsTest, RefusesSoulValuesOutsideTheDomain)
{
    // Built once, outside the macro: GCC 12 at -O2 takes the sum inside it for
    // a copy past the small-string buffer (-Warray-bounds).
    const std::string refused =
        std::string(kPackage) + "/" + kRefight + ": integer option is outside the trusted domain";
    // 255 and 10000 sit just outside the range of 256 to 9999. "+300" and "3e3" would be in range
    // as numbers but are refused for their form, and the last value does not fit in 32 bits.
    for (const char *text : {"255", "10000", "+300", "3e3", "", "-0", "99999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(run(selection({{kRefight, true, {{"souls", text}}}})));
        EXPECT_EQ(errors_text(), refused);
        EXPECT_TRUE(writes_.empty());
    }
}

TEST_F(GeneralFoundationsTest, VetsEverySelectionEntry)
{
    struct Case {
        std::vector<FeatureChoice> chosen;
        // Empty when the selection must be accepted; run() is then expected to return true.
        std::string error;
    };
    const std::string package = kPackage;
    // The first feature is accepted with any option, yet writes nothing. The last two are off and
    // still refused, so options are vetted whether or not their feature is enabled.
    const Case cases[] = {
        {{{"incomplete_armors_by_part", true, {{"anything", "1"}}}}, ""},
        {{{"armor_e_rank_unlock"}}, package + ": unknown selected feature armor_e_rank_unlock"},
        {{{kFirstHero, false, {{"souls", "300"}}}}, package + ": selected feature has no options"},
        {{{kReveal, false, {{"count", "300"}}}}, package + ": selected soul feature has unknown option"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.error);
        EXPECT_EQ(run(selection(test.chosen)), test.error.empty());
        EXPECT_EQ(errors_text(), test.error);
        EXPECT_TRUE(writes_.empty());
    }
}

TEST_F(GeneralFoundationsTest, RefusesAnyOtherManifest)
{
    // A selection that works with the proper manifest, so each refusal below is due to the
    // manifest alone.
    const KorvaneV4::ModSelection on = selection({{kArmorC}});
    const std::string package = kPackage;
    ManifestBuilder exe_digest(kPackage, "1.3.0", "builtin:brolt-general-foundations");
    exe_digest.target("SLUS-04417", "", kSyntheticDiscDigest);
    ManifestBuilder defaults(kPackage, "1.3.0", "builtin:brolt-general-foundations");
    // Also lacks five features, yet the error expected is the one about defaults, so that check
    // has to run before the inventory check.
    defaults.target("SLUS-04417", kSyntheticDiscDigest).feature(kArmorC, true);
    ManifestBuilder five(kPackage, "1.3.0", "builtin:brolt-general-foundations");
    five.target("SLUS-04417", kSyntheticDiscDigest);
    // Leaves out kRefight and adds no options; the missing feature must be reported ahead of the
    // missing options.
    for (const char *feature : {kArmorC, kArmorD, kFirstHero, kSecondHero, kReveal})
        five.feature(feature);
    ManifestBuilder bounds = general_foundations_manifest();
    // All the proper features and options plus one extra option, so only the option inventory can
    // be at fault.
    bounds.integer_option(kRefight, "extra", 256, 256, 9999);
    const std::pair<ManifestBuilder, std::string> cases[] = {
        {general_foundations_manifest("1.2.0"), package + ": trusted manifest contract mismatch"},
        {exe_digest, package + ": trusted manifest contract mismatch"},
        {defaults, package + ": feature defaults must be stock"},
        {five, package + ": trusted feature inventory mismatch"},
        {bounds, package + ": trusted option inventory mismatch"},
    };
    for (const auto &[builder, error] : cases) {
        SCOPED_TRACE(error);
        // Only the errors are cleared between cases. Writes would pile up, so the single check
        // after the loop covers all five manifests.
        errors_.clear();
        EXPECT_FALSE(resolve("brolt-general-foundations", read(builder), on));
        EXPECT_EQ(errors_text(), error);
    }
    EXPECT_TRUE(writes_.empty());
}

TEST_F(GeneralFoundationsTest, TheShippedTableRefusesWithTheMissingDiscDigest)
{
    // Replaces the table installed by SetUp with the shipped one, so the items filled into
    // release_ no longer count. The manifest and selection are both valid, which leaves the absent
    // digest as the reason for the refusal.
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    EXPECT_FALSE(run(selection({{kArmorC}})));
    EXPECT_EQ(errors_text(), std::string(kPackage) + ": release data missing: stock disc sha256");
    EXPECT_TRUE(writes_.empty());
}

}  // namespace
