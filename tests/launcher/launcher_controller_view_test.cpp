// The Controller view through the item recorder: the sections each player
// sees, the PS1 keyboard and gamepad tables in the pad's column order, the
// map-all walk into keybinds.ini as the runtime reads it, the wait for a
// held button on a virtual SDL gamepad, a chord, the host shortcuts, the
// profile buttons with the rename modal, and the other consoles' Auto Map.
#include "settings_screens_fixture.h"
#include "virtual_gamepad.h"

#include "config/keybinds.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_controller_view.h"
#include "launcher/launcher_pad_labels.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using launcher_test::key_event;
using launcher_test::RecordedItem;
using launcher_test::route_event;
using launcher_test::SettingsScreensTest;

// The tests work the drawn view as a player would: show_view() polls held buttons and draws,
// clicks land on items found by the recorder, and key or pad events go through route_event().
// Results are compared on the screen, in the model and in the ini files. An event changes the
// model at once but the screen with the next frame, which is why frames are run before text is
// checked. The pad list and the runtime's key bindings are global, so TearDown resets them.
const char kViewGuid[] = "03000000de0000001234000001000000";
// The PS1 pad's layout, column by column, as the table and map-all walk it.
const int kOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
// Indexed by input number, not by place in the table: the ninth place of the layout holds input 6,
// which is Cross.
const char *const kPsxNames[24] = {"Up",           "Down",          "Left",          "Right",        "Triangle",
                                   "Circle",       "Cross",         "Square",        "L1",           "L2",
                                   "R1",           "R2",            "L3",            "R3",           "Start",
                                   "Select",       "L-Stick Up",    "L-Stick Down",  "L-Stick Left", "L-Stick Right",
                                   "R-Stick Up",   "R-Stick Down",  "R-Stick Left",  "R-Stick Right"};
