/* boot_timing.cpp: start-up timing marks on standard error, each with the
** time since the previous mark and since the first. Whether to print is
** decided once per process. */
#include "launcher/boot_timing.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static bool timing_requested()
{
    const char *v = getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !v[0])
        v = getenv("ZID_BOOT_TIMING");
    return v && v[0] && v[0] != '0';
}

static double now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

extern "C" void launcher_boot_timing_mark(const char *label)
{
    static const bool requested = timing_requested();
    if (!requested)
        return;
    static double first = -1.0, previous = 0.0;
    const double t = now_ms();
    if (first < 0.0)
        first = previous = t;
    fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - previous, t - first,
            label && label[0] ? label : "?");
    fflush(stderr);
    previous = t;
}
