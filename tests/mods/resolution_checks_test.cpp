// The checks across packages: write shape, duplicates, guard and ownership
// collisions, overlays against writes and each other, plugins claimed twice
// and the derived-disc limit, each collision named on both sides.
#include "mods/resolution_internal.h"

#include <gtest/gtest.h>

#include "resolution_fixture.h"

using namespace KorvaneV4;
using namespace resolution_fixture;

namespace {

using Write = ModResolution::Write;

// Starts from a dense write with an empty replacement, so the fields alone say which bytes are
// owned. A field is an offset from the start of the guard plus its new bytes: {2, {8, 7}} at
// kAddress owns 0x80010002 and 0x80010003, while the guard still covers all of `expected`.
Write sparse_write(const std::string &package, std::vector<uint8_t> expected, std::vector<Write::Field> fields)
{
    Write write = dense_write(package, ModPatchTarget::main_exe, kAddress, std::move(expected), {});
    write.fields = std::move(fields);
    return write;
}

// The digest is a constant of 64 characters, not computed from the payload, so the expectations
// here rest on payload bytes and offsets alone.
ModResolution::Overlay overlay(const std::string &package, uint64_t offset, std::vector<uint8_t> payload)
{
    return {ModPatchTarget::disc_user, offset, std::move(payload), std::string(64, 'a'), "", package, "main"};
}

// Runs the cross-package pass alone on a hand-made plan. The pass edits the plan in place,
// dropping refused entries and adding errors, so the returned plan shows both the survivors and
// the reasons.
ModResolution checked(std::vector<Write> writes, std::vector<ModResolution::Overlay> overlays = {})
{
    ModResolution plan;
    plan.writes = std::move(writes);
    plan.overlays = std::move(overlays);
    check_across_packages(plan);
    return plan;
}

}  // namespace

TEST(ModResolutionChecks, IdenticalWritesFromTwoPackagesBecomeOne)
{
    // Target, address, guard and new bytes all match, so the second write adds nothing. The
    // earlier one in the list survives, which is why the owner stays "a".
    const ModResolution plan = checked({dense_write("a", ModPatchTarget::main_exe, kAddress, {1, 2}, {3, 4}),
                                        dense_write("b", ModPatchTarget::main_exe, kAddress, {1, 2}, {3, 4})});
    EXPECT_TRUE(plan.errors.empty()) << errors_of(plan);
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].package_id, "a");
}

TEST(ModResolutionChecks, OverlappingGuardsAgreeingOnStockKeepDisjointOwners)
{
    // Both guards cover the same four bytes and expect the same stock values. "a" owns byte 0 and
    // "b" owns bytes 2 and 3, so no owned byte is shared and neither write may be dropped.
    const ModResolution plan = checked({sparse_write("a", {1, 2, 3, 4}, {{0, {9}}}),
                                        sparse_write("b", {1, 2, 3, 4}, {{2, {8, 7}}})});
    EXPECT_TRUE(plan.errors.empty()) << errors_of(plan);
    EXPECT_EQ(plan.writes.size(), 2u);
}

TEST(ModResolutionChecks, GuardsDifferingOnStockNameTheFirstDifferingByte)
{
    // "a" guards 0x100 to 0x103 and "b" guards 0x102 to 0x105. At 0x102 "a" expects 3 and "b"
    // expects 7, while at 0x103 both expect 4, so the reported range is one byte with an exclusive
    // end: 0x102-0x103. The new bytes are all zero, which leaves the guards as the only
    // disagreement.
    const ModResolution plan = checked({dense_write("a", ModPatchTarget::disc_user, 0x100, {1, 2, 3, 4}, {0, 0, 0, 0}),
                                        dense_write("b", ModPatchTarget::disc_user, 0x102, {7, 4, 5, 6}, {0, 0, 0, 0}),
                                        dense_write("c", ModPatchTarget::disc_raw, 0x102, {7, 4, 5, 6}, {0, 0, 0, 0})});
    const std::string message = "b/main has an incompatible guard at disc_user:0x102-0x103 with a/main";
    EXPECT_EQ(errors_of(plan), message);
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    const ModResolution::Diagnostic &diagnostic = plan.diagnostics[0];
    EXPECT_EQ(diagnostic.message, message);
    EXPECT_EQ(diagnostic.summary, "disc_user:0x102-0x103");
    EXPECT_EQ(diagnostic.package_id + "/" + diagnostic.feature_id, "b/main");
    EXPECT_EQ(diagnostic.related_package_id + "/" + diagnostic.related_feature_id, "a/main");
    ASSERT_EQ(plan.writes.size(), 2u);  // another target never collides
    // "b", the later side of the collision, was removed, so "c" moved up to index 1. It has the
    // same offset and bytes as "b" but lies on disc_raw.
    EXPECT_EQ(plan.writes[1].package_id, "c");
}

