// state.toml: the text the writer produces, what a TOML reader makes of it,
// the reader's refusals, and the previous file surviving a failed save.
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "manifest_fixture.h"
#include "store_fixture.h"
#include "temp_cwd.h"
#include "zip_fixture.h"

using namespace KorvaneV4;
using namespace store_fixture;
namespace fs = std::filesystem;

namespace {

// Copies the raw bytes, so the comparisons in these tests are exact down to line endings and
// control characters.
std::string file_text(const fs::path &path)
{
    zip_fixture::Bytes bytes = zip_fixture::read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Field by field, so a failure names what differs.
void expect_same_selection(const std::map<std::string, ModSelection> &a, const std::map<std::string, ModSelection> &b)
{
    // ASSERT returns from this helper when the sizes differ. The loop tests only x against its
    // end, so unequal maps would run y past the end of b.
    ASSERT_EQ(a.size(), b.size());
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        SCOPED_TRACE(x->first);
        EXPECT_EQ(x->first, y->first);
        EXPECT_EQ(x->second.enabled, y->second.enabled);
        EXPECT_EQ(x->second.version, y->second.version);
        EXPECT_EQ(x->second.values, y->second.values);
        // The same guard for the inner loop, where only f is tested against its end.
        ASSERT_EQ(x->second.features.size(), y->second.features.size());
        for (auto f = x->second.features.begin(), g = y->second.features.begin(); f != x->second.features.end();
             ++f, ++g) {
            SCOPED_TRACE(f->first);
            EXPECT_EQ(f->first, g->first);
            EXPECT_EQ(f->second.enabled, g->second.enabled);
            EXPECT_EQ(f->second.enabled_explicit, g->second.enabled_explicit);
            EXPECT_EQ(f->second.values, g->second.values);
            EXPECT_EQ(f->second.resources, g->second.resources);
        }
    }
}

// Writes relative to the working directory, so the caller must already hold a TempCwd. It returns
// the message without its path prefix, for the cases to compare.
std::string load_refusal(const std::string &text)
{
    manifest_fixture::write_file("mods/state.toml", text);
    ModPackageManager manager("mods");
    std::string error;
    EXPECT_FALSE(manager.load_state(&error));
    const std::string prefix = "mods/state.toml: ";
    // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a
    // value.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    // substr throws when the start lies past the end. The min keeps an error shorter than the
    // 17-character prefix, including an empty one, a test failure and not an exception.
    return error.substr(std::min(error.size(), prefix.size()));
}

// Also needs a TempCwd in the caller. A failed load is reported, but the manager is still
// returned, so the caller's own checks run on whatever was read.
ModPackageManager loaded(const std::string &text)
{
    manifest_fixture::write_file("mods/state.toml", text);
    ModPackageManager manager("mods");
    std::string error;
    EXPECT_TRUE(manager.load_state(&error)) << error;
    return manager;
}

}  // namespace

