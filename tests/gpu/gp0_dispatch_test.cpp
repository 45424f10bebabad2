// gp0_dispatch_test.cpp: drawing state, fills, copies, rectangles and the
// fatal stops of the GP0 dispatcher.
#include "recording_backend.h"
#include "temp_cwd.h"

#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"

#include <gtest/gtest.h>

using Calls = std::vector<std::string>;

// Every test starts from a reset GPU with an opened drawing area. The recording holds no calls at
// that point, so a test may compare the whole list without clearing it first.
class Gp0Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpu_test_reset();
        gpu_test_open_area();
    }
    void TearDown() override { gpu_test_teardown(); }
    // A reference to one shared recorder. Tests that send setup words call clear() on it so their
    // expected lists begin with the command under test.
    RecordingBackend &rec = RecordingBackend::get();
};

TEST_F(Gp0Dispatch, DrawModeSetsGpustatBits0To10And15ButNot12And13)
{
    const uint32_t before = gpu_read_gpustat();
    // Sets bits 0 to 13 of the word. Bits 0-10 land in the same GPUSTAT bits, and bit 11 lands in
    // bit 15, hence the mask 0x87FF. The XOR below proves that no other status bit moved.
    gp0({0xE1000000u | 0x3FFFu});
    const uint32_t after = gpu_read_gpustat();
    EXPECT_EQ(after & 0x87FFu, 0x87FFu);
    EXPECT_EQ((after ^ before) & ~0x87FFu, 0u) << "bits 12-13 of the word must not reach GPUSTAT";
    gp0({0xE1000000u});
    EXPECT_EQ(gpu_read_gpustat() & 0x87FFu, 0u);
}

TEST_F(Gp0Dispatch, EnvironmentCommandsForwardTheirState)
{
    // Each corner command forwards the complete area, so the first call still carries the opened
    // corner 1023,511. Offsets are 11-bit signed values, which turns 0x7FF into -1.
    gp0({0xE2012345u, area_top_left(16, 32), area_bottom_right(300, 200), draw_offset(-3, 0x7FF),
         0xE6000003u});
    EXPECT_EQ(rec.calls, (Calls{
                             "set_texture_window(0x12345)",
                             "set_draw_area(16,32,1023,511)",
                             "wide_disable_target",
                             "set_draw_area(16,32,300,200)",
                             "wide_disable_target",
                             "set_draw_offset(-3,-1)",
                             "set_mask_bits(1,1)",
                         }));
    GpuDrawAreaInfo area;
    gpu_get_draw_area(&area);
    EXPECT_EQ(area.offset_y, -1);
}

TEST_F(Gp0Dispatch, FillRoundsToSixteenAndIgnoresAreaAndOffset)
{
    gp0({area_top_left(100, 100), area_bottom_right(110, 110), draw_offset(50, 50), 0xE6000003u});
    rec.clear();
    // X 5 rounds down to 0 and width 20 rounds up to 32, while y 7 and height 3 stay as sent. The
    // colour becomes 0x7FFF with bit 15 clear, although the mask setting above is on.
    gp0({0x02FFFFFFu, (7u << 16) | 5u, (3u << 16) | 20u});
    EXPECT_EQ(rec.calls, (Calls{"fill_rect(0,7,32,3,0x7FFF)"}));
}

TEST_F(Gp0Dispatch, CopyWithZeroSizesCopiesAllOfVram)
{
    // Destination x 0x404 wraps to 4 in ten bits. A size word of 0 means the maximum, 1024 by 512,
    // not an empty copy.
    gp0({0x80000000u, (1u << 16) | 2u, (3u << 16) | 0x404u, 0u});
    EXPECT_EQ(rec.calls, (Calls{"copy_rect(2,1,4,3,1024,512)"}));
}

// The same width field 0x400 gives two results: the flat path clamps it to 1023, while the
// textured path keeps ten bits, gets 0 and draws nothing.
TEST_F(Gp0Dispatch, RectangleSizesAreClampedOrMasked)
{
    gp0({0x60000000u, vtx(0, 0), 0x00050400u}); // width field 0x400: 1023 wide
    gp0({0x64000000u, vtx(0, 0), 0, 0x00050400u}); // 10-bit width 0: nothing
    gp0({0x60000000u, vtx(0, 0), 0x02000004u});  // height 512: clamped to 511
    EXPECT_EQ(rec.matching("draw_"),
              (Calls{"draw_flat_rect(0,0,1023,5,0x0000)", "draw_flat_rect(0,0,4,511,0x0000)"}));
}