TEST(ModResolutionChecks, OwnedBytesThatDisagreeCollideAtTheFirstDifference)
{
    // The field of "b" starts at offset 1. There both sides write 5, which is no conflict; at
    // offset 2 "a" writes 6 and "b" writes 9, so the range starts at kAddress + 2 and not where
    // the overlap starts. A dense and a sparse write are thus compared byte by byte.
    const ModResolution plan = checked({dense_write("a", ModPatchTarget::main_exe, kAddress, {1, 2, 3}, {4, 5, 6}),
                                        sparse_write("b", {1, 2, 3}, {{1, {5, 9}}})});
    EXPECT_EQ(errors_of(plan), "b/main collides at main_exe:0x80010002-0x80010003 with a/main");
    EXPECT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.diagnostics.size(), 1u);
}

TEST(ModResolutionChecks, WritesOfTheWrongShapeOrPlaceAreInvalid)
{
    // Each case is checked in a plan of its own, so the verdict comes from the write's shape and
    // place and never from a neighbour.
    struct Case {
        const char *name;
        Write write;
        bool valid;
    } cases[] = {
        {"dense", dense_write("p", ModPatchTarget::main_exe, kAddress, {1, 2}, {3, 4}), true},
        {"one byte short", dense_write("p", ModPatchTarget::main_exe, kAddress, {1, 2}, {3}), false},
        {"no guard", dense_write("p", ModPatchTarget::main_exe, kAddress, {}, {}), false},
        {"fields 0/2 and 2/2", sparse_write("p", {1, 2, 3, 4}, {{0, {5, 6}}, {2, {7, 8}}}), true},
        {"fields 0/3 and 2", sparse_write("p", {1, 2, 3, 4}, {{0, {5, 6, 7}}, {2, {8}}}), false},
        {"field past guard", sparse_write("p", {1, 2, 3, 4}, {{3, {5, 6}}}), false},
        {"empty field", sparse_write("p", {1, 2, 3, 4}, {{1, {}}}), false},
        {"both forms", [] {
             // The replacement has the guard's length and agrees with the field on byte 0, so
             // having both forms at once is the only thing left to refuse.
             Write w = sparse_write("p", {1, 2}, {{0, {5}}});
             w.replacement = {5, 2};
             return w;
         }(), false},
        {"KSEG1 RAM end", dense_write("p", ModPatchTarget::main_exe, 0xA01FFFFEu, {1, 2}, {3, 4}), true},
        {"past RAM", dense_write("p", ModPatchTarget::main_exe, 0x801FFFFFu, {1, 2}, {3, 4}), false},
        {"I/O register", dense_write("p", ModPatchTarget::main_exe, 0x1F801810u, {1, 2, 3, 4}, {0, 0, 0, 0}), false},
        {"KSEG2", dense_write("p", ModPatchTarget::main_exe, 0xC0000000u, {1}, {2}), false},
        {"raw sector end", dense_write("p", ModPatchTarget::disc_raw, 2350, {1, 2}, {3, 4}), true},
        {"raw sector crossed", dense_write("p", ModPatchTarget::disc_raw, 2350, {1, 2, 3}, {4, 5, 6}), false},
        {"user sector crossed", dense_write("p", ModPatchTarget::disc_user, 2047, {1, 2}, {3, 4}), false},
    };
    // The limits are exact. 0xA01FFFFE plus 2 bytes ends at the top of the 2 MB mirror, but
    // 0x801FFFFF plus 2 runs one byte over. Raw offset 2350 plus 2 ends at 2352, the raw sector
    // size, and plus 3 crosses it; user offset 2047 plus 2 crosses 2048. Fields 0/3 and 2 both
    // claim byte 2, and a two-byte field at 3 ends at 5 in a four-byte guard.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ModResolution plan = checked({c.write});
        EXPECT_EQ(plan.writes.size(), c.valid ? 1u : 0u);
        EXPECT_EQ(errors_of(plan), c.valid ? "" : "p/main: resolver emitted invalid write");
        // A malformed write has no second side to name, so it yields an error text and no
        // diagnostic.
        EXPECT_TRUE(plan.diagnostics.empty());
    }
}

