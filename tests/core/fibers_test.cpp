// Host fibers: stack size floor, no-op switches, conversion, and ping-pong
// between fibers with live stack data (run under AddressSanitizer).
#include "core/fatal_halt.h"
#include "core/fibers.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct PingPong {
    PsxFiber *main_fiber = nullptr;
    PsxFiber *self = nullptr;
    int rounds = 0;
    int seen[8] = {};
};

void ping_entry(void *arg)
{
    auto *p = static_cast<PingPong *>(arg);
    char scratch[4096]; // live stack data across switches
    std::memset(scratch, 0x5A, sizeof scratch);
    for (int i = 0;; i++) {
        p->seen[i % 8] = scratch[i % sizeof scratch] + i;
        p->rounds++;
        EXPECT_EQ(psx_fiber_current(), p->self);
        psx_fiber_switch(p->main_fiber); // never returns from the entry
    }
}

TEST(Fibers, ConvertingTheThreadTwiceReturnsTheSameFiber)
{
    PsxFiber *a = psx_fiber_convert_thread();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), a);
    EXPECT_EQ(psx_fiber_current(), a);
}

TEST(Fibers, SmallStacksAreRaisedTo8KiB)
{
    PsxFiber *f = psx_fiber_create(100, ping_entry, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(psx_fiber_stack_bytes(f), PSX_FIBER_MIN_STACK_BYTES);
    psx_fiber_destroy(f);
    f = psx_fiber_create(64 * 1024, ping_entry, nullptr);
    EXPECT_EQ(psx_fiber_stack_bytes(f), 64u * 1024);
    psx_fiber_destroy(f);
}

TEST(Fibers, SwitchingToNullOrTheRunningFiberDoesNothing)
{
    PsxFiber *main_fiber = psx_fiber_convert_thread();
    psx_fiber_switch(nullptr);
    psx_fiber_switch(main_fiber);
    EXPECT_EQ(psx_fiber_current(), main_fiber);
}

TEST(Fibers, FibersSwitchBackAndForthKeepingTheirStacks)
{
    PingPong p;
    p.main_fiber = psx_fiber_convert_thread();
    ASSERT_NE(p.main_fiber, nullptr);
    p.self = psx_fiber_create(64 * 1024, ping_entry, &p);
    ASSERT_NE(p.self, nullptr);
    int local_marker = 1234;
    for (int i = 0; i < 5; i++) {
        psx_fiber_switch(p.self);
        EXPECT_EQ(psx_fiber_current(), p.main_fiber);
        EXPECT_EQ(p.rounds, i + 1);
        EXPECT_EQ(p.seen[i], 0x5A + i);
    }
    EXPECT_EQ(local_marker, 1234);
    psx_fiber_destroy(p.self);
}

TEST(Fibers, TwoFibersHandControlAroundInARing)
{
    static PsxFiber *s_main, *s_a, *s_b;
    static int s_order[6], s_n;
    s_main = psx_fiber_convert_thread();
    s_n = 0;
    s_a = psx_fiber_create(32 * 1024, [](void *) {
        for (;;) {
            s_order[s_n++] = 1;
            psx_fiber_switch(s_b);
        }
    }, nullptr);
    s_b = psx_fiber_create(32 * 1024, [](void *) {
        for (;;) {
            s_order[s_n++] = 2;
            psx_fiber_switch(s_main);
        }
    }, nullptr);
    psx_fiber_switch(s_a);
    psx_fiber_switch(s_a);
    EXPECT_EQ(s_n, 4);
    EXPECT_EQ(s_order[0], 1);
    EXPECT_EQ(s_order[1], 2);
    EXPECT_EQ(s_order[2], 1);
    EXPECT_EQ(s_order[3], 2);
    psx_fiber_destroy(s_a);
    psx_fiber_destroy(s_b);
}

volatile int g_depth_limit = INT_MAX; // unbounded in practice; keeps the compiler from seeing it

int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_depth_limit)
        return frame[0];
    return recurse(depth + 1) + frame[0];
}

void overflow_entry(void *)
{
    recurse(0);
    abort();
}

// A fiber that runs its stack out faults on the guard page below it: the
// crash handler reports the signal instead of the heap being overwritten.
TEST(Fibers, AStackOverflowFaultsAtTheGuardPageWithACrashReport)
{
    TempCwd cwd;
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_fiber_convert_thread();
            psx_fiber_switch(psx_fiber_create(64 * 1024, overflow_entry, nullptr));
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::ifstream report(PSX_RUN_REPORT_FILE);
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"reason\":\"signal_11\""), std::string::npos) << text;
}

TEST(Fibers, TheRunningFiberIsNotDestroyed)
{
    PsxFiber *main_fiber = psx_fiber_convert_thread();
    psx_fiber_destroy(main_fiber);
    EXPECT_EQ(psx_fiber_current(), main_fiber);
}

} // namespace
