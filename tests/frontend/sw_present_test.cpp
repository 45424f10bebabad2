// The software present path without a window: destination rectangles,
// 24-bit staging, the frame blend, the widescreen projection modes and the
// staging capacity of native-wide pictures.
#include "frontend/frontend_settings.h"
#include "frontend/sw_present.h"
#include "frontend/widescreen_projection.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

extern "C" {
// With the linker's wrap option, calls from other object files to the plain name go to __wrap_,
// and __real_ reaches the original. C linkage keeps the names unmangled so that they match.
void __real_gte_set_display_aspect(int num, int den);
int __real_gpu_ws_configure(int num, int den, uint32_t anchor, int hud, int mode);
}

namespace {
// Filled in call order and emptied in Projection's SetUp, so counts and back() refer to the
// running test's own calls.
std::vector<std::pair<int, int>> g_gte_aspects;
std::vector<std::tuple<int, int, int>> g_ws_configs; // num, den, mode
}  // namespace

extern "C" void __wrap_gte_set_display_aspect(int num, int den)
{
    g_gte_aspects.emplace_back(num, den);
    __real_gte_set_display_aspect(num, den);
}

// The anchor and hud arguments are passed on but not recorded. The real result is returned, so
// callers behave as they would without the wrapper.
extern "C" int __wrap_gpu_ws_configure(int num, int den, uint32_t anchor, int hud, int mode)
{
    g_ws_configs.emplace_back(num, den, mode);
    return __real_gpu_ws_configure(num, den, anchor, hud, mode);
}

namespace {

// The integers are the call's inputs, the floats the expected rectangle. Whole numbers of this
// size are exact in a float, so EXPECT_EQ is enough.
struct RectCase {
    int logical_w, scale, pillarbox, rows;
    float x, y, w, h;
};

TEST(SwPresentRect, LetterboxAndPillarboxRules)
{
    // At scale 2 the full area is 1280 x 960, so y is (960 - 896) / 2 = 32. Halves are dropped:
    // (853 - 640) / 2 = 106.5 becomes 106, and a single row lands at (480 - 1) / 2 = 239.
    const RectCase cases[] = {
        {640, 1, 0, 224, 0, 0, 640, 480},       // no pillarbox: the whole logical area
        {1280, 2, 1, 224, 0, 32, 1280, 896},    // 224 rows at 2x: 224 x 960 / 240, centred
        {853, 1, 1, 240, 106, 0, 640, 480},     // 16:9 logical width: 640 wide, centred
        {853, 1, 1, 239, 106, 1, 640, 478},     // 239 rows is still scaled
        {640, 1, 1, 0, 0, 239, 640, 1},         // never less than one row
        {2560, 4, 1, 480, 0, 0, 2560, 1920},    // more than 239 rows: full height
    };
    for (const RectCase &c : cases) {
        float r[4];
        sw_present_dest_rect(c.logical_w, c.scale, c.pillarbox, c.rows, r);
        EXPECT_EQ(r[0], c.x) << c.logical_w << " " << c.rows;
        EXPECT_EQ(r[1], c.y) << c.logical_w << " " << c.rows;
        EXPECT_EQ(r[2], c.w) << c.logical_w << " " << c.rows;
        EXPECT_EQ(r[3], c.h) << c.logical_w << " " << c.rows;
    }
}

TEST(SwPresentRect, StagingHoldsTheWidestNativeWideFrameAtEveryScale)
{
    // 32:9 widens a 640-column display to 640 x (32/9) / (4/3) = 1706.7 columns.
    for (int s = 1; s <= 4; ++s) {
        // The cast comes first so that the whole product is 64-bit. At scale 4 it is 6828 x 2304 =
        // 15731712 pixels.
        EXPECT_GE(sw_present_capacity_px(s), (uint64_t)1707 * s * 576 * s) << s;
        EXPECT_GT(sw_present_capacity_px(s), (uint64_t)640 * 576 * s * s) << s;
    }
}

/* 24-bit display rows of distinct non-black pixels at VRAM (0, 0). */
class Depth24Staging : public testing::Test {
protected:
    // VRAM is shared by the tests in this process, so its 1024 x 512 halfwords are saved before
    // the pattern goes in, and TearDown puts them back.
    void SetUp() override
    {
        uint16_t *v = gpu_get_vram();
        saved_.assign(v, v + 1024 * 512);
        // Before the OR the values run from 0x4000 to 0x7FFE; 0x0101 then sets the low bit of both
        // bytes, so (0, 0) holds 0x4101. No byte is zero, so three bytes at any alignment make a
        // non-black pixel.
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 1024; ++x)
                v[y * 1024 + x] = static_cast<uint16_t>(0x4000 + (x * 7 + y) % 0x3FFF) | 0x0101;
        std::memset(&info_, 0, sizeof info_);
        // A 4-row picture placed at row 1 of a 6-row output: rows 1 to 4 show VRAM, rows 0 and 5
        // are margins.
        info_.depth24 = 1;
        info_.height = 4;
        info_.out_height = 6;
        info_.out_top = 1;
    }
    void TearDown() override
    {
        std::copy(saved_.begin(), saved_.end(), gpu_get_vram());
        // This counter outlives the test too; a value left above zero would blank the next test's
        // first picture.
        s_d24_cutover_blank = 0;
    }
    std::vector<uint32_t> stage(unsigned columns)
    {
        // The buffer starts with a non-black value, so a margin passes as black only if the
        // staging really wrote it.
        std::vector<uint32_t> px(columns * static_cast<size_t>(info_.out_height), 0x12345678u);
        depth24_stage_scanout(&info_, px.data(), columns);
        return px;
    }
    // A start at or past the column count checks nothing and gives true.
    static bool row_black(const std::vector<uint32_t> &px, unsigned columns, int row, unsigned from = 0)
    {
        for (unsigned x = from; x < columns; ++x)
            if (px[row * columns + x] != SW_PRESENT_BLACK)
                return false;
        return true;
    }
    GpuDisplayInfo info_;
    std::vector<uint16_t> saved_;
};

