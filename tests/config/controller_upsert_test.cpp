// game.toml [controller] boolean upsert: line-level edits that keep the rest of the file.
#include "config/controller_upsert.h"
#include "config/toml_text.h"

#include "temp_dir.h"

#include <sys/stat.h>

namespace KorvaneV4 {
namespace {

// The tests here work on real files in a temporary folder: write a text, call the upsert, read the
// file back. Results are compared as whole texts, so a stray change to an unrelated line fails
// just as a wrong value does. One table covers edits that succeed and another covers edits that
// are refused with a reason; the remaining tests cover parsing the result, a missing file and
// paths that cannot be edited.
class ControllerUpsert : public TempDirTest {
protected:
    // Overwrites game.toml on each call, so one case cannot see what the previous one left. EXPECT
    // rather than ASSERT lets a failed edit still return the file text, and the caller's
    // comparison then shows what is in it.
    std::string upsert(const std::string &before, bool value = true, const char *key = "multitap_analog")
    {
        write(path("game.toml"), before);
        EXPECT_TRUE(upsert_game_toml_controller_bool(path("game.toml"), key, value));
        return read(path("game.toml"));
    }
};

TEST_F(ControllerUpsert, EditsFollowTheLineRules)
{
    // Each pair holds the complete file before and after. For example, "    multitap_analog=false
    // # old" becomes "multitap_analog = true": the indentation and the comment go with the old
    // line, while the lines around it stay.
    struct Case {
        const char *name;
        const char *before;
        const char *after;
    } cases[] = {
        {"indented, no blanks, trailing comment: the whole line is replaced",
         "[game]\nname = \"x\"\n\n[controller]\npad = \"analog\"\n    multitap_analog=false # old\nmultitap = true\n",
         "[game]\nname = \"x\"\n\n[controller]\npad = \"analog\"\nmultitap_analog = true\nmultitap = true\n"},
        {"missing key goes after the last filled line, blank before the next section stays",
         "[controller]\npad = \"analog\"\n\n[video]\nx = 1\n",
         "[controller]\npad = \"analog\"\nmultitap_analog = true\n\n[video]\nx = 1\n"},
        {"no section and no final line feed: one is added, then the section",
         "[game]\nname = \"x\"", "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
        {"CRLF lines come back with bare line feeds",
         "[game]\r\nname = \"x\"\r\n[controller]\r\nmultitap_analog = false\r\n",
         "[game]\nname = \"x\"\n[controller]\nmultitap_analog = true\n"},
        {"a comment mentioning the key is passed over",
         "[controller]\n# multitap_analog = false\n", "[controller]\n# multitap_analog = false\nmultitap_analog = true\n"},
        {"a header with a comment is found; an empty body inserts after it",
         "[controller] # pads\n[video]\n", "[controller] # pads\nmultitap_analog = true\n[video]\n"},
        {"a tab or several blanks before '=' are still the key",
         "[controller]\nmultitap_analog\t  = false\n", "[controller]\nmultitap_analog = true\n"},
        {"a longer key that starts with the name is another key",
         "[controller]\nmultitap_analog_x = 1\n", "[controller]\nmultitap_analog_x = 1\nmultitap_analog = true\n"},
        {"no final line feed in a file with the section stays without one",
         "[controller]\nmultitap_analog = false", "[controller]\nmultitap_analog = true"},
    };
    for (const Case &c : cases) {
        // Every row fails at the same line below, so the trace is what names the row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(upsert(c.before), c.after);
    }
}

TEST_F(ControllerUpsert, ResultStaysValidTomlWithOneAssignment)
{
    std::string out = upsert("[controller]\nmultitap_analog    = true\nmultitap = false\n", false);
    // TOML forbids defining a key twice, so an old assignment left beside the new one would make
    // this text invalid.
    toml::value root = parse_toml_text(read(path("game.toml")), "game.toml");
    // The value was true before the edit, so false here can only come from the new line.
    EXPECT_FALSE(toml::find<bool>(root, "controller", "multitap_analog"));
    // toml::find throws on a missing key, so this also shows that the multitap line survived.
    EXPECT_FALSE(toml::find<bool>(root, "controller", "multitap"));
}

TEST_F(ControllerUpsert, EditThatWouldNotReadBackLeavesTheFileAndSaysWhy)
{
    // Forms the line rules cannot see: appending a section or a second
    // assignment would make game.toml invalid, and the game would not start.
    struct Case {
        const char *name;
        const char *text;
        // A fragment of the expected reason. The edited text may fail to parse, as when a quoted
        // and a bare multitap_analog are the same key twice. It may also parse without setting the
        // key: with the header inside a string there is no controller table, wherever the new line
        // lands. The last row is bad before any edit.
        const char *why;
    } cases[] = {
        {"blanks inside the brackets", "[ controller ]\nmultitap = true\n", "invalid TOML"},
        {"array of tables", "[[controller]]\nport = 1\n", "invalid TOML"},
        {"quoted key", "[controller]\n\"multitap_analog\" = false\n", "invalid TOML"},
        {"dotted key at the top", "controller.multitap_analog = false\n", "invalid TOML"},
        {"inline table", "controller = { multitap_analog = false }\n", "invalid TOML"},
        {"header inside a multi-line string", "notes = \"\"\"\n[controller]\n\"\"\"\n", "would not set"},
        {"already invalid", "[game]\nname = \n", "not valid TOML as it stands"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(path("game.toml"), c.text);
        // Declared inside the loop so that a message from one row cannot satisfy the next.
        std::string error;
        EXPECT_FALSE(upsert_game_toml_controller_bool(path("game.toml"), "multitap_analog", true, error));
        EXPECT_EQ(read(path("game.toml")), c.text);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_NE(error.find("game.toml"), std::string::npos) << error;
    }
    // The same forms holding a different key get the plain edit.
    EXPECT_EQ(upsert("[controller]\n\"multitap\" = false\n"), "[controller]\n\"multitap\" = false\nmultitap_analog = true\n");
}

TEST_F(ControllerUpsert, MissingFileIsCreatedWithTheSectionOnly)
{
    ASSERT_TRUE(upsert_game_toml_controller_bool(path("game.toml"), "multitap_analog", false));
    // The leading line feed is the blank line put before an appended section, written here
    // although nothing precedes it.
    EXPECT_EQ(read(path("game.toml")), "\n[controller]\nmultitap_analog = false\n");
}

TEST_F(ControllerUpsert, RefusalsLeaveTheFileAlone)
{
    write(path("game.toml"), "[game]\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path("game.toml"), "", true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(path("game.toml"), nullptr, true));
    // Checked once after both refusals, the empty key and the null one.
    EXPECT_EQ(read(path("game.toml")), "[game]\n");
    // Something that exists but cannot be read as a file is never replaced.
    std::filesystem::create_directories(path("dir.toml"));
    EXPECT_FALSE(upsert_game_toml_controller_bool(path("dir.toml"), "multitap_analog", true));
    EXPECT_TRUE(std::filesystem::is_directory(path("dir.toml")));
    // A FIFO is reported, never waited on, and stays.
    ASSERT_EQ(::mkfifo(path("fifo.toml").c_str(), 0600), 0);
    // Opening a FIFO to read normally blocks until a writer appears, so this call goes through
    // in_child instead of running directly in the test.
    EXPECT_TRUE(in_child([&] {
        std::string error;
        return !upsert_game_toml_controller_bool(path("fifo.toml"), "multitap_analog", true, error) &&
               error == "cannot read " + path("fifo.toml").string() + ": not a regular file";
    }));
    // A FIFO replaced by the edited text would now be a regular file.
    EXPECT_FALSE(std::filesystem::is_regular_file(path("fifo.toml")));
    // A folder that cannot be written reports false.
    EXPECT_FALSE(upsert_game_toml_controller_bool(path("none/game.toml"), "multitap_analog", true));
}

}  // namespace
}  // namespace KorvaneV4
