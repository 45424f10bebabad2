// The manifest reader, first half: identity, author links, targets,
// dependencies, conflicts, features, options, resources and constraints,
// each refusal as "<manifest path>: <message>", and what an accepted
// manifest becomes.
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include "manifest_fixture.h"
#include "mods/package_text.h"
#include "temp_cwd.h"

using namespace KorvaneV4;
using namespace manifest_fixture;

namespace {

// A manifest whose identity lines are given whole.
std::string identity(const std::string &lines)
{
    // A manifest without a target is refused, so one is added here and a case can fail only on the
    // lines it was given. The leading newline closes the caller's last line, which comes without
    // one.
    return lines + "\n[[target]]\ngame_id = \"SLUS-00001\"\n";
}

// The version goes into a quoted TOML string as it is, so a TOML escape in it is decoded by the
// parser and the reader sees the decoded byte. The other identity keys hold accepted values, which
// leaves the version as the one possible fault.
std::string with_version(const std::string &version)
{
    return identity("format_version = 1\nid = \"pkg\"\nname = \"P\"\nversion = \"" + version + "\"");
}

// The counterpart for ids: format, version and name are fixed to accepted values, so the id alone
// decides the outcome.
std::string with_id(const std::string &id)
{
    return identity("format_version = 1\nversion = \"1.0.0\"\nname = \"P\"\nid = \"" + id + "\"");
}

// Opens an option table owned by "f", the feature that feature_manifest declares. It stops after
// that key, so the text appended next must supply the option's id, label and type.
const char kOptionFeature[] = "[[option]]\nfeature = \"f\"\n";

}  // namespace

// Each case breaks one rule in a manifest that is otherwise accepted, so the message can be tied
// to that rule. A wrong message does not stop the run: the remaining cases are still checked.
TEST(ManifestIdentity, RefusesEachFaultWithItsOwnMessage)
{
    TempCwd cwd;
    expect_refusals({
        {"format 0", manifest(0), "unsupported format_version"},
        {"format 7", manifest(7), "unsupported format_version"},
        {"97-character id", with_id(std::string(97, 'a')), "invalid package id"},
        {"leading full stop", with_id(".a"), "invalid package id"},
        {"trailing full stop", with_id("a."), "invalid package id"},
        {"capital letter", with_id("Ab"), "invalid package id"},
        {"two numbers", with_version("1.2"), "invalid semantic version"},
        {"four numbers", with_version("1.2.3.4"), "invalid semantic version"},
        {"trailing full stop", with_version("1.2.3."), "invalid semantic version"},
        {"build metadata", with_version("1.2.3+b"), "invalid semantic version"},
        // The version names a folder of the store: it may not climb out.
        {"slashes", with_version("1.0.0-x/../../../../evil"), "invalid semantic version"},
        {"backslash", with_version("1.0.0-a\\\\b"), "invalid semantic version"},
        {"control byte", with_version("1.0.0-a\\u0001"), "invalid semantic version"},
        {"delete byte", with_version("1.0.0-a\\u007F"), "invalid semantic version"},
        {"65 bytes", with_version("1.0.0-" + std::string(59, 'x')), "invalid semantic version"},
        {"empty name", identity("format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"\""),
         "package name is empty"},
        {"ftp source", manifest(1, "source_url = \"ftp://example.org/p\""), "source URL must use http or https"},
        {"capital resolver", manifest(1, "resolver = \"Builtin:x\""), "resolver must be declarative or builtin:<id>"},
        {"other resolver", manifest(1, "resolver = \"lua\""), "resolver must be declarative or builtin:<id>"},
        {"save compatibility", manifest(1, "save_compatibility = \"private\""),
         "save_compatibility must be shared or isolated"},
        {"channel", manifest(1, "channel = \"Stable\""), "channel must be stable, experimental or developer"},
    });
}

