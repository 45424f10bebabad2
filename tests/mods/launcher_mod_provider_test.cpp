// The launcher's provider table over the mod runtime: what each getter fills,
// what each change does, and a runtime that could not initialise.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "manifest_fixture.h"
#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "store_fixture.h"
#include "temp_cwd.h"
#include "zip_fixture.h"

// Both run the table from C and write what they find wrong into the buffer. An empty text is a
// pass.
extern "C" void launcher_provider_c_layout(char *wrong, size_t wrong_size);
extern "C" void launcher_provider_c_install(const char *archive_path, char *wrong, size_t wrong_size);

namespace {

namespace fs = std::filesystem;
using namespace KorvaneV4;
using store_fixture::put_package;

// `rest` directly follows the feature's keys, so it can add keys to the same table, such as
// default_enabled, or begin tables of its own.
std::string feature(const std::string &id, const std::string &rest = "")
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + " feature\"\n" + rest;
}

// As with feature(), `rest` continues the same table. One test uses it to add disabled_by.
std::string boolean_option(const std::string &feature_id, const std::string &id, const std::string &rest = "")
{
    return "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"boolean\"\ndefault = \"false\"\n" + rest;
}

// A store below ./mods in the test's own folder, opened by the runtime; the
// runtime object is emptied again afterwards.
class LauncherModProvider : public ::testing::Test {
protected:
    // The runtime object is global to the process and would carry packages into the next test.
    // TearDown runs before the members are destroyed, so it is emptied while the folder still
    // exists.
    void TearDown() override { mod_runtime_state() = RuntimeMods(); }

    fs::path installed() const { return cwd_.dir() / "mods" / "installed"; }
    fs::path bundled() const { return cwd_.dir() / "mods" / "bundled"; }

