// korvane-demo started headless with a copy of the demo's game.toml in a
// folder of its own: a translations folder beside game.toml is loaded once
// at start-up, before the guest runs; without one nothing is loaded.
#include "demo_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr const char *kRunning = "korvane runtime: executing from PC=";

// Starts the demo with game.toml (and the translations folder) in its own
// folder; returns its output, both streams in order, once the guest runs.
std::string run_demo(DemoProcess &p, bool with_translations)
{
    const std::string d = KORVANE_DEMO_DIR;
    std::filesystem::copy_file(d + "/game.toml", p.dir() / "game.toml");
    if (with_translations) {
        std::filesystem::create_directory(p.dir() / "translations");
        std::ofstream(p.dir() / "translations" / "demo.toml") << "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi\"\n";
    }
    p.merge_stderr();
    EXPECT_TRUE(p.start({"--headless", "--game", (p.dir() / "game.toml").string(), "--disc", d + "/demo.cue",
                         "--bios", d + "/demo_bios.bin"}));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (p.out().find(kRunning) == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           p.wait_exit(0ms) == -1)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(p.stop(), 0);
    return p.out();
}

TEST(DemoTranslation, TablesBesideGameTomlLoadOnceBeforeTheGuestRuns)
{
    DemoProcess p;
    const std::string out = run_demo(p, true);
    const std::string line = "[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 "
                             "file(s) in " + (p.dir() / "translations").string() + " (lang=en apply=on)\n";
    const size_t loaded = out.find(line);
    ASSERT_NE(loaded, std::string::npos) << out;
    EXPECT_EQ(out.find("[xlate]", loaded + 1), std::string::npos) << "loaded once: " << out;
    const size_t running = out.find(kRunning);
    ASSERT_NE(running, std::string::npos) << out;
    EXPECT_LT(loaded, running);
}

TEST(DemoTranslation, WithoutTheFolderNothingIsLoaded)
{
    DemoProcess p;
    const std::string out = run_demo(p, false);
    EXPECT_NE(out.find(kRunning), std::string::npos) << out;
    EXPECT_EQ(out.find("[xlate]"), std::string::npos) << out;
}

}  // namespace
