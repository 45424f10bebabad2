// One package's contribution to the plan: patch selection and order, the
// three patch-to-write forms, value encodings, overlays, plugins, resources.
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "mods/mod_registry.h"
#include "resolution_fixture.h"
#include "store_fixture.h"
#include "temp_cwd.h"

using namespace KorvaneV4;
using namespace resolution_fixture;

namespace {

// Leaves the plugin registry empty however the test ends.
struct PluginRegistryGuard {
    // Runs also when a failed ASSERT returns from the test early, so a plugin registered by one
    // test is not still there for the next one in the same process.
    ~PluginRegistryGuard() { mod_clear_plugins_for_tests(); }
};

// "p" with integer option "level" of "main" (default 3, 0..max).
ModPackage level_package(int64_t max = 9)
{
    ModPackage package = playable("p");
    store_fixture::add_integer_option(package, "main", "level", "Level", "3", 0, max);
    return package;
}

// With an empty level nothing is stored, so resolution falls back to the option's default text,
// "3". Any other text goes into the selection of feature "main" unchecked, which lets a test pick
// values that a patch encoding cannot hold.
ModPackageManager manager_with(const ModPackage &package, const std::string &level = "")
{
    ModPackageManager manager;
    put(manager, package);
    if (!level.empty())
        manager.selections["p"].features["main"].values["level"] = level;
    return manager;
}

}  // namespace

