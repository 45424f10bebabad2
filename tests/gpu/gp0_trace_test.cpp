// gp0_trace_test.cpp: the GP0 diagnostic counters, ring and transfer
// histories that the debug server reads.
#include "recording_backend.h"

#include "core/memory.h"
#include "debug/hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "enhance/gpu_ws_hooks.h"

#include <gtest/gtest.h>

#include <vector>

// Sends GP0 packets to the GPU and reads back the packet counters, the ring, the census and the
// transfer histories. Each test starts from a reset GPU with recording switched on. A record takes
// the frame number and source address in force when its packet is sent, so tests set s_frame_count
// and the GP0 source first and read the records afterwards.
class Gp0Trace : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpu_test_reset();
        gpu_diag_rings_enable(1);
    }
    void TearDown() override { gpu_test_teardown(); }
};

// An ordinary run keeps neither ring: the packets are still counted, but
// nothing is recorded until the diagnostics switch is on.
TEST_F(Gp0Trace, RingAndCensusRecordOnlyWhileTheDiagnosticsSwitchIsOn)
{
    // SetUp has already switched recording on, so this second reset is what brings back the off
    // state the test begins from.
    gpu_test_reset(); // the switch as start-up leaves it
    ASSERT_EQ(gpu_diag_rings_enabled(), 0);
    s_frame_count = 5;
    gp0({0x20000000u, vtx(1, 2), vtx(3, 4), vtx(5, 6)});
    EXPECT_EQ(gpu_get_opcode_count()[0x20], 1u);
    EXPECT_EQ(gpu_gp0_ring_total(), 0u);
    EXPECT_EQ(gpu_census_total(), 0u);
    uint32_t first = 0, last = 0;
    EXPECT_EQ(gpu_gp0_ring_frame_span(&first, &last), 0);

    gpu_diag_rings_enable(1);
    s_frame_count = 6;
    gp0({0x20000000u, vtx(7, 8), vtx(3, 4), vtx(5, 6)});
    // The opcode counter has seen both packets, while the ring and census hold only the second
    // one.
    EXPECT_EQ(gpu_get_opcode_count()[0x20], 2u);
    ASSERT_EQ(gpu_gp0_ring_total(), 1u);
    ASSERT_EQ(gpu_census_total(), 1u);
    EXPECT_EQ(gpu_census_record(0)->x0, 7);
    ASSERT_EQ(gpu_gp0_ring_frame_span(&first, &last), 1);
    EXPECT_EQ(first, 6u);

    gpu_diag_rings_enable(0); // what was recorded stays readable
    // s_frame_count is still 6, so if this packet were recorded the dump of frame 6 would return 2
    // records instead of 1.
    gp0({0x20000000u, vtx(9, 9), vtx(3, 4), vtx(5, 6)});
    EXPECT_EQ(gpu_gp0_ring_total(), 1u);
    EXPECT_EQ(gpu_census_total(), 1u);
    std::vector<Gp0RingRecord> out(2);
    ASSERT_EQ(gpu_gp0_ring_dump_frame(6, out.data(), out.size()), 1u);
    EXPECT_EQ(out[0].words[1], vtx(7, 8));
}

TEST_F(Gp0Trace, RingRecordsEachPacketWithItsFrameSourceAndWords)
{
    s_frame_count = 41;
    gpu_set_gp0_source(0x80012340u);
    gp0({0x20000000u, vtx(1, 2), vtx(3, 4), vtx(5, 6)});
    s_frame_count = 42;
    gp0({0x480000FFu, vtx(0, 0), vtx(1, 1), 0x55555555u}); // polyline start is recorded too
    // This counter counts words, not packets: four for the triangle and four for the polyline with
    // its end marker.
    EXPECT_EQ(gpu_get_gp0_count(), 8u);
    EXPECT_EQ(gpu_gp0_ring_total(), 2u);
    EXPECT_EQ(gpu_gp0_ring_capacity(), 1048576u);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
    uint32_t first = 0, last = 0;
    ASSERT_EQ(gpu_gp0_ring_frame_span(&first, &last), 1);
    EXPECT_EQ(first, 41u);
    EXPECT_EQ(last, 42u);
    std::vector<Gp0RingRecord> out(4);
    ASSERT_EQ(gpu_gp0_ring_dump_frame(41, out.data(), out.size()), 1u);
    EXPECT_EQ(out[0].opcode, 0x20);
    EXPECT_EQ(out[0].word_count, 4);
    EXPECT_EQ(out[0].source, (int32_t)0x80012340);
    EXPECT_EQ(out[0].words[3], vtx(5, 6));
    // Slots past word_count read as zero.
    EXPECT_EQ(out[0].words[4], 0u);
    ASSERT_EQ(gpu_gp0_ring_dump_frame(42, out.data(), out.size()), 1u);
    EXPECT_EQ(out[0].opcode, 0x48);
    uint64_t stats[5];
    gpu_get_gp0_stats(stats);
    EXPECT_EQ(stats[2], 2u) << "both count as draws";
    EXPECT_EQ(gpu_get_opcode_count()[0x48], 1u);
}

