// The selection: which version is selected, what is enabled and with which
// values, whether constraints hold, and the operations that change it,
// with feature requirements pulled in and cascaded off.
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include <functional>

#include "manifest_fixture.h"
#include "store_fixture.h"
#include "temp_cwd.h"

using namespace KorvaneV4;
using namespace store_fixture;
namespace fs = std::filesystem;

namespace {

// A typed null for the pending-value argument of prospective_option_value. With it the query
// answers as if no edit were under way, even when the pending feature and option name the very
// option asked about.
const std::string *const kNoPending = nullptr;

// "A" requires "B" with B's option "o" (label "Speed") = "2"; "C" requires "A".
ModPackage chain_package()
{
    // The names differ from the ids on purpose: the expected messages say "Bee" or "Alpha", so a
    // message built from the id "b" or "a" would fail the constraint tests.
    ModPackage package = feature_package("pkg");
    add_feature(package, "a", "Alpha");
    add_feature(package, "b", "Bee");
    add_feature(package, "c", "Sea");
    add_integer_option(package, "b", "o", "Speed", "0");
    // The order of these two calls matters. The package check test relies on a's requirement being
    // constraints[0] and c's being constraints[1], and swaps them by index.
    add_requirement(package, "a", "b", "o", "2");
    add_requirement(package, "c", "a");
    return package;
}

// Files the package under its own id and version and makes no selection record, so a test starts
// from manifest defaults, with the highest installed version selected.
ModPackageManager manager_holding(const ModPackage &package)
{
    ModPackageManager manager;
    manager.packages[package.id][package.version] = package;
    return manager;
}

// Looks only in "pkg" and goes through operator[], so asking for a feature without a record
// creates one. Use it after the operation under test, not before a check that counts records.
const ModFeatureSelection &record(ModPackageManager &manager, const std::string &feature)
{
    return manager.selections["pkg"].features[feature];
}

}  // namespace

// ---- queries ----------------------------------------------------------------------

TEST(ModSelectionQueries, SelectedVersionIsTheChosenOneElseTheHighestBySemanticOrder)
{
    // Covers three kinds of "nothing selected": a chosen version that is not installed, an id with
    // no versions, and an id the catalogue does not hold. A missing chosen version does not fall
    // back to the highest one.
    ModCatalogue catalogue;
    for (const char *version : {"1.9.0", "1.10.0", "1.10.0-rc.1"})
        catalogue["pkg"][version] = feature_package("pkg", version);
    // The longer spelling goes in first, so insertion order cannot explain the result. As strings
    // "1.0.0" sorts before "1.0.00", because it is a prefix of it, and that one must win the tie.
    for (const char *version : {"1.0.00", "1.0.0"})  // equal by semantic order
        catalogue["twin"][version] = feature_package("twin", version);
    // operator[] alone leaves the id present with an empty version map, which is a different case
    // from "absent", an id that was never added.
    catalogue["hollow"];

    struct Case {
        const char *id, *chosen, *selected;  // "" selected: none
    };
    const Case cases[] = {
        {"pkg", "", "1.10.0"},           // byte order would say 1.9.0
        {"pkg", "1.9.0", "1.9.0"},
        {"pkg", "1.10.0-rc.1", "1.10.0-rc.1"},
        {"pkg", "2.0.0", ""},            // chosen but not installed
        {"twin", "", "1.0.0"},           // of equals, the first in key order
        {"hollow", "", ""},
        {"absent", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " chosen '" + c.chosen + "'");
        ModSelection selection;
        selection.version = c.chosen;
        const ModPackage *selected = find_selected(catalogue, c.id, selection);
        // A null result is turned into an empty string, so one comparison serves both the found
        // rows and the rows that expect none.
        EXPECT_EQ(selected ? selected->version : std::string(), c.selected);
    }
}

