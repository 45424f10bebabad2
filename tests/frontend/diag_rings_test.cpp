// Present and load-transition rings keep the newest records by sequence
// number; the stack profile's JSON shape.
#include "frontend/diag_rings.h"
#include "debug/hooks.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Drives three fixed-size diagnostic stores through their public calls and reads them back:
// presented frames, load transitions and stack samples. Each test writes more than a store holds,
// or more than a buffer can take, and then looks at the edge between kept and dropped data. The
// stores are global, so the fixture empties them before and after each test.
class DiagRings : public testing::Test {
protected:
    void SetUp() override { diag_rings_reset(); }
    void TearDown() override
    {
        diag_rings_reset();
        // Present records are stamped from this global counter, so a value left over would leak
        // into later tests.
        s_frame_count = 0;
    }
};

TEST_F(DiagRings, PresentRingKeepsTheNewest4096Records)
{
    for (int i = 0; i < 5000; i++) {
        s_frame_count = (uint64_t)i;
        present_ring_commit(i % 4, 320 + i % 7, 240, 320 + i % 7);
    }
    // Sequence numbers start at 0, so 5000 commits with 4096 slots leave 904 to 4999 readable.
    EXPECT_EQ(present_ring_total(), 5000u);
    PresentRingRecord r;
    EXPECT_EQ(present_ring_get(903, &r), 0);
    ASSERT_EQ(present_ring_get(904, &r), 1);
    EXPECT_EQ(r.frame, 904u);
    EXPECT_EQ(r.kind, 904 % 4);
    EXPECT_EQ(r.display_width, 320 + 904 % 7);
    EXPECT_EQ(present_ring_get(4999, &r), 1);
    EXPECT_EQ(present_ring_get(5000, &r), 0) << "not yet written";
}

TEST_F(DiagRings, WideFallbackRewritesTheNewestRecord)
{
    present_ring_commit(PRESENT_NATIVE_WIDE, 320, 240, 426);
    present_ring_mark_wide_fallback();
    PresentRingRecord r;
    ASSERT_EQ(present_ring_get(0, &r), 1);
    EXPECT_EQ(r.kind, PRESENT_WIDE_OR_PLAIN);
    EXPECT_EQ(r.wide_fallback, 1);
    EXPECT_EQ(r.present_width, 320);
}

TEST_F(DiagRings, LoadTransitionsKeepTheNewest512)
{
    for (int i = 0; i < 600; i++)
        load_transition_record((uint32_t)(i * 1000), i & 1, (i >> 1) & 1, 1);
    LoadTransitionRecord r;
    EXPECT_EQ(load_transition_get(87, &r), 0);
    ASSERT_EQ(load_transition_get(88, &r), 1);
    // Sequence 88 is the oldest kept, 600 - 512.
    EXPECT_EQ(r.loading_steps, 65535) << "88,000 steps clamp to 16 bits";
    EXPECT_EQ(r.cd_data_read, 0);
    EXPECT_EQ(r.loading, 0);
    // Sequence 515 is still kept and lies exactly 512 above 3, so a lookup by remainder alone
    // would wrongly succeed here.
    ASSERT_EQ(load_transition_get(3, &r), 0);
    ASSERT_EQ(load_transition_get(599, &r), 1);
    EXPECT_EQ(r.cd_data_read, 1);
    EXPECT_EQ(r.loading, 1);
    EXPECT_EQ(r.turbo, 1);
}

TEST_F(DiagRings, StackProfileSamplesEvery128thFrame)
{
    char buf[256];
    for (uint32_t f = 1; f < 128; f++)
        stack_profile_note_frame(f);
    stack_profile_json(buf, sizeof(buf));
    EXPECT_STREQ(buf, "{\"now\":{\"f\":127,\"kb\":0},\"max_kb\":0,\"stride\":128,\"count\":0,\"samples\":[]}");
    for (uint32_t f = 128; f <= 256; f++)
        stack_profile_note_frame(f);
    int n = stack_profile_json(buf, sizeof(buf));
    EXPECT_EQ(std::string(buf), "{\"now\":{\"f\":256,\"kb\":0},\"max_kb\":0,\"stride\":128,\"count\":2,"
                                "\"samples\":[{\"f\":128,\"kb\":0},{\"f\":256,\"kb\":0}]}");
    EXPECT_EQ(n, (int)strlen(buf));
}

TEST_F(DiagRings, StackProfileStopsSamplesBeforeTheBufferRunsOut)
{
    // 76,800 frames give 600 samples, more than the 512 kept.
    for (uint32_t f = 1; f <= 128 * 600; f++)
        stack_profile_note_frame(f);
    char big[65536];
    stack_profile_json(big, sizeof(big));
    std::string full = big;
    EXPECT_NE(full.find("\"count\":512"), std::string::npos);
    EXPECT_EQ(full.rfind("]}"), full.size() - 2);
    char small[160];
    int need = stack_profile_json(small, sizeof(small));
    std::string cut = small;
    EXPECT_EQ(cut.rfind("]}"), cut.size() - 2) << cut;
    // The return value is the length actually written, not the length the full text would need as
    // with snprintf.
    EXPECT_EQ((size_t)need, cut.size());
    EXPECT_LT(cut.size(), sizeof(small));
}

} // namespace
