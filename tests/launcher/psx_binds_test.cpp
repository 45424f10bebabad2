// The launcher's keybinds.ini store: the file it writes, the rules of its
// reader, the unique-key rule, the stale-file reset with its backup, failed
// writes, and the runtime's reading of every key the launcher can write.
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"
#include "launcher/bind_files.h"

#include "bind_stores_fixture.h"
#include "config/keybinds.h"
#include "config/keybinds_scancodes.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using bind_test::read_text;
using bind_test::write_text;

// Tests the launcher's keybinds.ini store on a file in the folder held by cwd_. A typical test
// writes ini text, calls tui_psx_binds_init so that the store loads it, then checks key codes
// through get() and the saved text through read_text() or player_lines(). Two tests also give the
// same file to the runtime's reader, the psx_keybinds calls, and compare what both make of it.
// Codes are SDL scancodes, 513 to 517 for Mouse1 to Mouse5, and 0 for unbound.
class PsxBinds : public ::testing::Test {
protected:
    // The store's calls take a path but no handle, so what they loaded outlives the fixture
    // object; unloading keeps one test's binds out of the next.
    void TearDown() override { tui_psx_binds_unload(); }
    std::string file() const { return (cwd_.dir() / "keybinds.ini").string(); }
    // Player and input count from 0, so player 0 is "[player1]" in the file. Slot 0 is the primary
    // key, slot 1 the alternate.
    int32_t get(int player, int input, int slot = 0) { return tui_psx_binds_get_slot(file().c_str(), player, input, slot); }
    // The lines of "[playerN]", blank lines left out.
    std::vector<std::string> player_lines(int n)
    {
        // The result can be indexed by input number, as in lines[PAD_CROSS], because the launcher
        // writes one line per input in input order.
        std::vector<std::string> lines;
        std::istringstream in(read_text(file()));
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            // Any header line decides again whether we are inside, so the next section ends the
            // wanted one. The comparison is exact: a header with a trailing carriage return would
            // not match.
            if (!line.empty() && line[0] == '[')
                inside = line == "[player" + std::to_string(n) + "]";
            else if (inside && !line.empty())
                lines.push_back(line);
        }
        return lines;
    }
    TempCwd cwd_;
};

// Editors often save keybinds.ini with a byte-order mark and Windows line
// ends. Both readers, the launcher's store and the runtime's, take the file
// as written: neither loses its first section to the mark, and the launcher
// does not reset the file to the defaults.
TEST_F(PsxBinds, BothReadersTakeAFileWithAByteOrderMarkAndWindowsLineEnds)
{
    // The mark is the three bytes EF BB BF. The last hex escape stops at "[", which is not a hex
    // digit, so the header follows it intact.
    const std::string saved = "\xEF\xBB\xBF[player1]\r\ncross = Q, Mouse1\r\ncircle = W\r\n\r\n[player2]\r\n"
                              "square = K\r\n";
    write_text(file(), saved);
    tui_psx_binds_init(file().c_str());
    EXPECT_EQ(get(0, PAD_CROSS, 0), SDL_SCANCODE_Q);
    // Mouse buttons are stored as 512 plus the button number, so Mouse1 is 513.
    EXPECT_EQ(get(0, PAD_CROSS, 1), 513);
    EXPECT_EQ(get(0, PAD_CIRCLE, 0), SDL_SCANCODE_W);
    EXPECT_EQ(get(1, PAD_SQUARE, 0), SDL_SCANCODE_K);
    EXPECT_EQ(read_text(file()), saved) << "a file that was read is not rewritten";

    // Joining an empty name adds a trailing separator: the runtime is given the folder, while the
    // launcher's calls take the file itself.
    psx_keybinds_init((cwd_.dir() / "").c_str());
    // The runtime numbers its buttons in its own order, so they are looked up by name. An index
    // still at -1 means the name was not found, and the asserts stop before it is used.
    int cross = -1, circle = -1;
    for (int k = 0; k < psx_keybinds_button_count(); k++) {
        if (std::strcmp(psx_keybinds_button_name(k), "cross") == 0)
            cross = k;
        if (std::strcmp(psx_keybinds_button_name(k), "circle") == 0)
            circle = k;
    }
    ASSERT_GE(cross, 0);
    ASSERT_GE(circle, 0);
    // The runtime counts players from 1, so its player 1 is player 0 of get().
    EXPECT_EQ(psx_keybinds_get_button(1, cross), SDL_SCANCODE_Q);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, cross), 513);
    EXPECT_EQ(psx_keybinds_get_button(1, circle), SDL_SCANCODE_W);
    // TearDown unloads only the launcher's store, so the runtime's binds are put back here.
    psx_keybinds_reset();
}

