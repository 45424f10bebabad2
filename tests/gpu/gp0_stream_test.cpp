// gp0_stream_test.cpp: the GP0 word stream: packets, CPU-to-VRAM uploads,
// polylines and VRAM-to-CPU reads through GPUREAD.
#include "recording_backend.h"

#include "debug/hooks.h"
#include "gpu/gp0_packet.h"
#include "gpu/gpu.h"
#include "gpu/vram.h"

#include <gtest/gtest.h>

using Calls = std::vector<std::string>;

// Adds direct access to video memory to the usual reset and open area, because these tests check
// stored pixels as well as renderer calls.
class Gp0Stream : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpu_test_reset();
        gpu_test_open_area();
    }
    void TearDown() override { gpu_test_teardown(); }
    // Video memory is one array of 16-bit pixels, 1024 to a row. Callers must pass coordinates
    // already wrapped into 1024 by 512.
    static uint16_t px(int x, int y) { return vram[y * 1024 + x]; }
    RecordingBackend &rec = RecordingBackend::get();
};

TEST_F(Gp0Stream, ParametersArriveOverSeveralWordsBeforeTheDraw)
{
    // Opcode 0x20 takes four words, so after these three the packet stays pending and nothing may
    // be drawn. The last vertex alone completes it.
    gp0({0x20000000u, vtx(0, 0), vtx(5, 0)});
    EXPECT_TRUE(rec.matching("draw_").empty());
    gp0({vtx(0, 5)});
    EXPECT_EQ(rec.matching("draw_").size(), 1u);
}

TEST_F(Gp0Stream, ExecutionPhaseIsGpuOnlyDuringTheWord)
{
    // The dispatcher has to put back the phase it found, so the test stores a value first and
    // expects it again once the word is done.
    g_exec_phase.store(3, std::memory_order_relaxed);
    gp0({0xE1000000u});
    EXPECT_EQ(g_exec_phase.load(std::memory_order_relaxed), 3);
}

TEST_F(Gp0Stream, OddUploadDropsTheHighHalfOfItsLastWord)
{
    // Three pixels need two words, low half first. The fourth half-word, 4, is padding and must
    // not reach x 13.
    gp0({0xA0000000u, (4u << 16) | 10u, (1u << 16) | 3u, 0x00020001u, 0x00040003u});
    EXPECT_EQ(px(10, 4), 1);
    EXPECT_EQ(px(11, 4), 2);
    EXPECT_EQ(px(12, 4), 3);
    EXPECT_EQ(px(13, 4), 0) << "high half of the second word is dropped";
    ASSERT_EQ(rec.matching("vram_transfer_in").size(), 1u);
    // rfind with position 0 compares just the start of the string, which leaves the last argument
    // of the call unchecked.
    EXPECT_EQ(rec.matching("vram_transfer_in")[0].rfind("vram_transfer_in(10,4,3,1,", 0), 0u);
    // The stream is back to commands.
    gp0({0x60000000u, vtx(0, 0), 0x00010001u});
    // Had the upload expected another word, the rectangle's command would have been swallowed as
    // pixel data.
    EXPECT_EQ(rec.matching("draw_flat_rect").size(), 1u);
}

TEST_F(Gp0Stream, UploadWrapsAroundVramEdges)
{
    // Eight by two pixels from (1020,511): each row runs over x 1020-1023 and then 0-3, and the
    // second row lands on y 0.
    gp0({0xA0000000u, (511u << 16) | 1020u, (2u << 16) | 8u});
    // Word i holds pixel values 2i+1 and 2i+2, so the sixteen pixels are numbered 1 to 16 in
    // transfer order and a misplaced one can be identified.
    for (uint32_t i = 0; i < 8; i++)
        gpu_write_gp0(((2 * i + 2) << 16) | (2 * i + 1));
    EXPECT_EQ(px(1020, 511), 1);
    EXPECT_EQ(px(1023, 511), 4);
    EXPECT_EQ(px(0, 511), 5);
    EXPECT_EQ(px(3, 511), 8);
    EXPECT_EQ(px(1020, 0), 9);
    EXPECT_EQ(px(3, 0), 16);
    EXPECT_EQ(px(4, 0), 0);
}

TEST_F(Gp0Stream, ZeroSizedUploadCoversAllOfVram)
{
    gp0({0xA0000000u, 0u, 0u});
    // Sends one word fewer than the 262144 that fill the memory, to show that the renderer is told
    // only when the final word arrives.
    for (uint32_t i = 0; i < 1024u * 512u / 2u - 1u; i++)
        gpu_write_gp0(0x7FFF7FFFu);
    EXPECT_TRUE(rec.matching("vram_transfer_in").empty());
    gpu_write_gp0(0x7FFF7FFFu);
    ASSERT_EQ(rec.matching("vram_transfer_in").size(), 1u);
    EXPECT_EQ(rec.matching("vram_transfer_in")[0].rfind("vram_transfer_in(0,0,1024,512,", 0), 0u);
}