TEST(ManifestIdentity, AcceptsTheEdgesOfEachTextForm)
{
    TempCwd cwd;
    // Formats 1 and 6 are the two ends of the accepted range; their neighbours 0 and 7 are refused
    // in the test above.
    EXPECT_EQ(read_accepted(manifest(1)).format_version, 1);
    EXPECT_EQ(read_accepted(manifest(6)).format_version, 6);
    // 96 characters is the longest id. The next one mixes the punctuation an id may hold: a full
    // stop is fine inside it, though not at either end.
    EXPECT_EQ(read_accepted(with_id(std::string(96, 'a'))).id, std::string(96, 'a'));
    EXPECT_EQ(read_accepted(with_id("a-b_c.9")).id, "a-b_c.9");
    // The form is looser than strict semantic versioning: a leading zero ("01") and an empty part
    // after the hyphen both pass. The last entry is 6 + 58 = 64 bytes, the longest accepted. The
    // text must also come back as written, not normalised.
    for (const std::string &version :
         std::vector<std::string>{"1.2.3", "01.2.3", "1.2.3-", "1.0.0-" + std::string(58, 'x')}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(read_accepted(with_version(version)).version, version);
    }
    // The prefix alone is enough for the reader: an empty id after the colon passes and is stored
    // unchanged.
    ModPackage builtin = read_accepted(manifest(1, "resolver = \"builtin:\""));
    EXPECT_EQ(builtin.resolver, "builtin:");
}

TEST(ManifestIdentity, ReadsTheTopLevelTextsAndNamesAnUnlabelledSource)
{
    TempCwd cwd;
    // The unknown key has to stay above the author links. Below them it would belong to the last
    // link's table and would no longer test the top level.
    ModPackage p = read_accepted(manifest(2,
                                          "author = \"Ann\"\n"
                                          "description = \"Does things\"\n"
                                          "license = \"MIT\"\n"
                                          "source_url = \"http://example.org/p\"\n"
                                          "save_compatibility = \"isolated\"\n"
                                          "channel = \"experimental\"\n"
                                          "homepage_colour = \"blue\"\n"  // unknown keys are ignored
                                          "[[author_link]]\nname = \"Site\"\nurl = \"https://a.example\"\n"
                                          "[[author_link]]\nname = \"Mirror\"\nurl = \"http://b.example\"\n"));
    EXPECT_EQ(p.name, "Package");
    EXPECT_EQ(p.author, "Ann");
    EXPECT_EQ(p.description, "Does things");
    EXPECT_EQ(p.license, "MIT");
    EXPECT_EQ(p.source_url, "http://example.org/p");
    // The manifest gives a source URL but no source_name, so the reader fills in this label. The
    // reads at the end of the test show that a given name wins, and that it is kept even with no
    // URL beside it.
    EXPECT_EQ(p.source_name, "Project page");
    // There is no resolver key in the manifest, so this is the default.
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.save_compatibility, "isolated");
    EXPECT_EQ(p.channel, ModChannel::experimental);
    // The root is the folder part of the path handed to the reader. It stays relative, so it
    // points to the package only while the current folder is the same.
    EXPECT_EQ(p.root, std::filesystem::path("pkg"));
    // A fatal check, because the lines after it index the vector and would read past its end if a
    // link were missing.
    ASSERT_EQ(p.author_links.size(), 2u);
    EXPECT_EQ(p.author_links[1].name, "Mirror");
    EXPECT_EQ(p.author_links[1].url, "http://b.example");

    ModPackage labelled = read_accepted(manifest(1, "source_url = \"https://x.example\"\nsource_name = \"Code\""));
    EXPECT_EQ(labelled.source_name, "Code");
    EXPECT_EQ(read_accepted(manifest(1, "source_name = \"Code\"")).source_name, "Code");
}

// When a manifest has several faults, the order of the checks decides which message the user gets.
// The cases with two faults pin that order, so moving a check inside the reader can fail here even
// though each rule still holds.
TEST(ManifestIdentity, ChecksAuthorLinksAndTheChannelBeforeTheIdentity)
{
    const std::string link = "[[author_link]]\nname = \"Site\"\nurl = \"https://a.example\"\n";
    TempCwd cwd;
    // Links are checked one at a time in file order, and within a link the name comes before the
    // URL. So a repeated "Site" wins over its own ftp URL, while the bad URL of link "A" wins over
    // the empty name of the link after it. Format 0 and the id "Bad" are faults too, but they are
    // reached later. with_id takes no extra keys, so the source line is inserted at the very
    // front, where it is still a top-level key.
    expect_refusals({
        {"repeated name with a bad URL", manifest(1, link + "[[author_link]]\nname = \"Site\"\nurl = \"ftp://b\"\n"),
         "empty or duplicate author link name"},
        {"empty name", manifest(1, "[[author_link]]\nname = \"\"\nurl = \"https://a.example\"\n"),
         "empty or duplicate author link name"},
        {"earlier bad URL first",
         manifest(1, "[[author_link]]\nname = \"A\"\nurl = \"ftp://a\"\n[[author_link]]\nname = \"\"\nurl = \"x\"\n"),
         "author link URL must use http or https"},
        {"link before format", manifest(0, "[[author_link]]\nname = \"A\"\nurl = \"gopher://a\"\n"),
         "author link URL must use http or https"},
        {"channel before format", manifest(0, "channel = \"nightly\""),
         "channel must be stable, experimental or developer"},
        {"source before id", with_id("Bad").insert(0, "source_url = \"file:///x\"\n"),
         "source URL must use http or https"},
    });
}

