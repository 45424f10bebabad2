// Call-rate histories of the diagnostic sites: frames closing into slots,
// the per-frame maximum, who notes entries, and the crash-report text.
#include "core/memory.h"
#include "debug/hooks.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/interp_calls.h"
#include "dispatch/xprobe.h"
#include "fake_clocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the frame and cycle counters by hand and checks the per-frame entry counts kept for three
// diagnostic sites. A note adds to the site's open frame, and the first note in a different frame
// closes the old one into a slot and updates the maximum. The tests cover that bookkeeping, the
// interpreter and dispatch calls that make the notes, and the JSON built from the histories. Setup
// saves both counters and teardown restores them, since they are globals.
class SiteHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        dirty_ram_site_reset();
        saved_frames = s_frame_count;
        saved_cycles = psx_cycle_count;
        g_psx_cyc_batch = 0;
    }
    void TearDown() override
    {
        dirty_ram_site_reset();
        s_frame_count = saved_frames;
        psx_cycle_count = saved_cycles;
        FakeClocks::uninstall();
    }
    // Moving the counters closes nothing by itself; a site reacts at its next note.
    static void at(uint32_t frame, uint64_t cycle)
    {
        s_frame_count = frame;
        psx_cycle_count = cycle;
    }
    uint64_t saved_frames = 0, saved_cycles = 0;
};

TEST_F(SiteHistoryTest, FramesCloseIntoSlotsWhenALaterFrameStarts)
{
    // The pointer stays in use for the whole test and shows the live history, so later checks need
    // no new lookup.
    const SiteHistory *h = dirty_ram_site_history(SITE_DISPATCH_46264);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->frame_now, XPROBE_NO_FRAME);

    at(5, 100);
    for (int i = 0; i < 3; i++)
        dirty_ram_site_note_dispatch(XPROBE_SITE_46264);
    dirty_ram_site_note_dispatch(XPROBE_SITE_A954);      // its own history
    dirty_ram_site_note_dispatch(XPROBE_SITE_46264 + 4); // no site
    dirty_ram_site_note_dispatch(0xA0046264u);           // exact address only
    EXPECT_EQ(h->closed_frames, 0u) << "the frame before the first is none";
    EXPECT_EQ(h->count_now, 3u);
    // Frames 6 to 8 had no entries and get no slots: the jump from 5 to 9 closes one frame only.
    at(9, 5000);
    dirty_ram_site_note_dispatch(XPROBE_SITE_46264);
    ASSERT_EQ(h->closed_frames, 1u);
    EXPECT_EQ(h->slots[0].frame, 5u);
    EXPECT_EQ(h->slots[0].count, 3u);
    EXPECT_EQ(h->slots[0].cycle, 5000u) << "the cycle when the frame closed";
    EXPECT_EQ(h->max_per_frame, 3u);
    EXPECT_EQ(h->frame_now, 9u);
    EXPECT_EQ(h->count_now, 1u);

    const SiteHistory *a954 = dirty_ram_site_history(SITE_DISPATCH_A954);
    // Still frame 5, although the counter has reached 9: a note for one site does not close
    // another site's frame.
    EXPECT_EQ(a954->frame_now, 5u);
    EXPECT_EQ(a954->count_now, 1u);
    EXPECT_EQ(dirty_ram_site_history(SITE_REENTRY_INTERP_A954)->frame_now, XPROBE_NO_FRAME);

    // 40 more frames of rising counts: slots wrap, the maximum follows.
    for (uint32_t f = 10; f < 50; f++) {
        // Frame f gets f - 8 entries, from 2 in frame 10 to 41 in frame 49.
        at(f, f * 1000);
        for (uint32_t k = 0; k < f - 8; k++)
            dirty_ram_site_note_dispatch(XPROBE_SITE_46264);
    }
    // Closed so far are frames 5, 9 and 10 to 48, which makes 41. Frame 48 is the last of them, at
    // index 40 before wrapping.
    EXPECT_EQ(h->closed_frames, 41u);
    EXPECT_EQ(h->max_per_frame, 40u); // frame 48; frame 49 is still open
    EXPECT_EQ(h->slots[40 % SITE_HISTORY_SLOTS].frame, 48u);
    EXPECT_EQ(h->slots[40 % SITE_HISTORY_SLOTS].count, 40u);
    EXPECT_EQ(h->count_now, 41u);
}

