// The pad profile store over input.ini: the file it writes, the foreign text
// it keeps, its repairs at load, its profile rules, failed writes, and the
// runtime's reading of the same file.
#include "launcher/pad_binds.h"
#include "launcher/bind_files.h"

#include "bind_stores_fixture.h"
#include "frontend/input_map.h"
#include "config/keybinds.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using bind_test::read_text;
using bind_test::write_text;

// The expected opening of a newly made file, compared byte for byte, so its two closing blank
// lines and the spacing count as much as the words.
const char kPsxHeader[] =
    "; Korvane input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "\n";

// The rows stand in index order, and the tests pass those indexes as bare numbers: up is 0,
// triangle 4, cross 6, square 7, l1 8, l2 9, r1 10, ls_up 16 and rs_right 23. Keys are padded to
// nine columns before " = ".
const char kDefaultMapping[] =
    "[mapping]\n"
    "up        = dpup\n"
    "down      = dpdown\n"
    "left      = dpleft\n"
    "right     = dpright\n"
    "triangle  = y\n"
    "circle    = b\n"
    "cross     = a\n"
    "square    = x\n"
    "l1        = leftshoulder\n"
    "l2        = lefttrigger\n"
    "r1        = rightshoulder\n"
    "r2        = righttrigger\n"
    "l3        = leftstick\n"
    "r3        = rightstick\n"
    "start     = start\n"
    "select    = back\n"
    "ls_up     = lefty-\n"
    "ls_down   = lefty+\n"
    "ls_left   = leftx-\n"
    "ls_right  = leftx+\n"
    "rs_up     = righty-\n"
    "rs_down   = righty+\n"
    "rs_left   = rightx-\n"
    "rs_right  = rightx+\n"
    "\n";

// Already in lower case, the form the store writes, so the tests can spell this pad's section name
// directly.
const char kPadGuid[] = "030000005e0400008e02000014010000";

// Gives each test its own folder and two views of a profile. label() asks the store and gets the
// source shown to the player, fallbacks included; section_lines() reads what is really in the
// file. The two differ for unbound keys, so choose the view by what a test has to prove.
class PadBinds : public ::testing::Test {
protected:
    // Stores live outside the fixture and there is room for only four, so each test must give its
    // own back. This runs before cwd_ is destroyed, while the folder still exists.
    void TearDown() override { tui_pad_binds_release_all(); }

    std::string file() const { return (cwd_.dir() / "input.ini").string(); }
    std::string label(const char *guid, int index)
    {
        char out[64];
        // A null guid asks for [mapping] itself; a guid without a profile falls back to it.
        tui_pad_binds_label(&kPsxPadLayout, file().c_str(), guid, index, out, sizeof out);
        return out;
    }
    // The lines of one section of the file, blank lines left out.
    std::vector<std::string> section_lines(const std::string &header)
    {
        std::vector<std::string> lines;
        std::istringstream in(read_text(file()));
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            // The header must match whole and in exact case, so asking for "[mapping]" never picks
            // up "[mapping.abc]". Any other line starting with a bracket ends the section.
            if (!line.empty() && line[0] == '[')
                inside = line == header;
            else if (inside && !line.empty())
                lines.push_back(line);
        }
        // A section that is absent gives an empty list, which the delete test relies on. Lines
        // keep file order, so in [mapping] the position equals the key index, while a written
        // profile has two lines ahead of its keys, hence the "2 + index" below.
        return lines;
    }

    TempCwd cwd_;
};

TEST_F(PadBinds, MissingFileBecomesTheHeaderAndTheDefaultMapping)
{
    // Loading is enough to create the file; no bind has to be changed first.
    ASSERT_NE(tui_pad_binds_init(&kPsxPadLayout, file().c_str()), nullptr);
    EXPECT_EQ(read_text(file()), std::string(kPsxHeader) + kDefaultMapping);
    EXPECT_EQ(label(kPadGuid, 6), "a");
    // The valid indexes are 0 to 23, so 24 is the first one past the end and reads as unbound
    // instead of failing.
    EXPECT_EQ(label(kPadGuid, 24), "(unbound)");
    // Asking for a pad's label does not make it a remembered pad.
    EXPECT_EQ(tui_pad_binds_known_count(&kPsxPadLayout, file().c_str()), 0);
    EXPECT_EQ(tui_pad_binds_deadzone(&kPsxPadLayout, file().c_str(), kPadGuid), 10);
    EXPECT_STREQ(launcher_binds_write_error(), "");
}

