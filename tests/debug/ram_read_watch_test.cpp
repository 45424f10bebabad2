// ram_read_watch_test.cpp: the RAM read watch and the per-frame access
// record it fills, set from the start-up switches as the server reads them.
#include "core/memory.h"
#include "debug/bus_trace_hooks.h"
#include "debug/debug_server_internal.h"
#include "debug/frame_access_record.h"
#include "debug/hooks.h"
#include "debug/ram_read_watch.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

namespace {

// The watch window and the access record are global, so both are switched off around each test.
// The frame count is restored as well, because the tests move it to hit or miss the armed frame.
class RamReadWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_frame_ = s_frame_count;
        ram_read_watch_configure(nullptr);
        frame_access_record_arm(-1);
    }
    void TearDown() override
    {
        ram_read_watch_configure(nullptr);
        frame_access_record_arm(-1);
        s_frame_count = saved_frame_;
    }
    // Reads the switches the way the server's start does.
    static void start_with(const char *watch, const char *record)
    {
        // The scoped values must still be in place when the switches are read, so the objects live
        // to the end of this function. The two probe switches get nullptr to keep the surrounding
        // environment out of the result.
        ScopedEnv w("PSX_READ_WATCH", watch);
        ScopedEnv r("PSX_RECORD_FRAME", record);
        ScopedEnv a("PSX_ND_INTRO_PROBE", nullptr);
        ScopedEnv b("PSX_PC_PROBE", nullptr);
        debug_server_read_env_switches();
    }
    static uint32_t recorded()
    {
        uint32_t n = 0;
        frame_access_record_entries(&n, nullptr);
        return n;
    }
    uint64_t saved_frame_ = 0;
};

TEST_F(RamReadWatch, TheWindowNeedsACommaAndLoBelowHi)
{
    const struct {
        const char *text;
        uint32_t active, lo, hi;
    } cases[] = {
        {"0x1000,0x2000", 1, 0x1000, 0x2000},
        {"4096, 8192", 1, 0x1000, 0x2000},
        {"0x2000,0x1000", 0, 0x2000, 0x1000}, // stored, not active
        {"0x1000,0x1000", 0, 0x1000, 0x1000},
        {"0x1000", 0, 0, 0},                  // no comma: nothing stored
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The last case stores nothing, so without this reset it would show the window left by the
        // case before it.
        ram_read_watch_configure(nullptr);
        start_with(c.text, nullptr);
        // Starting at 9 proves that the call writes both bounds, even when the expected result is
        // 0.
        uint32_t lo = 9, hi = 9;
        ram_read_watch_window(&lo, &hi);
        EXPECT_EQ(g_ram_read_watch_active, c.active);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
}

TEST_F(RamReadWatch, WithoutAnArmedFrameNothingIsRecorded)
{
    start_with("0x1000,0x2000", nullptr);
    ASSERT_EQ(g_ram_read_watch_active, 1u);
    EXPECT_EQ(frame_access_record_frame(), -1);
    // The address lies inside the active window, so the missing frame is the only reason that
    // nothing is recorded.
    psx_read_word(0x80001000);
    EXPECT_EQ(recorded(), 0u);
}

TEST_F(RamReadWatch, RecordsWordReadsOfTheArmedFrameInsideTheWindow)
{
    start_with("0x1000,0x2000", "40");
    ASSERT_EQ(frame_access_record_frame(), 40);
    uint8_t *ram = memory_get_ram_ptr();
    // The word is guest RAM shared with other tests, so its old value is kept and written back at
    // the end.
    const uint32_t saved = *(uint32_t *)(ram + 0x1FFC);
    *(uint32_t *)(ram + 0x1FFC) = 0xCAFEF00D;

    // The reads around the matching one each miss a single condition: the frame, one edge of the
    // window or the access width. A count of exactly 1 therefore checks them all together.
    s_frame_count = 39;
    psx_read_word(0x80001000); // another frame
    s_frame_count = 40;
    psx_read_word(0x80000FFC); // below the window
    psx_read_word(0xA0001FFC); // the last word inside, through KSEG1
    psx_read_word(0x80002000); // hi is excluded
    psx_read_byte(0x80001500); // only word reads are watched
    s_frame_count = 41;
    psx_read_word(0x80001000);

    uint32_t n = 0, overflow = 9;
    const FrameAccessEntry *e = frame_access_record_entries(&n, &overflow);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(overflow, 0u);
    EXPECT_EQ(e[0].kind, FRAME_ACCESS_RAM_READ);
    // The record holds the address without its segment bits: 0xA0001FFC is stored as 0x1FFC.
    EXPECT_EQ(e[0].addr, 0x1FFCu);
    EXPECT_EQ(e[0].val, 0xCAFEF00Du);
    EXPECT_EQ(e[0].pc, 0u);
    EXPECT_EQ(e[0].ra, 0u);
    *(uint32_t *)(ram + 0x1FFC) = saved;
}

TEST_F(RamReadWatch, ReadsPastFourHundredThousandCountAsOverflow)
{
    start_with("0x0,0x200000", "7");
    s_frame_count = 7;
    // Calls the hook directly with the loop index as the value, so a kept entry shows which read
    // it came from.
    for (uint32_t i = 0; i < FRAME_ACCESS_RECORD_ENTRIES + 3; i++)
        debug_server_trace_ram_read_watch(0x100, i);
    uint32_t n = 0, overflow = 0;
    const FrameAccessEntry *e = frame_access_record_entries(&n, &overflow);
    EXPECT_EQ(n, FRAME_ACCESS_RECORD_ENTRIES);
    EXPECT_EQ(overflow, 3u);
    // The last slot holds the last read that fitted. The three later ones were counted and
    // dropped, not written over older entries.
    EXPECT_EQ(e[FRAME_ACCESS_RECORD_ENTRIES - 1].val, FRAME_ACCESS_RECORD_ENTRIES - 1);
    // Arming again empties the record.
    frame_access_record_arm(8);
    frame_access_record_entries(&n, &overflow);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(overflow, 0u);
}

TEST_F(RamReadWatch, ANegativeRecordFrameDisarms)
{
    // Any negative frame would do as a request to disarm, but it reads back as -1, not as -5. The
    // second start shows that hexadecimal is accepted too, 0x10 being 16.
    start_with(nullptr, "-5");
    EXPECT_EQ(frame_access_record_frame(), -1);
    start_with(nullptr, "0x10");
    EXPECT_EQ(frame_access_record_frame(), 16);
}

} // namespace