TEST(ManifestIdentity, LibraryFailuresCarryTheLibrarysMessageBehindThePath)
{
    TempCwd cwd;
    // Only the key's name is looked for, since the rest of the wording belongs to the TOML
    // library. refusal_of has by then checked the path prefix and that the package's name was left
    // alone.
    const std::string missing_id = refusal_of(identity("format_version = 1\nversion = \"1.0.0\"\nname = \"P\""));
    EXPECT_NE(missing_id.find("\"id\""), std::string::npos) << missing_id;
    const std::string wrong_type = refusal_of(manifest(1, "author = 5"));
    EXPECT_NE(wrong_type.find("author"), std::string::npos) << wrong_type;
    // A syntax error stops the parser before a key can be looked up, so the test asks just for
    // some text behind the prefix.
    EXPECT_FALSE(refusal_of("format_version = = 1\n").empty());

    // These reads call the reader directly because refusal_of would first write a manifest at its
    // own path, and here the file must not exist.
    ModPackage package;
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest("nowhere/manifest.toml", package, &error));
    // The path appears twice: the reader puts it in front, as it does for other refusals, and the
    // library's message for a file it cannot open ends with it.
    EXPECT_EQ(error, "nowhere/manifest.toml: toml::parse: file open error -> nowhere/manifest.toml");
    // The error pointer is optional. With null the reader must still return false and must not
    // write through it.
    EXPECT_FALSE(ModPackageManager::read_manifest("nowhere/manifest.toml", package, nullptr));
}

TEST(ManifestDeclarations, RefusesTargetsDependenciesAndConflictsThatBreakTheRules)
{
    // Identity without a target, so that each case using it can bring its own target list or none.
    const std::string head = "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n";
    TempCwd cwd;
    // An absent target list and an empty one get the same message. Features differ: leaving them
    // out is allowed, and an empty list is refused. In the conflict case the first id is valid and
    // the second has a space, so the reader must look past the first entry to refuse it.
    expect_refusals({
        {"no target", head, "package has no [[target]] entries"},
        {"empty target list", head + "target = []\n", "package has no [[target]] entries"},
        {"empty game id", head + "[[target]]\ngame_id = \"\"\n", "target game_id is empty"},
        {"dependency id", manifest(1, "", "[[dependency]]\nid = \"Other\"\n"), "invalid dependency id"},
        {"conflict id", manifest(1, "conflicts = [\"fine\", \"not fine\"]"), "invalid conflict id"},
    });
}

TEST(ManifestDeclarations, KeepsTargetDigestsAsWrittenAndDefaultsDependencyRanges)
{
    TempCwd cwd;
    // manifest() already contributes a target, so the one given here lands at index 1: targets
    // keep their file order. The short digests "ABC" and "d" are not valid SHA-256 text and still
    // pass.
    ModPackage p = read_accepted(manifest(1, "conflicts = [\"rival\"]",
                                          "[[target]]\ngame_id = \"*\"\nexe_sha256 = \"ABC\"\ndisc_sha256 = \"d\"\n"
                                          "[[dependency]]\nid = \"base\"\n"
                                          "[[dependency]]\nid = \"lib\"\nversion = \"^1.2.0\"\n"));
    ASSERT_EQ(p.targets.size(), 2u);
    EXPECT_EQ(p.targets[0].game_id, "SLUS-00001");
    EXPECT_EQ(p.targets[1].game_id, "*");
    EXPECT_EQ(p.targets[1].exe_sha256, "ABC");  // only overlays ask for a digest's form
    EXPECT_EQ(p.targets[1].disc_sha256, "d");
    ASSERT_EQ(p.dependencies.size(), 2u);
    // A dependency that gives no version is stored with "*"; one that does keeps its range as the
    // text it was written in.
    EXPECT_EQ(p.dependencies[0].version, "*");
    EXPECT_EQ(p.dependencies[1].version, "^1.2.0");
    EXPECT_EQ(p.conflicts, std::vector<std::string>{"rival"});
}

