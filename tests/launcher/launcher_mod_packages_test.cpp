// The installed-packages screen: install row, search rule, list and detail,
// links, versions, removal and package options.
#include "mod_screens_fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using launcher_test::make_option;
using launcher_test::make_package;
using launcher_test::ModScreensTest;
using launcher_test::put;

// Exercises the mod package screen by drawing frames against a fake provider and then checking the
// drawn labels, the model's fields and the provider's call log. The first test calls the text
// matcher directly; the others start from a fixture with five packages whose ids double as names.
// They change the provider's data or the model, draw through show_packages or a further frame, and
// press buttons by label. The screen picks up such changes while drawing, so a changed label can
// be checked only after another frame.
struct MatchCase {
    const char *query;
    bool matches;
    const char *why;
};

TEST(ModTextMatches, TheQueryIsOneCaseFoldedPieceOfNameIdAuthorAndDescription)
{
    TelvarLauncherCModPackage pkg = make_package("brolt.tweaks", "Quick Dash");
    put(pkg.author, "Ana Lind");
    put(pkg.description, "Faster dashes.");
    // The cases fit one joined text with single spaces: "quick dash brolt.tweaks ana lind faster
    // dashes.". So "dash brolt" is found across a join, while "quick dashes" is not, because
    // "dashes" comes only after "faster".
    const MatchCase cases[] = {
        {"", true, "an empty query matches everything"},
        {"QUICK", true, "capitals match lower case"},
        {"dash brolt", true, "across the end of the name and the start of the id"},
        {"dash  brolt", false, "two spaces are not one"},
        {"quick dashes", false, "words are not matched apart"},
        {"ana lind faster", true, "author and description"},
        {" quick", false, "the query is not trimmed"},
        {"tweaks ana", true, "id then author"},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(mod_text_matches(c.query, pkg), c.matches) << c.query;
    }
    // A null query counts as an empty one.
    EXPECT_TRUE(mod_text_matches(nullptr, pkg));
    // Only A-Z fold: a query in other scripts must match byte for byte.
    put(pkg.name, "\xC3\x89t\xC3\xA9");
    // The T folds to t and the other bytes are equal to the name's, so this matches.
    EXPECT_TRUE(mod_text_matches("\xC3\x89T\xC3\xA9", pkg));
    // Starts with byte pair C3 A9 where the name has C3 89. That is the same letter in the other
    // case, but it is outside A-Z and so stays different.
    EXPECT_FALSE(mod_text_matches("\xC3\xA9T\xC3\xA9", pkg));
}

class ModPackagesTest : public ModScreensTest {
protected:
    void SetUp() override
    {
        ModScreensTest::SetUp();
        mods_.drop_feature_slots();
        // The order matters: tests pick packages by index, so 0 is a.pkg and 3 is d.pkg.
        for (const char *id : {"a.pkg", "b.pkg", "c.pkg", "d.pkg", "e.pkg"}) {
            TelvarLauncherCModPackage p = make_package(id, id);
            p.removable = 1;
            mods_.packages.push_back(p);
        }
    }
};

TEST_F(ModPackagesTest, TheInstallButtonUsesTheDefaultExtensionAndFilterWithoutProviderTexts)
{
    // Makes the click leave its request in g_rom_picker, where it can be inspected. It has to stay
    // set for the second click further down as well.
    ScopedEnv builtin("TELVAR_UI_BUILTIN_FILE_PICKER", "1");
    show_packages();
    ASSERT_TRUE(ui_.has("Install .psxmod"));
    ui_.click("Install .psxmod");
    ASSERT_TRUE(g_rom_picker.open);
    EXPECT_EQ(g_rom_picker.kind, BuiltinPickerKind::ModPackageFile);
    EXPECT_STREQ(g_rom_picker.title, "Install Mod Package");
    EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.psxmod"}));
    EXPECT_EQ(g_rom_picker.filter_label, "Korvane mod package (.psxmod)");
    EXPECT_FALSE(g_rom_picker.embed_in_wizard);

    // A provider that names its own.
    mods_.table()->package_extension = ".zipmod";
    mods_.table()->package_description = "Zip mod";
    // The provider's table is read while drawing, so one frame is enough for the new extension to
    // reach the button's label.
    ui_.frame();
    ui_.click("Install .zipmod");
    // The second request replaces the patterns of the first; "*.psxmod" must not linger beside
    // "*.zipmod".
    EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.zipmod"}));
    EXPECT_EQ(g_rom_picker.filter_label, "Zip mod");
}

