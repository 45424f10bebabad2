// The modal loops' readings of player 1's inputs on virtual gamepads and a
// keyboard state array: the savestate menu's pad (directions, load, save,
// cancel) with its held-direction repeat, and the rewind strip's held
// levels from the keys, player 1's pad word and player 1's gamepad.
#include "virtual_pad_fixture.h"

#include "frontend/modal_menus.h"
#include "state/rewind_menu.h"

#include <string>

namespace {

class ModalMenuPad : public VirtualPadTest {
protected:
    void TearDown() override
    {
        modal_menus_reset();
        VirtualPadTest::TearDown();
    }
    /* A virtual pad as player 1's gamepad. */
    VirtualPad &player1_pad()
    {
        VirtualPad &pad = attach();
        use_gamepad(0, "auto");
        testing::internal::CaptureStdout(); // the "opened controller" line
        refresh_player_devices();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(g_players[0].gamepad, nullptr);
        return pad;
    }
    /* Holds or lets go of a button, or of the left stick's X axis at x when
    ** button is -1. */
    static void hold(VirtualPad &pad, int button, int16_t x, bool down)
    {
        if (button >= 0)
            press(pad, button, down);
        else
            axis(pad, SDL_GAMEPAD_AXIS_LEFTX, down ? x : 0);
    }
    static SavestateMenuPad read_pad()
    {
        SavestateMenuPad pad;
        savestate_menu_read_pad(&pad);
        return pad;
    }
    static std::string levels(const RewindLoopInputs &in)
    {
        return std::string(in.left ? "L" : "-") + (in.right ? "R" : "-") + (in.confirm ? "C" : "-") +
               (in.cancel ? "X" : "-");
    }
    static std::string rewind_levels(const bool *keys)
    {
        RewindLoopInputs in;
        rewind_loop_read_inputs(keys, &in);
        return levels(in);
    }
};

TEST_F(ModalMenuPad, TheMenuReadsPlayerOnesGamepad)
{
    VirtualPad &pad = player1_pad();
    struct Case {
        const char *what;
        int button; // -1: the left stick's X axis instead
        int16_t x;
        int prev, next, load, save, cancel;
    };
    const Case cases[] = {
        {"D-pad left", SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0, 1, 0, 0, 0, 0},
        {"D-pad up", SDL_GAMEPAD_BUTTON_DPAD_UP, 0, 1, 0, 0, 0, 0},
        {"D-pad right", SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0, 0, 1, 0, 0, 0},
        {"D-pad down", SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0, 0, 1, 0, 0, 0},
        {"stick well left", -1, -16001, 1, 0, 0, 0, 0},
        {"stick a little left", -1, -16000, 0, 0, 0, 0, 0},
        {"stick well right", -1, 16001, 0, 1, 0, 0, 0},
        {"stick a little right", -1, 16000, 0, 0, 0, 0, 0},
        {"South", SDL_GAMEPAD_BUTTON_SOUTH, 0, 0, 0, 1, 0, 0},
        {"West", SDL_GAMEPAD_BUTTON_WEST, 0, 0, 0, 0, 1, 0},
        {"East", SDL_GAMEPAD_BUTTON_EAST, 0, 0, 0, 0, 0, 1},
        {"North", SDL_GAMEPAD_BUTTON_NORTH, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hold(pad, c.button, c.x, true);
        const SavestateMenuPad got = read_pad();
        EXPECT_EQ(got.prev, c.prev);
        EXPECT_EQ(got.next, c.next);
        EXPECT_EQ(got.load, c.load);
        EXPECT_EQ(got.save, c.save);
        EXPECT_EQ(got.cancel, c.cancel);
        hold(pad, c.button, c.x, false);
    }
}

TEST_F(ModalMenuPad, HeldDpadRightMovesAtOnceThenAfterMoreThan159Ms)
{
    VirtualPad &pad = player1_pad();
    savestate_menu_open(0);
    press(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    const uint64_t t0 = 5000;
    const struct {
        uint64_t at_ms;
        int slot;
    } polls[] = {{t0, 1}, {t0 + 80, 1}, {t0 + 159, 1}, {t0 + 160, 2}, {t0 + 300, 2}, {t0 + 321, 3}};
    for (const auto &p : polls) {
        SCOPED_TRACE(p.at_ms - t0);
        const SavestateMenuPad got = read_pad();
        savestate_menu_poll_nav(&got, p.at_ms);
        EXPECT_EQ(savestate_menu_selected_slot(), p.slot);
    }
    press(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
    const SavestateMenuPad released = read_pad();
    savestate_menu_poll_nav(&released, t0 + 1000);
    EXPECT_EQ(savestate_menu_selected_slot(), 3);
    EXPECT_EQ(savestate_menu_is_open(), 1);
}

TEST_F(ModalMenuPad, RewindKeysAreHeldLevels)
{
    struct Case {
        SDL_Scancode key;
        const char *levels;
    };
    const Case cases[] = {
        {SDL_SCANCODE_LEFT, "L---"},      {SDL_SCANCODE_RIGHT, "-R--"},  {SDL_SCANCODE_RETURN, "--C-"},
        {SDL_SCANCODE_SPACE, "--C-"},     {SDL_SCANCODE_Z, "--C-"},      {SDL_SCANCODE_A, "--C-"},
        {SDL_SCANCODE_ESCAPE, "---X"},    {SDL_SCANCODE_BACKSPACE, "---X"}, {SDL_SCANCODE_X, "---X"},
        {SDL_SCANCODE_B, "---X"},         {SDL_SCANCODE_UP, "----"},     {SDL_SCANCODE_K, "----"},
    };
    player_set_device(g_players[0], "none");
    for (const Case &c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        bool keys[SDL_SCANCODE_COUNT] = {};
        keys[c.key] = true;
        EXPECT_EQ(rewind_levels(keys), c.levels);
    }
}

// Player 1's own keys count through the keyboard binds: Left, Right, Cross,
// and Circle, Select or R3 for cancel; only while player 1 is the keyboard.
TEST_F(ModalMenuPad, RewindTakesAKeyboardPlayersBoundKeys)
{
    struct Bind {
        int index; // keybinds input
        SDL_Scancode key;
        const char *levels;
    };
    const Bind binds[] = {
        {2, SDL_SCANCODE_J, "L---"},  // left
        {3, SDL_SCANCODE_L, "-R--"},  // right
        {4, SDL_SCANCODE_K, "--C-"},  // cross
        {5, SDL_SCANCODE_I, "---X"},  // circle
        {15, SDL_SCANCODE_U, "---X"}, // select
        {13, SDL_SCANCODE_O, "---X"}, // r3
        {7, SDL_SCANCODE_P, "----"},  // triangle: nothing
    };
    for (const Bind &b : binds)
        psx_keybinds_set_button(1, b.index, (int32_t)b.key);
    for (const char *device : {"keyboard", "none"}) {
        player_set_device(g_players[0], device);
        const bool keyboard = std::string(device) == "keyboard";
        for (const Bind &b : binds) {
            SCOPED_TRACE(std::string(device) + " " + SDL_GetScancodeName(b.key));
            bool keys[SDL_SCANCODE_COUNT] = {};
            keys[b.key] = true;
            EXPECT_EQ(rewind_levels(keys), keyboard ? b.levels : "----");
        }
    }
}

// A gamepad player 1 counts through its own map as well as by the pad's
// buttons the strip reads directly.
TEST_F(ModalMenuPad, RewindTakesAGamepadPlayersMapAndItsPad)
{
    apply_sources_to_map("left", "leftshoulder");
    apply_sources_to_map("right", "rightshoulder");
    apply_sources_to_map("cross", "y");
    apply_sources_to_map("circle", "leftstick");
    apply_sources_to_map("select", "start");
    apply_sources_to_map("r3", "guide");
    VirtualPad &pad = player1_pad();
    g_players[0].mode = PLAYER_MODE_ANALOG; // the stick's rows press no D-pad bits
    const bool no_keys[SDL_SCANCODE_COUNT] = {};
    struct Case {
        const char *what;
        int button; // -1: the left stick's X axis instead
        int16_t x;
        const char *levels;
    };
    const Case cases[] = {
        // through the player's map
        {"mapped left", SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0, "L---"},
        {"mapped right", SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0, "-R--"},
        {"mapped cross", SDL_GAMEPAD_BUTTON_NORTH, 0, "--C-"},
        {"mapped circle", SDL_GAMEPAD_BUTTON_LEFT_STICK, 0, "---X"},
        {"mapped select", SDL_GAMEPAD_BUTTON_START, 0, "---X"},
        {"mapped r3", SDL_GAMEPAD_BUTTON_GUIDE, 0, "---X"},
        // read from the pad itself, whatever the map says
        {"D-pad left", SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0, "L---"},
        {"D-pad right", SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0, "-R--"},
        {"stick well left", -1, -16001, "L---"},
        {"stick well right", -1, 16001, "-R--"},
        {"stick a little right", -1, 16000, "----"},
        {"South", SDL_GAMEPAD_BUTTON_SOUTH, 0, "--C-"},
        {"East", SDL_GAMEPAD_BUTTON_EAST, 0, "---X"},
        {"Back", SDL_GAMEPAD_BUTTON_BACK, 0, "---X"},
        {"right stick click", SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0, "---X"},
        {"West", SDL_GAMEPAD_BUTTON_WEST, 0, "----"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hold(pad, c.button, c.x, true);
        EXPECT_EQ(rewind_levels(no_keys), c.levels);
        hold(pad, c.button, c.x, false);
    }
}

}  // namespace
