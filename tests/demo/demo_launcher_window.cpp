// The launcher window of the product's main on a virtual X server, steered
// by the launcher's script driver, reading back what the window drew: the
// programs are korvane-demo and the build without BIOS code (a setup host),
// each with a recorder on the launcher's ImGui context
// (launcher_text_record.cpp), which writes the last frame's text when the
// window closes.
//   - Play with no BIOS the launch could use is refused in the window, with
//     the reason drawn, and the launcher stays open until the script closes
//     it: nothing is booted and no BIOS refusal of the launch is printed;
//   - a settings file set aside and mod packages whose manifests are
//     refused are drawn in the window, and still printed;
//   - korvane-demo's Mods screen lists the packages the product ships;
//   - a terminal interrupt or SIGTERM while the window is open ends the run
//     as closing the window does;
//   - without a dialog program the bezel's picture is chosen in the
//     built-in browser;
//   - the controller screen's host shortcut keys are config.ini's, and a
//     key captured there is the game's after Play.
// Built and registered only with -DKORVANE_DEMO_WINDOW_SMOKE=ON.
#include "wait_for.h"
#include "demo_picture.h"
#include "demo_process.h"
#include "frontend/host_keymap.h"
#include "x_display.h"
#include "x_window_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "x_keyboard.h" // after gtest: X11's macros would break its headers

#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The window is held to 968 x 668 (a 1000 x 700 desktop); Play sits at the
// footer's right end.
const char kClickPlay[] = "click:839,607";
const char kClickMods[] = "click:889,47";
const char kTextFile[] = "launcher.txt";
// The last frame's glyphs: only what the window showed.
const char kShownFile[] = "shown.txt";
// A 1400 x 1000 desktop holds the whole 1100 x 880 window: the Dashboard's
// Browse For Disc and the memory cards' buttons are in view.
const char kTallWindow[] = "ZID_FORCE_USABLE_BOUNDS=1400x1000";
const char kClickBrowseDisc[] = "click:224,624";

std::vector<std::string> launcher_env(const DemoProcess &p, const std::string &script)
{
    return {"DISPLAY=" + korvane_test_x_display(),
            "SDL_AUDIO_DRIVER=dummy",
            "LSAN_OPTIONS=detect_leaks=0",
            "ZID_FORCE_USABLE_BOUNDS=1000x700",
            "ZID_SCRIPT=" + script,
            "KORVANE_TEST_LAUNCHER_TEXT=" + (p.dir() / kTextFile).string(),
            "KORVANE_TEST_LAUNCHER_SHOWN=" + (p.dir() / kShownFile).string()};
}