TEST_F(PadBinds, NoPathMeansInputIniInTheWorkingFolder)
{
    char out[32];
    // There is no init call here: the first question put to a store loads it, and writes the
    // missing file as well.
    tui_pad_binds_label(&kPsxPadLayout, nullptr, kPadGuid, 4, out, sizeof out);
    EXPECT_STREQ(out, "y");
    EXPECT_EQ(read_text("input.ini"), std::string(kPsxHeader) + kDefaultMapping);
}

TEST_F(PadBinds, ForeignTextSurvivesRewritesButBlankLinesBetweenItDoNot)
{
    // The store's own sections are mixed in with foreign ones here, one of them is spelled
    // "[Mapping.ABC]", one foreign line ends in CRLF and the last line has no line end.
    write_text(file(),
               "; my notes\n"
               "\n"
               "[controller]\r\n"
               "enabled = true\n"
               "   \n"
               "deadzone = 4000\n"
               "# about the pads\n"
               "[gamepads]\n"
               "030000005e0400008e02000014010000 = Old Pad\n"
               "[other.tool]\n"
               "  colour = blue ; kept\n"
               "[mapping]\n"
               "cross = b\n"
               "ls_up = lefty-\n"
               "[Mapping.ABC]\n"
               "cross = x\n"
               "[tail]\n"
               "last = 1");
    // Foreign lines keep their order, indentation and CRLF, but are gathered ahead of the store's
    // sections, so [other.tool] and [tail] move up. The last line gains its newline.
    const std::string foreign =
        "; my notes\n"
        "[controller]\r\n"
        "enabled = true\n"
        "deadzone = 4000\n"
        "# about the pads\n"
        "[other.tool]\n"
        "  colour = blue ; kept\n"
        "[tail]\n"
        "last = 1\n";
    // A deadzone of -1 means none is given. The device's name replaces "Old Pad" because that name
    // was not marked as custom.
    ASSERT_EQ(tui_pad_binds_remember(&kPsxPadLayout, file().c_str(), kPadGuid, "First Pad", -1), 1);
    // Kind 1 is a button. The guid "abc" must find the section written as "[Mapping.ABC]", so its
    // cross = x has to survive this write.
    ASSERT_EQ(tui_pad_binds_set(&kPsxPadLayout, file().c_str(), "abc", 4, 1, SDL_GAMEPAD_BUTTON_NORTH, 0), 1);
    ASSERT_EQ(tui_pad_binds_rename(&kPsxPadLayout, file().c_str(), "abc", "Second"), 1);
    const std::string text = read_text(file());
    ASSERT_EQ(text.substr(0, foreign.size()), foreign);
    // "[gamepads]" and its newline are 11 characters, and they follow the foreign text with no
    // blank line between.
    EXPECT_EQ(text.substr(foreign.size(), 11), "[gamepads]\n");
    EXPECT_EQ(section_lines("[gamepads]"),
              (std::vector<std::string>{"030000005e0400008e02000014010000 = First Pad", "abc = Second"}));
    EXPECT_EQ(section_lines("[mapping]")[6], "cross     = b");
    std::vector<std::string> abc = section_lines("[mapping.abc]");
    // A written profile is always complete: the deadzone, the name_custom flag and all 24 keys,
    // even though the file gave this one only cross.
    ASSERT_EQ(abc.size(), 26u);
    EXPECT_EQ(abc[0], "deadzone  = 10");
    EXPECT_EQ(abc[1], "name_custom = 1");
    EXPECT_EQ(abc[2 + 4], "triangle  = y");
    EXPECT_EQ(abc[2 + 6], "cross     = x");
    EXPECT_EQ(text.find("[Mapping.ABC]"), std::string::npos);
    // This pad had just a [gamepads] line before; remembering it gave it a full profile too.
    EXPECT_EQ(section_lines("[mapping.030000005e0400008e02000014010000]").size(), 26u);
}

