// The feature screen: the list's filter, order and sections, "Enable all"
// and "Disable all" with their undo, the detail with owner files and
// validation, and the install row.
#include "launcher/launcher_file_picker.h"
#include "mod_screens_fixture.h"
#include "scoped_env.h"
#include "stub_dialog.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using launcher_test::make_feature;
using launcher_test::make_option;
using launcher_test::ModScreensTest;
using launcher_test::put;

// Drives the feature screen through ui_ and compares three things: what the last frame showed, the
// calls recorded in mods_.log, and the line left in mod_status.
class ModFeaturesTest : public ModScreensTest {
protected:
    // The feature rows of the last frame, top to bottom.
    std::vector<std::string> rows() const
    {
        // A feature row's label is its name, a line break, then package and version, as in
        // "Jump\nm.pkg  1.0", which yields "Jump". Headers and checkboxes have no line break in
        // their labels, and this is what keeps them out.
        std::vector<std::string> out;
        for (const auto &item : ui_.items())
            if (item.window.find("##mod_feature_list") != std::string::npos &&
                item.label.find('\n') != std::string::npos)
                out.push_back(item.label.substr(0, item.label.find('\n')));
        return out;
    }
    // Null when the last frame drew no such header. The tests look the header up again after each
    // frame instead of keeping the pointer, since the items belong to one recorded frame.
    const launcher_test::RecordedItem *header(const char *label) const
    {
        return ui_.find_in("##mod_feature_list", label);
    }
};

TEST_F(ModFeaturesTest, TheInstallRowMatchesThePackageScreens)
{
    // Forces the built-in browser, so the click opens g_rom_picker, whose state can be read, and
    // not a desktop dialog.
    ScopedEnv builtin("TELVAR_UI_BUILTIN_FILE_PICKER", "1");
    show_features();
    for (const char *label : {"Install .psxmod", "Enable all", "Disable all", "##mod_search"})
        EXPECT_TRUE(ui_.has(label)) << label;
    ui_.click("Install .psxmod");
    ASSERT_TRUE(g_rom_picker.open);
    EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.psxmod"}));
    EXPECT_EQ(g_rom_picker.filter_label, "Korvane mod package (.psxmod)");
    EXPECT_TRUE(ui_.text_has("No mod features installed."));
}

TEST_F(ModFeaturesTest, HiddenFeaturesAreListedOnlyWhileOn)
{
    mods_.features = {make_feature("a.pkg", "shown", "Shown"), make_feature("a.pkg", "secret", "Secret")};
    mods_.features[1].hidden = 1;
    show_features();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Shown"}));
    // The button also reaches the hidden feature, which has no row at this point. Once on, it is
    // listed, and it sorts ahead of "Shown" by name.
    ui_.click("Enable all");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Secret", "Shown"}));
    EXPECT_STREQ(model_->mod_status, "All mod features enabled. Changes apply on PLAY.");
}

TEST_F(ModFeaturesTest, RowsAreSortedByGroupNameAndPackageIdWithTheEmptyGroupFirst)
{
    // Given out of order on purpose. The groups sort as "", "Audio", "Movement"; inside Movement
    // the name puts Jump before Speed, and the package id puts m.pkg before z.pkg although the
    // provider lists z.pkg first.
    mods_.features = {
        make_feature("z.pkg", "jump", "Jump", "Movement"),
        make_feature("a.pkg", "speed", "Speed", "Movement"),
        make_feature("m.pkg", "jump", "Jump", "Movement"),
        make_feature("b.pkg", "hud", "Hud", ""),
        make_feature("c.pkg", "audio", "Audio", "Audio"),
    };
    show_features();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Hud", "Audio", "Jump", "Jump", "Speed"}));
    std::vector<std::string> jumps;
    for (const auto &item : ui_.items())
        if (item.label.rfind("Jump\n", 0) == 0)
            jumps.push_back(item.label);
    EXPECT_EQ(jumps, (std::vector<std::string>{"Jump\nm.pkg  1.0", "Jump\nz.pkg  1.0"}));
    // The empty group is titled "General" but sorts by its empty name. Sorted by title it would
    // come after "Audio".
    ASSERT_NE(header("General"), nullptr);
    EXPECT_TRUE(header("General")->opened());
}

