// Host hotkeys from config.ini [KeyMap]: parsing, defaults, exact modifier
// matching and labels.
#include "frontend/host_keymap.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drives the process-wide hotkey table through config files written to a temporary folder, one
// folder per test. A test loads text or the defaults, then asks the table which actions fire, how
// many bindings they hold and how they are labelled. Loads return 0 when a file was read and 1
// when the defaults stand in. Each load replaces the whole table, so the order of loads within a
// test matters, and TearDown loads the defaults again for whatever test follows.
class HostKeymap : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/korvane_keymap_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        host_keymap_load(nullptr);
        // The error_code overload reports a failed removal without throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int load(const std::string &text)
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the next line reads it. Opening also truncates, so a second call
        // replaces the text.
        std::ofstream(dir_ / "config.ini", std::ios::binary) << text;
        return host_keymap_load((dir_ / "config.ini").c_str());
    }
    static std::string label(int action)
    {
        char buf[64];
        // The returned text becomes a std::string before buf goes out of scope.
        return host_keymap_label(action, buf, sizeof buf);
    }
    static bool fires(int action, SDL_Keycode key, SDL_Scancode sc, SDL_Keymod mods)
    {
        // Passes both the key code and the scancode, since either one can make a binding match.
        return host_keymap_match_event(action, (int32_t)key, (int32_t)sc, mods);
    }
    fs::path dir_;
};

TEST_F(HostKeymap, DefaultsMatchExactModifierSets)
{
    // No path and a path to a missing file both end in the defaults.
    EXPECT_EQ(host_keymap_load(nullptr), 1);
    EXPECT_EQ(host_keymap_load((dir_ / "missing.ini").c_str()), 1);
    struct Case {
        SDL_Keycode key;
        SDL_Scancode sc;
        SDL_Keymod mods;
        int only_action;  // -1: none fires
    } cases[] = {
        {SDLK_F, SDL_SCANCODE_F, SDL_KMOD_LCTRL, HOST_ACTION_FULLSCREEN},
        {SDLK_F, SDL_SCANCODE_F, SDL_KMOD_RCTRL, HOST_ACTION_FULLSCREEN},
        {SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE, HOST_ACTION_DISPLAY_PERF},
        {SDLK_F, SDL_SCANCODE_F, SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT, -1},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT, HOST_ACTION_FULLSCREEN},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_RALT, HOST_ACTION_FULLSCREEN},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_NONE, -1},
        {SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_NUM, HOST_ACTION_TURBO},  // lock keys do not count
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, SDL_KMOD_NONE, HOST_ACTION_VOLUME_UP},
        {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, SDL_KMOD_NONE, HOST_ACTION_VOLUME_DOWN},
        {SDLK_F8, SDL_SCANCODE_F8, SDL_KMOD_NONE, HOST_ACTION_REWIND},
        {SDLK_F7, SDL_SCANCODE_F7, SDL_KMOD_NONE, HOST_ACTION_SAVE_STATE_MENU},
        {SDLK_F6, SDL_SCANCODE_F6, SDL_KMOD_NONE, HOST_ACTION_SCANLINES},
        {SDLK_F9, SDL_SCANCODE_F9, SDL_KMOD_NONE, HOST_ACTION_TURBO_TOGGLE},
        // A different layout's key code on the F position still fires by scancode.
        {SDLK_U, SDL_SCANCODE_F, SDL_KMOD_NONE, HOST_ACTION_DISPLAY_PERF},
    };
    // Every case is tried against every action, which also shows that no second action shares the
    // key. F with Ctrl+Shift has only_action -1, which equals no index, so all actions must stay
    // silent.
    for (const Case &c : cases)
        for (int a = 0; a < HOST_ACTION_COUNT; ++a)
            EXPECT_EQ(fires(a, c.key, c.sc, c.mods), a == c.only_action)
                << SDL_GetKeyName(c.key) << " mods " << c.mods << " action " << a;
    // F9 does match an action, as the next line shows, so the refusal here comes from the index
    // one past the last.
    EXPECT_FALSE(host_keymap_match(HOST_ACTION_COUNT, SDLK_F9, 0));
    EXPECT_TRUE(host_keymap_match(HOST_ACTION_TURBO_TOGGLE, SDLK_F9, 0));
    EXPECT_FALSE(host_keymap_match(HOST_ACTION_DISPLAY_PERF, SDLK_U, 0));  // key code only
}

