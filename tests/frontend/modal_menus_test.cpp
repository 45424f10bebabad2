// The savestate menu as the frame step's modal loop runs it, with SDL events
// pushed into the queue and pad polls fed in: slot keys, moves with wrap,
// save and load keys, the opening key's release rule, empty slots, the pad's
// repeat and close, the rewind strip's loop, and the input guard and the
// freeze watchdog's pause around every loop.
#include "osd_capture.h"
#include "sdl_key_event.h"

#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/input_sampling.h"
#include "frontend/modal_menus.h"
#include "state/rewind.h"
#include "state/savestate.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

/* The freeze watchdog's pause switch as the loops set it, in order. */
std::vector<int> g_freeze_paused;

extern "C" {
void __real_freeze_heartbeat_set_paused(int paused);
void __wrap_freeze_heartbeat_set_paused(int paused)
{
    g_freeze_paused.push_back(paused);
    __real_freeze_heartbeat_set_paused(paused);
}
}

namespace {

SDL_Event key(SDL_EventType type, SDL_Keycode code, SDL_Scancode scan)
{
    return sdl_key_event(type, code, scan);
}

SDL_Event down(SDL_Keycode code, SDL_Scancode scan, SDL_Keymod mod = SDL_KMOD_NONE)
{
    return sdl_key_event(SDL_EVENT_KEY_DOWN, code, scan, mod);
}

class SavestateMenuLoop : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
        host_keymap_load(nullptr); // SaveStateMenu on F7
        g_osd_messages.clear();
        g_osd_durations.clear();
        std::string tmpl = (fs::temp_directory_path() / "korvane_menu_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        savestate_configure(root_.c_str(), 0x1234u, 0x80010000u, "openbios", 0x1234u);
        clear_guard();
        g_freeze_paused.clear();
    }
    void TearDown() override
    {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        modal_menus_reset();
        host_osd_reset(); // the messages the loops showed
        psx_savestate_menu_set_state(0, 0);
        psx_rewind_shutdown();
        psx_rewind_set_enabled(0);
        savestate_reset();
        clear_guard();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static void clear_guard() { g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0; }

    static void push(SDL_Event e) { ASSERT_TRUE(SDL_PushEvent(&e)); }
    static void handle(SDL_Event e) { savestate_menu_handle_event(&e); }

    void write_slot(int slot)
    {
        char path[600];
        ASSERT_EQ(savestate_slot_path(slot, path, sizeof path), 1);
        FILE *f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("state", f);
        std::fclose(f);
    }
    static std::string status()
    {
        char text[200];
        savestate_status_json(text, sizeof text);
        return text;
    }
    static std::string queued(const char *op, int slot)
    {
        return std::string("\"pending\":1,\"last_ok\":0,\"last_op\":\"") + op + "\",\"last_slot\":" +
               std::to_string(slot);
    }
    // The guard window the last close armed, relative to its arming.
    static void expect_guard_armed()
    {
        EXPECT_NE(g_savestate_input_guard_max_until, 0u);
        EXPECT_EQ(g_savestate_input_guard_max_until - g_savestate_input_guard_min_until, 610u);
        const uint32_t now = (uint32_t)SDL_GetTicks();
        EXPECT_LE(g_savestate_input_guard_min_until, now + 90);
        EXPECT_GE(g_savestate_input_guard_min_until + 1000, now + 90); // armed within the last second
    }
    fs::path root_;
};

TEST_F(SavestateMenuLoop, NumberRowKeysSelectTheTwelveSlots)
{
    struct Case {
        SDL_Keycode key;
        int slot;
    };
    const Case cases[] = {{SDLK_1, 0}, {SDLK_2, 1}, {SDLK_5, 4},      {SDLK_9, 8},
                          {SDLK_0, 9}, {SDLK_MINUS, 10}, {SDLK_EQUALS, 11}, {SDLK_3, 2}};
    savestate_menu_open(SDLK_F7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        handle(down(c.key, SDL_GetScancodeFromKey(c.key, nullptr)));
        EXPECT_EQ(savestate_menu_selected_slot(), c.slot);
    }
    EXPECT_EQ(savestate_menu_is_open(), 1);
}

TEST_F(SavestateMenuLoop, MovesWrapAroundTheTwelveSlots)
{
    savestate_menu_open(0);
    handle(down(SDLK_LEFT, SDL_SCANCODE_LEFT));
    EXPECT_EQ(savestate_menu_selected_slot(), 11);
    handle(down(SDLK_RIGHT, SDL_SCANCODE_RIGHT));
    EXPECT_EQ(savestate_menu_selected_slot(), 0);
    savestate_menu_move(-25);
    EXPECT_EQ(savestate_menu_selected_slot(), 11);
    savestate_menu_move(+1);
    EXPECT_EQ(savestate_menu_selected_slot(), 0);
}

TEST_F(SavestateMenuLoop, SubmitKeysSaveOrLoadTheSelectedSlotAndClose)
{
    write_slot(2);
    struct Case {
        SDL_Event event;
        const char *op;
    };
    const Case cases[] = {
        {down(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LSHIFT), "save"},
        {down(SDLK_RETURN, SDL_SCANCODE_RETURN), "load"},
        {down(SDLK_SPACE, SDL_SCANCODE_SPACE, SDL_KMOD_RSHIFT), "save"},
        {down(SDLK_S, SDL_SCANCODE_S), "save"},
        {down(SDLK_L, SDL_SCANCODE_L), "load"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        savestate_reset();
        savestate_configure(root_.c_str(), 0x1234u, 0x80010000u, "openbios", 0x1234u);
        clear_guard();
        savestate_menu_open(SDLK_F7);
        push(down(SDLK_3, SDL_SCANCODE_3));
        push(c.event);
        frame_step_modal_menus(); // returns once the request closed the menu
        EXPECT_EQ(savestate_menu_is_open(), 0);
        EXPECT_NE(status().find(queued(c.op, 2)), std::string::npos) << status();
        expect_guard_armed();
    }
}

TEST_F(SavestateMenuLoop, TheOpeningKeyClosesOnlyWhenPressedAgainAfterItsRelease)
{
    savestate_menu_open(SDLK_F7);
    handle(down(SDLK_F7, SDL_SCANCODE_F7)); // still held: ignored
    EXPECT_EQ(savestate_menu_is_open(), 1);
    EXPECT_TRUE(g_osd_messages.empty());
    handle(key(SDL_EVENT_KEY_UP, SDLK_F7, SDL_SCANCODE_F7));
    push(down(SDLK_3, SDL_SCANCODE_3));
    push(down(SDLK_F7, SDL_SCANCODE_F7));
    // The loop says it is open before it reads the first event (the slot
    // "3" selects comes after it).
    testing::internal::CaptureStdout();
    frame_step_modal_menus();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate: menu open (slot 0)\n");
    EXPECT_EQ(savestate_menu_selected_slot(), 2);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    ASSERT_EQ(g_osd_messages.size(), 1u);
    EXPECT_EQ(g_osd_messages[0], "Save states closed");
    EXPECT_EQ(g_osd_durations[0], 800);
    expect_guard_armed();
    EXPECT_EQ(g_freeze_paused, (std::vector<int>{1, 0})); // paused while the loop ran
}

TEST_F(SavestateMenuLoop, LoadingAnEmptySlotSaysSoAndQueuesNothing)
{
    savestate_menu_open(SDLK_F7);
    push(down(SDLK_4, SDL_SCANCODE_4));
    push(down(SDLK_L, SDL_SCANCODE_L));
    push(down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    frame_step_modal_menus();
    EXPECT_EQ(savestate_pending(), 0);
    ASSERT_EQ(g_osd_messages.size(), 2u);
    EXPECT_EQ(g_osd_messages[0], "Slot 4 is empty");
    EXPECT_EQ(g_osd_durations[0], 1200);
    EXPECT_EQ(g_osd_messages[1], "Save states closed");
}

TEST_F(SavestateMenuLoop, BackspaceAndTheBoundActionCloseLikeEscape)
{
    for (SDL_Event e : {down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), down(SDLK_F7, SDL_SCANCODE_F7)}) {
        g_osd_messages.clear();
        clear_guard();
        savestate_menu_open(0); // opened by pad: no key to wait for
        push(e);
        frame_step_modal_menus();
        EXPECT_EQ(savestate_menu_is_open(), 0);
        EXPECT_EQ(g_osd_messages, std::vector<std::string>{"Save states closed"});
        expect_guard_armed();
    }
}

TEST_F(SavestateMenuLoop, AHeldDirectionMovesAtOnceThenAfterMoreThan159Ms)
{
    savestate_menu_open(0);
    SavestateMenuPad pad{};
    pad.next = 1;
    savestate_menu_poll_nav(&pad, 1000);
    EXPECT_EQ(savestate_menu_selected_slot(), 1);
    savestate_menu_poll_nav(&pad, 1100);
    savestate_menu_poll_nav(&pad, 1159);
    EXPECT_EQ(savestate_menu_selected_slot(), 1);
    savestate_menu_poll_nav(&pad, 1160);
    EXPECT_EQ(savestate_menu_selected_slot(), 2);
    // A change of direction moves at once; a release forgets the held one.
    pad = SavestateMenuPad{};
    pad.prev = 1;
    savestate_menu_poll_nav(&pad, 1161);
    EXPECT_EQ(savestate_menu_selected_slot(), 1);
    pad.prev = 0;
    savestate_menu_poll_nav(&pad, 1162);
    pad.prev = 1;
    savestate_menu_poll_nav(&pad, 1163);
    EXPECT_EQ(savestate_menu_selected_slot(), 0);
}

TEST_F(SavestateMenuLoop, PadEastClosesAndTheOpeningBindingCountsOnlyAfterItsRelease)
{
    savestate_menu_open(0);
    SavestateMenuPad pad{};
    pad.toggle = 1; // the binding that opened the menu is still held
    savestate_menu_poll_nav(&pad, 10);
    EXPECT_EQ(savestate_menu_is_open(), 1);
    pad.toggle = 0;
    savestate_menu_poll_nav(&pad, 20);
    pad.toggle = 1; // pressed again: closes like East
    savestate_menu_poll_nav(&pad, 30);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_EQ(g_osd_messages, std::vector<std::string>{"Save states closed"});
    expect_guard_armed();

    g_osd_messages.clear();
    g_osd_durations.clear();
    savestate_menu_open(0);
    pad = SavestateMenuPad{};
    pad.cancel = 1;
    savestate_menu_poll_nav(&pad, 40);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    ASSERT_EQ(g_osd_messages.size(), 1u);
    EXPECT_EQ(g_osd_messages[0], "Save states closed");
    EXPECT_EQ(g_osd_durations[0], 800);
}

TEST_F(SavestateMenuLoop, PadSouthLoadsAndWestSavesEvenWhenTheBindingIsPressedWithThem)
{
    write_slot(0);
    savestate_menu_open(0);
    SavestateMenuPad pad{};
    savestate_menu_poll_nav(&pad, 10); // the binding seen released
    pad.toggle = 1;
    pad.save = 1;
    savestate_menu_poll_nav(&pad, 20);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_NE(status().find(queued("save", 0)), std::string::npos) << status();

    savestate_reset();
    savestate_configure(root_.c_str(), 0x1234u, 0x80010000u, "openbios", 0x1234u);
    savestate_menu_open(0);
    pad = SavestateMenuPad{};
    pad.load = 1;
    savestate_menu_poll_nav(&pad, 30);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_NE(status().find(queued("load", 0)), std::string::npos) << status();
}

// The strip's loop runs while the strip is open: the Rewind key closes it,
// the loop returns with the guard armed and the watchdog running again.
TEST_F(SavestateMenuLoop, TheRewindKeyClosesTheStripAndEndsItsLoop)
{
    psx_rewind_set_enabled(1);
    testing::internal::CaptureStdout(); // the "rewind on" line
    psx_rewind_configure(0x1234u, 0x80010000u);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    ASSERT_EQ(psx_rewind_is_open(), 1);
    push(down(SDLK_F8, SDL_SCANCODE_F8));
    frame_step_modal_menus();
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(g_freeze_paused, (std::vector<int>{1, 0}));
    expect_guard_armed();

    // Neither loop runs, nor pauses anything, while both are closed.
    g_freeze_paused.clear();
    clear_guard();
    frame_step_modal_menus();
    EXPECT_TRUE(g_freeze_paused.empty());
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
}

}  // namespace
