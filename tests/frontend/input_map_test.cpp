// Pad source lists and input.ini: the grammar, the loader's sections and the
// default file written only where no file is.
#include "frontend/input_map.h"

#include "config/keybinds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The two fields of a ControllerSource that these tests compare, in a form that can be written as
// a short brace list.
struct Src {
    int kind, index;
};

// Keeps the parser's order and its duplicates, so both are part of what the tests compare.
std::vector<Src> srcs(std::string_view text)
{
    std::vector<Src> out;
    for (const ControllerSource &s : parse_source_list(text))
        out.push_back({s.kind, s.index});
    return out;
}

// Needed by the vector comparison inside EXPECT_EQ, which finds it through the namespace of Src.
bool operator==(const Src &a, const Src &b) { return a.kind == b.kind && a.index == b.index; }

// A sign picks the direction of an axis. A trigger without one counts as positive, but a stick
// axis without one is dropped, since neither direction is implied: "lefttrigger" gives axis 4
// positive and "lefty" gives nothing. On a button the sign has no effect.
TEST(SourceList, TokensSuffixesAndSdlNames)
{
    const int B = SOURCE_BUTTON, P = SOURCE_AXIS_POSITIVE, N = SOURCE_AXIS_NEGATIVE;
    // Case and spaces around a name do not matter. Empty, unknown and "none" entries add no
    // source, and a repeated name is kept twice. "lsup" is axis 1 negative because SDL's stick Y
    // grows downwards.
    struct Case {
        const char *text;
        std::vector<Src> want;
    } cases[] = {
        {"a, B", {{B, 0}, {B, 1}}},
        {"view,select,back", {{B, 4}, {B, 4}, {B, 4}}},
        {"menu", {{B, 6}}},
        {"lb,rb,dpadleft", {{B, 9}, {B, 10}, {B, 13}}},
        {"lefttrigger", {{P, 4}}},
        {"lefttrigger+", {{P, 4}}},
        {"lefttrigger-", {{N, 4}}},
        {"rt-", {{N, 5}}},
        {"lefty", {}},
        {"lefty-, leftx+", {{N, 1}, {P, 0}}},
        {"lsup,rsright", {{N, 1}, {P, 2}}},
        {"a+", {{B, 0}}},
        {"none", {}},
        {"disabled, ,", {}},
        {"bogus", {}},
        {"misc1", {{B, 15}}},          // SDL's own button name
        {"paddle1", {{B, 16}}},
        {"-", {}},                     // a lone sign is no suffix and no name
        {"a,a", {{B, 0}, {B, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(srcs(c.text), c.want) << c.text;
}

// Gives each test its own folder with a dummy program file in it. The tests pass that file's path
// to the loader, which looks for input.ini beside it.
class InputIni : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/korvane_input_ini_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        argv0_ = (dir_ / "korvane").string();
        std::ofstream(dir_ / "korvane") << "";  // keybinds.ini then lands beside it
        // The AppImage runtime sets this variable; clearing it keeps an inherited value out of the
        // tests.
        unsetenv("APPIMAGE");
    }
    // The tables, the deadzone and the key bindings are globals, so without this one test's file
    // would shape the next test. The error_code overload keeps a failed removal from throwing.
    void TearDown() override
    {
        input_map_reset();
        controller_deadzone = 3277;
        psx_keybinds_reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Replaces the whole file, so a second call in a test leaves nothing of the first text.
    void write(const std::string &text)
    {
        std::ofstream(dir_ / "input.ini", std::ios::binary) << text;
    }
    // Gives an empty string when the file cannot be opened.
    std::string read()
    {
        std::ifstream f(dir_ / "input.ini", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Rows are addressed by number. Those used here are 0 up, 4 cross, 5 circle, 6 square, 7
    // triangle, 9 r1 and 10 l2.
    static std::vector<Src> row(const PsxButtonTable &t, int r)
    {
        std::vector<Src> out;
        for (const ControllerSource &s : t[r].sources)
            out.push_back({s.kind, s.index});
        return out;
    }
    fs::path dir_;
    std::string argv0_;
};

TEST_F(InputIni, MissingFileIsCreatedWithTheDefaultText)
{
    load_input_config(argv0_.c_str());
    std::string text = read();
    std::istringstream lines(text);
    std::string line;
    // Each pass overwrites the line, so the fifth line of the file is what remains.
    for (int i = 0; i < 5; ++i)
        std::getline(lines, line);
    EXPECT_EQ(line, "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.");
    EXPECT_NE(text.find("\n\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\nup = dpup\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("rs_left = rightx-\nrs_right = rightx+\n\n"));
    // The checks above pin pieces of the text literally; this one ties the whole file to the
    // function that supplies it.
    EXPECT_EQ(text, input_ini_default_text());
    // Nothing but the file itself is left in the folder beside keybinds.ini.
    for (const auto &e : fs::directory_iterator(dir_)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "input.ini" || name == "keybinds.ini" || name == "korvane") << name;
    }
    // The default text read back gives the default table.
    EXPECT_EQ(row(controller_map, MAP_ROW_LS_UP), (std::vector<Src>{{SOURCE_AXIS_NEGATIVE, 1}}));
    EXPECT_EQ(row(controller_map, 10), (std::vector<Src>{{SOURCE_AXIS_POSITIVE, 4}}));
}

TEST_F(InputIni, FileThatCannotBeReadIsLeftAloneAndDefaultsApply)
{
    // A FIFO exists but is no readable file (and would block a plain open).
    ASSERT_EQ(mkfifo((dir_ / "input.ini").c_str(), 0600), 0);
    // Emptied first, so that finding button 0 afterwards proves the load restored the default.
    controller_map[4].sources.clear();
    load_input_config(argv0_.c_str());
    // Still a FIFO, so the default file was not written over it.
    EXPECT_TRUE(fs::is_fifo(dir_ / "input.ini"));
    EXPECT_EQ(row(controller_map, 4), (std::vector<Src>{{SOURCE_BUTTON, 0}}));
    for (const auto &e : fs::directory_iterator(dir_)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "input.ini" || name == "keybinds.ini" || name == "korvane") << name;
    }
}

// Section and row names match in any case. Lines without an equals sign, unknown rows and unknown
// sections are skipped. An unsigned stick axis and "none" both empty their row instead of leaving
// the default there.
TEST_F(InputIni, SectionsKeysAndGuidTables)
{
    write("# comment line\n"
          "[Mapping.AAAA]\n"
          "Cross = y ; trailing comment\n"
          "deadzone = 9000\n"
          "[MAPPING]\n"
          "  L2 = lefttrigger-  \n"
          "ls_up = lefty\n"
          "circle = a, b\n"
          "square = none\n"
          "no equals sign here\n"
          "unknown_row = a\n"
          "[mapping.bbbb]\n"
          "triangle = x\n"
          "[mapping.aaaa]\n"
          "r1 = start\n"
          "[gamepads]\n"
          "up = a\n"
          "[controller]\n"
          "deadzone = 99999\n");
    load_input_config(argv0_.c_str());
    const int B = SOURCE_BUTTON, N = SOURCE_AXIS_NEGATIVE;
    EXPECT_EQ(row(controller_map, 10), (std::vector<Src>{{N, 4}}));
    EXPECT_TRUE(row(controller_map, MAP_ROW_LS_UP).empty());
    EXPECT_EQ(row(controller_map, 5), (std::vector<Src>{{B, 0}, {B, 1}}));
    EXPECT_TRUE(row(controller_map, 6).empty());
    EXPECT_EQ(row(controller_map, 0), (std::vector<Src>{{B, 11}}));  // [gamepads] ignored
    // 99999 is clamped to the top of the axis range.
    EXPECT_EQ(controller_deadzone, 32767);

    ASSERT_EQ(controller_maps_by_guid.size(), 2u);
    // Before [mapping]: a copy of the defaults, plus its own rows (twice opened).
    const PsxButtonTable &a = controller_maps_by_guid.at("aaaa");
    EXPECT_EQ(row(a, 4), (std::vector<Src>{{B, 3}}));
    EXPECT_EQ(row(a, 9), (std::vector<Src>{{B, 6}}));
    // Still the default although [mapping] set l2 to axis 4 negative before the section was opened
    // again: reopening adds rows to the existing table and does not copy the global one anew.
    EXPECT_EQ(row(a, 10), (std::vector<Src>{{SOURCE_AXIS_POSITIVE, 4}}));
    EXPECT_EQ(row(a, 5), (std::vector<Src>{{B, 1}}));
    // After [mapping]: a copy of the file's global rows.
    const PsxButtonTable &b = controller_maps_by_guid.at("bbbb");
    EXPECT_EQ(row(b, 10), (std::vector<Src>{{N, 4}}));
    EXPECT_EQ(row(b, 7), (std::vector<Src>{{B, 2}}));

    PlayerInput p{};
    strcpy(p.guid, "bbbb");
    // Addresses are compared because two tables with equal contents would hide a wrong choice. An
    // unknown or empty GUID falls back to the global table.
    EXPECT_EQ(&controller_map_for(p), &b);
    strcpy(p.guid, "cccc");
    EXPECT_EQ(&controller_map_for(p), &controller_map);
    p.guid[0] = 0;
    EXPECT_EQ(&controller_map_for(p), &controller_map);
}

// The section that comes after "enabled = off" sets a row of its own, yet its table must end up
// empty too, so emptying only the tables known at that line would not be enough. The deadzone of
// -5 becomes 0.
TEST_F(InputIni, EnabledOffEmptiesEveryTableEvenLaterOnes)
{
    write("[controller]\nenabled = off\ndeadzone = -5\n[mapping.later]\ncross = a\n");
    load_input_config(argv0_.c_str());
    for (const PsxButtonMap &r : controller_map)
        EXPECT_TRUE(r.sources.empty()) << r.name;
    ASSERT_EQ(controller_maps_by_guid.count("later"), 1u);
    for (const PsxButtonMap &r : controller_maps_by_guid.at("later"))
        EXPECT_TRUE(r.sources.empty()) << r.name;
    EXPECT_EQ(controller_deadzone, 0);
}

// "maybe" keeps the earlier "off". In the second file the later "YES" overrides "no", so the last
// valid word wins, in either case.
TEST_F(InputIni, EnabledWordsThatAreNotBooleansLeaveTheFlag)
{
    write("[controller]\nenabled = off\nenabled = maybe\n");
    load_input_config(argv0_.c_str());
    EXPECT_TRUE(controller_map[4].sources.empty());
    write("[controller]\nenabled = no\nenabled = YES\n");
    load_input_config(argv0_.c_str());
    EXPECT_FALSE(controller_map[4].sources.empty());
}

// The second file sets no rows, so both the changed cross row and the x1 table from the first load
// must be gone.
TEST_F(InputIni, ReloadStartsFromTheDefaults)
{
    write("[mapping]\ncross = y\n[mapping.x1]\ncross = b\n");
    load_input_config(argv0_.c_str());
    write("[controller]\n");
    load_input_config(argv0_.c_str());
    EXPECT_EQ(row(controller_map, 4), (std::vector<Src>{{SOURCE_BUTTON, 0}}));
    EXPECT_TRUE(controller_maps_by_guid.empty());
    // An unknown row name changes nothing, while a known one has its sources replaced: cross ends
    // with button 2 alone, not with 0 and 2.
    apply_sources_to_map("nosuchrow", "a");
    apply_sources_to_map("cross", "x");
    EXPECT_EQ(row(controller_map, 4), (std::vector<Src>{{SOURCE_BUTTON, 2}}));
}

}  // namespace
