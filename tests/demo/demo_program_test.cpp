// korvane-demo, the product's main with the synthetic BIOS, started headless
// with the demo's game.toml, disc and BIOS image: its start-up lines, the
// BIOS booting the disc into the demo.
#include "wait_for.h"
#include "demo_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool has_line(const std::string &text, const std::string &line)
{
    return text.find(line + "\n") != std::string::npos;
}

// Whether a cadence line of the runtime counts instructions run from guest
// RAM: the BIOS is recompiled, so those are the demo program's, loaded from
// the disc.
bool demo_code_ran(const std::string &out)
{
    const std::string prefix = "korvane: runtime cadence: ", field = " dirty=";
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
        const size_t dirty = out.find(field, at);
        const size_t end = out.find('\n', at);
        if (dirty != std::string::npos && dirty < end && std::atof(out.c_str() + dirty + field.size()) > 0.0)
            return true;
    }
    return false;
}

TEST(DemoProgram, HeadlessRunBootsTheDiscAndRunsTheDemo)
{
    DemoProcess p;
    // No --game: the game.toml beside the program is the demo's.
    const std::string d = KORVANE_DEMO_DIR;
    ASSERT_TRUE(p.start({"--headless", "--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin"},
                        {"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=250"}));
    // Headless runs release the pads every frame, so the demo keeps running
    // until it is stopped: stopped once the runtime has counted its code.
    wait_for([&] { return demo_code_ran(p.out()) || p.wait_exit(0ms) != -1; }, 180s);
    ASSERT_TRUE(demo_code_ran(p.out())) << p.out() << p.err();
    EXPECT_EQ(p.wait_exit(0ms), -1) << p.out() << p.err();
    EXPECT_EQ(p.stop(), 0);
    const std::string out = p.out();
    EXPECT_TRUE(has_line(out, "korvane: loaded game config " + (p.app_dir() / "game.toml").string() +
                                  " (Korvane demo, KRVN-00001)"))
        << out;
    EXPECT_TRUE(has_line(out, "korvane: renderer backend requested: software")) << out;
    EXPECT_TRUE(has_line(out, "korvane: text image guard armed (0x80010000..0x80011000, disc KRVN_000.01)")) << out;
    EXPECT_TRUE(has_line(out, "korvane runtime: executing from PC=0xBFC00000")) << out;
    // The run report written on the way out names the demo's own code as
    // the last guest store: the BIOS handed over to the demo program.
    const std::string report = p.read("psx_last_run_report.json");
    EXPECT_NE(report.find("\"exit_origin\":\"signal_sigterm\""), std::string::npos) << report.substr(0, 400);
    const size_t at = report.find("\"last_store_pc\":\"0x8001");
    EXPECT_NE(at, std::string::npos) << report.substr(0, 400);
}

// PSX_BENCH_FRAMES ends a headless run by itself at that frame, the way a
// returning scheduler ends it (status 0): the benchmark window closing at
// that frame is printed, one closing a frame later never is.
TEST(DemoProgram, HeadlessRunEndsByItselfAtTheBenchFrame)
{
    const std::string d = KORVANE_DEMO_DIR;
    for (int window_end : {40, 41}) {
        SCOPED_TRACE(window_end);
        DemoProcess p;
        ASSERT_TRUE(p.start({"--headless", "--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin"},
                            {"PSX_BENCH_FRAMES=40", "PSX_RUNTIME_PERF_DIAG=1",
                             "PSX_BENCH_WINDOW=2:" + std::to_string(window_end)}));
        ASSERT_EQ(p.wait_exit(120s), 0) << p.out() << p.err();
        const std::string out = p.out();
        EXPECT_TRUE(has_line(out, "korvane: PSX_BENCH_FRAMES: 40 frames run; ending the run")) << out;
        EXPECT_NE(out.find("korvane runtime: execution completed"), std::string::npos) << out;
        EXPECT_EQ(out.find("[BENCH] window=2:40 frames=38 ") != std::string::npos, window_end == 40) << out;
        EXPECT_EQ(out.find("[BENCH] window=2:41"), std::string::npos) << out;
    }
}

} // namespace
