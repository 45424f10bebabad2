// The mixed-depth probe: which targets it watches, how crossings fold into
// frames and rings, the trip that stops a run, and its JSON.
#include "core/cycles.h"
#include "core/interrupts.h"
#include "debug/hooks.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/interp_calls.h"
#include "dispatch/xprobe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Drives the mixed-depth probe by hand: note_at puts a frame and cycle into the emulator's globals
// and reports one crossing, and the tests read back the watch list, frame summaries, detail ring
// and JSON. The probe and its inputs are process-wide state, so the fixture resets them around
// each test. Order matters: the watch list and trip limits go in first, then the crossings. A
// frame's summary appears once a crossing in a later frame, or a JSON read, closes that frame.
constexpr uint32_t WATCHED = 0x8001A954u;
constexpr uint32_t OTHER = 0x80046264u;

class Xprobe : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first crossing after a reset reads PSX_XPROBE_WATCH, so a value inherited from the
        // shell would otherwise become the test's watch list.
        clear_env();
        dirty_ram_xprobe_reset();
        saved_frames = s_frame_count;
        saved_cycles = psx_cycle_count;
        // The tests expect recorded cycles to equal the psx_cycle_count they set, so no batched
        // cycles may be pending.
        g_psx_cyc_batch = 0;
        g_mixed_depth = 0;
        i_stat = i_mask = 0;
    }
    void TearDown() override
    {
        clear_env();
        dirty_ram_xprobe_reset();
        s_frame_count = saved_frames;
        psx_cycle_count = saved_cycles;
        g_mixed_depth = 0;
        i_stat = i_mask = 0;
    }
    static void clear_env()
    {
        for (const char *name : {"PSX_XPROBE_WATCH", "PSX_XPROBE_FRAME_TRIP", "PSX_XPROBE_STK_KB", "PSX_XPROBE_WARMUP"})
            unsetenv(name);
    }
    static std::vector<uint32_t> watched()
    {
        std::vector<uint32_t> out;
        uint32_t pc = 0;
        // Walks up from index 0 until get reports no entry, then holds the length against the
        // probe's own count, so tests that read the list check both calls.
        for (int i = 0; dirty_ram_xprobe_watch_get(i, &pc); i++)
            out.push_back(pc);
        EXPECT_EQ((int)out.size(), dirty_ram_xprobe_watch_count());
        return out;
    }
    void note_at(uint32_t frame, uint64_t cycle, uint32_t target, uint32_t site = 0)
    {
        // Both globals must be set before the call: the record's frame and cycle come from them,
        // not from arguments.
        s_frame_count = frame;
        psx_cycle_count = cycle;
        dirty_ram_xprobe_call_note(&cpu, target, 0x80012348u, site);
    }

    CPUState cpu{};
    uint64_t saved_frames = 0, saved_cycles = 0;
};

TEST_F(Xprobe, WatchListParsing)
{
    struct Case {
        const char *text;
        std::vector<uint32_t> want;
    };
    // Forty numbers, of which the list keeps the first 32. The last case holds a pointer into this
    // string, so it must not change once the cases are built.
    std::string many;
    std::vector<uint32_t> first32;
    for (uint32_t i = 1; i <= 40; i++) {
        many += std::to_string(i) + " ";
        if (i <= 32)
            first32.push_back(i);
    }
    const Case cases[] = {
        // KSEG0 PCs are stored physical; the letter ends the list.
        {"0x8001A954, 0x80046264;Q 0x10", {0x1A954, 0x46264}},
        // Decimal, octal (leading 0) and hex, any separator mix.
        {"100\t0200;;0x10", {100, 128, 16}},
        {"0xA0010000", {0x10000}},
        // A number glued to text is not a number; neither is a sign.
        {"12abc 5", {}},
        {"-5", {}},
        {"", {}},
        {nullptr, {}},
        {many.c_str(), first32},
    };
    for (const Case &c : cases) {
        // A set replaces the list instead of adding to it: after 0xA0010000 has stored one PC,
        // "12abc 5" leaves none, and the 5 behind the bad item is not reached.
        dirty_ram_xprobe_watch_set(c.text);
        EXPECT_EQ(watched(), c.want) << (c.text ? c.text : "(null)");
    }
    uint32_t pc = 1;
    // Valid indexes are 0 to 31. Just outside either end get returns 0 and leaves pc at 1, even
    // though the last case filled 32 slots.
    EXPECT_EQ(dirty_ram_xprobe_watch_get(-1, &pc), 0);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(32, &pc), 0);
    EXPECT_EQ(pc, 1u);
}

