// The package store: the scan of bundled/ and installed/, what it accepts
// and warns about, and the migration of the older packages/ layout.
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "manifest_fixture.h"
#include "mods/package_store_internal.h"
#include "store_fixture.h"
#include "temp_cwd.h"

using namespace KorvaneV4;
using namespace store_fixture;
namespace fs = std::filesystem;

namespace {

// A failed scan is recorded but does not stop the test, and the manager is returned either way.
// Warnings do not count as failure. Tests that expect scan to return false therefore call it
// themselves.
ModPackageManager scanned(const std::string &root)
{
    ModPackageManager manager(root);
    std::string error;
    EXPECT_TRUE(manager.scan(&error)) << error;
    return manager;
}

// Entries are joined in the iteration order of the two maps, by id and then by version, and the
// expected strings rely on that order. The origin in brackets tells which of two copies of a
// version won.
std::string catalogue_of(const ModPackageManager &manager)
{
    std::string text;
    for (const auto &[id, versions] : manager.packages)
        for (const auto &[version, package] : versions)
            text += (text.empty() ? "" : " ") + id + "/" + version +
                    (package.origin == ModPackageOrigin::bundled ? "(bundled)" : "(installed)");
    return text;
}

}  // namespace

TEST(ModPackageStore, EmptyOrMissingRootScansToAnEmptyCatalogue)
{
    TempCwd cwd;
    fs::create_directory("mods");
    for (const char *root : {"mods", "absent"}) {
        SCOPED_TRACE(root);
        ModPackageManager manager = scanned(root);
        EXPECT_TRUE(manager.packages.empty());
        EXPECT_TRUE(manager.scan_warnings.empty());
    }
    // Scanning only reads here: a missing root counts as an empty one and must not be created on
    // the way.
    EXPECT_FALSE(fs::exists("absent"));
}

TEST(ModPackageStore, AcceptsOnlyVersionFoldersWhoseManifestNamesThem)
{
    TempCwd cwd;
    put_package("mods/bundled", "shipped", "2.0.0");
    put_package("mods/installed", "mine", "1.0.0");
    put_package("mods/installed", "mine", "1.10.0");
    // Here the folder says 1.2.0 and the manifest 1.3.0; on the next line the version agrees but
    // the folder's id does not. Either mismatch refuses the package, so a catalogue key always
    // agrees with the path it came from.
    manifest_fixture::write_file("mods/installed/mine/1.2.0/manifest.toml", package_manifest("mine", "1.3.0"));
    manifest_fixture::write_file("mods/installed/other/1.0.0/manifest.toml", package_manifest("mine", "1.0.0"));
    manifest_fixture::write_file("mods/installed/broken/1.0.0/manifest.toml", "format_version = 99\n");
    fs::create_directories("mods/installed/empty/1.0.0");                  // no manifest: skipped quietly
    manifest_fixture::write_file("mods/installed/stray.txt", "x");         // a file at the id level
    manifest_fixture::write_file("mods/installed/mine/notes.txt", "x");    // a file at the version level

    ModPackageManager manager = scanned("mods");
    EXPECT_EQ(catalogue_of(manager), "mine/1.0.0(installed) mine/1.10.0(installed) shipped/2.0.0(bundled)");
    EXPECT_EQ(manager.packages["mine"]["1.10.0"].root, fs::path("mods/installed/mine/1.10.0"));
    std::vector<std::string> warnings = manager.scan_warnings;
    // Directory iteration has no fixed order, so the warnings are sorted before they are checked
    // by index.
    std::sort(warnings.begin(), warnings.end());
    // Three warnings for three bad manifests: the folder without a manifest and the two stray
    // files add none.
    ASSERT_EQ(warnings.size(), 3u);
    // rfind with start 0 can match only at the beginning, which makes this a prefix test. The
    // words after the path are left open.
    EXPECT_EQ(warnings[0].rfind("mods/installed/broken/1.0.0/manifest.toml: ", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1], "mods/installed/mine/1.2.0/manifest.toml: package path does not match manifest id/version");
    EXPECT_EQ(warnings[2], "mods/installed/other/1.0.0/manifest.toml: package path does not match manifest id/version");
}

