/* The in-game-options resolver over a synthetic release table: its
** dependency on the native package's retranslation read from the resolver
** context, the hazard-fire variant, and the contracts. */
#include <gtest/gtest.h>

#include "game_mods_fixture.h"
#include "mods/mod_registry.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPatchTarget;
using KorvaneV4::ModResolution;

constexpr const char *kOptionsPackage = "brolt.tweaks.ingame-options";
constexpr const char *kFeature = "settings_menu_options";
constexpr const char *kNative = "brolt.tweaks.native";

const std::vector<uint64_t> kAddresses = {
    0x8006D5F7, 0x8002A608, 0x8002A690, 0x8002A7C8, 0x8002A844, 0x8002A878, 0x8002A9FC, 0x8002AA2C,
    0x80046C18, 0x80046908, 0x8007AB3C, 0x8007AB42, 0x80073658, 0x8001C010, 0x8007AA80, 0x19CB1660,
    0x8007AA44, 0x19D9B3DC, 0x8007A7B4, 0x800530A8, 0x8007AA00, 0x19D173F8, 0x8007AA20};

ManifestBuilder ingame_options_manifest(const std::string &dependency = "version = \">=1.10.4\"\n")
{
    ManifestBuilder builder(kOptionsPackage, "1.0.0", "builtin:brolt-ingame-options");
    builder.target("SLUS-04417", kSyntheticDiscDigest)
        .raw("[[dependency]]\nid = \"brolt.tweaks.native\"\n" + dependency)
        .feature(kFeature);
    return builder;
}

// Each release item gets bytes of its length that name it.
Bytes menu_item_bytes(const std::string &item, size_t length)
{
    Bytes bytes(length);
    uint8_t seed = 7;
    for (char c : item)
        seed = static_cast<uint8_t>(seed * 33 + static_cast<uint8_t>(c));
    for (size_t i = 0; i < length; i++)
        bytes[i] = static_cast<uint8_t>(seed + 5 * i);
    return bytes;
}

class IngameOptionsTest : public GameModsTest {
protected:
    void SetUp() override
    {
        GameModsTest::SetUp();
        native_.id = kNative;
        // Lengths from the site suffix: every item of the table is filled.
        const std::map<uint64_t, size_t> lengths = {
            {0x8006D5F7, 1},  {0x8002A608, 8},  {0x8002A690, 4},  {0x8002A7C8, 4},  {0x8002A844, 4},
            {0x8002A878, 4},  {0x8002A9FC, 4},  {0x8002AA2C, 8},  {0x80046C18, 8},  {0x80046908, 4},
            {0x80073658, 28}, {0x8001C010, 12}, {0x8007AA80, 76}, {0x19CB1660, 8},  {0x8007AA44, 36},
            {0x19D9B3DC, 8},  {0x8007A7B4, 36}, {0x800530A8, 8},  {0x8007AA00, 32}, {0x19D173F8, 8},
            {0x8007AA20, 40}};
        for (auto &[item, text] : release_[kOptionsPackage]) {
            if (item == KorvaneV4::BroltMods::kStockDiscDigestItem)
                continue;
            const uint64_t address = std::stoull(item.substr(item.rfind("0x") + 2), nullptr, 16);
            ASSERT_TRUE(lengths.count(address)) << item;
            text = hex(menu_item_bytes(item, lengths.at(address)));
        }
    }
    bool run(const KorvaneV4::ModSelection &own, const KorvaneV4::ModSelection *native,
             const ManifestBuilder &builder = ingame_options_manifest())
    {
        writes_.clear();
        errors_.clear();
        const KorvaneV4::ModPackage package = read(builder);
        std::map<std::string, const KorvaneV4::ModPackage *> packages = {{kOptionsPackage, &package}};
        std::map<std::string, KorvaneV4::ModSelection> selections = {{kOptionsPackage, own}};
        if (native) {
            packages[kNative] = &native_;
            selections[kNative] = *native;
        }
        const KorvaneV4::ModBuiltinResolverContext context{packages, selections};
        const KorvaneV4::ModBuiltinResolver *resolver = KorvaneV4::mod_find_builtin_resolver("brolt-ingame-options");
        EXPECT_NE(resolver, nullptr);
        return resolver && (*resolver)(package, own, context, writes_, errors_);
    }
    std::string item(const std::string &name) const { return release_.at(kOptionsPackage).at(name); }
    const ModResolution::Write *at(uint64_t address) const { return write_at(writes_, address); }
    std::vector<uint64_t> addresses() const { return write_addresses(writes_); }
    KorvaneV4::ModPackage native_;
    const KorvaneV4::ModSelection on_ = selection({{kFeature}});
};

