// keybinds.ini: path, default file, parsing rules, queries and rebinding.
#include "config/keybinds.h"

#include "frontend/host_mouse.h"
#include "temp_dir.h"

#include <array>
#include <sys/stat.h>

namespace {

// Drives one process-wide table of key bindings through its public calls. psx_keybinds_init turns
// a start word into the path of keybinds.ini, then reads that file or creates it with defaults;
// the queries combine the table with a key array and the host mouse buttons. Rebinding changes the
// table in memory, and a save writes it to the path from init, so init comes first. Players count
// from 1 in these calls. A binding is a number: 0 is unbound, keys lie below 512, and Mouse1 to
// Mouse5 are 513 to 517.
class Keybinds : public TempDirTest {
protected:
    // Indexed by key code, true while the key is held: keys[82] is Up. It starts with nothing
    // held.
    std::array<bool, 512> keys{};
    void SetUp() override
    {
        TempDirTest::SetUp();
        psx_keybinds_reset();
    }
    void TearDown() override
    {
        psx_keybinds_reset();
        // Mouse buttons live outside the binding table, so resetting the bindings would leave one
        // held for the next test.
        host_mouse_set_buttons(0);
        TempDirTest::TearDown();
    }
    std::filesystem::path bin() const { return dir_ / "bin"; }
};

// All five players share these defaults, and the arrows serve both the d-pad and the left stick.
// One section is 26 lines: the header, 24 inputs and a blank line. Names are padded to ten
// columns, which the saved-text checks below rely on.
std::string default_player_section(int n)
{
    return "[player" + std::to_string(n) + "]\n"
           "up        = Up\ndown      = Down\nleft      = Left\nright     = Right\n"
           "cross     = X\ncircle    = S\nsquare    = Z\ntriangle  = A\n"
           "l1        = Q\nr1        = W\nl2        = E\nr2        = R\n"
           "l3        = T\nr3        = Y\nstart     = Return\nselect    = Right Shift\n"
           "ls_up     = Up\nls_down   = Down\nls_left   = Left\nls_right  = Right\n"
           "rs_up     = None\nrs_down   = None\nrs_left   = None\nrs_right  = None\n\n";
}

TEST_F(Keybinds, ExecutablePathCreatesTheDefaultFileBesideIt)
{
    std::filesystem::create_directories(bin());
    // The name has no extension, so the path text alone doesn't show whether it is a file or a
    // folder. It exists here as a regular file, and keybinds.ini must land beside it.
    write(bin() / "korvane", "#!/bin/true\n");
    psx_keybinds_init((bin() / "korvane").c_str());
    const std::string text = read(bin() / "keybinds.ini");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("# Korvane Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("# assert the input:  cross = X, Mouse1\n#\n"), std::string::npos);
    EXPECT_NE(text.find("(route a port to \"Keyboard\").\n\n[player1]\n"), std::string::npos);
    std::string sections;
    for (int p = 1; p <= 5; p++)
        sections += default_player_section(p);
    // The comparison runs to the end of the file, so anything written after player 5 would fail it
    // too. The line count then comes to 17 lines of header text plus 130 of sections, 147 in all.
    EXPECT_EQ(text.substr(text.find("[player1]")), sections);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17 + 5 * 26);
}

TEST_F(Keybinds, PathIsDerivedFromTheStartWord)
{
    struct Case {
        std::string argv0;
        std::filesystem::path expected;
    } cases[] = {
        {(dir_ / "tools/").string(), dir_ / "tools/keybinds.ini"},
        {(dir_ / "nofile").string(), dir_ / "nofile/keybinds.ini"},
        {(dir_ / "app.run").string(), dir_ / "keybinds.ini"},
    };
    // The first word ends in a slash and names a folder. "nofile" has no extension and is a real
    // directory by the time init runs, so it is used itself. "app.run" does not exist, but its
    // extension marks it as a file, so its parent is used.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv0);
        std::filesystem::create_directories(c.expected.parent_path());
        psx_keybinds_init(c.argv0.c_str());
        EXPECT_TRUE(std::filesystem::exists(c.expected));
        std::filesystem::remove(c.expected);
    }
}

