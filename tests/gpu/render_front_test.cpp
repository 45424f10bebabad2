// render_front_test.cpp: backend choice and the forwarding of the `gr_` front.
#include "recording_backend.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"

#include <gtest/gtest.h>

// There is no SetUp, so each test selects its own backend. The teardown also runs after a failed
// assertion, which keeps a recorder without optional slots from leaking into the next test.
class RenderFront : public ::testing::Test {
protected:
    void TearDown() override { gpu_test_teardown(); }
};

TEST_F(RenderFront, UnknownIdSelectsSoftwareSilently)
{
    testing::internal::CaptureStdout();
    gr_set_backend(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The unknown id is not stored: the front reports 0, the backend really in use.
    EXPECT_EQ(gr_backend(), 0);
}

// Both hardware records are built in: each is chosen by its id and named.
TEST_F(RenderFront, HardwareRecordsAreChosenByIdAndNamed)
{
    struct Case {
        int id;
        const char *line;
    } cases[] = {
        {1, "korvane: renderer = opengl (opengl)\n"},
        {2, "korvane: renderer = vulkan (vulkan)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        testing::internal::CaptureStdout();
        gr_set_backend(c.id);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(gr_backend(), c.id);
        // Goes back to software so that each case starts from the same backend.
        gr_set_backend(0);
    }
}

TEST_F(RenderFront, OptionalSlotsThatAreEmptyDoNothing)
{
    RecordingBackend &rec = RecordingBackend::get();
    // Has to come before install(), which chooses the record by this flag.
    rec.with_optional = false;
    rec.install();
    gr_set_precise_triangle(1, 1, 2, 3, 4, 5, 6);
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    gr_wide_configure(400, 40);
    EXPECT_EQ(gr_wide_set_target(0), nullptr);
    gr_wide_disable_target();
    gr_wide_clear(0, 0, 10, 0);
    gr_wide_clear_margins(0, 0, 10, 0, 3);
    // Recognisable values, like the -1 sizes below, reveal any write by a call that should do
    // nothing.
    uint32_t px[4] = {1, 2, 3, 4};
    int w = -1, h = -1;
    // The recorder's own function would return 1, so 0 shows that the front answered by itself.
    EXPECT_EQ(gr_render_wide_display(px, 16, 0, 0, 1), 0);
    EXPECT_EQ(gr_wide_dump_full(px, 4, &w, &h, 0), 0);
    EXPECT_EQ(px[0], 1u);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(gr_wide_supported(), 0);
    EXPECT_TRUE(rec.calls.empty());
    rec.with_optional = true;
    rec.install();
    EXPECT_EQ(gr_wide_supported(), 1);
    // These fractions are exact in binary, so their logged text is predictable.
    gr_set_perspective_triangle(1, 0.5f, 1.0f, 0.25f);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"set_perspective_triangle(1,0.5,1,0.25)"}));
}

TEST_F(RenderFront, SoftwareBackendKeepsVramForTransfersFillsAndCopies)
{
    gr_set_backend(0);
    gpu_init();
    std::vector<uint16_t> in = {1, 2, 3, 4, 5, 6};
    // Columns run 1022, 1023, 0 and rows 511, 0. The third value therefore lands at (0, 511) and
    // the fifth at (1023, 0).
    gr_vram_transfer_in(1022, 511, 3, 2, in.data()); // wraps both ways
    EXPECT_EQ(vram[511 * 1024 + 1022], 1);
    EXPECT_EQ(vram[511 * 1024 + 0], 3);
    EXPECT_EQ(vram[0 * 1024 + 1023], 5);
    std::vector<uint16_t> out(6);
    gr_vram_transfer_out(1022, 511, 3, 2, out.data());
    EXPECT_EQ(out, in);
    gr_fill_rect(16, 8, 16, 2, 0x1234);
    gr_copy_rect(16, 8, 100, 100, 16, 2);
    // The last pixel of the copy: 100 + 16 - 1 = 115 and 100 + 2 - 1 = 101.
    EXPECT_EQ(gr_vram_read(115, 101), 0x1234);
    gr_vram_write(5, 5, 0x7FFF);
    EXPECT_EQ(vram[5 * 1024 + 5], 0x7FFF);
    uint32_t px[2];
    EXPECT_EQ(gr_render_display(px, 8, 5, 5, 1, 1), 1);
    EXPECT_EQ(px[0], 0xFFFFFFFFu); // channels widened by bit replication
}
