/* boot_timing.cpp: start-up timing marks on standard error, each with the
** time since the previous mark and since the first. Whether to print is
** decided once per process, at the first mark. Main thread only. */
#include "launcher/boot_timing.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace {

enum class Switch { Undecided, Off, On };

Switch s_switch = Switch::Undecided;
double s_start_ms = 0.0;
double s_previous_ms = 0.0;

bool timing_requested()
{
    const char *v = getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !v[0])
        v = getenv("ZID_BOOT_TIMING");
    return v && v[0] && v[0] != '0';
}

bool now_ms(double *out)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *out = (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
    return true;
}

void decide()
{
    s_switch = Switch::Off;
    if (timing_requested() && now_ms(&s_start_ms)) {
        s_previous_ms = s_start_ms;
        s_switch = Switch::On;
    }
}

}  // namespace

extern "C" void launcher_boot_timing_mark(const char *label)
{
    if (s_switch == Switch::Undecided)
        decide();
    double t = 0.0;
    if (s_switch != Switch::On || !now_ms(&t))
        return;
    fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - s_previous_ms, t - s_start_ms,
            label && label[0] ? label : "?");
    fflush(stderr);
    s_previous_ms = t;
}