void write_file(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Waits until the program has made `path` or it has ended; whether the file came.
bool wait_for_file(const DemoProcess &p, const fs::path &path, std::chrono::milliseconds timeout)
{
    wait_for([&] { return fs::exists(path) || ::kill(p.pid(), 0) != 0; }, timeout);
    return fs::exists(path);
}

// Waits until no process `pid` is left (ended, and reaped by its new parent).
bool wait_gone(pid_t pid, std::chrono::milliseconds timeout)
{
    return wait_for([&] { return ::kill(pid, 0) != 0; }, timeout);
}

// Waits until the program's standard error holds `text` or it has ended;
// whether the text came.
bool wait_for_text(const DemoProcess &p, const std::string &text, std::chrono::milliseconds timeout)
{
    const auto said = [&] { return p.err().find(text) != std::string::npos; };
    wait_for([&] { return said() || ::kill(p.pid(), 0) != 0; }, timeout);
    return said();
}

struct RefusedPlayCase {
    const char *name;
    const char *program;
    bool missing_bios_named; // --bios names a file that does not exist
    const char *reason;      // after "BIOS file not found: <path>. " when one is named
};

const RefusedPlayCase kRefusedPlay[] = {
    {"demo_with_a_missing_bios", KORVANE_DEMO_RECORDED, true,
     "Start again with --bios naming the BIOS image this build was compiled from."},
    {"setup_host", KORVANE_SETUP_HOST_RECORDED, false,
     "No game or BIOS code is linked into this build, so it cannot start a game: build it with the generated "
     "units."},
};

void PrintTo(const RefusedPlayCase &c, std::ostream *os)
{
    *os << c.name;
}

class LauncherRefusedPlay : public ::testing::TestWithParam<RefusedPlayCase> {};

TEST_P(LauncherRefusedPlay, PlayIsRefusedInTheWindowWithTheReasonAndTheLauncherStaysOpen)
{
    const RefusedPlayCase &c = GetParam();
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    DemoProcess p(c.program);
    const std::string d = KORVANE_DEMO_DIR;
    const fs::path missing = p.dir() / "bios" / "SCPH1001.BIN";
    std::vector<std::string> args = {"--disc", d + "/demo.cue"};
    std::string reason = c.reason;
    if (c.missing_bios_named) {
        args.insert(args.end(), {"--bios", missing.string()});
        reason = "BIOS file not found: " + missing.string() + ". " + reason;
    }
    // Play is pressed, and the frames after it are drawn before the script
    // closes the window.
    ASSERT_TRUE(p.start(args, launcher_env(p, std::string("wait:10;") + kClickPlay + ";wait:6;quit")));
    ASSERT_EQ(p.wait_exit(180s), 0) << p.out() << p.err();
    const std::string out = p.out(), err = p.err();
    EXPECT_NE(err.find("[tui] Play refused: " + reason + "\n"), std::string::npos) << err;
    EXPECT_NE(out.find("korvane: launcher closed; exiting."), std::string::npos) << out;
    EXPECT_EQ(err.find("korvane: BIOS file not found"), std::string::npos) << "the launch itself was started\n" << err;
    EXPECT_EQ(err.find("no BIOS selected"), std::string::npos) << err;
    EXPECT_EQ(out.find("korvane runtime: executing from PC="), std::string::npos) << out;
    const std::string drawn = p.read(kTextFile);
    EXPECT_NE(drawn.find(reason), std::string::npos) << "the window does not say why\n" << drawn;
    EXPECT_FALSE(fs::exists(p.app_dir() / "settings.toml")) << "a refused Play saved the settings";
}

INSTANTIATE_TEST_SUITE_P(Builds, LauncherRefusedPlay, ::testing::ValuesIn(kRefusedPlay),
                         [](const ::testing::TestParamInfo<RefusedPlayCase> &info) { return info.param.name; });

// Wherever Play is pressed (its button on any view, or its keys: Backspace
// goes to the footer, Return presses), a refusal for the BIOS is shown in
// the window the player sees, not only somewhere a panel would have to be
// scrolled to.
struct RefusedPlayFrom {
    const char *name;
    const char *steps; // before the frames that follow the refusal
};

const RefusedPlayFrom kRefusedPlayFrom[] = {
    {"dashboard_button", "wait:10;click:839,607"},
    {"settings_button", "view:settings;wait:10;click:839,607"},
    {"mods_button", "wait:10;click:889,47;wait:10;click:839,607"},
    {"controller_keys", "view:controller;wait:10;key:backspace;wait:2;key:return"},
};

void PrintTo(const RefusedPlayFrom &c, std::ostream *os)
{
    *os << c.name;
}

class LauncherRefusedPlayFrom : public ::testing::TestWithParam<RefusedPlayFrom> {};

TEST_P(LauncherRefusedPlayFrom, TheReasonIsInView)
{
    const RefusedPlayFrom &c = GetParam();
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    DemoProcess p(KORVANE_DEMO_RECORDED);
    const std::string d = KORVANE_DEMO_DIR;
    const fs::path missing = p.dir() / "bios" / "SCPH1001.BIN";
    const std::string reason = "BIOS file not found: " + missing.string() + ".";
    ASSERT_TRUE(p.start({"--disc", d + "/demo.cue", "--bios", missing.string()},
                        launcher_env(p, std::string(c.steps) + ";wait:6;quit")));
    ASSERT_EQ(p.wait_exit(180s), 0) << p.out() << p.err();
    ASSERT_NE(p.err().find("[tui] Play refused: " + reason), std::string::npos) << "Play was not pressed\n" << p.err();
    // Glyph runs break where a wrapped line ends: the reason's first words.
    const std::string shown = p.read(kShownFile);
    EXPECT_NE(shown.find("BIOS file not found:"), std::string::npos) << "the reason is out of view\n" << shown;
}

INSTANTIATE_TEST_SUITE_P(Views, LauncherRefusedPlayFrom, ::testing::ValuesIn(kRefusedPlayFrom),
                         [](const ::testing::TestParamInfo<RefusedPlayFrom> &info) { return info.param.name; });

// A settings.toml that is not TOML is set aside and a manifest that cannot be
// read leaves its package out: both are printed, as before, and drawn in the
// window a player started from a desktop shortcut sees.
TEST(LauncherNotices, ASetAsideSettingsFileAndARefusedModAreShownInTheWindow)
{
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    DemoProcess p(KORVANE_DEMO_RECORDED);
    write_file(p.app_dir() / "settings.toml", "[video\nrenderer = \"software\"\n");
    const fs::path manifest = p.app_dir() / "mods" / "installed" / "demo.broken" / "1.0.0" / "manifest.toml";
    write_file(manifest, "id = \"demo.broken\"\nversion = \n");
    const std::string d = KORVANE_DEMO_DIR;
    ASSERT_TRUE(p.start({"--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin"}, launcher_env(p, "wait:6;quit")));
    ASSERT_EQ(p.wait_exit(180s), 0) << p.out() << p.err();
    const std::string err = p.err(), drawn = p.read(kTextFile);

    const std::string settings = "Settings file ignored: settings.toml has a TOML syntax error";
    EXPECT_NE(err.find(settings), std::string::npos) << err;
    EXPECT_NE(drawn.find(settings), std::string::npos) << drawn;
    EXPECT_NE(drawn.find((p.app_dir() / "settings.toml.bad").string()), std::string::npos)
        << "the window names where the file went\n" << drawn;

    const std::string printed = "korvane: mod manifest ignored: ";
    const size_t at = err.find(printed);
    ASSERT_NE(at, std::string::npos) << err;
    const std::string warning = err.substr(at + printed.size(), err.find('\n', at) - at - printed.size());
    EXPECT_NE(warning.find(manifest.string()), std::string::npos) << warning;
    EXPECT_NE(drawn.find("Mod package ignored: " + warning), std::string::npos) << warning << "\n" << drawn;
}

// A terminal interrupt or SIGTERM while the launcher is open ends the run as
// closing the window does: "launcher closed", exit status 0, and the run
// report written at exit names the signal. Each run waits for the window's
// first present (the boot-timing line) and then for the program's own exit.
struct LauncherSignalCase {
    const char *name;
    int signal;
    const char *origin; // the run report's exit origin
};

const LauncherSignalCase kLauncherSignals[] = {
    {"sigterm", SIGTERM, "signal_sigterm"},
    {"sigint", SIGINT, "signal_sigint"},
};

void PrintTo(const LauncherSignalCase &c, std::ostream *os)
{
    *os << c.name;
}

class LauncherSignal : public ::testing::TestWithParam<LauncherSignalCase> {};

TEST_P(LauncherSignal, EndsTheRunAsClosingTheWindowDoes)
{
    const LauncherSignalCase &c = GetParam();
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    DemoProcess p(KORVANE_DEMO_RECORDED);
    const std::string d = KORVANE_DEMO_DIR;
    std::vector<std::string> env = launcher_env(p, "");
    env.push_back("PSX_LAUNCHER_BOOT_TIMING=1");
    ASSERT_TRUE(p.start({"--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin"}, env));
    ASSERT_TRUE(wait_for_text(p, "tui:first_swap", 180s)) << p.err();
    ASSERT_EQ(::kill(p.pid(), c.signal), 0);
    ASSERT_EQ(p.wait_exit(60s), 0) << "the launcher did not end on the signal\n" << p.out() << p.err();
    EXPECT_NE(p.out().find("korvane: launcher closed; exiting."), std::string::npos) << p.out();
    const std::string report = p.read("psx_last_run_report.json");
    EXPECT_NE(report.find(std::string("\"exit_origin\":\"") + c.origin + "\""), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(p.app_dir() / "settings.toml")) << "a closed launcher saved the settings";
}

// The same with the desktop's file dialog open over the window (a stub
// zenity that waits until it is ended): the signal ends the dialog, and the
// run ends as above instead of waiting for the player to close the dialog.
TEST_P(LauncherSignal, EndsAnOpenDesktopDialogAndTheRun)
{
    const LauncherSignalCase &c = GetParam();
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    DemoProcess p(KORVANE_DEMO_RECORDED);
    const fs::path bin = p.dir() / "bin", opened = p.dir() / "dialog.pid";
    write_file(bin / "zenity", "#!/bin/sh\necho $$ > '" + opened.string() + "'\nexec /bin/sleep 600\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const std::string d = KORVANE_DEMO_DIR;
    // The script keeps waiting after the click, so only the signal ends the window.
    std::vector<std::string> env = launcher_env(p, std::string("wait:10;") + kClickBrowseDisc + ";wait:1000000");
    env.push_back(kTallWindow);
    env.push_back("PATH=" + bin.string());
    ASSERT_TRUE(p.start({"--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin"}, env));
    ASSERT_TRUE(wait_for_file(p, opened, 180s)) << "the dialog never opened\n" << p.err();
    ASSERT_EQ(::kill(p.pid(), c.signal), 0);
    ASSERT_EQ(p.wait_exit(60s), 0) << "the open dialog held the launcher\n" << p.out() << p.err();
    EXPECT_NE(p.out().find("korvane: launcher closed; exiting."), std::string::npos) << p.out();
    const std::string report = p.read("psx_last_run_report.json");
    EXPECT_NE(report.find(std::string("\"exit_origin\":\"") + c.origin + "\""), std::string::npos) << report;
    const pid_t dialog = std::atoi(p.read("dialog.pid").c_str());
    ASSERT_GT(dialog, 0);
    EXPECT_TRUE(wait_gone(dialog, 60s)) << "the dialog outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Signals, LauncherSignal, ::testing::ValuesIn(kLauncherSignals),
                         [](const ::testing::TestParamInfo<LauncherSignalCase> &info) { return info.param.name; });

// The top-level name of a package's manifest; "" when it has none.
std::string package_name(const fs::path &manifest)
{
    std::ifstream in(manifest);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[')
            break;
        const std::string key = "name = \"";
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size(), line.rfind('"') - key.size());
    }
    return {};
}

// korvane-demo ships the mod packages the product ships: the same folders
// beside it as beside korvane, and its Mods screen lists them (a feature
// the manifest hides is left out of that list).
TEST(LauncherModsWindow, TheDemosModsScreenShowsThePackagesTheProductShips)
{
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    const fs::path shipped = KORVANE_PRODUCT_MODS;
    std::vector<fs::path> manifests;
    for (const auto &package : fs::directory_iterator(shipped))
        for (const auto &version : fs::directory_iterator(package.path())) {
            const fs::path beside_demo =
                fs::path(KORVANE_DEMO_DIR) / "mods" / "bundled" / package.path().filename() / version.path().filename();
            EXPECT_TRUE(fs::exists(beside_demo / "manifest.toml")) << beside_demo;
            manifests.push_back(version.path() / "manifest.toml");
        }
    ASSERT_FALSE(manifests.empty()) << "the product ships no packages at " << shipped;

    DemoProcess p(KORVANE_DEMO_RECORDED);
    p.copy_mods();
    const std::string d = KORVANE_DEMO_DIR;
    // The Dashboard's header: "Settings", then "Mods" at its right end.
    ASSERT_TRUE(p.start({"--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin"},
                        launcher_env(p, std::string("wait:10;") + kClickMods + ";wait:8;quit")));
    ASSERT_EQ(p.wait_exit(180s), 0) << p.out() << p.err();
    const std::string drawn = p.read(kTextFile);
    for (const fs::path &manifest : manifests) {
        std::ifstream in(manifest);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("hidden = true") != std::string::npos)
            continue;
        const std::string name = package_name(manifest);
        ASSERT_FALSE(name.empty()) << manifest;
        EXPECT_NE(drawn.find(name), std::string::npos) << name << " is not listed\n" << drawn;
    }
}

}  // namespace

