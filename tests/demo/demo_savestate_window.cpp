// The savestate menu and the rewind strip end to end: korvane-demo of this
// build in a window on a virtual X server, keys pressed through the X
// server's test extension. Each step waits for the program's own word (the
// demo's card in the window, the menu's and the strip's open lines, the
// save and load lines), never for a span of time, so a slow host (the
// sanitizer build, a loaded machine) only makes the run longer:
//   - F7, "1", "s" save slot 0: "savestate: SAVED slot 0 @ pc=0x..." and the
//     slot's .pst and .thumb in the saves folder, the thumbnail holding the
//     demo's colour bars;
//   - F7, "1", "l" load it: "savestate: LOADED slot 0 -> resuming pc=0x..."
//     and the demo runs on (the runtime's cadence lines count guest frames);
//   - a headless run with PSX_LOAD_SLOT=0 stages the slot and loads it;
//   - with PSX_REWIND=1 and PSX_POST_LOAD_PROBE=1, F8, then Left and Return
//     once the strip has said it is open, load a rewind snapshot and arm
//     the post-load probe;
//   - SIGTERM while the menu or the strip is open ends the run as it does
//     while the game plays, the run report naming the signal.
#include "demo/demo_layout.h"
#include "demo_picture.h"
#include "demo_process.h"
#include "wait_for.h"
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
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

const char *const kTitle = "Korvane savestate e2e";
const char *const kMenuOpen = "savestate: menu open (slot ";
const char *const kStripOpen = "savestate: rewind strip open (";

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* Whether a cadence line of the runtime (PSX_RUNTIME_PERF_DIAG) after
** position `from` counts guest frames: the guest runs. */
bool guest_runs_after(const std::string &out, size_t from)
{
    const std::string prefix = "korvane: runtime cadence: guest=";
    for (size_t at = out.find(prefix, from); at != std::string::npos; at = out.find(prefix, at + 1))
        if (std::atof(out.c_str() + at + prefix.size()) > 0.0)
            return true;
    return false;
}

size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        n++;
    return n;
}

class DemoSavestateWindow : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started"; }

    static std::vector<std::string> args(const fs::path &saves, bool headless)
    {
        const std::string d = KORVANE_DEMO_DIR;
        std::vector<std::string> a = {"--disc",        d + "/demo.cue", "--bios",         d + "/demo_bios.bin",
                                      "--memcard-dir", saves.string(),  "--window-title", kTitle};
        if (headless)
            a.push_back("--headless");
        return a;
    }
    static std::vector<std::string> env(std::vector<std::string> extra = {})
    {
        // Straight into the game's window, without the launcher. The leak
        // check at exit is off: the window and sound libraries leave
        // allocations behind that it cannot attribute.
        std::vector<std::string> e = {"SDL_AUDIO_DRIVER=dummy", "DISPLAY=" + korvane_test_x_display(),
                                      "PSX_NO_LAUNCHER=1", "LSAN_OPTIONS=detect_leaks=0"};
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }
    /* Starts the windowed demo and waits for its window to show the demo's
    ** card (the BIOS has booted the disc and the demo draws); the window,
    ** or 0 after a failure saying why. SDL may make the window anew when
    ** its renderer needs other flags, so a window that cannot be read is
    ** looked up again. */
    static unsigned long start_windowed(DemoProcess &p, XWindowProbe &x, const fs::path &saves,
                                        std::vector<std::string> extra_env = {})
    {
        if (!x.connected() || !p.start(args(saves, false), env(std::move(extra_env)))) {
            ADD_FAILURE() << "no X connection, or the program did not start";
            return 0;
        }
        unsigned long wid = 0;
        bool card = false;
        wait_for(
            [&] {
                if (p.wait_exit(0ms) >= 0)
                    return true; // ended: no card will come
                XWindowImage image;
                if (wid == 0 || !x.grab(wid, image)) {
                    wid = x.find(kTitle, p.pid());
                    if (wid == 0 || !x.grab(wid, image))
                        return false;
                }
                return card = shows_demo_card(image);
            },
            180s);
        if (!card) {
            ADD_FAILURE() << "no window showing the demo's card\n" << p.out() << p.err();
            return 0;
        }
        return wid;
    }
    /* A key down and up: the menu and the hotkeys act on the key's down
    ** event, however late the program reads it. */
    static void tap(Keyboard &keys, unsigned long wid, KeySym sym)
    {
        keys.set(wid, sym, true);
        keys.set(wid, sym, false);
    }
    /* Taps sym and waits until the program has printed line `count` times. */
    static bool tap_until(DemoProcess &p, Keyboard &keys, unsigned long wid, KeySym sym, const char *line,
                          size_t count)
    {
        tap(keys, wid, sym);
        wait_for([&] { return p.wait_exit(0ms) >= 0 || count_of(p.out(), line) >= count; }, 120s);
        return count_of(p.out(), line) >= count;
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
};

