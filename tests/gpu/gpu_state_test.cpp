// gpu_state_test.cpp: the GPU savestate section: layout, resuming cut
// transfers, and refusal of corrupt sections without touching the GPU.
#include "recording_backend.h"

#include "gpu/gpu.h"
#include "gpu/vram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The buffer is sized by the GPU itself. Tests compare two of these snapshots to show whether any
// saved field has changed.
static Bytes snapshot()
{
    Bytes b(gpu_snapshot_bytes());
    gpu_snapshot_write(b.data());
    return b;
}

// Writes byte by byte, low byte first, because some fields, such as the one at offset 226, are not
// aligned to four bytes. The caller must keep off + 3 inside the buffer.
static void put_u32(Bytes &b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[off + i] = (uint8_t)(v >> (8 * i));
}

static void put_u16(Bytes &b, size_t off, uint16_t v)
{
    b[off] = (uint8_t)v;
    b[off + 1] = (uint8_t)(v >> 8);
}

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not shift
// into the sign bit of an int.
static uint32_t get_u32(const Bytes &b, size_t off)
{
    return (uint32_t)b[off] | (uint32_t)b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 |
           (uint32_t)b[off + 3] << 24;
}

class GpuState : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpu_test_reset();
        gpu_test_open_area();
    }
    void TearDown() override { gpu_test_teardown(); }
    // A reference to the shared recorder, so calls made after the fixture is built show up here.
    RecordingBackend &rec = RecordingBackend::get();
};

TEST_F(GpuState, SectionIs288BytesWithUnalignedPolylineFields)
{
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    // The first polyline vertex is stored with the draw offset already added: -7 + 3 = -4 for x,
    // and 9 + 0 for y.
    gp0({draw_offset(3, 0), 0x48000000u, vtx(-7, 9)});
    const Bytes b = snapshot();
    EXPECT_EQ(get_u32(b, 140), 3u) << "gp0_state: mono polyline";
    EXPECT_EQ(get_u32(b, 226), (uint32_t)-4) << "polyline_prev_x right after polyline_color";
    EXPECT_EQ(get_u32(b, 230), 9u);
    EXPECT_EQ(get_u32(b, 64), 3u) << "draw_offset_x";
    EXPECT_EQ(get_u32(b, 120), 512u) << "h_display_x1 reset value";
    EXPECT_EQ(get_u32(b, 216), 0xFFFFFFFFu) << "next source unknown";
}

TEST_F(GpuState, UploadCutBySaveFinishesIdenticallyAfterLoad)
{
    const uint32_t header[] = {0xA0000000u, (3u << 16) | 5u, (4u << 16) | 5u}; // 5x4: 10 words
    // Gives a different word for each index, so a lost, repeated or misplaced word would change
    // the resulting VRAM.
    auto data = [](uint32_t i) { return (i * 0x00030001u) ^ 0x12345678u; };

    // Uninterrupted run.
    for (uint32_t w : header)
        gpu_write_gp0(w);
    for (uint32_t i = 0; i < 10; i++)
        gpu_write_gp0(data(i));
    const std::vector<std::string> expected = rec.matching("vram_transfer_in");
    ASSERT_EQ(expected.size(), 1u);
    // Copied out now because the second run resets the GPU and reuses the same array.
    std::vector<uint16_t> expected_vram(vram, vram + VRAM_PIXELS);

    // Interrupted run: save after four words, disturb the GPU, load, feed the rest.
    gpu_test_reset();
    gpu_test_open_area();
    for (uint32_t w : header)
        gpu_write_gp0(w);
    // Four words are eight halfwords: one full row of five and three columns of the next, so the
    // save falls in the middle of a row.
    for (uint32_t i = 0; i < 4; i++)
        gpu_write_gp0(data(i));
    const Bytes saved = snapshot();
    std::vector<uint16_t> saved_vram(vram, vram + VRAM_PIXELS);
    // Drops the pending upload; otherwise the fill and offset commands below would be swallowed as
    // its pixel data.
    gpu_write_gp1(0x01000000u);
    gp0({0x02000000u, 0u, 0x00100010u, draw_offset(100, 100)});
    ASSERT_EQ(gpu_snapshot_read(saved.data(), saved.size()), 1);
    std::memcpy(vram, saved_vram.data(), VRAM_BYTES); // the container restores VRAM apart
    // Forgets the calls made so far, so the one transfer matched below comes from the resumed
    // upload. It must cover the whole rectangle, although only six of the ten words arrive after
    // the load.
    rec.clear();
    for (uint32_t i = 4; i < 10; i++)
        gpu_write_gp0(data(i));
    EXPECT_EQ(rec.matching("vram_transfer_in"), expected);
    EXPECT_TRUE(std::equal(expected_vram.begin(), expected_vram.end(), vram));
}

TEST_F(GpuState, HalfCollectedPacketResumesAfterLoad)
{
    gp0({0x20000000u, vtx(0, 0)});
    const Bytes saved = snapshot();
    gpu_test_reset();
    ASSERT_EQ(gpu_snapshot_read(saved.data(), saved.size()), 1);
    // The area was not opened again after the second reset, so this call shows that loading passes
    // the saved draw area on to the backend.
    EXPECT_EQ(rec.matching("set_draw_area"), (std::vector<std::string>{"set_draw_area(0,0,1023,511)"}));
    gp0({vtx(4, 0), vtx(0, 4)});
    EXPECT_EQ(rec.matching("draw_flat_triangle"),
              (std::vector<std::string>{"draw_flat_triangle(0,0,4,0,0,4,0x0000)"}));
}