TEST_F(Xprobe, EnvironmentListIsReadOnceUnlessTheDebugServerSetOne)
{
    setenv("PSX_XPROBE_WATCH", "0x80046264", 1);
    note_at(1, 100, OTHER);
    EXPECT_EQ(watched(), std::vector<uint32_t>{0x46264});
    EXPECT_EQ(dirty_ram_xprobe_detail_total(), 1u);
    setenv("PSX_XPROBE_WATCH", "0x8001A954", 1);
    note_at(1, 110, WATCHED); // not watched: the variable was read already
    EXPECT_EQ(dirty_ram_xprobe_detail_total(), 1u);

    // After a reset the variable could be read again, but a list set before the first crossing
    // takes its place, so the crossing to OTHER is not recorded.
    dirty_ram_xprobe_reset();
    dirty_ram_xprobe_watch_set("0x8001A954");
    setenv("PSX_XPROBE_WATCH", "0x80046264", 1);
    note_at(2, 200, OTHER);
    EXPECT_EQ(watched(), std::vector<uint32_t>{0x1A954});
    EXPECT_EQ(dirty_ram_xprobe_detail_total(), 0u);
}

TEST_F(Xprobe, CrossingsFoldIntoFramesAndRings)
{
    dirty_ram_xprobe_watch_set("0x8001A954 0x80046264");
    note_at(7, 50, 0x80099999u); // unwatched: nothing at all
    EXPECT_EQ(dirty_ram_xprobe_detail_total(), 0u);

    // Every register gets a different value, so a record shows which one it was taken from.
    cpu.gpr[2] = 0x22222222u;
    cpu.gpr[4] = 0x44444444u;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0x80012340u;
    i_stat = 0x5;
    i_mask = 0x4;
    g_mixed_depth = 2;
    note_at(10, 1000, OTHER, 0);   // new frame: depth recorded as 0
    note_at(10, 1200, WATCHED, 1); // depth 2 counts from here
    g_mixed_depth = 1;
    note_at(10, 1300, WATCHED, 0);
    g_mixed_depth = 3;
    note_at(11, 5000, OTHER, 0);   // closes frame 10

    EXPECT_EQ(g_mixed_depth, 3) << "the probe never changes the nesting count";
    // Frame 7 left no summary, because its one crossing was unwatched, and frame 11 is still open.
    ASSERT_EQ(dirty_ram_xprobe_summary_total(), 1u);
    XprobeSummary s{};
    ASSERT_TRUE(dirty_ram_xprobe_summary_get(0, &s));
    EXPECT_EQ(s.frame, 10u);
    EXPECT_EQ(s.crossings, 3u);
    EXPECT_EQ(s.site_crossings, 2u);
    // The nesting of 3 was set for the crossing that opened frame 11, so it does not count towards
    // frame 10.
    EXPECT_EQ(s.depth_max, 2u);
    // Measured from the frame's first crossing to the one that closes it: 5000 - 1000, not 1300 -
    // 1000.
    EXPECT_EQ(s.cycles, 4000u);

    ASSERT_EQ(dirty_ram_xprobe_detail_total(), 4u);
    struct Want {
        uint32_t frame, target, value, depth, site;
        uint64_t cycle;
    };
    // Site argument 0 is recorded as 20 with R4 as the value, and 1 as 21 with R2. Targets keep
    // their KSEG0 form although the watch list stores physical PCs.
    const Want want[] = {
        {10, OTHER, 0x44444444u, 0, 20, 1000},
        {10, WATCHED, 0x22222222u, 2, 21, 1200}, // after the call: the result R2
        {10, WATCHED, 0x44444444u, 1, 20, 1300},
        {11, OTHER, 0x44444444u, 0, 20, 5000},
    };
    for (uint64_t i = 0; i < 4; i++) {
        XprobeDetail d{};
        ASSERT_TRUE(dirty_ram_xprobe_detail_get(i, &d));
        EXPECT_EQ(d.frame, want[i].frame) << i;
        EXPECT_EQ(d.cycle, want[i].cycle) << i;
        EXPECT_EQ(d.target, want[i].target) << i;
        EXPECT_EQ(d.value, want[i].value) << i;
        EXPECT_EQ(d.depth, want[i].depth) << i;
        EXPECT_EQ(d.site, want[i].site) << i;
        EXPECT_EQ(d.op, XPROBE_OP_RES) << i;
        EXPECT_EQ(d.return_pc, 0x80012348u) << i;
        EXPECT_EQ(d.sp, 0x801FFF00u) << i;
        EXPECT_EQ(d.ra, 0x80012340u) << i;
        EXPECT_EQ(d.istat, 0x5u) << i;
        EXPECT_EQ(d.imask, 0x4u) << i;
    }
}

TEST_F(Xprobe, DetailRingKeepsTheNewest)
{
    dirty_ram_xprobe_watch_set("0x8001A954");
    // The cycle equals the running number of the crossing, so a record read back tells which one
    // it was.
    for (uint32_t i = 0; i < XPROBE_DETAIL_RECORDS + 5; i++)
        note_at(1 + i / 1000, i, WATCHED);
    EXPECT_EQ(dirty_ram_xprobe_detail_total(), XPROBE_DETAIL_RECORDS + 5u);
    XprobeDetail d{};
    // Indexes count from the first record ever made, not from a ring slot. Five records too many
    // push out 0 to 4, so 5 is the oldest left.
    EXPECT_FALSE(dirty_ram_xprobe_detail_get(4, &d));
    ASSERT_TRUE(dirty_ram_xprobe_detail_get(5, &d));
    EXPECT_EQ(d.cycle, 5u);
    ASSERT_TRUE(dirty_ram_xprobe_detail_get(XPROBE_DETAIL_RECORDS + 4, &d));
    EXPECT_EQ(d.cycle, XPROBE_DETAIL_RECORDS + 4u);
}

