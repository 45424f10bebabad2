// The other console kinds' binding stores: the N64 input.cfg, the Genesis
// settings.ini and the Game Boy runtime_prefs.ini (reading rules, the lines
// each rewrite keeps), and the SNES and N64 pad profile calls.
#include "launcher/console_binds.h"
#include "launcher/console_pad_binds.h"

#include "bind_stores_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using bind_test::read_text;
using bind_test::write_text;

// These are the store's own input indexes, passed straight to the tui_n64_binds calls, so the
// values must follow its order. Valid inputs run from 0 to 17.
enum { N64_A = 0, N64_Z = 2, N64_START = 3, N64_C_UP = 10, N64_STICK_LEFT = 16 };

class ConsoleBinds : public ::testing::Test {
protected:
    // Runs while cwd_ still exists, since members are destroyed after TearDown. Stores left loaded
    // here would carry one test's binds into the next.
    void TearDown() override
    {
        tui_n64_binds_unload();
        tui_genesis_binds_unload();
        tui_gb_binds_unload();
        tui_nes_binds_unload();
        tui_pad_binds_release_all();
    }
    std::string path(const char *name) const { return (cwd_.dir() / name).string(); }
    TempCwd cwd_;
};

// One N64 bind as the store reports it. In the file's words, kind 1 is key, 2 button, 4 axis-, 5
// joybtn and 7 joyaxis-; an empty slot is {0, -1}.
struct Bind {
    int kind, code;
    bool operator==(const Bind &) const = default;
};

Bind n64_get(const std::string &file, int device, int input, int slot)
{
    // Starts as {0, 0}, which differs from the empty slot's {0, -1}, so a getter that wrote
    // nothing cannot pass for an empty slot.
    Bind b{};
    tui_n64_binds_get(file.c_str(), device, input, slot, &b.kind, &b.code);
    return b;
}

