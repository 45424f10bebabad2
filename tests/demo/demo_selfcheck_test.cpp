// korvane-demo headless with the determinism self-check on, its windows 120
// frames apart: every window passes with no restore drift, and with the
// fault injected each window reports exactly its one cold mismatch, at the
// PCs the replays stood at.
#include "demo_process.h"
#include "text_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The verdict of window `window` has been printed, or the program ended.
bool window_judged(DemoProcess &p, unsigned window)
{
    const std::string text = p.err();
    const std::string tag = "korvane: selfcheck win#" + std::to_string(window) + " ";
    return text.find(tag + "PASS ") != std::string::npos || text.find(tag + "FAIL ") != std::string::npos ||
           text.find(tag + "aborted ") != std::string::npos || p.wait_exit(0ms) != -1;
}

TEST(DemoSelfcheck, WindowsPassWithoutDriftAndAnInjectedFaultIsOneColdMismatchEach)
{
    const std::string d = KORVANE_DEMO_DIR;
    const std::vector<std::string> args = {"--headless", "--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin"};
    DemoProcess plain, faulted;
    ASSERT_TRUE(plain.start(args, {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=120"}));
    ASSERT_TRUE(faulted.start(args, {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=120", "PSX_RB_SELFCHECK_FAULT=1"}));
    // The guest's own verdicts are the signal; the limit only stops a run
    // that never gets there.
    const auto limit = std::chrono::steady_clock::now() + 600s;
    while ((!window_judged(plain, 2) || !window_judged(faulted, 2)) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(plain.stop(), 0);
    EXPECT_EQ(faulted.stop(), 0);

    const std::string calm = plain.err(), fault = faulted.err();
    for (unsigned w = 1; w <= 2; w++) {
        SCOPED_TRACE("window " + std::to_string(w));
        const std::string win = "korvane: selfcheck win#" + std::to_string(w) + " ";
        EXPECT_EQ(lines_with(calm, win + "PASS "),
                  std::vector<std::string>{win + "PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
                                                 "restore-drift 0/32 (pass=" + std::to_string(w) + " fail=0)"})
            << calm;

        const std::vector<std::string> cold = lines_with(fault, win + "COLD ");
        ASSERT_EQ(cold.size(), 1u) << fault;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(cold[0], m, std::regex(".* COLD idx=16 parts=ram raw_pc=([0-9a-f]{8})/([0-9a-f]{8})")))
            << cold[0];
        EXPECT_EQ(m[1].str(), m[2].str()) << "both replays stood at one PC";
        EXPECT_EQ(m[1].str().rfind("8001", 0), 0u) << "the demo's own code, not nowhere";
        EXPECT_EQ(lines_with(fault, win + "PASS "),
                  std::vector<std::string>{win + "PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=1/32; "
                                                 "restore-drift 0/32 (pass=" + std::to_string(w) + " fail=0)"})
            << fault;
    }
    EXPECT_EQ(lines_with(calm, " COLD ").size() + lines_with(calm, " DIVERGE ").size(), 0u) << calm;
    EXPECT_EQ(lines_with(fault, " DIVERGE ").size(), 0u) << fault;
}

} // namespace