TEST_F(Xprobe, WarmUpFramesNeverTrip)
{
    dirty_ram_xprobe_watch_set("0x8001A954");
    // A limit of 2 crossings would stop the run at the third of the ten below. Frame 4 lies inside
    // the warm-up of 5, so they are recorded without a trip.
    dirty_ram_xprobe_arm(2, 0, 0);
    setenv("PSX_XPROBE_WARMUP", "5", 1); // replaces the armed warm-up of 0
    for (int i = 0; i < 10; i++)
        note_at(4, 100 + i, WATCHED);
    EXPECT_FALSE(dirty_ram_xprobe_tripped());
    EXPECT_EQ(dirty_ram_xprobe_detail_total(), 10u);
}

TEST_F(Xprobe, TooManyCrossingsInOneFrameStopTheRun)
{
    dirty_ram_xprobe_watch_set("0x8001A954");
    dirty_ram_xprobe_arm(3, 0, 0);
    for (int i = 0; i < 3; i++)
        note_at(9, 100 + i, WATCHED); // at the trip count: still running
    EXPECT_FALSE(dirty_ram_xprobe_tripped());
    note_at(10, 200, WATCHED); // a new frame starts counting again
    EXPECT_FALSE(dirty_ram_xprobe_tripped());

    // The stop writes its reports into the current folder: the child writes
    // them into a folder of its own.
    std::string dir = (std::filesystem::temp_directory_path() / "korvane_xprobe_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    // Frame 10 already has one crossing, so the third one here is its fourth and passes the limit
    // of 3. Exit code 2 for a failed chdir keeps that failure apart from the trip's code 1.
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0)
                _exit(2);
            for (int i = 0; i < 3; i++)
                note_at(10, 201 + i, WATCHED);
        },
        testing::ExitedWithCode(1), "xprobe: interp<->compiled boundary onset trip");
    std::filesystem::remove_all(dir);
}

TEST_F(Xprobe, JsonClosesTheFrameAndStaysWithinTheBuffer)
{
    dirty_ram_xprobe_watch_set("0x8001A954");
    // A frame limit of 0 sets no bound, which lets the 3000 crossings further down share frame 5,
    // past the warm-up of 3, without ending the run.
    dirty_ram_xprobe_arm(0, 64, 3);
    i_stat = 0x401;
    i_mask = 0x1;
    cpu.gpr[4] = 0xABCD;
    note_at(3, 10, WATCHED);
    note_at(4, 30, WATCHED);
    note_at(4, 70, WATCHED, 1);

    static char buf[8192];
    int n = dirty_ram_xprobe_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    std::string text(buf, (size_t)n);
    EXPECT_EQ(dirty_ram_xprobe_summary_total(), 2u) << "frame 4 closed by the read";
    // Frame 4 is closed by the read at cycle 70, having begun at 30, hence 40 cycles. The
    // trip_frame member shows 4 although nothing tripped.
    for (const char *member :
         {"\"tripped\": false", "\"trip_frame\": 4", "\"frame_trip\": 0", "\"stk_kb_trip\": 64", "\"warmup\": 3",
          "{\"f\":3,\"cyc\":10,\"op\":\"RES\",\"site\":20,\"src\":\"0x80012348\",\"tgt\":\"0x8001A954\","
          "\"ds\":\"0x0000ABCD\"",
          "{\"f\":4,\"cr\":2,\"a954\":2,\"dmax\":0,\"stk\":0,\"cyc\":40}", "\"ist\":\"0x401\",\"imk\":\"0x1\""})
        EXPECT_NE(text.find(member), std::string::npos) << member << "\n" << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n}");

    // Thousands of records: lists stop short, the object still closes.
    for (int i = 0; i < 3000; i++)
        note_at(5, 100 + i, WATCHED);
    n = dirty_ram_xprobe_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    // The length leaves out the terminator, so it must stay below the buffer size even when
    // records were dropped.
    ASSERT_LT((size_t)n, sizeof buf);
    text.assign(buf, (size_t)n);
    EXPECT_EQ(text.substr(text.size() - 8), "\n    ]\n}");
    EXPECT_NE(text.find("\"summary\""), std::string::npos);
    EXPECT_NE(text.find("\"detail\""), std::string::npos);
    // Too small for even the header: no text rather than a broken one.
    EXPECT_EQ(dirty_ram_xprobe_json(buf, 64), 0);
}

} // namespace