TEST(ModSelectionQueries, EnabledStateIsTheLegacyFlagTheChosenStateOrTheDefault)
{
    ModPackage features = feature_package("pkg");
    add_feature(features, "on", "On", true);
    add_feature(features, "off", "Off", false);
    ModPackage legacy = legacy_package("old");
    ModPackageManager manager;
    manager.packages["pkg"]["1.0.0"] = features;
    manager.packages["old"]["1.0.0"] = legacy;

    EXPECT_TRUE(manager.feature_enabled("pkg", "on"));
    EXPECT_FALSE(manager.feature_enabled("pkg", "off"));
    // An empty selection is enough here: "on" is enabled by its manifest default, and one enabled
    // feature makes the answer true.
    EXPECT_TRUE(has_enabled_feature(features, ModSelection()));
    // selections is a std::map, so this reference stays valid when selections["old"] is inserted
    // further down.
    ModSelection &selection = manager.selections["pkg"];
    selection.features["on"].enabled = false;  // not chosen: the default still applies
    // The first two members are enabled and enabled_explicit, so this record is an explicit choice
    // that overrides the default of false.
    selection.features["off"] = {true, true, {}, {}};
    EXPECT_TRUE(manager.feature_enabled("pkg", "on"));
    EXPECT_TRUE(manager.feature_enabled("pkg", "off"));
    // The stored false has been there since the earlier step. Only the explicit flag makes it
    // count, and the answer flips from the default true to false.
    selection.features["on"].enabled_explicit = true;
    EXPECT_FALSE(manager.feature_enabled("pkg", "on"));
    EXPECT_FALSE(manager.feature_enabled("pkg", "ghost"));
    // The record for "off" still says explicitly enabled, but 9.9.9 is not installed, so there is
    // no manifest to find the feature in and the answer is false.
    selection.version = "9.9.9";
    EXPECT_FALSE(manager.feature_enabled("pkg", "off")) << "no selected version";

    // A legacy package has a single on/off flag on the package selection itself. Its feature is
    // reported as enabled exactly when that flag is set, with no feature record involved.
    EXPECT_FALSE(manager.feature_enabled("old", "legacy"));
    EXPECT_FALSE(has_enabled_feature(legacy, manager.selections["old"]));
    manager.selections["old"].enabled = true;
    EXPECT_TRUE(manager.feature_enabled("old", "legacy"));
    EXPECT_TRUE(has_enabled_feature(legacy, manager.selections["old"]));
    // is_feature_enabled is the non-legacy rule: the legacy feature and a
    // feature the package does not hold answer with their own default.
    ModFeature stranger;
    stranger.id = "stranger";
    stranger.default_enabled = true;
    ModSelection chosen_off;
    // An explicit "off" for a feature the package lacks. The record is ignored and the feature's
    // own default, true, is returned.
    chosen_off.features["stranger"] = {false, true, {}, {}};
    EXPECT_TRUE(is_feature_enabled(features, chosen_off, stranger));
    EXPECT_FALSE(is_feature_enabled(legacy, manager.selections["old"], legacy.features[0]));
}