TEST_F(Gp0Dispatch, FixedSizeRectanglesCullByTheirOwnRules)
{
    // The area is moved away from the origin so that a shape at (0,0) lies wholly outside it and
    // shows whether its opcode culls.
    gp0({area_top_left(100, 100), area_bottom_right(200, 200)});
    rec.clear();
    gp0({0x78000000u, vtx(0, 0)}); // 16x16 flat: never culled
    gp0({0x70000000u, vtx(0, 0)}); // 8x8 flat: culled
    gp0({0x7C000000u, vtx(0, 0), 0}); // 16x16 textured: culled
    gp0({0x68000000u, vtx(99, 150)}); // dot left of the area: culled
    // Exactly on the left edge, which counts as inside.
    gp0({0x68000000u, vtx(100, 150)});
    gp0({0x6C000000u, vtx(0, 0), 0}); // textured dot: never culled
    // The CLUT field 2 selects x 2 * 16 = 32 and y 0; the low bytes give u 3 and v 4.
    gp0({0x74808080u, vtx(150, 150), (2u << 16) | (4u << 8) | 3u});
    EXPECT_EQ(rec.matching("draw_"), (Calls{
                                         "draw_flat_rect(0,0,16,16,0x0000)",
                                         "draw_flat_rect(100,150,1,1,0x0000)",
                                         "draw_textured_rect(0,0,1,1,0,0,0,0,0x0)",
                                         "draw_textured_rect(150,150,8,8,3,4,32,0,0x0)",
                                     }));
}

TEST_F(Gp0Dispatch, TexturedRectangleUsesTheStatePageAndModulation)
{
    // A rectangle packet has no texture page field, so the page 0x1A5 in the draw call has to come
    // from this command.
    gp0({0xE1000000u | 0x1A5u, draw_offset(10, 20)});
    rec.clear();
    // The colour word is blue, green, red from the high byte down: 0x102030 gives 48,32,16. CLUT
    // 0x41 splits into x 1 * 16 = 16 and y 1, and the offset moves (1,2) to (11,22).
    gp0({0x67102030u, vtx(1, 2), (0x41u << 16) | (6 << 8) | 5, (7u << 16) | 9u});
    EXPECT_EQ(rec.calls, (Calls{"set_color_modulation(48,32,16,1)", "set_semi_transparency(1,1)",
                                "draw_textured_rect(11,22,9,7,5,6,16,1,0x1A5)"}));
}

TEST_F(Gp0Dispatch, IgnoredOpcodesCountOnlyPerOpcode)
{
    uint64_t before[5], after[5];
    gpu_get_gp0_stats(before);
    gp0({0xE0000000u, 0xE7000000u, 0xEF000000u, 0xFF000000u, 0x03000000u});
    gpu_get_gp0_stats(after);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(before[i], after[i]) << "category " << i;
    // An ignored opcode still raises its own counter, which the reset in SetUp started from zero.
    EXPECT_EQ(gpu_get_opcode_count()[0xE7], 1u);
    EXPECT_TRUE(rec.calls.empty());
    gp0({0x00000000u, 0xE6000000u});
    gpu_get_gp0_stats(after);
    EXPECT_EQ(after[0], before[0] + 1); // no-op
    EXPECT_EQ(after[3], before[3] + 1); // environment
}

// EXPECT_EXIT runs its statement in a child process, so the reset sits inside each statement
// instead of in a fixture. The parentheses in the messages are escaped because the text is matched
// as a regular expression.
TEST(Gp0DispatchDeath, UnknownAndUnimplementedOpcodesStopTheProgram)
{
    TempCwd cwd; // the halt writes its reports here
    EXPECT_EXIT(
        {
            gpu_test_reset();
            gpu_write_gp0(0xF5123456u);
        },
        ::testing::ExitedWithCode(1), "GPU GP0 unknown command 0xF5 \\(word 0xF5123456\\)");
    EXPECT_EXIT(
        {
            gpu_test_reset();
            gpu_write_gp0(0x1F000001u);
        },
        ::testing::ExitedWithCode(1), "GPU GP0 unimplemented command 0x1F \\(word 0x1F000001\\)");
}
