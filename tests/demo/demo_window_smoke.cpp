// The windowed smoke run: korvane-demo in a window on a virtual X server,
// SDL's disk audio driver recording what it plays, keys pressed through the
// X server's test extension and the window's content read back from it.
//   - start-up prints the text-image guard line for the demo program, the renderer
//     line and one present-cadence line;
//   - the window's hashes when the card is first stable, with Cross held and
//     after its release equal goldens/window_hashes.txt (new hashes are
//     printed when they differ, to be committed with a deliberate change);
//   - the recording is silent for the resampler's priming, then the tone;
//     the tone's pitch, as the SPU made it before the host resampler
//     (spu_out.wav, written at exit: spu_out_at_exit.cpp), is the program's;
//   - holding Start one second ends the guest with exit code 0; closing the
//     window ends a second run with exit code 0 and the same card;
//   - the tone as the host played it keeps the program's pitch: judged only
//     where the host kept the guest at console speed, and skipped, saying
//     so, where it did not.
// Each renderer the smoke covers is one row of kRenderers, with goldens of
// its own (named "<row>.card" and so on): software, and OpenGL and Vulkan at
// supersampling 1 and 4 (a game.toml of the row's own). Under Xvfb the
// OpenGL rows draw on Mesa's llvmpipe and the Vulkan rows on lavapipe; a
// row whose driver is not installed is skipped, saying which.
// Native-wide rows (software, OpenGL and Vulkan at supersampling 1) run the
// demo as the game the shipped widescreen package names, with that package
// chosen: the card's bars and its VRAM copy show in the centre of the wide
// picture and its background fill in the margins.
// The program is korvane-demo of the test build (see CMakeLists.txt): every
// check but the last judges what the guest made, whatever the host's pace.
// Built and registered only with -DKORVANE_DEMO_WINDOW_SMOKE=ON.
#include "wait_for.h"
#include "demo/demo_layout.h"
#include "demo_config.h"
#include "demo_picture.h"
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

#include "x_keyboard.h" // after gtest: X11's macros would break its headers

#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

const char *const kTitle = "Korvane demo smoke";
constexpr int kAudioRate = 44100;     // the host audio rate the demo's settings leave at its default
constexpr int kPrimingMinFrames = kAudioRate * 15 / 100;
// The demo keeps real time on a busy machine (builds running beside the
// tests) only when it is scheduled ahead of them.
constexpr int kNiceness = -10;
// A guest frame rate below this (NTSC is 59.94 Hz) means the host fell behind;
// one above the other means the pacer was making up for a stall of the host.
constexpr double kKeptPaceHz = 59.0;
constexpr double kPastPaceHz = 61.0;

// The host graphics driver a row needs: under Xvfb the OpenGL rows run on
// Mesa's llvmpipe, the Vulkan rows on lavapipe.
enum class HostDriver { Builtin /* SDL's own 2D renderer */, Llvmpipe, Lavapipe };

struct RendererCase {
    const char *name;               // test name and golden prefix
    std::vector<std::string> args;  // added to korvane-demo's command line
    int supersampling;              // [video] supersampling; 0 = the demo's game.toml as it is
    HostDriver driver;
    // Start-up lines the row must print: the renderer it asked for, then the
    // proof that the renderer came up at its scale (no software fallback).
    std::vector<std::string> startup_lines;
    int slowness;                   // waits are this many times the software row's
};

const char kVkReady[] = "korvane: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n";

const RendererCase kRenderers[] = {
    {"software", {}, 0, HostDriver::Builtin, {"korvane: renderer backend requested: software\n"}, 1},
    {"opengl_ss1",
     {"--renderer", "opengl"},
     1,
     HostDriver::Llvmpipe,
     {"korvane: renderer backend requested: opengl\n", "korvane: GL GPU pipeline ready (internal scale 1x, "},
     1},
    {"opengl_ss4",
     {"--renderer", "opengl"},
     4,
     HostDriver::Llvmpipe,
     {"korvane: renderer backend requested: opengl\n", "korvane: GL GPU pipeline ready (internal scale 4x, "},
     2},
    {"vulkan_ss1",
     {"--renderer", "vulkan"},
     1,
     HostDriver::Lavapipe,
     {"korvane: renderer backend requested: vulkan\n", kVkReady},
     2},
    {"vulkan_ss4",
     {"--renderer", "vulkan"},
     4,
     HostDriver::Lavapipe,
     {"korvane: renderer backend requested: vulkan\n", kVkReady,
      "korvane: supersampling 4x (antialiasing off, texture filter nearest)\n"},
     4},
};