TEST_F(ModPackagesTest, NothingIsDrawnWithoutAProviderThatReadsPackages)
{
    model_->mod_provider = nullptr;
    show_packages();
    EXPECT_TRUE(ui_.recorder().labels().size() <= 1u) << "only the screen window itself";
    model_->mod_provider = mods_.table();
    // A provider is present again, but without package_get it counts as one that cannot read
    // packages, so even the install button stays away.
    mods_.table()->package_get = nullptr;
    ui_.frame();
    EXPECT_FALSE(ui_.has("Install .psxmod"));
}

TEST_F(ModPackagesTest, RowsShowNameVersionAndStateAndTheSearchFiltersThem)
{
    mods_.packages[1].enabled = 1;
    show_packages();
    EXPECT_TRUE(ui_.has("a.pkg\n1.0  [disabled]"));
    EXPECT_TRUE(ui_.has("b.pkg\n1.0  [enabled]"));
    // Upper case on purpose: the list filter folds case just as the matcher does. The field is
    // written directly, since the screen reads it when it draws.
    std::strcpy(model_->mod_search, "C.PKG");
    ui_.frame();
    EXPECT_TRUE(ui_.has("c.pkg\n1.0  [disabled]"));
    EXPECT_FALSE(ui_.has("a.pkg\n1.0  [disabled]"));
    std::strcpy(model_->mod_search, "nothing like it");
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("No matching packages."));
}

TEST_F(ModPackagesTest, RemovingMovesTheSelectionUpOneUnlessItIsTheFirst)
{
    // From index 3 the selection goes to 2, the row above the removed one. Index 0 has no row
    // above it, so it stays 0 instead of becoming -1.
    struct Case {
        int selected, after;
        const char *removed;
    } cases[] = {{3, 2, "remove d.pkg 1.0"}, {0, 0, "remove a.pkg 1.0"}};
    // Removing d.pkg first cannot move a.pkg away from index 0, so the second case still finds the
    // package it expects.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removed);
        model_->mod_selected_package = c.selected;
        // Leaves just this case's call in the log for the exact comparison below.
        mods_.log.clear();
        show_packages();
        // Two buttons are labelled "Remove", so the window has to be named. This one only opens
        // the question; the one inside the modal calls the provider.
        ui_.click_in("##mod_detail", "Remove");
        EXPECT_TRUE(ui_.text_has("from this installation?")) << ui_.text();
        ui_.click_in("Remove mod package?", "Remove");
        ASSERT_EQ(mods_.log, (std::vector<std::string>{c.removed}));
        EXPECT_EQ(model_->mod_selected_package, c.after);
        EXPECT_EQ(ui_.find_in("Remove mod package?", "Remove"), nullptr) << "the modal closed";
    }
}