TEST(ModPackageStore, InstalledVersionReplacesTheShippedOneAndTheSelectionSurvivesARescan)
{
    TempCwd cwd;
    put_package("mods/bundled", "pkg", "1.0.0");
    put_package("mods/installed", "pkg", "1.0.0");
    manifest_fixture::write_file("mods/installed/bad/1.0.0/manifest.toml", "nonsense");
    ModPackageManager manager("mods");
    // The selection is made before the first scan, because a scan rebuilds the catalogue and the
    // warnings but has to leave the user's choices alone.
    manager.selections["pkg"].version = "1.0.0";
    ASSERT_TRUE(manager.scan(nullptr));
    EXPECT_EQ(catalogue_of(manager), "pkg/1.0.0(installed)");
    EXPECT_EQ(manager.packages["pkg"]["1.0.0"].root, fs::path("mods/installed/pkg/1.0.0"));
    EXPECT_EQ(manager.scan_warnings.size(), 1u);

    // This removes the installed copy and the bad manifest together, so the shipped version must
    // come back into view and the old warning must go.
    fs::remove_all("mods/installed");
    ASSERT_TRUE(manager.scan(nullptr));
    EXPECT_EQ(catalogue_of(manager), "pkg/1.0.0(bundled)");
    EXPECT_TRUE(manager.scan_warnings.empty()) << "warnings are those of the last scan only";
    EXPECT_EQ(manager.selections["pkg"].version, "1.0.0");

    // Unlike a rescan, a new root drops the selections as well as the catalogue.
    manager.set_root("elsewhere");
    EXPECT_TRUE(manager.packages.empty());
    EXPECT_TRUE(manager.selections.empty());
    EXPECT_EQ(manager.installed_root(), fs::path("elsewhere/installed"));
}

TEST(ModPackageStore, FolderThatCannotBeListedFailsTheScanKeepingWhatWasRead)
{
    TempCwd cwd;
    put_package("mods/bundled", "shipped", "1.0.0");
    // A plain file stands where a folder is expected. That differs from a missing folder, which
    // the scan accepts as empty.
    manifest_fixture::write_file("mods/installed", "not a folder");
    ModPackageManager manager("mods");
    std::string error;
    EXPECT_FALSE(manager.scan(&error));
    EXPECT_EQ(error, "cannot scan packages: Not a directory");
    // bundled/ was read before the failure, and its packages stay usable although scan returned
    // false.
    EXPECT_EQ(catalogue_of(manager), "shipped/1.0.0(bundled)");

    // A link loop at the id level: its status cannot be read, which is no
    // "missing" and no quiet skip.
    fs::remove("mods/installed");
    fs::create_directories("mods/installed");
    // The link points at its own name, so following it never reaches an entry.
    fs::create_symlink("loop", "mods/installed/loop");
    EXPECT_FALSE(manager.scan(&error));
    EXPECT_EQ(error, "cannot scan packages: Too many levels of symbolic links");
}

TEST(ModPackageStore, DeveloperOnlyPackagesAreDroppedWhenDeveloperFeaturesAreNotKept)
{
    TempCwd cwd;
    const std::string developer = "[[feature]]\nid = \"dev\"\nname = \"Dev\"\nchannel = \"developer\"\n";
    // The developer feature is listed first, so finding "main" at index 0 below proves that it was
    // removed and not merely hidden.
    const std::string mixed = developer + "[[feature]]\nid = \"main\"\nname = \"Main\"\n";
    put_package("mods/installed", "devonly", "1.0.0", developer);
    put_package("mods/installed", "mixed", "1.0.0", mixed);
    ModPackageManager manager("mods");
    // This has to be set before the scan, since features are dropped while the catalogue is built.
    manager.keep_developer_features = false;
    ASSERT_TRUE(manager.scan(nullptr));
    // "devonly" has no feature left once its developer feature is gone, so the whole package is
    // dropped, and without a warning.
    EXPECT_EQ(catalogue_of(manager), "mixed/1.0.0(installed)");
    ASSERT_EQ(manager.packages["mixed"]["1.0.0"].features.size(), 1u);
    EXPECT_EQ(manager.packages["mixed"]["1.0.0"].features[0].id, "main");
    EXPECT_TRUE(manager.scan_warnings.empty());
}

// ---- migration of packages/ ------------------------------------------------------