void PrintTo(const RendererCase &c, std::ostream *os)
{
    *os << c.name;
}

// The first file matching dir/<prefix>*<suffix> in any of dirs; "" when none.
std::string find_file(const std::vector<std::string> &dirs, const std::string &prefix, const std::string &suffix)
{
    std::error_code ec;
    for (const std::string &dir : dirs)
        for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return entry.path().string();
        }
    return {};
}

// The Vulkan driver file of lavapipe, or "" when it is not installed.
std::string lavapipe_icd()
{
    return find_file({"/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"}, "lvp_icd", ".json");
}

// Mesa's software GL driver (llvmpipe lives in swrast_dri.so), or "".
std::string llvmpipe_driver()
{
    return find_file({"/usr/lib/x86_64-linux-gnu/dri", "/usr/lib64/dri", "/usr/lib/dri"}, "swrast_dri", ".so");
}

// Why the row cannot run on this machine; "" when its driver is there.
std::string missing_driver(const RendererCase &c)
{
    if (c.driver == HostDriver::Llvmpipe && llvmpipe_driver().empty())
        return "Mesa's llvmpipe (swrast_dri.so) is not installed; the OpenGL row cannot run";
    if (c.driver == HostDriver::Lavapipe && lavapipe_icd().empty())
        return "lavapipe (lvp_icd*.json) is not installed; the Vulkan row cannot run";
    return {};
}

// The row's driver, pinned: llvmpipe even where a GPU driver exists,
// lavapipe as the only Vulkan driver the loader sees.
std::vector<std::string> driver_env(const RendererCase &c)
{
    if (c.driver == HostDriver::Llvmpipe)
        return {"LIBGL_ALWAYS_SOFTWARE=1"};
    if (c.driver == HostDriver::Lavapipe)
        return {"VK_ICD_FILENAMES=" + lavapipe_icd()};
    return {};
}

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

// The demo's window (its own, not one an ended run left behind); 0 when the
// program ended or none appeared in time.
unsigned long find_window(DemoProcess &p, XWindowProbe &x, std::chrono::seconds timeout = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && p.wait_exit(0ms) < 0) {
        if (const unsigned long w = x.find(kTitle, p.pid()))
            return w;
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

// The hash of the first demo picture that differs from `other` (0 = any) and
// stays unchanged for `still`; 0 on timeout. With `want` (0 = any), a still
// picture of another hash is passed over until `want` shows: a notice the
// runtime puts on screen for a while (an audio device that falls behind on a
// loaded host says so for six seconds) is no picture of the demo's own; on
// timeout the last still picture is returned, so the goldens can name it. SDL makes the window anew when
// the renderer it picks needs other window flags (the software row's 2D
// renderer may run on OpenGL), so a window that can no longer be read is
// looked up again and `wid` follows it.
uint64_t stable_hash(DemoProcess &p, XWindowProbe &x, unsigned long &wid, uint64_t other,
                     std::chrono::milliseconds still, std::chrono::seconds timeout = 60s, uint64_t want = 0)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint64_t last = 0, seen = 0;
    auto since = std::chrono::steady_clock::now();
    XWindowImage img;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool grabbed = x.grab(wid, img);
        if (!grabbed)
            if (const unsigned long w = x.find(kTitle, p.pid()))
                wid = w;
        const uint64_t h = grabbed && shows_demo_card(img) ? fnv1a(img) : 0;
        const auto now = std::chrono::steady_clock::now();
        if (h != last) {
            last = h;
            since = now;
        } else if (h != 0 && h != other && now - since >= still) {
            if (want == 0 || h == want)
                return h;
            seen = h;
        }
        std::this_thread::sleep_for(100ms);
    }
    return seen;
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

