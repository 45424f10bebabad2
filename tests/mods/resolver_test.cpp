// The resolver as a whole: which packages are active, validation texts,
// dependency order, built-in resolvers, and what a failed plan keeps.
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include "mods/mod_registry.h"
#include "resolution_fixture.h"
#include "store_fixture.h"

using namespace KorvaneV4;
using namespace resolution_fixture;

namespace {

// Copies the ids out in plan order, so a test can compare the dependency order as plain strings.
std::vector<std::string> order_of(const ModResolution &plan)
{
    std::vector<std::string> ids;
    for (const ModPackage *package : plan.packages)
        ids.push_back(package->id);
    return ids;
}

// An empty `dependency` gives a package with none, which lets the order tests write every package
// the same way.
ModPackage depending(const std::string &id, const std::string &dependency, const std::string &range = "*")
{
    ModPackage package = playable(id);
    if (!dependency.empty())
        package.dependencies.push_back({dependency, range});
    return package;
}

class ModResolver : public ::testing::Test {
protected:
    // Built-in resolvers are registered outside the fixture object, so they would outlive manager_
    // and reach the next test. One of them also holds a reference to a test's local vector.
    void TearDown() override { mod_clear_builtin_resolvers_for_tests(); }
    ModPackageManager manager_;
};

}  // namespace

TEST_F(ModResolver, PackagesNobodyEnabledAreIgnoredEvenForAnotherGame)
{
    ModPackage quiet = store_fixture::feature_package("quiet");
    // The feature is off by default and nothing selects it, so the package is inactive. The
    // "OTHER" target would be an error for game "GAME" if the package were considered at all.
    store_fixture::add_feature(quiet, "main", "Main", false);
    quiet.targets.push_back({"OTHER", "", ""});
    put(manager_, quiet);
    const ModResolution plan = resolve(manager_);
    EXPECT_TRUE(plan.ok) << errors_of(plan);
    EXPECT_TRUE(plan.packages.empty());
}

TEST_F(ModResolver, ASelectedVersionThatIsNotInstalledFailsWithNoPackages)
{
    put(manager_, playable("a"));
    put(manager_, playable("p", "1.0.0"));
    // Only 1.0.0 of "p" is installed. There is no fallback to it, and "a", though valid, is
    // missing from the plan as well.
    manager_.selections["p"].version = "2.0.0";
    manager_.selections["ghost"].version = "1.0.0";  // nothing of it installed: ignored
    const ModResolution plan = resolve(manager_);
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(errors_of(plan), "selected package/version is not installed: p");
    EXPECT_TRUE(plan.packages.empty());
    EXPECT_TRUE(plan.fingerprint.empty());
}

TEST_F(ModResolver, TargetsMatchByGameAndDigestsWithAStarForEveryGame)
{
    ModPackage exact = playable("exact");
    // All three parts of this target must match. The first call below has the wrong game, the
    // second the wrong executable digest, and only the third fits; "star" is never the one
    // reported.
    exact.targets = {{"GAME", "e1", "d1"}};
    ModPackage untargeted = playable("none");
    untargeted.targets.clear();
    put(manager_, playable("star"));
    put(manager_, exact);
    EXPECT_EQ(errors_of(manager_.resolve("ANY", "", "d1")), "package does not target this game/image: exact");
    EXPECT_EQ(errors_of(manager_.resolve("GAME", "e2", "d1")), "package does not target this game/image: exact");
    const ModResolution plan = manager_.resolve("GAME", "e1", "d1");
    EXPECT_EQ(order_of(plan), (std::vector<std::string>{"exact", "star"}));
    // An empty target list matches nothing, unlike "*", so this package fails even with the values
    // that just succeeded.
    put(manager_, untargeted);
    EXPECT_EQ(errors_of(manager_.resolve("GAME", "e1", "d1")), "package does not target this game/image: none");
}

TEST_F(ModResolver, ValidationReportsDependenciesConflictsConstraintsAndStoredValues)
{
    // "missing" is not installed at all, while "b" is there but at 1.0.0, below the range. Of the
    // two conflicts only "b" is active, so "absent" produces no line.
    ModPackage a = depending("a", "missing");
    a.dependencies.push_back({"b", ">=2.0.0"});
    a.conflicts = {"b", "absent"};
    ModPackage b = playable("b");
    store_fixture::add_integer_option(b, "main", "level", "Level", "1", 0, 5);
    store_fixture::add_feature(b, "extra", "Extra");
    store_fixture::add_requirement(b, "main", "extra");
    put(manager_, a);
    put(manager_, b);
    // The option runs from 0 to 5, so 6 is just past the end. The value is stored directly in the
    // selection and is judged only when the plan is resolved.
    manager_.selections["b"].features["main"].values["level"] = "6";
    // All five problems come from one call: validation goes on after a failure, takes "a" before
    // "b", and lists range, conflict and feature problems in this fixed order.
    EXPECT_EQ(errors_of(resolve(manager_)), "a requires enabled package missing\n"
                                            "a requires b >=2.0.0\n"
                                            "a conflicts with b\n"
                                            "b/main: requires Extra to be enabled\n"
                                            "b/main: invalid value for level");
}

