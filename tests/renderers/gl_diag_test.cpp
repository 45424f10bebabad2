// The OpenGL renderer's diagnostics: the coherence ring window and its tile
// marks, the peek and its bounds, the VRAM comparison with its box and
// samples, the summaries, the ablation mode, the empty timing aggregate, and
// the dual-raster differential check over the GP0 corpus.
#include "gl_fixture.h"
#include "gp0_references.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_diag.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

#include <climits>
#include <string.h>
#include <string>
#include <vector>

namespace korvane_gl {


namespace {

// Ablation mode, probe counters and tile marks are reached through free functions and belong to no
// fixture object, so a test's changes would carry into the next one. They are put back here before
// the base teardown runs.
class GlDiagTest : public GlRendererTest {
  protected:
    void TearDown() override
    {
        gl_renderer_set_ws_ablate(0);
        gl_renderer_present_probe_reset();
        gl_present_dirty_clear();
        GlRendererTest::TearDown();
    }
};

// One event as handed to coh_record, with inclusive corners, and the tiles it should mark, also
// inclusive. A tile is 16 x 16 VRAM pixels, so the 1024 x 512 VRAM makes 64 columns by 32 rows.
struct MarkCase {
    int kind, x0, y0, x1, y1;
    int marks;                 // 1 when the event marks tiles
    int col0, row0, col1, row1; // the marked tiles (when it marks)
};

} // namespace

TEST_F(GlDiagTest, CoherenceRingKeepsTheLast65536Events)
{
    gl_coh_clear();
    // The coordinates encode the event's index, so a read from the wrong ring slot shows up: event
    // 4464 is stored as x0 464, y0 4. With 70000 events in 65536 slots, the oldest one left is
    // 70000 - 65536 = 4464.
    for (int i = 0; i < 70000; i++)
        coh_record(COH_PACK, i % 1000, i / 1000, i % 1000 + 1, i / 1000 + 1);
    ASSERT_EQ(gl_renderer_coh_total(), 70000u);
    GlCohEvent e;
    // The oldest two kept, the pair on either side of the first wrap, and the newest.
    for (uint64_t index : {4464ull, 4465ull, 65535ull, 65536ull, 69999ull}) {
        // Filled with junk so that values left from the previous index cannot satisfy the checks.
        memset(&e, 0xAB, sizeof e);
        ASSERT_EQ(gl_renderer_coh_get(index, &e), 1) << index;
        EXPECT_EQ(e.kind, COH_PACK);
        EXPECT_EQ(e.x0, (int)(index % 1000)) << index;
        EXPECT_EQ(e.y0, (int)(index / 1000)) << index;
        EXPECT_EQ(e.x1, (int)(index % 1000 + 1)) << index;
    }
    // The first index has just been overwritten and the second is not recorded yet. The largest
    // possible index would wrap round in a bounds check that adds to it.
    EXPECT_EQ(gl_renderer_coh_get(4463, &e), 0);
    EXPECT_EQ(gl_renderer_coh_get(70000, &e), 0);
    EXPECT_EQ(gl_renderer_coh_get(UINT64_MAX, &e), 0);
    EXPECT_STREQ(gl_coh_kind_name(COH_PACK), "pack");
    // The printed names cross over: COH_UPLOAD prints as "flush", while "upload" belongs to
    // COH_TRANSFER_IN.
    EXPECT_STREQ(gl_coh_kind_name(COH_UPLOAD), "flush");
    EXPECT_STREQ(gl_coh_kind_name(COH_TRANSFER_IN), "upload");
    EXPECT_STREQ(gl_present_path_name(GL_PRES_INTERP), "interp");
}

TEST_F(GlDiagTest, MarkingEventsSetTheTilesOfTheirClampedRectangle)
{
    // Tiles come from the clamped corners divided by 16. In the second case x 1000..1100 clamps to
    // 1000..1023, giving columns 62..63, and y 500..600 clamps to 500..511, giving row 31. The
    // case at (511, 255) spans only 2 x 2 pixels but touches four tiles.
    const MarkCase cases[] = {
        {COH_FILL, -5, -5, 20, 20, 1, 0, 0, 1, 1},          // recorded unclamped
        {COH_UPLOAD, 1000, 500, 1100, 600, 1, 62, 31, 63, 31},
        {COH_COPY_DST, 16, 32, 47, 32, 1, 1, 2, 2, 2},
        {COH_PRIM, 511, 255, 512, 256, 1, 31, 15, 32, 16},
        {COH_PRIM, -10, -10, -1, -1, 0, 0, 0, 0, 0},        // nothing left after clamping
        {COH_COPY_SRC, 0, 0, 100, 100, 0, 0, 0, 0, 0},
        {COH_PACK, 0, 0, 100, 100, 0, 0, 0, 0, 0},
        {COH_READBACK, 0, 0, 100, 100, 0, 0, 0, 0, 0},
        {COH_TRANSFER_IN, 0, 0, 100, 100, 0, 0, 0, 0, 0},
    };
    for (const MarkCase &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " at " + std::to_string(c.x0) + "," +
                     std::to_string(c.y0));
        gl_present_dirty_clear();
        gl_renderer_present_probe_reset();
        // The total before recording is the index the next event will get.
        const uint64_t before = gl_renderer_coh_total();
        coh_record(c.kind, c.x0, c.y0, c.x1, c.y1);
        GlCohEvent e;
        ASSERT_EQ(gl_renderer_coh_get(before, &e), 1);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.x0, c.x0);
        EXPECT_EQ(e.y0, c.y0);
        EXPECT_EQ(e.x1, c.x1);
        EXPECT_EQ(e.y1, c.y1);
        uint64_t marks = 99;
        // This counts marking events, not tiles: the first case marks four tiles and still gives
        // 1.
        gl_renderer_present_probe_take(nullptr, nullptr, &marks, nullptr);
        EXPECT_EQ(marks, (uint64_t)c.marks);
        int set = 0;
        for (int row = 0; row < 32; row++)
            for (int col = 0; col < 64; col++) {
                // The c.marks test is needed because the cases that mark nothing hold zeros for
                // their tiles, which would otherwise name tile (0, 0).
                const int inside = c.marks && col >= c.col0 && col <= c.col1 && row >= c.row0 &&
                                   row <= c.row1;
                set += gl_present_dirty_tile(col, row);
                EXPECT_EQ(gl_present_dirty_tile(col, row), inside) << col << "," << row;
            }
        EXPECT_EQ(set, c.marks ? (c.col1 - c.col0 + 1) * (c.row1 - c.row0 + 1) : 0);
    }
}