TEST(ModPackageMigration, MovesLegacyVersionsDropsDuplicatesAndRemovesTheOldFolder)
{
    TempCwd cwd;
    put_package("mods/packages", "moved", "1.0.0");
    manifest_fixture::write_file("mods/packages/moved/1.0.0/data/blob.bin", "payload");
    put_package("mods/packages", "dup_shipped", "1.0.0");
    put_package("mods/bundled", "dup_shipped", "1.0.0");
    // The extra TOML comment makes the two manifests differ in their bytes. Sharing id and version
    // is enough to make the legacy copy a duplicate; its content is not weighed.
    put_package("mods/packages", "dup_installed", "1.0.0", "# legacy copy\n");
    put_package("mods/installed", "dup_installed", "1.0.0");
    // A loose file is no package version, so it is not migrated and does not keep the old folder
    // alive either.
    manifest_fixture::write_file("mods/packages/readme.txt", "left over");

    ModPackageManager manager = scanned("mods");
    EXPECT_FALSE(fs::exists("mods/packages"));
    EXPECT_TRUE(manager.scan_warnings.empty());
    EXPECT_EQ(catalogue_of(manager),
              "dup_installed/1.0.0(installed) dup_shipped/1.0.0(bundled) moved/1.0.0(installed)");
    // Two levels below installed/ are the id/version pairs. A copy of dup_shipped here would take
    // the place of the bundled one in later scans.
    EXPECT_EQ(entries_at_depth("mods/installed", 2), "dup_installed/1.0.0 moved/1.0.0");
    EXPECT_TRUE(fs::exists("mods/installed/moved/1.0.0/data/blob.bin"));
    EXPECT_FALSE(fs::exists("mods/installed/dup_shipped")) << "a shipped duplicate is deleted, not copied";
    EXPECT_EQ(manager.packages["dup_installed"]["1.0.0"].root, fs::path("mods/installed/dup_installed/1.0.0"));
}

TEST(ModPackageMigration, RegularFileNamedPackagesIsLeftWithAWarningCountingNone)
{
    TempCwd cwd;
    manifest_fixture::write_file("mods/packages", "not a folder");
    ModPackageManager manager = scanned("mods");
    // There was no version to move, yet the path exists and is not a usable folder, so the warning
    // appears with a count of 0. The scan itself still succeeds.
    ASSERT_EQ(manager.scan_warnings.size(), 1u);
    EXPECT_EQ(manager.scan_warnings[0], "mods/packages: could not migrate 0 package version(s) to "
                                        "mods/installed; the old catalog was left in place");
    EXPECT_TRUE(fs::is_regular_file("mods/packages"));
}

TEST(ModPackageMigration, VersionThatCannotBeMovedStaysAndIsCountedUntilItCan)
{
    TempCwd cwd;
    put_package("mods/packages", "blocked", "1.0.0");
    put_package("mods/packages", "fine", "1.0.0");
    // The file takes the name of the id folder, so that folder cannot be made. Only "blocked" is
    // hit: the failure of one version must not stop the move of "fine".
    manifest_fixture::write_file("mods/installed/blocked", "a file where the id folder must go");

    ModPackageManager manager = scanned("mods");
    ASSERT_EQ(manager.scan_warnings.size(), 1u);
    EXPECT_EQ(manager.scan_warnings[0], "mods/packages: could not migrate 1 package version(s) to "
                                        "mods/installed; the old catalog was left in place");
    EXPECT_TRUE(fs::exists("mods/packages/blocked/1.0.0/manifest.toml"));
    EXPECT_FALSE(fs::exists("mods/packages/fine/1.0.0"));
    // "blocked" is still on disk under packages/, but the catalogue covers bundled/ and installed/
    // only, so it is not listed until it has moved.
    EXPECT_EQ(catalogue_of(manager), "fine/1.0.0(installed)");

    fs::remove("mods/installed/blocked");
    // A new manager finishes the job, so what is left to migrate is read from the disk and not
    // remembered by the first one.
    manager = scanned("mods");
    EXPECT_TRUE(manager.scan_warnings.empty());
    EXPECT_FALSE(fs::exists("mods/packages"));
    EXPECT_EQ(catalogue_of(manager), "blocked/1.0.0(installed) fine/1.0.0(installed)");
}