TEST_F(GpuState, CorruptSectionsAreRefusedAndLeaveTheGpuUnchanged)
{
    // A GPU in the middle of everything: a half-collected packet, an upload
    // and a download, so every conditional check is reachable.
    gp0({0xC0000000u, 0u, (2u << 16) | 2u});
    // The lambda runs at once and takes its snapshot with two of the packet's nine words
    // collected, which the words-collected and words-needed cases depend on.
    const Bytes base_collect = [] {
        gp0({0x2C000000u, vtx(0, 0)});
        return snapshot();
    }();
    // Drops the half-collected packet so that the next words are read as an upload header.
    gpu_write_gp1(0x01000000u);
    // A 4x2 upload takes four data words; one is sent, so the section is saved with the upload
    // under way.
    gp0({0xA0000000u, 0u, (2u << 16) | 4u, 0u});
    const Bytes base_upload = snapshot();

    // Each case spoils one field of a valid section. The base matters because some values are
    // wrong only in a certain state: 9 words collected is refused because the packet being
    // collected needs exactly 9. Many values sit just past the limit, such as column 4 of an
    // upload 4 wide.
    struct Case {
        const char *what;
        const Bytes *base;
        size_t offset;
        int width; // 2 or 4 bytes
        uint32_t value;
    } cases[] = {
        {"gp0_state 5", &base_upload, 140, 4, 5},
        {"gp0_state negative", &base_upload, 140, 4, 0xFFFFFFFFu},
        {"words collected 20", &base_collect, 208, 4, 20},
        {"collected equals needed while collecting", &base_collect, 208, 4, 9},
        {"words needed 17", &base_collect, 212, 4, 17},
        {"words needed 0 while collecting", &base_collect, 212, 4, 0},
        {"collected negative", &base_collect, 208, 4, 0xFFFFFFFFu},
        {"upload width 0", &base_upload, 248, 2, 0},
        {"upload width 1025", &base_upload, 248, 2, 1025},
        {"upload height 0", &base_upload, 250, 2, 0},
        {"upload height 513", &base_upload, 250, 2, 513},
        {"upload column past width", &base_upload, 252, 2, 4},
        {"upload row past height", &base_upload, 254, 2, 2},
        {"upload x 1024", &base_upload, 244, 2, 1024},
        {"upload y 512", &base_upload, 246, 2, 512},
        {"download width 0 while active", &base_upload, 268, 2, 0},
        {"download column past width", &base_upload, 272, 2, 2},
        {"download row past height", &base_upload, 274, 2, 2},
        {"download active 2", &base_upload, 260, 4, 2},
        {"polyline counter 4", &base_upload, 240, 4, 4},
        {"polyline previous x huge", &base_upload, 226, 4, 0x7FFFFFFFu},
        {"draw area right 1024", &base_upload, 56, 4, 1024},
        {"draw area left negative", &base_upload, 48, 4, 0xFFFFFFFFu},
        {"draw area bottom 5000", &base_upload, 60, 4, 5000},
        {"draw offset past 11 bits", &base_upload, 64, 4, 1024},
        {"hres1 4", &base_upload, 72, 4, 4},
        {"dma direction 4", &base_upload, 104, 4, 4},
        {"semi-transparency 4", &base_upload, 8, 4, 4},
        {"texture window past 20 bits", &base_upload, 28, 4, 0x100000},
        {"display area y 512", &base_upload, 116, 4, 512},
        {"upload span past VRAM", &base_upload, 276, 4, 1025},
        {"present hold 4", &base_upload, 280, 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = *c.base;
        if (c.width == 2)
            put_u16(bad, c.offset, (uint16_t)c.value);
        else
            put_u32(bad, c.offset, c.value);
        // A refused section must leave both the saved state and the backend untouched, so the
        // snapshot is compared and the list of calls must stay empty.
        const Bytes before = snapshot();
        rec.clear();
        EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0);
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(rec.calls.empty());
    }
    // The untouched bases load.
    EXPECT_EQ(gpu_snapshot_read(base_collect.data(), base_collect.size()), 1);
    // The GPU was in the middle of an upload before this load, so equality shows that the section
    // really replaced the state.
    EXPECT_EQ(snapshot(), base_collect);
}

TEST_F(GpuState, SectionsOfAnyOtherLengthAreRefused)
{
    Bytes b = snapshot();
    // Moves the GPU away from the state held in b, so that wrongly accepting any of the sections
    // below would show in the final comparison.
    gp0({draw_offset(9, 9)});
    const Bytes before = snapshot();
    // Grows the buffer so that the 292-byte attempt has real memory behind it; the 287-byte
    // attempt uses the front of the same buffer.
    b.resize(292);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 292), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(GpuState, CosimDumpNamesEveryField)
{
    char text[4096];
    const size_t n = gpu_cosim_dump(text, sizeof text);
    EXPECT_EQ(n, std::strlen(text));
    EXPECT_NE(std::strstr(text, " h_display_x2 c00"), nullptr);
    EXPECT_NE(std::strstr(text, " gp0_cmd_buf15 00000000"), nullptr);
    EXPECT_EQ(std::strstr(text, "s_d24"), nullptr);
    // The dump is cut to fit, and the result stays below the buffer size; it does not report the
    // length the full text would have needed, as snprintf does.
    char small[16];
    EXPECT_LT(gpu_cosim_dump(small, sizeof small), sizeof small);
}