// The committed hash of a picture; 0 while it has none.
uint64_t golden_hash(const std::string &name)
{
    const std::map<std::string, std::string> golden = read_goldens();
    const auto it = golden.find(name);
    return it == golden.end() ? 0 : std::strtoull(it->second.c_str(), nullptr, 16);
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

// The command line of a row; empty when its configuration cannot be written.
// A native-wide run is the game the widescreen package names, declared 2D so
// that every frame of the card is widened.
std::vector<std::string> demo_window_args(const RendererCase &c, const std::filesystem::path &dir,
                                          bool native_wide = false)
{
    const std::string d = KORVANE_DEMO_DIR;
    std::vector<std::string> args = {"--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin", "--window-title",
                                     kTitle};
    if (c.supersampling > 0 || native_wide) {
        DemoConfig config{c.supersampling, "", ""};
        if (native_wide) {
            config.game_id = kEnhancedGameId;
            config.appended = "\n[widescreen]\nfull_2d = true\n";
        }
        const std::string game = write_demo_config(dir, config);
        if (game.empty())
            return {};
        args.insert(args.end(), {"--game", game});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    return args;
}

// The leak check at the program's exit is off: the window, GL and sound
// libraries leave threads and allocations behind that it cannot attribute.
// The runtime's cadence line every half second shows whether the host kept
// the guest at speed.
std::vector<std::string> demo_env(const std::filesystem::path &raw, const RendererCase &c)
{
    std::vector<std::string> env = {"SDL_AUDIO_DRIVER=disk",       "SDL_AUDIO_DISK_OUTPUT_FILE=" + raw.string(),
                                    "DISPLAY=" + korvane_test_x_display(), "LSAN_OPTIONS=detect_leaks=0",
                                    "PSX_RUNTIME_PERF_DIAG=1",     "PSX_RUNTIME_PERF_DIAG_MS=500",
                                    "PSX_NO_LAUNCHER=1"}; // straight into the game's window
    const std::vector<std::string> driver = driver_env(c);
    env.insert(env.end(), driver.begin(), driver.end());
    return env;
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

// One half-second line of the runtime's cadence: the guest's frame rate and
// the audio frames dropped in that half second because the output buffer was
// full.
struct Cadence {
    double guest_hz;
    unsigned long long overflows;
    std::string line;
};

std::vector<Cadence> cadence_lines(const std::string &out)
{
    const std::string prefix = "korvane: runtime cadence: guest=";
    std::vector<Cadence> lines;
    std::istringstream text(out);
    std::string line;
    while (std::getline(text, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        Cadence c{std::atof(line.c_str() + prefix.size()), 0, line};
        const size_t over = line.find("overflows=+");
        if (over != std::string::npos)
            c.overflows = std::strtoull(line.c_str() + over + 11, nullptr, 10);
        lines.push_back(c);
    }
    return lines;
}

// S16 stereo frames of a file, past a header of header_bytes.
std::vector<int16_t> read_pcm(const std::filesystem::path &raw, size_t header_bytes = 0)
{
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < header_bytes)
        return {};
    std::vector<int16_t> pcm((bytes.size() - header_bytes) / 2);
    std::memcpy(pcm.data(), bytes.data() + header_bytes, pcm.size() * 2);
    return pcm;
}

// The index of the first frame whose left sample is not 0; frames when none is.
size_t first_sound_frame(const std::vector<int16_t> &pcm)
{
    const size_t frames = pcm.size() / 2;
    size_t first = 0;
    while (first < frames && pcm[2 * first] == 0)
        first++;
    return first;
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

// The median pitch of 100 ms pieces over a second and a half from `from`
// (past the tone's fade-in): a dropout spoils the pieces it falls in but not
// the median. Empty when less than half a second of tone was recorded.
std::vector<double> tone_pieces(const std::vector<int16_t> &pcm, size_t from)
{
    const size_t frames = pcm.size() / 2;
    std::vector<double> pieces;
    for (size_t at = from + kAudioRate / 20;
         at + kAudioRate / 10 <= std::min(frames, from + kAudioRate * 3 / 2); at += kAudioRate / 10)
        pieces.push_back(tone_frequency(pcm, at, at + kAudioRate / 10));
    std::sort(pieces.begin(), pieces.end());
    return pieces;
}

const double kTonePitchHz = 44100.0 * DEMO_TONE_PITCH / 4096.0 / DEMO_TONE_PERIOD_SAMPLES;
constexpr size_t kWavHeaderBytes = 44;

class DemoWindowSmoke : public ::testing::TestWithParam<RendererCase> {
protected:
    void SetUp() override
    {
        const std::string missing = missing_driver(GetParam());
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    }
    std::string golden_name(const char *what) const { return std::string(GetParam().name) + "." + what; }
    // A wait of the software row, stretched for a slower renderer.
    template <typename Duration> Duration scaled(Duration d) const { return d * GetParam().slowness; }
    bool start(DemoProcess &p, const std::filesystem::path &raw, bool native_wide = false)
    {
        p.set_niceness(kNiceness);
        const std::vector<std::string> args = demo_window_args(GetParam(), p.dir(), native_wide);
        return !args.empty() && p.start(args, demo_env(raw, GetParam()));
    }
    // Starts the row's program and waits for its window (into wid) and its
    // first stable demo card; the card's hash, or 0 after a failure saying
    // what did not come.
    uint64_t start_to_card(DemoProcess &p, XWindowProbe &x, const std::filesystem::path &raw, unsigned long &wid,
                           bool native_wide = false)
    {
        if (!x.connected() || !start(p, raw, native_wide)) {
            ADD_FAILURE() << "no X connection, or the program did not start";
            return 0;
        }
        wid = find_window(p, x, scaled(30s));
        if (wid == 0) {
            ADD_FAILURE() << "no window\n" << p.out() << p.err();
            return 0;
        }
        const uint64_t card =
            stable_hash(p, x, wid, 0, 1000ms, scaled(60s), native_wide ? 0 : golden_hash(golden_name("card")));
        if (card == 0)
            ADD_FAILURE() << "no stable demo picture\n" << p.out() << p.err();
        return card;
    }
};

TEST_P(DemoWindowSmoke, CardButtonsToneAndStartEndTheRun)
{
    DemoProcess p;
    XWindowProbe x;
    const std::filesystem::path raw = p.dir() / "audio.raw";
    unsigned long wid = 0;
    const uint64_t card = start_to_card(p, x, raw, wid);
    ASSERT_NE(card, 0u);
    Keyboard keys;
    keys.set(wid, XK_x, true);
    const uint64_t cross = stable_hash(p, x, wid, card, 500ms, scaled(60s), golden_hash(golden_name("cross")));
    keys.set(wid, XK_x, false);
    const uint64_t released = stable_hash(p, x, wid, cross, 500ms, scaled(60s), card);
    EXPECT_NE(cross, 0u);
    EXPECT_EQ(released, card) << "releasing Cross puts the card back as it was";
    expect_goldens({{golden_name("card"), hex(card)},
                    {golden_name("cross"), hex(cross)},
                    {golden_name("released"), hex(released)}});

    keys.set(wid, XK_Return, true);
    const int code = p.wait_exit(scaled(20s));
    keys.set(wid, XK_Return, false);
    EXPECT_EQ(code, 0) << p.err();
    const std::string out = p.out();
    EXPECT_NE(out.find("korvane runtime: execution completed, PC=0x"), std::string::npos) << out;
    EXPECT_NE(out.find("korvane: text image guard armed (0x80010000..0x80011000, disc KRVN_000.01)\n"), std::string::npos)
        << out;
    for (const std::string &line : GetParam().startup_lines)
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(count_lines_starting(out, {"korvane: host refresh unknown", "korvane: host panel",
                                         "korvane: sync-to-host-refresh"}),
              1)
        << out;

    // Audio as played: S16 stereo at the host rate; silent while the
    // resampler primes, then the demo's tone.
    const std::vector<int16_t> pcm = read_pcm(raw);
    const size_t frames = pcm.size() / 2;
    ASSERT_GT(frames, static_cast<size_t>(kAudioRate)) << "less than a second recorded";
    const size_t first_sound = first_sound_frame(pcm);
    EXPECT_GT(first_sound, static_cast<size_t>(kPrimingMinFrames));
    ASSERT_LT(first_sound + kAudioRate / 2, frames);

    // The tone as the guest made it: the SPU's output at 44,100 frames per
    // guest second, before the host resampler and its rate control, so the
    // pitch is the program's exactly (the 0.1 Hz is the estimate's own error).
    const std::vector<int16_t> spu = read_pcm(p.dir() / "spu_out.wav", kWavHeaderBytes);
    ASSERT_GT(spu.size() / 2, static_cast<size_t>(kAudioRate)) << "less than a second of SPU output written";
    const std::vector<double> spu_pieces = tone_pieces(spu, first_sound_frame(spu));
    ASSERT_GE(spu_pieces.size(), 5u) << "less than half a second of tone in the SPU's output";
    EXPECT_NEAR(spu_pieces[spu_pieces.size() / 2], kTonePitchHz, 0.1);
}

// The tone as the host played it (SDL's disk device, past the resampler):
// its pitch is the program's only while the host keeps the guest at console
// speed (the runtime's own cadence lines show the guest's frame rate) and
// the audio device takes frames near its rate (not while the pacer makes up
// for a stall of the host, running the guest past console speed). SDL's disk device runs a few
// percent slow, more so on a loaded host: its buffer fills beyond what the
// rate control leans for, until frames are dropped (overflows), and every
// drop raises the pitch. A host too slow for either cannot judge it (the
// sanitizer build never keeps console speed): the test skips, saying why.
// The rate control may lean the pitch by up to 0.5 % while the host's pace
// and the guest's differ; the 0.1 Hz beyond that is the estimate's own
// error. The judged second and a half falls in the two half-seconds before
// the card was found stable and the four after.
TEST_P(DemoWindowSmoke, PlayedToneKeepsThePitchWhereTheHostKeepsPace)
{
    DemoProcess p;
    XWindowProbe x;
    const std::filesystem::path raw = p.dir() / "audio.raw";
    unsigned long wid = 0;
    ASSERT_NE(start_to_card(p, x, raw, wid), 0u);
    // The tone starts with the card, a second or so before it is found
    // stable: the cadence lines from two half-seconds back cover it.
    const size_t cadence_so_far = cadence_lines(p.out()).size();
    const size_t tone_cadence_from = cadence_so_far >= 2 ? cadence_so_far - 2 : 0;
    // Two seconds and a half more of the tone, by the program's own
    // half-second lines, however late a loaded host prints them.
    wait_for([&] { return cadence_lines(p.out()).size() >= cadence_so_far + 5 || p.wait_exit(0ms) >= 0; },
             scaled(60s));
    ASSERT_GE(cadence_lines(p.out()).size(), cadence_so_far + 5) << p.out();
    x.request_close(wid);
    EXPECT_EQ(p.wait_exit(scaled(20s)), 0) << p.err();

    const std::vector<Cadence> cadence = cadence_lines(p.out());
    double slowest = 0, fastest = 0;
    for (size_t i = tone_cadence_from; i < cadence.size(); i++) {
        slowest = i == tone_cadence_from ? cadence[i].guest_hz : std::min(slowest, cadence[i].guest_hz);
        fastest = std::max(fastest, cadence[i].guest_hz);
    }
    if (slowest < kKeptPaceHz)
        GTEST_SKIP() << "the host did not keep the guest at console speed (down to " << slowest
                     << " Hz); the played tone's pitch is not judged";
    if (fastest > kPastPaceHz)
        GTEST_SKIP() << "the host stalled and the guest ran past console speed to make up (up to " << fastest
                     << " Hz); the played tone's pitch is not judged";
    std::string tone_cadence;
    unsigned long long overflows = 0;
    for (size_t i = tone_cadence_from; i < std::min(cadence.size(), tone_cadence_from + 4); i++) {
        overflows += cadence[i].overflows;
        tone_cadence += cadence[i].line + "\n";
    }
    if (overflows > 0)
        GTEST_SKIP() << "the host's audio device fell behind while the tone played (" << overflows
                     << " frames dropped); the played tone's pitch is not judged";
    const std::vector<int16_t> pcm = read_pcm(raw);
    const size_t first_sound = first_sound_frame(pcm);
    ASSERT_LT(first_sound + kAudioRate / 2, pcm.size() / 2) << "less than half a second of tone recorded";
    const std::vector<double> pieces = tone_pieces(pcm, first_sound);
    ASSERT_GE(pieces.size(), 5u) << "less than half a second of tone recorded";
    EXPECT_NEAR(pieces[pieces.size() / 2], kTonePitchHz, kTonePitchHz * 0.005 + 0.1) << tone_cadence;
}

TEST_P(DemoWindowSmoke, ClosingTheWindowEndsTheRunAndTheCardIsTheSame)
{
    DemoProcess p;
    XWindowProbe x;
    unsigned long wid = 0;
    const uint64_t card = start_to_card(p, x, p.dir() / "audio.raw", wid);
    ASSERT_NE(card, 0u);
    expect_goldens({{golden_name("card"), hex(card)}});
    x.request_close(wid);
    EXPECT_EQ(p.wait_exit(scaled(20s)), 0) << p.err();
}

// The road a player takes: the launcher opens first with the demo's BIOS and
// disc chosen on the command line, and Play boots the disc. The launcher's
// window is held to 968 x 668 (a 1000 x 700 desktop); Play sits at the
// footer's right end. Without Play the script ends the launcher, which
// prints its closing line instead. Play saves settings.toml and the path
// caches beside the program, which runs from the test's own folder.
TEST(DemoLauncherWindow, PlayInTheLauncherBootsTheDemoDisc)
{
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    DemoProcess p;
    const std::string d = KORVANE_DEMO_DIR;
    const std::filesystem::path app = p.app_dir();
    ASSERT_TRUE(p.start({"--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin", "--window-title", kTitle},
                        {"DISPLAY=" + korvane_test_x_display(), "SDL_AUDIO_DRIVER=dummy",
                         "LSAN_OPTIONS=detect_leaks=0", "ZID_FORCE_USABLE_BOUNDS=1000x700",
                         "ZID_SCRIPT=wait:10;click:839,607;wait:1200"}));
    const std::string booted = "korvane runtime: executing from PC=0xBFC00000";
    const auto give_up = std::chrono::steady_clock::now() + 180s;
    while (p.out().find(booted) == std::string::npos && p.wait_exit(200ms) < 0 &&
           std::chrono::steady_clock::now() < give_up) {
    }
    const std::string out = p.out();
    EXPECT_NE(p.err().find("[tui] "), std::string::npos) << "the launcher did not open\n" << p.err();
    EXPECT_EQ(out.find("korvane: launcher closed; exiting."), std::string::npos) << out;
    EXPECT_NE(out.find(booted), std::string::npos) << out << p.err();
    p.stop();
    EXPECT_TRUE(std::filesystem::exists(app / "settings.toml")) << "Play saved no settings beside the program";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(d) / "settings.toml"));
}

// A keyboard binding may name a mouse button (the Controller view's
// alternate slot takes one): the window's frame step hands the runtime the
// mouse buttons, so holding the one bound to Start ends the demo as holding
// Start does. The software row.
TEST(DemoMouseWindow, HoldingTheMouseButtonBoundToStartEndsTheRun)
{
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    DemoProcess p;
    XWindowProbe x;
    ASSERT_TRUE(x.connected());
    std::filesystem::create_directories(p.app_dir());
    std::ofstream(p.app_dir() / "keybinds.ini") << "[player1]\ncross = X\nstart = Mouse1\n";
    const RendererCase &software = kRenderers[0];
    p.set_niceness(kNiceness);
    ASSERT_TRUE(p.start(demo_window_args(software, p.dir()), demo_env(p.dir() / "audio.raw", software)));
    unsigned long wid = find_window(p, x, 30s);
    ASSERT_NE(wid, 0u) << p.out() << p.err();
    // The card shows once the guest runs and reads its pad.
    ASSERT_NE(stable_hash(p, x, wid, 0, 1000ms, 60s, golden_hash("software.card")), 0u) << p.out() << p.err();
    MouseButtons mouse;
    mouse.set(wid, 1, true);
    const int code = p.wait_exit(20s);
    mouse.set(wid, 1, false);
    EXPECT_EQ(code, 0) << "holding the button did not end the run\n" << p.err();
    EXPECT_NE(p.out().find("korvane runtime: execution completed, PC=0x"), std::string::npos) << p.out();
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoWindowSmoke, ::testing::ValuesIn(kRenderers),
                         [](const ::testing::TestParamInfo<RendererCase> &info) { return info.param.name; });

// The native-wide picture: a surface of 320 + 2 x 53 columns by 240 rows,
// fitted to the window keeping its shape; VRAM column x of the display is
// surface column x + 53.
constexpr int kWideMargin = 53, kWideColumns = DEMO_SCREEN_W + 2 * kWideMargin;

// The window pixel showing display pixel (x, y) of the wide picture (x may
// lie in the margins, -53 .. 372).
uint32_t wide_pixel(const XWindowImage &img, int x, int y)
{
    const double scale = std::min(img.width / double(kWideColumns), img.height / double(DEMO_SCREEN_H));
    const double left = (img.width - kWideColumns * scale) / 2, top = (img.height - DEMO_SCREEN_H * scale) / 2;
    return img.at(static_cast<int>(left + (x + kWideMargin + 0.5) * scale),
                  static_cast<int>(top + (y + 0.5) * scale));
}

bool near_colour(uint32_t a, uint32_t b)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 16)
            return false;
    return true;
}

