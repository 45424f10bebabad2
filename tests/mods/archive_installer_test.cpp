// The archive installer over archives the zip tool makes: where a version
// lands, what is refused before the disk is touched, the staging folder's
// life, a full disk, and an install killed half-way.
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "manifest_fixture.h"
#include "store_fixture.h"
#include "temp_cwd.h"
#include "zip_fixture.h"

using namespace KorvaneV4;
using namespace store_fixture;
using zip_fixture::run;
namespace fs = std::filesystem;

namespace {

// Runs the mod installer on archives made by the zip tool, checking the error text and what stays
// on disk. Most tests enter a temporary folder, write a source tree, zip it, pass the archive to
// install() and look into mods/installed and mods/.staging. Paths are relative, so TempCwd has to
// come before the first file is written. The staging folder is named after the archive's bytes, so
// staging_of() can be called only once the archive is finished. have_tools() asks the shell for
// zip and /usr/bin/python3, and the tests skip without them.
bool have_tools()
{
    return std::system("command -v zip >/dev/null 2>&1 && test -x /usr/bin/python3 2>&1") == 0;
}

// The staging folder name python's zlib gives the archive, as a player would
// compute it from the message.
std::string staging_of(const std::string &archive)
{
    // Prints the CRC-32 of the whole file as a decimal number, worked out apart from the
    // installer's own code. The archive name is placed in the shell command as it stands, so
    // callers pass plain file names.
    std::string command = "/usr/bin/python3 -c 'import zlib,sys;print(zlib.crc32(open(sys.argv[1],\"rb\").read()))' " + archive;
    FILE *pipe = popen(command.c_str(), "r");
    char digits[32] = {};
    // ADD_FAILURE marks the test as failed but does not return, so the pipe is still closed below
    // and the zeroed buffer yields an empty number.
    if (!pipe || !fgets(digits, sizeof digits, pipe))
        ADD_FAILURE() << command;
    if (pipe)
        pclose(pipe);
    std::string crc(digits);
    // Drops the line feed that print adds, which would otherwise end up in the folder name.
    while (!crc.empty() && crc.back() == '\n')
        crc.pop_back();
    return "mods/.staging/install-" + crc;
}

// The outcome of one install() call, kept together so that a test can check the refusal, its
// message and the id and version outputs.
struct Installed {
    bool ok = false;
    std::string id, version, error;
};

// Presets id and version to a marker before the call, so that a test can see whether a refused
// install wrote to them.
Installed install(ModPackageManager &manager, const std::string &archive)
{
    Installed result;
    result.id = result.version = "untouched";
    result.ok = manager.install_archive(archive, &result.id, &result.version, &result.error);
    return result;
}

// Makes the parent folders first, so a nested path works in an empty folder.
void write_blob(const fs::path &path, const zip_fixture::Bytes &bytes)
{
    fs::create_directories(path.parent_path());
    zip_fixture::write_bytes(path, bytes);
}

// src/manifest.toml of "mymod" 1.2.0 and two assets.
void write_mod_source(const std::string &tables = "")
{
    manifest_fixture::write_file("src/manifest.toml", package_manifest("mymod", "1.2.0", tables));
    manifest_fixture::write_file("src/assets/one.txt", "first asset\n");
    // The 100,000 bytes must stay above the 64 KiB limit of the full disk test, which expects this
    // very entry to fail.
    write_blob("src/assets/deep/two.bin", zip_fixture::mixed_content(100000, 5));
}

}  // namespace

// A macro and not a function, because GTEST_SKIP returns from the function it is written in, which
// has to be the test itself. The do/while makes it one statement.
#define REQUIRE_TOOLS()                                                       \
    do {                                                                      \
        if (!have_tools())                                                    \
            GTEST_SKIP() << "the zip tool or python3 is not installed";       \
    } while (0)