TEST(ModSelectionQueries, EffectiveValuesComeFromTheRecordEvenUnchosenThenTheManifest)
{
    ModPackage package = feature_package("pkg");
    add_feature(package, "f", "F");
    add_integer_option(package, "f", "level", "Level", "1");
    add_integer_option(package, "f", "other", "Other", "4");
    ModSelection selection;
    EXPECT_EQ(effective_option_value(package, selection, "f", "level"), "1");
    // Writing a value through operator[] creates the record without marking the feature as chosen.
    // The value still replaces the manifest's "1", so option values do not depend on the feature
    // being on.
    selection.features["f"].values["level"] = "5";  // the feature stays off
    EXPECT_EQ(effective_option_value(package, selection, "f", "level"), "5");
    // An unknown option and an unknown feature both give an empty string rather than an error, so
    // a caller cannot tell them from an option whose value is empty.
    EXPECT_EQ(effective_option_value(package, selection, "f", "ghost"), "");
    EXPECT_EQ(effective_option_value(package, selection, "ghost", "level"), "");

    // The three pointers describe one edit not yet stored: feature, option and new value. It lets
    // a caller ask what a value would be before changing the selection.
    const std::string f = "f", level = "level", other = "other", pending = "9";
    EXPECT_EQ(prospective_option_value(package, selection, "f", "level", &f, &level, &pending), "9");
    // The pending edit applies only to the option it names. "other" is not that option and has no
    // recorded value, so it keeps the manifest's "4".
    EXPECT_EQ(prospective_option_value(package, selection, "f", "other", &f, &level, &pending), "4");
    EXPECT_EQ(prospective_option_value(package, selection, "f", "level", &f, &level, kNoPending), "5");

    // An empty condition list matches, so something without conditions applies unconditionally.
    EXPECT_TRUE(conditions_match(package, selection, "f", {}));
    EXPECT_TRUE(conditions_match(package, selection, "f", {{"level", "5"}, {"other", "4"}}));
    // Values are compared as text, and all conditions must match. "level" agrees, but "04" is not
    // the string "4", so the whole list fails even though the numbers are equal.
    EXPECT_FALSE(conditions_match(package, selection, "f", {{"level", "5"}, {"other", "04"}}));

    ModPackage legacy = legacy_package("old");
    add_integer_option(legacy, "legacy", "n", "N", "3");
    ModSelection legacy_selection;
    legacy_selection.features["legacy"].values["n"] = "7";  // not where a legacy package keeps values
    EXPECT_EQ(effective_option_value(legacy, legacy_selection, "legacy", "n"), "3");
    // A legacy package keeps its values on the package selection. This "8" is picked up, while the
    // "7" in the feature record was passed over in favour of the manifest's "3".
    legacy_selection.values["n"] = "8";
    EXPECT_EQ(effective_option_value(legacy, legacy_selection, "legacy", "n"), "8");
}

TEST(ModSelectionQueries, ResourcePathsComeOnlyFromAFeatureRecord)
{
    ModPackage package = feature_package("pkg");
    add_feature(package, "f", "F");
    ModPackage legacy = legacy_package("old");
    ModPackageManager manager;
    manager.packages["pkg"]["1.0.0"] = package;
    manager.packages["old"]["1.0.0"] = legacy;
    // Both packages get a record with a path, so the empty answer for "old" comes from the package
    // being legacy and not from a missing entry.
    manager.selections["pkg"].features["f"].resources["rom"] = "/roms/a.bin";
    manager.selections["old"].features["legacy"].resources["rom"] = "/roms/b.bin";
    EXPECT_EQ(manager.feature_resource_path("pkg", "f", "rom"), fs::path("/roms/a.bin"));
    EXPECT_EQ(manager.feature_resource_path("pkg", "f", "other"), fs::path());
    EXPECT_EQ(manager.feature_resource_path("old", "legacy", "rom"), fs::path());
    EXPECT_EQ(manager.feature_option_value("absent", "f", "x"), "");
    // The stored path is still in the record, but it is not reported once the selection names a
    // version that is not installed. The package and feature lookups then return null.
    manager.selections["pkg"].version = "2.0.0";
    EXPECT_EQ(manager.feature_resource_path("pkg", "f", "rom"), fs::path());
    EXPECT_EQ(manager.selected_package("pkg"), nullptr);
    EXPECT_EQ(manager.selected_feature("pkg", "f"), nullptr);
}

// ---- constraints ------------------------------------------------------------------