TEST_F(IngameOptionsTest, WithRetranslationWritesAllSitesInTableOrder)
{
    const KorvaneV4::ModSelection native = selection({{"retranslation"}, {"disable_hazard_fire", false}});
    ASSERT_TRUE(run(on_, &native)) << errors_text();
    EXPECT_EQ(addresses(), kAddresses);
    for (const ModResolution::Write &write : writes_) {
        EXPECT_EQ(write.package_id, kOptionsPackage);
        EXPECT_EQ(write.feature_id, kFeature);
        EXPECT_EQ(write.expected.size(), write.replacement.size());
        EXPECT_EQ(write.target, write.address < 0x80000000u ? ModPatchTarget::disc_user : ModPatchTarget::main_exe);
    }
    EXPECT_EQ(at(0x8006D5F7)->replacement, Bytes{0x78});
    EXPECT_EQ(hex(at(0x8006D5F7)->expected), item("menu item byte guard main_exe:0x8006d5f7"));
    EXPECT_EQ(hex(at(0x8007AB3C)->replacement), "010204204010");
    EXPECT_EQ(at(0x8007AB42)->expected, Bytes(45, 0));
    EXPECT_EQ(hex(at(0x8007AB42)->replacement),
              "013000023D01034A02045703056404067105157E06078A0708960809A20933AE0A32BA0B34C60C0CD20DFF0000");
    EXPECT_EQ(hex(at(0x80073658)->expected), item("row positions guard main_exe:0x80073658"));
    EXPECT_EQ(hex(at(0x80073658)->replacement), "30003D014A025703640471057E068A079608A209AE0ABA0BC60CD20D");
    EXPECT_EQ(hex(at(0x19D9B3DC)->replacement), item("second hazard hook disc_user:0x19d9b3dc"));
    EXPECT_EQ(hex(at(0x8007AA44)->replacement), item("hazard fire block main_exe:0x8007aa44"));
    EXPECT_EQ(at(0x8007AA44)->expected, Bytes(36, 0));
}

TEST_F(IngameOptionsTest, DisabledHazardFireDropsRowFifteenAndTakesTheAlternative)
{
    const KorvaneV4::ModSelection native = selection({{"retranslation"}, {"disable_hazard_fire"}});
    ASSERT_TRUE(run(on_, &native)) << errors_text();
    std::vector<uint64_t> want = kAddresses;
    want.erase(want.begin() + 15);
    EXPECT_EQ(addresses(), want);
    EXPECT_EQ(hex(at(0x19D9B3DC)->replacement), "D2D19814D2259C37");
    EXPECT_EQ(hex(at(0x19D9B3DC)->expected), item("second hazard hook guard disc_user:0x19d9b3dc"));
}

TEST_F(IngameOptionsTest, RefusesWithoutAnExplicitlyActiveRetranslation)
{
    const std::string error = std::string(kOptionsPackage) + ": Settings Menu Options requires native Retranslation";
    KorvaneV4::ModSelection by_default;
    by_default.features["retranslation"].enabled = true;  // not set explicitly
    const KorvaneV4::ModSelection off = selection({{"retranslation", false}, {"disable_hazard_fire"}});
    for (const KorvaneV4::ModSelection *native : {static_cast<const KorvaneV4::ModSelection *>(nullptr), &off,
                                                  static_cast<const KorvaneV4::ModSelection *>(&by_default)}) {
        EXPECT_FALSE(run(on_, native));
        EXPECT_EQ(errors_text(), error);
        EXPECT_TRUE(writes_.empty());
    }
    // A disabled feature never needs the other package.
    EXPECT_TRUE(run(selection({{kFeature, false}}), nullptr)) << errors_text();
    EXPECT_TRUE(run({}, nullptr)) << errors_text();
    EXPECT_TRUE(writes_.empty());
}

TEST_F(IngameOptionsTest, RefusesOtherManifestsAndSelections)
{
    const KorvaneV4::ModSelection native = selection({{"retranslation"}});
    const std::string package = kOptionsPackage;
    struct Case {
        ManifestBuilder builder;
        KorvaneV4::ModSelection own;
        std::string error;
    };
    KorvaneV4::ModSelection newer = selection({{kFeature}});
    newer.version = "1.0.1";
    KorvaneV4::ModSelection valued = selection({{kFeature}});
    valued.values["speed"] = "1";
    KorvaneV4::ModSelection pinned = selection({{kFeature}});
    pinned.version = "1.0.0";
    ManifestBuilder optioned = ingame_options_manifest();
    optioned.integer_option(kFeature, "rows", 14, 1, 20);
    const Case cases[] = {
        {ingame_options_manifest("version = \">=1.10.5\"\n"), on_, package + ": trusted dependency mismatch"},
        {ingame_options_manifest(""), on_, package + ": trusted dependency mismatch"},
        {optioned, on_, package + ": trusted manifest contract mismatch"},
        {ingame_options_manifest(), newer, package + ": invalid trusted package selection"},
        {ingame_options_manifest(), valued, package + ": invalid trusted package selection"},
        {ingame_options_manifest(), selection({{kFeature, true, {{"rows", "1"}}}}),
         package + ": unknown or configured feature"},
        {ingame_options_manifest(), selection({{kFeature}, {"other_feature", false}}),
         package + ": unknown or configured feature"},
        {ingame_options_manifest(), pinned, ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.error);
        EXPECT_EQ(run(test.own, &native, test.builder), test.error.empty());
        EXPECT_EQ(errors_text(), test.error);
        if (!test.error.empty()) {
            EXPECT_TRUE(writes_.empty());
        }
    }
}

TEST_F(IngameOptionsTest, MissingReleaseDataWritesNothing)
{
    release_[kOptionsPackage]["disc branch block main_exe:0x8007aa20"] = "";
    const KorvaneV4::ModSelection native = selection({{"retranslation"}});
    EXPECT_FALSE(run(on_, &native));
    EXPECT_EQ(errors_text(), std::string(kOptionsPackage) + ": release data missing: disc branch block main_exe:0x8007aa20");
    EXPECT_TRUE(writes_.empty());
}

TEST_F(IngameOptionsTest, TheShippedTableRefusesWithTheMissingDiscDigest)
{
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    const KorvaneV4::ModSelection native = selection({{"retranslation"}});
    EXPECT_FALSE(run(on_, &native));
    EXPECT_EQ(errors_text(), std::string(kOptionsPackage) + ": release data missing: stock disc sha256");
    EXPECT_TRUE(writes_.empty());
}

}  // namespace