TEST_F(Depth24Staging, EightColumnsOrFewerAreNotMasked)
{
    // Taking eight columns off a picture this narrow would leave nothing of it; 8 is the widest
    // that is kept whole.
    for (unsigned columns : {1u, 8u}) {
        const auto px = stage(columns);
        EXPECT_TRUE(row_black(px, columns, 0));
        for (int row = 1; row <= 4; ++row)
            for (unsigned x = 0; x < columns; ++x)
                EXPECT_NE(px[row * columns + x], SW_PRESENT_BLACK) << columns << " " << row << "," << x;
        EXPECT_TRUE(row_black(px, columns, 5));
    }
}

TEST_F(Depth24Staging, WiderPicturesLoseTheirLastEightColumns)
{
    // 20 - 8 = 12: columns 0 to 11 carry the picture, 12 to 19 are black.
    const unsigned columns = 20;
    const auto px = stage(columns);
    for (int row = 1; row <= 4; ++row) {
        for (unsigned x = 0; x < 12; ++x)
            EXPECT_NE(px[row * columns + x], SW_PRESENT_BLACK) << row << "," << x;
        EXPECT_TRUE(row_black(px, columns, row, 12)) << row;
    }
}

TEST_F(Depth24Staging, TopOffsetAtOrBelowTheOutputHeightStaysBlack)
{
    // The last output row is 5, so no picture row fits at offset 6 or 7, yet the whole buffer must
    // still be painted.
    for (int top : {6, 7}) {
        info_.out_top = top;
        const auto px = stage(16);
        for (int row = 0; row < info_.out_height; ++row)
            EXPECT_TRUE(row_black(px, 16, row)) << top << " " << row;
    }
}

