// The real program in a window under a virtual X server, with the test BIOS
// backend drawing its card: what the X server shows, the start-up lines, and
// closing the window.
#include "wait_for.h"
#include "program_run.h"
#include "x_window_probe.h"

#include "../common/x_display.h"
#include "tests/config/game_toml_fixture.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

/* A program run in the background with its output in files. The launcher
** window is skipped unless asked for: these runs are about the game's. */
class WindowRun {
public:
    WindowRun(const ProgramFolder &folder, const std::vector<std::string> &args, const std::vector<std::string> &env,
              bool with_launcher = false)
        : folder_(folder)
    {
        // The leak check at the child's exit is off: the window, GL and sound
        // libraries leave threads behind that can make the leak checker itself
        // crash while it stops them. Memory errors are still caught, and the
        // frontend's own code is leak-checked in this process.
        std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "HOME=" + folder.dir().string(),
                                             std::string("DISPLAY=") + std::getenv("DISPLAY"),
                                             "SDL_AUDIO_DRIVER=dummy", "LSAN_OPTIONS=detect_leaks=0"};
        for (const char *keep : {"ASAN_OPTIONS", "XAUTHORITY"})
            if (const char *value = std::getenv(keep))
                env_text.push_back(std::string(keep) + "=" + value);
        if (!with_launcher)
            env_text.push_back("PSX_NO_LAUNCHER=1");
        env_text.insert(env_text.end(), env.begin(), env.end());
        std::vector<std::string> argv_text = {folder.program().string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.dir().c_str()) != 0)
                ::_exit(126);
            const int out = ::open((folder.dir() / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open((folder.dir() / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<char *> argv, envp;
            for (auto &a : argv_text)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            for (auto &e : env_text)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~WindowRun()
    {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    /* Exit code, or -1 when the program did not end within the limit (0:
    ** whether it has ended by now). */
    int wait(int limit_ms)
    {
        for (int waited = 0;; waited += 20) {
            int status = 0;
            if (!done_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                done_ = true;
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (done_)
                return exit_code_;
            if (waited >= limit_ms)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    pid_t pid() const { return pid_; }
    std::string out() const { return ProgramFolder::read(folder_.dir() / "out.txt"); }
    std::string err() const { return ProgramFolder::read(folder_.dir() / "err.txt"); }

private:
    const ProgramFolder &folder_;
    pid_t pid_ = -1;
    bool done_ = false;
    int exit_code_ = -1;
};

bool is_black(uint32_t rgb)
{
    return ((rgb >> 16) & 0xFF) < 24 && ((rgb >> 8) & 0xFF) < 24 && (rgb & 0xFF) < 24;
}

/* Channels as high (> 200) or low (< 60) bits: 4 red, 2 green, 1 blue. */
int colour_class(uint32_t rgb)
{
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    auto level = [](int v) { return v > 200 ? 1 : v < 60 ? 0 : -8; };
    const int c = level(r) * 4 + level(g) * 2 + level(b);
    return c < 0 ? -1 : c;
}

int count_lines(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

/* Waits for the card at the window's first size (its green area above the
** middle) in the run's window; the window, or 0 when it never showed. */
unsigned long wait_for_card(XWindowProbe &probe, const WindowRun &run, XWindowImage &image)
{
    unsigned long window = 0;
    const bool shown = wait_for(
        [&] {
            window = probe.find("Tarnwick", run.pid());
            return window && probe.grab(window, image) && image.width > 0 &&
                   colour_class(image.at(image.width / 2, image.height / 2 - image.height / 8)) == 2;
        },
        std::chrono::seconds(180));
    return shown ? window : 0;
}

class WindowProgram : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started"; }
};

TEST_F(WindowProgram, ShowsTheCardFittedAndClosingTheWindowEndsWithZero)
{
    ProgramFolder folder(KORVANE_TEST_PROGRAM);
    folder.write("rom.bin", test_bios_rom_image());
    // Mesa is held to GL 3.0, so no 3.3 core context can be made: the run
    // must fall back to the SDL renderer in the same window and go on.
    WindowRun run(folder, {"--renderer", "opengl", "--bios", "rom.bin"},
                  {"KORVANE_TEST_BIOS_VBLANKS=0", "MESA_GL_VERSION_OVERRIDE=3.0"});
    XWindowProbe probe;
    ASSERT_TRUE(probe.connected());
    // SDL may make the window anew when its renderer needs other flags, so
    // the window is looked up again until its picture can be read.
    unsigned long window = 0;
    XWindowImage image;
    bool card_seen = false;
    for (int tries = 0; tries < 300 && !card_seen; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const unsigned long found = probe.find("Tarnwick");
        if (found != window && found) {
            // Without a window manager the window keeps its size; make it
            // wider than 4:3 so the letterbox puts black bars left and right.
            window = found;
            probe.resize(window, 1600, 900);
            continue;
        }
        if (!window || !probe.grab(window, image))
            continue;
        // Fitted to the new size: frames drawn before the program saw the
        // resize leave the bars unpainted for a moment.
        card_seen = image.width == 1600 && image.height == 900 && colour_class(image.at(800, 450 - 113)) == 2 &&
                    is_black(image.at(100, 450)) && is_black(image.at(1500, 450));
    }
    ASSERT_TRUE(card_seen) << "window " << image.width << "x" << image.height << "\n" << run.out() << run.err();
    // 900 rows hold 480 logical rows: scale 1.875, picture 1200 wide at x 200.
    const double k = 900.0 / 480.0;
    const int left = 200;
    for (int y : {10, 450, 890}) {
        EXPECT_TRUE(is_black(image.at(100, y))) << y;
        EXPECT_TRUE(is_black(image.at(1500, y))) << y;
    }
    // A 320x240 card shown 640x480 logical: each card pixel is 2 logical pixels.
    struct Area {
        int x, y, w, h, colour;
    } const areas[] = {{8, 8, 96, 112, 4},     {112, 8, 96, 112, 2},  {216, 8, 96, 112, 1},
                       {8, 120, 96, 112, 7},   {216, 120, 96, 112, -2}};
    for (const Area &a : areas) {
        const int cx = left + static_cast<int>((a.x + a.w / 2) * 2 * k);
        const int cy = static_cast<int>((a.y + a.h / 2) * 2 * k);
        if (a.colour >= 0)
            EXPECT_EQ(colour_class(image.at(cx, cy)), a.colour) << a.x << "," << a.y;
        else
            EXPECT_FALSE(is_black(image.at(cx, cy))) << "grey area";
    }
    // The card's black border and the gaps between areas.
    EXPECT_TRUE(is_black(image.at(left + static_cast<int>(4 * 2 * k), 450)));
    EXPECT_TRUE(is_black(image.at(left + static_cast<int>(108 * 2 * k), static_cast<int>(60 * 2 * k))));

    probe.request_close(window);
    EXPECT_EQ(run.wait(30000), 0) << run.err();
    const std::string out = run.out();
    EXPECT_NE(out.find("korvane: renderer backend requested: opengl\n"), std::string::npos) << out;
    EXPECT_EQ(count_lines(out, "korvane: present cadence: "), 1) << out;
    EXPECT_EQ(out.find("korvane: GL GPU pipeline ready"), std::string::npos) << out;
    EXPECT_NE(run.err().find("korvane: GL context creation failed ("), std::string::npos) << run.err();
}

// A renderer whose library or driver is missing: the window is made without
// it, one line says so, and the card is drawn by the software renderer.
TEST_F(WindowProgram, MissingRendererLibraryRunsOnTheSoftwareRenderer)
{
    struct Case {
        const char *renderer;
        std::vector<std::string> env;
        const char *line;
    } const cases[] = {
        {"vulkan",
         {"VK_DRIVER_FILES=/nonexistent/icd.json", "VK_ICD_FILENAMES=/nonexistent/icd.json"},
         "korvane: Vulkan unavailable for the window ("},
        {"opengl", {"SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1"}, "korvane: OpenGL unavailable for the window ("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.renderer);
        ProgramFolder folder(KORVANE_TEST_PROGRAM);
        folder.write("rom.bin", test_bios_rom_image());
        std::vector<std::string> env = c.env;
        env.push_back("KORVANE_TEST_BIOS_VBLANKS=0");
        WindowRun run(folder, {"--renderer", c.renderer, "--bios", "rom.bin"}, env);
        XWindowProbe probe;
        ASSERT_TRUE(probe.connected());
        XWindowImage image;
        const unsigned long window = wait_for_card(probe, run, image);
        ASSERT_NE(window, 0ul) << "window " << image.width << "x" << image.height << "\n" << run.out() << run.err();
        probe.request_close(window);
        EXPECT_EQ(run.wait(30000), 0) << run.err();
        const std::string err = run.err();
        EXPECT_EQ(count_lines(err, c.line), 1) << err;
        EXPECT_EQ(err.find("SDL_CreateWindow failed"), std::string::npos) << err;
        EXPECT_NE(run.out().find(std::string("korvane: renderer backend requested: ") + c.renderer + "\n"),
                  std::string::npos)
            << run.out();
    }
}

// The software path draws through SDL's own software driver: left to choose,
// SDL takes its Vulkan driver when there is no OpenGL library, and the first
// resize took that down. The picture is fitted anew at every size and the
// run ends normally. A driver the player names is asked for as named.
TEST_F(WindowProgram, TheSoftwarePathSurvivesResizes)
{
    struct Case {
        const char *what;
        const char *renderer;
        std::vector<std::string> env;
    } const cases[] = {
        {"OpenGL library missing", "opengl", {"SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1"}},
        {"software asked for", "software", {}},
    };
    struct Size {
        int w, h;
    } const sizes[] = {{1600, 900}, {700, 900}, {1024, 768}, {1920, 1080}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder(KORVANE_TEST_PROGRAM);
        folder.write("rom.bin", test_bios_rom_image());
        std::vector<std::string> env = c.env;
        env.push_back("KORVANE_TEST_BIOS_VBLANKS=0");
        WindowRun run(folder, {"--renderer", c.renderer, "--bios", "rom.bin"}, env);
        XWindowProbe probe;
        ASSERT_TRUE(probe.connected());
        // The card first, at the window's first size, so the program has
        // its window settled before the first resize.
        XWindowImage first;
        const unsigned long window = wait_for_card(probe, run, first);
        ASSERT_NE(window, 0ul) << run.out() << run.err();
        for (const Size &size : sizes) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
            probe.resize(window, size.w, size.h);
            // The card's green area at the 4:3 fit of this size, black beside
            // or above the picture.
            const int fit_w = std::min(size.w, size.h * 4 / 3), fit_h = fit_w * 3 / 4;
            const int left = (size.w - fit_w) / 2, top = (size.h - fit_h) / 2;
            XWindowImage image;
            bool fitted = false;
            for (int tries = 0; tries < 300 && !fitted && run.wait(0) == -1; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                fitted = probe.grab(window, image) && image.width == size.w && image.height == size.h &&
                         colour_class(image.at(left + fit_w / 2, top + fit_h * 64 / 240)) == 2 &&
                         (left < 8 || is_black(image.at(left / 2, size.h / 2))) &&
                         (top < 8 || is_black(image.at(size.w / 2, top / 2)));
            }
            ASSERT_TRUE(fitted) << "window " << image.width << "x" << image.height << ", exit " << run.wait(0) << "\n"
                                << run.out() << run.err();
        }
        probe.request_close(window);
        EXPECT_EQ(run.wait(30000), 0) << run.err();
    }

    ProgramFolder folder(KORVANE_TEST_PROGRAM);
    folder.write("rom.bin", test_bios_rom_image());
    WindowRun run(folder, {"--renderer", "software", "--bios", "rom.bin"},
                  {"KORVANE_TEST_BIOS_VBLANKS=0", "SDL_RENDER_DRIVER=no-such-driver"});
    EXPECT_EQ(run.wait(60000), 1) << run.out() << run.err();
    EXPECT_NE(run.err().find("SDL_CreateRenderer failed: "), std::string::npos) << run.err();
}

// The input files a window run reads beside the program, as a FIFO or a
// folder: the run plays on the defaults, leaves the file as it is and says so
// in one line.
TEST_F(WindowProgram, AFifoOrAFolderAtAnInputFileIsSkippedWithOneLine)
{
    struct Case {
        const char *name;
        const char *head, *then;
    } const cases[] = {
        {"input.ini", "korvane: cannot read ", "; using the default pad mapping and leaving the file alone\n"},
        {"keybinds.ini", "[Keybinds] cannot read ", "; using the default bindings and leaving the file alone\n"},
    };
    for (const Case &c : cases) {
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fifo ? " as a FIFO" : " as a folder"));
            ProgramFolder folder(KORVANE_TEST_PROGRAM);
            folder.write("rom.bin", test_bios_rom_image());
            const fs::path at = folder.dir() / c.name;
            if (fifo)
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            else
                fs::create_directory(at);
            WindowRun run(folder, {"--renderer", "software", "--bios", "rom.bin"}, {"KORVANE_TEST_BIOS_VBLANKS=3"});
            ASSERT_EQ(run.wait(60000), 0) << run.out() << run.err();
            const std::string err = run.err();
            const std::string tail = std::string(c.name) + ": " + (fifo ? "not a regular file" : "it is a folder") +
                                     c.then;
            const size_t at_line = err.find(tail);
            ASSERT_NE(at_line, std::string::npos) << err;
            EXPECT_EQ(at_line, err.rfind(tail)) << "one line: " << err;
            const size_t start = err.rfind('\n', at_line) + 1;
            EXPECT_EQ(err.compare(start, std::strlen(c.head), c.head), 0) << err.substr(start);
            EXPECT_EQ(fifo ? fs::is_fifo(at) : fs::is_directory(at), true);
        }
    }
}

// The probe program's window run. Start-up points the screenshot folder at
// the writable-state folder (here the program's own), so a request made at the
// first frame step is accepted and the presenter writes the PNG of what the
// window shows: the card. Start-up itself runs the mid-frame audio pump once.
TEST_F(WindowProgram, ScreenshotRequestIsAcceptedAndItsPngWritten)
{
    ProgramFolder folder(KORVANE_PROBE_PROGRAM);
    folder.write("rom.bin", test_bios_rom_image());
    WindowRun run(folder, {"--renderer", "software", "--bios", "rom.bin"}, {"KORVANE_TEST_BIOS_VBLANKS=60"});
    ASSERT_EQ(run.wait(120000), 0) << run.out() << run.err();
    const std::string out = run.out();
    EXPECT_EQ(count_lines(out, "probe: screenshot request accepted\n"), 1) << out;
    EXPECT_EQ(count_lines(out, "probe: screenshot written\n"), 1) << out;
    EXPECT_EQ(count_lines(out, "probe: start-up mid-frame pump calls 1\n"), 1) << out;

    int w = 0, h = 0, channels = 0;
    const fs::path png = folder.dir() / "screenshots" / "probe" / "shot.png";
    unsigned char *rgb = stbi_load(png.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(rgb, nullptr) << png;
    auto at = [&](int x, int y) {
        const unsigned char *p = rgb + (static_cast<size_t>(y) * w + x) * 3;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    // The card fitted 4:3 in the middle: green above the centre, white to the
    // lower left, red to the upper left.
    const int fit_w = std::min(w, h * 4 / 3), left = (w - fit_w) / 2;
    const int fit_h = fit_w * 3 / 4, top = (h - fit_h) / 2;
    EXPECT_EQ(colour_class(at(left + fit_w / 2, top + fit_h * 64 / 240)), 2);
    EXPECT_EQ(colour_class(at(left + fit_w * 56 / 320, top + fit_h * 64 / 240)), 4);
    EXPECT_EQ(colour_class(at(left + fit_w * 56 / 320, top + fit_h * 176 / 240)), 7);
    stbi_image_free(rgb);
}

TEST_F(WindowProgram, OpenGlRequestRunsOnOpenGl)
{
    ProgramFolder folder(KORVANE_TEST_PROGRAM);
    folder.write("rom.bin", test_bios_rom_image());
    WindowRun run(folder, {"--renderer", "opengl", "--bios", "rom.bin"}, {"KORVANE_TEST_BIOS_VBLANKS=0"});
    XWindowProbe probe;
    ASSERT_TRUE(probe.connected());
    XWindowImage image;
    // The card first, at the window's first size: from then on the picture
    // stays as it is, and only the window's new size can call for a present.
    const unsigned long window = wait_for_card(probe, run, image);
    ASSERT_NE(window, 0ul) << "window " << image.width << "x" << image.height << "\n" << run.out() << run.err();
    // Wider than 4:3: the picture fitted anew, with black bars left and right.
    probe.resize(window, 1600, 900);
    bool fitted = false;
    for (int tries = 0; tries < 300 && !fitted && run.wait(0) == -1; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The green area of the card, at the 4:3 fit's scale.
        fitted = probe.grab(window, image) && image.width == 1600 && image.height == 900 &&
                 colour_class(image.at(800, 450 - 113)) == 2 && is_black(image.at(100, 450));
    }
    ASSERT_TRUE(fitted) << "window " << image.width << "x" << image.height << "\n" << run.out() << run.err();
    probe.request_close(window);
    EXPECT_EQ(run.wait(30000), 0) << run.err();
    const std::string out = run.out();
    EXPECT_NE(out.find("korvane: OpenGL context created ("), std::string::npos) << out;
    EXPECT_NE(out.find("korvane: GL GPU pipeline ready (internal scale "), std::string::npos) << out;
}

// A game folder and no disc: the launcher opens before anything of the
// game exists, and closing its window ends the program with 0 right there.
TEST_F(WindowProgram, AGameWithoutADiscOpensTheLauncherAndClosingItExitsBeforeAnyDevice)
{
    ProgramFolder folder(KORVANE_PROGRAM);
    folder.write("game.toml", korvane_test::MINIMAL_GAME);
    WindowRun run(folder, {}, {}, true);
    XWindowProbe probe;
    ASSERT_TRUE(probe.connected());
    unsigned long window = 0;
    XWindowImage image;
    // Open and drawn: the launcher's dark background, not the server's black.
    bool drawn = false;
    for (int tries = 0; tries < 300 && !drawn; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window = probe.find("Test Game - Launcher");
        drawn = window && probe.grab(window, image) && image.width > 0 && !is_black(image.at(image.width / 2, 2));
    }
    ASSERT_TRUE(drawn) << run.out() << run.err();
    probe.request_close(window);
    EXPECT_EQ(run.wait(30000), 0) << run.err();
    const std::string out = run.out();
    const std::string closed = "korvane: launcher closed; exiting.\n";
    ASSERT_GE(out.size(), closed.size()) << out;
    EXPECT_EQ(out.substr(out.size() - closed.size()), closed) << "nothing runs after the launcher\n" << out;
    EXPECT_NE(out.find("korvane: loaded game config "), std::string::npos) << out;
    const std::string err = run.err();
    EXPECT_EQ(err.find("korvane: no disc image selected"), std::string::npos) << err;
    EXPECT_EQ(err.find("BIOS"), std::string::npos) << "no BIOS was looked for\n" << err;
}

}  // namespace
