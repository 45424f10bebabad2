// vram_test.cpp: the VRAM dirty-row record.
#include "gpu/vram.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Tests the record of which of the 512 VRAM lines have changed, and the environment switch for
// verifying it. The record is global state, so the fixture resets it around each test. Marks count
// only once tracking is on; the tests therefore enable tracking, clear, mark, and then read the
// mask or the row count.
static bool line_dirty(int y)
{
    return (gpu_vram_dirty_mask()[y >> 6] >> (y & 63)) & 1u;
}

namespace {

class VramDirty : public ::testing::Test {
protected:
    void SetUp() override { gpu_vram_dirty_reset(); }
    void TearDown() override
    {
        // The switch is cached at its first read, so the variable is removed before the reset.
        unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
        gpu_vram_dirty_reset();
    }
};

} // namespace

TEST_F(VramDirty, WithTrackingOffEveryLineCountsAsDirty)
{
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    // The mask bit stays clear although the row count reports all 512 lines while tracking is off.
    gpu_vram_dirty_mark_rows(3, 1);
    EXPECT_FALSE(line_dirty(3)) << "marks are skipped while off";
}

TEST_F(VramDirty, RectanglesWrapPastTheLastLine)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    gpu_vram_dirty_mark_rect(900, 500, 10, 20);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 20);
    EXPECT_TRUE(line_dirty(500));
    EXPECT_TRUE(line_dirty(511));
    EXPECT_TRUE(line_dirty(0));
    EXPECT_TRUE(line_dirty(7));
    EXPECT_FALSE(line_dirty(8));
    EXPECT_FALSE(line_dirty(499));
    gpu_vram_dirty_mark_rect(0, 100, 0, 5); // empty: nothing
    EXPECT_FALSE(line_dirty(100));
}

TEST_F(VramDirty, FullCountSetsEverythingUntilCleared)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rows(0, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_mark_all();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST_F(VramDirty, VerifySwitchTreatsZeroAsOff)
{
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "0", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0);
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0) << "read once and cached";
}

TEST_F(VramDirty, VerifySwitchTreatsEmptyAsOffAndOtherValuesAsOn)
{
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0);
}

TEST_F(VramDirty, VerifySwitchIsOnForANonZeroValue)
{
    // A value without digits still counts as on, which a plain numeric parse would read as 0.
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "yes", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 1);
}