TEST(ModArchiveInstaller, InstallsUnderManifestIdAndVersionAndRefusesASecondCopy)
{
    REQUIRE_TOOLS();
    TempCwd cwd;
    write_mod_source();
    // Zipping from inside src puts manifest.toml at the archive's root, where the installer looks
    // for it.
    ASSERT_TRUE(run("cd src && zip -qr ../mod.psxmod manifest.toml assets/"));
    ModPackageManager manager("mods");

    Installed first = install(manager, "mod.psxmod");
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.id, "mymod");
    EXPECT_EQ(first.version, "1.2.0");
    EXPECT_EQ(entries_at_depth("mods/installed", 2), "mymod/1.2.0");
    EXPECT_TRUE(run("cmp src/manifest.toml mods/installed/mymod/1.2.0/manifest.toml"));
    EXPECT_TRUE(run("cmp src/assets/one.txt mods/installed/mymod/1.2.0/assets/one.txt"));
    EXPECT_TRUE(run("cmp src/assets/deep/two.bin mods/installed/mymod/1.2.0/assets/deep/two.bin"));
    EXPECT_EQ(entries_at_depth("mods/.staging", 1), "");
    // No scan runs in between, so install_archive itself must have entered the package.
    const ModPackage &package = manager.packages["mymod"]["1.2.0"];
    EXPECT_EQ(package.root, fs::path("mods/installed/mymod/1.2.0"));
    EXPECT_EQ(package.origin, ModPackageOrigin::installed);

    Installed second = install(manager, "mod.psxmod");
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.error, "package version is already installed");
    EXPECT_EQ(second.id, "untouched");
    EXPECT_EQ(second.version, "untouched");
    EXPECT_EQ(entries_at_depth("mods/.staging", 1), "") << "the second extraction is removed";
    EXPECT_TRUE(run("cmp src/assets/one.txt mods/installed/mymod/1.2.0/assets/one.txt"));
}

TEST(ModArchiveInstaller, InstalledCopyTakesThePlaceOfTheShippedOne)
{
    REQUIRE_TOOLS();
    TempCwd cwd;
    // A shipped package with the same id and version as the archive made below.
    put_package("mods/bundled", "mymod", "1.2.0");
    write_mod_source();
    ASSERT_TRUE(run("cd src && zip -qr ../mod.psxmod manifest.toml assets/"));
    ModPackageManager manager("mods");
    ASSERT_TRUE(manager.scan(nullptr));
    ASSERT_EQ(manager.packages["mymod"]["1.2.0"].origin, ModPackageOrigin::bundled);
    Installed result = install(manager, "mod.psxmod");
    ASSERT_TRUE(result.ok) << result.error;
    // The entry changes at once, before a new scan.
    EXPECT_EQ(manager.packages["mymod"]["1.2.0"].origin, ModPackageOrigin::installed);
    // The shipped copy is only hidden, not deleted. The scan below therefore meets both copies and
    // still has to prefer the installed one.
    EXPECT_TRUE(fs::exists("mods/bundled/mymod/1.2.0/manifest.toml"));
    ASSERT_TRUE(manager.scan(nullptr));
    EXPECT_EQ(manager.packages["mymod"]["1.2.0"].origin, ModPackageOrigin::installed);
}

TEST(ModArchiveInstaller, RefusesBeforeTouchingTheDiskWhenTheRootHasNoManifest)
{
    REQUIRE_TOOLS();
    TempCwd cwd;
    // Here the manifest lies one level down, as mymod/manifest.toml, which does not count as the
    // root.
    manifest_fixture::write_file("mymod/manifest.toml", package_manifest("mymod", "1.0.0"));
    ASSERT_TRUE(run("zip -qr nested.psxmod mymod"));
    manifest_fixture::write_file("manifest.toml/keep", "a folder named like the manifest");
    // This archive does have the name manifest.toml at its root, but as a folder entry, so
    // matching the name alone is not enough.
    ASSERT_TRUE(run("zip -qr folder.psxmod manifest.toml/"));
    ModPackageManager manager("mods");
    for (const char *archive : {"nested.psxmod", "folder.psxmod"}) {
        SCOPED_TRACE(archive);
        Installed result = install(manager, archive);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "archive root does not contain manifest.toml");
        // This also holds the constructor to creating no folders.
        EXPECT_FALSE(fs::exists("mods")) << "not even the staging root";
    }
    Installed missing = install(manager, "absent.psxmod");
    EXPECT_EQ(missing.error, "cannot open absent.psxmod");
    EXPECT_FALSE(fs::exists("mods"));
}

TEST(ModArchiveInstaller, VersionThatWouldEscapeTheStoreIsRefusedAndLeavesNothing)
{
    REQUIRE_TOOLS();
    TempCwd cwd;
    // Joined to mods/installed/mymod, the version's first part makes a path four folders deep, and
    // the four ".." steps climb back to the working folder. The install would land in ./escape,
    // which is checked below.
    manifest_fixture::write_file("src/manifest.toml", package_manifest("mymod", "1.0.0-x/../../../../escape"));
    ASSERT_TRUE(run("cd src && zip -q ../mod.psxmod manifest.toml"));
    ModPackageManager manager("mods");
    Installed result = install(manager, "mod.psxmod");
    EXPECT_FALSE(result.ok);
    const std::string staging = staging_of("mod.psxmod");
    // The message names the manifest inside the staging folder: the version is judged after
    // extraction, but before anything is moved to mods/installed.
    EXPECT_EQ(result.error, staging + "/manifest.toml: invalid semantic version");
    EXPECT_FALSE(fs::exists("escape"));
    EXPECT_FALSE(fs::exists("mods/installed"));
    EXPECT_EQ(entries_at_depth("mods/.staging", 1), "");
}

