// The launcher hotkeys in [KeyMap] of config.ini, the INI key writer, and
// the runtime's reading of every binding the launcher can write.
#include "launcher/launcher_hotkeys.h"
#include "launcher/ini_kv_write.h"
#include "launcher/bind_files.h"

#include "bind_stores_fixture.h"
#include "frontend/host_keymap.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using bind_test::read_text;
using bind_test::write_text;

// Follows a launcher hotkey from captured key to text, to its line in config.ini, and back into
// both the launcher and the runtime. The fixture points the launcher's process-wide paths at a
// config.ini inside its own temporary folder, so a test must go through config() to reach the same
// file. Tests change that file by hand or with launcher_binds_set_hotkey, then reload it with
// launcher_binds_load_hotkeys for the model's texts and host_keymap_load for the runtime's
// bindings. The last test compares the two sides over every usable key.
class Hotkeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        model_ = std::make_unique<LauncherModel>();
        // Every text starts empty, so a text found later was put there by the call under test.
        std::memset(model_.get(), 0, sizeof *model_);
        launcher_binds_set_paths(config().c_str(), nullptr);
    }
    void TearDown() override
    {
        // The paths and the runtime's keymap outlive the fixture object, so both are reset here,
        // before cwd_ is destroyed, or the next test would start with this one's bindings.
        launcher_binds_set_paths(nullptr, nullptr);
        host_keymap_load(nullptr);
    }
    std::string config() const { return (cwd_.dir() / "config.ini").string(); }
    std::string text(int32_t key, uint16_t mods)
    {
        char out[LAUNCHER_HOTKEY_TEXT_BYTES];
        launcher_hotkey_binding_text(key, mods, out, sizeof out);
        return out;
    }
    TempCwd cwd_;
    std::unique_ptr<LauncherModel> model_;
};