std::string rgb_text(uint32_t rgb)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFF);
    return text;
}

class DemoNativeWideWindow : public DemoWindowSmoke {};

TEST_P(DemoNativeWideWindow, CardInTheCentreAndItsFillInTheMargins)
{
    DemoProcess p;
    XWindowProbe x;
    ship_enhancement_mods(p.app_dir(), "brolt.enhancement.widescreen", "widescreen", "aspect", "16:9");
    unsigned long wid = 0;
    ASSERT_NE(start_to_card(p, x, p.dir() / "audio.raw", wid, true), 0u);
    XWindowImage img;
    ASSERT_TRUE(x.grab(wid, img));

    // The bars, drawn once at the game's entry, above the semi-transparent
    // rectangle.
    static const int kBars[DEMO_BAR_COUNT][3] = {{0xC0, 0xC0, 0xC0}, {0xC0, 0xC0, 0}, {0, 0xC0, 0xC0}, {0, 0xC0, 0},
                                                 {0xC0, 0, 0xC0},    {0xC0, 0, 0},    {0, 0, 0xC0}};
    for (int i = 0; i < DEMO_BAR_COUNT; i++) {
        const uint32_t seen = wide_pixel(img, i * DEMO_BAR_W + DEMO_BAR_W / 2, 40);
        EXPECT_TRUE(shows_colour(seen, kBars[i][0], kBars[i][1], kBars[i][2])) << "bar " << i << ": " << rgb_text(seen);
    }
    // The VRAM copy of the triangle and the sprite, which reached VRAM only.
    const int dx = DEMO_COPY_DST_X - DEMO_COPY_SRC_X;
    for (auto [sx, sy] : {std::pair{64, 135}, {DEMO_SPRITE_X + 11, DEMO_SPRITE_Y + 11}}) {
        const uint32_t source = wide_pixel(img, sx, sy), copy = wide_pixel(img, sx + dx, sy);
        EXPECT_FALSE(shows_colour(source, DEMO_BG_R, DEMO_BG_G, DEMO_BG_B)) << sx << "," << sy;
        EXPECT_TRUE(near_colour(copy, source))
            << sx << "," << sy << ": " << rgb_text(copy) << " for " << rgb_text(source);
    }
    // The margins hold what the game drew across the wide picture: its
    // background fill.
    for (int mx : {-kWideMargin + 12, DEMO_SCREEN_W + kWideMargin - 12})
        for (int my : {40, 150}) {
            const uint32_t seen = wide_pixel(img, mx, my);
            EXPECT_TRUE(shows_colour(seen, DEMO_BG_R, DEMO_BG_G, DEMO_BG_B))
                << mx << "," << my << ": " << rgb_text(seen);
        }

    x.request_close(wid);
    EXPECT_EQ(p.wait_exit(scaled(20s)), 0) << p.err();
    const std::string out = p.out();
    EXPECT_NE(out.find("korvane: widescreen 16:9 (native-wide, present 1:1; engages at game entry)\n"),
              std::string::npos)
        << out;
    for (const std::string &line : GetParam().startup_lines)
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoNativeWideWindow,
                         ::testing::Values(kRenderers[0], kRenderers[1], kRenderers[3]),
                         [](const ::testing::TestParamInfo<RendererCase> &info) { return info.param.name; });

} // namespace