TEST(ModPackageResolution, EncodesUnsignedValuesLittleEndianWithinTheirWidth)
{
    // The cases sit on each width's edge: 255 is the last value for u8 and 256 the first refused,
    // and a negative number is refused rather than wrapped. 0x1234 comes out low byte first, as 34
    // 12. The lui/ori form is refused even for 1, because it is no plain run of bytes: it fills
    // the immediates of two existing instructions, as the lui/ori test below shows.
    struct Case {
        ModValueEncoding encoding;
        int64_t value;
        bool ok;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {ModValueEncoding::u8, 255, true, {0xFF}},
        {ModValueEncoding::u8, 256, false, {}},
        {ModValueEncoding::u8, -1, false, {}},
        {ModValueEncoding::u16le, 0x1234, true, {0x34, 0x12}},
        {ModValueEncoding::u16le, 65536, false, {}},
        {ModValueEncoding::u32le, 0xDEADBEEFll, true, {0xEF, 0xBE, 0xAD, 0xDE}},
        {ModValueEncoding::u32le, 0x100000000ll, false, {}},
        {ModValueEncoding::mips_lui_ori_u32, 1, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(encode_unsigned_value(c.encoding, c.value, bytes), c.ok);
        // The bytes are compared only after a success; what a refused value leaves in the output
        // is not pinned here.
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

TEST(ModPackageResolution, OmitWhenDefaultDecidesByTheValueTextNotByTheBytes)
{
    ModPackage package = level_package();
    add_option_patch(package, kAddress, {0x07}, "level", ModValueEncoding::u8).omit_when_default = true;
    ModResolution at_default = resolve(manager_with(package));
    ASSERT_TRUE(at_default.ok) << errors_of(at_default);
    EXPECT_TRUE(at_default.writes.empty());  // 3 differs from stock 7, yet the default writes nothing

    // "7" is not the default text, so the write is planned although its byte equals the stock
    // 0x07. Without omit_when_default the same choice plans nothing, which the next test shows.
    ModResolution at_stock = resolve(manager_with(package, "7"));
    ASSERT_EQ(at_stock.writes.size(), 1u);
    EXPECT_EQ(at_stock.writes[0].replacement, std::vector<uint8_t>{0x07});
}

TEST(ModPackageResolution, WithoutOmitAValueEncodingToStockWritesNothingButAPlainReplaceDoes)
{
    ModPackage package = level_package();
    add_option_patch(package, kAddress, {0x07}, "level", ModValueEncoding::u8);
    // Stock and replacement are both 0x09, and this patch is still planned. Only a value taken
    // from an option is dropped for being equal to stock.
    add_dense_patch(package, ModPatchTarget::main_exe, kAddress + 4, {0x09}, {0x09});
    ModResolution plan = resolve(manager_with(package, "7"));
    ASSERT_TRUE(plan.ok) << errors_of(plan);
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].address, kAddress + 4);

    // 5 differs from the stock 7, so now both patches write, and the option patch, added first,
    // leads the plan.
    plan = resolve(manager_with(package, "5"));
    ASSERT_EQ(plan.writes.size(), 2u);
    EXPECT_EQ(plan.writes[0].replacement, std::vector<uint8_t>{0x05});
}

TEST(ModPackageResolution, ValuesThatCannotBeEncodedFailWithTheirOption)
{
    // The option's maximum is 300 so that 256 is a valid choice for it. The failure then comes
    // from the u8 encoding and not from the option's own range.
    ModPackage package = level_package(300);
    add_option_patch(package, kAddress, {0x07}, "level", ModValueEncoding::u8);
    EXPECT_EQ(errors_of(resolve(manager_with(package, "256"))),
              "p/main: could not encode replace_from option level");
    package.patches[0].replace_from_addend = -10;
    // The addend is applied before encoding: 5 - 10 gives -5, which no unsigned encoding takes, so
    // a choice that fits a byte by itself still fails.
    EXPECT_EQ(errors_of(resolve(manager_with(package, "5"))), "p/main: could not encode replace_from option level");

    ModPackage sparse = level_package(300);
    ModPatch &patch = add_dense_patch(sparse, ModPatchTarget::main_exe, kAddress, {0, 0}, {});
    // The first field is a literal byte and the second takes its byte from the option. Only the
    // second can fail here, and its message says "sparse field" instead of "replace_from".
    patch.fields = {{0, {0x11}, "", ModValueEncoding::u8, 0}, {1, {}, "level", ModValueEncoding::u8, 0}};
    const ModResolution plan = resolve(manager_with(sparse, "256"));
    EXPECT_EQ(errors_of(plan), "p/main: could not encode sparse field option level");
    // The literal field was fine on its own, but one failing field must keep the whole patch out
    // of the plan, or the game code would be half patched.
    EXPECT_TRUE(plan.writes.empty());
}

TEST(ModPackageResolution, LuiOriPairTakesTheValueInItsImmediates)
{
    ModPackage package = level_package(0xFFFFFFFFll);
    // lui t0, 0 ; ori t0, t0, 0
    const std::vector<uint8_t> stock = {0x00, 0x00, 0x08, 0x3C, 0x00, 0x00, 0x08, 0x35};
    add_option_patch(package, kAddress, stock, "level", ModValueEncoding::mips_lui_ori_u32);
    // 0x12345678 splits into 0x1234 for lui and 0x5678 for ori. Each half goes little-endian into
    // the first two bytes of its four-byte instruction, and the opcode and register bytes 08 3C
    // and 08 35 stay as they were. Since ori zero-extends, the upper half needs no carry
    // correction.
    const ModResolution plan = resolve(manager_with(package, std::to_string(0x12345678)));
    ASSERT_TRUE(plan.ok) << errors_of(plan);
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].replacement, (std::vector<uint8_t>{0x34, 0x12, 0x08, 0x3C, 0x78, 0x56, 0x08, 0x35}));

    ModPackage sparse = level_package(0xFFFFFFFFll);
    ModPatch &patch = add_dense_patch(sparse, ModPatchTarget::main_exe, kAddress, stock, {});
    patch.fields = {{0, {}, "level", ModValueEncoding::mips_lui_ori_u32, 0}};
    // The one field declared at offset 0 turns into two fields of two bytes, at 0 and 4. Bytes 2,
    // 3, 6 and 7 hold the opcodes and registers and are not part of the write.
    const ModResolution split = resolve(manager_with(sparse, std::to_string(0x12345678)));
    ASSERT_EQ(split.writes.size(), 1u);
    ASSERT_EQ(split.writes[0].fields.size(), 2u);
    EXPECT_EQ(split.writes[0].fields[0].offset, 0u);
    EXPECT_EQ(split.writes[0].fields[0].bytes, (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_EQ(split.writes[0].fields[1].offset, 4u);
    EXPECT_EQ(split.writes[0].fields[1].bytes, (std::vector<uint8_t>{0x78, 0x56}));
}

TEST(ModPackageResolution, SparseFieldsEqualToStockAreLeftOutAndTheRestSorted)
{
    ModPackage package = level_package();
    ModPatch &patch = add_dense_patch(package, ModPatchTarget::main_exe, kAddress, {1, 2, 3, 4}, {});
    // The fields are declared at offsets 3, 0 and 1, out of order on purpose. Offset 0 repeats the
    // stock 1, and level 4 repeats the stock 4 at offset 3, so only the 9 over the stock 2 at
    // offset 1 is left.
    patch.fields = {{3, {}, "level", ModValueEncoding::u8, 0}, {0, {0x01}, "", ModValueEncoding::u8, 0},
                    {1, {0x09}, "", ModValueEncoding::u8, 0}};
    ModResolution plan = resolve(manager_with(package, "4"));  // field 3 stays stock
    ASSERT_EQ(plan.writes.size(), 1u);
    ASSERT_EQ(plan.writes[0].fields.size(), 1u);
    EXPECT_EQ(plan.writes[0].fields[0].offset, 1u);

    package.patches[0].fields.pop_back();  // only stock bytes left
    // With each remaining field equal to stock, the patch gives no write at all, not a write with
    // an empty field list, and the plan is still ok.
    plan = resolve(manager_with(package, "4"));
    ASSERT_TRUE(plan.ok) << errors_of(plan);
    EXPECT_TRUE(plan.writes.empty());

    package.patches[0].fields = {{2, {0x0A}, "", ModValueEncoding::u8, 0}, {0, {0x0B}, "", ModValueEncoding::u8, 0}};
    // Offsets 2 and 0 are declared in that order and come out ascending.
    plan = resolve(manager_with(package));
    ASSERT_EQ(plan.writes.size(), 1u);
    ASSERT_EQ(plan.writes[0].fields.size(), 2u);
    EXPECT_EQ(plan.writes[0].fields[0].offset, 0u);
    EXPECT_EQ(plan.writes[0].fields[1].offset, 2u);
}

TEST(ModPackageResolution, PatchesRunByOrderThenManifestOrderAndIntegerTestsSelectThem)
{
    ModPackage package = level_package();
    // The offsets +0 and +8 share order 5 and keep the order in which they were added, while +4
    // with order -1 overtakes both. The expected sequence is therefore 4, 0, 8.
    add_dense_patch(package, ModPatchTarget::main_exe, kAddress + 0, {0}, {1}).order = 5;
    add_dense_patch(package, ModPatchTarget::main_exe, kAddress + 4, {0}, {1}).order = -1;
    add_dense_patch(package, ModPatchTarget::main_exe, kAddress + 8, {0}, {1}).order = 5;
    ModPatch &gated = add_dense_patch(package, ModPatchTarget::main_exe, kAddress + 12, {0}, {1});
    gated.has_when_integer = true;
    gated.when_integer_option = "level";
    gated.when_integer_op = ModIntegerPredicateOp::ge;
    gated.when_integer_value = 4;
    // The default level 3 fails the test "at least 4", so the gated patch is absent from this
    // plan.
    ModResolution plan = resolve(manager_with(package));
    ASSERT_TRUE(plan.ok) << errors_of(plan);
    std::vector<uint64_t> addresses;
    for (const ModResolution::Write &write : plan.writes)
        addresses.push_back(write.address - kAddress);
    EXPECT_EQ(addresses, (std::vector<uint64_t>{4, 0, 8}));
    // 4 meets the bound exactly, since ge includes equality, and the fourth write appears.
    EXPECT_EQ(resolve(manager_with(package, "4")).writes.size(), 4u);

    // A value that is not a canonical integer drops the gated patch silently.
    ModOption &level = package.options[0];
    // The option becomes a choice because an integer option would itself refuse "04". As a choice
    // the text is valid, and the refusal is left to the patch's integer test.
    level.type = ModOptionType::choice;
    level.choices = {{"04", "Four"}};
    level.default_value = "04";
    plan = resolve(manager_with(package, "04"));
    ASSERT_TRUE(plan.ok) << errors_of(plan);
    // Read as a number, "04" would pass the test for 4 or more. The leading zero makes it no
    // canonical integer, so only the three ungated patches write, without an error.
    EXPECT_EQ(plan.writes.size(), 3u);
}

TEST(ModPackageResolution, OverlayPayloadIsReadAgainAndMustStillMatchItsDigest)
{
    TempCwd cwd;
    ModPackage package = playable("p");
    const ModOverlay overlay = kv_overlay(cwd.dir());
    package.overlays.push_back(overlay);
    ModResolution plan = resolve(manager_with(package));
    ASSERT_TRUE(plan.ok) << errors_of(plan);
    ASSERT_EQ(plan.overlays.size(), 1u);
    EXPECT_EQ(plan.overlays[0].payload, (std::vector<uint8_t>{'K', 'V'}));

    {
        // The stream is a temporary and closes at the end of this statement, so the new bytes are
        // in the file before the next resolve opens it. A check of the size alone could not see
        // the change.
        std::ofstream(cwd.dir() / "ov.bin", std::ios::binary) << "KW";  // same size
    }
    EXPECT_EQ(errors_of(resolve(manager_with(package))), "p/main: overlay payload changed after installation");
    std::filesystem::remove(cwd.dir() / "ov.bin");
    EXPECT_EQ(errors_of(resolve(manager_with(package))), "p/main: cannot open " + overlay.path.string());
}

TEST(ModPackageResolution, OverlayWhenFeatureFollowsTheOtherPackagesFeature)
{
    TempCwd cwd;
    ModPackage package = playable("p");
    ModOverlay overlay = kv_overlay(cwd.dir());
    overlay.has_when_feature = true;
    overlay.when_feature_package = "q";
    overlay.when_feature_feature = "main";
    overlay.when_feature_enabled = true;
    package.overlays.push_back(overlay);
    ModPackageManager manager = manager_with(package);
    EXPECT_TRUE(resolve(manager).overlays.empty());  // q is not installed
    put(manager, playable("q"));
    EXPECT_EQ(resolve(manager).overlays.size(), 1u);
    // The edit goes to the entry inside the manager, which is what resolve reads. The condition
    // now wants q's feature off while it is on, so the same selections drop the overlay.
    manager.packages["p"]["1.0.0"].overlays[0].when_feature_enabled = false;
    EXPECT_TRUE(resolve(manager).overlays.empty());
}

TEST(ModPackageResolution, PluginsMustBeRegisteredAndResourcesChosenWhenRequired)
{
    PluginRegistryGuard guard;
    ASSERT_TRUE(mod_register_vblank_plugin("test.vblank", no_op));
    ModPackage package = playable("p");
    store_fixture::add_feature(package, "off", "Off");
    package.plugins = {{"main", "test.vblank", {}, 0}, {"main", "test.absent", {}, 1}, {"off", "test.off", {}, 0}};
    package.resources = {{"main", "art", "Art", "", "", "", "file", true},
                         {"main", "music", "Music", "", "", "", "file", false},
                         {"off", "skin", "Skin", "", "", "", "file", true}};
    ModPackageManager manager = manager_with(package);
    ModResolution plan = resolve(manager);
    // Both errors come from one resolve, so a missing plugin does not hide a missing resource. The
    // optional "music" and the entries under "off", a feature that is not on, raise nothing.
    EXPECT_EQ(errors_of(plan), "p/main: trusted plugin is unavailable: test.absent\n"
                               "p/main: required resource not selected: art");

    // The two pops remove "test.off" and then "test.absent", leaving only the registered plugin.
    manager.packages["p"]["1.0.0"].plugins.pop_back();
    manager.packages["p"]["1.0.0"].plugins.pop_back();
    manager.selections["p"].features["main"].resources["art"] = "/art";
    plan = resolve(manager);
    ASSERT_TRUE(plan.ok) << errors_of(plan);
    ASSERT_EQ(plan.plugins.size(), 1u);
    EXPECT_EQ(plan.plugins[0].id, "test.vblank");
    // "music" is still unchosen; being optional, it is left out of the plan instead of failing it.
    ASSERT_EQ(plan.resources.size(), 1u);
    EXPECT_EQ(plan.resources[0].path, "/art");
}

TEST(ModPackageResolution, DerivedDiscsComeOnlyFromAnEnabledLegacyPackageWhoseConditionsMatch)
{
    ModPackage package = store_fixture::legacy_package("p");
    package.targets.push_back({"*", "", ""});
    store_fixture::add_integer_option(package, "legacy", "cut", "Cut", "0", 0, 1);
    ModDerivedDisc disc;
    disc.output_size = 10;
    disc.conditions["cut"] = "1";
    package.derived_discs.push_back(disc);
    ModPackageManager manager;
    put(manager, package);
    // A legacy package keeps its switch and its values directly on the selection, not under a
    // feature as in manager_with.
    manager.selections["p"].enabled = true;
    // The package is on, but "cut" still has its default "0" and the disc asks for "1".
    EXPECT_TRUE(resolve(manager).derived_discs.empty());
    manager.selections["p"].values["cut"] = "1";
    const ModResolution plan = resolve(manager);
    ASSERT_EQ(plan.derived_discs.size(), 1u);
    EXPECT_EQ(plan.derived_discs[0].output_size, 10u);
    // The test never sets package_id on the disc; resolution fills it in from the package that
    // declares it.
    EXPECT_EQ(plan.derived_discs[0].package_id, "p");
}