TEST_F(Depth24Staging, CutOverBlanksTheNextTwoPictures)
{
    // The counter drops by one per staged picture, from 2 to 0, and the third picture is drawn
    // again.
    s_d24_cutover_blank = 2;
    for (int picture = 0; picture < 2; ++picture) {
        const auto px = stage(16);
        for (int row = 0; row < info_.out_height; ++row)
            EXPECT_TRUE(row_black(px, 16, row)) << picture << " " << row;
    }
    EXPECT_EQ(s_d24_cutover_blank, 0);
    const auto px = stage(16);
    EXPECT_NE(px[1 * 16 + 0], SW_PRESENT_BLACK);
}

TEST(SwPresentBlend, AveragesWithThePreviousUnblendedPicture)
{
    // The history outlives a test, so it is cleared here and again at the end.
    sw_present_reset();
    std::vector<uint32_t> a(6, 0xFF204060u), b(6, 0xFF6080A0u), c(6, 0xFF000000u);
    sw_present_frame_blend(a.data(), 3, 2); // first picture: remembered only
    EXPECT_EQ(a[0], 0xFF204060u);
    sw_present_frame_blend(b.data(), 3, 2);
    // Channel by channel: (0x60 + 0x20) / 2 = 0x40, (0x80 + 0x40) / 2 = 0x60 and (0xA0 + 0x60) / 2
    // = 0x80.
    EXPECT_EQ(b[5], 0xFF406080u);
    // The history holds b as it came in, not the blended b.
    sw_present_frame_blend(c.data(), 3, 2);
    // Half of 6080A0 is 304050; with the blended 406080 in the history it would be 203040.
    EXPECT_EQ(c[0], 0xFF304050u);
    // Another size starts a new history; too large a picture is left alone.
    std::vector<uint32_t> d(4, 0xFF101010u);
    sw_present_frame_blend(d.data(), 2, 2);
    EXPECT_EQ(d[0], 0xFF101010u);
    std::vector<uint32_t> big(640 * 513, 0xFF808080u);
    sw_present_frame_blend(big.data(), 640, 513);
    sw_present_frame_blend(big.data(), 640, 513);
    EXPECT_EQ(big[0], 0xFF808080u);
    sw_present_reset();
}

class Projection : public testing::Test {
protected:
    void SetUp() override
    {
        widescreen_projection_reset();
        // Emptied after the reset, so calls the reset may cause do not count.
        g_gte_aspects.clear();
        g_ws_configs.clear();
    }
    void TearDown() override
    {
        frontend_settings_reset();
        widescreen_projection_reset();
        // The __real_ names put the shared GTE and GPU state back to 4:3 without adding records.
        __real_gte_set_display_aspect(4, 3);
        __real_gpu_ws_configure(4, 3, 0, 0, 0);
    }
};

TEST_F(Projection, AspectAndNativeWidePickTheMode)
{
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_ws_native_wide = 0;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, 1);
    ASSERT_EQ(g_gte_aspects.size(), 1u);
    EXPECT_EQ(g_gte_aspects.back(), std::make_pair(16, 9));
    EXPECT_EQ(g_ws_configs.back(), std::make_tuple(16, 9, 1));
    // Unchanged: nothing is pushed again.
    EXPECT_EQ(refresh_widescreen_projection(), 0);
    EXPECT_EQ(g_ws_configs.size(), 1u);

    // Native wide leaves the GTE at 4:3 while the GPU gets 16:9; in mode 1 both got 16:9.
    g_ws_native_wide = 1;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, 2);
    EXPECT_EQ(g_gte_aspects.back(), std::make_pair(4, 3));
    EXPECT_EQ(g_ws_configs.back(), std::make_tuple(16, 9, 2));

    // Native wide is still on here, but a 4:3 aspect gives mode 0 regardless.
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, 0);
    EXPECT_EQ(g_gte_aspects.back(), std::make_pair(4, 3));
    EXPECT_EQ(g_ws_configs.back(), std::make_tuple(4, 3, 0));
    EXPECT_EQ(g_ws_configs.size(), 3u);
}