// keybinds.ini's names of inputs 0..23.
const char *const kFileNames[24] = {"up",    "down",    "left",    "right",    "triangle", "circle",
                                    "cross", "square",  "l1",      "l2",       "r1",       "r2",
                                    "l3",    "r3",      "start",   "select",   "ls_up",    "ls_down",
                                    "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};

// Strips spaces and tabs at both ends. Text made of blanks alone becomes empty, as there is no
// first character to cut from.
std::string trim(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Adds the PS1 table lookup and a pad assignment to the settings fixture. A test sets info_ and
// files first, then calls build(), then show_view().
class ControllerView : public SettingsScreensTest {
protected:
    void TearDown() override
    {
        // The view keeps state of its own between frames; it is dropped before the base fixture
        // takes the model away.
        launcher_controller_view_reset();
        g_launcher_pad_count = 0;
        psx_keybinds_reset();
        SettingsScreensTest::TearDown();
    }
    // The view as the frame loop draws it: the held d-pad and release poll
    // first.
    void show_view()
    {
        // The poll runs ahead of the drawing, so a release seen in a frame already changes the
        // prompt drawn in that same frame.
        show([this] {
            launcher_capture_poll_dpad(model_.get());
            draw_controller_config_view(model_.get(), theme_);
        });
    }
    // The binding button of PS1 input `index`: the tables are filled row by
    // row, three cells a row.
    const RecordedItem *psx_bind(int index) const
    {
        // Turns an input into its cell. Input 5 is at place 9 of the layout, which is column 9 / 8
        // = 1 and row 9 % 8 = 1, so its button is item 1 * 3 + 1 = 4.
        for (int slot = 0; slot < 24; slot++)
            if (kOrder[slot] == index) {
                const int column = slot / 8, row = slot % 8;
                const auto all = ui_.recorder().find_all("##bind");
                // Null unless the full PS1 table was recorded, because with another number of
                // buttons the position would point at the wrong input.
                return all.size() == 24 ? all[static_cast<size_t>(row * 3 + column)] : nullptr;
            }
        return nullptr;
    }
    void on_pad(int player, uint32_t id)
    {
        // Player counts from 0 here. An id of 0 makes a pad that is remembered but not connected.
        model_->settings.input_source[player] = 2;
        std::snprintf(model_->settings.pad_guid[player], sizeof model_->settings.pad_guid[player], "%s", kViewGuid);
        std::snprintf(model_->pad_name[player], sizeof model_->pad_name[player], "Test Pad");
        model_->pad_instance_id[player] = id;
    }
    static SDL_Event pad_button(uint32_t pad, int button)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
        e.gbutton.which = pad;
        e.gbutton.button = static_cast<Uint8>(button);
        e.gbutton.down = true;
        return e;
    }
};

TEST_F(ControllerView, APsxKeyboardPlayerSeesTheKeyboardTableAndAPadSwitchesItInTheSameFrame)
{
    build();
    // A gamepad remembered in input.ini, not connected now.
    on_pad(1, 0);
    // The doubled percent sign leaves a literal %s in the name, which has to appear on screen as
    // typed and not be read as a format.
    std::snprintf(model_->pad_name[1], sizeof model_->pad_name[1], "Test Pad %%s");
    // This call numbers players from 1, so 2 is the player at index 1 who was just given the pad.
    launcher_binds_save_psx_gamepad(model_.get(), 2);
    // Player 2 is taken off the pad again, which leaves it known through the file alone and free
    // to be offered to player 1.
    launcher_model_set_source(model_.get(), 1, 0, 0, nullptr, nullptr);
    ASSERT_EQ(launcher_binds_psx_known_count(), 1);
    show_view();
    EXPECT_TRUE(ui_.text_has("KEYBOARD BINDINGS - PLAYER 1")) << ui_.text();
    ASSERT_NE(psx_bind(0), nullptr);
    EXPECT_TRUE(ui_.find("Rename Gamepad")->disabled) << "no gamepad identity, no profile";
    EXPECT_TRUE(ui_.find("Delete Gamepad")->disabled);

    ui_.click("##csrc");
    // One gamepad is known, so the opened list has this row to find for it.
    const RecordedItem *pad = ui_.find("##row");
    ASSERT_NE(pad, nullptr) << ui_.text();
    EXPECT_TRUE(ui_.text_has("Test Pad %s")) << ui_.text();
    // The frame of the click already shows the gamepad table.
    press_release_at(pad->centre());
    EXPECT_EQ(model_->settings.input_source[0], 2);
    EXPECT_TRUE(ui_.text_has("GAMEPAD BINDINGS - PLAYER 1")) << ui_.text();
    EXPECT_FALSE(ui_.text_has("KEYBOARD BINDINGS"));
    // The profile buttons are read after one more frame, while the table's heading is required in
    // the frame of the click.
    ui_.frame();
    EXPECT_FALSE(ui_.find("Rename Gamepad")->disabled);
}

// The map-all walk binds the keys pressed in the pad's column order; Save
// Profile writes keybinds.ini, which lists them so and which the runtime's
// reader takes back the same.
TEST_F(ControllerView, PsxKeyboardMapAllFollowsTheColumnsIntoKeybindsIni)
{
    build();
    show_view();
    ui_.click("Map All Bindings");
    std::vector<SDL_Scancode> pressed;
    for (int step = 0; step < 24; step++) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(model_->capturing);
        EXPECT_EQ(model_->capture_index, kOrder[step]);
        // Draws the prompt for the input that the previous key press moved on to.
        ui_.frame();
        // The escaped bytes are the UTF-8 form of a long dash.
        EXPECT_TRUE(ui_.text_has(std::string("Map a key to ") + kPsxNames[kOrder[step]] +
                                 " (Esc cancels) \xE2\x80\x94 Map All"))
            << ui_.text();
        const RecordedItem *cell = psx_bind(kOrder[step]);
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(ui_.text_has("[ [ press a key... ] ]")) << ui_.text();
        // Gives each step its own key, A to X over the 24 steps, so a binding stored under the
        // wrong input shows up.
        const SDL_Scancode key = static_cast<SDL_Scancode>(SDL_SCANCODE_A + step);
        pressed.push_back(key);
        SDL_Event e = key_event(SDL_GetKeyFromScancode(key, SDL_KMOD_NONE, false));
        // Set explicitly, because the file and the runtime are compared by scancode.
        e.key.scancode = key;
        EXPECT_FALSE(route_event(model_.get(), e));
    }
    // The walk ends by itself after the last input; no cancel is sent.
    EXPECT_FALSE(model_->capturing);
    EXPECT_FALSE(model_->map_all);
    ui_.frame();
    ui_.click("Save Profile");
    EXPECT_TRUE(ui_.text_has("Input Profile Saved!")) << ui_.text();

    // [player1] of the file: every input's primary key.
    std::map<std::string, std::string> primary;
    std::istringstream file(bind_test::read_text(path("keybinds.ini")));
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        // Takes the text between the equals sign and the first comma. In \"up = A, B\" these are
        // at 3 and 6, so 6 - 3 - 1 = 2 characters give \" A\", trimmed to A. Without a comma the
        // length becomes huge and substr stops at the end of the line.
        if (!line.empty() && line[0] == '[')
            inside = line == "[player1]";
        else if (inside && line.find('=') != std::string::npos)
            primary[trim(line.substr(0, line.find('=')))] = trim(line.substr(line.find('=') + 1, line.find(',') -
                                                                                              line.find('=') - 1));
    }
    // Loads the saved file through the runtime's own reader, so the check covers more than this
    // test's parsing.
    psx_keybinds_init(path("").c_str());
    for (int step = 0; step < 24; step++) {
        SCOPED_TRACE(kFileNames[kOrder[step]]);
        EXPECT_EQ(primary[kFileNames[kOrder[step]]], SDL_GetScancodeName(pressed[step]))
            << bind_test::read_text(path("keybinds.ini"));
        // The runtime's numbering is not assumed to match the launcher's, so the button is looked
        // up by its name in the file. An unknown name leaves -1 and stops the test.
        int runtime_index = -1;
        for (int k = 0; k < psx_keybinds_button_count(); k++)
            if (std::strcmp(psx_keybinds_button_name(k), kFileNames[kOrder[step]]) == 0)
                runtime_index = k;
        ASSERT_GE(runtime_index, 0);
        // The runtime counts players from 1, the model from 0.
        EXPECT_EQ(psx_keybinds_get_button(1, runtime_index), static_cast<int32_t>(pressed[step]));
    }
}

