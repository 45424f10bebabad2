// The savestate menu and the rewind strip end to end: korvane-demo in a
// window on a virtual X server, keys pressed through the X server's test
// extension.
//   - F7, "1", "s" save slot 0: "savestate: SAVED slot 0 @ pc=0x..." and the
//     slot's .pst and .thumb in the saves folder, the thumbnail holding the
//     demo's colour bars;
//   - F7, "1", "l" load it: "savestate: LOADED slot 0 -> resuming pc=0x..."
//     and the demo runs on;
//   - a headless run with PSX_LOAD_SLOT=0 stages the slot and loads it;
//   - with PSX_REWIND=1 and PSX_POST_LOAD_PROBE=1, F8, Left and Return after
//     a few seconds load a rewind snapshot and arm the post-load probe.
// The program must be an optimised build: the sanitizer build runs the demo
// far below console speed, too slow for a menu driven by key presses in
// real time. It is build/release/demo/korvane-demo of the source tree (what
// ./korvane.sh run builds), or the folder KORVANE_OPTIMISED_DEMO_DIR names;
// without it every test skips, saying so.
#include "demo/demo_layout.h"
#include "x_display.h"
#include "x_window_probe.h"

#include <gtest/gtest.h>

// After gtest: X11's macros (None, Bool) would break its headers.
#include "x_keyboard.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string optimised_demo_dir()
{
    const char *env = std::getenv("KORVANE_OPTIMISED_DEMO_DIR");
    return env && env[0] ? env : KORVANE_OPTIMISED_DEMO_DIR;
}

std::string g_program; // the optimised korvane-demo, set by the fixture

}  // namespace

#define KORVANE_DEMO_PROGRAM g_program
#include "demo_process.h"

namespace {

using namespace std::chrono_literals;

const char *const kTitle = "Korvane savestate e2e";

/* Waits until pred holds or timeout passes; whether it held. */
template <typename Pred> bool wait_for(Pred pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return pred();
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* The 5-bit console level c as an 8-bit channel of a thumbnail. */
bool shows_level(uint32_t channel, uint32_t c)
{
    return channel == c * 8 || channel == (c * 255 + 15) / 31 || channel == ((c << 3) | (c >> 2));
}

bool shows_rgb(uint32_t argb, uint32_t r, uint32_t g, uint32_t b)
{
    return shows_level((argb >> 16) & 0xFF, r >> 3) && shows_level((argb >> 8) & 0xFF, g >> 3) &&
           shows_level(argb & 0xFF, b >> 3);
}

class DemoSavestateWindow : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path dir = optimised_demo_dir();
        g_program = (dir / "korvane-demo").string();
        if (!fs::exists(g_program) || !fs::exists(dir / "demo.cue"))
            GTEST_SKIP() << "no optimised korvane-demo at " << dir.string()
                         << " (build it with ./korvane.sh run, or name its folder in KORVANE_OPTIMISED_DEMO_DIR): "
                            "the sanitizer build runs the demo too slowly for a key-driven menu";
        ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
        demo_dir_ = dir;
    }

    std::vector<std::string> args(const fs::path &saves, bool headless) const
    {
        std::vector<std::string> a = {"--disc",         (demo_dir_ / "demo.cue").string(),
                                      "--bios",         (demo_dir_ / "demo_bios.bin").string(),
                                      "--memcard-dir",  saves.string(),
                                      "--window-title", kTitle};
        if (headless)
            a.push_back("--headless");
        return a;
    }
    static std::vector<std::string> env(std::vector<std::string> extra = {})
    {
        // Straight into the game's window, without the launcher.
        std::vector<std::string> e = {"SDL_AUDIO_DRIVER=dummy", "DISPLAY=" + korvane_test_x_display(),
                                      "PSX_NO_LAUNCHER=1"};
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }
    /* Starts the windowed demo and waits for its window and a few seconds of
    ** running; the window, or 0 after a failure saying why. */
    unsigned long start_windowed(DemoProcess &p, XWindowProbe &x, const fs::path &saves,
                                 std::vector<std::string> extra_env = {})
    {
        if (!x.connected() || !p.start(args(saves, false), env(std::move(extra_env)))) {
            ADD_FAILURE() << "no X connection, or the program did not start";
            return 0;
        }
        unsigned long wid = 0;
        if (!wait_for([&] { return p.wait_exit(0ms) < 0 && (wid = x.find(kTitle, p.pid())) != 0; }, 30s)) {
            ADD_FAILURE() << "no window\n" << p.out() << p.err();
            return 0;
        }
        std::this_thread::sleep_for(3s); // the BIOS boots the disc; the demo draws its card
        return wid;
    }
    static void tap(Keyboard &keys, unsigned long wid, KeySym sym)
    {
        keys.set(wid, sym, true);
        std::this_thread::sleep_for(100ms);
        keys.set(wid, sym, false);
        std::this_thread::sleep_for(200ms);
    }
    static std::string log(DemoProcess &p) { return p.out() + p.err(); }