TEST(ModSelectionConstraints, HoldWhileTheOwnerIsOffAndNameWhatIsMissingOtherwise)
{
    ModPackage package = chain_package();
    // An empty feature name and, on the next line, an empty option label force the messages to
    // fall back to the ids "nameless" and "unlabelled".
    add_feature(package, "nameless", "");
    add_integer_option(package, "nameless", "unlabelled", "", "0");
    // On by default, so the ordering constraint is active even with an empty ModSelection. The
    // manifest values, low 1 and high 5, then satisfy it.
    add_feature(package, "ord", "Ordered", true);
    add_integer_option(package, "ord", "lo", "Low", "1");
    add_integer_option(package, "ord", "hi", "High", "5");
    // The kind and direction are left at their defaults, which the cases show to be an ordering
    // where each value must be less than or equal to the next.
    ModConstraint ordered;
    ordered.feature = "ord";
    ordered.options = {"lo", "hi"};

    struct Case {
        const char *label;
        ModConstraint constraint;
        ModSelection selection;
        bool holds;
        std::string error;
    };
    // Builds a selection with an explicit "on" for each id given. It does not check that the
    // package has the feature, which is how the unknown "ghost" owner gets an enabled record.
    auto on = [](std::initializer_list<const char *> features) {
        ModSelection selection;
        for (const char *f : features)
            selection.features[f] = {true, true, {}, {}};
        return selection;
    };
    // Takes the selection by value and returns the changed copy. For "ord" it makes a record that
    // is not an explicit choice, so that feature stays on by its default.
    auto with_value = [](ModSelection selection, const char *feature, const char *option, const char *value) {
        selection.features[feature].values[option] = value;
        return selection;
    };
    // With an empty option the requirement is only that the other feature is on. With an option
    // named, that option's effective value must also equal the given text.
    auto requires_of = [](const char *feature, const char *required, const char *option = "",
                          const char *value = "") {
        ModConstraint c;
        c.feature = feature;
        c.kind = ModConstraintKind::requires_feature;
        c.requires_feature = required;
        c.requires_option = option;
        c.requires_value = value;
        return c;
    };
    // A value outside the known kinds must be refused with a message, not treated as satisfied.
    // The owner "a" is switched on in its row, since a constraint whose owner is off holds anyway.
    ModConstraint odd_kind = requires_of("a", "b");
    odd_kind.kind = static_cast<ModConstraintKind>(7);
    ModConstraint descending = ordered;
    descending.direction = ModOrderDirection::nonincreasing;

    // In "value differs" b is on but has no recorded value, so its manifest "0" is compared with
    // "2" and fails. In "ordered by effective values" the recorded low of 6 is compared with the
    // manifest's high of 5.
    const Case cases[] = {
        {"owner off", requires_of("a", "b", "o", "2"), ModSelection(), true, ""},
        {"owner unknown", requires_of("ghost", "b"), on({"ghost"}), true, ""},
        {"required off", requires_of("a", "b"), on({"a"}), false, "requires Bee to be enabled"},
        {"required unknown", requires_of("a", "ghost"), on({"a"}), false, "requires ghost to be enabled"},
        {"required nameless", requires_of("a", "nameless"), on({"a"}), false, "requires nameless to be enabled"},
        {"required on", requires_of("a", "b"), on({"a", "b"}), true, ""},
        {"value differs", requires_of("a", "b", "o", "2"), on({"a", "b"}), false, "requires Bee Speed = 2"},
        {"value matches", requires_of("a", "b", "o", "2"), with_value(on({"a", "b"}), "b", "o", "2"), true, ""},
        {"unlabelled option", requires_of("a", "nameless", "unlabelled", "1"), on({"a", "nameless"}), false,
         "requires nameless unlabelled = 1"},
        {"ordered holds", ordered, ModSelection(), true, ""},
        {"ordered by effective values", ordered, with_value(ModSelection(), "ord", "lo", "6"), false,
         "Low must be less than or equal to High"},
        {"ordered the other way", descending, ModSelection(), false, "Low must be greater than or equal to High"},
        {"unknown kind", odd_kind, on({"a"}), false, "unsupported constraint kind"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_EQ(runtime_constraint_satisfied(package, c.selection, c.constraint, &error), c.holds);
        // The text starts empty in each round, so the rows that hold also prove that success
        // writes nothing to it.
        EXPECT_EQ(error, c.error);
        // The error pointer is optional: passing null must give the same verdict.
        EXPECT_EQ(runtime_constraint_satisfied(package, c.selection, c.constraint, nullptr), c.holds);
    }
}

TEST(ModSelectionConstraints, PackageCheckReportsTheFirstFailureInManifestOrder)
{
    ModPackage package = chain_package();  // a needs b with o = 2; c needs a
    ModSelection selection;
    // With a and c on and b off, c's need for a is met and a's need for b is not, so the report
    // names a.
    selection.features["a"] = {true, true, {}, {}};
    selection.features["c"] = {true, true, {}, {}};
    std::string feature = "untouched", error = "untouched";
    EXPECT_FALSE(package_constraints_satisfied(package, selection, feature, error));
    EXPECT_EQ(feature, "a");
    EXPECT_EQ(error, "requires Bee to be enabled");

    // Now a is off, so its own constraint no longer applies. c's constraint, moved to the front,
    // fails because it needs a.
    std::swap(package.constraints[0], package.constraints[1]);
    selection.features["a"].enabled = false;
    EXPECT_FALSE(package_constraints_satisfied(package, selection, feature, error));
    EXPECT_EQ(feature, "c");
    EXPECT_EQ(error, "requires Alpha to be enabled");

    // A passing check leaves both output strings as they were, so callers must go by the return
    // value and not by whether the text is empty.
    feature = error = "untouched";
    EXPECT_TRUE(package_constraints_satisfied(package, ModSelection(), feature, error));
    EXPECT_EQ(feature, "untouched");
    EXPECT_EQ(error, "untouched");
}

// ---- operations -------------------------------------------------------------------

TEST(ModSelectionOperations, VersionsAndLegacyPackagesAreChangedOnlyWhenInstalled)
{
    ModPackage legacy = legacy_package("old");
    // The last two arguments are the allowed range, 0 to 5. Below, 6 is refused and 5, the upper
    // bound itself, is accepted.
    add_integer_option(legacy, "legacy", "n", "N", "3", 0, 5);
    ModPackageManager manager = manager_holding(legacy);
    manager.packages["pkg"]["1.0.0"] = chain_package();
    std::string error;

    EXPECT_FALSE(manager.select_version("old", "2.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    EXPECT_FALSE(manager.select_version("absent", "1.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    // Checked before the first success, because a refused select_version must not leave an empty
    // selection record behind.
    EXPECT_TRUE(manager.selections.empty());
    EXPECT_TRUE(manager.select_version("old", "1.0.0", &error));
    EXPECT_EQ(manager.selections["old"].version, "1.0.0");

    struct Case {
        const char *label;
        bool ok;
        std::string error;
    };
    // The operation is an argument of this call, so it has already run and filled error by the
    // time the body reads it. The text is compared only for refusals.
    auto check = [&](const Case &c, bool ok) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, c.error);
        }
    };
    check({"enable absent", false, "package is not installed"}, manager.set_enabled("absent", true, &error));
    check({"enable feature-style", false, "feature-style packages must be enabled per feature"},
          manager.set_enabled("pkg", true, &error));
    check({"option absent", false, "package/version is not installed"}, manager.set_option("absent", "n", "1", &error));
    check({"option feature-style", false, "feature-style package options must name a feature"},
          manager.set_option("pkg", "o", "1", &error));
    check({"unknown option", false, "unknown package option"}, manager.set_option("old", "x", "1", &error));
    check({"value out of range", false, "invalid option value"}, manager.set_option("old", "n", "6", &error));
    // 5 is within the range, but the spelling "05" is refused. Since values are compared as text,
    // one number must have one spelling.
    check({"value not canonical", false, "invalid option value"}, manager.set_option("old", "n", "05", &error));
    EXPECT_TRUE(manager.selections["old"].values.empty());
    check({"enable legacy", true, ""}, manager.set_enabled("old", true, &error));
    check({"set legacy option", true, ""}, manager.set_option("old", "n", "5", &error));
    EXPECT_TRUE(manager.selections["old"].enabled);
    EXPECT_EQ(manager.selections["old"].values.at("n"), "5");
    // Enabling a legacy package and setting its option write to the package selection alone. A
    // feature record here would hold values that the queries ignore.
    EXPECT_TRUE(manager.selections["old"].features.empty());

    // The record now names a version that is not installed. Even switching the package off is
    // refused, and the enabled flag keeps its earlier value.
    manager.selections["old"].version = "0.5.0";  // a version since removed
    check({"enable removed version", false, "package/version is not installed"},
          manager.set_enabled("old", false, &error));
    EXPECT_TRUE(manager.selections["old"].enabled);
}