// A slot 0 line also clears slot 1. In the second case key 44 is read first and then lost when the
// slot 0 line follows it.
TEST_F(ConsoleBinds, N64SecondSlotCountsOnlyAfterTheFirstSlotsLine)
{
    const std::string cfg = path("input.cfg");
    struct Case {
        const char *text;
        Bind slot0, slot1;
    } cases[] = {
        {"kb.Z.0=key:225\nkb.Z.1=key:44\n", {1, 225}, {1, 44}},
        {"kb.Z.1=key:44\nkb.Z.0=key:225\n", {1, 225}, {0, -1}},
        {"kb.Z.0=key:30\n", {1, 30}, {0, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        write_text(cfg, c.text);
        // The path is the same in each case, so init has to read the file afresh; binds kept from
        // the case before would show up here.
        tui_n64_binds_init(cfg.c_str());
        EXPECT_EQ(n64_get(cfg, 0, N64_Z, 0), c.slot0);
        EXPECT_EQ(n64_get(cfg, 0, N64_Z, 1), c.slot1);
    }
}

TEST_F(ConsoleBinds, N64IgnoresLinesThatAreNotExactlyItsOwn)
{
    const std::string cfg = path("input.cfg");
    // Each line misses the accepted form in one way: name in lower case, unknown device, slot 2,
    // unknown kind word, no slot, comment, extra part. The codes differ, so a failure shows which
    // line got through; 27 is the default that stays when none does.
    write_text(cfg, "kb.a.0=key:30\njoy.A.0=key:31\nkb.A.2=key:32\nkb.A.0=keys:33\nkb.A=key:34\n"
                    "# kb.A.0=key:35\nkb.A.0.extra=key:36\r\n");
    tui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(n64_get(cfg, 0, N64_A, 0), (Bind{1, 27}));
    // A carriage return at the line's end does no harm. An explicit "none" empties the slot,
    // whereas a missing line would leave the default.
    write_text(cfg, "pad.START.0=joyaxis-:3\r\nkb.START.0=none\n");
    tui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(n64_get(cfg, 1, N64_START, 0), (Bind{7, 3}));
    EXPECT_EQ(n64_get(cfg, 0, N64_START, 0), (Bind{0, -1}));
    EXPECT_EQ(n64_get(cfg, 0, N64_START, 1), (Bind{0, -1}));
}

TEST_F(ConsoleBinds, N64EmptiedFirstSlotTakesItsDefaultAgainAfterReload)
{
    const std::string cfg = path("input.cfg");
    tui_n64_binds_init(cfg.c_str());
    // Kind 0 empties the slot in memory, but the rewrite puts no line for it in the file. The next
    // init finds nothing for C_UP and falls back to key 12, so this emptying lasts only until a
    // reload.
    ASSERT_EQ(tui_n64_binds_set(cfg.c_str(), 0, N64_C_UP, 0, 0, -1), 1);
    EXPECT_EQ(n64_get(cfg, 0, N64_C_UP, 0), (Bind{0, -1}));
    EXPECT_EQ(read_text(cfg).find("kb.C_UP."), std::string::npos);
    tui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(n64_get(cfg, 0, N64_C_UP, 0), (Bind{1, 12}));
}

TEST_F(ConsoleBinds, N64RewriteWritesEveryBindAndKeepsForeignLinesInOrder)
{
    const std::string cfg = path("input.cfg");
    // The mouse line looks like a bind, but its device is unknown, so it must be kept as a foreign
    // line like the note and turbo.
    write_text(cfg, "# my note\nturbo=1\nkb.A.0=key:30\nmouse.A.0=key:1\n");
    tui_n64_binds_init(cfg.c_str());
    ASSERT_EQ(tui_n64_binds_set(cfg.c_str(), 1, N64_STICK_LEFT, 0, 4, 0), 1);
    ASSERT_EQ(tui_n64_binds_set(cfg.c_str(), 1, N64_A, 1, 5, 7), 1);
    const std::string text = read_text(cfg);
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the header.
    EXPECT_EQ(text.rfind("# Durnhollow input bindings - managed by the launcher's\n", 0), 0u);
    const size_t note = text.find("# my note\n"), turbo = text.find("turbo=1\n"), mouse = text.find("mouse.A.0=key:1\n");
    ASSERT_NE(note, std::string::npos);
    EXPECT_LT(note, turbo);
    EXPECT_LT(turbo, mouse);
    EXPECT_LT(mouse, text.find("kb.A.0=key:30\n"));
    // The first full line is also the last one with this prefix, so the old line was not kept as a
    // foreign line and written a second time.
    EXPECT_EQ(text.find("kb.A.0=key:30\n"), text.rfind("kb.A.0="));
    EXPECT_NE(text.find("kb.STICK_RIGHT.0=key:7\npad.A.0=button:0\n"), std::string::npos) << "keyboard lines come before pad lines";
    EXPECT_NE(text.find("pad.STICK_LEFT.0=axis-:0\n"), std::string::npos);
    EXPECT_NE(text.find("pad.A.0=button:0\npad.A.1=joybtn:7\n"), std::string::npos);
    // A further rewrite reads back a file that already has the header. The search starts at 1 to
    // skip the header at 0; a second hit would mean it had been kept as a foreign comment.
    tui_n64_binds_set(cfg.c_str(), 0, N64_A, 0, 1, 4);
    EXPECT_EQ(read_text(cfg).find("# Durnhollow", 1), std::string::npos) << "the header is written once";

    tui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(n64_get(cfg, 1, N64_STICK_LEFT, 0), (Bind{4, 0}));
    EXPECT_EQ(n64_get(cfg, 1, N64_A, 1), (Bind{5, 7}));
}

TEST_F(ConsoleBinds, N64ResetRestoresOneDeviceOnly)
{
    const std::string cfg = path("input.cfg");
    tui_n64_binds_set(cfg.c_str(), 0, N64_A, 0, 1, 4);
    tui_n64_binds_set(cfg.c_str(), 1, N64_A, 0, 2, 3);
    ASSERT_EQ(tui_n64_binds_reset_device(cfg.c_str(), 1), 1);
    EXPECT_EQ(n64_get(cfg, 0, N64_A, 0), (Bind{1, 4}));
    // The pad's defaults come back in both slots: button 0 for A, and an axis bind in Z's second
    // slot. The keyboard's key 4 stays.
    EXPECT_EQ(n64_get(cfg, 1, N64_A, 0), (Bind{2, 0}));
    EXPECT_EQ(n64_get(cfg, 1, N64_Z, 1), (Bind{3, 5}));
    // Device 2 and input 18 are each one past the end and are refused with 0.
    EXPECT_EQ(tui_n64_binds_set(cfg.c_str(), 2, N64_A, 0, 1, 4), 0);
    EXPECT_EQ(tui_n64_binds_set(cfg.c_str(), 0, 18, 0, 1, 4), 0);
}

TEST_F(ConsoleBinds, N64LabelsNameEachKindOfBind)
{
    struct Case {
        int kind, code;
        const char *text;
    } cases[] = {
        {1, 44, "Space"}, {1, 0, "Key 0"},          {2, 11, "D-Pad Up"}, {2, 15, "Button"},
        {3, 0, "L-Stick Right"}, {4, 1, "L-Stick Up"}, {4, 5, "RT"},   {3, 6, "Axis+"},
        {5, 3, "Btn 3"},  {6, 2, "Axis 2+"},        {7, 2, "Axis 2-"},   {0, -1, "\u2014"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The "x" makes a call that leaves the buffer alone fail the comparison.
        char out[32] = "x";
        tui_n64_binds_label(c.kind, c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
    char pad_file[128];
    tui_n64_pad_binds_path("/games/n64/input.cfg", pad_file, sizeof pad_file);
    EXPECT_STREQ(pad_file, "/games/n64/input.ini");
}

TEST_F(ConsoleBinds, GenesisAppendsAMissingPlayerSectionAndLeavesTheOtherByteForByte)
{
    const std::string ini = path("settings.ini");
    // The uneven spaces and the trailing remark are deliberate: any reformatting of player 1's
    // section would break the byte comparison below.
    const std::string p1 = "[video]\nscale=2\n\n[input.p1]\n  key.Up =  82 ; mine\nkey.A=29\npad.Mode = none\n";
    write_text(ini, p1);
    tui_genesis_binds_init(ini.c_str());
    EXPECT_EQ(tui_genesis_binds_get_key(ini.c_str(), 0, 4), 29);
    ASSERT_EQ(tui_genesis_binds_set_key(ini.c_str(), 1, 0, 26), 1);
    const std::string text = read_text(ini);
    ASSERT_EQ(text.substr(0, p1.size()), p1);
    const std::string added = text.substr(p1.size());
    EXPECT_EQ(added.rfind("\n[input.p2]\nkey.Up = 26\nkey.Down = 14\n", 0), 0u);
    // A blank line, the section header, 12 key lines and 12 pad lines make 26.
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 26);
    EXPECT_NE(added.find("key.Mode = 56\npad.Up = button:11\n"), std::string::npos);
    // The expected line is 20 characters long with its newline, so this checks that nothing
    // follows it.
    EXPECT_EQ(added.substr(added.size() - 20), "pad.Mode = button:4\n");
}

TEST_F(ConsoleBinds, GenesisReplacesThePlayersLinesInPlaceAndKeepsAxisDirections)
{
    const std::string ini = path("settings.ini");
    // Player 1 has just two of its lines, then a comment and a blank line. The missing ones must
    // go in after the comment and before the blank line, so that they stay within the section.
    write_text(ini, "[input.p1]\nkey.Up = 1\npad.B = axis:3:-\n# note\n\n[input.p2]\nkey.Up = 9\n");
    tui_genesis_binds_init(ini.c_str());
    int kind = 0, code = 0, dir = 0;
    tui_genesis_binds_get_pad(ini.c_str(), 0, 5, &kind, &code, &dir);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(dir, -1);
    // Only the sign of the direction is stored: -20000 is written as "-" and reads back as -1.
    ASSERT_EQ(tui_genesis_binds_set_pad(ini.c_str(), 0, 0, 2, 1, -20000), 1);
    const std::string text = read_text(ini);
    EXPECT_EQ(text.rfind("[input.p1]\nkey.Up = 1\npad.B = axis:3:-\n# note\nkey.Down = 81\n", 0), 0u) << text;
    EXPECT_NE(text.find("pad.Up = axis:1:-\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Mode = button:4\n\n[input.p2]\nkey.Up = 9\n"), std::string::npos) << text;
    tui_genesis_binds_init(ini.c_str());
    tui_genesis_binds_get_pad(ini.c_str(), 0, 0, &kind, &code, &dir);
    EXPECT_EQ(dir, -1);
    EXPECT_EQ(tui_genesis_binds_get_key(ini.c_str(), 1, 0), 9);
    EXPECT_EQ(tui_genesis_binds_set_key(ini.c_str(), 2, 0, 9), 0);
}

TEST_F(ConsoleBinds, GameBoyKeepsOtherKeysAndAppendsMissingActions)
{
    const std::string prefs = path("runtime_prefs.ini");
    // Mixes a carriage return, loose spaces, an emptied action, a section header and a last line
    // without a newline. The rewrite ends each line with a plain newline, tidies its own lines
    // where they stand and appends the missing actions at the very end, even after [x].
    write_text(prefs, "volume=3\r\n  keyboard.a.0 = key:4\nkeyboard.b.0=none\n[x]\npalette=green");
    tui_gb_binds_init(prefs.c_str());
    EXPECT_EQ(tui_gb_binds_get(prefs.c_str(), 4), 4);
    // "none" reads as 0, while an action with no line, such as select at index 7, reads as its
    // default.
    EXPECT_EQ(tui_gb_binds_get(prefs.c_str(), 5), 0);
    EXPECT_EQ(tui_gb_binds_get(prefs.c_str(), 7), 42);
    ASSERT_EQ(tui_gb_binds_set(prefs.c_str(), 6, 44), 1);
    EXPECT_EQ(read_text(prefs), "volume=3\nkeyboard.a.0=key:4\nkeyboard.b.0=none\n[x]\npalette=green\n"
                                "keyboard.up.0=key:82\nkeyboard.down.0=key:81\nkeyboard.left.0=key:80\n"
                                "keyboard.right.0=key:79\nkeyboard.start.0=key:44\nkeyboard.select.0=key:42\n");
    EXPECT_EQ(tui_gb_binds_set(prefs.c_str(), 8, 44), 0);
    ASSERT_EQ(tui_gb_binds_reset(prefs.c_str()), 1);
    EXPECT_NE(read_text(prefs).find("keyboard.start.0=key:40\n"), std::string::npos);
}

TEST_F(ConsoleBinds, NesOldFilesGainOnlyTheCameraKeysTheyLack)
{
    const std::string ini = path("keybinds.ini");
    // Most player keys are missing, yet init adds none of them; it appends the camera keys and
    // leaves the old text as the file's beginning.
    write_text(ini, "[player1]\na = K\n\n[gamepad1]\na = a,b\n");
    tui_nes_binds_init(ini.c_str());
    std::string text = read_text(ini);
    EXPECT_EQ(text.rfind("[player1]\na = K\n\n[gamepad1]\na = a,b\n", 0), 0u) << text;
    EXPECT_NE(text.find("[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
    EXPECT_EQ(tui_nes_binds_get(ini.c_str(), 0, 4), 14);

    write_text(ini, "[camera]\nzoom_in = Q\n");
    tui_nes_binds_init(ini.c_str());
    text = read_text(ini);
    // First and last match agree, so the key already present was not added again with its default.
    EXPECT_EQ(text.find("zoom_in"), text.rfind("zoom_in"));
    EXPECT_NE(text.find("zoom_in = Q\n"), std::string::npos);
    EXPECT_EQ(tui_nes_camera_bind_get(ini.c_str(), 6), 20);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
}

TEST_F(ConsoleBinds, NesLightGunFlagsReadOnlyTrueOneOrYesAsOn)
{
    const std::string ini = path("keybinds.ini");
    // Letter case does not matter, but "on" is not among the accepted words and reads as off.
    struct Case {
        const char *value;
        int on;
    } cases[] = {{"YES", 1}, {"on", 0}, {"1", 1}, {"True", 1}, {"false", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        write_text(ini, std::string("[zapper]\nmouse = ") + c.value + "\n");
        tui_nes_binds_init(ini.c_str());
        int mouse = -1, crosshair = -1;
        tui_nes_zapper_get(ini.c_str(), &mouse, &crosshair);
        EXPECT_EQ(mouse, c.on);
        // The file has no crosshair line, so the default, on, applies.
        EXPECT_EQ(crosshair, 1);
    }
    // A nonzero value counts as on, so 5 is written as "true".
    ASSERT_EQ(tui_nes_zapper_set(ini.c_str(), 0, 5), 1);
    EXPECT_NE(read_text(ini).find("[zapper]\nmouse = false\ncrosshair = true\n"), std::string::npos);
}

TEST_F(ConsoleBinds, NesNewFileHoldsTheRunnersDefaultsAndSetsChangeOneLine)
{
    const std::string ini = path("keybinds.ini");
    tui_nes_binds_init(ini.c_str());
    std::string text = read_text(ini);
    EXPECT_EQ(text.rfind("# NES Controller Keybinds\n", 0), 0u);
    // The backslash after "select = " is the key's name and stands at the end of its line; it
    // neither escapes nor continues anything.
    EXPECT_NE(text.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"),
              std::string::npos);
    EXPECT_NE(text.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\n"),
              std::string::npos);
    EXPECT_NE(text.find("crosshair = true\n\n[camera]\n"), std::string::npos);
    EXPECT_NE(text.find("[gamepad2]\na = a,b\n"), std::string::npos);
    ASSERT_EQ(tui_nes_binds_set(ini.c_str(), 1, 4, 44), 1);
    std::string after = read_text(ini);
    EXPECT_NE(after.find("[player2]\na = Space\n"), std::string::npos);
    // "K" became "Space", 1 character to 5, so growth of exactly 4 shows that no other line
    // changed its length.
    EXPECT_EQ(after.size(), text.size() + 4);
    tui_nes_binds_init(ini.c_str());
    EXPECT_EQ(tui_nes_binds_get(ini.c_str(), 1, 4), 44);
    EXPECT_EQ(tui_nes_binds_set(ini.c_str(), 2, 4, 44), 0);
}

TEST_F(ConsoleBinds, StoresNeverReplaceAFileTheyCouldNotRead)
{
    const std::string cfg = path("input.cfg");
    // A missing file would be created with defaults, but a path that exists and cannot be read
    // must make the set fail, or the rewrite would discard content it never saw.
    std::filesystem::create_directory(cfg);  // exists, but is no regular file
    tui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(tui_n64_binds_set(cfg.c_str(), 0, N64_A, 0, 1, 4), 0);
    EXPECT_TRUE(std::filesystem::is_directory(cfg));
    const std::string ini = path("settings.ini");
    std::filesystem::create_directory(ini);
    // No init comes before this call, so the refusal must also hold when the set is the first use
    // of the path.
    EXPECT_EQ(tui_genesis_binds_set_key(ini.c_str(), 0, 0, 4), 0);
    EXPECT_TRUE(std::filesystem::is_directory(ini));
}

TEST_F(ConsoleBinds, SnesRowsAndOldSourceWordsMapToTheStore)
{
    // The window's row order is not the store's: rows 4 to 9 are shifted up by two, and the last
    // two rows take indexes 5 and 4, in that order.
    const int rows[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
    for (int r = 0; r < 12; r++)
        EXPECT_EQ(tui_snes_pad_binds_index_from_ui(r), rows[r]);
    EXPECT_EQ(tui_snes_pad_binds_index_from_ui(12), -1);
    EXPECT_STREQ(tui_snes_pad_binds_legacy_token("DpadUp"), "dpup");
    EXPECT_STREQ(tui_snes_pad_binds_legacy_token("RB"), "rightshoulder");
    EXPECT_STREQ(tui_snes_pad_binds_legacy_token("l2"), "lefttrigger");
    EXPECT_STREQ(tui_snes_pad_binds_legacy_token("guide"), "guide");
    // An unknown word gives null rather than being passed through, so callers must check before
    // using the result.
    EXPECT_EQ(tui_snes_pad_binds_legacy_token("paddle1"), nullptr);
}

TEST_F(ConsoleBinds, SnesAndN64ProfilesUseTheirOwnDescriptions)
{
    const std::string snes = path("snes_input.ini"), n64 = path("n64_input.ini");
    char label[32];
    // Neither file exists yet, so both descriptions come from each console's defaults. Asking for
    // them saves no profile: the SNES count is still 0 at the end.
    tui_snes_pad_binds_label(snes.c_str(), "03000000aa", 4, label, sizeof label);
    EXPECT_STREQ(label, "back");
    tui_n64_pad_binds_source(n64.c_str(), "03000000aa", 2, label, sizeof label);
    EXPECT_STREQ(label, "lefttrigger+");
    ASSERT_EQ(tui_n64_pad_binds_save_profile(n64.c_str(), "03000000aa", "Pad", 0, 40), 1);
    EXPECT_EQ(tui_n64_pad_binds_deadzone(n64.c_str(), "03000000aa"), 40);
    EXPECT_EQ(tui_n64_pad_binds_known_count(n64.c_str()), 1);
    EXPECT_EQ(tui_snes_pad_binds_known_count(snes.c_str()), 0);
    EXPECT_NE(read_text(n64).find("; dremsk input mapping."), std::string::npos);
}

}  // namespace