TEST_F(GlDiagTest, PeekReadsTheGpuWordsInsideVramOnly)
{
    // Room for all of VRAM, the largest peek accepted below.
    std::vector<uint16_t> out((size_t)1024 * 512, 0);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 4, 4, out.data()), 0); // no pipeline
    bool ok;
    start(2, &ok);
    if (!ok)
        return;
    gr_draw_flat_rect(100, 50, 8, 4, 0x7C1F);
    gr_draw_flat_rect(0, 0, 2, 2, 0x03E0);
    // Refusals cover negative origins, empty or negative sizes and rectangles one step or more
    // past an edge. With x 1 and width INT_MAX, x + w does not fit an int, so a plain sum could
    // not be relied on to refuse it.
    struct {
        int x, y, w, h, ok;
    } const cases[] = {
        {1000, 0, 30, 1, 0},     {0, 0, 1024, 512, 1}, {1023, 511, 1, 1, 1},
        {-1, 0, 4, 4, 0},        {0, -1, 4, 4, 0},     {0, 0, 0, 4, 0},
        {0, 0, 4, -4, 0},        {0, 511, 1, 2, 0},    {1, 0, INT_MAX, 1, 0},
        {0, 1, 1, INT_MAX, 0},   {INT_MAX, 0, 1, 1, 0},
    };
    for (const auto &c : cases) {
        const uint64_t events = gl_renderer_coh_total();
        EXPECT_EQ(gl_renderer_fbo_peek(c.x, c.y, c.w, c.h, out.data()), c.ok)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
        GlCohEvent e{};
        // A newest event of kind COH_PEEK is not enough: after a refused peek it could be the one
        // left by an earlier case, so the total must have grown as well.
        const int peeked = gl_renderer_coh_get(gl_renderer_coh_total() - 1, &e) && e.kind == COH_PEEK &&
                           gl_renderer_coh_total() > events;
        EXPECT_EQ(peeked, c.ok);
    }
    // The drawn words, read straight from the GPU side at scale 2: rows of w.
    std::fill(out.begin(), out.end(), 0xFFFF);
    // The window reaches two columns and one row beyond the rectangle on each side, so the zeros
    // around it are checked too and a shift by one pixel would fail.
    ASSERT_EQ(gl_renderer_fbo_peek(98, 49, 12, 6, out.data()), 1);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 12; x++) {
            const int vx = 98 + x, vy = 49 + y;
            const uint16_t want = vx >= 100 && vx < 108 && vy >= 50 && vy < 54 ? 0x7C1F : 0;
            EXPECT_EQ(out[(size_t)y * 12 + x], want) << vx << "," << vy;
        }
    GlCohEvent e{};
    ASSERT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, COH_PEEK);
    EXPECT_EQ(e.x0, 98);
    EXPECT_EQ(e.y0, 49);
    // Event corners are inclusive: 98 + 12 - 1 = 109 and 49 + 6 - 1 = 54.
    EXPECT_EQ(e.x1, 109);
    EXPECT_EQ(e.y1, 54);
}