// The comparison has to treat items with equal keys as equal, neither less than the other, or the
// stable sort could not keep their order.
TEST(ModFeatureLess, EqualKeysKeepTheProvidersOrderInAStableSort)
{
    std::vector<ModFeatureListItem> items(3);
    for (int i = 0; i < 3; i++) {
        items[i].index = i;
        items[i].feature = make_feature("same.pkg", "same", "Same", "G");
    }
    // With "zz" against "same", item 0 moves from first to last. Items 1 and 2 tie on every key
    // and stay as they were, which gives 1, 2, 0.
    put(items[0].feature.id, "zz"); // the only key that differs: last
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    EXPECT_EQ(items[0].index, 1);
    EXPECT_EQ(items[1].index, 2);
    EXPECT_EQ(items[2].index, 0);
    // Byte order: capitals before lower case.
    ModFeatureListItem upper{0, make_feature("p", "i", "Zed", "g")}, lower{1, make_feature("p", "i", "apple", "g")};
    // 'Z' is 0x5A and 'a' is 0x61, so "Zed" precedes "apple"; an order that ignored case would
    // reverse them.
    EXPECT_TRUE(mod_feature_less(upper, lower));
}

TEST_F(ModFeaturesTest, SearchingForExperimentalFindsTheChannelAndOpensEveryHeader)
{
    mods_.features = {
        make_feature("a.pkg", "fast", "Fast loads", "Loading"),
        make_feature("a.pkg", "grain", "Film grain", "Video"),
        make_feature("b.pkg", "probe", "Probe", "Tools"),
    };
    mods_.features[1].channel = 1; // experimental, without the word anywhere
    mods_.features[2].channel = 2;
    show_features();
    ASSERT_NE(header("Video"), nullptr);
    // Closes the header by hand, so that there is a closed state for the search to override and
    // later bring back.
    ui_.click_in("##mod_feature_list", "Video");
    EXPECT_FALSE(header("Video")->opened());

    // The search text goes straight into the model's buffer and takes effect with the next frame.
    // Capitals show that case does not matter.
    std::strcpy(model_->mod_search, "EXPERIMENTAL");
    ui_.frame();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Film grain"}));
    EXPECT_TRUE(header("Video")->opened()) << "a search opens every header";
    // The letter occurs in all three group names, so every section has a match and must be listed.
    // "Film grain" has it in neither its name nor its id and is found through its group "Video".
    std::strcpy(model_->mod_search, "o");
    ui_.frame();
    for (const char *group : {"Loading", "Tools", "Video"})
        EXPECT_TRUE(header(group)->opened()) << group;

    // Cleared, the header a player closed is closed again.
    model_->mod_search[0] = '\0';
    ui_.frame();
    EXPECT_FALSE(header("Video")->opened());
    EXPECT_TRUE(header("Loading")->opened());
    // With no match there are no sections at all, and the list says so in a line of its own.
    std::strcpy(model_->mod_search, "nothing like it");
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("No matching features."));
}

// Either all features end up on or each is left as it was: the first failure stops the pass, and
// the changes already made are taken back.
TEST_F(ModFeaturesTest, EnableAllSwitchesBackWhatItChangedWhenTheThirdChangeFails)
{
    mods_.features = {make_feature("a.pkg", "one", "One"), make_feature("a.pkg", "two", "Two"),
                      make_feature("a.pkg", "on", "Already on", "", 1), make_feature("b.pkg", "three", "Three"),
                      make_feature("b.pkg", "four", "Four")};
    // The fake refuses its third change, which is b.pkg/three, because the feature that is already
    // on takes no call.
    mods_.fail_call = 3;
    mods_.fail_error = "b.pkg/three: collides with a.pkg/two";
    show_features();
    ui_.click("Enable all");
    // The refused call is logged too. The undo then runs backwards, two before one, so a feature
    // is switched off before those enabled ahead of it. "four" is never reached, and "on" is
    // touched by neither pass.
    EXPECT_EQ(mods_.log, (std::vector<std::string>{
                             "feature_enable a.pkg one 1",
                             "feature_enable a.pkg two 1",
                             "feature_enable b.pkg three 1",
                             "feature_enable a.pkg two 0",
                             "feature_enable a.pkg one 0",
                         }));
    // The undo's successes cleared the provider's error: the screen kept it.
    EXPECT_EQ(mods_.error, "");
    EXPECT_STREQ(model_->mod_status, "b.pkg/three: collides with a.pkg/two");
    // "on" must still be on: an undo that switched everything off would also lose what the player
    // had enabled before.
    for (const auto &f : mods_.features)
        EXPECT_EQ(f.enabled, std::strcmp(f.id, "on") == 0 ? 1 : 0) << f.id;
    EXPECT_TRUE(ui_.text_has("b.pkg/three: collides with a.pkg/two"));
}

