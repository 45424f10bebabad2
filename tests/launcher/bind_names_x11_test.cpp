// Key names in the binding files: the runtime's table is SDL's names, and
// while SDL's X11 keyboard runs (its start renames scancodes: Application
// becomes "Menu", the name of the Menu key) every key the launcher's stores
// write must still read back as itself in the launcher and in the runtime's
// reader.
#include "launcher/console_binds.h"
#include "launcher/psx_binds.h"

#include "bind_stores_fixture.h"
#include "config/keybinds.h"
#include "config/keybinds_scancodes.h"
#include "platform_fixture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kApplication = 101, kMenu = 118;

// The runtime's own table of key names (config/ keeps it, as it calls no
// SDL) is SDL's: every name SDL gives a scancode is the table's, but for
// 158, which SDL also calls "Return"; and each name reads back as its key.
// A name that does not lead SDL back to its key is one a started keymap
// gave two keys, and is judged by the X11 test below.
TEST(BindNames, TheRuntimesKeyNamesAreSdlsOwn)
{
    int named = 0;
    for (int sc = 1; sc < SDL_SCANCODE_COUNT; sc++) {
        SCOPED_TRACE(sc);
        const char *sdl = SDL_GetScancodeName((SDL_Scancode)sc);
        const char *ours = keybinds_scancode_name(sc);
        if (sc == 158) {
            EXPECT_STREQ(ours, "Return2");
        } else if (sdl == nullptr || sdl[0] == '\0') {
            EXPECT_STREQ(ours, "");
            continue;
        } else if (SDL_GetScancodeFromName(sdl) == (SDL_Scancode)sc) {
            EXPECT_STREQ(ours, sdl);
        }
        EXPECT_EQ(keybinds_scancode_from_name(ours), sc) << ours;
        named++;
    }
    EXPECT_GT(named, 200);
}

class BindNamesUnderX11 : public launcher_test::LauncherWindowTest {
protected:
    void TearDown() override
    {
        tui_psx_binds_unload();
        tui_nes_binds_unload();
        psx_keybinds_reset();
        launcher_test::LauncherWindowTest::TearDown();
    }
    // The keys whose current SDL name does not lead back to them, plus the
    // two that clash under X11.
    static std::vector<int32_t> ambiguous_keys()
    {
        std::vector<int32_t> keys = {kApplication, kMenu};
        for (int sc = 1; sc < SDL_SCANCODE_COUNT; sc++) {
            const char *name = SDL_GetScancodeName((SDL_Scancode)sc);
            if (name && *name && keybinds_scancode_name(sc)[0] && sc != kApplication && sc != kMenu &&
                SDL_GetScancodeFromName(name) != (SDL_Scancode)sc)
                keys.push_back(sc);
        }
        return keys;
    }
    static int runtime_cross()
    {
        for (int k = 0; k < psx_keybinds_button_count(); k++)
            if (std::strcmp(psx_keybinds_button_name(k), "cross") == 0)
                return k;
        return -1;
    }
    void expect_round_trips(const char *when)
    {
        SCOPED_TRACE(when);
        const std::string psx = (cwd_.dir() / "keybinds.ini").string();
        const std::string nes = (cwd_.dir() / "nes.ini").string();
        for (int32_t code : ambiguous_keys()) {
            SCOPED_TRACE(testing::Message() << "scancode " << code << " (SDL: "
                                            << SDL_GetScancodeName((SDL_Scancode)code) << ")");
            ASSERT_EQ(tui_psx_binds_set_slot(psx.c_str(), 0, 6, 0, code), 1);
            tui_psx_binds_init(psx.c_str());
            EXPECT_EQ(tui_psx_binds_get_slot(psx.c_str(), 0, 6, 0), code);
            psx_keybinds_init((cwd_.dir() / "").c_str());
            EXPECT_EQ(psx_keybinds_get_button(1, runtime_cross()), code) << "the runtime reads the same key";
            ASSERT_EQ(tui_nes_binds_set(nes.c_str(), 0, 4, code), 1);
            tui_nes_binds_init(nes.c_str());
            EXPECT_EQ(tui_nes_binds_get(nes.c_str(), 0, 4), code);
        }
    }
    TempCwd cwd_;
};

TEST_F(BindNamesUnderX11, EveryKeyReadsBackAsItselfBeforeAndAfterTheX11KeyboardStarts)
{
    expect_round_trips("SDL's own names");
    ASSERT_TRUE(open());
    if (std::strcmp(SDL_GetScancodeName((SDL_Scancode)kApplication), "Menu") != 0)
        GTEST_SKIP() << "this X keymap does not rename Application, so the clash cannot be shown";
    expect_round_trips("names after SDL's X11 keyboard start");
}

}  // namespace