TEST(ModSelectionOperations, EnablingAFeaturePullsInWhatItRequiresWithTheRequiredValue)
{
    ModPackageManager manager = manager_holding(chain_package());
    std::string error;
    // b starts off with o at its default "0". Enabling a must switch b on and also write o = "2",
    // or a's own requirement would fail at once.
    ASSERT_TRUE(manager.set_feature_enabled("pkg", "a", true, &error)) << error;
    EXPECT_TRUE(record(manager, "a").enabled && record(manager, "a").enabled_explicit);
    EXPECT_TRUE(record(manager, "b").enabled && record(manager, "b").enabled_explicit);
    // Comparing the whole map shows that no other value was written. The outer parentheses keep
    // the commas inside the braces from being read as macro argument separators.
    EXPECT_EQ(record(manager, "b").values, (std::map<std::string, std::string>{{"o", "2"}}));
    EXPECT_EQ(manager.feature_option_value("pkg", "b", "o"), "2");

    // Enabling c pulls in a, and through it b, again.
    ASSERT_TRUE(manager.set_feature_enabled("pkg", "c", true, &error)) << error;
    EXPECT_TRUE(manager.feature_enabled("pkg", "c"));

    // Disabling b switches off a, and then c, which needed a.
    ASSERT_TRUE(manager.set_feature_enabled("pkg", "b", false, &error)) << error;
    for (const char *f : {"a", "b", "c"}) {
        SCOPED_TRACE(f);
        EXPECT_FALSE(record(manager, f).enabled);
        // Features switched off by the cascade are recorded as explicit choices, just like the one
        // the caller named, so a manifest default cannot turn them back on.
        EXPECT_TRUE(record(manager, f).enabled_explicit);
    }
}

