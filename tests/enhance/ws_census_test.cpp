// The census dump: CSV lines of the GPU's drawing-packet census, written
// whole to the path its caller gives, or not at all.
#include "ws_fixture.h"

#include "core/memory.h"
#include "gpu/gpu_diag.h"
#include "temp_cwd.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class WsCensus : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        // Earlier records are dropped before recording is switched on, so the sequence number
        // counts from 0 in each test.
        gpu_trace_reset();
        gpu_diag_rings_enable(1);
    }
    void TearDown() override
    {
        gpu_diag_rings_enable(0);
        gpu_trace_reset();
        // These 0x12 bytes run from the camera x at 0x176 through the camera y at 0x186.
        std::memset(memory_get_scratchpad_ptr() + 0x176, 0, 0x12);
        WsTest::TearDown();
    }
    static void draw_from(uint32_t source, int x)
    {
        gpu_set_gp0_source(source);
        gpu_write_gp0(0x60000000u);
        // The GPU takes an 11-bit signed x, so -5 is sent as 0x7FB and must come back as -5 in the
        // dump.
        gpu_write_gp0((uint32_t)(x & 0x7FF) | 20u << 16);
        gpu_write_gp0(10u | 10u << 16);
    }
    std::string at(const char *name) { return (dir_.dir() / name).string(); }
    std::string read(const char *name)
    {
        std::ifstream in(dir_.dir() / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    TempCwd dir_;
};

constexpr const char *HEADER = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";

TEST_F(WsCensus, DumpWritesOneLinePerRecordOfTheFrameRange)
{
    // The camera words are read as signed, so 0xFFF0 appears as -16 in the lines below.
    const uint16_t cam_x = 0xFFF0, cam_y = 300;
    std::memcpy(memory_get_scratchpad_ptr() + 0x176, &cam_x, 2);
    std::memcpy(memory_get_scratchpad_ptr() + 0x186, &cam_y, 2);
    draw_from(0x80001000u, -5);
    next_frame();
    draw_from(0x80001010u, 7);
    draw_from(0x80001020u, 9);
    EXPECT_EQ(gpu_ws_census_seq(), 3u);
    // Both ends of the range are included. The first rectangle was drawn in frame 1000 and is left
    // out.
    EXPECT_EQ(gpu_ws_census_dump(1001, 1001, at("late.csv").c_str()), 2);
    EXPECT_EQ(read("late.csv"), std::string(HEADER) + "1001,0x80001010,-16,300,7,20,7,7,0,0x60,0\n"
                                                      "1001,0x80001020,-16,300,9,20,9,9,0,0x60,0\n");
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, at("all.csv").c_str()), 3);
    // A range without matches still writes the header, because records exist, just not in these
    // frames.
    EXPECT_EQ(gpu_ws_census_dump(2000, 3000, at("none.csv").c_str()), 0);
    EXPECT_EQ(read("none.csv"), HEADER);
    gpu_ws_census_set(0);
    draw_from(0x80001030u, 11);
    EXPECT_EQ(gpu_ws_census_seq(), 3u) << "census off";
}

TEST_F(WsCensus, WithoutRecordsOrAFolderNothingIsCreated)
{
    // With nothing recorded at all, the dump returns 0 before it creates a file. The empty folder
    // at the end confirms this, and also that the missing subfolder was not made.
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, at("early.csv").c_str()), 0) << "no census recorded yet";
    draw_from(0x80001000u, 1);
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, at("missing/x.csv").c_str()), GPU_WS_CENSUS_OPEN_FAILED);
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, ""), GPU_WS_CENSUS_OPEN_FAILED);
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, nullptr), GPU_WS_CENSUS_OPEN_FAILED);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.dir()));
}

} // namespace