TEST_F(ModPackagesTest, AFailedRemovalKeepsTheSelectionAndShowsTheProvidersReason)
{
    model_->mod_selected_package = 2;
    // Makes the fake provider refuse removals and give fail_error as its reason.
    mods_.fail_prefix = "remove";
    mods_.fail_error = "c.pkg: version 1.0 is active";
    show_packages();
    ui_.click_in("##mod_detail", "Remove");
    ui_.click_in("Remove mod package?", "Remove");
    // The selection moves up only after a removal that worked; otherwise it would point at a
    // package the user did not choose.
    EXPECT_EQ(model_->mod_selected_package, 2);
    EXPECT_STREQ(model_->mod_status, "c.pkg: version 1.0 is active");
    EXPECT_TRUE(ui_.text_has("c.pkg: version 1.0 is active"));
    // Without a reason from the provider, the screen's own.
    mods_.fail_error = "";
    // The package is still there after the failure, so the same two clicks can be repeated.
    ui_.click_in("##mod_detail", "Remove");
    ui_.click_in("Remove mod package?", "Remove");
    EXPECT_STREQ(model_->mod_status, "The mod operation failed.");
}

TEST_F(ModPackagesTest, LinksOpenOnlyWebAddresses)
{
    // No row is selected in this test: the detail starts at index 0, so a.pkg's fields are the
    // ones drawn.
    TelvarLauncherCModPackage &p = mods_.packages[0];
    put(p.source_url, "file:///etc/passwd");
    put(p.source_name, "Local files");
    put(p.author, "Ana and Bo");
    p.author_link_count = 2;
    put(p.author_links[0].name, "Ana");
    put(p.author_links[0].url, "javascript:x");
    put(p.author_links[1].name, "Bo");
    put(p.author_links[1].url, "https://example.org/");
    show_packages();
    // The refused ones are text, not links.
    EXPECT_FALSE(ui_.has("Local files"));
    EXPECT_FALSE(ui_.has("Ana"));
    EXPECT_TRUE(ui_.text_has("Local files"));
    EXPECT_TRUE(ui_.text_has("Ana"));
    ASSERT_TRUE(ui_.has("Bo"));
    ui_.click("Bo");
    EXPECT_EQ(opened(), (std::vector<std::string>{"https://example.org/"}));
}

TEST_F(ModPackagesTest, AuthorLinksAreFoundInTheOrderTheNamesAppear)
{
    TelvarLauncherCModPackage &p = mods_.packages[0];
    put(p.author, "Ana Lind with Bo");
    p.author_link_count = 2;
    // The links are listed in the opposite order to the names in the author text, so drawing them
    // in array order would fail the checks below.
    put(p.author_links[0].name, "Bo");
    put(p.author_links[0].url, "https://example.org/bo");
    put(p.author_links[1].name, "Ana Lind");
    put(p.author_links[1].url, "https://example.org/ana");
    show_packages();
    // One line: "by: ", the link, the plain text between, the link.
    const std::string &t = ui_.text();
    // "Bo" is searched for from "with" onwards, so an earlier "Bo" on the screen cannot be taken
    // for the link. If "with" is missing, the search starts at npos and also yields npos, which
    // the assertion catches.
    const size_t by = t.find("by:"), ana = t.find("Ana Lind"), with = t.find("with"), bo = t.find("Bo", with);
    ASSERT_NE(bo, std::string::npos) << t;
    EXPECT_LT(by, ana);
    EXPECT_LT(ana, with);
    // Both searches reach the same next line break only if no break lies between "by:" and "Bo".
    EXPECT_EQ(t.find('\n', by), t.find('\n', bo)) << t;
    std::vector<std::string> links;
    for (const auto &item : ui_.items())
        if (item.label == "Bo" || item.label == "Ana Lind")
            links.push_back(item.label);
    EXPECT_EQ(links, (std::vector<std::string>{"Ana Lind", "Bo"}));
}