namespace {

// With no dialog program on the PATH, the bezel package's "Select file"
// opens the built-in browser, which lists and takes the images the manifest
// names: the provider takes the chosen picture for the feature and the Mods
// screen shows it and says so.
TEST(LauncherModsWindow, WithoutADialogProgramTheBezelImageIsChosenInTheBuiltInBrowser)
{
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    DemoProcess p(KORVANE_DEMO_RECORDED);
    p.copy_mods();
    const fs::path picture = p.dir() / "pictures" / "frame.png";
    write_file(picture, "a picture the launcher does not decode");
    const std::string d = KORVANE_DEMO_DIR;
    // Mods at the header's right end, "Bezel artwork" at the top of the
    // feature list, then its "Select file"; the path goes into the browser's
    // File field (it has the keyboard), Tab and Return press "Use selected file".
    const std::string script = std::string("wait:10;click:1020,47;wait:6;click:160,300;wait:4;click:463,498;wait:3;") +
                               "text:" + picture.string() + ";wait:2;key:Tab;wait:1;key:Return;wait:6;quit";
    std::vector<std::string> env = launcher_env(p, script);
    env.push_back(kTallWindow);
    env.push_back("PATH=" + (p.dir() / "bin").string());
    ASSERT_TRUE(p.start({"--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin"}, env));
    ASSERT_EQ(p.wait_exit(180s), 0) << p.out() << p.err();
    const std::string drawn = p.read(kTextFile);
    EXPECT_NE(drawn.find("Artwork image verified. Changes apply on PLAY."), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("frame.png"), std::string::npos) << "the resource row does not show the picture\n" << drawn;
}

}  // namespace

