// fake_clocks.h: a device clock table whose events the test places, and which
// records every advance the service makes.
#ifndef KORVANE_TESTS_CORE_FAKE_CLOCKS_H
#define KORVANE_TESTS_CORE_FAKE_CLOCKS_H

#include "core/cycles.h"

#include <cstdint>
#include <vector>

struct FakeClocks {
    // Absolute cycle of the next vblank, or UINT64_MAX for none.
    uint64_t vblank_at = UINT64_MAX;
    uint64_t vblank_period = 0;     // re-arm distance after it fires; 0 = none
    bool always_due = false;        // a device that answers distance 0
    uint64_t now = 0;               // where the devices stand
    uint32_t vblanks = 0;
    std::vector<uint32_t> advances; // every advance, in order

    static FakeClocks &get();
    void install();
    static void uninstall();
    // Fresh fake devices, a booted cycle counter and one service at cycle 0.
    static FakeClocks &boot();
};

// A zeroed context record with the load-delay model in its neutral state.
CPUState fresh_cpu();

#endif