TEST_F(SiteHistoryTest, TheInterpreterAndTheExecutionPathNoteTheirEntries)
{
    CPUState cpu = fresh_cpu();
    memory_install_accessors(&cpu);
    dirty_ram_reset_switches();
    dirty_ram_reset_for_boot();
    at(3, 10);
    // No translation exists: the entry still counts.
    EXPECT_EQ(interp_enter_compiled(&cpu, XPROBE_SITE_A954), 0);
    // This entry must leave no trace: the count of 1 checked below for the 46264 site comes from
    // the dirty_ram_dispatch() call alone.
    EXPECT_EQ(interp_enter_compiled(&cpu, XPROBE_SITE_46264), 0);
    dirty_ram_dispatch(&cpu, XPROBE_SITE_46264, 0);
    EXPECT_EQ(dirty_ram_site_history(SITE_REENTRY_INTERP_A954)->count_now, 1u);
    EXPECT_EQ(dirty_ram_site_history(SITE_DISPATCH_A954)->count_now, 0u);
    EXPECT_EQ(dirty_ram_site_history(SITE_DISPATCH_46264)->count_now, 1u);
    EXPECT_EQ(dirty_ram_site_history(SITE_DISPATCH_46264)->frame_now, 3u);
}

TEST_F(SiteHistoryTest, CrashReportText)
{
    at(5, 10);
    dirty_ram_site_note_dispatch(XPROBE_SITE_46264);
    dirty_ram_site_note_dispatch(XPROBE_SITE_46264);
    at(6, 1234);
    dirty_ram_site_note_dispatch(XPROBE_SITE_46264);
    char buf[4096];
    int n = dirty_ram_re954_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    // The returned length must match the text exactly. A site without entries prints the no-frame
    // marker as 4294967295 and an empty history.
    EXPECT_EQ(std::string(buf, (size_t)n),
              "  \"reentry_interp_8001A954\": {\"max_per_frame\":0,\"cur_frame\":4294967295,\"cur_count\":0,"
              "\"history\":[]},\n"
              "  \"dispatch_8001A954\": {\"max_per_frame\":0,\"cur_frame\":4294967295,\"cur_count\":0,"
              "\"history\":[]},\n"
              "  \"dispatch_80046264\": {\"max_per_frame\":2,\"cur_frame\":6,\"cur_count\":1,"
              "\"history\":[{\"f\":5,\"n\":2,\"cyc\":1234}]},\n");

    // Full histories: 32 entries each, oldest first. A buffer a little
    // short drops the last entries of the last member, which still closes;
    // one too small for the members gives no text.
    for (uint32_t f = 100; f < 140; f++) {
        // Cycle equals frame number here, so each closed entry shows a cycle one above its frame.
        at(f, f);
        dirty_ram_site_note_dispatch(XPROBE_SITE_A954);
        dirty_ram_site_note_dispatch(XPROBE_SITE_46264);
        dirty_ram_site_note_reentry(XPROBE_SITE_A954);
    }
    n = dirty_ram_re954_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    std::string full(buf, (size_t)n);
    // Frames 100 to 138 are closed, 39 in all. The newest 32 remain, so the list starts at 107,
    // and frame 139 appears only as the current one.
    EXPECT_NE(full.find("\"reentry_interp_8001A954\": {\"max_per_frame\":1,\"cur_frame\":139,\"cur_count\":1,"
                        "\"history\":[{\"f\":107,\"n\":1,\"cyc\":108},"),
              std::string::npos)
        << full;
    EXPECT_NE(full.find("{\"f\":138,\"n\":1,\"cyc\":139}]},\n  \"dispatch_8001A954\""), std::string::npos);

    // One entry such as frame 138 takes 25 characters, so a buffer 20 short of the text loses at
    // least one whole entry, never part of one.
    std::vector<char> short_buf(full.size() - 20);
    n = dirty_ram_re954_json(short_buf.data(), short_buf.size());
    ASSERT_GT(n, 0);
    std::string text(short_buf.data(), (size_t)n);
    EXPECT_LT(text.size(), full.size());
    EXPECT_EQ(text.substr(text.size() - 4), "]},\n");
    // The loss is confined to the end, so the early text must be identical.
    EXPECT_EQ(text.substr(0, 600), full.substr(0, 600));
    EXPECT_EQ(dirty_ram_re954_json(buf, 100), 0);
}

} // namespace
