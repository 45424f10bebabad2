// The canonical text of a plan and its fingerprint: every line's form, what
// the text leaves out, and texts that could pose as other lines.
#include "mods/mod_resolution.h"

#include <gtest/gtest.h>

#include "mods/mod_registry.h"
#include "resolution_fixture.h"
#include "store_fixture.h"
#include "temp_cwd.h"

using namespace KorvaneV4;
using namespace resolution_fixture;
namespace fs = std::filesystem;

namespace {

// Has the length of a SHA-256 in hex; it is used as text and no disc is hashed for it.
const std::string kDisc(64, 'd');

// "alpha" (features speed and extra) with a dense and a sparse write, an
// overlay, a plugin and a resource; "beta" (legacy) with a derived disc.
ModPackageManager fixture_manager(const fs::path &folder)
{
    // The order of the calls below shows in the expected text: alpha comes before beta, and speed
    // before extra. Reordering them changes the text and the fixed fingerprint.
    ModPackageManager manager;
    ModPackage alpha = store_fixture::feature_package("alpha", "1.2.0");
    // The wildcard lets the same plan resolve for different game names, executables and discs,
    // which the fingerprint tests rely on.
    alpha.targets.push_back({"*", "", ""});
    store_fixture::add_feature(alpha, "speed", "Speed", true);
    store_fixture::add_feature(alpha, "extra", "Extra");
    store_fixture::add_integer_option(alpha, "speed", "level", "Level", "3");
    store_fixture::add_integer_option(alpha, "extra", "mode", "Mode", "1");
    // The option fills the second byte, so level 5 turns 01 02 into 01 05.
    ModPatch &dense = add_option_patch(alpha, 0x80012340u, {0x01, 0x02}, "level", ModValueEncoding::u8, 1);
    dense.feature = "speed";
    // The six zero bytes are the guard, the content expected on the disc. The fields own just two
    // of them: offset 0 gets a fixed AA, and offset 4 gets the level plus 1, so level 5 is written
    // as 06.
    ModPatch &sparse = add_dense_patch(alpha, ModPatchTarget::disc_user, 0x100, std::vector<uint8_t>(6, 0), {},
                                       "speed");
    sparse.fields = {{0, {0xAA}, "", ModValueEncoding::u8, 0}, {4, {}, "level", ModValueEncoding::u8, 1}};
    ModOverlay overlay = kv_overlay(folder);
    overlay.feature = "speed";
    overlay.target = ModPatchTarget::disc_raw;
    // 0x930 is 2352, the size of one raw sector, so the overlay starts at the second sector.
    overlay.offset = 0x930;
    alpha.overlays.push_back(overlay);
    alpha.plugins.push_back({"speed", "test.fx", {}, 0});
    alpha.resources.push_back({"speed", "bezel", "Bezel", "", "", "", "file", true});
    put(manager, alpha);

    ModPackage beta = store_fixture::legacy_package("beta", "0.1.0");
    beta.targets.push_back({"*", "", ""});
    ModDerivedDisc disc;
    // Nothing here writes d.vcdiff: resolving a plan records the stated digests and size without
    // building the disc.
    disc.patch = folder / "d.vcdiff";
    disc.patch_sha256 = std::string(64, 'a');
    disc.output_size = 700000000;
    disc.output_sha256 = std::string(64, 'b');
    beta.derived_discs.push_back(disc);
    put(manager, beta);

    // Replaces the default level of 3, so the text must show the selected value. The feature extra
    // gets no selection and shows its default mode of 1.
    manager.selections["alpha"].features["speed"].values["level"] = "5";
    manager.selections["alpha"].features["speed"].resources["bezel"] = "/art/bezel.png";
    manager.selections["beta"].enabled = true;
    return manager;
}

// Alpha names the plugin test.fx, so it is registered before a plan is resolved. The registry is
// global and is emptied afterwards, which is why other fixtures register their plugins again.
class CanonicalResolution : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mod_register_activation_plugin("test.fx", no_op)); }
    void TearDown() override { mod_clear_plugins_for_tests(); }
    TempCwd cwd_;
};

}  // namespace

TEST_F(CanonicalResolution, FingerprintIsTheSha256OfTheTextWrittenOutLineByLine)
{
    const ModPackageManager manager = fixture_manager(cwd_.dir());
    const ModResolution plan = resolve(manager, kDisc);
    ASSERT_TRUE(plan.ok) << errors_of(plan);
    // The sections follow a fixed order: disc, packages with their features and options, writes,
    // overlays, derived discs, plugins, resources. The disabled feature extra is listed along with
    // its option, while the plan's other sections hold lines of speed and beta alone.
    const std::string text = "source_disc=" + kDisc + "\n"
                             "alpha@1.2.0\n"
                             "feature:speed=enabled\n"
                             "feature:speed:level=5\n"
                             "feature:extra=disabled\n"
                             "feature:extra:mode=1\n"
                             "beta@0.1.0\n"
                             "feature:legacy=enabled\n"
                             "main_exe@80012340:0102>0105:alpha:speed\n"
                             "sparse_disc_user@100:guard=000000000000:owned=0=aa,4=06,:alpha:speed\n"
                             "disc_raw_overlay@930:0d02b778828bae3f204930e490ae1faf83c1645eb63a0c901cae97195c095403::"
                             "alpha:speed\n"
                             "derived_disc:vcdiff:" + std::string(64, 'a') + ":700000000:" + std::string(64, 'b') +
                             ":beta\n"
                             "plugin:test.fx:alpha:speed\n"
                             "resource:alpha:speed:bezel=/art/bezel.png\n";
    // The text is compared apart from the digest, so a failure shows the line that changed and not
    // just a different hash.
    EXPECT_EQ(canonical_resolution(plan.packages, manager.selections, plan.writes, plan.overlays,
                                   plan.derived_discs, plan.plugins, plan.resources, kDisc),
              text);
    // printf '%s' "<text above>" | sha256sum
    EXPECT_EQ(plan.fingerprint, "c95193f9df5437dd01f7e666e3a88ae198efd86c970b5cc93105ad7715295b9e");
}