TEST(ManifestFeatures, WithoutFeatureTablesTheLegacyFeatureCarriesThePackage)
{
    TempCwd cwd;
    // With no [[feature]] table the reader makes up one feature and copies the package's name,
    // author, description and channel into it. Together with the refusal of an empty list, this
    // means an accepted package has at least one feature, so later code need not handle none.
    ModPackage p = read_accepted(manifest(1, "author = \"Ann\"\ndescription = \"D\"\nchannel = \"developer\""));
    ASSERT_EQ(p.features.size(), 1u);
    const ModFeature &f = p.features[0];
    EXPECT_EQ(f.id, "legacy");
    EXPECT_EQ(f.name, "Package");
    EXPECT_EQ(f.author, "Ann");
    EXPECT_EQ(f.description, "D");
    EXPECT_EQ(f.group, "General");
    EXPECT_EQ(f.channel, ModChannel::developer);
    EXPECT_TRUE(f.legacy);
    EXPECT_FALSE(f.default_enabled);
    EXPECT_FALSE(f.hidden);
}

TEST(ManifestFeatures, ReadsFeatureTablesWithTheirDefaultsAndLenientFlags)
{
    TempCwd cwd;
    // Format 6 is needed for the channel key on feature "b", as a lower format refuses it. Feature
    // "a" leaves the key out, so the checks below see one inherited channel and one of its own.
    ModPackage p = read_accepted(manifest(6, "channel = \"experimental\"",
                                          "[[feature]]\nid = \"a\"\nname = \"A\"\ndefault_enabled = true\n"
                                          "hidden = \"yes\"\n"  // lenient: another type is the default
                                          "[[feature]]\nid = \"b\"\nname = \"B\"\ngroup = \"Look\"\nauthor = \"Bo\"\n"
                                          "channel = \"developer\"\n"));
    ASSERT_EQ(p.features.size(), 2u);
    EXPECT_TRUE(p.features[0].default_enabled);
    EXPECT_FALSE(p.features[0].hidden);
    EXPECT_EQ(p.features[0].channel, ModChannel::experimental);  // the package's
    EXPECT_FALSE(p.features[0].legacy);
    EXPECT_EQ(p.features[1].group, "Look");
    EXPECT_EQ(p.features[1].author, "Bo");
    EXPECT_EQ(p.features[1].channel, ModChannel::developer);
}

TEST(ManifestFeatures, RefusesEachFaultWithItsOwnMessage)
{
    // The text ends inside the [[feature]] table, so a key appended to it belongs to that feature,
    // and `a + a` declares the same id twice.
    const std::string a = "[[feature]]\nid = \"a\"\nname = \"A\"\n";
    TempCwd cwd;
    // The channel "stable" is a valid word, so in format 5 it is the key itself that is refused.
    // In format 6 the word is checked, and before the id: the last case has both a capital id and
    // an unknown channel, and the channel is what gets reported.
    expect_refusals({
        {"empty list", manifest(1, "feature = []"), "package has no [[feature]] entries"},
        {"repeated id", manifest(1, "", a + a), "invalid or duplicate feature id"},
        {"bad id", manifest(1, "", "[[feature]]\nid = \"A\"\nname = \"A\"\n"), "invalid or duplicate feature id"},
        {"empty name", manifest(1, "", "[[feature]]\nid = \"a\"\nname = \"\"\n"), "feature name is empty"},
        {"channel before format 6", manifest(5, "", a + "channel = \"stable\"\n"),
         "per-feature channel requires format_version 6"},
        {"channel text", manifest(6, "", a + "channel = \"beta\"\n"),
         "channel must be stable, experimental or developer"},
        {"channel before id", manifest(6, "", "[[feature]]\nid = \"A\"\nname = \"A\"\nchannel = \"beta\"\n"),
         "channel must be stable, experimental or developer"},
    });
}