TEST(ModSelectionOperations, RequirementCycleEnds)
{
    ModPackage package = chain_package();
    // Each feature now needs the other, so following requirements without noticing what was
    // already handled would not end.
    add_requirement(package, "b", "a");  // a -> b -> a
    ModPackageManager manager = manager_holding(package);
    std::string error;
    ASSERT_TRUE(manager.set_feature_enabled("pkg", "b", true, &error)) << error;
    EXPECT_TRUE(manager.feature_enabled("pkg", "a"));
    EXPECT_TRUE(manager.feature_enabled("pkg", "b"));
    // The call started from b, yet b's option still gets "2": the value a demands is applied even
    // to the feature that began the walk.
    EXPECT_EQ(manager.feature_option_value("pkg", "b", "o"), "2");
}

TEST(ModSelectionOperations, OptionChangeThatBreaksARequirementSwitchesTheFeatureOffBeforeTheCheck)
{
    ModPackageManager manager = manager_holding(chain_package());
    std::string error;
    ASSERT_TRUE(manager.set_feature_enabled("pkg", "a", true, &error)) << error;
    // a needs o = "2", so "3" breaks it. The call succeeds because a is switched off before the
    // constraints are checked; in the other order the check would fail with "requires Bee Speed =
    // 2".
    ASSERT_TRUE(manager.set_feature_option("pkg", "b", "o", "3", &error)) << error;
    EXPECT_EQ(record(manager, "b").values.at("o"), "3");
    EXPECT_TRUE(manager.feature_enabled("pkg", "b"));
    EXPECT_FALSE(manager.feature_enabled("pkg", "a"));
    EXPECT_TRUE(record(manager, "a").enabled_explicit);

    // An option of a feature with no record yet makes one that is not chosen.
    ASSERT_TRUE(manager.set_feature_option("pkg", "b", "o", "1", &error)) << error;
    // A new manager is needed because b already has an explicit record in the first one. Here b
    // has none, so the option change is what creates it.
    ModPackageManager fresh = manager_holding(chain_package());
    ASSERT_TRUE(fresh.set_feature_option("pkg", "b", "o", "4", &error)) << error;
    EXPECT_FALSE(record(fresh, "b").enabled_explicit);
}