TEST_F(PadBinds, FileWithoutStickInputsGainsThemAtLoadAndACurrentFileIsLeftAlone)
{
    // No ls_up or other stick key is present, so loading fills in all 24 rows and keeps the cross
    // that was set.
    write_text(file(), "[mapping]\nup = dpup\ncross = b\n");
    tui_pad_binds_init(&kPsxPadLayout, file().c_str());
    EXPECT_EQ(section_lines("[mapping]").size(), 24u);
    EXPECT_EQ(section_lines("[mapping]")[6], "cross     = b");

    // One stick key, even indented, marks the file as current. The other missing keys then come
    // from the defaults when asked for and cause no rewrite.
    const std::string current = "[mapping]\n  ls_up = lefty-\ncross = b\n";
    write_text(file(), current);
    tui_pad_binds_init(&kPsxPadLayout, file().c_str());
    EXPECT_EQ(read_text(file()), current);
    EXPECT_EQ(label(nullptr, 6), "b");
}

TEST_F(PadBinds, DuplicatedDpadSourceIsRepairedAndWritten)
{
    // The ls_up line keeps the stick upgrade out of this test, so a changed file can only come
    // from the D-pad repair. In [mapping], up and down both hold dpdown, and left holds dpright,
    // which is also the default of the absent right. Only the entries away from their own default
    // are reset.
    const std::string text = "[mapping]\nls_up = lefty-\nup = dpdown\ndown = dpdown\nleft = dpright\n"
                             "[mapping.abc]\nright = dpleft\n";
    write_text(file(), text);
    tui_pad_binds_init(&kPsxPadLayout, file().c_str());
    EXPECT_EQ(label(nullptr, 0), "dpup");
    EXPECT_EQ(label(nullptr, 1), "dpdown");
    EXPECT_EQ(label(nullptr, 2), "dpleft");  // right still holds dpright
    // The profile takes its missing directions from [mapping], where up and down clash, so up is
    // repaired here as well.
    EXPECT_EQ(label("abc", 0), "dpup");
    EXPECT_EQ(label("abc", 3), "dpleft");  // left and right swapped is no duplicate
    EXPECT_NE(read_text(file()), text);
    EXPECT_EQ(section_lines("[mapping]")[0], "up        = dpup");
}

TEST_F(PadBinds, UpperCaseGuidIsTheSameProfileStoredInLowerCase)
{
    // Besides the upper-case guid, this has a deadzone beyond the range: 250 is read as 100.
    write_text(file(), "[gamepads]\nABCDEF0123456789 = Pad\n[mapping.ABCDEF0123456789]\ncross = x\n"
                       "deadzone = 250\nname = Other\nls_up = lefty-\n");
    EXPECT_EQ(tui_pad_binds_known_count(&kPsxPadLayout, file().c_str()), 1);
    EXPECT_EQ(label("abcdef0123456789", 6), "x");
    EXPECT_EQ(label("ABCDEF0123456789", 6), "x");
    EXPECT_EQ(tui_pad_binds_deadzone(&kPsxPadLayout, file().c_str(), "abcdef0123456789"), 100);
    char name[64];
    tui_pad_binds_name(&kPsxPadLayout, file().c_str(), "abcdef0123456789", name, sizeof name);
    EXPECT_STREQ(name, "Pad");  // the profile's own "name" does not override [gamepads]
    // The upper-case spelling must find the existing profile; an empty name leaves "Pad" alone,
    // and only the deadzone changes.
    ASSERT_EQ(tui_pad_binds_remember(&kPsxPadLayout, file().c_str(), "ABCDEF0123456789", "", 5), 1);
    EXPECT_EQ(tui_pad_binds_known_count(&kPsxPadLayout, file().c_str()), 1);
    EXPECT_EQ(section_lines("[mapping.abcdef0123456789]")[0], "deadzone  = 5");
    EXPECT_EQ(read_text(file()).find("ABCDEF"), std::string::npos);
}

TEST_F(PadBinds, UnboundWordsReadAsUnboundAndAreWrittenNone)
{
    // "none" and "disabled" count as unbound in any letter case.
    write_text(file(), "[mapping]\nls_up = lefty-\ncross = None\ncircle = none\nsquare = disabled\n"
                       "triangle = Y, B\n[mapping.abc]\ncross = disabled\nl1 = NONE\n");
    tui_pad_binds_init(&kPsxPadLayout, file().c_str());
    EXPECT_EQ(label(nullptr, 6), "a");    // unbound in [mapping]: the default
    EXPECT_EQ(label(nullptr, 4), "y");    // the first of two sources, lower case
    EXPECT_EQ(label("abc", 8), "leftshoulder");  // unbound in the profile: [mapping], then the default
    // Any change writes the whole file, which is how the stored values become visible. Labels
    // above showed fallbacks for the unbound keys, yet the file must say "none": writing the shown
    // label back would bind them again.
    ASSERT_EQ(tui_pad_binds_remember(&kPsxPadLayout, file().c_str(), "abc", "Pad", -1), 1);
    std::vector<std::string> mapping = section_lines("[mapping]");
    EXPECT_EQ(mapping[5], "circle    = none");
    EXPECT_EQ(mapping[6], "cross     = none");
    EXPECT_EQ(mapping[7], "square    = none");
    std::vector<std::string> abc = section_lines("[mapping.abc]");
    EXPECT_EQ(abc[2 + 6], "cross     = none");
    EXPECT_EQ(abc[2 + 8], "l1        = none");
    EXPECT_EQ(abc[2 + 4], "triangle  = y");  // seeded from [mapping]
}