TEST_F(GlDiagTest, VramDiffCountsBoxesAndSamplesTheDifferences)
{
    int count = -1, box[4] = {0, 0, 0, 0}, xy[8][2];
    uint32_t val[8];
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy, val), 0); // no pipeline
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gr_draw_flat_rect(0, 0, 64, 64, 0x1234);
    // Brings the drawn square into the array, so both sides hold the same words at the first
    // comparison.
    gl_renderer_sync_cpu();
    // The result is 0 without a pipeline and otherwise one more than the number of samples, so 1
    // here means compared and equal.
    ASSERT_EQ(gl_renderer_vram_diff(&count, box, xy, val), 1);
    EXPECT_EQ(count, 0);
    // With no differences the box is inverted: its minimum lies past the far edges and its maximum
    // is -1.
    EXPECT_EQ(box[0], 1024);
    EXPECT_EQ(box[1], 512);
    EXPECT_EQ(box[2], -1);
    EXPECT_EQ(box[3], -1);
    GlCohEvent e{};
    ASSERT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, COH_DIFF);
    EXPECT_EQ(e.x1, 1023);
    EXPECT_EQ(e.y1, 511);

    // 2,000 words changed behind the renderer's back: 1,000 on row 300 from
    // x 20, 1,000 on row 301 from x 20.
    for (int i = 0; i < 2000; i++)
        s_vram[(size_t)(300 + i / 1000) * 1024 + 20 + i % 1000] = (uint16_t)(0x4000 + i);
    // Three samples, hence 4. They lie 977 differences apart, at offsets 0, 977 and 1954; the next
    // would be 2931, beyond the 2000 found.
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy, val), 4);
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(box[0], 20);
    EXPECT_EQ(box[1], 300);
    EXPECT_EQ(box[2], 1019);
    EXPECT_EQ(box[3], 301);
    // Differences 1, 978 and 1955.
    const int want[3][3] = {{20, 300, 0}, {20 + 977, 300, 977}, {20 + 954, 301, 1954}};
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(xy[s][0], want[s][0]) << s;
        EXPECT_EQ(xy[s][1], want[s][1]) << s;
        // The array's word is in the upper half and the GPU's in the lower half, which is 0
        // because nothing was drawn on these rows.
        EXPECT_EQ(val[s], (uint32_t)(0x4000 + want[s][2]) << 16) << s;
    }
}

