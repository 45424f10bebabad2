/* host_time.cpp: the host's clocks and interruptible sleeps.
** Sleeps go through nanosleep and carry on with the remaining time when a
** signal interrupts them, so a profiler's SIGPROF never shortens a frame. */
#include "frontend/host_time.h"

#include <SDL3/SDL.h>
#include <errno.h>
#include <time.h>

int64_t psx_host_mono_ms(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return (int64_t)time(nullptr) * 1000;
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void sleep_interruptible(struct timespec req)
{
    struct timespec rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

void psx_host_sleep_ms(uint32_t ms)
{
    if (ms == 0)
        return;
    if (ms > 1000000u)
        ms = 1000000u;
    struct timespec req;
    req.tv_sec = ms / 1000;
    req.tv_nsec = (long)(ms % 1000) * 1000000L;
    sleep_interruptible(req);
}

void psx_host_sleep_micros(uint32_t us)
{
    if (us == 0)
        return;
    struct timespec req;
    req.tv_sec = us / 1000000u;
    req.tv_nsec = (long)(us % 1000000u) * 1000L;
    sleep_interruptible(req);
}

uint64_t psx_host_counter(void)
{
    return SDL_GetPerformanceCounter();
}

uint64_t psx_host_counter_frequency(void)
{
    return SDL_GetPerformanceFrequency();
}