TEST_F(PadBinds, SetStoresSdlNamesAndAxisDirections)
{
    std::string path = file();
    // The arguments after the index are kind, number and direction: kind 1 is a button, 2 an axis,
    // 0 unbinds. Direction gives an axis its "+" or "-" and plays no part for a button.
    ASSERT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), kPadGuid, 6, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0), 1);
    ASSERT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), kPadGuid, 7, 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1), 1);
    ASSERT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), kPadGuid, 8, 2, SDL_GAMEPAD_AXIS_LEFTY, -1), 1);
    // SDL has no axis 40, so the label falls back to the bare word "axis" with its direction.
    ASSERT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), kPadGuid, 9, 2, 40, -1), 1);
    ASSERT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), kPadGuid, 10, 0, 3, 0), 1);
    // Index 24 is past the last key, and an empty guid names no profile; both are refused with 0.
    EXPECT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), kPadGuid, 24, 1, 0, 0), 0);
    EXPECT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), "", 1, 1, 0, 0), 0);
    EXPECT_EQ(label(kPadGuid, 6), "a");
    EXPECT_EQ(label(kPadGuid, 7), "righttrigger+");
    EXPECT_EQ(label(kPadGuid, 8), "lefty-");
    EXPECT_EQ(label(kPadGuid, 9), "axis-");
    EXPECT_EQ(label(kPadGuid, 10), "rightshoulder");  // unbound in the profile: [mapping]
    // Reset drops the pad's own choices, so square goes from righttrigger+ back to x.
    ASSERT_EQ(tui_pad_binds_reset(&kPsxPadLayout, path.c_str(), kPadGuid), 1);
    EXPECT_EQ(label(kPadGuid, 7), "x");
}

TEST_F(PadBinds, NamesFollowTheRememberRenameAndSaveRules)
{
    const std::string path = file();
    const char *p = path.c_str();
    char name[64];
    auto name_of = [&](const char *guid) {
        tui_pad_binds_name(&kPsxPadLayout, p, guid, name, sizeof name);
        return std::string(name);
    };
    // The generic name "Gamepad" is not stored, which leaves room for a real device name later.
    tui_pad_binds_remember(&kPsxPadLayout, p, "g1", "Gamepad", -1);
    EXPECT_EQ(name_of("g1"), "");
    // The deadzone is capped at 100, so 150 becomes 100.
    tui_pad_binds_remember(&kPsxPadLayout, p, "g1", "Xbox Pad", 150);
    EXPECT_EQ(name_of("g1"), "Xbox Pad");
    EXPECT_EQ(tui_pad_binds_deadzone(&kPsxPadLayout, p, "g1"), 100);
    tui_pad_binds_rename(&kPsxPadLayout, p, "g1", "Mine");
    EXPECT_EQ(tui_pad_binds_name_is_custom(&kPsxPadLayout, p, "g1"), 1);
    tui_pad_binds_remember(&kPsxPadLayout, p, "g1", "Device Name", -1);
    EXPECT_EQ(name_of("g1"), "Mine");  // a custom name stays
    EXPECT_EQ(tui_pad_binds_deadzone(&kPsxPadLayout, p, "g1"), 100);
    // Here -1 resets the deadzone to the default 10, whereas remember keeps the stored value on
    // -1. The empty name keeps "Mine", but the 0 clears its custom mark.
    tui_pad_binds_save_profile(&kPsxPadLayout, p, "g1", "", 0, -1);
    EXPECT_EQ(name_of("g1"), "Mine");
    EXPECT_EQ(tui_pad_binds_name_is_custom(&kPsxPadLayout, p, "g1"), 0);
    EXPECT_EQ(tui_pad_binds_deadzone(&kPsxPadLayout, p, "g1"), 10);

    char guid[40], shown[80];
    // Nameless pads get a name made for display: "Controller", an ellipsis and the last eight
    // characters of a long guid. The guid "short" gets the plain word.
    tui_pad_binds_remember(&kPsxPadLayout, p, "0123456789abcdef", nullptr, -1);
    tui_pad_binds_remember(&kPsxPadLayout, p, "short", "Gamepad", -1);
    // Pads are listed in the order they were first remembered, so g1 is at 0 and this one at 1.
    ASSERT_EQ(tui_pad_binds_known_at(&kPsxPadLayout, p, 1, guid, sizeof guid, shown, sizeof shown), 1);
    EXPECT_STREQ(guid, "0123456789abcdef");
    EXPECT_STREQ(shown, "Controller \u202689abcdef");
    // A caller that wants only the name may pass a null guid buffer of size 0.
    ASSERT_EQ(tui_pad_binds_known_at(&kPsxPadLayout, p, 2, nullptr, 0, shown, sizeof shown), 1);
    EXPECT_STREQ(shown, "Controller");
    EXPECT_EQ(tui_pad_binds_known_at(&kPsxPadLayout, p, 3, guid, sizeof guid, shown, sizeof shown), 0);

    ASSERT_EQ(tui_pad_binds_delete(&kPsxPadLayout, p, "g1"), 1);
    EXPECT_EQ(tui_pad_binds_known_count(&kPsxPadLayout, p), 2);
    EXPECT_EQ(section_lines("[mapping.g1]").size(), 0u);
    EXPECT_EQ(tui_pad_binds_delete(&kPsxPadLayout, p, "g1"), 0);
}