TEST(ModSelectionOperations, RefusedFeatureChangeLeavesTheRecordAsItWas)
{
    ModPackage package = chain_package();
    add_feature(package, "ord", "Ordered", true);
    add_integer_option(package, "ord", "lo", "Low", "1");
    add_integer_option(package, "ord", "hi", "High", "5");
    ModConstraint ordered;
    ordered.feature = "ord";
    ordered.options = {"lo", "hi"};
    package.constraints.push_back(ordered);
    // c now has two requirements: a, which exists, and "ghost", which does not. A refusal must not
    // leave a switched on from the first, which the loop checks.
    add_requirement(package, "c", "ghost");  // c can never be enabled
    ModPackageManager manager = manager_holding(package);
    std::string error;
    // A valid change first (4 is not above 5), so that "ord" has a record with a value that a
    // refused change could damage.
    ASSERT_TRUE(manager.set_feature_option("pkg", "ord", "lo", "4", &error)) << error;
    // A copy, not a reference, since it must keep the state from before the refused calls.
    const ModSelection before = manager.selections["pkg"];

    struct Case {
        const char *label;
        std::function<bool()> change;
        std::string error;
    };
    // The lambdas capture the manager and error by reference and run in the loop, one after
    // another on the same manager. A change that leaked from one refusal would therefore show up
    // in later rows too.
    const Case cases[] = {
        {"order broken", [&] { return manager.set_feature_option("pkg", "ord", "lo", "6", &error); },
         "pkg/ord: Low must be less than or equal to High"},
        {"invalid value", [&] { return manager.set_feature_option("pkg", "ord", "lo", "x", &error); },
         "invalid feature option value"},
        {"unknown option", [&] { return manager.set_feature_option("pkg", "ord", "mid", "1", &error); },
         "unknown feature option"},
        {"unknown feature", [&] { return manager.set_feature_enabled("pkg", "ghost", true, &error); },
         "unknown package feature"},
        {"invalid requirement", [&] { return manager.set_feature_enabled("pkg", "c", true, &error); },
         "c: has an invalid feature requirement"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(c.change());
        EXPECT_EQ(error, c.error);
        // Counts records before the operator[] on the next line. A refusal that left behind a
        // record for "ghost" or "c" would show here.
        EXPECT_EQ(manager.selections["pkg"].features.size(), before.features.size());
        EXPECT_EQ(manager.selections["pkg"].features["ord"].values, before.features.at("ord").values);
        EXPECT_FALSE(manager.feature_enabled("pkg", "c"));
        EXPECT_FALSE(manager.feature_enabled("pkg", "a"));
    }

    // The legacy feature is reached through set_enabled and set_option only.
    ModPackageManager old = manager_holding(legacy_package("old"));
    EXPECT_FALSE(old.set_feature_enabled("old", "legacy", true, &error));
    EXPECT_EQ(error, "unknown package feature");
    EXPECT_FALSE(old.set_feature_option("old", "legacy", "n", "1", &error));
    EXPECT_EQ(error, "unknown feature option");
}

TEST(ModSelectionOperations, ResourcePathMustBeOfTheResourcesKind)
{
    // Must come before the files are made: the relative paths in the cases resolve against this
    // temporary working directory.
    TempCwd cwd;
    fs::create_directory("pack");
    manifest_fixture::write_file("rom.bin", "rom");
    ModPackage package = feature_package("pkg");
    add_feature(package, "f", "F");
    // Each resource uses its format as its id, so the first column of a case picks both. "folder"
    // and "directory" must behave alike.
    for (const char *format : {"folder", "directory", "file"}) {
        ModResource resource;
        resource.feature = "f";
        resource.id = format;
        resource.format = format;
        package.resources.push_back(resource);
    }
    ModPackageManager manager = manager_holding(package);
    manager.packages["old"]["1.0.0"] = legacy_package("old");

    struct Case {
        const char *resource;
        std::string path, error;  // "" error: accepted
    };
    // For each kind the accepted path comes before the refused ones, so a refusal has something to
    // preserve: "file" takes rom.bin and must still hold it after "pack", "missing" and the empty
    // path. No file matches the badly encoded name either, yet its message is about UTF-8, so the
    // encoding is checked before the file's existence.
    const Case cases[] = {
        {"folder", "pack", ""},
        {"folder", "rom.bin", "selected resource path is not a directory"},
        {"folder", "missing", "selected resource path is not a directory"},
        {"directory", "pack", ""},
        {"directory", "rom.bin", "selected resource path is not a directory"},
        {"file", "rom.bin", ""},
        {"file", "pack", "selected resource path is not a file"},
        {"file", "missing", "selected resource path is not a file"},
        {"file", "", "resource path is empty"},
        {"file", "bad\xff.bin", "selected resource path is not valid UTF-8"},
        {"ghost", "rom.bin", "unknown feature resource"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.resource) + " " + c.path);
        std::string error;
        // Read before the call, to show that a refusal keeps the previous path. For "ghost" it is
        // empty both before and after.
        const fs::path before = manager.feature_resource_path("pkg", "f", c.resource);
        bool ok = manager.set_feature_resource_path("pkg", "f", c.resource, c.path, &error);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(manager.feature_resource_path("pkg", "f", c.resource), ok ? fs::path(c.path) : before);
    }
    EXPECT_FALSE(record(manager, "f").enabled_explicit) << "choosing a path does not choose the feature";
    std::string error;
    EXPECT_FALSE(manager.set_feature_resource_path("old", "legacy", "file", "rom.bin", &error));
    EXPECT_EQ(error, "unknown feature resource");
    EXPECT_FALSE(manager.set_feature_resource_path("absent", "f", "file", "rom.bin", &error));
    EXPECT_EQ(error, "unknown feature resource");
}