TEST_F(ModFeaturesTest, DisableAllChangesOnlyTheFeaturesThatAreOn)
{
    mods_.features = {make_feature("a.pkg", "one", "One", "", 1), make_feature("a.pkg", "two", "Two")};
    show_features();
    ui_.click("Disable all");
    // "two" is already off and gets no call.
    EXPECT_EQ(mods_.log, (std::vector<std::string>{"feature_enable a.pkg one 0"}));
    EXPECT_STREQ(model_->mod_status, "All mod features disabled. Changes apply on PLAY.");
    // A feature that cannot be read stops it before any change.
    mods_.log.clear();
    // Turned on so that the pass would have something to switch off if it went ahead.
    mods_.features[1].enabled = 1;
    // Index 0 reads as a zeroed record and index 1 fails. The lambda captures nothing, which is
    // what lets it convert to the table's plain function pointer.
    mods_.table()->feature_get = [](void *, int32_t i, TelvarLauncherCModFeature *out) {
        std::memset(out, 0, sizeof *out);
        return i == 0 ? 1 : 0;
    };
    mods_.error = "feature list changed";
    // Called directly and not through the button, so no frame has to be drawn from a provider
    // whose records cannot be read.
    set_all_mod_features(model_.get(), false);
    EXPECT_TRUE(mods_.log.empty());
    // The replaced feature_get sets no error itself, so the status can only come from the text put
    // into mods_.error above.
    EXPECT_STREQ(model_->mod_status, "feature list changed");
}

TEST_F(ModFeaturesTest, TheRowsCheckboxSwitchesItsFeature)
{
    mods_.features = {make_feature("a.pkg", "one", "One")};
    show_features();
    ui_.click("##enabled");
    EXPECT_EQ(mods_.log, (std::vector<std::string>{"feature_enable a.pkg one 1"}));
    ui_.hover("##enabled");
    // The tooltip names what a click would do next: the feature is now on, so it offers to disable
    // it.
    EXPECT_TRUE(ui_.text_has("Disable One")) << ui_.text();
}

TEST_F(ModFeaturesTest, TheSelectionIsClampedToTheFeatureCount)
{
    mods_.features = {make_feature("a.pkg", "one", "One"), make_feature("a.pkg", "two", "Two")};
    // Past the end of a list of two, so drawing the screen brings it down to 1, the last feature,
    // and the detail shows that one.
    model_->mod_selected_feature = 7;
    show_features();
    EXPECT_EQ(model_->mod_selected_feature, 1);
    EXPECT_TRUE(ui_.text_has("From a.pkg 1.0"));
    // A row is clicked by its full label, line break included. The feature's name alone is not the
    // label.
    ui_.click("One\na.pkg  1.0");
    EXPECT_EQ(model_->mod_selected_feature, 0);
}