TEST_F(PadBinds, ASeventeenthPadIsNotRemembered)
{
    const std::string path = file();
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(tui_pad_binds_remember(&kPsxPadLayout, path.c_str(), ("pad" + std::to_string(i)).c_str(), "P", -1), 1);
    // Sixteen pads is the limit. Binding a key would also create the profile, so set must refuse
    // the new pad in the same way and leave no trace in the file.
    EXPECT_EQ(tui_pad_binds_remember(&kPsxPadLayout, path.c_str(), "pad16", "P", -1), 0);
    EXPECT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), "pad16", 0, 1, 0, 0), 0);
    EXPECT_EQ(tui_pad_binds_known_count(&kPsxPadLayout, path.c_str()), 16);
    EXPECT_EQ(read_text(path).find("pad16"), std::string::npos);
}

TEST_F(PadBinds, ControlCharactersInANameCannotAddKeysOrSections)
{
    const std::string path = file();
    // Written raw, this name would open a second [mapping] section with a key x. Control
    // characters are dropped and the rest joined, giving "Pad[mapping]x=1".
    ASSERT_EQ(tui_pad_binds_remember(&kPsxPadLayout, path.c_str(), "abc", "Pad\n[mapping]\nx=1", -1), 1);
    // The guid is cleaned too, becoming "def". The literal is split before B because B is a hex
    // digit and would otherwise join the \x7f escape.
    ASSERT_EQ(tui_pad_binds_rename(&kPsxPadLayout, path.c_str(), "d\r\nef", "A\x1b\x7f" "B\r[gamepads]"), 1);
    const std::string text = read_text(path);
    // The newline in the search text limits it to real header lines; the "[mapping]" inside the
    // pad's name is followed by x.
    size_t first = text.find("[mapping]\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("[mapping]\n", first + 1), std::string::npos);
    EXPECT_EQ(text.find("\nx"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(section_lines("[gamepads]"), (std::vector<std::string>{"abc = Pad[mapping]x=1", "def = AB[gamepads]"}));
    // Dropping the store forces the next question to read the file again, which proves that the
    // cleaned names load as two pads.
    tui_pad_binds_release_all();
    EXPECT_EQ(tui_pad_binds_known_count(&kPsxPadLayout, path.c_str()), 2);
}

TEST_F(PadBinds, FailedWritesAreReportedAndLeaveTheOldFile)
{
    const std::string path = file();
    ASSERT_EQ(tui_pad_binds_remember(&kPsxPadLayout, path.c_str(), "abc", "Pad", -1), 1);
    const std::string before = bind_test::sha256_of(path);
    for (bind_test::FailureKind kind : {bind_test::kFileSizeLimit, bind_test::kReadOnlyFolder}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(bind_test::in_failing_child(cwd_.dir(), kind, [&] {
            bool failed = tui_pad_binds_rename(&kPsxPadLayout, path.c_str(), "abc", "New") == 0;
            // The prefix is 26 characters long; the reason after it differs with the kind of
            // failure, so it is not compared. The text is checked inside the callback, where the
            // rename failed.
            return failed && std::strncmp(launcher_binds_write_error(), "Could not save input.ini: ", 26) == 0;
        }));
        EXPECT_EQ(bind_test::sha256_of(path), before);
        EXPECT_EQ(bind_test::read_text(path).find("New"), std::string::npos);
    }
    // input.ini must be the only entry left, so a failed write may not leave a temporary file
    // behind.
    EXPECT_EQ(std::vector<std::string>{"input.ini"}, [&] {
        std::vector<std::string> names;
        for (auto &e : std::filesystem::directory_iterator(cwd_.dir()))
            names.push_back(e.path().filename().string());
        return names;
    }());
}

TEST_F(PadBinds, AFileThatCannotBeReadIsNeverReplaced)
{
    const std::string path = file();
    // A folder in the file's place exists but cannot be read as text. Labels still work from the
    // defaults, but saving must refuse, since it would replace contents that were never loaded.
    std::filesystem::create_directory(path);  // not a regular file
    EXPECT_EQ(label("abc", 6), "a");
    EXPECT_EQ(tui_pad_binds_remember(&kPsxPadLayout, path.c_str(), "abc", "Pad", -1), 0);
    EXPECT_NE(std::string(launcher_binds_write_error()).find("could not be read"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(PadBinds, AFifthDescriptionFindsNoStore)
{
    // The copies equal kPsxPadLayout and use the same path, yet each takes a store of its own: a
    // store belongs to the layout object, not to its contents. A layout must therefore stay one
    // long-lived object.
    PadLayout others[4];
    for (PadLayout &s : others)
        s = kPsxPadLayout;
    const std::string path = file();
    for (int i = 0; i < 4; i++)
        ASSERT_NE(tui_pad_binds_init(&others[i], path.c_str()), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tui_pad_binds_init(&kPsxPadLayout, path.c_str()), nullptr);
    // Without a store, changes return 0 and every question still has an answer: the deadzone is
    // 10, but the label is "(unbound)" and not the default dpup.
    EXPECT_EQ(tui_pad_binds_remember(&kPsxPadLayout, path.c_str(), "abc", "Pad", -1), 0);
    EXPECT_EQ(tui_pad_binds_deadzone(&kPsxPadLayout, path.c_str(), "abc"), 10);
    EXPECT_EQ(label("abc", 0), "(unbound)");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[pad_binds] no free store for layout"), std::string::npos);
    EXPECT_NE(err.find("raise TUI_PAD_MAX_STORES\n"), std::string::npos);
}

TEST_F(PadBinds, OtherDescriptionsPadTheirKeysToElevenAndRepairTheirOwnDpad)
{
    std::string path = (cwd_.dir() / "n64.ini").string();
    // dpad_down is absent and so defaults to dpdown, which makes this a duplicate; dpad_up goes
    // back to dpup.
    write_text(path, "[mapping]\ndpad_up = dpdown\n");
    tui_pad_binds_init(&kN64PadLayout, path.c_str());
    std::string text = read_text(path);
    EXPECT_EQ(text.substr(0, 6), "; drem");
    EXPECT_NE(text.find("\ndpad_up     = dpup\n"), std::string::npos);
    EXPECT_NE(text.find("\nz           = lefttrigger+\n"), std::string::npos);
    char out[32];
    tui_pad_binds_label(&kSnesPadLayout, nullptr, "", 11, out, sizeof out);
    EXPECT_STREQ(out, "rightshoulder");
    // The default deadzone belongs to the layout: 15 here, 10 for the PSX one.
    EXPECT_EQ(tui_pad_binds_deadzone(&kN64PadLayout, path.c_str(), "x"), 15);
}

TEST(PadBindsSibling, PathBesideAnotherFile)
{
    // Everything up to the base's last slash is kept and the name added; a base with no slash, or
    // a null one, gives the name alone. A capacity of 8 leaves seven characters and the closing
    // NUL, so the path is cut to "/a/b/in".
    struct Case {
        const char *base, *name, *expected;
        int capacity;
    } cases[] = {
        {"/a/b/keybinds.ini", "input.ini", "/a/b/input.ini", 64},
        {"keybinds.ini", "input.ini", "input.ini", 64},
        {nullptr, "input.ini", "input.ini", 64},
        {"/a/b/", "input.ini", "/a/b/input.ini", 64},
        {"/a/b/c", "", "", 64},
        {"/a/b/c", nullptr, "", 64},
        {"/a/b/c", "input.ini", "/a/b/in", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Starting from "junk" shows that a missing name really empties the buffer and does not
        // just leave it alone.
        char out[64] = "junk";
        tui_pad_binds_sibling_path(c.base, c.name, out, c.capacity);
        EXPECT_STREQ(out, c.expected);
    }
}

// The runtime reads the same file when the game starts: every source the
// launcher shows for [mapping] and for a profile is the one the runtime uses.
TEST_F(PadBinds, TheRuntimeReadsTheSameSourcesFromTheWrittenFile)
{
    const std::string path = file();
    // The profile is made to differ from [mapping] in three ways: another button for cross, an
    // axis with a direction for ls_up, and an unbound l2. Its name holds "#" and ";", which must
    // not upset either reader.
    ASSERT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), kPadGuid, 6, 1, SDL_GAMEPAD_BUTTON_EAST, 0), 1);
    ASSERT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), kPadGuid, 16, 2, SDL_GAMEPAD_AXIS_RIGHTY, -1), 1);
    ASSERT_EQ(tui_pad_binds_set(&kPsxPadLayout, path.c_str(), kPadGuid, 9, 0, 0, 0), 1);
    ASSERT_EQ(tui_pad_binds_save_profile(&kPsxPadLayout, path.c_str(), kPadGuid, "Pad # ; one", 1, 35), 1);
    {
        // A hand-edited [mapping] entry reaches both readers too.
        std::string text = read_text(path);
        // The first match is the one in [mapping], which is written ahead of the profiles; the
        // pad's own square stays x. The 13 characters replaced are the whole of "square    = x".
        size_t at = text.find("square    = x");
        ASSERT_NE(at, std::string::npos);
        write_text(path, text.replace(at, 13, "square    = righttrigger"));
    }
    // Init reads the file again. Without it the store would go on showing x for the edited square.
    tui_pad_binds_init(&kPsxPadLayout, path.c_str());

    write_text(cwd_.dir() / "korvane", "");  // the executable beside the files
    // The runtime is given the executable's path and looks for input.ini in the same folder.
    load_input_config((cwd_.dir() / "korvane").c_str());
    const PsxButtonTable &global = controller_map_for_guid(nullptr);
    const PsxButtonTable &pad = controller_map_for_guid(kPadGuid);
    // Two separate tables prove that the runtime found the pad's profile and did not hand back the
    // global map.
    ASSERT_NE(&global, &pad);
    for (int i = 0; i < 24; i++) {
        const char *key = kPsxPadLayout.keys[i];
        SCOPED_TRACE(key);
        for (const PsxButtonTable *table : {&global, &pad}) {
            // Rows are found by key name, so the runtime's table need not share the launcher's
            // order.
            const PsxButtonMap *row = nullptr;
            for (const PsxButtonMap &r : *table)
                if (std::strcmp(r.name, key) == 0)
                    row = &r;
            ASSERT_NE(row, nullptr);
            std::string shown = label(table == &pad ? kPadGuid : nullptr, i);
            // The one intended difference: the launcher's label for l2 shows the [mapping]
            // fallback, while the runtime takes the profile's "none" literally.
            if (table == &pad && i == 9)
                EXPECT_EQ(row->sources.size(), 0u);  // unbound in the profile: the runtime presses nothing
            else {
                // The shown label goes through the runtime's own parser, so sources are compared
                // and not spellings.
                std::vector<ControllerSource> expected = parse_source_list(shown);
                ASSERT_EQ(row->sources.size(), expected.size()) << shown;
                for (size_t k = 0; k < expected.size(); k++) {
                    EXPECT_EQ(row->sources[k].kind, expected[k].kind) << shown;
                    EXPECT_EQ(row->sources[k].index, expected[k].index) << shown;
                }
            }
        }
    }
    // The runtime's maps are global and not covered by TearDown, so they are reset here or the
    // next test would inherit them.
    input_map_reset();
    psx_keybinds_reset();
}

}  // namespace