TEST(ModArchiveInstaller, RefusedManifestRemovesTheStagingFolder)
{
    REQUIRE_TOOLS();
    TempCwd cwd;
    manifest_fixture::write_file("src/manifest.toml", "format_version = 6\nid = \"mymod\"\n");
    ASSERT_TRUE(run("cd src && zip -q ../mod.psxmod manifest.toml"));
    ModPackageManager manager("mods");
    Installed result = install(manager, "mod.psxmod");
    EXPECT_FALSE(result.ok);
    // rfind with position 0 tests for a prefix, so the wording of the reason after the path is
    // left open.
    EXPECT_EQ(result.error.rfind(staging_of("mod.psxmod") + "/manifest.toml: ", 0), 0u) << result.error;
    EXPECT_FALSE(fs::exists("mods/installed"));
    EXPECT_EQ(entries_at_depth("mods/.staging", 1), "");
}

TEST(ModArchiveInstaller, LeftOverStagingFolderBlocksItsArchiveAndStaysUntouched)
{
    REQUIRE_TOOLS();
    TempCwd cwd;
    write_mod_source();
    ASSERT_TRUE(run("cd src && zip -qr ../mod.psxmod manifest.toml assets/"));
    const std::string staging = staging_of("mod.psxmod");
    // Stands in for a killed install by making the folder by hand under the name this archive maps
    // to.
    manifest_fixture::write_file(staging + "/half.bin", "from an install that was killed");

    ModPackageManager manager("mods");
    Installed result = install(manager, "mod.psxmod");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "install staging path already exists; remove " + staging);
    // The installer may neither clear the folder nor extract into it, as it cannot tell whose
    // files these are.
    EXPECT_EQ(entries_at_depth(staging, 1), "half.bin");
    EXPECT_FALSE(fs::exists("mods/installed"));

    // Another archive maps to another folder and is not blocked.
    manifest_fixture::write_file("other/manifest.toml", package_manifest("other", "1.0.0"));
    ASSERT_TRUE(run("cd other && zip -q ../other.psxmod manifest.toml"));
    Installed other = install(manager, "other.psxmod");
    EXPECT_TRUE(other.ok) << other.error;

    // A dangling link in its place blocks it just the same.
    fs::remove_all(staging);
    // The link's target does not exist, so an existence check that follows links would report the
    // path as free.
    fs::create_symlink("nowhere", staging);
    EXPECT_FALSE(install(manager, "mod.psxmod").ok);
    EXPECT_TRUE(fs::is_symlink(staging));
}

TEST(ModArchiveInstaller, ArchiveOfOnlyAManifestAndFoldersInstallsTheFoldersEmpty)
{
    REQUIRE_TOOLS();
    TempCwd cwd;
    manifest_fixture::write_file("src/manifest.toml", package_manifest("mymod", "1.0.0"));
    // No file lies in these folders, so only the archive's folder entries can bring them about.
    fs::create_directories("src/textures/hd");
    fs::create_directories("src/sounds");
    ASSERT_TRUE(run("cd src && zip -qr ../mod.psxmod manifest.toml textures sounds"));
    ModPackageManager manager("mods");
    Installed result = install(manager, "mod.psxmod");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(entries_at_depth("mods/installed/mymod/1.0.0", 1), "manifest.toml sounds textures");
    EXPECT_TRUE(fs::is_empty("mods/installed/mymod/1.0.0/textures/hd"));
}