namespace {

// The controller screen's host shortcuts show, in their Keyboard column, the
// keys the game reads from config.ini's [KeyMap] (the player's own line, or
// the default), and a key captured there is the game's: after Play the
// game's window opens its savestate menu on that key, and the runtime's
// reader binds it alone. The window is made tall enough for the table.
TEST(LauncherControllerWindow, HostShortcutKeysAreTheGamesAndACapturedKeyReachesIt)
{
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    XWindowProbe x;
    ASSERT_TRUE(x.connected());
    DemoProcess p(KORVANE_DEMO_RECORDED);
    write_file(p.app_dir() / "config.ini", "# the player's own\n[KeyMap]\nRewind = Ctrl+F5\n");
    const std::string d = KORVANE_DEMO_DIR;
    // Save states' Keyboard cell, clicked after a first look at the table;
    // F3 is captured, then Play is pressed; the recorder keeps the frame
    // Play was pressed in.
    const std::string script = "size:1100x1060;view:controller;wait:8;click:557,848;wait:3;key:F3;wait:6;"
                               "click:970,998;wait:600";
    std::vector<std::string> env = launcher_env(p, script);
    env.push_back(kTallWindow);
    const char title[] = "Korvane shortcut handoff";
    ASSERT_TRUE(p.start({"--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin", "--window-title", title}, env));

    // The game's window, once it shows the demo's card: the guest runs and
    // the frame step reads the keys.
    unsigned long wid = 0;
    bool card = false;
    wait_for(
        [&] {
            XWindowImage image;
            if (wid == 0 || !x.grab(wid, image))
                wid = x.find(title, p.pid());
            card = wid != 0 && x.grab(wid, image) && shows_demo_card(image);
            return card || p.wait_exit(0ms) >= 0;
        },
        180s);
    ASSERT_TRUE(card) << "Play did not boot the demo into its window\n" << p.out() << p.err();
    {
        Keyboard keys;
        keys.set(wid, XK_F3, true);
        keys.set(wid, XK_F3, false);
    }
    const std::string menu = "savestate: menu open (slot ";
    wait_for([&] { return p.out().find(menu) != std::string::npos || p.wait_exit(0ms) >= 0; }, 120s);
    EXPECT_NE(p.out().find(menu), std::string::npos) << "the captured key did not reach the game\n" << p.out();
    p.stop();

    const std::string drawn = p.read(kTextFile);
    for (const char *row : {"| Rewind | [ Ctrl+F5 ] |", "| Save states | [ F3 ] |", "| Fast-forward | [ Tab ] |",
                            "| Fast-forward toggle | [ F9 ] |"})
        EXPECT_NE(drawn.find(row), std::string::npos) << row << "\n" << drawn;

    // The runtime's reader, as the game loads it: each action's one binding.
    ASSERT_EQ(host_keymap_load((p.app_dir() / "config.ini").c_str()), 0);
    const struct {
        int action;
        const char *label;
    } game[] = {
        {HOST_ACTION_REWIND, "Ctrl+F5"},
        {HOST_ACTION_SAVE_STATE_MENU, "F3"},
        {HOST_ACTION_TURBO, "TAB"},
        {HOST_ACTION_TURBO_TOGGLE, "F9"},
    };
    for (const auto &g : game) {
        char label[64];
        EXPECT_STREQ(host_keymap_label(g.action, label, sizeof label), g.label);
        EXPECT_EQ(host_keymap_binding_count(g.action), 1) << g.label;
    }
    host_keymap_load(nullptr);
    const std::string config = p.read("app/config.ini");
    EXPECT_EQ(config.rfind("# the player's own\n", 0), 0u) << config;
}

}  // namespace
