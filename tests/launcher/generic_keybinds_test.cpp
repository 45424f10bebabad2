// The generic two-player keyboard binds file: its text, its reader, the
// path it chooses, the button mask, and failed saves.
#include "launcher/keybinds.h"
#include "launcher/bind_files.h"

#include "bind_stores_fixture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using bind_test::read_text;
using bind_test::write_text;

// Drives the keyboard binds store through its public functions in a temporary working folder and
// compares the file text, the printed lines and the scancodes it answers. The store is global to
// the process: init picks a path and reads or writes the file there, setters change memory only,
// and save writes it out, so each test ends by unloading it. The enumerators number the buttons
// from 0 to 15 in the order of the file's lines, which makes 16 the first index outside the range.
// Bare numbers in the checks are SDL scancodes, such as 27 for X.
enum { A = 0, B, X, Y, L, R, START, SELECT, UP, DOWN, LEFT, RIGHT, L2, R2, L3, R3 };

// Both players have the same defaults, so one block serves for each. It is compared byte for byte,
// including the padding before the equals signs and the blank line at the end.
const char kDefaultBlock[] =
    "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
    "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\n"
    "right   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None\n\n";

class GenericKeybinds : public ::testing::Test {
protected:
    // Runs before cwd_ is destroyed, so the store is dropped while its folder is still there.
    void TearDown() override { telvarui_keybinds_unload(); }
    std::string file() const { return (cwd_.dir() / "keybinds.ini").string(); }
    // A path of some other file in the test folder: keybinds.ini goes beside it.
    std::string beside() const { return (cwd_.dir() / "game.sfc").string(); }
    // GoogleTest makes a new fixture for each test, so no test finds a file left by another.
    TempCwd cwd_;
};