TEST_F(ModFeaturesTest, TheDetailShowsChannelValidationAndLinksAsText)
{
    TelvarLauncherCModFeature f = make_feature("a.pkg", "grain", "Film grain", "Video", 1);
    f.channel = 1;
    put(f.source_url, "javascript:x");
    put(f.source_name, "Project");
    f.has_diagnostic = 1;
    put(f.diagnostic, "Overlaps b.pkg/scan");
    // The record is copied into the provider's list, so every field has to be set before this
    // line.
    mods_.features = {f};
    TelvarLauncherCModDiagnostic d{};
    d.severity = 2;
    put(d.summary, "main_exe 0x80010000");
    put(d.message, "Both write the same bytes");
    put(d.other_package_id, "b.pkg");
    put(d.other_feature_id, "scan");
    // Diagnostics are kept by "package/feature", the same key that the resources and options use.
    mods_.diagnostics["a.pkg/grain"] = {d};
    show_features();
    for (const char *t : {"EXPERIMENTAL", "Works, but has not been validated on this game.", "Validation",
                          "Both write the same bytes", "Resource: main_exe 0x80010000",
                          "Also involved: b.pkg / scan", "Overlaps b.pkg/scan", "Project"})
        EXPECT_TRUE(ui_.text_has(t)) << t << "\n" << ui_.text();
    // text_has looks at drawn text and has looks at items that can be clicked. The name must be
    // found by the first and not by the second: it is shown, but there is nothing to press.
    EXPECT_FALSE(ui_.has("Project")) << "a javascript: address is no link";
    EXPECT_TRUE(opened().empty());
}

TEST_F(ModFeaturesTest, AnOwnerFolderIsPickedThroughTheDesktopDialogAndRecorded)
{
    TempCwd cwd;
    // The stub lives in a folder under the temporary directory. Declared after cwd, it is
    // destroyed first, while that directory still exists.
    launcher_test::StubZenity zenity(cwd.dir() / "bin");
    TelvarLauncherCModFeature f = make_feature("a.pkg", "voices", "Voices", "", 1);
    mods_.features = {f};
    TelvarLauncherCModResource r{};
    put(r.id, "voice_dir");
    put(r.label, "Voice folder");
    put(r.format, "folder");
    put(r.status, "Not selected");
    mods_.resources["a.pkg/voices"] = {r};
    show_features();
    EXPECT_TRUE(ui_.text_has("Required owner files"));
    ASSERT_TRUE(ui_.has("Select folder"));
    // The answer is prepared before the click because the dialog runs during it. The second
    // argument is the exit status: 0 for a choice, 1 for a cancelled dialog.
    zenity.answer("/media/owner/voices", 0);
    ui_.click("Select folder");
    EXPECT_EQ(zenity.runs(), 1);
    EXPECT_EQ(mods_.log, (std::vector<std::string>{"set_path a.pkg/voices voice_dir /media/owner/voices"}));
    EXPECT_STREQ(model_->mod_status, "Voice folder verified. Changes apply on PLAY.");
    // The button changes from "Select folder" to "Change folder" once a path has been accepted, so
    // the clicks below use the new label.
    EXPECT_TRUE(ui_.has("Change folder"));
    EXPECT_TRUE(ui_.text_has("voices"));

    // A cancelled dialog changes nothing; a refused path shows the reason.
    mods_.log.clear();
    zenity.answer("", 1);
    ui_.click("Change folder");
    EXPECT_TRUE(mods_.log.empty());
    zenity.answer("/media/other", 0);
    // Here the failure is chosen by the name of the call, where the enable-all test counts calls.
    // The provider's own text becomes the status line.
    mods_.fail_prefix = "set_path";
    mods_.fail_error = "Voice folder: no voice files in /media/other";
    ui_.click("Change folder");
    EXPECT_STREQ(model_->mod_status, "Voice folder: no voice files in /media/other");
}