TEST(ManifestOptions, ReadsEachTypeWithItsDefault)
{
    TempCwd cwd;
    // Adjacent literals are merged by the compiler before any + is applied. The first piece is
    // wrapped in std::string because two char arrays cannot be added; from there on each + has a
    // string on its left.
    ModPackage p = read_accepted(feature_manifest(1, "",
                                                  std::string(kOptionFeature) +
                                                      "id = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n"
                                                      "default = true\n" +  // a TOML boolean counts as absent
                                                      kOptionFeature +
                                                      "id = \"on2\"\nlabel = \"On\"\ntype = \"boolean\"\n"
                                                      "default = \"true\"\ndisabled_by = \"on\"\n" +
                                                      kOptionFeature +
                                                      "id = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
                                                      "default = \"slow\"\ngroup = \"Speed\"\ndescription = \"D\"\n"
                                                      "choice = [{value = \"fast\", label = \"Fast\"},"
                                                      " {value = \"slow\", label = \"Slow\"}]\n" +
                                                      kOptionFeature +
                                                      "id = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                                                      "default = 9\nmin = 0\nmax = 10\nstep = 3\n" +
                                                      kOptionFeature +
                                                      "id = \"neg\"\nlabel = \"Neg\"\ntype = \"integer\"\n"
                                                      "default = -5\nmin = -10\nmax = 10\n"));
    ASSERT_EQ(p.options.size(), 5u);
    // Defaults are held as text whatever the option's type. The unquoted `true` of the first
    // option is not a string and is passed over, which leaves "false"; the quoted one of the
    // second is taken.
    EXPECT_EQ(p.options[0].default_value, "false");
    EXPECT_EQ(p.options[1].default_value, "true");
    EXPECT_EQ(p.options[1].disabled_by, "on");
    const ModOption &mode = p.options[2];
    EXPECT_EQ(mode.type, ModOptionType::choice);
    EXPECT_EQ(mode.default_value, "slow");
    EXPECT_EQ(mode.group, "Speed");
    EXPECT_EQ(mode.description, "D");
    ASSERT_EQ(mode.choices.size(), 2u);
    EXPECT_EQ(mode.choices[1].label, "Slow");
    // The integer fields keep their defaults, 0 and 1, on an option of another type.
    EXPECT_EQ(mode.min, 0);
    EXPECT_EQ(mode.step, 1);
    const ModOption &level = p.options[3];
    EXPECT_EQ(level.feature, "f");
    // The default must lie on the grid that starts at min. With min 0 and step 3 that is 0, 3, 6,
    // 9, so 9 passes, and max 10 need not be on the grid itself.
    EXPECT_EQ(level.default_value, "9");
    EXPECT_EQ(level.max, 10);
    EXPECT_EQ(level.step, 3);
    // A negative default is accepted when the bounds allow it: -5 lies between -10 and 10. No step
    // is given, so it is 1 and every whole number in the range is on the grid.
    EXPECT_EQ(p.options[4].default_value, "-5");
    EXPECT_EQ(p.options[4].step, 1);

    // Without [[feature]] tables the option's `feature` key is not read.
    ModPackage legacy =
        read_accepted(manifest(1, "", "[[option]]\nfeature = 7\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\n"));
    // The option is attached to the made-up feature. at() throws if no option was read, where []
    // would be undefined.
    EXPECT_EQ(legacy.options.at(0).feature, "legacy");
}