TEST(ModStateQuoting, EscapesWhatABasicStringCannotHoldAndCopiesTheRest)
{
    struct Case {
        const char *label;
        std::string text, quoted;
    };
    const Case cases[] = {
        {"plain", "abc", "\"abc\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line breaks", "1\n2\r3", "\"1\\n2\\r3\""},
        {"tab and other controls", std::string("\t\x01\x1f\x7f", 4), "\"\\u0009\\u0001\\u001F\\u007F\""},
        {"UTF-8 kept as bytes", "caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
        {"colon and dot", "C:/x.y", "\"C:/x.y\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(quote_toml(c.text), c.quoted);
    }
}

TEST(ModStateFile, EmptySelectionIsTheFormatLineAlone)
{
    TempCwd cwd;
    ModPackageManager manager("mods");
    std::string error;
    ASSERT_TRUE(manager.save_state(&error)) << error;
    EXPECT_EQ(file_text("mods/state.toml"), "format_version = 2\n");
    // One name in the listing shows that the temporary file used for writing is gone after a
    // successful save.
    EXPECT_EQ(entries_at_depth("mods", 1), "state.toml") << "no temporary left";
}

// Values with every byte the quoting must handle, an option id holding "."
// (a bare key would read back as a nested table) and a path with ":": a real
// TOML reader accepts the file and the reload gives the same selection.
TEST(ModStateFile, HostileTextsRoundTripThroughATomlReader)
{
    TempCwd cwd;
    // The space after \x01 ends the hex escape. Without it the "e" of "end" would be read as
    // another hex digit.
    const std::string awkward = std::string("q\" b\\ lf\n cr\r tab\t ctl\x01 end");
    ModPackageManager manager("mods");
    // Installed as a legacy package, so that the writer stores its enabled flag and values. "feat"
    // is not installed at all, and its records must survive as well.
    manager.packages["legacy"]["1.0.0"] = legacy_package("legacy");
    ModSelection &legacy = manager.selections["legacy"];
    legacy.enabled = true;
    legacy.values = {{"cd.speed", "4"}, {"text", awkward}};
    ModSelection &features = manager.selections["feat"];
    features.version = "2.0.0";
    ModFeatureSelection &record = features.features["gfx"];
    record.enabled = true;
    // Both feature records here are explicit because loading marks each record it reads as
    // explicit. A record without the flag would come back different, and the final comparison
    // would fail.
    record.enabled_explicit = true;
    record.values = {{"cd.speed", awkward}, {"plain_id", "7"}};
    record.resources = {{"bios.image", "C:/games/psx:bios.bin"}};
    ModFeatureSelection &off = features.features["sound"];
    // Explicit but not enabled: the file must record "off" as a choice and not leave the record
    // out.
    off.enabled_explicit = true;

    std::string error;
    ASSERT_TRUE(manager.save_state(&error)) << error;
    // Probes for a Python that has tomllib, which parses TOML independently of the code under
    // test. The probe's own error output is discarded.
    if (std::system("/usr/bin/python3 -c 'import tomllib' 2>/dev/null") == 0) {
        // Only the exit status counts, so this proves that the file is valid TOML. That the values
        // survive is shown by the reload below.
        EXPECT_TRUE(zip_fixture::run(
            "/usr/bin/python3 -c 'import tomllib,sys;tomllib.load(open(sys.argv[1],\"rb\"))' mods/state.toml"))
            << file_text("mods/state.toml");
    } else {
        // A machine without the reader fails the test rather than quietly passing with half of it
        // unchecked.
        ADD_FAILURE() << "no python3 with tomllib to read the file back";
    }
    ModPackageManager reloaded("mods");
    ASSERT_TRUE(reloaded.load_state(&error)) << error;
    expect_same_selection(manager.selections, reloaded.selections);
}

TEST(ModStateFile, WritesPackageStateForLegacyVersionsKeepsItWhereTheVersionIsMissingAndFeatureDefaults)
{
    TempCwd cwd;
    ModPackageManager manager("mods");
    ModPackage features = feature_package("feat");
    add_feature(features, "on_by_default", "On", true);
    manager.packages["feat"]["1.0.0"] = features;
    manager.packages["old"]["1.0.0"] = legacy_package("old");
    ModSelection &feat = manager.selections["feat"];
    feat.enabled = true;  // meaningless for a feature-style package: not written
    feat.values["y"] = "2";
    // The record was never an explicit choice, so the writer asks the manifest and stores its
    // default, enabled = true, beside the value.
    feat.features["on_by_default"].values["speed"] = "3";  // made by an option alone
    // Only 1.0.0 is installed while the record names 2.0.0. The package state is kept, so that
    // nothing is lost if that version returns.
    ModSelection &old = manager.selections["old"];  // installed, but not this version
    old.version = "2.0.0";
    old.enabled = true;
    old.values["level"] = "4";
    ModSelection &gone = manager.selections["gone"];  // no longer installed
    gone.version = "0.9.0";
    gone.enabled = true;
    gone.values["x"] = "1";
    // With no manifest to give a default, the record's own flag is what gets written.
    gone.features["f"].enabled = true;  // not explicit, and no manifest to ask
    ModSelection &off = manager.selections["off"];  // missing, nothing chosen
    off.version = "1.0.0";

    std::string error;
    ASSERT_TRUE(manager.save_state(&error)) << error;
    // Packages come first, in id order, and all features follow. For "feat" the package-level flag
    // and value are dropped and the empty version is left out, while "off" has only a version and
    // so gets no enabled line.
    EXPECT_EQ(file_text("mods/state.toml"),
              "format_version = 2\n"
              "\n[[package]]\nid = \"feat\"\n"
              "\n[[package]]\nid = \"gone\"\nversion = \"0.9.0\"\nenabled = true\n[package.values]\nx = \"1\"\n"
              "\n[[package]]\nid = \"off\"\nversion = \"1.0.0\"\n"
              "\n[[package]]\nid = \"old\"\nversion = \"2.0.0\"\nenabled = true\n[package.values]\nlevel = \"4\"\n"
              "\n[[feature]]\npackage_id = \"feat\"\nid = \"on_by_default\"\nenabled = true\n"
              "[feature.values]\nspeed = \"3\"\n"
              "\n[[feature]]\npackage_id = \"gone\"\nid = \"f\"\nenabled = true\n");
}

TEST(ModStateFile, LeavesAFileThatHoldsTheTextAloneEvenWhereNothingCanBeWritten)
{
    TempCwd cwd;
    ModPackageManager manager("mods");
    manager.packages["old"]["1.0.0"] = legacy_package("old");
    manager.selections["old"].enabled = true;
    std::string error;
    ASSERT_TRUE(manager.save_state(&error)) << error;
    struct stat first {};
    // The inode number tells whether the file was replaced. A save that renames a new file over
    // the old one changes it, even when the text is the same.
    ASSERT_EQ(::stat("mods/state.toml", &first), 0);

    ASSERT_TRUE(manager.save_state(&error)) << error;
    struct stat again {};
    ASSERT_EQ(::stat("mods/state.toml", &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino) << "the same text was written again";

    // Where no byte can be written (a full disk; as root, a read-only
    // folder does not refuse), the same text still saves.
    const std::string same = in_child_with_file_limit(0, [&] {
        std::string text;
        return manager.save_state(&text) ? std::string("saved") : text;
    });
    EXPECT_EQ(same, "saved");

    // Now the text differs from the file, so the save has to write, and under the same limit it
    // must fail.
    manager.selections["old"].values["level"] = "2";
    const std::string changed = in_child_with_file_limit(0, [&] {
        std::string text;
        return manager.save_state(&text) ? std::string("saved") : text;
    });
    // Only the start is compared, because the rest of the temporary file's name is not fixed.
    EXPECT_EQ(changed.rfind("cannot finish mods/.state.toml.tmp.", 0), 0u) << changed;
    ASSERT_TRUE(manager.save_state(&error)) << error;
    struct stat replaced {};
    ASSERT_EQ(::stat("mods/state.toml", &replaced), 0);
    EXPECT_NE(replaced.st_ino, first.st_ino);
    EXPECT_NE(file_text("mods/state.toml").find("level = \"2\""), std::string::npos);
}

TEST(ModStateFile, ReadsBothFormatsWithTheirDefaults)
{
    TempCwd cwd;
    // Here enabled and version have the wrong types. They fall back to false and an empty string
    // and the load does not fail, while integer and boolean option values are turned into text.
    ModPackageManager v1 = loaded("format_version = 1\n"
                                  "[[package]]\nid = \"a\"\nenabled = 1\nversion = 3\n"
                                  "[package.values]\nn = 7\nb = true\ns = \"x\"\n"
                                  "[[package]]\nid = \"b\"\nenabled = true\nversion = \"1.0.0\"\n"
                                  "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n");
    ASSERT_EQ(v1.selections.size(), 2u);
    const ModSelection &a = v1.selections["a"];
    EXPECT_FALSE(a.enabled) << "a non-boolean enabled is false";
    EXPECT_EQ(a.version, "");
    EXPECT_EQ(a.values, (std::map<std::string, std::string>{{"b", "true"}, {"n", "7"}, {"s", "x"}}));
    EXPECT_TRUE(a.features.empty()) << "format 1 has no feature records";
    EXPECT_TRUE(v1.selections["b"].enabled);

    // Covers repeated records and a feature whose package has no record. For both packages and
    // features the last record wins, so "g" ends up off.
    ModPackageManager v2 = loaded("format_version = 2\n"
                                  "[[package]]\nid = \"a\"\nversion = \"1.0.0\"\n"
                                  "[[package]]\nid = \"a\"\nversion = \"2.0.0\"\n"
                                  "[[feature]]\npackage_id = \"orphan\"\nid = \"f\"\nenabled = false\n"
                                  "[feature.values]\nlevel = -3\n"
                                  "[feature.resources]\nrom = \"/roms/a.bin\"\n"
                                  "[[feature]]\npackage_id = \"a\"\nid = \"g\"\nenabled = true\n"
                                  "[[feature]]\npackage_id = \"a\"\nid = \"g\"\nenabled = false\n");
    EXPECT_EQ(v2.selections["a"].version, "2.0.0") << "a later record replaces the earlier";
    ASSERT_EQ(v2.selections["a"].features.size(), 1u);
    EXPECT_FALSE(v2.selections["a"].features["g"].enabled);
    // Reading a feature creates a selection for its package when there is none, with the defaults:
    // not enabled and no version.
    const ModSelection &orphan = v2.selections["orphan"];
    EXPECT_FALSE(orphan.enabled);
    EXPECT_EQ(orphan.version, "");
    const ModFeatureSelection &f = orphan.features.at("f");
    // The file has no key for this flag. Being in the file is what makes the choice explicit, even
    // when it is "off".
    EXPECT_TRUE(f.enabled_explicit);
    EXPECT_FALSE(f.enabled);
    EXPECT_EQ(f.values.at("level"), "-3");
    EXPECT_EQ(f.resources.at("rom"), "/roms/a.bin");
}

TEST(ModStateFile, MissingFileIsAnEmptySelection)
{
    TempCwd cwd;
    ModPackageManager manager("mods");
    // Loading replaces the selection rather than adding to it, so this old entry must be gone
    // although there is no file to read.
    manager.selections["stale"].enabled = true;
    std::string error = "untouched";
    EXPECT_TRUE(manager.load_state(&error));
    EXPECT_TRUE(manager.selections.empty());
    EXPECT_EQ(error, "untouched");
}

TEST(ModStateFile, RefusesWhatItCannotReadWithThePathAndKeepsRecordsReadBefore)
{
    TempCwd cwd;
    struct Case {
        const char *label;
        std::string text, message;
    };
    const std::string head = "format_version = 2\n";
    // These messages are the loader's own, so they are compared in full. The rows cover the format
    // number, value types, the identity rules for each kind of record, and the encoding.
    const Case cases[] = {
        {"format 3", "format_version = 3\n", "unsupported state format_version"},
        {"float value", head + "[[package]]\nid = \"a\"\n[package.values]\nx = 2.5\n",
         "state option values must be scalar"},
        {"array value", head + "[[package]]\nid = \"a\"\n[package.values]\nx = [1]\n",
         "state option values must be scalar"},
        {"feature float", head + "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n[feature.values]\nx = 1.5\n",
         "state feature option values must be scalar"},
        {"package id", head + "[[package]]\nid = \"Bad Id\"\n", "invalid state package id"},
        {"feature package id", head + "[[feature]]\npackage_id = \".a\"\nid = \"f\"\nenabled = true\n",
         "invalid state feature identity"},
        {"feature id", head + "[[feature]]\npackage_id = \"a\"\nid = \"\"\nenabled = true\n",
         "invalid state feature identity"},
        {"resource id", head + "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n[feature.resources]\nBAD = \"/x\"\n",
         "invalid state feature resource id"},
        {"resource path", head + "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n[feature.resources]\nrom = 5\n",
         "state feature resource paths must be strings"},
        {"not UTF-8", head + "[[package]]\nid = \"a\"\nversion = \"\xff\"\n", "state file is not UTF-8 text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(load_refusal(c.text), c.message);
    }
    // In turn: no format_version, one of the wrong type, a feature without enabled, a package that
    // is not a table array, and a package without an id. The wording belongs to the library, so
    // only the path prefix and a non-empty rest are checked.
    for (const char *text : {"", "format_version = \"2\"\n", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n",
                             "format_version = 2\npackage = 1\n", "format_version = 2\n[[package]]\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(load_refusal(text).empty()) << "the TOML library's own message";
    }

    // "first" is valid and "Bad" is refused for its id. A failed load therefore leaves the
    // selection partly filled, and callers must not take it for the whole file.
    manifest_fixture::write_file("mods/state.toml", head + "[[package]]\nid = \"first\"\n[[package]]\nid = \"Bad\"\n");
    ModPackageManager manager("mods");
    EXPECT_FALSE(manager.load_state(nullptr));
    EXPECT_EQ(manager.selections.count("first"), 1u);
}

TEST(ModStateFile, StatusThatCannotBeReadIsAFailureNotAMissingFile)
{
    TempCwd cwd;
    // A link that points to itself: any path through it fails with a symbolic link loop. That is
    // not "no such file", so it must not be read as an empty selection.
    fs::create_symlink("loop", "loop");
    ModPackageManager manager("loop");
    std::string error;
    EXPECT_FALSE(manager.load_state(&error));
    EXPECT_EQ(error, "loop/state.toml: Too many levels of symbolic links");
}

TEST(ModStateFile, FailedSaveLeavesThePreviousFileByteForByte)
{
    TempCwd cwd;
    ModPackageManager manager("mods");
    manager.selections["small"].version = "1.0.0";
    std::string error;
    ASSERT_TRUE(manager.save_state(&error)) << error;
    const std::string before = file_text("mods/state.toml");

    // A selection larger than the disk lets the process write.
    std::string message = in_child_with_file_limit(4096, [] {
        ModPackageManager big("mods");
        for (int i = 0; i < 200; i++)
            big.selections["pkg" + std::to_string(i)].version = std::string(40, 'v');
        std::string text;
        return big.save_state(&text) ? std::string("saved") : text;
    });
    EXPECT_EQ(message.rfind("cannot finish mods/.state.toml.tmp.", 0), 0u) << message;
    // The system's reason must reach the message, not just the fact that writing failed.
    EXPECT_NE(message.find(": File too large"), std::string::npos) << message;
    // The incomplete text went to the temporary file, so the earlier state file is never opened
    // for writing and keeps its content.
    EXPECT_EQ(file_text("mods/state.toml"), before);
    EXPECT_EQ(entries_at_depth("mods", 1), "state.toml") << "the temporary is removed";
}
