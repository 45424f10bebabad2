// korvane-demo started headless as the game the two enhancement packages
// name (a copy of the demo's game.toml carrying the game's id), with its mods
// folder holding the packages as they ship and a selection file that turns
// one on: start-up's activation pass calls the presentation setter, whose
// line comes after the mod commit and before the guest runs.
#include "demo_config.h"
#include "demo_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr const char *kGuestRunning = "korvane runtime: executing from PC=";

// Starts the demo headless; its output, both streams in order, once the
// guest runs (or the program ended).
std::string run_as_the_game(DemoProcess &p)
{
    const std::string d = KORVANE_DEMO_DIR;
    p.merge_stderr();
    const std::string game = write_demo_config(p.dir(), {0, kEnhancedGameId, ""});
    EXPECT_TRUE(p.start({"--headless", "--game", game, "--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin"}));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (p.out().find(kGuestRunning) == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           p.wait_exit(0ms) == -1)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(p.stop(), 0);
    return p.out();
}

TEST(DemoEnhancementMods, AnEnabledPackageCallsItsPresentationSetterBeforeTheGuestRuns)
{
    const std::string fixed = "korvane: mod selected fixed display aspect 16:9\n";
    struct Case {
        const char *package, *feature, *option, *value;
        std::vector<std::string> lines;  // in this order, each once
    };
    const Case cases[] = {
        {"brolt.enhancement.widescreen", "widescreen", "aspect", "21:9",
         {fixed, "korvane: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n",
          "korvane: widescreen 16:9 (native-wide, present 1:1; engages at game entry)\n"}},
        {"brolt.enhancement.frame-interpolation", "frame-interpolation", "rate", "120",
         {"korvane: mod selected presentation-only temporal blending at 120 presents/s; guest timing remains "
          "stock (no motion vectors)\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.package);
        DemoProcess p;
        ship_enhancement_mods(p.app_dir(), c.package, c.feature, c.option, c.value);
        const std::string out = run_as_the_game(p);
        size_t at = 0;
        for (const std::string &line : c.lines) {
            const size_t found = out.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << out;
            EXPECT_EQ(out.find(line, found + 1), std::string::npos) << "once: " << line;
            at = found + line.size();
        }
        const size_t running = out.find(kGuestRunning);
        ASSERT_NE(running, std::string::npos) << out;
        EXPECT_LT(at, running);
        EXPECT_EQ(out.find("rejected"), std::string::npos) << out;
    }
}

TEST(DemoEnhancementMods, ShippedPackagesStayOffUntilChosen)
{
    DemoProcess p;
    ship_enhancement_mods(p.app_dir(), nullptr, nullptr, nullptr, nullptr);
    const std::string out = run_as_the_game(p);
    EXPECT_NE(out.find(kGuestRunning), std::string::npos) << out;
    EXPECT_EQ(out.find("korvane: mod selected"), std::string::npos) << out;
    EXPECT_EQ(out.find("korvane: widescreen "), std::string::npos) << out;
    EXPECT_EQ(out.find("mods unavailable"), std::string::npos) << out;
}

}  // namespace