TEST(ModResolutionChecks, OverlaysMustAgreeWithWritesAndWithEachOther)
{
    // The write owns 0x10 and 0x11. The overlay starts one byte earlier, at 0x0F, so its payload
    // bytes 1 and 2 land on the write and must equal 0xAB and 0xCD.
    const Write write = dense_write("w", ModPatchTarget::disc_user, 0x10, {0, 0}, {0xAB, 0xCD});
    ModResolution plan = checked({write}, {overlay("a", 0x0F, {0x11, 0xAB, 0xCD, 0x22})});
    EXPECT_TRUE(plan.errors.empty()) << errors_of(plan);
    EXPECT_EQ(plan.overlays.size(), 1u);

    // Only payload byte 2 changes, to 0xCE. It lands on 0x11, so the range is that one byte, and
    // the overlay is the side that gets dropped.
    plan = checked({write}, {overlay("a", 0x0F, {0x11, 0xAB, 0xCE, 0x22})});
    EXPECT_EQ(errors_of(plan), "a/main collides at disc_user:0x11-0x12 with w/main");
    EXPECT_TRUE(plan.overlays.empty());
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_EQ(plan.diagnostics[0].related_package_id, "w");

    // "b" repeats "a" and is folded into it. "c" covers 0x21 to 0x23, agrees with "a" on 2 and 3,
    // and adds 4 at 0x23. "d" agrees at 0x22 but puts 9 at 0x23, which only "c" covers, so the
    // error names "c" and not "a".
    plan = checked({}, {overlay("a", 0x20, {1, 2, 3}), overlay("b", 0x20, {1, 2, 3}), overlay("c", 0x21, {2, 3, 4}),
                        overlay("d", 0x22, {3, 9})});
    EXPECT_EQ(errors_of(plan), "d/main collides at disc_user:0x23-0x24 with c/main");
    ASSERT_EQ(plan.overlays.size(), 2u);
    EXPECT_EQ(plan.overlays[0].package_id, "a");
    EXPECT_EQ(plan.overlays[1].package_id, "c");
}

TEST(ModResolutionChecks, APluginClaimedByAnotherFeatureCollidesAndOneFeatureTwiceDoesNot)
{
    ModResolution plan;
    // Each entry is plugin id, package, feature. The repeat by a/main is folded without an error,
    // the claim by b/main is refused, and "other" shows that the refusal costs "b" only the
    // contested plugin.
    plan.plugins = {{"fx", "a", "main"}, {"fx", "a", "main"}, {"fx", "b", "main"}, {"other", "b", "main"}};
    check_across_packages(plan);
    EXPECT_EQ(errors_of(plan), "b/main collides at plugin:fx with a/main");
    ASSERT_EQ(plan.plugins.size(), 2u);
    EXPECT_EQ(plan.plugins[1].id, "other");
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_EQ(plan.diagnostics[0].summary, "plugin:fx");
}

TEST(ModResolutionChecks, MoreThanOneDerivedDiscNamesEveryProvider)
{
    ModResolution plan;
    // Providers are listed in plan order. The collision is not between one pair, so there is no
    // diagnostic, and the pass leaves all three entries in the plan instead of choosing a winner.
    for (const char *id : {"a", "b", "c"}) {
        plan.derived_discs.emplace_back();
        plan.derived_discs.back().package_id = id;
    }
    check_across_packages(plan);
    EXPECT_EQ(errors_of(plan), "more than one derived-disc provider is active: a, b, c");
    EXPECT_TRUE(plan.diagnostics.empty());
    EXPECT_EQ(plan.derived_discs.size(), 3u);
}