TEST_F(GenericKeybinds, WithoutAFileInitWritesBothPlayersDefaults)
{
    testing::internal::CaptureStdout();
    // The file game.sfc is never created; the store only uses its path to find the folder.
    ASSERT_EQ(telvarui_keybinds_init(beside().c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + file() + "\n");
    const std::string text = read_text(file());
    const std::string blocks = std::string("[player1]\n") + kDefaultBlock + "[player2]\n" + kDefaultBlock;
    // Stops the test when the text is too short; otherwise the subtraction below would wrap around
    // and substr would throw.
    ASSERT_GT(text.size(), blocks.size());
    EXPECT_EQ(text.substr(text.size() - blocks.size()), blocks);
    EXPECT_EQ(text.substr(0, 22), "# Controller Keybinds\n");
    EXPECT_NE(text.find("rebind one if you do.\n\n[player1]\n"), std::string::npos);
}

TEST_F(GenericKeybinds, ReadingChangesOnlyTheNamedButtonsOfPlayerSections)
{
    // The lines mix spaces before a name, missing spaces around the equals sign, upper and lower
    // case, an empty value, an unknown key and an unknown button.
    const std::string text = "; note\n[player1]\n a = Comma\n\n[player3]\nb = F1\n[player2]\nB=None\n"
                             "X = lshift\nY = esc\nstart =\nselect = Mouse1\nup = nonsense\nzz = F2\n";
    write_text(file(), text);
    testing::internal::CaptureStdout();
    ASSERT_EQ(telvarui_keybinds_init(beside().c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + file() + "\n");
    EXPECT_EQ(read_text(file()), text);  // not rewritten
    EXPECT_EQ(telvarui_keybinds_get_button(1, A), 54);
    EXPECT_EQ(telvarui_keybinds_get_button(1, B), 29);  // [player3] ignored
    // The file has no line for this button, so it keeps the default X, 27.
    EXPECT_EQ(telvarui_keybinds_get_button(2, A), 27);
    EXPECT_EQ(telvarui_keybinds_get_button(2, B), 0);
    EXPECT_EQ(telvarui_keybinds_get_button(2, X), 225);
    EXPECT_EQ(telvarui_keybinds_get_button(2, Y), 41);
    // A named button whose value is empty or can't be read ends up unbound at 0; it does not fall
    // back to its default, Return.
    EXPECT_EQ(telvarui_keybinds_get_button(2, START), 0);
    EXPECT_EQ(telvarui_keybinds_get_button(2, SELECT), 0);  // no mouse in this store
    EXPECT_EQ(telvarui_keybinds_get_button(2, UP), 0);
    EXPECT_EQ(telvarui_keybinds_get_button(7, A), 54);  // any player but 2 is the first
    EXPECT_EQ(telvarui_keybinds_get_button(1, 16), 0);

    // Scancode 50 has to survive the trip through its file name "Hash", which the second init
    // below checks.
    telvarui_keybinds_set_button(2, R3, SDL_SCANCODE_NONUSHASH);
    telvarui_keybinds_set_button(2, 16, 4);
    EXPECT_EQ(read_text(file()), text);  // a change waits for the save
    testing::internal::CaptureStdout();
    ASSERT_EQ(telvarui_keybinds_save(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(read_text(file()).find("\nr3      = Hash\n"), std::string::npos);
    EXPECT_NE(read_text(file()).find("[player1]\na       = Comma\n"), std::string::npos);

    // Unloading first makes the values below come from the saved file and not from memory.
    telvarui_keybinds_unload();
    testing::internal::CaptureStdout();
    telvarui_keybinds_init(beside().c_str());
    EXPECT_EQ(telvarui_keybinds_get_button(2, R3), 50);
    EXPECT_EQ(telvarui_keybinds_get_button(1, A), 54);
    telvarui_keybinds_reset_player(2);
    // Player 0 counts as the first player here too: player 1 still had Comma on a, and the saved
    // text shows its defaults again.
    telvarui_keybinds_reset_player(0);
    ASSERT_EQ(telvarui_keybinds_save(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(read_text(file()).find(std::string("[player1]\n") + kDefaultBlock + "[player2]\n" + kDefaultBlock),
              std::string::npos);
}

TEST_F(GenericKeybinds, PathIsBesideTheGivenFileWhenItsFolderLeavesRoom)
{
    // A folder text of exactly `length` characters (its final "/" included).
    auto folder_of = [&](size_t length) {
        std::string folder = cwd_.dir().string() + "/";
        // A slash goes in at every hundredth character, so no folder name grows past the file
        // system's limit for one name, and another at the very end.
        while (folder.size() < length)
            folder += (folder.size() + 1) % 100 == 0 || folder.size() + 1 == length ? '/' : 'd';
        return folder;
    };
    // The last two rows stand on either side of the limit: 498 characters plus the 12 of
    // "keybinds.ini" make 510 and are accepted, while 511 falls back to the bare name in the
    // working folder.
    struct Case {
        std::string given;
        std::string expected;
    } cases[] = {
        {beside(), file()},
        {"game.sfc", "keybinds.ini"},
        {"", "keybinds.ini"},
        {"sub\\game.sfc", "sub\\keybinds.ini"},
        {folder_of(498) + "x", folder_of(498) + "keybinds.ini"},
        {folder_of(499) + "x", "keybinds.ini"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        std::filesystem::path dir = std::filesystem::path(c.expected).parent_path();
        // Where a backslash is not a separator, the "sub\\" row has no parent folder and the whole
        // text is one file name.
        if (!dir.empty())
            std::filesystem::create_directories(dir);
        testing::internal::CaptureStdout();
        telvarui_keybinds_init(c.given.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + c.expected + "\n");
        EXPECT_TRUE(std::filesystem::exists(c.expected));
        // Several rows lead to the same file; left in place, it would make the next init print
        // "Loaded" instead of "Wrote".
        std::filesystem::remove(c.expected);
    }
    testing::internal::CaptureStdout();
    telvarui_keybinds_init(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
}

TEST_F(GenericKeybinds, HeldKeysGiveTheButtonMask)
{
    uint8_t keys[512] = {};
    // No init was called, so the built-in defaults answer here.
    EXPECT_EQ(telvarui_keybinds_read_player(keys, 1), 0u);
    // The array is indexed by scancode: 27 is X, 82 Up, 229 Right Shift and 20 Q. The button a
    // gives 0x8, and up and select give 0x80 and 0x200 between them, together 0x288.
    keys[27] = keys[82] = keys[229] = keys[20] = 1;  // a, up, select, l2 (not reported)
    EXPECT_EQ(telvarui_keybinds_read_player(keys, 1), 0x8u | 0x80u | 0x200u);
    // With a unbound and r moved to X, the same held keys swap 0x8 for 0x1, giving 0x281.
    telvarui_keybinds_set_button(2, A, 0);
    telvarui_keybinds_set_button(2, R, 27);
    EXPECT_EQ(telvarui_keybinds_read_player(keys, 2), 0x1u | 0x80u | 0x200u);
    telvarui_keybinds_set_button(2, B, 600);  // out of the state's range: never read
    EXPECT_EQ(telvarui_keybinds_read_player(keys, 2), 0x1u | 0x80u | 0x200u);
    EXPECT_EQ(telvarui_keybinds_read_player(nullptr, 1), 0u);
    EXPECT_EQ(telvarui_keybinds_button_count(), 16);
    EXPECT_STREQ(telvarui_keybinds_button_name(7), "select");
    EXPECT_STREQ(telvarui_keybinds_button_name(16), "?");
    // The bindings are one flat array: the second player's start TELVARUI_KEYBINDS_BUTTONS entries
    // in, and R is entry 5 of them.
    EXPECT_EQ(telvarui_keybinds_get()[TELVARUI_KEYBINDS_BUTTONS + R], 27);
}

TEST_F(GenericKeybinds, FailedSavesAreReportedAndLeaveTheOldFile)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(telvarui_keybinds_init(beside().c_str()), 1);
    testing::internal::GetCapturedStdout();
    const std::string before = bind_test::sha256_of(file());
    // Memory now differs from the file, so a save that got through would change the hash.
    telvarui_keybinds_set_button(1, A, 4);
    for (bind_test::FailureKind kind : {bind_test::kFileSizeLimit, bind_test::kReadOnlyFolder}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(bind_test::in_failing_child(cwd_.dir(), kind, [&] {
            // The result comes back as one bool from the failing child. Only the first 29
            // characters of the message are compared, which is the fixed part up to the reason.
            return telvarui_keybinds_save() == 0 &&
                   std::strncmp(launcher_binds_write_error(), "Could not save keybinds.ini: ", 29) == 0;
        }));
        EXPECT_EQ(bind_test::sha256_of(file()), before);
    }
}

TEST_F(GenericKeybinds, AFileThatCannotBeReadIsNeverReplaced)
{
    // A folder under the file's name exists but can't be read as a file, unlike a missing file,
    // which init would create.
    std::filesystem::create_directory(file());
    testing::internal::CaptureStdout();
    EXPECT_EQ(telvarui_keybinds_init(beside().c_str()), 1);
    // Init still succeeds with the defaults in memory, but the save is refused and neither call
    // prints a line.
    EXPECT_EQ(telvarui_keybinds_save(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    EXPECT_EQ(telvarui_keybinds_get_button(1, A), 27);
}

}  // namespace