// Without a dialog program on the PATH an owner file is chosen in the
// built-in browser, with the manifest's comma-separated patterns; a folder,
// which the browser cannot choose, is refused with a line that says why.
TEST_F(ModFeaturesTest, WithoutADialogProgramAnOwnerFileIsChosenInTheBuiltInBrowserAndAFolderSaysWhy)
{
    TempCwd cwd;
    // PATH is narrowed to a folder in which this test puts no program, so a zenity or kdialog
    // installed on the machine is not found.
    launcher_test::ScopedEnv path("PATH", (cwd.dir() / "bin").c_str());
    TelvarLauncherCModFeature f = make_feature("a.pkg", "frame", "Frame", "", 1);
    mods_.features = {f};
    TelvarLauncherCModResource art{}, voices{};
    put(art.id, "artwork");
    put(art.label, "Artwork image");
    put(art.format, "file");
    // One string holds both patterns, and the picker must receive them as two entries.
    put(art.file_patterns, "*.png,*.jpg");
    put(art.file_description, "Images");
    put(voices.id, "voice_dir");
    put(voices.label, "Voice folder");
    put(voices.format, "folder");
    mods_.resources["a.pkg/frame"] = {art, voices};
    show_features();

    ui_.click("Select file");
    ASSERT_TRUE(g_rom_picker.open) << "the built-in browser did not open";
    EXPECT_EQ(g_rom_picker.kind, BuiltinPickerKind::ModOwnerFile);
    EXPECT_STREQ(g_rom_picker.title, "Artwork image");
    EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.png", "*.jpg"}));
    // The pattern is written in lower case and the file name ends in capitals, so the match has to
    // ignore case.
    EXPECT_TRUE(builtin_picker_matches("/pictures/frame.PNG"));
    EXPECT_FALSE(builtin_picker_matches("/pictures/frame.gif"));
    // Stands in for picking the file in the browser. The picker's kind and g_owner_file_target
    // lead the path to the right resource, and the target is emptied afterwards so that a later
    // choice cannot land there.
    apply_builtin_picker_selection(model_.get(), "/pictures/frame.png");
    EXPECT_EQ(mods_.log, (std::vector<std::string>{"set_path a.pkg/frame artwork /pictures/frame.png"}));
    EXPECT_STREQ(model_->mod_status, "Artwork image verified. Changes apply on PLAY.");
    EXPECT_TRUE(g_owner_file_target.resource_id.empty()) << "the request's target is spent";

    mods_.log.clear();
    // The selection was applied outside a frame, so one is drawn before the next click to bring
    // the screen up to date.
    ui_.frame();
    ui_.click("Select folder");
    // A refused folder must not reach the provider, and the player learns the reason from the
    // status line.
    EXPECT_TRUE(mods_.log.empty());
    EXPECT_STREQ(model_->mod_status, "No file dialog program (zenity or kdialog) was found to choose a folder.");
}

TEST_F(ModFeaturesTest, CameraControlsOfAnEnabledFeatureLeadToTheFirstPlayersControllerView)
{
    TelvarLauncherCModFeature f = make_feature("a.pkg", "cam", "Free camera", "", 0);
    f.has_camera_controls = 1;
    mods_.features = {f};
    show_features();
    EXPECT_TRUE(ui_.text_has("Enable this feature to expose its camera bindings on the Controller page."));
    EXPECT_FALSE(ui_.has("Review Camera Bindings"));
    mods_.features[0].enabled = 1;
    // Starts away from the first player, so that the 0 expected below can only come from the
    // click.
    model_->config_player = 3;
    ui_.frame();
    ui_.click("Review Camera Bindings");
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(model_->config_player, 0);
}

TEST_F(ModFeaturesTest, OptionsAreGroupedWithConfigurationForTheEmptyGroup)
{
    TelvarLauncherCModFeature f = make_feature("a.pkg", "tweak", "Tweak", "", 1);
    // The count is a field of its own beside the option list and is set by hand to match the two
    // entries below.
    f.option_count = 2;
    mods_.features = {f};
    mods_.feature_options["a.pkg/tweak"] = {
        make_option("x", "Extra", TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN, "false", "Advanced"),
        make_option("y", "Plain", TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN, "false"),
    };
    show_features();
    EXPECT_TRUE(ui_.text_has("Advanced"));
    // "Plain" was made without a group and appears under this heading, unlike the feature list,
    // where the empty group is called "General".
    EXPECT_TRUE(ui_.text_has("Configuration"));
    ui_.click("Plain");
    EXPECT_EQ(mods_.log, (std::vector<std::string>{"feature_set_option a.pkg tweak y true"}));
}

}  // namespace