TEST_F(Gp0Stream, MaskFlagsGovernUploadedPixels)
{
    vram[0] = 0x8001u; // protected
    vram[1] = 0x0002u;
    gp0({0xE6000003u}); // set mask, check mask
    // The low half 0x0044 is refused because pixel 0 has bit 15 set, but it still uses up its
    // place. 0x0055 goes to pixel 1 and gains bit 15, giving 0x8055.
    gp0({0xA0000000u, 0u, (1u << 16) | 2u, 0x00550044u});
    EXPECT_EQ(px(0, 0), 0x8001u);
    EXPECT_EQ(px(1, 0), 0x8055u);
}

TEST_F(Gp0Stream, MonoPolylineEndsOnlyFromItsThirdWord)
{
    // The second word matches the terminator pattern but is taken as a vertex.
    gp0({0x48000000u, vtx(1, 1), 0x50015003u, vtx(4, 4), 0x55555555u});
    EXPECT_EQ(rec.matching("draw_"),
              (Calls{"draw_line(1,1,3,1,0x0000)", "draw_line(3,1,4,4,0x0000)"}));
    gp0({0x60000000u, vtx(0, 0), 0x00010001u});
    EXPECT_EQ(rec.matching("draw_flat_rect").size(), 1u) << "back to commands";
}

TEST_F(Gp0Stream, PolylineSkipsOversizeSegmentsButContinuesFromTheirEnd)
{
    gp0({draw_offset(2, 0)});
    rec.clear();
    // The dropped segment still moves the current point to x 512, so the next one starts at 512 +
    // 2 = 514.
    gp0({0x4A0000FFu, vtx(-512, 0), vtx(512, 0), vtx(512, 10), 0x50005000u});
    EXPECT_EQ(rec.calls, (Calls{"set_semi_transparency(1,0)", "draw_line(514,0,514,10,0x001F)"}))
        << "offset is added, the first segment is 1024 wide";
}

TEST_F(Gp0Stream, ShadedPolylineCarriesEachVertexColour)
{
    // The middle colour closes the first segment and opens the second. The terminator stands where
    // the next colour word would be.
    gp0({0x580000FFu, vtx(0, 0), 0x00FF00u, vtx(10, 0), 0xFF0000u, vtx(10, 10), 0x55555555u});
    EXPECT_EQ(rec.matching("draw_"),
              (Calls{"draw_shaded_line(0,0,0x001F,10,0,0x03E0)",
                     "draw_shaded_line(10,0,0x03E0,10,10,0x7C00)"}));
}

TEST_F(Gp0Stream, GpureadReturnsPixelsPairwiseAndThenItsLatch)
{
    vram[5 * 1024 + 7] = 0x1111;
    vram[5 * 1024 + 8] = 0x2222;
    vram[5 * 1024 + 9] = 0x3333;
    gp0({0xC0000000u, (5u << 16) | 7u, (1u << 16) | 3u});
    // Bit 27 reports that pixels are waiting for GPUREAD. It clears once the second read has taken
    // the third and last pixel.
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u) << "last pixel of an odd rectangle";
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u) << "no transfer: the latch again";
}

TEST(Gp0PacketLength, FollowsTheOpcodeFamilies)
{
    // Lengths include the command word: 0x27 is four words plus three texture words, 7. Polylines
    // return -1 because a terminator ends them, and 0xF0 and 0xFE return 0.
    struct Case {
        uint32_t opcode;
        int words;
    } cases[] = {
        {0x00, 1},  {0x02, 3},  {0x1E, 1},  {0x1F, 1},  {0x20, 4},  {0x27, 7},  {0x2B, 5},
        {0x2F, 9},  {0x33, 6},  {0x37, 9},  {0x3B, 8},  {0x3F, 12}, {0x47, 3},  {0x48, -1},
        {0x57, 4},  {0x5F, -1}, {0x63, 3},  {0x67, 4},  {0x6B, 2},  {0x6F, 3},  {0x73, 2},
        {0x77, 3},  {0x7B, 2},  {0x7F, 3},  {0x9F, 4},  {0xBF, 3},  {0xDF, 3},  {0xEF, 1},
        {0xF0, 0},  {0xFE, 0},  {0xFF, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        EXPECT_EQ(gp0_command_word_count(c.opcode), c.words);
    }
}

TEST_F(Gp0Stream, CurrentPacketIsVisibleWithItsSource)
{
    gpu_set_gp0_source(0x80020000u);
    gp0({0x60000000u, vtx(1, 2), 0x00030004u});
    // The source, length and words of the packet stay readable after it has run. The cast is
    // needed because the getter's value is compared as signed.
    EXPECT_EQ(gpu_gp0_cmd_source_addr(), (int32_t)0x80020000);
    EXPECT_EQ(gpu_gp0_words_needed(), 3);
    EXPECT_EQ(gpu_gp0_cmd_buf()[2], 0x00030004u);
}
