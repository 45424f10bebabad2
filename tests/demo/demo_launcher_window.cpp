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
//   - korvane-demo's Mods screen lists the packages the product ships.
// Built and registered only with -DKORVANE_DEMO_WINDOW_SMOKE=ON.
#include "demo_process.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The window is held to 968 x 668 (a 1000 x 700 desktop); Play sits at the
// footer's right end.
const char kClickPlay[] = "click:839,607";
const char kClickMods[] = "click:889,47";
const char kTextFile[] = "launcher.txt";

std::vector<std::string> launcher_env(const DemoProcess &p, const std::string &script)
{
    return {"DISPLAY=" + korvane_test_x_display(),
            "SDL_AUDIO_DRIVER=dummy",
            "LSAN_OPTIONS=detect_leaks=0",
            "ZID_FORCE_USABLE_BOUNDS=1000x700",
            "ZID_SCRIPT=" + script,
            "KORVANE_TEST_LAUNCHER_TEXT=" + (p.dir() / kTextFile).string()};
}

void write_file(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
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
