// The windowed smoke run: korvane-demo in a window on a virtual X server,
// SDL's disk audio driver recording what it plays, keys sent to the window
// with xdotool and the window's content read back from the X server.
//   - start-up prints the text-image guard line for DEMO.EXE, the renderer
//     line and one present-cadence line;
//   - the window's hashes when the card is first stable, with Cross held and
//     after its release equal goldens/window_hashes.txt (new hashes are
//     printed when they differ, to be committed with a deliberate change);
//   - the recording is silent for the resampler's priming, then the tone;
//   - holding Start one second ends the guest with exit code 0; closing the
//     window ends a second run with exit code 0 and the same card.
// Built and registered only with -DKORVANE_DEMO_WINDOW_SMOKE=ON.
#include "demo/demo_layout.h"
#include "demo_process.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;

const char *const kTitle = "Korvane demo smoke";
constexpr int kAudioRate = 48000;     // the host audio rate the demo's settings leave at its default
constexpr int kPrimingMinFrames = 48000 * 15 / 100;

std::string run_text(const std::string &command)
{
    std::string out;
    if (std::FILE *p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

uint64_t fnv1a(const std::string &bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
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

// The window's pixels as the X server has them; empty when it cannot be read.
std::string window_pixels(const std::string &wid)
{
    return run_text("/usr/bin/import -window " + wid + " -depth 8 rgb:- 2>/dev/null");
}

// The demo's window; empty when the program ended or none appeared in 30 s.
std::string find_window(DemoProcess &p)
{
    for (int i = 0; i < 300 && p.wait_exit(0ms) < 0; i++) {
        std::string out = run_text(std::string("/usr/bin/xdotool search --onlyvisible --name '") + kTitle +
                                   "' 2>/dev/null");
        std::istringstream lines(out);
        std::string wid;
        if (lines >> wid)
            return wid;
        std::this_thread::sleep_for(100ms);
    }
    return "";
}

bool uniform(const std::string &rgb)
{
    for (size_t i = 3; i + 2 < rgb.size(); i += 3)
        if (rgb.compare(i, 3, rgb, 0, 3) != 0)
            return false;
    return true;
}

// The hash of the first picture that differs from `other` (0 = any), is not
// one colour and stays unchanged for `still`; 0 on timeout.
uint64_t stable_hash(const std::string &wid, uint64_t other, std::chrono::milliseconds still,
                     std::chrono::seconds timeout = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint64_t last = 0;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string rgb = window_pixels(wid);
        const uint64_t h = rgb.empty() || uniform(rgb) ? 0 : fnv1a(rgb);
        const auto now = std::chrono::steady_clock::now();
        if (h != last) {
            last = h;
            since = now;
        } else if (h != 0 && h != other && now - since >= still) {
            return h;
        }
        std::this_thread::sleep_for(50ms);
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

// Compares with the goldens; prints every line of a new golden file when
// any hash differs or is missing.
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

std::vector<std::string> demo_window_args()
{
    const std::string d = KORVANE_DEMO_DIR;
    return {"--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin", "--window-title", kTitle};
}

// The leak check at the program's exit is off: the window, GL and sound
// libraries leave threads and allocations behind that it cannot attribute.
std::vector<std::string> demo_env(const std::filesystem::path &raw)
{
    return {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + raw.string(), "DISPLAY=" + korvane_test_x_display(),
            "LSAN_OPTIONS=detect_leaks=0"};
}

// The demo's card: the BIOS's own card shows while the disc boots, so the
// card is the second stable picture, or the first when no other follows.
uint64_t demo_card_hash(const std::string &wid)
{
    const uint64_t first = stable_hash(wid, 0, 500ms);
    if (first == 0)
        return 0;
    const uint64_t second = stable_hash(wid, first, 1500ms, 10s);
    return second != 0 ? second : first;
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

void key(const std::string &wid, const char *action, const char *name)
{
    run_text("/usr/bin/xdotool " + std::string(action) + " --window " + wid + " " + name);
}

TEST(DemoWindowSmoke, CardButtonsToneAndStartEndTheRun)
{
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    DemoProcess p;
    const std::filesystem::path raw = p.dir() / "audio.raw";
    ASSERT_TRUE(p.start(demo_window_args(), demo_env(raw)));
    const std::string wid = find_window(p);
    ASSERT_FALSE(wid.empty()) << p.out() << p.err();

    std::map<std::string, std::string> seen;
    const uint64_t card = demo_card_hash(wid);
    ASSERT_NE(card, 0u) << "no stable picture";
    key(wid, "keydown", "x");
    const uint64_t cross = stable_hash(wid, card, 500ms);
    key(wid, "keyup", "x");
    const uint64_t released = stable_hash(wid, cross, 500ms);
    seen["card"] = hex(card);
    seen["cross"] = hex(cross);
    seen["released"] = hex(released);
    EXPECT_NE(cross, 0u);
    EXPECT_EQ(released, card) << "releasing Cross puts the card back as it was";
    expect_goldens(seen);

    key(wid, "keydown", "Return");
    const int code = p.wait_exit(20s);
    key(wid, "keyup", "Return");
    EXPECT_EQ(code, 0) << p.err();
    const std::string out = p.out();
    EXPECT_NE(out.find("korvane runtime: execution completed, PC=0x"), std::string::npos) << out;
    EXPECT_NE(out.find("korvane: text image guard armed (0x80010000..0x80011000, disc DEMO.EXE)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("korvane: renderer backend requested: software\n"), std::string::npos) << out;
    EXPECT_EQ(count_lines_starting(out, {"korvane: host refresh unknown", "korvane: host panel",
                                         "korvane: sync-to-host-refresh"}),
              1)
        << out;

    // Audio: S16 stereo at the host rate; silent while the resampler primes,
    // then the demo's tone.
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    const size_t frames = pcm.size() / 2;
    ASSERT_GT(frames, static_cast<size_t>(kAudioRate)) << "less than a second recorded";
    size_t first_sound = 0;
    while (first_sound < frames && pcm[2 * first_sound] == 0)
        first_sound++;
    EXPECT_GT(first_sound, static_cast<size_t>(kPrimingMinFrames));
    ASSERT_LT(first_sound + kAudioRate / 2, frames);
    double first_x = -1, last_x = -1;
    int crossings = 0;
    for (size_t i = first_sound + kAudioRate / 10; i + 1 < first_sound + kAudioRate / 2; i++) {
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
    ASSERT_GT(crossings, 100);
    const double freq = crossings / ((last_x - first_x) / kAudioRate);
    const double want = 44100.0 * DEMO_TONE_PITCH / 4096.0 / DEMO_TONE_PERIOD_SAMPLES;
    EXPECT_NEAR(freq, want, want * 0.005);
}

TEST(DemoWindowSmoke, ClosingTheWindowEndsTheRunAndTheCardIsTheSame)
{
    ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    DemoProcess p;
    ASSERT_TRUE(p.start(demo_window_args(), demo_env(p.dir() / "audio.raw")));
    const std::string wid = find_window(p);
    ASSERT_FALSE(wid.empty()) << p.out() << p.err();
    const uint64_t card = demo_card_hash(wid);
    ASSERT_NE(card, 0u);
    const std::map<std::string, std::string> golden = read_goldens();
    const auto it = golden.find("card");
    if (it != golden.end()) {
        EXPECT_EQ(hex(card), it->second);
    }
    run_text("/usr/bin/python3 " + std::string(KORVANE_DEMO_CLOSE_WINDOW) + " " + wid);
    EXPECT_EQ(p.wait_exit(20s), 0) << p.err();
}

} // namespace
