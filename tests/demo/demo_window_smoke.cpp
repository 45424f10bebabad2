// The windowed smoke run: korvane-demo in a window on a virtual X server,
// SDL's disk audio driver recording what it plays, keys pressed through the
// X server's test extension and the window's content read back from it.
//   - start-up prints the text-image guard line for DEMO.EXE, the renderer
//     line and one present-cadence line;
//   - the window's hashes when the card is first stable, with Cross held and
//     after its release equal goldens/window_hashes.txt (new hashes are
//     printed when they differ, to be committed with a deliberate change);
//   - the recording is silent for the resampler's priming, then the tone;
//   - holding Start one second ends the guest with exit code 0; closing the
//     window ends a second run with exit code 0 and the same card.
// Each renderer the smoke covers is one row of kRenderers, with goldens of
// its own (named "<row>.card" and so on).
// The program is an optimised build without sanitizers (see CMakeLists.txt):
// the tone and the picture follow real time.
// Built and registered only with -DKORVANE_DEMO_WINDOW_SMOKE=ON.
#include "demo/demo_layout.h"
#include "demo_process.h"
#include "x_display.h"
#include "x_window_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

const char *const kTitle = "Korvane demo smoke";
constexpr int kAudioRate = 44100;     // the host audio rate the demo's settings leave at its default
constexpr int kPrimingMinFrames = kAudioRate * 15 / 100;
// The demo keeps real time on a busy machine (builds running beside the
// tests) only when it is scheduled ahead of them.
constexpr int kNiceness = -10;
// A guest frame rate below this (NTSC is 59.94 Hz) means the host fell behind.
constexpr double kKeptPaceHz = 59.0;

struct RendererCase {
    const char *name;               // test name and golden prefix
    std::vector<std::string> args;  // added to korvane-demo's command line
    const char *renderer_line;      // what start-up says it asked for
};

const RendererCase kRenderers[] = {
    {"software", {}, "korvane: renderer backend requested: software\n"},
};

uint64_t fnv1a(const XWindowImage &img)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t rgb : img.rgb)
        for (int shift : {16, 8, 0}) {
            h ^= (rgb >> shift) & 0xFF;
            h *= 1099511628211ull;
        }
    return h;
}