TEST_F(Keybinds, ParsesKeysAliasesAlternatesAndSections)
{
    std::filesystem::create_directories(bin());
    // Input names match in any case and with spaces around them, but section names need lower
    // case. Lines under "[Player2]" belong to no one: they reach neither player 2 nor the player 1
    // section before them. The same goes for "[player6]", which is out of range, while text after
    // a valid header does no harm.
    write(bin() / "keybinds.ini",
          "; comment\n"
          "cross = Q\n"  // before any section: ignored
          "[player1]\n"
          "  CROSS=X  \n"
          "circle = s, Mouse1\n"
          "square = lshift , rmb\n"
          "start = enter\n"
          "select = nonsense\n"
          "triangle\n"
          "[Player2]\n"
          "cross = F1\n"
          "[player2] trailing text\n"
          "up = Keypad 8\n"
          "[player6]\n"
          "cross = F2\n"
          "[player3]\n"
          "up=None\ndown=None\nleft=None\nright=None\ncross=None\ncircle=None\nsquare=None\n"
          "triangle=None\nl1=None\nr1=None\nl2=None\nr2=None\nl3=None\nr3=None\nstart=None\n"
          "select=None\nls_up=None\nls_down=None\nls_left=None\nls_right=None\nrs_up=None\n"
          "rs_down=None\nrs_left=None\nrs_right=None, F5\n");
    psx_keybinds_init((bin() / "").c_str());
    // Button indexes follow the line order of a default section: 0 is up, 4 cross, 14 start, 16
    // ls_up and 23 rs_right.
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 27);      // X
    EXPECT_EQ(psx_keybinds_get_button(1, 5), 22);      // S
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 513); // Mouse1
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 225);     // lshift
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 6), 515); // rmb
    EXPECT_EQ(psx_keybinds_get_button(1, 14), 40);
    EXPECT_EQ(psx_keybinds_get_button(1, 15), 0);      // unknown name is unbound
    EXPECT_EQ(psx_keybinds_get_button(1, 7), 4);       // no '=': default kept
    EXPECT_EQ(psx_keybinds_get_button(2, 4), 27);      // "[Player2]" ignored
    EXPECT_EQ(psx_keybinds_get_button(2, 0), 96);      // Keypad 8
    // Player 3 bound nothing: primaries back to defaults, alternates as read.
    EXPECT_EQ(psx_keybinds_get_button(3, 0), 82);
    // rs_right has None as its default, so the restored primary is 0 again. The alternate F5
    // beside it survives because the fallback touches primaries alone.
    EXPECT_EQ(psx_keybinds_get_button(3, 23), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(3, 23), 62);
    EXPECT_EQ(psx_keybinds_get_button(4, 4), 27);
}

TEST_F(Keybinds, QueriesReadKeysMouseAndSticks)
{
    psx_keybinds_init(dir_.c_str());
    // The pad word is active low: a set bit means released, so with nothing held it is -1, all
    // bits set.
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), -1);
    keys[82] = true;  // Up drives both the d-pad and the left stick
    // Up clears bit 4, which makes the low half 0xFFEF. The mask drops the upper bits of the int
    // before comparing.
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1) & 0xFFFF, 0xFFFF & ~0x0010);
    EXPECT_EQ(psx_keybinds_dpad_active(keys.data(), 1), 1);
    // 0x80 is the centre of an axis. Entry 1 is the left stick's vertical one, where 0 is fully up
    // and 255 fully down; entry 0 must stay centred as neither left nor right is held.
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    psx_keybinds_sticks(keys.data(), 1, sticks);
    EXPECT_EQ(sticks[0], 0x80);
    EXPECT_EQ(sticks[1], 0);
    keys[81] = true;  // up and down together: down wins
    psx_keybinds_sticks(keys.data(), 1, sticks);
    EXPECT_EQ(sticks[1], 255);
    keys.fill(false);

    psx_keybinds_set_button_alt(1, 4, 513);  // cross = X, Mouse1
    // Bit 0 of the host mouse state is Mouse1. No key is held here, so the cross bit 0x4000 can be
    // cleared by the alternate alone; the X key is tried on its own afterwards.
    host_mouse_set_buttons(1u);
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1) & 0x4000, 0);
    host_mouse_set_buttons(0);
    keys[27] = true;
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1) & 0x4000, 0);
    EXPECT_EQ(psx_keybinds_dpad_active(keys.data(), 1), 0);

    // Null keys and players outside 1 to 5 read as a pad with nothing pressed, so a caller needs
    // no separate error path.
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 0), -1);
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 6), -1);
    EXPECT_EQ(psx_keybinds_dpad_active(keys.data(), 6), 0);
    // Nothing is checked after these two calls: a bad player and a null output just have to return
    // without a crash.
    psx_keybinds_sticks(keys.data(), 6, sticks);
    psx_keybinds_sticks(keys.data(), 1, nullptr);
}