// The rename fails across file systems (installed/<id> links to another
// one), so the version is copied; a FIFO in it makes the copy fail part-way.
// A partial copy must not be left where the next scan would take it for a
// finished migration and delete the legacy source.
TEST(ModPackageMigration, CopyThatFailsPartWayLeavesNoVersionBehind)
{
    TempCwd cwd;
    // mkdtemp writes the real name over the X's, so this must be a writable array; from then on it
    // holds the folder's path.
    char other_fs[] = "/dev/shm/korvane_migrate_XXXXXX";
    struct stat here {}, there {};
    if (::stat(".", &here) != 0 || ::mkdtemp(other_fs) == nullptr)
        GTEST_SKIP() << "no /dev/shm folder to stand for another file system";
    // Declared only after mkdtemp has succeeded, so it removes a folder this test made, also when
    // the test is skipped or an ASSERT returns early. The error_code form keeps remove_all from
    // throwing out of the destructor.
    struct RemoveOnExit {
        const char *path;
        ~RemoveOnExit()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } remove_on_exit{other_fs};
    ::stat(other_fs, &there);
    // On one device the rename would simply succeed and the copy would never run, so the test
    // would pass without testing anything.
    if (here.st_dev == there.st_dev)
        GTEST_SKIP() << "/dev/shm is on the test folder's file system, so a rename cannot fail across them";
    put_package("mods/packages", "pkg", "1.0.0");
    // Several plain files beside the pipe make it likely that some are copied before the pipe
    // stops the copy, whatever order the folder is listed in.
    for (const char *name : {"a.bin", "b.bin", "c.bin"})
        manifest_fixture::write_file(std::string("mods/packages/pkg/1.0.0/") + name, name);
    ASSERT_EQ(::mkfifo("mods/packages/pkg/1.0.0/pipe", 0644), 0);
    fs::create_directories("mods/installed");
    // installed/pkg now leads to the other device, so moving the version folder there cannot be
    // done by a rename.
    fs::create_symlink(other_fs, "mods/installed/pkg");

    ModPackageManager manager = scanned("mods");
    ASSERT_EQ(manager.scan_warnings.size(), 1u);
    EXPECT_EQ(manager.scan_warnings[0], "mods/packages: could not migrate 1 package version(s) to "
                                        "mods/installed; the old catalog was left in place");
    // This lists everything directly in the target folder, so a partial copy left under a
    // temporary name would be caught as well.
    EXPECT_EQ(entries_at_depth(other_fs, 1), "") << "neither the version nor its partial copy";
    EXPECT_TRUE(fs::exists("mods/packages/pkg/1.0.0/a.bin"));
    EXPECT_TRUE(manager.packages.empty());

    // With the pipe gone the same copy can finish. Only then may the legacy source be removed.
    fs::remove("mods/packages/pkg/1.0.0/pipe");
    manager = scanned("mods");
    EXPECT_TRUE(manager.scan_warnings.empty());
    EXPECT_FALSE(fs::exists("mods/packages"));
    EXPECT_EQ(entries_at_depth(other_fs, 1), "1.0.0");
    EXPECT_EQ(entries_at_depth(fs::path(other_fs) / "1.0.0", 1), "a.bin b.bin c.bin manifest.toml");
    EXPECT_EQ(catalogue_of(manager), "pkg/1.0.0(installed)");
}

// ---- the installer's destination guard --------------------------------------------

TEST(ModPackageStore, InstalledVersionFolderMustBeADirectChildOfItsIdFolder)
{
    struct Case {
        const char *id, *version;
        const char *folder;  // "" when refused
    };
    // The fourth ".." shows why the whole path is judged: mods/installed/pkg/1.0.0-x followed by
    // four steps up and "escape" normalises to just "escape", outside the store. An id of ".."
    // would likewise put the version at mods/1.0.0. No folder is created here, so the answer comes
    // from the path text.
    const Case cases[] = {
        {"pkg", "1.0.0", "mods/installed/pkg/1.0.0"},
        {"pkg", "1.0.0-rc.1", "mods/installed/pkg/1.0.0-rc.1"},
        {"pkg", "..", ""},
        {"pkg", ".", ""},
        {"pkg", "", ""},
        {"pkg", "1.0.0/", ""},                          // names the id folder's child "" after normalising
        {"pkg", "a/b", ""},
        {"pkg", "1.0.0-x/../../../../escape", ""},
        {"..", "1.0.0", ""},
        {"a/b", "1.0.0", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.version);
        EXPECT_EQ(installed_version_folder("mods/installed", c.id, c.version), fs::path(c.folder));
    }
}