TEST_F(CanonicalResolution, FingerprintFollowsDisabledOptionsAndTheDiscButNotTheGameOrExecutable)
{
    ModPackageManager manager = fixture_manager(cwd_.dir());
    const std::string base = manager.resolve("GAME", "", kDisc).fingerprint;
    // Makes sure there is a real fingerprint, since two empty ones would also compare equal below.
    ASSERT_EQ(base.size(), 64u);
    // Neither the game name nor the executable's digest has a line in the text, so changing both
    // leaves the hash as it was.
    EXPECT_EQ(manager.resolve("OTHER-GAME", std::string(64, 'e'), kDisc).fingerprint, base);
    EXPECT_NE(manager.resolve("GAME", "", std::string(64, 'c')).fingerprint, base);
    // The feature extra is disabled, but its line "feature:extra:mode=1" becomes "mode=2", which
    // is enough to change the hash.
    manager.selections["alpha"].features["extra"].values["mode"] = "2";
    EXPECT_NE(manager.resolve("GAME", "", kDisc).fingerprint, base);
}

TEST(CanonicalResolutionText, EmptyPlanIsTheSourceDiscLineAlone)
{
    EXPECT_EQ(canonical_resolution({}, {}, {}, {}, {}, {}, {}, kDisc), "source_disc=" + kDisc + "\n");
    // An unknown disc keeps its line with nothing after the equals sign; the line is not dropped.
    EXPECT_EQ(canonical_resolution({}, {}, {}, {}, {}, {}, {}, ""), "source_disc=\n");
    ModPackageManager nothing;
    // Resolving without a disc gives the hash of that same bare line, and a plan with no packages
    // still counts as ok.
    const ModResolution plan = resolve(nothing);
    ASSERT_TRUE(plan.ok);
    // printf 'source_disc=\n' | sha256sum
    EXPECT_EQ(plan.fingerprint, "21030b12b8aebc0d759d56d37deff28f08b576762138d3cd6e28de73cd65c87b");
}

TEST(CanonicalResolutionText, NumbersAreBareHexAndBytesLowercasePairs)
{
    // Each byte takes two digits, so 0x0A is "0a" and byte strings cannot run together
    // ambiguously.
    EXPECT_EQ(hex_bytes({0x0A, 0xFF}), "0aff");
    EXPECT_EQ(hex_bytes({}), "");
    // The two offsets show that addresses get neither padding nor a prefix: zero is a single "0",
    // and 0x80012340 is written as its eight digits.
    std::vector<ModResolution::Write> writes = {
        dense_write("p", ModPatchTarget::main_exe, 0, {0x00}, {0x01}),
        dense_write("p", ModPatchTarget::disc_raw, 0x80012340u, {0xAB}, {0xCD}),
    };
    EXPECT_EQ(canonical_resolution({}, {}, writes, {}, {}, {}, {}, ""),
              "source_disc=\nmain_exe@0:00>01:p:main\ndisc_raw@80012340:ab>cd:p:main\n");
}

TEST(CanonicalResolutionText, LineBreaksAndBackslashesInTextsCannotPoseAsOtherLines)
{
    ModPackage package = playable("p");
    ModOption choice;
    choice.feature = "main";
    choice.id = "o";
    choice.type = ModOptionType::choice;
    choice.default_value = "a";
    package.options.push_back(choice);
    const std::vector<const ModPackage *> packages = {&package};
    const std::vector<ModResolution::Plugin> plugin = {{"x", "p", "main"}};

    // With no selection stored, the option falls back to its default "a".
    std::map<std::string, ModSelection> plain;
    const std::string honest = canonical_resolution(packages, plain, {}, {}, {}, plugin, {}, "");
    // Pins the exact pair of lines that the forged value below tries to imitate.
    ASSERT_NE(honest.find("feature:main:o=a\nplugin:x:p:main\n"), std::string::npos);

    std::map<std::string, ModSelection> forged;
    // This plan has no plugin, but its option value contains a line break and the text of a plugin
    // line. Written out unescaped, it would give the same text as the honest plan, and so the same
    // fingerprint.
    forged["p"].features["main"].values["o"] = "a\nplugin:x:p:main";
    const std::string text = canonical_resolution(packages, forged, {}, {}, {}, {}, {}, "");
    EXPECT_NE(text, honest);
    // The line break comes out as a backslash followed by x0a, so the forged text stays within the
    // option's own line.
    EXPECT_NE(text.find("feature:main:o=a\\x0aplugin:x:p:main\n"), std::string::npos) << text;
    // Here the value holds a literal backslash and x0a. The backslash is doubled, which keeps this
    // value apart from one with a real line break.
    forged["p"].features["main"].values["o"] = "a\\x0a";
    EXPECT_NE(canonical_resolution(packages, forged, {}, {}, {}, {}, {}, "").find("o=a\\\\x0a\n"),
              std::string::npos);
}