TEST(ModSelectionOperations, RemovalRefusesActiveRequiredAndShippedVersions)
{
    TempCwd cwd;
    const std::string main_on = "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n";
    put_package("mods/installed", "lib", "1.0.0", main_on);
    put_package("mods/installed", "lib", "2.0.0", main_on);
    // "^1.0.0" accepts lib 1.0.0 but not 2.0.0, so this package needs the version of lib that is
    // not selected. Its need for base names no version.
    put_package("mods/installed", "user", "1.0.0",
                "[[dependency]]\nid = \"lib\"\nversion = \"^1.0.0\"\n"
                "[[dependency]]\nid = \"base\"\n" + main_on);
    // The feature is off by default, so base is not active. What protects it first is user's
    // dependency, and after that its being bundled.
    put_package("mods/bundled", "base", "1.0.0", "[[feature]]\nid = \"main\"\nname = \"Main\"\n");
    ModPackageManager manager("mods");
    ASSERT_TRUE(manager.scan(nullptr));
    std::string error;

    // No version of lib is chosen, so the highest, 2.0.0, is selected, and its feature is on by
    // default. That makes it active.
    EXPECT_FALSE(manager.remove_version("lib", "2.0.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");
    EXPECT_FALSE(manager.remove_version("lib", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by user");
    EXPECT_FALSE(manager.remove_version("base", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by user") << "the dependency check comes first";
    EXPECT_FALSE(manager.remove_version("lib", "3.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");

    // A package with no enabled feature no longer holds on to its dependencies. Both base and lib
    // 1.0.0 stop being required, which exposes the bundled refusal and lets the lib version go.
    ASSERT_TRUE(manager.set_feature_enabled("user", "main", false, &error)) << error;
    EXPECT_FALSE(manager.remove_version("base", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a bundled package; it ships with the game");
    ASSERT_TRUE(manager.remove_version("lib", "1.0.0", &error)) << error;
    EXPECT_FALSE(fs::exists("mods/installed/lib/1.0.0"));
    EXPECT_TRUE(fs::exists("mods/installed/lib/2.0.0"));

    // The selected version, with every feature off, can go; the record stays.
    ASSERT_TRUE(manager.select_version("lib", "2.0.0", &error));
    ASSERT_TRUE(manager.set_feature_enabled("lib", "main", false, &error)) << error;
    ASSERT_TRUE(manager.remove_version("lib", "2.0.0", &error)) << error;
    EXPECT_EQ(manager.packages.count("lib"), 0u) << "the last version takes the id with it";
    // The record outlives the files and still names 2.0.0, so the id has a selection but no
    // selected package.
    EXPECT_EQ(manager.selections["lib"].version, "2.0.0");
    EXPECT_EQ(manager.selected_package("lib"), nullptr);
    EXPECT_TRUE(fs::exists("mods/bundled/base/1.0.0/manifest.toml"));
}