TEST_F(ControllerView, ARightClickStartsTheAlternateKeyCapture)
{
    build();
    show_view();
    const RecordedItem *cross = psx_bind(6);
    ASSERT_NE(cross, nullptr);
    press_release_at(cross->centre(), ImGuiMouseButton_Right);
    ui_.frames(2);
    ASSERT_TRUE(model_->capturing);
    EXPECT_EQ(model_->capture_index, 6);
    // The flag that sends the next key to the alternate slot; the index is the same as for a
    // primary capture.
    EXPECT_EQ(model_->capture_alt, 1);
    EXPECT_TRUE(ui_.text_has("[ [ press an alt... ] ]")) << ui_.text();
    EXPECT_TRUE(ui_.text_has("Map an alternate key / mouse button to Cross (Esc cancels)")) << ui_.text();
    EXPECT_FALSE(ui_.text_has("\xE2\x80\x94 Map All")) << "no map-all runs";

    // Routed while the alternate capture runs, so K has to land in alt_key_labels.
    SDL_Event e = key_event(SDLK_K);
    route_event(model_.get(), e);
    ui_.move_away();
    hover_long("##bind");
    EXPECT_FALSE(model_->capturing);
    EXPECT_STREQ(model_->alt_key_labels[0][6], "K");
}

// A virtual gamepad: a binding clicked while a button is held waits for
// the pad to be let go, then takes the next press.
class ControllerViewPad : public ControllerView {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then SDL and the device, then one poll that fills the
        // global pad list. show_view() does not look for pads itself, so the list stays as set
        // here.
        ControllerView::SetUp();
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        pad_ = std::make_unique<launcher_test::VirtualGamepad>("View Pad");
        id_ = pad_->id();
        ASSERT_NE(id_, 0u);
        g_launcher_pad_count = launcher_input_poll(g_launcher_pads, LAUNCHER_INPUT_MAX_PADS, 0);
        ASSERT_EQ(g_launcher_pad_count, 1);
    }
    void TearDown() override
    {
        // Undone in the order of use: the launcher's hold on the pad, the device, SDL, and last
        // the fixture, which also empties the global pad count.
        launcher_input_shutdown();
        pad_.reset();
        SDL_Quit();
        ControllerView::TearDown();
    }
    // Moves the virtual button without routing an event, which lets a test hold a button that the
    // capture has not been told about.
    void hold(int button, bool down = true) { pad_->hold(button, down); }
    std::unique_ptr<launcher_test::VirtualGamepad> pad_;
    SDL_JoystickID id_ = 0;
};