// disabled_by must name a boolean option of the same feature, and not the option itself. In the
// integer and the other-feature cases the named option exists and stands earlier in the text, so
// what is refused is its type or its owner, not a failed lookup.
TEST(ManifestOptions, RefusesEachFaultWithItsOwnMessage)
{
    const std::string o = kOptionFeature;
    // A complete boolean option that is accepted alone, so whatever a case appends is the cause of
    // its refusal.
    const std::string flag = o + "id = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n";
    // Complete except for its default, which each case must append: the grid is 0, 3, 6, 9.
    const std::string level = o + "id = \"level\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 3\n";
    // Left open after the type: each case appends a default and the list of choices.
    const std::string choice = o + "id = \"mode\"\nlabel = \"M\"\ntype = \"choice\"\n";
    TempCwd cwd;
    // The integer cases separate the bounds from the grid: 10 is within max but off the grid,
    // while -3 fits the step but lies below min. With step zero the default 0 is inside its
    // bounds, so only the step can be at fault. The 128-character choice value is also the
    // default, which makes it a declared one and leaves its length as the fault.
    expect_refusals({
        {"unknown feature",
         feature_manifest(1, "",
                          "[[option]]\nfeature = \"g\"\nid = \"on\"\nlabel = \"On\"\n"
                          "type = \"boolean\"\n"),
         "option references unknown feature"},
        {"repeated id", feature_manifest(1, "", flag + flag), "invalid or duplicate option id"},
        {"bad id", feature_manifest(1, "", o + "id = \"On\"\nlabel = \"On\"\ntype = \"boolean\"\n"),
         "invalid or duplicate option id"},
        {"boolean yes", feature_manifest(1, "", flag + "default = \"yes\"\n"), "boolean default must be true or false"},
        {"choice undeclared",
         feature_manifest(1, "", choice + "default = \"x\"\nchoice = [{value = \"y\", label = \"Y\"}]\n"),
         "choice default is not declared"},
        {"choice value too long for the launcher",
         feature_manifest(1, "",
                          choice + "default = \"x\"\nchoice = [{value = \"" + std::string(128, 'x') +
                              "\", label = \"X\"}]\n"),
         "choice value is too long"},
        {"default off the step grid", feature_manifest(1, "", level + "default = 10\n"),
         "invalid integer bounds/default"},
        {"default below min", feature_manifest(1, "", level + "default = -3\n"), "invalid integer bounds/default"},
        {"min above max",
         feature_manifest(1, "", o + "id = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 5\nmax = 4\ndefault = 5\n"),
         "invalid integer bounds/default"},
        {"step zero",
         feature_manifest(1, "",
                          o + "id = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 4\ndefault = 0\n"
                              "step = 0\n"),
         "invalid integer bounds/default"},
        {"unknown type", feature_manifest(1, "", o + "id = \"n\"\nlabel = \"N\"\ntype = \"float\"\n"),
         "unknown option type"},
        {"disabled by itself", feature_manifest(1, "", flag + "disabled_by = \"on\"\n"),
         "option disabled_by references itself"},
        {"disabled by an integer",
         feature_manifest(1, "", level + "default = 0\n" + flag + "disabled_by = \"level\"\n"),
         "option disabled_by must name a boolean option in the same feature"},
        {"disabled by another feature's option",
         feature_manifest(1, "",
                          "[[feature]]\nid = \"g\"\nname = \"G\"\n"
                          "[[option]]\nfeature = \"g\"\nid = \"sw\"\nlabel = \"S\"\ntype = \"boolean\"\n" +
                              flag + "disabled_by = \"sw\"\n"),
         "option disabled_by must name a boolean option in the same feature"},
    });
    // The accepted side of the length limit: 127 characters pass, while the 128 above are refused.
    const std::string longest_value(127, 'x');
    ModPackage longest =
        read_accepted(feature_manifest(1, "",
                                       choice + "default = \"" + longest_value + "\"\nchoice = [{value = \"" +
                                           longest_value + "\", label = \"X\"}]\n"));
    EXPECT_EQ(longest.options.at(0).choices.at(0).value.size(), 127u);
}

TEST(ManifestResources, ReadsResourcesFromFormatFive)
{
    TempCwd cwd;
    // The first resource sets the optional keys. The second gives only feature, id and label, so
    // it shows the defaults: format "file" and not required.
    ModPackage p = read_accepted(
        feature_manifest(5, "",
                         "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Texture pack\"\nformat = \"folder\"\n"
                         "required = true\nfile_patterns = \"*.png\"\nfile_description = \"Images\"\ndescription = 3\n"
                         "[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"ROM\"\n"));
    ASSERT_EQ(p.resources.size(), 2u);
    EXPECT_EQ(p.resources[0].format, "folder");
    EXPECT_TRUE(p.resources[0].required);
    EXPECT_EQ(p.resources[0].file_patterns, "*.png");
    EXPECT_EQ(p.resources[0].file_description, "Images");
    EXPECT_EQ(p.resources[0].description, "");  // lenient
    EXPECT_EQ(p.resources[1].format, "file");
    EXPECT_FALSE(p.resources[1].required);
}

