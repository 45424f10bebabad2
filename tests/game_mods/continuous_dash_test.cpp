/* The continuous-dash resolver over a synthetic release table: the trusted
** manifest contract, the speed domains and the writes' bytes. */
#include <gtest/gtest.h>

#include "game_mods_fixture.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPatchTarget;

// Runs the continuous-dash resolver on a manifest and a selection, then checks the exact writes or
// the exact error text that come back. The tests go through run(), which reads the built manifest
// and leaves the outcome in the fixture's writes_ and errors_. The first tests pin the bytes for
// either speed alone and for both together; the later ones pin the refusals of selections,
// manifests and release items. A test that resolves several times clears the earlier results
// wherever a later check depends on them.
constexpr const char *kNormal = "continuous_dash_speed_normal";
constexpr const char *kHyper = "continuous_dash_speed_hyper";

// Binds the resolver's builtin name, so a test passes only what it varies: the selection alone, or
// a changed manifest along with it.
class ContinuousDashTest : public GameModsTest {
protected:
    bool run(const ManifestBuilder &builder, const KorvaneV4::ModSelection &choice)
    {
        return resolve("brolt-continuous-dash", read(builder), choice);
    }
    bool run(const KorvaneV4::ModSelection &choice) { return run(continuous_dash_manifest(), choice); }
};

// lui/ori pair bytes with the immediates of `speed`.
Bytes with_speed(Bytes pair, uint32_t speed)
{
    // Instruction words are little-endian, so the 16-bit immediate is the first two bytes of each
    // four: bytes 0 and 1 for the lui, 4 and 5 for the ori. 300,000 is 0x000493E0, which gives 04
    // 00 and E0 93. The opcode and register bytes stay as the guard has them.
    pair[0] = static_cast<uint8_t>(speed >> 16);
    pair[1] = static_cast<uint8_t>(speed >> 24);
    pair[4] = static_cast<uint8_t>(speed);
    pair[5] = static_cast<uint8_t>(speed >> 8);
    return pair;
}