TEST_F(PsxBinds, WithoutAFileTheFirstReadCreatesTheDefaults)
{
    // There is no init before this call: the read itself has to create the file. 27 is the X key,
    // the default for cross.
    EXPECT_EQ(get(0, PAD_CROSS), 27);
    const std::string text = read_text(file());
    EXPECT_EQ(text.substr(0, 53), "# Korvane Keyboard Keybinds (keyboard -> DualShock).\n");
    EXPECT_NE(text.find("\"None\" to leave an input unbound.\n\n[player1]\nup        = Up\n"), std::string::npos);
    for (int p = 1; p <= 5; p++) {
        std::vector<std::string> lines = player_lines(p);
        // Asserted rather than expected, since the lines below are indexed by input number up to
        // PAD_RS_RIGHT.
        ASSERT_EQ(lines.size(), 24u);
        EXPECT_EQ(lines[PAD_TRIANGLE], "triangle  = A");
        EXPECT_EQ(lines[PAD_SELECT], "select    = Right Shift");
        EXPECT_EQ(lines[PAD_RS_RIGHT], "rs_right  = None");
    }
    // An alternate key would follow a comma, so no comma means that the defaults are primaries
    // only. The search starts at the first section to leave the introductory comment out of it.
    EXPECT_EQ(text.find(',', text.find("[player1]")), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST_F(PsxBinds, AlternateKeysAreReadAndWrittenBack)
{
    // Covers the reader's tolerance in one section: a capital in the input name, missing or extra
    // spaces around "=" and the comma, and short key names such as "esc" and "lshift".
    write_text(file(), "[player1]\nCross = X, Mouse1\ncircle=  Left Shift ,esc \nsquare = lshift\nl1 = nonsense\n");
    tui_psx_binds_init(file().c_str());
    EXPECT_EQ(get(0, PAD_CROSS), 27);
    EXPECT_EQ(get(0, PAD_CROSS, 1), 513);
    EXPECT_EQ(get(0, PAD_CIRCLE), 225);
    EXPECT_EQ(get(0, PAD_CIRCLE, 1), 41);
    // Circle already holds 225, Left Shift. Reading a file leaves such a duplicate alone; the
    // unique-key rule is applied when a key is set.
    EXPECT_EQ(get(0, PAD_SQUARE), 225);
    // An unknown key name leaves the input unbound instead of bringing back its default, unlike a
    // missing line.
    EXPECT_EQ(get(0, PAD_L1), 0);
    EXPECT_EQ(get(0, PAD_TRIANGLE), 4);  // no line: the default
    ASSERT_EQ(tui_psx_binds_save(file().c_str()), 1);
    EXPECT_EQ(player_lines(1)[PAD_CROSS], "cross     = X, Mouse1");
    EXPECT_EQ(player_lines(1)[PAD_L1], "l1        = None");
}

TEST_F(PsxBinds, AKeyIsHeldByOneInputAndSlotOfAPlayer)
{
    // X (27) starts out in three places: player 1's cross primary and square alternate, and player
    // 2's cross.
    write_text(file(), "[player1]\ncross = X\nsquare = Z, X\n[player2]\ncross = X\n");
    tui_psx_binds_init(file().c_str());
    // Giving X to circle must clear both of player 1's other uses. Square keeps its primary Z
    // (29), and player 2 keeps X, because the rule holds within one player.
    ASSERT_EQ(tui_psx_binds_set_slot(file().c_str(), 0, PAD_CIRCLE, 0, 27), 1);
    EXPECT_EQ(get(0, PAD_CIRCLE), 27);
    EXPECT_EQ(get(0, PAD_CROSS), 0);
    EXPECT_EQ(get(0, PAD_SQUARE), 29);
    EXPECT_EQ(get(0, PAD_SQUARE, 1), 0);
    EXPECT_EQ(get(1, PAD_CROSS), 27);
    // The alternate slot takes the key from the same input's primary too.
    ASSERT_EQ(tui_psx_binds_set_slot(file().c_str(), 0, PAD_CIRCLE, 1, 27), 1);
    EXPECT_EQ(get(0, PAD_CIRCLE), 0);
    EXPECT_EQ(get(0, PAD_CIRCLE, 1), 27);
    EXPECT_EQ(player_lines(1)[PAD_CIRCLE], "circle    = None, X");
    // Unbinding clears only the target slot.
    ASSERT_EQ(tui_psx_binds_set(file().c_str(), 0, PAD_SQUARE, 0), 1);
    // Code 0 is exempt from the unique-key rule: storing it in square does not disturb circle's
    // alternate X.
    EXPECT_EQ(get(0, PAD_SQUARE), 0);
    EXPECT_EQ(get(0, PAD_CIRCLE, 1), 27);
    // Valid players are 0 to 4 and inputs 0 to 23, so 5 and 24 are the first values past the end.
    // Setting reports 0 for them, and reading gives 0, the same as unbound.
    EXPECT_EQ(tui_psx_binds_set_slot(file().c_str(), 5, 0, 0, 4), 0);
    EXPECT_EQ(tui_psx_binds_set_slot(file().c_str(), 0, 24, 0, 4), 0);
    EXPECT_EQ(get(-1, 0), 0);
    ASSERT_EQ(tui_psx_binds_reset(file().c_str(), 0), 1);
    // Circle goes back to S (22), and its alternate X is dropped because the defaults have no
    // alternates.
    EXPECT_EQ(get(0, PAD_CIRCLE), 22);
    EXPECT_EQ(get(0, PAD_CIRCLE, 1), 0);
    EXPECT_EQ(tui_psx_binds_reset(file().c_str(), 5), 0);
    EXPECT_EQ(tui_psx_binds_reset(file().c_str(), -1), 0);
}

TEST_F(PsxBinds, OnlyPlayerSectionsOneToFiveAreRead)
{
    // Each section binds cross to a different function key, so a wrong code tells which header was
    // taken by mistake. F1 stands before any section.
    write_text(file(), "cross = F1\n[player0]\ncross = F2\n[player6]\ncross = F3\n[players]\ncross = F4\n"
                       "[player]\ncross = F5\n[player3 extra]\ncross = F6\n[Player4]\ncross = F7\n");
    tui_psx_binds_init(file().c_str());
    // Index 2 gets F6 (63) from "[player3 extra]", as text after the digit is accepted.
    // "[Player4]" is ignored: section names are case sensitive, though input names such as "Cross"
    // are not. The others keep the default X.
    for (int p = 0; p < 5; p++)
        EXPECT_EQ(get(p, PAD_CROSS), p == 2 ? 63 : 27) << p;
}

TEST_F(PsxBinds, APlayerWithEveryInputUnboundGetsTheDefaultPrimaries)
{
    std::string text = "[player1]\ncross = X\n[player2]\n";
    // Only the PAD_UP pass adds text, the line "up = None, F2"; the other 23 inputs come from the
    // literal below.
    for (int i = 0; i < 24; i++)
        text += std::string(i == PAD_UP ? "up" : "") + (i == PAD_UP ? " = None, F2\n" : "");
    text += "down=None\nleft=None\nright=None\ntriangle=None\ncircle=None\ncross=None\nsquare=None\n"
            "l1=None\nl2=None\nr1=None\nr2=None\nl3=None\nr3=None\nstart=None\nselect=None\nls_up=None\n"
            "ls_down=None\nls_left=None\nls_right=None\nrs_up=None\nrs_down=None\nrs_left=None\nrs_right=None\n";
    write_text(file(), text);
    tui_psx_binds_init(file().c_str());
    // The fallback looks at primaries alone: F2 as the alternate of up does not count as a bind
    // that would prevent it.
    EXPECT_EQ(get(1, PAD_CROSS), 27);
    EXPECT_EQ(get(1, PAD_UP, 1), 59);  // the alternate stays
    EXPECT_EQ(read_text(file()), text);  // not rewritten
}

TEST_F(PsxBinds, AStaleFileIsResetAndItsBytesAreKeptInABackup)
{
    const std::string stale = "[player1]\nup = W\ndown = S\nleft = A\nright = D\nstart = Return\nselect = Tab\n";
    write_text(file(), stale);
    tui_psx_binds_init(file().c_str());
    EXPECT_EQ(get(0, PAD_UP), 82);
    EXPECT_EQ(player_lines(1)[PAD_UP], "up        = Up");
    EXPECT_EQ(read_text(file() + ".bak"), stale);

    // A second reset keeps the backup unless the stale file is newer than it.
    tui_psx_binds_init(file().c_str());
    write_text(file(), "; nothing\n");
    // The times are set an hour apart by hand, so the result does not hang on clock resolution.
    // Here the file is older than the backup, and the backup stays.
    std::filesystem::last_write_time(file(), std::filesystem::last_write_time(file() + ".bak") - std::chrono::hours(1));
    tui_psx_binds_init(file().c_str());
    EXPECT_EQ(read_text(file() + ".bak"), stale);
    write_text(file(), "[player2]\nstart = X\n");
    std::filesystem::last_write_time(file(), std::filesystem::last_write_time(file() + ".bak") + std::chrono::hours(1));
    tui_psx_binds_init(file().c_str());
    EXPECT_EQ(read_text(file() + ".bak"), "[player2]\nstart = X\n");
    // Return (40) is the default for start: the reset drops the X that the file had bound, which
    // survives only in the backup.
    EXPECT_EQ(get(1, PAD_START), 40);
}

TEST_F(PsxBinds, KeyNamesAndShortWordsResolve)
{
    // Names match without regard to case. The right mouse button is button 3, so "RMB" and
    // "Mouse3" both give 515. Unknown, empty and null names give 0, the same as "None", and so
    // does "Mouse6", one past the last button.
    struct Case {
        const char *name;
        int32_t code;
    } cases[] = {
        {"Left Shift", 225}, {"lshift", 225}, {"esc", 41}, {"ESCAPE", 41}, {"Return", 40}, {"enter", 40},
        {"x", 27}, {"Mouse3", 515}, {"mouse5", 517}, {"lmb", 513}, {"RMB", 515}, {"Comma", 54},
        {"keypad comma", 133}, {"Hash", 50}, {"Keypad Hash", 204}, {"semicolon", 51}, {",", 54},
        {"None", 0}, {"", 0}, {nullptr, 0}, {"Mouse6", 0}, {"nonsense", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(psx_kb_name_to_scancode(c.name), c.code);
    }
}

TEST_F(PsxBinds, FailedWritesAreReportedAndLeaveTheOldFile)
{
    ASSERT_EQ(tui_psx_binds_init(file().c_str()), 1);
    // Taken once before the loop, so the second kind of failure is also measured against the file
    // as it was before the first.
    const std::string before = bind_test::sha256_of(file());
    for (bind_test::FailureKind kind : {bind_test::kFileSizeLimit, bind_test::kReadOnlyFolder}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(bind_test::in_failing_child(cwd_.dir(), kind, [&] {
            // Both signs are needed: a result of 0 and an error text with the right beginning.
            // Only the 29 characters of the prefix are compared, so the reason after it may vary.
            bool failed = tui_psx_binds_set_slot(file().c_str(), 0, PAD_CROSS, 0, 29) == 0;
            return failed && std::strncmp(launcher_binds_write_error(), "Could not save keybinds.ini: ", 29) == 0;
        }));
        EXPECT_EQ(bind_test::sha256_of(file()), before);
    }
}

TEST_F(PsxBinds, AFileThatCannotBeReadIsNeverReplaced)
{
    // A folder under the file's name exists but cannot be read as text, whatever rights the test
    // runs with.
    std::filesystem::create_directory(file());
    tui_psx_binds_init(file().c_str());
    EXPECT_EQ(get(0, PAD_CROSS), 27);
    EXPECT_EQ(tui_psx_binds_set(file().c_str(), 0, PAD_CROSS, 29), 0);
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(PsxBinds, PadProfileCallsUseThePsxDescription)
{
    const std::string ini = (cwd_.dir() / "input.ini").string();
    // Input 6 is cross, as the line checked below shows. The "x" there is the pad's west button,
    // not the X key.
    ASSERT_EQ(tui_psx_pad_binds_set(ini.c_str(), "abc", 6, 1, SDL_GAMEPAD_BUTTON_WEST, 0), 1);
    ASSERT_EQ(tui_psx_pad_binds_remember(ini.c_str(), "abc", "Pad", 40), 1);
    char out[32];
    tui_psx_pad_binds_label(ini.c_str(), "abc", 6, out, sizeof out);
    EXPECT_STREQ(out, "x");
    EXPECT_EQ(tui_psx_pad_binds_deadzone(ini.c_str(), "abc"), 40);
    EXPECT_EQ(tui_psx_pad_binds_known_count(ini.c_str()), 1);
    EXPECT_NE(read_text(ini).find("\ncross     = x\n"), std::string::npos);
    // The pad binds have their own release call, which TearDown does not make.
    tui_pad_binds_release_all();
}

// For every scancode SDL names, the launcher reads its name back and a file
// the launcher writes gives the runtime's reader (config/keybinds.cpp) the
// same primary and alternate codes.
TEST_F(PsxBinds, TheRuntimeReadsEveryKeyTheLauncherWrites)
{
    std::vector<std::pair<int32_t, std::string>> keys;  // code, name as a player would type it
    // Starts at 1 because scancode 0 is SDL's unknown key, the value used here for unbound.
    for (int sc = 1; sc < SDL_SCANCODE_COUNT; sc++) {
        const char *name = SDL_GetScancodeName((SDL_Scancode)sc);
        if (name && *name)
            keys.push_back({sc, bind_key_name(sc)});
    }
    for (int32_t m = 513; m <= 517; m++)
        keys.push_back({m, "Mouse" + std::to_string(m - 512)});
    // Keeps the test from passing on a short or empty list, when the loop below would check little
    // or nothing.
    ASSERT_GT(keys.size(), 250u);
    const char *const kNames[24] = {"up", "down", "left", "right", "triangle", "circle", "cross", "square",
                                    "l1", "l2", "r1", "r2", "l3", "r3", "start", "select",
                                    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
    size_t next = 0;
    std::string written;
    // One file holds 5 players x 24 inputs x 2 slots = 240 keys, so more than 250 keys take at
    // least two rounds. Slots left over in the last round are written as "None".
    while (next < keys.size()) {
        int32_t expected[5][24][2] = {};
        std::string text;
        for (int p = 0; p < 5; p++) {
            text += "[player" + std::to_string(p + 1) + "]\n";
            for (int i = 0; i < 24; i++) {
                text += std::string(kNames[i]) + " = ";
                for (int slot = 0; slot < 2; slot++) {
                    const bool have = next < keys.size();
                    // The code is taken before the next line advances the index, so that code and
                    // name come from the same entry.
                    expected[p][i][slot] = have ? keys[next].first : 0;
                    text += (slot ? ", " : "") + (have ? keys[next++].second : std::string("None"));
                }
                text += "\n";
            }
        }
        write_text(file(), text);
        tui_psx_binds_init(file().c_str());
        // From here the file holds the launcher's own spelling instead of the typed text. The
        // runtime reads that, and the init after it makes the launcher load it again, so get()
        // checks the round trip and not what was left in memory.
        ASSERT_EQ(psx_kb_write_ini(file().c_str()), 1);
        written += read_text(file());
        psx_keybinds_init((cwd_.dir() / "").c_str());
        tui_psx_binds_init(file().c_str());
        for (int p = 0; p < 5; p++) {
            bool primaries_unbound = true;  // such a player reads back the defaults
            for (int i = 0; i < 24; i++)
                primaries_unbound = primaries_unbound && expected[p][i][0] == 0;
            for (int i = 0; i < 24; i++) {
                int runtime_index = -1;
                for (int k = 0; k < psx_keybinds_button_count(); k++)
                    if (std::strcmp(kNames[i], psx_keybinds_button_name(k)) == 0)
                        runtime_index = k;
                ASSERT_GE(runtime_index, 0) << kNames[i];
                SCOPED_TRACE(testing::Message() << "player " << p << " " << kNames[i] << ": " << expected[p][i][0]
                                                << ", " << expected[p][i][1]);
                // Keys are dealt out in order, so a player without primaries appears only once the
                // keys have run out. Both readers then supply defaults, which differ from the
                // expected zeros; the alternates stay 0 and are still compared.
                if (!primaries_unbound) {
                    EXPECT_EQ(psx_keybinds_get_button(p + 1, runtime_index), expected[p][i][0]);
                    EXPECT_EQ(get(p, i, 0), expected[p][i][0]);
                }
                EXPECT_EQ(psx_keybinds_get_button_alt(p + 1, runtime_index), expected[p][i][1]);
                EXPECT_EQ(get(p, i, 1), expected[p][i][1]);
            }
        }
    }
    // A comma separates the two slots of a line, so the comma key has to be written as a word to
    // be read back.
    for (const char *word : {" Comma", " Keypad Comma", " Hash", " Keypad Hash", " Semicolon", " Return2"})
        EXPECT_NE(written.find(word), std::string::npos) << word;
    psx_keybinds_reset();
}

}  // namespace