TEST_F(Keybinds, RebindingKeepsACodeOnOneInputOfOnePlayer)
{
    psx_keybinds_init(dir_.c_str());
    psx_keybinds_set_button(2, 4, 29);  // Z to cross for player 2
    EXPECT_EQ(psx_keybinds_get_button(2, 4), 29);
    // A code may sit on one input per player, so giving Z to cross unbinds square instead of
    // leaving one key to press both.
    EXPECT_EQ(psx_keybinds_get_button(2, 6), 0);   // square lost Z
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 29);  // player 1 untouched

    psx_keybinds_set_button_alt(2, 5, 29);  // Z as circle's alternate takes it from cross
    EXPECT_EQ(psx_keybinds_get_button(2, 4), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 5), 29);
    psx_keybinds_set_button(2, 7, 29);  // and a primary takes it back from the alternate
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 5), 0);

    psx_keybinds_set_button_alt(9, 3, 44);  // a bad player writes player 1's alternate only
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 3), 44);
    EXPECT_EQ(psx_keybinds_get_button_alt(9, 3), 44);
    // The two getters treat a bad player differently: the alternate one falls back to player 1, as
    // the write did, while the primary one answers 0.
    EXPECT_EQ(psx_keybinds_get_button(9, 3), 0);

    // The reset brings back player 2's Z on square and X on cross. Player 1 keeps the alternate 44
    // set above, which the saved file shows later as Space.
    psx_keybinds_reset_player(2);
    EXPECT_EQ(psx_keybinds_get_button(2, 6), 29);
    EXPECT_EQ(psx_keybinds_get_button(2, 4), 27);
    EXPECT_EQ(psx_keybinds_button_count(), 24);
    EXPECT_STREQ(psx_keybinds_button_name(16), "ls_up");
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    // Index 24 is one past the last input and gives "?" instead of reading beyond the table.
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    // The raw table counts players from 0, unlike the calls above, so [0][14] is player 1's start
    // on Return.
    EXPECT_EQ(psx_keybinds_get()[0][14], 40);

    psx_keybinds_set_button_alt(1, 4, 517);
    psx_keybinds_save();
    const std::string text = read(dir_ / "keybinds.ini");
    EXPECT_NE(text.find("cross     = X, Mouse5\n"), std::string::npos);
    EXPECT_NE(text.find("right     = Right, Space\n"), std::string::npos);
}

TEST_F(Keybinds, UnreadableFileIsNeverReplacedByDefaults)
{
    // A link that loops cannot be opened (ELOOP), even by root; it must survive.
    std::filesystem::create_symlink("keybinds.ini", dir_ / "keybinds.ini");
    psx_keybinds_init(dir_.c_str());
    // Both checks look at the link itself and don't follow it. Defaults written over it would
    // leave a regular file here.
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "keybinds.ini"));
    EXPECT_EQ(std::filesystem::read_symlink(dir_ / "keybinds.ini"), "keybinds.ini");
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 27);

    // Root can read a file whatever its mode, so this part would prove nothing there. The file is
    // unreadable just during init and gets its mode back before the test reads it.
    if (::geteuid() != 0) {
        std::filesystem::create_directories(dir_ / "sub");
        write(dir_ / "sub" / "keybinds.ini", "[player1]\ncross = F1\n");
        ::chmod((dir_ / "sub" / "keybinds.ini").c_str(), 0);
        psx_keybinds_init((dir_ / "sub/").c_str());
        ::chmod((dir_ / "sub" / "keybinds.ini").c_str(), 0600);
        EXPECT_EQ(read(dir_ / "sub" / "keybinds.ini"), "[player1]\ncross = F1\n");
    }
}

TEST_F(Keybinds, AfterAFailedReadEverySaveIsRefusedUntilTheFileIsRead)
{
    // Run as an ordinary user (root reads any file): the player's file
    // cannot be read at start-up, a later rebind and save must not replace
    // it with the defaults; once it reads again, saving works.
    write(dir_ / "keybinds.ini", "[player1]\ncross = F1\n");
    ::chmod((dir_ / "keybinds.ini").c_str(), 0);
    const std::string folder = dir_.string() + "/";
    EXPECT_TRUE(in_child(
        [&] {
            psx_keybinds_init(folder.c_str());
            psx_keybinds_set_button(1, 5, 10);
            // The second attempt shows that a refused save doesn't lift the block by itself.
            bool refused = !psx_keybinds_save() && !psx_keybinds_save();
            ::chmod((dir_ / "keybinds.ini").c_str(), 0600);
            refused = refused && !psx_keybinds_save();  // readable now, but not read yet
            psx_keybinds_init(folder.c_str());
            const bool read_back = psx_keybinds_get_button(1, 4) == 58;  // F1
            return refused && read_back && psx_keybinds_save();
        },
        true));
    ::chmod((dir_ / "keybinds.ini").c_str(), 0600);
    // The padding is the proof: the test wrote "cross = F1" with single spaces, so five spaces
    // before the '=' mean that the final save rewrote the file and kept the player's key.
    EXPECT_NE(read(dir_ / "keybinds.ini").find("cross     = F1\n"), std::string::npos);
}

