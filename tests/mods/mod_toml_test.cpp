// The checks before the TOML library sees a mod framework file: size,
// UTF-8, nesting and values crowded onto one line; and the manifest reader
// refusing hostile files through them without crashing.
#include "mods/mod_toml.h"

#include <gtest/gtest.h>

#include "config/toml_text.h"
#include "manifest_fixture.h"
#include "mods/mod_package_manager.h"
#include "temp_cwd.h"

using namespace KorvaneV4;
using namespace manifest_fixture;

namespace {

std::string nested_array(int depth)
{
    return "a = " + std::string(depth, '[') + std::string(depth, ']') + "\n";
}

std::string dotted_key(int parts)
{
    std::string key = "a";
    for (int i = 1; i < parts; i++)
        key += ".a";
    return key + " = 1\n";
}

}  // namespace

TEST(ModTomlProblem, RefusesWhatTheSharedCheckRefusesInItsOwnWords)
{
    EXPECT_EQ(mod_toml_problem(nested_array(kTomlMaxNesting), "manifest"), "");
    EXPECT_EQ(mod_toml_problem(nested_array(kTomlMaxNesting + 1), "manifest"), "manifest nests too deeply");
    EXPECT_EQ(mod_toml_problem(dotted_key(kTomlMaxNesting + 1), "state file"), "state file nests too deeply");
    // Not UTF-8 is named as such, though the shared check refuses it too.
    EXPECT_EQ(mod_toml_problem("a = \"\xC3\"\n" + nested_array(100), "manifest"), "manifest is not UTF-8 text");
}

TEST(ModTomlProblem, RefusesOversizedTextAndTextThatIsNotUtf8)
{
    EXPECT_EQ(mod_toml_problem(std::string(kModTomlMaxBytes, '#'), "state file"), "");
    EXPECT_EQ(mod_toml_problem(std::string(kModTomlMaxBytes + 1, '#'), "state file"), "state file is too large");
    EXPECT_EQ(mod_toml_problem("a = \"caf\xC3\xA9 \xF0\x9F\x8E\xAE\"\n", "manifest"), "");
    for (const char *bad : {"a = \"\xC3\"\n", "a = \"\xC0\xAF\"\n", "# \xFF\n", "a = \"\xED\xA0\x80\"\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(mod_toml_problem(bad, "manifest"), "manifest is not UTF-8 text");
    }
}

TEST(ModTomlProblem, RefusesLinesCrowdedWithValues)
{
    // The library's work per value grows with the length of its line.
    std::string one_line = "a = [";
    std::string one_per_line = "a = [\n";
    for (int i = 0; i < 5000; i++) {
        one_line += "1,";
        one_per_line += "1,\n";
    }
    one_line += "]\n";
    one_per_line += "]\n";
    EXPECT_EQ(mod_toml_problem(one_line, "manifest"), "manifest holds too many values on one line");
    EXPECT_EQ(mod_toml_problem(one_line.substr(0, one_line.size() - 1), "manifest"),
              "manifest holds too many values on one line");  // no line end at all
    EXPECT_EQ(mod_toml_problem(one_per_line, "manifest"), "");
    std::string table = "a = {";
    for (int i = 0; i < 2000; i++)
        table += "k" + std::to_string(i) + " = 1, ";
    EXPECT_EQ(mod_toml_problem(table + "z = 1}\n", "manifest"), "manifest holds too many values on one line");
    // Prose with commas is far from the bound.
    std::string prose = "description = \"";
    for (int i = 0; i < 200; i++)
        prose += "one, two, three, ";
    EXPECT_EQ(mod_toml_problem(prose + "\"\n", "manifest"), "");
}

TEST(ModTomlRead, ParsesAcceptedFilesAndReportsEveryOtherOutcome)
{
    TempCwd cwd;
    write_file("ok.toml", "a = [1, 2]\n[t]\nb = \"x\"\n");
    toml::value value;
    std::string message;
    ASSERT_TRUE(read_mod_toml("ok.toml", "manifest", value, message)) << message;
    EXPECT_EQ(toml::find<std::string>(value, "t", "b"), "x");

    toml::value untouched = toml::table{{"keep", 1}};
    write_file("deep.toml", nested_array(100));
    EXPECT_FALSE(read_mod_toml("deep.toml", "manifest", untouched, message));
    EXPECT_EQ(message, "manifest nests too deeply");
    write_file("broken.toml", "a = = 1\n");
    EXPECT_FALSE(read_mod_toml("broken.toml", "manifest", untouched, message));
    EXPECT_NE(message.find("broken.toml"), std::string::npos) << message;  // the library's own words
    EXPECT_FALSE(read_mod_toml("missing.toml", "manifest", untouched, message));
    EXPECT_EQ(message, "toml::parse: file open error -> missing.toml");
    EXPECT_TRUE(untouched.contains("keep"));
}

TEST(ManifestHostileInput, DeepAndHugeManifestsAreRefusedWithoutACrash)
{
    TempCwd cwd;
    // 10,000 nested arrays in 20 KB end the TOML library's process.
    EXPECT_EQ(refusal_of(manifest(1, nested_array(10000))), "manifest nests too deeply");
    EXPECT_EQ(refusal_of(manifest(1, dotted_key(10000))), "manifest nests too deeply");
    EXPECT_EQ(refusal_of(manifest(1, "pad = \"" + std::string(2 << 20, 'x') + "\"")), "manifest is too large");
    EXPECT_EQ(refusal_of(manifest(1, "note = \"\xFF\"")), "manifest is not UTF-8 text");
}