TEST_F(ControllerViewPad, AHeldButtonIsWaitedForUntilThePadIsAtRest)
{
    build();
    on_pad(0, id_);
    show_view();
    ASSERT_TRUE(ui_.text_has("GAMEPAD BINDINGS - PLAYER 1")) << ui_.text();
    // Held before the click, so the capture starts on a pad that is not at rest. Otherwise this
    // very button could be bound to Cross by accident.
    hold(SDL_GAMEPAD_BUTTON_SOUTH);
    ui_.click_at(psx_bind(6)->centre());
    ASSERT_TRUE(model_->capturing);
    EXPECT_TRUE(model_->capture_pad);
    EXPECT_TRUE(ui_.text_has("Cross [ [ release button... ] ]")) << ui_.text();
    EXPECT_TRUE(ui_.text_has("Release Button (Esc cancels)")) << ui_.text();
    // Several frames pass to show that the wait ends with the release and not with time.
    ui_.frames(3);
    EXPECT_TRUE(ui_.text_has("[ release button... ]")) << "still held";
    // The held button's own events are not taken while waiting.
    route_event(model_.get(), pad_button(id_, SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_TRUE(model_->capturing);

    hold(SDL_GAMEPAD_BUTTON_SOUTH, false);
    // One frame is enough, since the poll in it sees the release before the prompt is drawn.
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("Cross [ [ press a button... ] ]")) << ui_.text();
    EXPECT_TRUE(ui_.text_has("Map an input to Cross (Esc cancels)")) << ui_.text();
    // State and event agree here, as they would with a real press.
    hold(SDL_GAMEPAD_BUTTON_EAST);
    route_event(model_.get(), pad_button(id_, SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_FALSE(model_->capturing);
    ui_.frame();
    EXPECT_FALSE(ui_.text_has("press a button")) << ui_.text();
    EXPECT_STRNE(model_->pad_labels[0][6], "");

    // A pad at rest: the capture takes the next press at once.
    hold(SDL_GAMEPAD_BUTTON_EAST, false);
    // The frame lets the view see the pad at rest before the next click, so no release prompt may
    // appear.
    ui_.frame();
    ui_.click_at(psx_bind(5)->centre());
    EXPECT_TRUE(ui_.text_has("Circle [ [ press a button... ] ]")) << ui_.text();
}

TEST_F(ControllerViewPad, TwoButtonsHeldForAShortcutReadAsTheirNamesJoined)
{
    build();
    on_pad(0, id_);
    show_view();
    const std::vector<const RecordedItem *> pads = ui_.recorder().find_all("##pad");
    ASSERT_EQ(pads.size(), 4u) << "the PS1 host's four shortcuts";
    EXPECT_TRUE(ui_.text_has("HOST SHORTCUTS")) << ui_.text();
    ui_.click_at(pads[0]->centre());
    // A shortcut capture also sets capturing, so this flag is what tells the binding tables to
    // leave it alone.
    ASSERT_TRUE(model_->assist_capture);
    EXPECT_TRUE(ui_.text_has("[ [ button... ] ]")) << ui_.text();
    EXPECT_TRUE(ui_.text_has("Listening... (Esc cancels)"));
    EXPECT_FALSE(ui_.text_has("Map an input")) << "the binding tables ignore a shortcut's capture";
    hold(SDL_GAMEPAD_BUTTON_SOUTH);
    hold(SDL_GAMEPAD_BUTTON_EAST);
    // One event is enough for the chord: the other button is read from the held state. South and
    // East are buttons 0 and 1, giving 1000 + (1 | 2) = 1003.
    route_event(model_.get(), pad_button(id_, SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_FALSE(model_->capturing);
    EXPECT_EQ(model_->settings.shortcut_pad[0], 1003);
    ui_.frame();
    // The names are joined from the lowest button number up, not in the order of pressing.
    const std::string chord = std::string(settings_pad_button_label(0)) + " + " + settings_pad_button_label(1);
    EXPECT_TRUE(ui_.text_has("[ " + chord + " ]")) << ui_.text();
}

// The PS1 host's shortcuts are keyed from config.ini's [KeyMap]: each row's
// Keyboard cell shows its action's binding (the player's line, else the
// game's default) and a click captures that action as the Settings hotkeys
// do, into the file.
TEST_F(ControllerView, HostShortcutKeysAreTheirKeyMapActionsAndCaptureAsHotkeys)
{
    // The temporary stream closes at the end of this statement, so the file is complete before
    // build() loads it.
    std::ofstream(path("config.ini")) << "[KeyMap]\nTurbo = Shift+Tab\n";
    build();
    show_view();
    // In the order of the rows on screen. The file above sets Turbo alone, so the other three show
    // the defaults.
    const struct {
        const char *shown;
        int hotkey;
    } rows[] = {
        {"F8", LAUNCHER_HOTKEY_REWIND},
        {"F7", LAUNCHER_HOTKEY_SAVE_STATE_MENU},
        {"Shift+Tab", LAUNCHER_HOTKEY_TURBO},
        {"F9", LAUNCHER_HOTKEY_TURBO_TOGGLE},
    };
    ASSERT_EQ(ui_.recorder().find_all("##key").size(), 4u) << "the PS1 host's four shortcuts";
    for (int j = 0; j < 4; j++) {
        SCOPED_TRACE(rows[j].shown);
        // Looked up anew in each round and again after the click, because the cell's text changes
        // with the frame that was drawn.
        const RecordedItem *key = ui_.recorder().find_all("##key")[static_cast<size_t>(j)];
        EXPECT_EQ(key->shown, rows[j].shown);
        ui_.click_at(key->centre());
        EXPECT_TRUE(model_->hotkey_capture);
        EXPECT_EQ(model_->hotkey_index, rows[j].hotkey);
        EXPECT_FALSE(model_->capturing) << "not a capture into the settings record";
        EXPECT_EQ(ui_.recorder().find_all("##key")[static_cast<size_t>(j)]->shown, "[ key... ]");
        EXPECT_TRUE(ui_.text_has("Listening... (Esc cancels)"));
        // Ends this row's capture without binding, so the defaults of the rows still to come are
        // unchanged.
        route_event(model_.get(), key_event(SDLK_ESCAPE));
        EXPECT_FALSE(model_->hotkey_capture);
        ui_.frame();
    }

    // Row 3 is the turbo toggle, which has no line in the file yet; the capture has to add one.
    ui_.click_at(ui_.recorder().find_all("##key")[3]->centre());
    route_event(model_.get(), key_event(SDLK_F10, SDL_KMOD_LCTRL));
    ui_.frame();
    EXPECT_EQ(ui_.recorder().find_all("##key")[3]->shown, "Ctrl+F10");
    std::ifstream in(path("config.ini"));
    // The extra parentheses keep the compiler from reading this line as a function declaration.
    const std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(config.find("TurboToggle = Ctrl+F10"), std::string::npos) << config;
    // The player's own line has to survive the rewriting of the file.
    EXPECT_NE(config.find("Turbo = Shift+Tab"), std::string::npos) << config;
    EXPECT_EQ(model_->settings.shortcut_key[3], 0) << "the record's key is not the game's";
}

TEST_F(ControllerView, OnlyPlayerOneSeesMotionAndTheMouseFollowsTheKeyboard)
{
    // Set before build(), which makes the model from info_.
    info_.gyro_offered = 1;
    info_.mouse_offered = 1;
    build();
    // Source 1 is the keyboard, for both players, so the mouse section is expected for each.
    model_->settings.input_source[0] = 1;
    model_->settings.input_source[1] = 1;
    show_view();
    EXPECT_NE(child("cfg_motion"), nullptr);
    EXPECT_NE(child("cfg_mouse"), nullptr);
    EXPECT_TRUE(ui_.text_has("No gyro controller detected")) << ui_.text();
    // Index 1 is player 2. Still on the keyboard, this player keeps the mouse section and loses
    // motion.
    model_->config_player = 1;
    ui_.frames(2);
    EXPECT_EQ(child("cfg_motion"), nullptr);
    EXPECT_NE(child("cfg_mouse"), nullptr);
    EXPECT_TRUE(ui_.text_has("CONTROLLER - PLAYER 2")) << ui_.text();
    // Switching to a gamepad takes the mouse section away, even with a pad that is not connected.
    on_pad(1, 0);
    ui_.frames(2);
    EXPECT_EQ(child("cfg_mouse"), nullptr);
    EXPECT_EQ(child("cfg_camera"), nullptr);
}

TEST_F(ControllerView, TheRenameModalNeedsANameAndStoresIt)
{
    build();
    // No pad is connected; the remembered identity is enough to enable renaming.
    on_pad(0, 0);
    show_view();
    ui_.click("Rename Gamepad");
    // With both flags ImGui ignores the name and tells whether any popup is open. An id made from
    // the name would depend on the window it was asked in.
    ASSERT_TRUE(ImGui::IsPopupOpen("Rename Gamepad", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_TRUE(ui_.text_has("Display name for this gamepad:")) << ui_.text();
    EXPECT_FALSE(ui_.find("OK")->disabled) << "the current name is copied in";
    ui_.click("##rename_pad");
    // Selects the whole copied name so that the next key empties the field.
    ui_.key(ImGuiKey_A, ImGuiMod_Ctrl);
    ui_.key(ImGuiKey_Backspace);
    ASSERT_NE(ui_.find("OK"), nullptr);
    EXPECT_TRUE(ui_.find("OK")->disabled);
    // Enter is tried as well as the button, since a disabled OK would not by itself stop the key.
    ui_.key(ImGuiKey_Enter);
    EXPECT_TRUE(ImGui::IsPopupOpen("Rename Gamepad", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        << "an empty name is refused";
    // The %s has to come back unchanged, as the name is text and not a format.
    ui_.type_into("##rename_pad", "Couch %s pad");
    EXPECT_FALSE(ImGui::IsPopupOpen("Rename Gamepad", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_STREQ(model_->pad_name[0], "Couch %s pad");
}

TEST_F(ControllerView, OtherConsolesAutoMapOneCapturePerFrame)
{
    // Clears what the fixture had filled in for the PS1, so just the console name remains set.
    info_ = TelvarLauncherCGameInfo{};
    info_.console_name = "SUPER NINTENDO";
    build();
    model_->settings.input_source[0] = 1;
    show_view();
    EXPECT_TRUE(ui_.text_has("INPUT BINDINGS - PLAYER 1")) << ui_.text();
    // Asked of the model, so the test follows the number of buttons this console has.
    const int count = launcher_model_active_button_count(model_.get(), 0);
    ASSERT_EQ(static_cast<int>(ui_.recorder().find_all("##key").size()), count);
    ui_.click("Auto Map All");
    ASSERT_NE(ui_.find("Cancel Auto Map"), nullptr);
    for (int step = 0; step < count; step++) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(model_->capturing);
        EXPECT_EQ(model_->capture_index, step);
        // The prompt counts from 1 while the capture index counts from 0.
        EXPECT_TRUE(ui_.text_has("Auto Map " + std::to_string(step + 1) + "/" + std::to_string(count) + " - press "))
            << ui_.text();
        // A different letter for each step, starting at A.
        route_event(model_.get(), key_event(static_cast<SDL_Keycode>(SDLK_A + step)));
        // Gives the view its turn to start the capture for the next button, which the top of the
        // loop then expects.
        ui_.frame();
    }
    // One frame after the last key, the button has to offer a new run again instead of a cancel.
    ui_.frame();
    EXPECT_FALSE(model_->capturing);
    EXPECT_NE(ui_.find("Auto Map All"), nullptr) << "the sequence ended";
}

}  // namespace