TEST(ManifestResources, RefusesEachFaultWithItsOwnMessage)
{
    // The smallest resource the reader takes from format 5 on, so the format 4 case fails on the
    // version alone and the others on what they change or add.
    const std::string r = "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"P\"\n";
    TempCwd cwd;
    expect_refusals({
        {"format 4", feature_manifest(4, "", r), "resources require format_version 5"},
        {"unknown feature", feature_manifest(5, "", "[[resource]]\nfeature = \"g\"\nid = \"p\"\nlabel = \"P\"\n"),
         "resource references unknown feature"},
        {"repeated id", feature_manifest(5, "", r + r), "invalid or duplicate resource id"},
        {"empty label", feature_manifest(5, "", "[[resource]]\nfeature = \"f\"\nid = \"p\"\nlabel = \"\"\n"),
         "resource label is empty"},
        {"format", feature_manifest(5, "", r + "format = \"dir\"\n"), "resource format must be file or directory"},
    });
}

namespace {

// Builds an integer option with bounds 0 to 9 and no step, so each default from 0 to 9 is valid by
// itself. The label is the id plus " label", which lets a test tell labels from ids in a message.
std::string integer_option(const std::string &id, int default_value, const std::string &feature = "f")
{
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " label\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = " + std::to_string(default_value) + "\n";
}

}  // namespace

TEST(ManifestConstraints, ReadsBothKinds)
{
    TempCwd cwd;
    // The order constraint holds for the defaults, as lo 2 is not above hi 5. The other one asks
    // for mode "b" while mode defaults to "a", and the manifest is still accepted: a
    // requires_feature value has to be possible for the option, but need not be its default.
    ModPackage p = read_accepted(feature_manifest(
        4, "",
        integer_option("lo", 2) + integer_option("hi", 5) +
            "[[feature]]\nid = \"g\"\nname = \"G\"\n"
            "[[option]]\nfeature = \"g\"\nid = \"mode\"\nlabel = \"M\"\ntype = \"choice\"\ndefault = \"a\"\n"
            "choice = [{value = \"a\", label = \"A\"}, {value = \"b\", label = \"B\"}]\n"
            "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
            "options = [\"lo\", \"hi\"]\n"
            "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n"
            "requires_option = \"mode\"\nrequires_value = \"b\"\n"));
    ASSERT_EQ(p.constraints.size(), 2u);
    EXPECT_EQ(p.constraints[0].kind, ModConstraintKind::ordered_integer);
    EXPECT_EQ(p.constraints[0].direction, ModOrderDirection::nondecreasing);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in the list would otherwise split the macro's arguments.
    EXPECT_EQ(p.constraints[0].options, (std::vector<std::string>{"lo", "hi"}));
    EXPECT_EQ(p.constraints[1].kind, ModConstraintKind::requires_feature);
    EXPECT_EQ(p.constraints[1].requires_feature, "g");
    EXPECT_EQ(p.constraints[1].requires_option, "mode");
    EXPECT_EQ(p.constraints[1].requires_value, "b");
}

