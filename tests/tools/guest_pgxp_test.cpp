// A guest EXE, run through the interpreter, projects a vertex at a sub-pixel
// position, stores it into a GPU packet with SWC2 and draws the packet by
// DMA: the renderer gets the precise position the precision shadows carried.
#include "core/memory.h"
#include "gpu/gte_extras.h"
#include "gpu/pgxp.h"
#include "tests/gpu/recording_backend.h"
#include "tools/guest_runner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class GuestPgxp : public ::testing::Test {
protected:
    void TearDown() override
    {
        gte_geometry_correction_set(0);
        gte_extras_test_reset();
        pgxp_test_reset();
        gpu_test_teardown();
    }
};

TEST_F(GuestPgxp, SwcStoredVertexReachesTheRendererPrecisely)
{
    GuestExe exe;
    std::string error;
    ASSERT_TRUE(guest_exe_read_file(KORVANE_GUEST_PGXP_PACKET_EXE, exe, error)) << error;
    static CPUState cpu;
    guest_exe_load(cpu, exe);
    RecordingBackend::get().install();
    gte_geometry_correction_set(1);
    ASSERT_EQ(pgxp_enabled(), 1);
    GuestRunResult r = guest_run(cpu, exe.entry, 10000000);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;

    const uint32_t packet = psx_read_word(0x80180000u);
    const uint32_t sxy = psx_read_word(0x80180004u);
    EXPECT_EQ(sxy, (132u << 16) | 185u);
    int32_t x = 0, y = 0;
    uint16_t depth = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(packet + 8, sxy, 185, 132, &x, &y, &depth), 2);
    EXPECT_EQ(depth, 0x400);

    // 185.25 and 132.5 in 16.16 for the first vertex; the others are integer.
    const std::vector<std::string> precise = RecordingBackend::get().matching("set_precise_triangle");
    const std::string expected = "set_precise_triangle(1," + std::to_string(185 * 65536 + 0x4000) + "," +
                                 std::to_string(132 * 65536 + 0x8000) + "," + std::to_string(150 * 65536) +
                                 "," + std::to_string(160 * 65536) + "," + std::to_string(200 * 65536) + "," +
                                 std::to_string(170 * 65536) + ")";
    EXPECT_NE(std::find(precise.begin(), precise.end(), expected), precise.end())
        << (precise.empty() ? std::string("no precise call") : precise.back());

    // Overwritten behind the hooks' back (as translated code would): the
    // shadow no longer matches and the answer falls back to the table.
    PGXPStats before{};
    pgxp_get_stats(&before);
    const uint32_t moved = (132u << 16) | 186u;
    psx_write_word(packet + 8, moved);
    EXPECT_NE(pgxp_get_precise_vertex(packet + 8, moved, 186, 132, &x, &y, &depth), 2);
    PGXPStats after{};
    pgxp_get_stats(&after);
    EXPECT_EQ(after.value_mismatch, before.value_mismatch + 1);
    EXPECT_EQ(x, 186 << 16);
}

} // namespace