TEST_F(HostKeymap, FileBindingsUnbindingAndLimits)
{
    // Capturing has to start before the load, which is when the warnings are printed.
    testing::internal::CaptureStderr();
    EXPECT_EQ(load("; launcher file\n"
                   "[Other]\n"
                   "Turbo = F1\n"
                   "  [keymap]\n"
                   "Rewind = (unbound)\n"
                   "Fullscreen = Alt+Return, F11\n"
                   "turbo = shift+tab\n"
                   "VolumeUp = F1, F2, F3, F4, F5\n"
                   "VolumeDown = Nokey, F10\n"
                   "DisplayPerf =\n"
                   "Scanlines = F2\n"
                   "Scanlines = F3\n"
                   "no equals here\n"
                   "SomethingElse = F12\n"),
              0);
    // The exact comparison also shows what stays silent: the line without an equals sign, the
    // unknown action name and the fifth VolumeUp key.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "host_keymap: unknown key 'Nokey'\n");

    // "(unbound)" is taken as a word of its own; read as a key name it would have added a second
    // warning.
    EXPECT_EQ(host_keymap_binding_count(HOST_ACTION_REWIND), 0);
    EXPECT_FALSE(fires(HOST_ACTION_REWIND, SDLK_F8, SDL_SCANCODE_F8, SDL_KMOD_NONE));
    EXPECT_EQ(label(HOST_ACTION_REWIND), "");

    EXPECT_EQ(host_keymap_binding_count(HOST_ACTION_FULLSCREEN), 2);
    EXPECT_TRUE(fires(HOST_ACTION_FULLSCREEN, SDLK_F11, SDL_SCANCODE_F11, SDL_KMOD_NONE));
    // Modifiers must match exactly for a plain key too, so an extra Shift stops F11.
    EXPECT_FALSE(fires(HOST_ACTION_FULLSCREEN, SDLK_F11, SDL_SCANCODE_F11, SDL_KMOD_LSHIFT));
    EXPECT_FALSE(fires(HOST_ACTION_FULLSCREEN, SDLK_F, SDL_SCANCODE_F, SDL_KMOD_LCTRL));  // default replaced

    // Shift in the file stands for either side: the right one fires here. The line also shows that
    // action, modifier and key names are read in lower case, under a section header that is
    // indented and in lower case.
    EXPECT_TRUE(fires(HOST_ACTION_TURBO, SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_RSHIFT));
    EXPECT_FALSE(fires(HOST_ACTION_TURBO, SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_NONE));
    EXPECT_FALSE(fires(HOST_ACTION_TURBO, SDLK_F1, SDL_SCANCODE_F1, SDL_KMOD_NONE));  // outside [KeyMap]

    // Five keys are listed and four kept, in file order: F4 still fires, F5 is dropped.
    EXPECT_EQ(host_keymap_binding_count(HOST_ACTION_VOLUME_UP), 4);
    EXPECT_TRUE(fires(HOST_ACTION_VOLUME_UP, SDLK_F4, SDL_SCANCODE_F4, SDL_KMOD_NONE));
    EXPECT_FALSE(fires(HOST_ACTION_VOLUME_UP, SDLK_F5, SDL_SCANCODE_F5, SDL_KMOD_NONE));

    // An unknown name costs only its own item; the rest of the list is still read.
    EXPECT_TRUE(fires(HOST_ACTION_VOLUME_DOWN, SDLK_F10, SDL_SCANCODE_F10, SDL_KMOD_NONE));

    // An empty value unbinds; no default comes back.
    EXPECT_EQ(host_keymap_binding_count(HOST_ACTION_DISPLAY_PERF), 0);
    EXPECT_FALSE(fires(HOST_ACTION_DISPLAY_PERF, SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE));

    // Named twice: only the last line counts.
    EXPECT_FALSE(fires(HOST_ACTION_SCANLINES, SDLK_F2, SDL_SCANCODE_F2, SDL_KMOD_NONE));
    EXPECT_TRUE(fires(HOST_ACTION_SCANLINES, SDLK_F3, SDL_SCANCODE_F3, SDL_KMOD_NONE));

    // Actions the file does not name keep their defaults.
    EXPECT_TRUE(fires(HOST_ACTION_TURBO_TOGGLE, SDLK_F9, SDL_SCANCODE_F9, SDL_KMOD_NONE));
    EXPECT_TRUE(fires(HOST_ACTION_SAVE_STATE_MENU, SDLK_F7, SDL_SCANCODE_F7, SDL_KMOD_NONE));
}