TEST_F(Gp0Trace, TransferHistoriesKeepTheFirstWordsOfEachTransfer)
{
    // The 12x1 upload is 12 halfwords, two to a word, so six data words complete it. The history
    // keeps only the first four, hence a count of 4 and first[3] equal to 4.
    gp0({0xA0000000u, (2u << 16) | 1u, (1u << 16) | 12u});
    for (uint32_t i = 1; i <= 6; i++)
        gpu_write_gp0(i);
    uint32_t n = 0;
    const GpuTransferRecord *a0 = gpu_get_a0_history(&n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(a0[0].x, 1);
    EXPECT_EQ(a0[0].y, 2);
    EXPECT_EQ(a0[0].w, 12);
    EXPECT_EQ(a0[0].count, 4u);
    EXPECT_EQ(a0[0].first[3], 4u);
    // A 4x1 download is four halfwords, so two reads of GPUREAD drain it.
    gp0({0xC0000000u, 0u, (1u << 16) | 4u});
    gpu_read_gpuread();
    gpu_read_gpuread();
    EXPECT_EQ(gpu_get_c0_count(), 1u);
    EXPECT_EQ(gpu_get_c0_history(&n)[0].count, 2u);
}

TEST_F(Gp0Trace, OverhangOfUntaggedPolygonsIsCountedPerFrameWhileWidescreenIsOn)
{
    gp0({0x20000000u, vtx(-100, 0), vtx(0, 0), vtx(0, 10)}); // widescreen off: not counted
    ws_mode = 1;
    gp0({0x20000000u, vtx(-100, 0), vtx(0, 0), vtx(0, 10)});
    gp0({0x38000000u, vtx(0, 0), 0, vtx(300, 0), 0, vtx(0, 10), 0, vtx(10, 10)}); // 300 > 256 + 24
    gp0({0x20000000u, vtx(-24, 0), vtx(280, 0), vtx(0, 10)}); // at both limits: not counted
    ws_mode = 0;
    // The overhang counts are read after the vblank step, which closes the frame they belong to.
    gpu_vblank_tick();
    uint32_t left = 0, right = 0;
    gpu_get_overhang_stats(&left, &right);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(right, 1u);
    // The census also holds the triangle sent while widescreen was off, so index 2 is the quad
    // that reaches x 300.
    EXPECT_EQ(gpu_census_total(), 4u);
    EXPECT_EQ(gpu_census_record(2)->x_max, 300);
}

TEST_F(Gp0Trace, CensusRecordsTheGamesScratchpadWords)
{
    uint8_t *pad = memory_get_scratchpad_ptr();
    // The scratchpad is little-endian: 0x34 followed by 0x12 is recorded as 0x1234.
    pad[0x176] = 0x34;
    pad[0x177] = 0x12;
    pad[0x186] = 0x78;
    pad[0x187] = 0x56;
    gpu_set_gp0_source(0x80030000u);
    gp0({0x60000000u, vtx(7, 8), 0x00010001u});
    ASSERT_EQ(gpu_census_total(), 1u);
    const GpuCensusRecord *r = gpu_census_record(0);
    EXPECT_EQ(r->pad_176, 0x1234);
    EXPECT_EQ(r->pad_186, 0x5678);
    EXPECT_EQ(r->x0, 7);
    EXPECT_EQ(r->source, (int32_t)0x80030000);
}
