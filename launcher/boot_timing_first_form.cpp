/* boot_timing_first_form.cpp: milliseconds since the first mark, per label. */
#include "launcher/boot_timing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Two function-local statics hold the state: the environment is asked at the first mark only, and
// that mark, when timing is requested, also starts the clock for the later ones.
bool timing_requested()
{
    return std::getenv("PSX_LAUNCHER_BOOT_TIMING") || std::getenv("ZID_BOOT_TIMING");
}

}  // namespace

extern "C" void launcher_boot_timing_mark(const char *label)
{
    static const bool requested = timing_requested();
    if (!requested)
        return;
    // Initialised before the clock is read again below, so the first mark prints nearly 0.
    static const auto start = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "korvane: boot-timing %s %.3f ms\n", label ? label : "?", ms);
}