TEST_F(HostKeymap, StartupReadsTheFileBesideTheExecutable)
{
    // Called here for the file it leaves behind; the next load finds that file from the
    // executable's path, and no executable needs to exist there.
    load("[KeyMap]\nTurbo = F1\n");
    std::string argv0 = (dir_ / "korvane").string();
    EXPECT_EQ(host_keymap_load_for_exe(argv0.c_str()), 0);
    EXPECT_TRUE(fires(HOST_ACTION_TURBO, SDLK_F1, SDL_SCANCODE_F1, SDL_KMOD_NONE));
    // A folder named config.ini is no file: the working folder's (none here) or defaults.
    fs::remove(dir_ / "config.ini");
    fs::create_directory(dir_ / "config.ini");
    std::string argv_other = (dir_ / "korvane").string();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // With the working folder moved here, both places searched hold the same folder named
    // config.ini, so neither offers a file.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    int result = host_keymap_load_for_exe(argv_other.c_str());
    // Goes back before the results are checked, so the process does not stay in a folder that
    // TearDown removes.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(result, 1);
    // Tab is back although F1 was bound by the earlier load: falling back to the defaults clears
    // what was there.
    EXPECT_TRUE(fires(HOST_ACTION_TURBO, SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_NONE));
}

TEST_F(HostKeymap, HeldStateUsesScancodesAndModifiers)
{
    host_keymap_load(nullptr);
    // Indexed by scancode, as SDL's own keyboard state is, so it needs SDL_SCANCODE_COUNT entries.
    bool keys[SDL_SCANCODE_COUNT] = {};
    EXPECT_FALSE(host_keymap_down(HOST_ACTION_TURBO, keys, 0));
    keys[SDL_SCANCODE_TAB] = true;
    EXPECT_TRUE(host_keymap_down(HOST_ACTION_TURBO, keys, 0));
    // Tab is still held; the added Alt alone makes the answer false, as exact modifiers count for
    // held keys too.
    EXPECT_FALSE(host_keymap_down(HOST_ACTION_TURBO, keys, SDL_KMOD_LALT));
    EXPECT_FALSE(host_keymap_down(HOST_ACTION_TURBO, nullptr, 0));
    keys[SDL_SCANCODE_RETURN] = true;
    // Tab stays held as well, so other keys being down does not get in the way.
    EXPECT_TRUE(host_keymap_down(HOST_ACTION_FULLSCREEN, keys, SDL_KMOD_RALT));
    EXPECT_FALSE(host_keymap_down(HOST_ACTION_FULLSCREEN, keys, 0));
}