TEST(ModArchiveInstaller, EntryThatCannotBeWrittenFailsTheInstallAndRemovesTheStaging)
{
    REQUIRE_TOOLS();
    TempCwd cwd;
    write_mod_source();
    ASSERT_TRUE(run("cd src && zip -qr ../mod.psxmod manifest.toml assets/"));

    // A full disk: writes stop at 64 KiB, and two.bin holds 100,000 bytes.
    std::string error = in_child_with_file_limit(64 * 1024, [] {
        ModPackageManager manager("mods");
        std::string text;
        // Turns success into a text of its own, so an unexpected install shows up readably in the
        // comparison below.
        return manager.install_archive("mod.psxmod", nullptr, nullptr, &text) ? std::string("installed") : text;
    });
    EXPECT_EQ(error, "cannot extract archive entry: assets/deep/two.bin");
    // one.txt fits under the limit and may already be extracted, so the cleanup has to cover
    // finished files as well as the failed one.
    EXPECT_EQ(entries_at_depth("mods/.staging", 1), "");
    EXPECT_FALSE(fs::exists("mods/installed"));

    // A folder entry and a file entry of one name: the file cannot be made.
    manifest_fixture::write_file("clash/manifest.toml", package_manifest("clash", "1.0.0"));
    manifest_fixture::write_file("clash/x/inner.txt", "inside x");
    // The second zip call adds a plain file x to the archive that already holds the folder x and
    // x/inner.txt.
    ASSERT_TRUE(run("cd clash && zip -qr ../clash.psxmod manifest.toml x && cd .. && "
                    "printf 'plain' > x && zip -q clash.psxmod x"));
    ModPackageManager manager("mods");
    Installed clash = install(manager, "clash.psxmod");
    EXPECT_FALSE(clash.ok);
    EXPECT_EQ(clash.error, "cannot extract archive entry: x");
    EXPECT_EQ(entries_at_depth("mods/.staging", 1), "");
}

// An install killed while it extracts: installed/ never holds a partial
// version, and the staging folder it leaves names itself in the next try.
TEST(ModArchiveInstaller, InstallKilledDuringExtractionLeavesNothingPartialInstalled)
{
    REQUIRE_TOOLS();
    TempCwd cwd;
    manifest_fixture::write_file("src/manifest.toml", package_manifest("big", "1.0.0"));
    // 64 MiB in 32 files, stored, so extraction is all writing.
    ASSERT_TRUE(run("mkdir -p src/data && for i in $(seq 0 31); do "
                    "head -c 2097152 /dev/urandom > src/data/part$i.bin; done"));
    ASSERT_TRUE(run("cd src && zip -q0r ../big.psxmod manifest.toml data"));
    const std::string staging = staging_of("big.psxmod");

    bool killed_during_extraction = false;
    // Killing the child in time is a race, so there are up to three tries.
    for (int attempt = 0; attempt < 3 && !killed_during_extraction; attempt++) {
        // A try that ran to its end leaves the version installed, and the next one would be
        // refused for that instead of extracting.
        fs::remove_all("mods");
        pid_t pid = fork();
        if (pid == 0) {
            ModPackageManager manager("mods");
            // _exit ends the child without running destructors, so its copy of TempCwd does not
            // clean up the folder the parent still uses, and the child does not go on with the
            // test.
            _exit(manager.install_archive("big.psxmod", nullptr, nullptr, nullptr) ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        // Kill once the first extracted entry exists; the child is then
        // between its first file and the publishing rename.
        int status = 0;
        for (;;) {
            std::error_code ec;
            // While the folder does not exist yet, is_empty sets ec and returns false, so the
            // first half alone would be true too early. The call must come first, as it fills the
            // ec that the second half reads.
            if (!fs::is_empty(staging, ec) && !ec) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                // Both parts are needed: the signal ended the child, and the staging folder had
                // not yet been renamed or removed. Otherwise the next try begins.
                killed_during_extraction = WIFSIGNALED(status) && fs::exists(staging);
                break;
            }
            // WNOHANG returns 0 while the child still runs. A child that has finished is reaped
            // here, so its pid is not signalled afterwards.
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;  // finished before it was seen extracting; try again
            // A short pause, to notice the extraction while it is still going on.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Losing the race says nothing about the installer, so the test is skipped and not failed.
    if (!killed_during_extraction)
        GTEST_SKIP() << "the install finished three times before it could be killed mid-way";

    EXPECT_EQ(entries_at_depth("mods/installed", 2), "") << "no version, partial or not";
    ModPackageManager manager("mods");
    // The same archive maps to the same folder, so the leftover blocks it.
    Installed blocked = install(manager, "big.psxmod");
    EXPECT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.error, "install staging path already exists; remove " + staging);

    // Does what the message asks, after which the same archive has to install normally.
    fs::remove_all(staging);
    Installed result = install(manager, "big.psxmod");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(run("cmp src/data/part31.bin mods/installed/big/1.0.0/data/part31.bin"));
    // Compares the trees in both directions, so an extra file fails as well as an absent or
    // changed one.
    EXPECT_TRUE(run("diff -r src mods/installed/big/1.0.0"));
}