TEST_F(Keybinds, AFifoIsReportedNotWaitedOnAndNeverReplaced)
{
    ASSERT_EQ(::mkfifo((dir_ / "keybinds.ini").c_str(), 0600), 0);
    const std::string folder = dir_.string() + "/";
    EXPECT_TRUE(in_child([&] {
        // The capture spans init and save because each reports its own problem: init says why the
        // file can't be read, and save says that the bindings were not kept.
        testing::internal::CaptureStderr();
        psx_keybinds_init(folder.c_str());
        const bool refused = !psx_keybinds_save();
        const std::string err = testing::internal::GetCapturedStderr();
        return refused && err.find("not a regular file") != std::string::npos &&
               err.find("Bindings not saved") != std::string::npos;
    }));
    struct stat st;
    ASSERT_EQ(::lstat((dir_ / "keybinds.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Keybinds, FailedWriteIsReportedAndReturnsFalse)
{
    // A regular file stands where the folder should be, so creating anything below it fails, for
    // root as well, without relying on permissions.
    write(dir_ / "blocker", "x");
    testing::internal::CaptureStderr();
    psx_keybinds_init((dir_ / "blocker/").c_str());  // no file there, and none can be made
    EXPECT_FALSE(psx_keybinds_save());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Keybinds] Bindings not saved: "), std::string::npos) << err;
    EXPECT_NE(err.find("blocker"), std::string::npos) << err;
}

TEST_F(Keybinds, APathLongerThanAThousandBytesIsUsedWhole)
{
    std::filesystem::path deep = dir_;
    // The pieces add up to over 1,200 bytes, each within the usual limit for one name. F1 read
    // back and F2 saved show that loading and saving both use the full path.
    for (int i = 0; i < 6; i++)
        deep /= std::string(200, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    ASSERT_GT(deep.string().size(), 1100u);
    write(deep / "keybinds.ini", "[player1]\ncross = F1\n");
    psx_keybinds_init((deep.string() + "/").c_str());
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 58);
    psx_keybinds_set_button(1, 5, 59);  // F2
    EXPECT_TRUE(psx_keybinds_save());
    EXPECT_NE(read(deep / "keybinds.ini").find("circle    = F2\n"), std::string::npos);
}

}  // namespace

namespace {

// "," splits a value and "#" and ";" start comments in hand-edited files:
// those keys are saved as words, which read back in any case.
TEST_F(Keybinds, KeysNamedLikeSeparatorsAreSavedAsWordsAndReadBack)
{
    psx_keybinds_init(dir_.c_str());
    const struct {
        int index;
        int32_t code;
        const char *word;
    } cases[] = {{4, 54, "Comma"}, {5, 133, "Keypad Comma"}, {6, 50, "Hash"}, {7, 204, "Keypad Hash"},
                 {8, 51, "Semicolon"}, {9, 158, "Return2"}};
    for (const auto &c : cases)
        psx_keybinds_set_button(1, c.index, c.code);
    // Code 54 moves from cross to l2, whose primary stays E. It is therefore looked for in the l2
    // line, and the loop below skips it.
    psx_keybinds_set_button_alt(1, 10, 54);  // taken from cross: primary and alternate stay apart
    ASSERT_TRUE(psx_keybinds_save());
    const std::string text = read(dir_ / "keybinds.ini");
    EXPECT_NE(text.find("l2        = E, Comma\n"), std::string::npos) << text;
    for (const auto &c : cases) {
        if (c.code != 54) {
            // The " = " in front and the newline behind pin the whole value, so "Hash" can't be
            // satisfied by the "Keypad Hash" line.
            EXPECT_NE(text.find(std::string(" = ") + c.word + "\n"), std::string::npos) << c.word;
        }
    }
    // The comma character still splits the value while the word names the key: this line gives 54
    // as primary and 204 as alternate, in lower and upper case.
    write(dir_ / "keybinds.ini", "[player1]\ncross = comma, KEYPAD HASH\ncircle = semicolon\n");
    psx_keybinds_init(dir_.c_str());
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 54);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 204);
    EXPECT_EQ(psx_keybinds_get_button(1, 5), 51);
}

}  // namespace