TEST_F(HostKeymap, Labels)
{
    // The modifiers are given in another order than the label shows, and "Keypad +" ends in the
    // character that otherwise joins modifiers to a key. Rewind and SaveStateMenu are left out, so
    // their labels come from the defaults.
    load("[KeyMap]\n"
         "Fullscreen = Shift+Alt+Ctrl+Return\n"
         "Turbo = ,\n"
         "VolumeUp = /\n"
         "VolumeDown = [\n"
         "DisplayPerf = `\n"
         "Scanlines = Keypad +\n"
         "TurboToggle = '\n");
    struct Case {
        int action;
        const char *want;
    } cases[] = {
        {HOST_ACTION_FULLSCREEN, "Ctrl+Alt+Shift+RETURN"},
        {HOST_ACTION_TURBO, ""},  // "," only splits: no item, so unbound
        {HOST_ACTION_VOLUME_UP, "SLASH"},
        {HOST_ACTION_VOLUME_DOWN, "LBRK"},
        {HOST_ACTION_DISPLAY_PERF, "GRAVE"},
        {HOST_ACTION_SCANLINES, "KEYPAD +"},
        {HOST_ACTION_TURBO_TOGGLE, "APOS"},
        {HOST_ACTION_REWIND, "F8"},
        {HOST_ACTION_SAVE_STATE_MENU, "F7"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(label(c.action), c.want) << c.action;
    // Five bytes hold "Ctrl" and its terminator, so the full label "Ctrl+Alt+Shift+RETURN" is cut
    // after four characters.
    char small[5];
    EXPECT_STREQ(host_keymap_label(HOST_ACTION_FULLSCREEN, small, sizeof small), "Ctrl");
    EXPECT_STREQ(host_keymap_label(HOST_ACTION_FULLSCREEN, nullptr, 8), "");
    // small still holds "Ctrl" from the call above, so the empty result is not just the buffer's
    // old content.
    EXPECT_STREQ(host_keymap_label(HOST_ACTION_FULLSCREEN, small, 0), "");
    EXPECT_STREQ(host_keymap_label(HOST_ACTION_COUNT, small, sizeof small), "");
}

// The launcher writes the keys named like separators as words, and Return2
// (which SDL also calls "Return") under the scancode name.
TEST_F(HostKeymap, WordsForSeparatorKeysAndReturn2AreRead)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(load("[KeyMap]\nTurbo = ctrl+COMMA, Keypad Hash, Semicolon, Shift+Hash\nRewind = Alt+Return2\n"
                   "Fullscreen = Keypad Comma\n"),
              0);
    // Silence here means every word was recognised as a key.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host_keymap_binding_count(HOST_ACTION_TURBO), 4);
    // Ctrl belongs to the COMMA item only: Keypad Hash and Semicolon from the same list fire below
    // with no modifier.
    EXPECT_TRUE(fires(HOST_ACTION_TURBO, SDLK_COMMA, SDL_SCANCODE_COMMA, SDL_KMOD_LCTRL));
    EXPECT_TRUE(fires(HOST_ACTION_TURBO, SDLK_KP_HASH, SDL_SCANCODE_KP_HASH, SDL_KMOD_NONE));
    EXPECT_TRUE(fires(HOST_ACTION_TURBO, SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, SDL_KMOD_NONE));
    EXPECT_TRUE(fires(HOST_ACTION_TURBO, SDLK_HASH, SDL_SCANCODE_NONUSHASH, SDL_KMOD_LSHIFT));
    EXPECT_TRUE(fires(HOST_ACTION_REWIND, SDLK_RETURN2, SDL_SCANCODE_RETURN2, SDL_KMOD_RALT));
    // Same modifier as the line above, so only the key differs: Return2 must not be taken for the
    // main Return.
    EXPECT_FALSE(fires(HOST_ACTION_REWIND, SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_RALT));
    EXPECT_TRUE(fires(HOST_ACTION_FULLSCREEN, SDLK_KP_COMMA, SDL_SCANCODE_KP_COMMA, SDL_KMOD_NONE));
}

}  // namespace