    // Called after the packages are on disk. It returns a bool because ASSERT macros work only in
    // functions returning void; the tests wrap the call in ASSERT_TRUE to stop there.
    bool open_runtime()
    {
        std::string error;
        const bool opened = mod_runtime_initialize(cwd_.dir() / "mods", "SLUS-00001", 0x80010000u, {}, error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }

    const TelvarLauncherCModProvider &p() const { return *KorvaneV4::mod_runtime_launcher_provider(); }
    // Copies the text into a string, so a value kept by a test does not change with the next call.
    std::string error() const { return p().error(p().user); }

    TempCwd cwd_;
};

TEST_F(LauncherModProvider, TableHasThirtySlotsWithTheUnusedOnesNull)
{
    char wrong[2048];
    launcher_provider_c_layout(wrong, sizeof wrong);
    // Comparing with an empty string makes a failure print the list of mismatches that the C side
    // wrote.
    EXPECT_STREQ(wrong, "");
}

TEST_F(LauncherModProvider, InstallsAZipArchiveOnceThroughItsSlotsFromC)
{
    manifest_fixture::write_file("src/manifest.toml", store_fixture::package_manifest("zipped", "2.0.0"));
    manifest_fixture::write_file("src/assets/readme.txt", "hello\n");
    // zip runs inside src, so that manifest.toml lies at the root of the archive and not below a
    // src folder.
    ASSERT_TRUE(zip_fixture::run("cd src && zip -qr ../zipped.psxmod manifest.toml assets/"));
    ASSERT_TRUE(open_runtime());

    char wrong[2048];
    launcher_provider_c_install((cwd_.dir() / "zipped.psxmod").c_str(), wrong, sizeof wrong);
    EXPECT_STREQ(wrong, "");
    // The asset, not just the manifest, has to arrive in the folder named after id and version.
    EXPECT_TRUE(fs::exists(installed() / "zipped" / "2.0.0" / "assets" / "readme.txt"));
}

TEST_F(LauncherModProvider, ListsOnlyPackagesWithASelectedVersionAndEveryVersionInTextOrder)
{
    put_package(installed(), "alpha", "1.9.0", feature("f"));
    put_package(installed(), "alpha", "1.10.0", feature("f"));
    put_package(bundled(), "beta", "1.0.0", feature("g") + feature("h"));
    put_package(installed(), "gamma", "1.0.0", feature("k"));
    ASSERT_TRUE(open_runtime());
    // Written directly, before the first read through the table. The test after this one follows
    // such a late write with note_changed.
    mod_runtime_state().manager.selections["beta"].version = "3.0.0";  // since removed

    // The count still includes beta, whose record is refused at index 1. Indexes are not closed
    // up, so a caller walking the list has to accept 0 from package_get below the count.
    EXPECT_EQ(p().package_count(p().user), 3);
    TelvarLauncherCModPackage package;
    ASSERT_EQ(p().package_get(p().user, 0, &package), 1);
    EXPECT_STREQ(package.id, "alpha");
    EXPECT_STREQ(package.version, "1.10.0");  // the highest by semantic order
    EXPECT_EQ(p().package_get(p().user, 1, &package), 0);
    ASSERT_EQ(p().package_get(p().user, 2, &package), 1);
    EXPECT_STREQ(package.id, "gamma");

    // beta contributes no features: alpha's f, then gamma's k.
    ASSERT_EQ(p().feature_count(p().user), 2);
    TelvarLauncherCModFeature second;
    ASSERT_EQ(p().feature_get(p().user, 1, &second), 1);
    EXPECT_STREQ(second.package_id, "gamma");
    EXPECT_STREQ(second.id, "k");
    EXPECT_EQ(p().feature_get(p().user, 2, &second), 0);

    // Versions are counted from the catalogue, so beta still has one although its selected version
    // is gone. An unknown package has none.
    EXPECT_EQ(p().version_count(p().user, "beta"), 1);
    EXPECT_EQ(p().version_count(p().user, "nobody"), 0);
    ASSERT_EQ(p().version_count(p().user, "alpha"), 2);
    TelvarLauncherCModVersion first, later;
    ASSERT_EQ(p().version_get(p().user, "alpha", 0, &first), 1);
    ASSERT_EQ(p().version_get(p().user, "alpha", 1, &later), 1);
    // In text order "1.10.0" comes before "1.9.0", because '1' sorts before '9' at the third
    // character, although it is the newer version. The position in this list therefore says
    // nothing about age.
    EXPECT_STREQ(first.version, "1.10.0");
    EXPECT_EQ(first.selected, 1);
    EXPECT_STREQ(later.version, "1.9.0");
    EXPECT_EQ(later.selected, 0);
    EXPECT_EQ(later.removable, 1);
}

// The records the Mods view reads by index follow every change of the
// catalogue or the selection, whichever way it is made: through the
// provider, through the manager, by a new scan or a copy of the whole
// runtime object (whose containers are new: nothing read may point into
// the old ones).
TEST_F(LauncherModProvider, RecordsByIndexFollowEveryChangeOfTheCatalogue)
{
    put_package(installed(), "alpha", "1.0.0", feature("f"));
    put_package(installed(), "alpha", "2.0.0", feature("f") + feature("g"));
    put_package(installed(), "gamma", "1.0.0", feature("k"));
    ASSERT_TRUE(open_runtime());
    // Writes the whole visible list as one line: packages as id@version, or "-" where the record
    // is refused, then a bar and the features. Calling it after each change compares every index
    // at once, so a stale record shows as a wrong line.
    const auto listed = [&] {
        std::string text;
        const int32_t packages = p().package_count(p().user);
        for (int32_t i = 0; i < packages; i++) {
            TelvarLauncherCModPackage package;
            text += p().package_get(p().user, i, &package) ? std::string(package.id) + "@" + package.version + " "
                                                           : std::string("- ");
        }
        text += "|";
        const int32_t features = p().feature_count(p().user);
        for (int32_t i = 0; i < features; i++) {
            TelvarLauncherCModFeature feature;
            EXPECT_EQ(p().feature_get(p().user, i, &feature), 1) << i;
            text += std::string(" ") + feature.package_id + ":" + feature.id;
        }
        TelvarLauncherCModFeature past;
        // The index equal to the count is the first one past the end and must be refused.
        EXPECT_EQ(p().feature_get(p().user, features, &past), 0);
        return text;
    };
    EXPECT_EQ(listed(), "alpha@2.0.0 gamma@1.0.0 | alpha:f alpha:g gamma:k");

    // Version 1.0.0 of alpha declares no g, so going back to it shortens the feature list and
    // moves gamma's k from index 2 to 1.
    ASSERT_EQ(p().select(p().user, "alpha", "1.0.0"), 1) << error();
    EXPECT_EQ(listed(), "alpha@1.0.0 gamma@1.0.0 | alpha:f gamma:k");

    std::string why;
    // This change goes round the provider table, and the next read has to notice it all the same.
    ASSERT_TRUE(mod_runtime_state().manager.select_version("alpha", "2.0.0", &why)) << why;
    EXPECT_EQ(listed(), "alpha@2.0.0 gamma@1.0.0 | alpha:f alpha:g gamma:k");

    // beta sorts between the other two, so the new scan moves gamma from index 1 to 2 instead of
    // adding at the end.
    put_package(installed(), "beta", "1.0.0", feature("h"));
    ASSERT_TRUE(mod_runtime_state().manager.scan(&why)) << why;
    EXPECT_EQ(listed(), "alpha@2.0.0 beta@1.0.0 gamma@1.0.0 | alpha:f alpha:g beta:h gamma:k");

    // This was gamma's sole version, so the package leaves the list altogether. Compare beta
    // below, which keeps its place as "-".
    ASSERT_EQ(p().remove(p().user, "gamma", "1.0.0"), 1) << error();
    EXPECT_EQ(listed(), "alpha@2.0.0 beta@1.0.0 | alpha:f alpha:g beta:h");

    const RuntimeMods copy = mod_runtime_state();
    mod_runtime_state() = copy;
    EXPECT_EQ(listed(), "alpha@2.0.0 beta@1.0.0 | alpha:f alpha:g beta:h");

    mod_runtime_state().manager.selections["beta"].version = "7.0.0"; // gone: beta shows nothing
    // The line above writes into the selection map itself, which the manager cannot see.
    // note_changed tells it, after records have already been read by index.
    mod_runtime_state().manager.note_changed();
    EXPECT_EQ(listed(), "alpha@2.0.0 - | alpha:f alpha:g");
}

TEST_F(LauncherModProvider, FillsEveryRecordAsTheLauncherShowsIt)
{
    // Ten links are declared but the record carries eight, so Site 0 to Site 7 appear and the last
    // two are left out.
    std::string links;
    for (int i = 0; i < 10; ++i)
        links += "[[author_link]]\nname = \"Site " + std::to_string(i) + "\"\nurl = \"https://s" + std::to_string(i) +
                 ".example\"\n";
    const std::string tables =
        feature("f", "channel = \"experimental\"\n") + feature("g", "author = \"Bo\"\n") +
        "[[option]]\nfeature = \"f\"\nid = \"shift\"\nlabel = \"Shift\"\ntype = \"integer\"\nmin = -5\nmax = 5\n"
        "default = -5\n"
        "[[option]]\nfeature = \"g\"\nid = \"lang\"\nlabel = \"Language\"\ntype = \"choice\"\ndefault = \"en\"\n"
        "choice = [{value = \"en\", label = \"English\"}, {value = \"fr\", label = \"French\"}]\n"
        "[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"ROM\"\nformat = \"file\"\n"
        "[[resource]]\nfeature = \"f\"\nid = \"music\"\nlabel = \"Music\"\nformat = \"folder\"\n";
    std::string manifest = store_fixture::package_manifest("linked", "1.0.0", links + tables);
    // In TOML, keys after a table header belong to that table. The text therefore goes in ahead of
    // the first [[target]], where the keys still count as the package's own.
    manifest.insert(manifest.find("\n[[target]]"), "\nauthor = \"Ann\"\nlicense = \"MIT\"");  // top-level keys
    manifest_fixture::write_file((installed() / "linked" / "1.0.0" / "manifest.toml").string(), manifest);
    fs::create_directories("music");
    manifest_fixture::write_file("rom.bin", "x");
    ASSERT_TRUE(open_runtime());

    TelvarLauncherCModPackage package;
    // Filling the record with a pattern first makes a field the getter leaves unwritten show up as
    // rubbish instead of passing as zero or an empty string.
    std::memset(&package, 0x5A, sizeof package);
    ASSERT_EQ(p().package_get(p().user, 0, &package), 1);
    EXPECT_EQ(package.author_link_count, 8);
    EXPECT_STREQ(package.author_links[7].name, "Site 7");
    EXPECT_STREQ(package.author_links[7].url, "https://s7.example");
    EXPECT_STREQ(package.author, "Ann");
    EXPECT_STREQ(package.license, "MIT");
    // The package counts the options of all its features, shift and lang. The feature record below
    // counts its own one.
    EXPECT_EQ(package.option_count, 2);
    EXPECT_STREQ(package.warning, "");
    EXPECT_EQ(package.has_warning, 0);

    TelvarLauncherCModFeature f, g;
    std::memset(&f, 0x5A, sizeof f);
    ASSERT_EQ(p().feature_get(p().user, 0, &f), 1);
    ASSERT_EQ(p().feature_get(p().user, 1, &g), 1);
    // f declares no author and shows the package's, while g names Bo and keeps him.
    EXPECT_STREQ(f.author, "Ann");
    EXPECT_STREQ(g.author, "Bo");
    EXPECT_EQ(f.channel, 1);
    EXPECT_EQ(f.option_count, 1);
    EXPECT_EQ(f.author_link_count, 8);
    EXPECT_EQ(f.has_camera_controls, 0);
    EXPECT_EQ(f.has_diagnostic, 0);
    EXPECT_STREQ(f.diagnostic, "");

    TelvarLauncherCModOption shift;
    // The index counts within the feature here, whereas option_get below counts through the whole
    // package, which puts lang at 1.
    ASSERT_EQ(p().feature_option_get(p().user, "linked", "f", 0, &shift), 1);
    EXPECT_EQ(shift.kind, TELVAR_LAUNCHER_MOD_OPTION_INTEGER);
    EXPECT_EQ(shift.min, -5);
    // Values travel as text whatever the kind. A default of -5 at the lower limit also checks that
    // the sign survives in both min and value.
    EXPECT_STREQ(shift.value, "-5");
    TelvarLauncherCModOption lang;
    ASSERT_EQ(p().option_get(p().user, "linked", 1, &lang), 1);
    EXPECT_EQ(lang.kind, TELVAR_LAUNCHER_MOD_OPTION_CHOICE);
    EXPECT_EQ(lang.choice_count, 2);
    TelvarLauncherCModChoice french;
    ASSERT_EQ(p().feature_choice_get(p().user, "linked", "g", "lang", 1, &french), 1);
    EXPECT_STREQ(french.value, "fr");
    EXPECT_STREQ(french.label, "French");
    EXPECT_EQ(p().feature_choice_get(p().user, "linked", "f", "lang", 0, &french), 0);  // another feature's
    // lang has two choices, so index 2 is one past the last.
    EXPECT_EQ(p().choice_get(p().user, "linked", "lang", 2, &french), 0);

    // A resource reads ready only while its path names the kind it asks for;
    // the paths are set while right, then each is swapped for the other kind.
    ASSERT_EQ(p().feature_resource_count(p().user, "linked", "f"), 2);
    // Resources come in manifest order: rom at 0, which asks for a file, and music at 1, which
    // asks for a folder.
    const auto expect_resource = [&](int index, const char *id, int ready, const char *status) {
        SCOPED_TRACE(id);
        TelvarLauncherCModResource resource;
        ASSERT_EQ(p().feature_resource_get(p().user, "linked", "f", index, &resource), 1);
        EXPECT_STREQ(resource.id, id);
        EXPECT_EQ(resource.ready, ready);
        EXPECT_STREQ(resource.status, status);
    };
    expect_resource(0, "rom", 0, "Not selected");
    ASSERT_EQ(p().feature_resource_set_path(p().user, "linked", "f", "rom", (cwd_.dir() / "rom.bin").c_str()), 1)
        << error();
    ASSERT_EQ(p().feature_resource_set_path(p().user, "linked", "f", "music", (cwd_.dir() / "music").c_str()), 1)
        << error();
    expect_resource(0, "rom", 1, "Selected");
    expect_resource(1, "music", 1, "Selected");
    // Both names still exist after the swap, but rom.bin is now a folder and music a file. The
    // kind is looked at on each read, so no further call is needed for ready to drop to 0, and a
    // wrong kind shares the status text of a missing path.
    fs::remove("rom.bin");
    fs::create_directories("rom.bin");
    fs::remove("music");
    manifest_fixture::write_file("music", "x");
    expect_resource(0, "rom", 0, "Selected path is missing");
    expect_resource(1, "music", 0, "Selected path is missing");
    TelvarLauncherCModResource past_end;
    EXPECT_EQ(p().feature_resource_get(p().user, "linked", "f", 2, &past_end), 0);
}

TEST_F(LauncherModProvider, EnablingALegacyPackagesFeatureEnablesThePackage)
{
    // With no feature text the manifest declares none. The provider then shows one feature that
    // stands for the package, and its id is taken from the record.
    put_package(installed(), "old", "1.0.0");
    ASSERT_TRUE(open_runtime());
    TelvarLauncherCModFeature legacy;
    ASSERT_EQ(p().feature_get(p().user, 0, &legacy), 1);
    EXPECT_EQ(legacy.enabled, 0);

    ASSERT_EQ(p().feature_enable(p().user, "old", legacy.id, 1), 1) << error();
    // The switch ends up on the package's selection, not on a feature entry.
    EXPECT_TRUE(mod_runtime_state().manager.selections["old"].enabled);
    TelvarLauncherCModPackage package;
    ASSERT_EQ(p().package_get(p().user, 0, &package), 1);
    EXPECT_EQ(package.enabled, 1);
    // The package is in the installed folder, yet once enabled at its one version it is not
    // offered for removal.
    EXPECT_EQ(package.removable, 0);
    // The test writes no game.cue. The commit succeeds with this package enabled all the same.
    EXPECT_EQ(p().commit(p().user, (cwd_.dir() / "game.cue").c_str()), 1) << error();
}

TEST_F(LauncherModProvider, ARefusedChangeLeavesItsReasonAndASuccessClearsIt)
{
    put_package(installed(), "alpha", "1.0.0", feature("f"));
    ASSERT_TRUE(open_runtime());
    // alpha is shown with a version before any selection is stored for it, and a refused choice
    // must not leave a new entry behind.
    EXPECT_EQ(p().select(p().user, "alpha", "9.9.9"), 0);
    EXPECT_EQ(error(), "package version is not installed");
    EXPECT_EQ(mod_runtime_state().manager.selections.count("alpha"), 0u);
    // The message is still the one from the call before, so a caller should go by the return value
    // and not take the text as the reason for this refusal.
    EXPECT_EQ(p().select(p().user, "alpha", nullptr), 0);
    EXPECT_EQ(error(), "package version is not installed");  // a null text changes nothing
    EXPECT_EQ(p().feature_enable(p().user, "alpha", "f", 1), 1);
    EXPECT_EQ(error(), "");
}

// Two packages that write different bytes over the same guest word: the
// second is dropped with a diagnostic naming both.
TEST_F(LauncherModProvider, ACollisionShowsAtBothFeaturesOnceACommitHasSeenTheDisc)
{
    // Builds a feature that is on by default with one patch. Both packages expect the same bytes
    // at 0x80012340 and replace them differently, which makes the collision. The option "spare"
    // has no part in it: it gives the test a harmless change to make.
    const auto writer = [&](const std::string &feature_id, const std::string &replacement) {
        return feature(feature_id, "default_enabled = true\n") + "[[patch]]\nfeature = \"" + feature_id +
               "\"\ntarget = \"main_exe\"\naddress = 0x80012340\nexpected = \"00000224\"\nreplace = \"" +
               replacement + "\"\n" + boolean_option(feature_id, "spare");
    };
    put_package(installed(), "alpha", "1.0.0", writer("f", "01000224"));
    put_package(installed(), "beta", "1.0.0", writer("g", "02000224"));
    ASSERT_TRUE(open_runtime());

    // No disc seen yet: a change leaves the resolution empty.
    ASSERT_EQ(p().feature_set_option(p().user, "alpha", "f", "spare", "true"), 1) << error();
    EXPECT_EQ(p().diagnostic_count(p().user, "alpha", "f"), 0);

    // Both packages are on by default, so the commit meets the collision and is refused. Its text
    // is kept, because the next successful change clears it.
    EXPECT_EQ(p().commit(p().user, (cwd_.dir() / "game.cue").c_str()), 0);
    const std::string refusal = error();
    EXPECT_NE(refusal, "");
    // With the resolution emptied, the diagnostics below can come only from the option change that
    // follows, which resolves again with the disc the commit named.
    mod_runtime_state().last_resolution = ModResolution();  // forget what the commit saw
    ASSERT_EQ(p().feature_set_option(p().user, "beta", "g", "spare", "true"), 1) << error();
    // A collision does not refuse the change itself: the option is stored and the error is empty,
    // while the diagnostics carry the conflict. The commit is where it counts as a failure.
    EXPECT_EQ(error(), "");

    // The one collision has to be reported at both features, with the other side named in each.
    struct Side {
        const char *package_id, *feature_id, *other_package_id, *other_feature_id;
    } sides[] = {{"alpha", "f", "beta", "g"}, {"beta", "g", "alpha", "f"}};
    for (const Side &side : sides) {
        SCOPED_TRACE(side.package_id);
        ASSERT_EQ(p().diagnostic_count(p().user, side.package_id, side.feature_id), 1);
        TelvarLauncherCModDiagnostic diagnostic;
        ASSERT_EQ(p().diagnostic_get(p().user, side.package_id, side.feature_id, 0, &diagnostic), 1);
        EXPECT_EQ(diagnostic.severity, 2);
        EXPECT_STREQ(diagnostic.other_package_id, side.other_package_id);
        EXPECT_STREQ(diagnostic.other_feature_id, side.other_feature_id);
        EXPECT_NE(std::string(diagnostic.summary), "");
        // The refusal of the commit contains the message shown at the feature, so the launcher
        // gives the same wording in both places.
        EXPECT_NE(refusal.find(diagnostic.message), std::string::npos);
        EXPECT_EQ(p().diagnostic_get(p().user, side.package_id, side.feature_id, 1, &diagnostic), 0);
    }
    TelvarLauncherCModFeature beta_g;
    ASSERT_EQ(p().feature_get(p().user, 1, &beta_g), 1);
    EXPECT_EQ(beta_g.has_diagnostic, 1);
    EXPECT_NE(refusal.find(beta_g.diagnostic), std::string::npos);

    // A refused change keeps the diagnostics it found and says why.
    EXPECT_EQ(p().select(p().user, "alpha", "2.0.0"), 0);
    EXPECT_EQ(error(), "package version is not installed");
    EXPECT_EQ(p().diagnostic_count(p().user, "beta", "g"), 1);
}

TEST_F(LauncherModProvider, AnOptionSwitchedOffByAnotherReadsDisabled)
{
    put_package(installed(), "alpha", "1.0.0",
                feature("f") + boolean_option("f", "a") + boolean_option("f", "b", "disabled_by = \"a\"\n"));
    ASSERT_TRUE(open_runtime());
    TelvarLauncherCModOption b;
    // Option a starts at false, so b is still available. After a is set to true the record is
    // fetched again, since the first one describes the state before the change.
    ASSERT_EQ(p().feature_option_get(p().user, "alpha", "f", 1, &b), 1);
    EXPECT_EQ(b.disabled, 0);
    ASSERT_EQ(p().feature_set_option(p().user, "alpha", "f", "a", "true"), 1) << error();
    ASSERT_EQ(p().feature_option_get(p().user, "alpha", "f", 1, &b), 1);
    EXPECT_STREQ(b.id, "b");
    EXPECT_EQ(b.disabled, 1);
}

TEST_F(LauncherModProvider, LongestIdAndVersionRoundTripThroughTheRecords)
{
    // The id is 95 + 1 = 96 characters, the version 6 + 58 = 64 and the feature id 96. The final z
    // makes a lost last character of the id visible.
    const std::string id = std::string(95, 'm') + "z";
    const std::string version = "1.0.0-" + std::string(58, 'r');
    const std::string feature_id = std::string(96, 'f');
    ASSERT_EQ(id.size(), 96u);
    ASSERT_EQ(version.size(), 64u);
    put_package(installed(), id, "0.1.0", feature(feature_id));
    put_package(installed(), id, version, feature(feature_id));
    ASSERT_TRUE(open_runtime());

    TelvarLauncherCModPackage package;
    ASSERT_EQ(p().package_get(p().user, 0, &package), 1);
    // The comparison reads the field up to its terminator, so all 96 characters and the terminator
    // have to fit.
    EXPECT_EQ(package.id, id);
    TelvarLauncherCModVersion newest;
    // In text order "0.1.0" comes before "1.0.0-", so the long version is at index 1 and the old
    // one at 0.
    ASSERT_EQ(p().version_get(p().user, package.id, 1, &newest), 1);
    EXPECT_EQ(newest.version, version);
    // From here on the texts passed in are those read from the records. One that had been cut
    // short would name no installed version or feature, and the call would fail.
    ASSERT_EQ(p().select(p().user, package.id, newest.version), 1) << error();
    TelvarLauncherCModFeature feature_record;
    ASSERT_EQ(p().feature_get(p().user, 0, &feature_record), 1);
    EXPECT_EQ(feature_record.id, feature_id);
    EXPECT_EQ(feature_record.package_version, version);
    ASSERT_EQ(p().feature_enable(p().user, feature_record.package_id, feature_record.id, 1), 1) << error();
    EXPECT_TRUE(mod_runtime_state().manager.feature_enabled(id, feature_id));

    TelvarLauncherCModVersion oldest;
    ASSERT_EQ(p().version_get(p().user, package.id, 0, &oldest), 1);
    // The old version can go because the long one was selected above. The count drops to one and
    // its folder is deleted from disk.
    ASSERT_EQ(p().remove(p().user, package.id, oldest.version), 1) << error();
    EXPECT_EQ(p().version_count(p().user, package.id), 1);
    EXPECT_FALSE(fs::exists(installed() / id / "0.1.0"));
}

TEST_F(LauncherModProvider, AnUninitialisedRuntimeShowsNothingAndRefusesChanges)
{
    put_package(installed(), "alpha", "1.0.0", feature("f"));
    // The table header is never closed, so the file is not valid TOML and initialising must fail.
    const std::string broken = "format_version = 2\n[packages\n";
    manifest_fixture::write_file("mods/state.toml", broken);
    std::string init_error;
    // open_runtime expects success, so the runtime is opened directly here and the reason is kept
    // for the comparisons below.
    ASSERT_FALSE(mod_runtime_initialize(cwd_.dir() / "mods", "SLUS-00001", 0, {}, init_error));

    // alpha lies on disk, yet nothing is listed: after a failed start the table shows an empty
    // catalogue, not part of one.
    EXPECT_EQ(p().package_count(p().user), 0);
    EXPECT_EQ(p().feature_count(p().user), 0);
    EXPECT_EQ(p().version_count(p().user, "alpha"), 0);
    EXPECT_EQ(p().feature_enable(p().user, "alpha", "f", 1), 0);
    EXPECT_EQ(error(), "mods unavailable: " + init_error);
    // rfind from position 0 can match only at the very start, so this checks the prefix: the
    // message names the state file before the reader's own text.
    EXPECT_EQ(error().rfind("mods unavailable: " + (cwd_.dir() / "mods" / "state.toml").string() + ": ", 0), 0u);
    EXPECT_EQ(p().feature_enable(p().user, "alpha", "f", 1), 0);
    EXPECT_EQ(error(), "mods unavailable: " + init_error);  // said once, not stacked

    // Unlike a change, a commit succeeds without mods and clears the error. The netplay form does
    // so even with a null path.
    EXPECT_EQ(p().commit(p().user, "game.cue"), 1);
    EXPECT_EQ(error(), "");
    EXPECT_EQ(p().commit_netplay(p().user, nullptr), 1);
    // The unreadable state file has to be the same byte for byte: neither the refused changes nor
    // the two commits may write over what it holds.
    EXPECT_EQ(zip_fixture::read_bytes("mods/state.toml"), zip_fixture::bytes_of(broken));
}

}  // namespace