TEST_F(ModResolver, DependenciesComeFirstAndUnrelatedPackagesKeepAscendingOrder)
{
    put(manager_, depending("a", ""));
    put(manager_, depending("b", ""));
    put(manager_, depending("c", "a"));
    EXPECT_EQ(order_of(resolve(manager_)), (std::vector<std::string>{"a", "b", "c"}));
    manager_.packages.clear();
    // Walking the ids upward, "a" pulls in "c" first, then follows itself, and "b" comes last.
    // Picking the smallest package that is ready at each step would give b, c, a instead, so this
    // case pins down the depth-first order.
    put(manager_, depending("a", "c"));
    put(manager_, depending("b", ""));
    put(manager_, depending("c", ""));
    EXPECT_EQ(order_of(resolve(manager_)), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(ModResolver, ADependencyCycleIsNamedAtItsFirstPackage)
{
    // Both packages are part of the loop, but the walk starts at "a" and reports it once, under
    // that name.
    put(manager_, depending("a", "b"));
    put(manager_, depending("b", "a"));
    const ModResolution plan = resolve(manager_);
    EXPECT_EQ(errors_of(plan), "dependency cycle includes a");
    EXPECT_TRUE(plan.packages.empty());
}

TEST_F(ModResolver, BuiltinResolversWriteSeeTheOtherPackagesAndReportTheirOwnFailures)
{
    ModPackage tweaks = playable("tweaks");
    // The text after "builtin:" is the name looked up in the registry. Nothing is registered yet,
    // so the first resolve reports it as unavailable.
    tweaks.resolver = "builtin:test.tweaks";
    put(manager_, tweaks);
    put(manager_, playable("zeta"));
    EXPECT_EQ(errors_of(resolve(manager_)), "tweaks: built-in resolver is unavailable: test.tweaks");

    // Filled by the resolver through a reference. The exact comparison below also shows that the
    // resolver ran once and that its context includes its own package.
    std::vector<std::string> seen;
    ASSERT_TRUE(mod_register_builtin_resolver(
        "test.tweaks", [&seen](const ModPackage &package, const ModSelection &, const ModBuiltinResolverContext &context,
                              std::vector<ModResolution::Write> &writes, std::vector<std::string> &) {
            for (const auto &[id, active] : context.packages)
                seen.push_back(id);
            writes.push_back(dense_write(package.id, ModPatchTarget::main_exe, kAddress, {1}, {2}));
            // A two-byte guard with a one-byte replacement is malformed. The resolver still
            // returns true, so the error comes from the later checks, and the valid write above is
            // lost with the failed plan.
            writes.push_back(dense_write(package.id, ModPatchTarget::main_exe, kAddress + 8, {1, 2}, {2}));
            return true;
        }));
    const ModResolution plan = resolve(manager_);
    EXPECT_EQ(seen, (std::vector<std::string>{"tweaks", "zeta"}));
    EXPECT_EQ(errors_of(plan), "tweaks/main: resolver emitted invalid write");
    EXPECT_TRUE(plan.writes.empty());

    // Removes the resolver that refers to `seen` before the same name is registered again.
    mod_clear_builtin_resolvers_for_tests();
    ASSERT_TRUE(mod_register_builtin_resolver(
        "test.tweaks", [](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                          std::vector<ModResolution::Write> &, std::vector<std::string> &errors) {
            // A resolver that explains its failure has its text passed on unchanged, with no
            // general message added.
            errors.push_back("tweaks: the table is missing");
            return false;
        }));
    EXPECT_EQ(errors_of(resolve(manager_)), "tweaks: the table is missing");

    mod_clear_builtin_resolvers_for_tests();
    // Returning false without any text must not fail silently, so the general message takes its
    // place.
    ASSERT_TRUE(mod_register_builtin_resolver(
        "test.tweaks", [](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                          std::vector<ModResolution::Write> &, std::vector<std::string> &) { return false; }));
    EXPECT_EQ(errors_of(resolve(manager_)), "tweaks: built-in resolver failed");
}

TEST_F(ModResolver, AFailedPlanKeepsErrorsAndDiagnosticsButNoneOfItsLists)
{
    ModPackage a = playable("a");
    add_dense_patch(a, ModPatchTarget::main_exe, kAddress, {1}, {2});
    // This patch touches no byte of "b". It is there to show that writes outside the collision are
    // dropped too.
    add_dense_patch(a, ModPatchTarget::main_exe, kAddress + 4, {1}, {2});
    ModPackage b = playable("b");
    add_dense_patch(b, ModPatchTarget::main_exe, kAddress, {1}, {3});
    // The resource is given a path in the selection below, so the empty resource list at the end
    // follows from the failed plan and not from an unset resource.
    b.resources = {{"main", "art", "Art", "", "", "", "file", false}};
    put(manager_, a);
    put(manager_, b);
    manager_.selections["b"].features["main"].resources["art"] = "/art";
    const ModResolution plan = resolve(manager_);
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(errors_of(plan), "b/main collides at main_exe:0x80010000-0x80010001 with a/main");
    EXPECT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_TRUE(plan.fingerprint.empty());
    EXPECT_TRUE(plan.packages.empty());
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_TRUE(plan.resources.empty());
}
