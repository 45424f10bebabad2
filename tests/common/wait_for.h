// wait_for.h: waiting in a test for the program's own word (a log line, a
// file it makes, a job state), however slow a loaded host makes it.
#ifndef KORVANE_TESTS_COMMON_WAIT_FOR_H
#define KORVANE_TESTS_COMMON_WAIT_FOR_H

#include <chrono>
#include <thread>

/* How long to give the program between two looks at what it said. Only
** how soon a wait sees the word rests on it, never whether it does. */
constexpr std::chrono::milliseconds kWaitLookInterval{20};

/* Asks pred until it holds or timeout passes; whether it held. The timeout
** only ends a run that went wrong, so make it generous: every wait is for
** what pred reads, never for a length of time. */
template <typename Pred> bool wait_for(Pred pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(kWaitLookInterval);
    }
    return pred();
}

#endif