TEST_F(GlDiagTest, SummariesAndSettings)
{
    for (int mode : {1, 3, 0, 2}) {
        gl_renderer_set_ws_ablate(mode);
        EXPECT_EQ(gl_renderer_get_ws_ablate(), mode);
    }
    for (int mode : {7, 4, -1}) {
        // Starting from 2 shows that an out-of-range mode selects 0 and does not just leave the
        // old setting alone.
        gl_renderer_set_ws_ablate(2);
        gl_renderer_set_ws_ablate(mode);
        EXPECT_EQ(gl_renderer_get_ws_ablate(), 0) << mode;
    }
    GlPerfAggregate agg;
    // The junk fill proves that the call clears the structure even though it returns 0 for having
    // no samples.
    memset(&agg, 0x5A, sizeof agg);
    for (int selector : {-1, 0, 1})
        EXPECT_EQ(gl_renderer_perf_aggregate(selector, &agg), 0);
    EXPECT_EQ(agg.samples, 0);
    EXPECT_EQ(agg.fbo_creates_avg, 0.0);
    EXPECT_EQ(agg.total_ms_max, 0.0);

    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    double share = -1.0;
    gl_renderer_perf_prim_split(&share);
    // With no primitives counted the share has to be 0, not the result of 0 / 0.
    EXPECT_EQ(share, 0.0); // nothing drawn
    // Two CPU writes queued: the upload summary is their union.
    const uint16_t px[4] = {1, 2, 3, 4};
    // Empties the queue first, so that the summary covers the two transfers below and nothing
    // else.
    gl_renderer_flush_cpu_uploads();
    gr_vram_transfer_in(600, 10, 2, 2, px);
    gr_vram_transfer_in(700, 300, 1, 1, px);
    int dirty = -1, up[5], pack[5];
    gl_renderer_diag(&dirty, up, pack);
    // The first entry counts queued rectangles; the other four are the inclusive corners of their
    // union.
    EXPECT_EQ(up[0], 2);
    EXPECT_EQ(up[1], 600);
    EXPECT_EQ(up[2], 10);
    EXPECT_EQ(up[3], 700);
    EXPECT_EQ(up[4], 300);
    gl_renderer_flush_cpu_uploads();
    gl_renderer_diag(nullptr, up, nullptr);
    EXPECT_EQ(up[0], 0);
    EXPECT_EQ(up[3], 0);
    // Drawing leaves the GPU side dirty and a pack pending over it.
    gr_draw_flat_rect(40, 30, 10, 10, 0x001F);
    // Flushing also draws the batch still open, so the rectangle has reached the GPU side when the
    // summary is taken.
    gl_renderer_flush_cpu_uploads();
    gl_renderer_diag(&dirty, nullptr, pack);
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(pack[0], 1);
    EXPECT_EQ(pack[1], 40);
    EXPECT_EQ(pack[2], 30);
    EXPECT_EQ(pack[3], 50); // the drawn edge is included
    EXPECT_EQ(pack[4], 40);
    // One flat and three textured primitives: a textured share of 3/4.
    for (int i = 0; i < 3; i++)
        gr_draw_textured_triangle(100, 100, 0, 0, 120, 100, 20, 0, 100, 120, 0, 20, 0, 480, 0x0108);
    gl_renderer_flush_cpu_uploads();
    gl_renderer_perf_prim_split(&share);
    // Each call counts once whatever its shape: 3 / (1 + 3). Counting the rectangle as two
    // triangles would give 3 / 5.
    EXPECT_DOUBLE_EQ(share, 0.75);
    uint64_t batches[8];
    gl_renderer_batch_diag(batches);
    EXPECT_EQ(batches[0], s_batch_total);
    EXPECT_GE(batches[0], 1u);
}

// Dual-raster mode: the software rasteriser keeps the VRAM array and the GPU
// draws the same commands beside it; the comparison must then find exactly
// the words a direct comparison finds, none at scale 1.
TEST_F(GlDiagTest, DualRasterCorpusAgreesWithTheSoftwareRasteriser)
{
    const std::vector<Gp0Reference> &refs = gp0_references(); // drawn before the pipeline starts
    for (int scale : {1, 2}) {
        bool ok = false;
        start(scale, &ok);
        if (!ok)
            return;
        gl_renderer_set_cpu_auth_dual(1);
        std::vector<uint16_t> gpu((size_t)1024 * 512);
        // One pipeline per scale: each script starts from a GPU reset, which
        // clears VRAM in the array and restages the GPU copy from it.
        for (const Gp0Reference &ref : refs) {
            const Gp0Script &script = ref.script;
            // Skipping the scripts that are not exact above scale 1 is what allows the limit of 0
            // differing words there.
            if (scale > 1 && !script.exact_above_1x)
                continue;
            SCOPED_TRACE(script.name + " at scale " + std::to_string(scale));
            // The pipeline built by start() stays up through this reset; without one the
            // comparison below would return 0.
            start_without_pipeline();
            gp0_script_run(script);
            int count = -1, box[4], xy[8][2];
            uint32_t val[8];
            const int rc = gl_renderer_vram_diff(&count, box, xy, val);
            ASSERT_GE(rc, 1);
            // A second copy of the GPU words, compared on its own by gp0_compare, checks the count
            // and first sample that the renderer reports.
            ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, gpu.data()), 1);
            const Gp0Diff d = gp0_compare(s_vram, gpu.data());
            EXPECT_EQ(count, d.differing_words);
            EXPECT_LE(count, scale == 1 ? script.max_differing_words : 0)
                << "in (" << box[0] << ", " << box[1] << ")-(" << box[2] << ", " << box[3] << "); "
                << gp0_describe(d, script);
            // Samples are only filled in when something differs, so xy and val must not be read
            // otherwise.
            if (count > 0) {
                EXPECT_EQ(xy[0][0], d.first_x);
                EXPECT_EQ(xy[0][1], d.first_y);
                EXPECT_EQ(val[0], (uint32_t)d.expected << 16 | d.actual);
            }
            expect_no_gl_error(script.name.c_str());
        }
        // The pipeline is taken down at the end of each pass because the next start() needs one at
        // another scale.
        gl_renderer_shutdown();
        gl_renderer_set_cpu_auth_dual(0);
    }
}

} // namespace korvane_gl