TEST_F(Projection, NothingHappensWhileNotEngaged)
{
    g_ws_engaged = 0;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    EXPECT_EQ(refresh_widescreen_projection(), 0);
    EXPECT_TRUE(g_ws_configs.empty());
    EXPECT_TRUE(g_gte_aspects.empty());
}

TEST(ProjectionMode, LocalViewportRules)
{
    EXPECT_EQ(widescreen_projection_mode_for(8, 6, 1, 0, 0), 0); // 8:6 counts as 4:3
    // For a wide aspect the last argument decides between modes 1 and 2; at 4:3 it has no effect.
    EXPECT_EQ(widescreen_projection_mode_for(21, 9, 0, 1, 0), 1);
    EXPECT_EQ(widescreen_projection_mode_for(21, 9, 0, 1, 1), 2);
    EXPECT_EQ(widescreen_projection_mode_for(4, 3, 1, 1, 1), 0);
}

/* ---- CPU image at a scale ---------------------------------------------------- */

// A backend claiming scale 2 whose high-resolution read-out is at
// g_readout_scale, each pixel telling its source column and row.
int g_readout_scale = 1;

int readout_hires(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h)
{
    const int s = g_readout_scale;
    // At scale 2, output pixel (3, 1) comes from column 1, row 0 and holds 0xFF000001. The pitch
    // is in bytes, hence the division by 4 for 32-bit pixels.
    for (int y = 0; y < h * s; ++y)
        for (int x = 0; x < w * s; ++x)
            out[(size_t)y * (pitch_bytes / 4) + x] = 0xFF000000u | (uint32_t)(y / s) << 8 | (uint32_t)(x / s);
    return w * s * h * s;
}

class CpuImageAtScale : public testing::Test {
protected:
    void SetUp() override
    {
        frontend_settings_reset();
        g_video_scale = 2;
        ASSERT_EQ(sw_present_alloc_staging(2), 0);
        // A copy of the software backend with two entries replaced. It is a member so that the
        // address passed on stays valid until TearDown has switched back.
        backend_ = SW_BACKEND;
        backend_.scale = [] { return 2; };
        backend_.render_display_hires = readout_hires;
        gr_use_backend(&backend_, GR_BACKEND_OPENGL);
    }
    void TearDown() override
    {
        // Switched first, because backend_ goes away with the fixture.
        gr_set_backend(GR_BACKEND_SOFTWARE);
        sw_present_shutdown();
        frontend_settings_reset();
        g_readout_scale = 1;
    }
    GpuRenderBackend backend_{};
};

// OpenGL reads its CPU copy out at 1x whatever its scale: the picture keeps
// its own size (rows packed at its width) instead of filling the top-left
// quarter of a picture twice as large; a read-out at the scale is taken whole.
TEST_F(CpuImageAtScale, PictureHasTheSizeTheReadOutGave)
{
    for (int readout : {1, 2}) {
        SCOPED_TRACE(readout);
        g_readout_scale = readout;
        SwFrame frame{};
        frame.info.width = 5;
        frame.info.height = 3;
        frame.columns = 5;
        frame.rows = 3;
        int w = 0, h = 0;
        ASSERT_EQ(sw_present_cpu_image(&frame, &w, &h), 1);
        // The backend claims scale 2 in both passes, but the size follows the read-out: 5 x 3,
        // then 10 x 6.
        EXPECT_EQ(w, 5 * readout);
        EXPECT_EQ(h, 3 * readout);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(sdl_pixel_buf[(size_t)y * w + x],
                          0xFF000000u | (uint32_t)(y / readout) << 8 | (uint32_t)(x / readout))
                    << x << "," << y;
    }
}

}  // namespace