TEST_F(ContinuousDashTest, HyperAloneReordersTheFoundationWithItsSpeed)
{
    // 100,000 is 0x000186A0. Since ori zero-extends its immediate, the upper half stays 0x0001
    // although 0x86A0 has its top bit set; an addiu would sign-extend and need 0x0002 there.
    ASSERT_TRUE(run(selection({{kHyper, true, {{"speed", "100000"}}}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 1u);
    const KorvaneV4::ModResolution::Write &write = writes_[0];
    EXPECT_EQ(write.target, ModPatchTarget::main_exe);
    EXPECT_EQ(write.address, 0x8003D694u);
    // The foundation write carries its own feature id, not that of the speed which was enabled,
    // because either speed brings it in.
    EXPECT_EQ(write.feature_id, "continuous_dash_foundation");
    EXPECT_EQ(write.package_id, "brolt.tweaks.continuous-dash");
    EXPECT_EQ(write.expected, synthetic_foundation_guard());
    // lui a1,0x0001; ori a1,a1,0x86A0; then the guard's words 2 to 5.
    EXPECT_EQ(hex(write.replacement), hex(words({0x3C050001, 0x34A586A0, 0x8E020000, 0x8E030004, 0x8E040008,
                                                 0x00431020})));
    EXPECT_TRUE(write.fields.empty());
}

TEST_F(ContinuousDashTest, NormalAloneKeepsTheStockHyperSpeedAndWritesBothPairs)
{
    // The normal speed needs the foundation as well, so three writes are due: the foundation
    // first, then the two lui/ori pairs.
    ASSERT_TRUE(run(selection({{kNormal, true, {{"speed", "300000"}}}}))) << errors_text();
    ASSERT_EQ(writes_.size(), 3u);
    // 67,584 = 0x00010800 keeps the game's hyper speed.
    EXPECT_EQ(hex(writes_[0].replacement), hex(words({0x3C050001, 0x34A50800, 0x8E020000, 0x8E030004, 0x8E040008,
                                                      0x00431020})));
    const uint64_t sites[] = {0x8003D5A8, 0x8003D5B0};
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const KorvaneV4::ModResolution::Write &write = writes_[1 + i];
        EXPECT_EQ(write.address, sites[i]);
        EXPECT_EQ(write.feature_id, kNormal);
        EXPECT_EQ(write.expected, synthetic_speed_guard(sites[i]));
        // 300,000 = 0x000493E0.
        EXPECT_EQ(write.replacement, with_speed(synthetic_speed_guard(sites[i]), 300000));
        // The expected bytes above come from with_speed(), so these literals check the helper and
        // the resolver against the encoding independently.
        EXPECT_EQ(write.replacement[0], 0x04);
        EXPECT_EQ(write.replacement[4], 0xE0);
        EXPECT_EQ(write.replacement[5], 0x93);
    }
}

TEST_F(ContinuousDashTest, BothSpeedsShareTheWritesAndSplitTheImmediates)
{
    ASSERT_TRUE(run(selection({{kNormal, true, {{"speed", "270336"}}}, {kHyper, true, {{"speed", "160000"}}}})))
        << errors_text();
    ASSERT_EQ(writes_.size(), 3u);
    // Only the lui and ori depend on the hyper speed. The four words behind them are compared in
    // full by the two tests before this one.
    EXPECT_EQ(hex(Bytes(writes_[0].replacement.begin(), writes_[0].replacement.begin() + 8)),
              hex(words({0x3C050002, 0x34A57100})));  // 160,000 = 0x00027100
    // 270,336 = 0x00042000.
    EXPECT_EQ(writes_[1].replacement, with_speed(synthetic_speed_guard(0x8003D5A8), 0x00042000));
    EXPECT_EQ(writes_[2].replacement, with_speed(synthetic_speed_guard(0x8003D5B0), 0x00042000));
}

TEST_F(ContinuousDashTest, NothingEnabledWritesNothing)
{
    // A speed given for a disabled feature is valid but has no effect: the run succeeds and not
    // even the foundation is written.
    EXPECT_TRUE(run(selection({{kNormal, false, {{"speed", "300000"}}}})));
    EXPECT_TRUE(writes_.empty());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(ContinuousDashTest, RefusesSpeedsOutsideTheTrustedRangeOrNotPlainDecimal)
{
    // The limits are inclusive, 200,000 to 600,000 for normal and 60,000 to 160,000 for hyper, and
    // each is tried together with the value just outside it. Signs, blanks and the empty string
    // are refused even where the number itself would fit, and 99999999999 does not fit in 32 bits.
    struct Case {
        const char *feature;
        const char *value;
        bool accepted;
    } cases[] = {
        {kNormal, "600000", true},   {kNormal, "200000", true},   {kNormal, "600001", false},
        {kNormal, "199999", false},  {kNormal, "+300000", false}, {kNormal, " 300000", false},
        {kNormal, "300000 ", false}, {kNormal, "", false},        {kNormal, "99999999999", false},
        {kHyper, "59999", false},    {kHyper, "60000", true},     {kHyper, "160001", false},
        {kHyper, "-67584", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.feature) + "=" + c.value);
        writes_.clear();
        errors_.clear();
        EXPECT_EQ(run(selection({{c.feature, true, {{"speed", c.value}}}})), c.accepted);
        if (!c.accepted) {
            // The whole text is compared, so a refused value must give this one message and no
            // second one.
            EXPECT_EQ(errors_text(), std::string("brolt.tweaks.continuous-dash/") + c.feature +
                                         ": speed is outside the trusted source range");
        }
    }
}

TEST_F(ContinuousDashTest, VetsTheSelectionsFeaturesAndOptionKeys)
{
    // Option keys are case-sensitive: Speed is not speed.
    EXPECT_FALSE(run(selection({{kNormal, true, {{"Speed", "300000"}}}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.continuous-dash/continuous_dash_speed_normal: unknown trusted option Speed");
    errors_.clear();
    // An unknown feature is refused even when it is switched off, so vetting does not depend on
    // the enabled flag.
    EXPECT_FALSE(run(selection({{"turbo", false}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.continuous-dash: unknown selected feature turbo");
    // Features are vetted in the selection's order, each with its keys.
    errors_.clear();
    // Both entries are disabled and both are wrong. Only the first is reported, so vetting stops
    // at the first mistake.
    EXPECT_FALSE(run(selection({{kHyper, false, {{"accel", "1"}}}, {"turbo", false}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.continuous-dash/continuous_dash_speed_hyper: unknown trusted option accel");
    // writes_ is not cleared in this test, so the check covers all three runs.
    EXPECT_TRUE(writes_.empty());
}

TEST_F(ContinuousDashTest, RefusesAnyManifestButTheTrustedOne)
{
    const std::string patch = "[[patch]]\nfeature = \"continuous_dash_speed_normal\"\ntarget = \"main_exe\"\n"
                              "address = 0x80010000\nexpected = \"00\"\nreplace = \"01\"\n";
    const std::string mismatch = "brolt.tweaks.continuous-dash: trusted manifest contract mismatch";
    // Built from scratch because the version is fixed in the constructor. The features and options
    // are declared as well, so that the version is what the case is about.
    ManifestBuilder other_version("brolt.tweaks.continuous-dash", "1.0.1", "builtin:brolt-continuous-dash");
    other_version.target("SLUS-04417", kSyntheticDiscDigest)
        .feature(kNormal)
        .feature(kHyper)
        .integer_option(kNormal, "speed", 300000, 0, 1000000)
        .integer_option(kHyper, "speed", 67584, 0, 1000000);
    // The two cases with the feature named extra differ only in its default state and give
    // different messages: the check that features start disabled comes before the inventory check.
    // An extra option on a known feature counts as an inventory mismatch too.
    struct Case {
        const char *label;
        ManifestBuilder builder;
        std::string message;
    } cases[] = {
        {"added patch", continuous_dash_manifest().raw(patch), mismatch},
        {"second target", continuous_dash_manifest().target("SLUS-04417", ""), mismatch},
        {"other version", other_version, mismatch},
        {"other disc", continuous_dash_manifest(std::string(64, 'b')), mismatch},
        {"feature on by default", continuous_dash_manifest().feature("extra", true),
         "brolt.tweaks.continuous-dash: features must be independently disabled"},
        {"extra feature", continuous_dash_manifest().feature("extra"),
         "brolt.tweaks.continuous-dash: trusted feature inventory mismatch"},
        {"extra option", continuous_dash_manifest().integer_option(kHyper, "accel", 1, 0, 2),
         "brolt.tweaks.continuous-dash: trusted feature inventory mismatch"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.label);
        writes_.clear();
        errors_.clear();
        EXPECT_FALSE(run(c.builder, selection({{kHyper, true, {{"speed", "100000"}}}})));
        EXPECT_EQ(errors_text(), c.message);
        EXPECT_TRUE(writes_.empty());
    }
}

TEST_F(ContinuousDashTest, RefusesWithoutReleaseDataAndOnADamagedGuard)
{
    // An empty item counts as missing, and the message names the item that was looked up.
    release_["brolt.tweaks.continuous-dash"]["foundation guard main_exe:0x8003d694"] = "";
    EXPECT_FALSE(run(selection({{kHyper, true, {{"speed", "100000"}}}})));
    EXPECT_EQ(errors_text(),
              "brolt.tweaks.continuous-dash: release data missing: foundation guard main_exe:0x8003d694");

    // A foundation whose last word is no ori cannot be reordered.
    errors_.clear();
    release_["brolt.tweaks.continuous-dash"]["foundation guard main_exe:0x8003d694"] =
        hex(words({0x3C050001, 0x8E020000, 0x8E030004, 0x8E040008, 0x00431020, 0x00000000}));
    EXPECT_FALSE(run(selection({{kHyper, true, {{"speed", "100000"}}}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.continuous-dash: invalid trusted hook foundation");

    errors_.clear();
    writes_.clear();
    // The normal speed also writes the foundation, so the table has to be whole again before the
    // next guard is cut short; otherwise the foundation error would come first.
    release_ = synthetic_release_data();
    // Seven bytes instead of the eight of a lui/ori pair. The first pair's guard is intact, so it
    // is the second site that fails.
    release_["brolt.tweaks.continuous-dash"]["speed guard main_exe:0x8003d5b0"] = "3C0B0003356B0D";
    EXPECT_FALSE(run(selection({{kNormal, true, {{"speed", "300000"}}}})));
    EXPECT_EQ(errors_text(), "continuous dash speed write has invalid guard size");

    errors_.clear();
    // With no table at all the first item to be missed is the disc digest, which is needed before
    // the foundation guard.
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    EXPECT_FALSE(run(selection({{kHyper, true, {{"speed", "100000"}}}})));
    EXPECT_EQ(errors_text(), "brolt.tweaks.continuous-dash: release data missing: stock disc sha256");
}

}  // namespace