TEST(ManifestConstraints, RefusesEachFaultWithItsOwnMessage)
{
    // The defaults fall from a = 5 to b = 3, so the pair breaks a nondecreasing order and
    // satisfies a nonincreasing one.
    const std::string two = integer_option("a", 5) + integer_option("b", 3);
    // Left open after the kind, so each case appends its direction and options to this same
    // constraint table.
    const std::string ordered = "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n";
    // Declares feature "g" with its own option "n" (0 to 9) and then opens a constraint on "f".
    // The constraint must come last, as the cases append its remaining keys.
    const std::string requires_g = "[[feature]]\nid = \"g\"\nname = \"G\"\n" + integer_option("n", 4, "g") +
                                   "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n";
    TempCwd cwd;
    // Cases that need a later check to fail satisfy the earlier ones. The order cases list a
    // before b with direction "nonincreasing", which 5 and 3 satisfy, so the unknown, boolean or
    // repeated option is the fault. The message for bad defaults uses labels, not ids: 5 is not at
    // most 3, hence "a label" and "b label". Option "m" exists but belongs to "f", so looking it
    // up in "g" fails, and "10" is one past the maximum of "n".
    expect_refusals({
        // Refused before the entry is looked at: it names no feature at all.
        {"format 2", feature_manifest(2, "", "[[constraint]]\nkind = \"x\"\n"), "constraints require format_version 3"},
        {"unknown feature", feature_manifest(3, "", "[[constraint]]\nfeature = \"g\"\nkind = \"x\"\n"),
         "constraint references unknown feature"},
        {"unknown kind", feature_manifest(3, "", "[[constraint]]\nfeature = \"f\"\nkind = \"exclusive\"\n"),
         "unknown constraint kind"},
        {"direction", feature_manifest(3, "", two + ordered + "direction = \"up\"\noptions = [\"a\", \"b\"]\n"),
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {"one option", feature_manifest(3, "", two + ordered + "direction = \"nonincreasing\"\noptions = [\"a\"]\n"),
         "ordered_integer requires at least two options"},
        {"unknown option",
         feature_manifest(3, "", two + ordered + "direction = \"nonincreasing\"\noptions = [\"a\", \"c\"]\n"),
         "ordered_integer must reference same-feature integer options"},
        {"boolean option",
         feature_manifest(3, "",
                          two + "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"boolean\"\n" +
                              ordered + "direction = \"nonincreasing\"\noptions = [\"a\", \"c\"]\n"),
         "ordered_integer must reference same-feature integer options"},
        {"repeated option",
         feature_manifest(3, "", two + ordered + "direction = \"nonincreasing\"\noptions = [\"a\", \"b\", \"a\"]\n"),
         "ordered_integer contains a duplicate option"},
        {"defaults out of order",
         feature_manifest(3, "", two + ordered + "direction = \"nondecreasing\"\noptions = [\"a\", \"b\"]\n"),
         "constraint defaults are invalid: a label must be less than or equal to b label"},
        {"requires_feature before format 4", feature_manifest(3, "", requires_g + "requires_feature = \"g\"\n"),
         "requires_feature constraints require format_version 4"},
        {"required feature unknown", feature_manifest(4, "", requires_g + "requires_feature = \"h\"\n"),
         "requires_feature references unknown feature"},
        {"option without value",
         feature_manifest(4, "", requires_g + "requires_feature = \"g\"\nrequires_option = \"n\"\n"),
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"option of another feature",
         feature_manifest(4, "",
                          integer_option("m", 0) + requires_g +
                              "requires_feature = \"g\"\nrequires_option = \"m\"\nrequires_value = \"1\"\n"),
         "requires_feature references unknown option"},
        {"value off the option",
         feature_manifest(4, "",
                          requires_g + "requires_feature = \"g\"\nrequires_option = \"n\"\nrequires_value = \"10\"\n"),
         "requires_feature references invalid option value"},
    });
    // The same two options as in the refused nondecreasing case, with the direction turned round:
    // 5 then 3 is a valid falling order, so only the direction decides between refusal and
    // acceptance.
    ModPackage reversed = read_accepted(
        feature_manifest(3, "", two + ordered + "direction = \"nonincreasing\"\noptions = [\"a\", \"b\"]\n"));
    EXPECT_EQ(reversed.constraints.at(0).direction, ModOrderDirection::nonincreasing);
}

// Each case holds two faults in different parts of the manifest and expects the message of the
// part read first. refusal_of also checks after each refusal that the package's name was not
// changed.
TEST(ManifestReadOrder, TheEarlierStepsMessageWinsAndThePackageStaysUntouched)
{
    TempCwd cwd;
    // The target case adds a second target, because the one from manifest() is valid; its empty
    // game_id wins over the empty feature list, although that list stands earlier in the file. The
    // format numbers matter too: 3 is the first to take constraints and 5 the first to take
    // resources, and a lower one would be refused for its version instead of the fault being
    // tested.
    expect_refusals({
        // A bad target is reported before a bad feature; a bad option before a bad constraint.
        {"target before feature", manifest(1, "feature = []", "[[target]]\ngame_id = \"\"\n"),
         "target game_id is empty"},
        {"option before constraint",
         feature_manifest(3, "",
                          "[[option]]\nfeature = \"f\"\nid = \"x\"\nlabel = \"X\"\ntype = \"float\"\n"
                          "[[constraint]]\nfeature = \"zz\"\nkind = \"ordered_integer\"\n"),
         "unknown option type"},
        {"resource before constraint",
         feature_manifest(5, "",
                          "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"\"\n"
                          "[[constraint]]\nfeature = \"zz\"\nkind = \"ordered_integer\"\n"),
         "resource label is empty"},
    });
}