TEST_F(ModPackagesTest, TheVersionComboShowsForTwoVersionsAndSelects)
{
    auto version = [](const char *v, int selected) {
        TelvarLauncherCModVersion r{};
        put(r.version, v);
        r.selected = selected;
        return r;
    };
    // With a single version there is nothing to choose, so the combo is left out; the second entry
    // added below brings it up.
    mods_.versions["a.pkg"] = {version("1.0", 1)};
    show_packages();
    EXPECT_FALSE(ui_.has("##mod_version"));
    mods_.versions["a.pkg"].push_back(version("0.9", 0));
    ui_.frame();
    ASSERT_TRUE(ui_.has("##mod_version"));
    // The entries exist as items only once the combo is open, so it is clicked before "0.9" is
    // looked for.
    ui_.click("##mod_version");
    ASSERT_TRUE(ui_.has("0.9"));
    ui_.click("0.9");
    EXPECT_EQ(mods_.log, (std::vector<std::string>{"select a.pkg 0.9"}));
}

TEST_F(ModPackagesTest, EnabledCallsTheProviderAndAFailureIsReported)
{
    show_packages();
    ui_.click("Enabled");
    // The trailing 1 is the state asked for: a.pkg starts disabled, so the click requests
    // enabling.
    EXPECT_EQ(mods_.log, (std::vector<std::string>{"enable a.pkg 1"}));
    mods_.fail_prefix = "enable";
    mods_.fail_error = "a.pkg: needs b.pkg";
    ui_.click("Enabled");
    EXPECT_STREQ(model_->mod_status, "a.pkg: needs b.pkg");
}

TEST_F(ModPackagesTest, OptionsFollowTheirGroupsAndASearchKeepsOnlyMatchingOnes)
{
    TelvarLauncherCModPackage &p = mods_.packages[0];
    // Has to agree with the number of entries put into the options list below.
    p.option_count = 4;
    mods_.options["a.pkg"] = {
        make_option("o1", "Plain first", TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN, "false"),
        make_option("o2", "Speed boost", TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN, "false", "Movement"),
        make_option("o3", "Jump height", TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN, "false", "Movement"),
        make_option("o4", "Plain last", TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN, "true"),
    };
    show_packages();
    for (const char *label : {"Plain first", "Speed boost", "Jump height", "Plain last"})
        EXPECT_TRUE(ui_.has(label)) << label;
    // The heading of the empty group shows only after another group.
    EXPECT_TRUE(ui_.text_has("Movement"));
    EXPECT_TRUE(ui_.text_has("General"));
    // The checkbox state comes from the option's text value, "true" here.
    EXPECT_TRUE(ui_.find("Plain last")->checked());

    // "speed" matches one option; the package's own texts do not hold it, so
    // the package itself is not listed, yet its detail shows that option.
    std::strcpy(model_->mod_search, "speed");
    ui_.frame();
    EXPECT_TRUE(ui_.has("Speed boost"));
    EXPECT_FALSE(ui_.has("Jump height"));
    EXPECT_FALSE(ui_.has("a.pkg\n1.0  [disabled]"));
    ui_.click("Speed boost");
    // The call names o2 by its id although it is the only option left on screen, so filtering does
    // not shift which option a click changes.
    EXPECT_EQ(mods_.log, (std::vector<std::string>{"set_option a.pkg o2 true"}));
}

TEST_F(ModPackagesTest, AStaleSelectionShowsThePlaceholder)
{
    // Valid indexes are 0 to 4 here. An index past the end must not reach the package list, and no
    // Remove button may be offered for it.
    model_->mod_selected_package = 9;
    show_packages();
    EXPECT_TRUE(ui_.text_has("Install or select a package to configure it."));
    EXPECT_FALSE(ui_.has("Remove"));
}

TEST_F(ModPackagesTest, ManifestTextsAreDrawnAsTheyStand)
{
    TelvarLauncherCModPackage &p = mods_.packages[0];
    // If these texts were passed as a format string, %s and %n would look for arguments that do
    // not exist, and the lone % at the end would not survive reliably.
    put(p.description, "Uses %s and %n, 100%");
    put(p.license, "MIT %d");
    show_packages();
    EXPECT_TRUE(ui_.text_has("Uses %s and %n, 100%")) << ui_.text();
    EXPECT_TRUE(ui_.text_has("License: MIT %d"));
}

}  // namespace