// Left and right modifiers share one name and come out as Ctrl, Alt, Shift whatever the order of
// the bits; GUI, Num Lock and Caps Lock are dropped. Comma and hash are spelled as words because
// in the file a comma separates bindings and # starts a comment. Key 0 gives empty text even with
// Ctrl held.
TEST_F(Hotkeys, CapturedKeysGiveModifiersInOneOrder)
{
    struct Case {
        int32_t key;
        uint16_t mods;
        const char *expected;
    } cases[] = {
        {SDLK_F5, SDL_KMOD_LSHIFT | SDL_KMOD_RCTRL, "Ctrl+Shift+F5"},
        {SDLK_F5, SDL_KMOD_RALT | SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT, "Ctrl+Alt+Shift+F5"},
        {SDLK_F5, SDL_KMOD_LGUI | SDL_KMOD_NUM | SDL_KMOD_CAPS, "F5"},
        {SDLK_A, SDL_KMOD_LALT, "Alt+A"},
        {SDLK_COMMA, SDL_KMOD_LCTRL, "Ctrl+Comma"},
        {SDLK_HASH, 0, "Hash"},
        {SDLK_SEMICOLON, SDL_KMOD_SHIFT, "Shift+Semicolon"},
        {SDLK_KP_PLUS, 0, "Keypad +"},
        {0, SDL_KMOD_LCTRL, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(text(c.key, c.mods), c.expected);
    }
    // Index 16 is the last action; 17 and -1, one step outside on either side, give "?".
    EXPECT_STREQ(launcher_hotkey_name(3), "Pause (dimmed)");
    EXPECT_STREQ(launcher_hotkey_name(16), "Fast-forward toggle");
    EXPECT_STREQ(launcher_hotkey_name(17), "?");
    EXPECT_STREQ(launcher_hotkey_name(-1), "?");
}

TEST_F(Hotkeys, CaptureWritesTheKeyMapLineAndShowsIt)
{
    ASSERT_EQ(launcher_binds_set_hotkey(model_.get(), 4, SDLK_F5, SDL_KMOD_LSHIFT | SDL_KMOD_LCTRL), 1);
    EXPECT_EQ(read_text(config()), "[KeyMap]\nTurbo = Ctrl+Shift+F5\n");
    EXPECT_STREQ(model_->hotkey_texts[4], "Ctrl+Shift+F5");
    // Key 0 unbinds. The line stays in the file with an empty value, because with no line at all
    // the loader would bring back Rewind's default, F8.
    ASSERT_EQ(launcher_binds_set_hotkey(model_.get(), 14, 0, 0), 1);
    EXPECT_EQ(read_text(config()), "[KeyMap]\nTurbo = Ctrl+Shift+F5\nRewind = \n");
    EXPECT_STREQ(model_->hotkey_texts[14], "(unbound)");
    ASSERT_EQ(launcher_binds_set_hotkey(model_.get(), 16, SDLK_F10, 0), 1);
    EXPECT_EQ(read_text(config()), "[KeyMap]\nTurbo = Ctrl+Shift+F5\nRewind = \nTurboToggle = F10\n");
    // An index past the last action and a null model are both refused with 0.
    EXPECT_EQ(launcher_binds_set_hotkey(model_.get(), 17, SDLK_A, 0), 0);
    EXPECT_EQ(launcher_binds_set_hotkey(nullptr, 1, SDLK_A, 0), 0);

    launcher_binds_load_hotkeys(model_.get());
    EXPECT_STREQ(model_->hotkey_texts[4], "Ctrl+Shift+F5");
    EXPECT_STREQ(model_->hotkey_texts[14], "");  // an empty value reads as empty
    // No Fullscreen line was written, so this text is the default.
    EXPECT_STREQ(model_->hotkey_texts[0], "Alt+Return");
}

TEST_F(Hotkeys, LoaderAcceptsLooseLinesAndKeepsDefaultsForTheRest)
{
    // Section and key names match in any case and with blanks around them, but only as whole
    // names: Turbo under [Other] and Rewind under [KeyMapX] must not count. Text after # is cut,
    // so "Ctrl+T # fast" reads as Ctrl+T.
    write_text(config(), "[Other]\nTurbo = X\n"
                         "  [keymap]  \r\n"
                         "  turbo=Ctrl+T # fast\r\n"
                         "# Pause = Q\n"
                         "PAUSEDIMMED\t=\tAlt+P\t\n"
                         "Fullscreen = F11, Alt+Return\n"
                         "Reset = A\nReset = B\n"
                         "Unknown = Z\n"
                         "SolarLive = " + std::string(40, 'k') + "\n"
                         "[KeyMapX]\nRewind = X\n");
    launcher_binds_load_hotkeys(model_.get());
    EXPECT_STREQ(model_->hotkey_texts[4], "Ctrl+T");
    // The file's Pause line is commented out, so the default stays.
    EXPECT_STREQ(model_->hotkey_texts[2], "Shift+P");
    EXPECT_STREQ(model_->hotkey_texts[3], "Alt+P");
    EXPECT_STREQ(model_->hotkey_texts[0], "F11, Alt+Return");
    // Reset is given twice, A then B, and the later line wins.
    EXPECT_STREQ(model_->hotkey_texts[1], "B");
    // A value too long for the text is cut, here from 40 characters to 31, and not rejected.
    EXPECT_EQ(std::string(model_->hotkey_texts[13]), std::string(31, 'k'));
    EXPECT_STREQ(model_->hotkey_texts[14], "F8");
    EXPECT_STREQ(model_->hotkey_texts[5], "");

    // Loading from a missing file puts the defaults back and does not keep the earlier texts:
    // Turbo goes from Ctrl+T to Tab.
    launcher_binds_set_paths((cwd_.dir() / "missing.ini").c_str(), nullptr);
    launcher_binds_load_hotkeys(model_.get());
    EXPECT_STREQ(model_->hotkey_texts[4], "Tab");
    launcher_binds_set_paths(nullptr, nullptr);
    EXPECT_STREQ(launcher_binds_config_path(), "config.ini");
    EXPECT_STREQ(launcher_binds_keybinds_path(), "");
}

// The writer replaces the key's active line in the section, or its commented-out line if no active
// one exists. Failing both, it adds a line after the section's last line that is not blank, or a
// new section at the end of the file. The replaced line goes whole, with its indent and trailing
// comment. Output has plain line feeds and no byte-order mark.
TEST_F(Hotkeys, KeyWriterChangesOneLineAndKeepsTheRest)
{
    struct Case {
        const char *name;
        const char *before; /* null: no file */
        // A null value is written as an empty one. Carriage returns and line feeds are dropped
        // from all three strings, so a value cannot start a line or section of its own: the last
        // part of "control characters" ends up as F1[x]y = 1 on one line.
        const char *section, *key, *value;
        const char *after;
    } cases[] = {
        {"missing file", nullptr, "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
        {"empty file", "", "KeyMap", "Turbo", nullptr, "[KeyMap]\nTurbo = \n"},
        {"commented key", "[KeyMap]\n#Turbo = Tab\nPause = P\n", "KeyMap", "Turbo", "F1",
         "[KeyMap]\nTurbo = F1\nPause = P\n"},
        {"active key first", "[keymap]\n# turbo=Q\n  TURBO\t= Tab # old\n", "KeyMap", "Turbo", "F1",
         "[keymap]\n# turbo=Q\nTurbo = F1\n"},
        {"longer key is another key", "[KeyMap]\nTurboToggle = F9\n", "KeyMap", "Turbo", "F1",
         "[KeyMap]\nTurboToggle = F9\nTurbo = F1\n"},
        {"before the blank lines", "[KeyMap]\nPause = P\n\n  \n[Next]\na = 1\n", "KeyMap", "Turbo", "F1",
         "[KeyMap]\nPause = P\nTurbo = F1\n\n  \n[Next]\na = 1\n"},
        {"empty section", "[KeyMap]\n\n[Next]\n", "KeyMap", "Turbo", "F1", "[KeyMap]\nTurbo = F1\n\n[Next]\n"},
        {"same key in another section", "[Other]\nTurbo = X\n", "KeyMap", "Turbo", "F1",
         "[Other]\nTurbo = X\n\n[KeyMap]\nTurbo = F1\n"},
        {"last line empty", "a = 1\n\n", "KeyMap", "Turbo", "F1", "a = 1\n\n[KeyMap]\nTurbo = F1\n"},
        {"no final line feed", "[KeyMap]\nPause = P", "KeyMap", "Turbo", "F1", "[KeyMap]\nPause = P\nTurbo = F1\n"},
        {"windows line ends", "; top\r\n[KeyMap]\r\nPause = P\r\n\r\n[x]\r\nb = 2\r\n", "KeyMap", "Pause", "Q",
         "; top\n[KeyMap]\nPause = Q\n\n[x]\nb = 2\n"},
        {"control characters", "[KeyMap]\n", "Key\nMap", "Tur\rbo", "F1\n[x]\ny = 1",
         "[KeyMap]\nTurbo = F1[x]y = 1\n"},
        {"a key named twice keeps one line", "[KeyMap]\nTurbo = Tab\nPause = P\nturbo = F3\n[x]\nTurbo = 1\n",
         "KeyMap", "Turbo", "F1", "[KeyMap]\nTurbo = F1\nPause = P\n[x]\nTurbo = 1\n"},
        {"a byte-order mark", "\xEF\xBB\xBF[KeyMap]\nTurbo = Tab\n", "KeyMap", "Turbo", "F1", "[KeyMap]\nTurbo = F1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (cwd_.dir() / "kv.ini").string();
        // Cases share one path, so the previous result must go, or a null "before" would not mean
        // a missing file.
        std::filesystem::remove(path);
        if (c.before)
            write_text(path, c.before);
        ASSERT_EQ(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value), 1);
        EXPECT_EQ(read_text(path), c.after);
    }
    // A null path and an empty key are refused.
    EXPECT_EQ(launcher_ini_kv_write(nullptr, "KeyMap", "a", "b"), 0);
    EXPECT_EQ(launcher_ini_kv_write(config().c_str(), "KeyMap", "", "b"), 0);
}

// A hand-edited [KeyMap] that names an action twice: the launcher shows what
// the game will use (the last line), and a hotkey captured in the launcher is
// the one the game reads, whichever line of the action the writer replaced.
TEST_F(Hotkeys, AnActionNamedTwiceShowsWhatTheRuntimeReadsAndACaptureReplacesBoth)
{
    write_text(config(), "\xEF\xBB\xBF[KeyMap]\r\nTurbo = Tab\r\nFullscreen = F11\r\nTurbo = F3 # mine\r\n");
    launcher_binds_load_hotkeys(model_.get());
    host_keymap_load(config().c_str());
    EXPECT_STREQ(model_->hotkey_texts[4], "F3");
    EXPECT_TRUE(host_keymap_match(HOST_ACTION_TURBO, SDLK_F3, 0)) << "the runtime reads the line the launcher shows";
    // The later Turbo line replaces the earlier one; it does not add a second binding.
    EXPECT_FALSE(host_keymap_match(HOST_ACTION_TURBO, SDLK_TAB, 0));
    EXPECT_STREQ(model_->hotkey_texts[0], "F11") << "the first line after the byte-order mark";
    EXPECT_TRUE(host_keymap_match(HOST_ACTION_FULLSCREEN, SDLK_F11, 0));

    ASSERT_EQ(launcher_binds_set_hotkey(model_.get(), 4, SDLK_F5, SDL_KMOD_LCTRL), 1);
    EXPECT_STREQ(model_->hotkey_texts[4], "Ctrl+F5");
    host_keymap_load(config().c_str());
    EXPECT_TRUE(host_keymap_match(HOST_ACTION_TURBO, SDLK_F5, SDL_KMOD_LCTRL)) << read_text(config());
    // Had the writer changed only the first Turbo line, the F3 line after it would still win on
    // this load.
    EXPECT_FALSE(host_keymap_match(HOST_ACTION_TURBO, SDLK_F3, 0)) << read_text(config());
    launcher_binds_load_hotkeys(model_.get());
    EXPECT_STREQ(model_->hotkey_texts[4], "Ctrl+F5");
}

TEST_F(Hotkeys, FailedWritesAreReportedAndLeaveTheOldFile)
{
    write_text(config(), "[KeyMap]\nTurbo = Tab\n");
    const std::string before = bind_test::sha256_of(config());
    for (bind_test::FailureKind kind : {bind_test::kFileSizeLimit, bind_test::kReadOnlyFolder}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(bind_test::in_failing_child(cwd_.dir(), kind, [&] {
            // A failed save returns 0 and sets the status message, yet the model already shows the
            // new F2. The 27 characters compared are the fixed prefix with its final space; the
            // reason that follows is left unchecked.
            bool failed = launcher_binds_set_hotkey(model_.get(), 4, SDLK_F2, 0) == 0;
            return failed && std::strncmp(model_->status_message, "Could not save config.ini: ", 27) == 0 &&
                   std::strcmp(model_->hotkey_texts[4], "F2") == 0;
        }));
        // Equal hashes mean the old file kept its exact bytes, with no partial write.
        EXPECT_EQ(bind_test::sha256_of(config()), before);
    }
    std::filesystem::remove(config());
    // A folder in the file's place is a path that cannot be written as a file. The file has to be
    // removed first, since the folder takes its name.
    std::filesystem::create_directory(config());
    EXPECT_EQ(launcher_ini_kv_write(config().c_str(), "KeyMap", "Turbo", "F1"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(config()));
}

// Whether SDL, in its current state, reads the key's name back as the key.
// With SDL's own keymap every key but Return2 does (the launcher writes that
// one under its scancode name); a live X11 keymap also names Application
// "Menu" like Menu and reads "#" as the 3 key, and no name can tell those
// apart for SDL_GetKeyFromName.
bool sdl_names_uniquely(SDL_Keycode key)
{
    return key == SDLK_RETURN2 || SDL_GetKeyFromName(SDL_GetKeyName(key)) == key;
}

// A hotkey the launcher writes is the binding the runtime reads: every key
// SDL names, with every set of Ctrl, Alt and Shift.
TEST_F(Hotkeys, TheRuntimeReadsEveryBindingTheLauncherWrites)
{
    std::vector<SDL_Keycode> keys;
    for (int sc = 1; sc < SDL_SCANCODE_COUNT; sc++) {
        // Keys come from the current keymap without modifiers, so two scancodes may give the same
        // key; the repeat only tests it again.
        SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)sc, SDL_KMOD_NONE, false);
        const char *name = SDL_GetKeyName(key);
        if (key != SDLK_UNKNOWN && name && *name && sdl_names_uniquely(key))
            keys.push_back(key);
    }
    // Keeps the test from passing on a nearly empty list if the name filter drops too much.
    ASSERT_GT(keys.size(), 200u);
    // The seven actions both sides know.
    const int kHost[] = {HOST_ACTION_FULLSCREEN, HOST_ACTION_TURBO, HOST_ACTION_VOLUME_UP,
                         HOST_ACTION_VOLUME_DOWN, HOST_ACTION_DISPLAY_PERF, HOST_ACTION_REWIND,
                         HOST_ACTION_SAVE_STATE_MENU};
    // One side of each modifier is enough, since the text does not record left or right.
    const uint16_t kCtrl = SDL_KMOD_LCTRL, kAlt = SDL_KMOD_RALT, kShift = SDL_KMOD_LSHIFT;
    // Must stay in the order of kHost: index a picks the same action in both arrays.
    const char *const kKeys[] = {"Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf", "Rewind",
                                 "SaveStateMenu"};
    // Each file binds seven (key, modifiers) pairs, one per action.
    std::vector<std::pair<SDL_Keycode, uint16_t>> pairs;
    // The bits of m choose the modifiers, 1 for Ctrl, 2 for Alt and 4 for Shift, so m = 5 gives
    // Ctrl+Shift.
    for (SDL_Keycode key : keys)
        for (int m = 0; m < 8; m++)
            pairs.push_back({key, (uint16_t)((m & 1 ? kCtrl : 0) | (m & 2 ? kAlt : 0) | (m & 4 ? kShift : 0))});
    // Anything the runtime prints to stderr while loading these files fails the check after the
    // loop.
    testing::internal::CaptureStderr();
    // Seven pairs go in each file and the last may hold fewer: 201 keys would give 1608 pairs,
    // which is 229 full files and one of 5.
    for (size_t next = 0; next < pairs.size(); next += 7) {
        std::string file = "[KeyMap]\n";
        for (size_t a = 0; a < 7 && next + a < pairs.size(); a++)
            file += std::string(kKeys[a]) + " = " + text(pairs[next + a].first, pairs[next + a].second) + "\n";
        write_text(config(), file);
        ASSERT_EQ(host_keymap_load(config().c_str()), 0);
        for (size_t a = 0; a < 7 && next + a < pairs.size(); a++) {
            const auto [key, mods] = pairs[next + a];
            SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << key << " mods 0x" << mods << ": "
                                            << text(key, mods));
            // Exactly one binding shows that no key name was split at a separator or dropped.
            EXPECT_EQ(host_keymap_binding_count(kHost[a]), 1);
            EXPECT_TRUE(host_keymap_match(kHost[a], (int32_t)key, mods));
            // Toggling Shift gives a combination that was not bound, so modifiers have to match
            // exactly.
            EXPECT_FALSE(host_keymap_match(kHost[a], (int32_t)key, mods ^ kShift));
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // And through the launcher's own writer, for the keys named like separators.
    for (SDL_Keycode key : {SDLK_COMMA, SDLK_HASH, SDLK_SEMICOLON, SDLK_KP_COMMA, SDLK_KP_HASH, SDLK_RETURN2}) {
        if (!sdl_names_uniquely(key))
            continue;
        // Index 9 is DisplayPerf. Each pass replaces the line left by the one before, so only the
        // current key is bound to it.
        ASSERT_EQ(launcher_binds_set_hotkey(model_.get(), 9, key, kCtrl), 1);
        host_keymap_load(config().c_str());
        EXPECT_TRUE(host_keymap_match(HOST_ACTION_DISPLAY_PERF, (int32_t)key, kCtrl)) << SDL_GetKeyName(key);
        launcher_binds_load_hotkeys(model_.get());
        EXPECT_EQ(model_->hotkey_texts[9], text(key, kCtrl));
    }
}

}  // namespace