    /* The slot files of slot 0 under the saves folder. */
    static std::vector<fs::path> slot0_files(const fs::path &saves)
    {
        std::vector<fs::path> found;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(saves, ec), end; it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.find("_slot00.pst") != std::string::npos)
                found.push_back(it->path());
        }
        return found;
    }

    fs::path demo_dir_;
};

TEST_F(DemoSavestateWindow, MenuKeysSaveAndLoadASlotAndAHeadlessRunLoadsIt)
{
    DemoProcess p;
    XWindowProbe x;
    const fs::path saves = p.dir() / "saves";
    fs::create_directories(saves);
    const unsigned long wid = start_windowed(p, x, saves);
    ASSERT_NE(wid, 0u);
    Keyboard keys;

    for (KeySym k : {XK_F7, XK_1, XK_s})
        tap(keys, wid, k);
    ASSERT_TRUE(wait_for([&] { return contains(log(p), "savestate: SAVED slot 0 @ pc=0x"); }, 20s)) << log(p);
    const std::vector<fs::path> slots = slot0_files(saves);
    ASSERT_EQ(slots.size(), 1u) << log(p);
    fs::path thumb = slots[0];
    thumb += ".thumb";
    if (!fs::exists(thumb))
        thumb = fs::path(slots[0]).replace_extension(".thumb");
    ASSERT_TRUE(fs::exists(thumb)) << thumb;

    // The thumbnail (128 x 96 of the 320 x 240 display) shows the bars.
    std::ifstream in(thumb, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 12u + 4u * 128u * 96u);
    EXPECT_EQ(std::memcmp(bytes.data(), "PSTH", 4), 0);
    const uint32_t bars[DEMO_BAR_COUNT][3] = {{0xC0, 0xC0, 0xC0}, {0xC0, 0xC0, 0}, {0, 0xC0, 0xC0}, {0, 0xC0, 0},
                                              {0xC0, 0, 0xC0},    {0xC0, 0, 0},    {0, 0, 0xC0}};
    for (int i = 0; i < DEMO_BAR_COUNT; ++i) {
        const int tx = (i * DEMO_BAR_W + DEMO_BAR_W / 2) * 128 / DEMO_SCREEN_W;
        const int ty = 10;
        uint32_t argb;
        std::memcpy(&argb, bytes.data() + 12 + 4 * (ty * 128 + tx), 4);
        EXPECT_TRUE(shows_rgb(argb, bars[i][0], bars[i][1], bars[i][2])) << "bar " << i << " shows " << std::hex
                                                                           << argb;
    }

    for (KeySym k : {XK_F7, XK_1, XK_l})
        tap(keys, wid, k);
    ASSERT_TRUE(wait_for([&] { return contains(log(p), "savestate: LOADED slot 0 -> resuming pc=0x"); }, 20s))
        << log(p);
    EXPECT_LT(p.wait_exit(2s), 0) << "the demo runs on after the load\n" << log(p);
    p.stop();

    DemoProcess headless;
    ASSERT_TRUE(headless.start(args(saves, true), env({"PSX_LOAD_SLOT=0"})));
    EXPECT_TRUE(wait_for([&] { return contains(log(headless), "savestate: LOADED slot 0 -> resuming pc=0x"); }, 30s))
        << log(headless);
    EXPECT_TRUE(contains(headless.out(), "korvane: PSX_LOAD_SLOT=0 staged\n")) << log(headless);
    headless.stop();
}

TEST_F(DemoSavestateWindow, ARewindLoadArmsThePostLoadProbe)
{
    DemoProcess p;
    XWindowProbe x;
    const fs::path saves = p.dir() / "saves";
    fs::create_directories(saves);
    const unsigned long wid = start_windowed(p, x, saves, {"PSX_REWIND=1", "PSX_POST_LOAD_PROBE=1"});
    ASSERT_NE(wid, 0u);
    Keyboard keys;
    tap(keys, wid, XK_F8);
    std::this_thread::sleep_for(500ms); // the strip slides in
    tap(keys, wid, XK_Left);
    tap(keys, wid, XK_Return);
    EXPECT_TRUE(wait_for(
        [&] {
            return contains(p.err(), "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                                     "live_pc/ci/adv diag on)\n");
        },
        20s))
        << log(p);
    EXPECT_TRUE(wait_for([&] { return contains(p.err(), "post_load_probe #1: "); }, 10s)) << log(p);
    EXPECT_LT(p.wait_exit(0ms), 0) << log(p);
    p.stop();
}

}  // namespace