TEST_F(DemoSavestateWindow, MenuKeysSaveAndLoadASlotAndAHeadlessRunLoadsIt)
{
    DemoProcess p;
    XWindowProbe x;
    const fs::path saves = p.dir() / "saves";
    fs::create_directories(saves);
    const unsigned long wid = start_windowed(p, x, saves, {"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=500"});
    ASSERT_NE(wid, 0u);
    Keyboard keys;

    // Keys pressed once the menu said it is open reach the menu, in order.
    ASSERT_TRUE(tap_until(p, keys, wid, XK_F7, kMenuOpen, 1)) << log(p);
    for (KeySym k : {XK_1, XK_s})
        tap(keys, wid, k);
    ASSERT_TRUE(wait_for([&] { return contains(log(p), "savestate: SAVED slot 0 @ pc=0x"); }, 120s)) << log(p);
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
    const int bars[DEMO_BAR_COUNT][3] = {{0xC0, 0xC0, 0xC0}, {0xC0, 0xC0, 0}, {0, 0xC0, 0xC0}, {0, 0xC0, 0},
                                         {0xC0, 0, 0xC0},    {0xC0, 0, 0},    {0, 0, 0xC0}};
    for (int i = 0; i < DEMO_BAR_COUNT; ++i) {
        const int tx = (i * DEMO_BAR_W + DEMO_BAR_W / 2) * 128 / DEMO_SCREEN_W;
        const int ty = 10;
        uint32_t argb;
        std::memcpy(&argb, bytes.data() + 12 + 4 * (ty * 128 + tx), 4);
        EXPECT_TRUE(shows_colour(argb, bars[i][0], bars[i][1], bars[i][2])) << "bar " << i << " shows "
                                                                             << std::hex << argb;
    }

    ASSERT_TRUE(tap_until(p, keys, wid, XK_F7, kMenuOpen, 2)) << log(p);
    for (KeySym k : {XK_1, XK_l})
        tap(keys, wid, k);
    ASSERT_TRUE(wait_for([&] { return contains(log(p), "savestate: LOADED slot 0 -> resuming pc=0x"); }, 120s))
        << log(p);
    // The demo runs on after the load: the runtime counts guest frames again.
    const size_t loaded_at = p.out().find("savestate: LOADED slot 0");
    EXPECT_TRUE(wait_for([&] { return p.wait_exit(0ms) >= 0 || guest_runs_after(p.out(), loaded_at); }, 120s));
    EXPECT_TRUE(guest_runs_after(p.out(), loaded_at)) << "the demo runs on after the load\n" << log(p);
    EXPECT_LT(p.wait_exit(0ms), 0) << log(p);
    p.stop();

    DemoProcess headless;
    ASSERT_TRUE(headless.start(args(saves, true), env({"PSX_LOAD_SLOT=0"})));
    EXPECT_TRUE(wait_for([&] { return contains(log(headless), "savestate: LOADED slot 0 -> resuming pc=0x"); }, 120s))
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
    // The strip reads held keys: a key pressed once it said it is open acts,
    // one held from before does not. The demo has run since the BIOS, so
    // the history holds snapshots by the time its card shows.
    ASSERT_TRUE(tap_until(p, keys, wid, XK_F8, kStripOpen, 1)) << log(p);
    const std::string out = p.out();
    ASSERT_FALSE(contains(out, std::string(kStripOpen) + "0 snapshots)")) << out;
    keys.set(wid, XK_Left, true);
    keys.set(wid, XK_Return, true);
    EXPECT_TRUE(wait_for(
        [&] {
            return contains(p.err(), "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                                     "live_pc/ci/adv diag on)\n");
        },
        120s))
        << log(p);
    keys.set(wid, XK_Return, false);
    keys.set(wid, XK_Left, false);
    EXPECT_TRUE(wait_for([&] { return contains(p.err(), "post_load_probe #1: "); }, 120s)) << log(p);
    EXPECT_LT(p.wait_exit(0ms), 0) << log(p);
    p.stop();
}

// The menu and the strip hold the guest at a frame's end; a terminal's
// interrupt or SIGTERM there ends the run at once, as during play.
struct ModalSignalCase {
    const char *name;
    KeySym open_key;
    const char *open_line;
    const char *env; // what lets the modal open
};

const ModalSignalCase kModalSignals[] = {
    {"savestate_menu", XK_F7, kMenuOpen, "PSX_REWIND=0"},
    {"rewind_strip", XK_F8, kStripOpen, "PSX_REWIND=1"},
};

void PrintTo(const ModalSignalCase &c, std::ostream *os)
{
    *os << c.name;
}

class DemoModalSignal : public DemoSavestateWindow, public testing::WithParamInterface<ModalSignalCase> {};

TEST_P(DemoModalSignal, SigtermWhileItIsOpenEndsTheRun)
{
    const ModalSignalCase &c = GetParam();
    DemoProcess p;
    XWindowProbe x;
    const fs::path saves = p.dir() / "saves";
    fs::create_directories(saves);
    const unsigned long wid = start_windowed(p, x, saves, {c.env});
    ASSERT_NE(wid, 0u);
    Keyboard keys;
    ASSERT_TRUE(tap_until(p, keys, wid, c.open_key, c.open_line, 1)) << log(p);
    ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
    ASSERT_EQ(p.wait_exit(60s), 0) << "the open " << c.name << " held the run\n" << log(p);
    const std::string report = p.read("psx_last_run_report.json");
    EXPECT_NE(report.find("\"exit_origin\":\"signal_sigterm\""), std::string::npos) << report.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(Modals, DemoModalSignal, testing::ValuesIn(kModalSignals),
                         [](const testing::TestParamInfo<ModalSignalCase> &info) { return info.param.name; });

}  // namespace