std::string hex(uint64_t v)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The demo's window; 0 when the program ended or none appeared in 30 s.
unsigned long find_window(DemoProcess &p, XWindowProbe &x)
{
    for (int i = 0; i < 300 && p.wait_exit(0ms) < 0; i++) {
        if (const unsigned long w = x.find(kTitle))
            return w;
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

// The demo's card fills most of the picture with its background colour; the
// BIOS's own card, shown while the disc boots, has none of it.
bool shows_demo_card(const XWindowImage &img)
{
    const uint32_t bg = (DEMO_BG_R << 16) | (DEMO_BG_G << 8) | DEMO_BG_B;
    size_t n = 0;
    for (uint32_t rgb : img.rgb)
        n += rgb == bg;
    return !img.rgb.empty() && n * 10 >= img.rgb.size();
}

// The hash of the first demo picture that differs from `other` (0 = any) and
// stays unchanged for `still`; 0 on timeout.
uint64_t stable_hash(XWindowProbe &x, unsigned long wid, uint64_t other, std::chrono::milliseconds still,
                     std::chrono::seconds timeout = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint64_t last = 0;
    auto since = std::chrono::steady_clock::now();
    XWindowImage img;
    while (std::chrono::steady_clock::now() < deadline) {
        const uint64_t h = x.grab(wid, img) && shows_demo_card(img) ? fnv1a(img) : 0;
        const auto now = std::chrono::steady_clock::now();
        if (h != last) {
            last = h;
            since = now;
        } else if (h != 0 && h != other && now - since >= still) {
            return h;
        }
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

std::map<std::string, std::string> read_goldens()
{
    std::map<std::string, std::string> g;
    std::ifstream in(std::string(KORVANE_DEMO_GOLDENS));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, value;
        if (fields >> name >> value)
            g[name] = value;
    }
    return g;
}

// Compares with the goldens; prints the lines to commit when any hash
// differs or is missing.
void expect_goldens(const std::map<std::string, std::string> &seen)
{
    const std::map<std::string, std::string> golden = read_goldens();
    bool same = true;
    for (const auto &[name, value] : seen) {
        const auto it = golden.find(name);
        if (it == golden.end() || it->second != value)
            same = false;
    }
    if (!same) {
        std::ostringstream text;
        for (const auto &[name, value] : seen)
            text << name << " " << value << "\n";
        ADD_FAILURE() << "window hashes differ from " << KORVANE_DEMO_GOLDENS << "; new lines:\n" << text.str();
    }
}

std::vector<std::string> demo_window_args(const RendererCase &c)
{
    const std::string d = KORVANE_DEMO_DIR;
    std::vector<std::string> args = {"--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin", "--window-title",
                                     kTitle};
    args.insert(args.end(), c.args.begin(), c.args.end());
    return args;
}

// The leak check at the program's exit is off: the window, GL and sound
// libraries leave threads and allocations behind that it cannot attribute.
// The runtime's cadence line every half second shows whether the host kept
// the guest at speed.
std::vector<std::string> demo_env(const std::filesystem::path &raw)
{
    return {"SDL_AUDIO_DRIVER=disk",       "SDL_AUDIO_DISK_OUTPUT_FILE=" + raw.string(),
            "DISPLAY=" + korvane_test_x_display(), "LSAN_OPTIONS=detect_leaks=0",
            "PSX_RUNTIME_PERF_DIAG=1",     "PSX_RUNTIME_PERF_DIAG_MS=500"};
}

int count_lines_starting(const std::string &text, const std::vector<std::string> &prefixes)
{
    int n = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        for (const std::string &p : prefixes)
            if (line.compare(0, p.size(), p) == 0)
                n++;
    return n;
}

// A key as the keyboard gives it (XTEST), into the window after giving it
// the focus. Keys are released by the test itself, since the X server keeps
// a held key held for whatever window comes next.
class Keyboard {
public:
    Keyboard() : display_(XOpenDisplay(nullptr)) {}
    ~Keyboard()
    {
        if (!display_)
            return;
        for (KeyCode held : held_)
            XTestFakeKeyEvent(display_, held, False, CurrentTime);
        XCloseDisplay(display_);
    }
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    void set(unsigned long wid, KeySym sym, bool down)
    {
        if (!display_)
            return;
        const KeyCode code = XKeysymToKeycode(display_, sym);
        if (down) {
            XSetInputFocus(display_, wid, RevertToPointerRoot, CurrentTime);
            held_.insert(code);
        } else {
            held_.erase(code);
        }
        XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
        XSync(display_, False);
    }

private:
    Display *display_;
    std::set<KeyCode> held_;
};

// The guest frame rates of the runtime's cadence lines, in order.
std::vector<double> guest_rates(const std::string &out)
{
    const std::string prefix = "korvane: runtime cadence: guest=";
    std::vector<double> rates;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            rates.push_back(std::atof(line.c_str() + prefix.size()));
    return rates;
}

std::vector<int16_t> read_pcm(const std::filesystem::path &raw)
{
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// The left channel's frequency over [from, to) frames, from its rising zero
// crossings; 0 when there are too few of them.
double tone_frequency(const std::vector<int16_t> &pcm, size_t from, size_t to)
{
    double first_x = -1, last_x = -1;
    int crossings = 0;
    for (size_t i = from; i + 1 < to && 2 * i + 2 < pcm.size(); i++) {
        const int a = pcm[2 * i], b = pcm[2 * i + 2];
        if (a < 0 && b >= 0) {
            const double x = static_cast<double>(i) + static_cast<double>(-a) / (b - a);
            if (first_x < 0)
                first_x = x;
            else
                crossings++;
            last_x = x;
        }
    }
    return crossings < 50 ? 0.0 : crossings / ((last_x - first_x) / kAudioRate);
}

class DemoWindowSmoke : public ::testing::TestWithParam<RendererCase> {
protected:
    void SetUp() override { ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started"; }
    std::string golden_name(const char *what) const { return std::string(GetParam().name) + "." + what; }
};

TEST_P(DemoWindowSmoke, CardButtonsToneAndStartEndTheRun)
{
    DemoProcess p;
    XWindowProbe x;
    ASSERT_TRUE(x.connected());
    const std::filesystem::path raw = p.dir() / "audio.raw";
    p.set_niceness(kNiceness);
    ASSERT_TRUE(p.start(demo_window_args(GetParam()), demo_env(raw)));
    const unsigned long wid = find_window(p, x);
    ASSERT_NE(wid, 0u) << p.out() << p.err();

    const uint64_t card = stable_hash(x, wid, 0, 1000ms);
    ASSERT_NE(card, 0u) << "no stable demo picture";
    // The tone starts with the card, a second or so before it is found
    // stable: the cadence lines from two half-seconds back cover it.
    const size_t tone_rates_from = guest_rates(p.out()).size() >= 2 ? guest_rates(p.out()).size() - 2 : 0;
    Keyboard keys;
    keys.set(wid, XK_x, true);
    const uint64_t cross = stable_hash(x, wid, card, 500ms);
    keys.set(wid, XK_x, false);
    const uint64_t released = stable_hash(x, wid, cross, 500ms);
    EXPECT_NE(cross, 0u);
    EXPECT_EQ(released, card) << "releasing Cross puts the card back as it was";
    expect_goldens({{golden_name("card"), hex(card)},
                    {golden_name("cross"), hex(cross)},
                    {golden_name("released"), hex(released)}});

    keys.set(wid, XK_Return, true);
    const int code = p.wait_exit(20s);
    keys.set(wid, XK_Return, false);
    EXPECT_EQ(code, 0) << p.err();
    const std::string out = p.out();
    EXPECT_NE(out.find("korvane runtime: execution completed, PC=0x"), std::string::npos) << out;
    EXPECT_NE(out.find("korvane: text image guard armed (0x80010000..0x80011000, disc DEMO.EXE)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(GetParam().renderer_line), std::string::npos) << out;
    EXPECT_EQ(count_lines_starting(out, {"korvane: host refresh unknown", "korvane: host panel",
                                         "korvane: sync-to-host-refresh"}),
              1)
        << out;

    // Audio: S16 stereo at the host rate; silent while the resampler primes,
    // then the demo's tone.
    const std::vector<int16_t> pcm = read_pcm(raw);
    const size_t frames = pcm.size() / 2;
    ASSERT_GT(frames, static_cast<size_t>(kAudioRate)) << "less than a second recorded";
    size_t first_sound = 0;
    while (first_sound < frames && pcm[2 * first_sound] == 0)
        first_sound++;
    EXPECT_GT(first_sound, static_cast<size_t>(kPrimingMinFrames));
    ASSERT_LT(first_sound + kAudioRate / 2, frames);
    // The tone's pitch over a second and a half after its fade-in, taken as
    // the median of 100 ms pieces: a dropout, when a loaded host falls behind
    // for a moment, spoils the pieces it falls in but not the tone. The rate
    // control may lean the pitch by up to 0.5 % while the host's pace and the
    // guest's differ; the 0.1 Hz beyond that is the estimate's own error.
    // The pitch is only the program's while the host keeps the guest at
    // console speed; a host too busy for that (the runtime's own cadence
    // lines show the guest's frame rate) cannot judge it. Booting is not
    // judged: the tone starts after it.
    const std::vector<double> rates = guest_rates(out);
    double slowest = 0;
    for (size_t i = tone_rates_from; i < rates.size(); i++)
        slowest = i == tone_rates_from ? rates[i] : std::min(slowest, rates[i]);
    if (slowest < kKeptPaceHz)
        GTEST_SKIP() << "the host did not keep the guest at console speed (down to " << slowest
                     << " Hz); the tone's pitch is not judged";
    const double want = 44100.0 * DEMO_TONE_PITCH / 4096.0 / DEMO_TONE_PERIOD_SAMPLES;
    std::vector<double> pieces;
    for (size_t at = first_sound + kAudioRate / 20; at + kAudioRate / 10 <= std::min(frames, first_sound + kAudioRate * 3 / 2);
         at += kAudioRate / 10)
        pieces.push_back(tone_frequency(pcm, at, at + kAudioRate / 10));
    ASSERT_GE(pieces.size(), 5u) << "less than half a second of tone recorded";
    std::sort(pieces.begin(), pieces.end());
    EXPECT_NEAR(pieces[pieces.size() / 2], want, want * 0.005 + 0.1);
}

TEST_P(DemoWindowSmoke, ClosingTheWindowEndsTheRunAndTheCardIsTheSame)
{
    DemoProcess p;
    XWindowProbe x;
    ASSERT_TRUE(x.connected());
    p.set_niceness(kNiceness);
    ASSERT_TRUE(p.start(demo_window_args(GetParam()), demo_env(p.dir() / "audio.raw")));
    const unsigned long wid = find_window(p, x);
    ASSERT_NE(wid, 0u) << p.out() << p.err();
    const uint64_t card = stable_hash(x, wid, 0, 1000ms);
    ASSERT_NE(card, 0u);
    expect_goldens({{golden_name("card"), hex(card)}});
    x.request_close(wid);
    EXPECT_EQ(p.wait_exit(20s), 0) << p.err();
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoWindowSmoke, ::testing::ValuesIn(kRenderers),
                         [](const ::testing::TestParamInfo<RendererCase> &info) { return info.param.name; });

} // namespace
