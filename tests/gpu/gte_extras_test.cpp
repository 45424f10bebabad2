// gte_extras_test.cpp: widescreen squash and dome expansion, the
// geometry-correction table, precise NCLIP, speculative spans and the
// replay sandbox around real projections.
#include "gpu/gte_extras.h"

#include "dispatch/interpreter_internal.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"
#include "gpu/gte_internal.h"
#include "gpu/pgxp.h"
#include "gte_fixture.h"

#include <cstdint>

namespace {

constexpr uint32_t kRtps = 0x01, kNclip = 0x06;

/* A 16:9 squash picture whose frames are shown widened (declared 2D) or 4:3
** (no activity), with precise NCLIP on or off. */
void ws_squash(bool widened, bool precise_nclip)
{
    gpu_ws_reset();
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(widened);
    gpu_ws_set_precise_nclip(precise_nclip);
}

class GteExtras : public GteTest {
protected:
    void SetUp() override
    {
        GteTest::SetUp();
        gte_extras_test_reset();
        pgxp_test_reset();
        ws_squash(false, false);
        // H / SZ3 = 1/3: projected positions are fractional.
        diagonal(GTE_RT11_RT12, 0x1000);
        ctrl(GTE_H, 0x100);
        ctrl(GTE_OFX, (160u << 16) + 0x8000);
        ctrl(GTE_OFY, 120u << 16);
    }
    void TearDown() override
    {
        gte_extras_test_reset();
        gpu_ws_reset();
        pgxp_test_reset();
    }
    /* Projects (vx, vy) at depth 0x400 (a quarter) and returns SXY2. */
    uint32_t project(int32_t vx, int32_t vy, int32_t vz = 0x400)
    {
        vector(0, vx, vy, vz);
        run(GteCmd{kRtps});
        return data(GTE_SXY2);
    }
};

TEST_F(GteExtras, DisplayAspectGivesTheSquashRatio)
{
    struct {
        int num, den, xnum, xden;
    } cases[] = {{16, 9, 3, 4}, {21, 9, 4, 7}, {0, 9, 1, 1}, {4, 3, 1, 1}, {16, -1, 1, 1}};
    for (const auto &c : cases) {
        gte_set_display_aspect(c.num, c.den);
        int n = 0, d = 0;
        gte_ws_get_ratio(&n, &d);
        EXPECT_EQ(n, c.xnum) << c.num << ":" << c.den;
        EXPECT_EQ(d, c.xden) << c.num << ":" << c.den;
    }
}

// Terms are taken in 64 bits: large terms of an ordinary aspect squash as
// the small ones do, and an aspect outside 4:3..32:9 leaves the ratio alone
// (1:1073741824 once wrapped to a ratio of 0, collapsing every X).
TEST_F(GteExtras, DisplayAspectTakesLargeTermsAndRefusesOutOfRangeOnes)
{
    struct {
        int num, den, xnum, xden;
    } cases[] = {
        {3840, 2160, 3, 4},
        {2147483646, 1073741823, 2, 3},  // 2:1 with terms near INT_MAX
        {32, 9, 3, 8},                   // the widest aspect served
        {1, 1073741824, 3, 4},           // refused: far narrower than 4:3
        {1, 1, 3, 4},                    // refused: narrower than 4:3
        {33, 9, 3, 4},                   // refused: wider than 32:9
        {2147483647, 1073741824, 3, 4},  // 2:1, but the reduced terms overflow an int
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.num << ":" << c.den);
        gte_set_display_aspect(16, 9);
        gte_set_display_aspect(c.num, c.den);
        int n = 0, d = 0;
        gte_ws_get_ratio(&n, &d);
        EXPECT_EQ(n, c.xnum);
        EXPECT_EQ(d, c.xden);
    }
}

TEST_F(GteExtras, SquashTruncatesTowardZeroOnlyForAWidePresentation)
{
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(gte_ws_widen_projected_x(-5, 100), -5); // native 4:3 present
    ws_squash(true, false);
    EXPECT_EQ(gte_ws_widen_projected_x(-5, 100), -3);
    EXPECT_EQ(gte_ws_widen_projected_x(0x10000LL * 100, 100), 0x10000LL * 75);
    // A projection from a dome site is left wide.
    const uint32_t site = 0x8004A000u;
    gte_ws_configure_dome_sites(&site, 1);
    EXPECT_EQ(gte_ws_widen_projected_x(400, 100), 300); // caller address 0 never matches

    // Through RTPS: the squash applies before the offset.
    gte_set_display_aspect(4, 3);
    const uint32_t wide = project(300, 0, 0x300);
    gte_set_display_aspect(16, 9);
    const uint32_t squashed = project(300, 0, 0x300);
    EXPECT_EQ((int16_t)wide, 160 + 100);
    EXPECT_EQ((int16_t)squashed, 160 + 75);
}

TEST_F(GteExtras, FarDepthSuppressionDomeAndStatistics)
{
    gte_set_display_aspect(16, 9);
    ws_squash(true, false);
    gte_ws_set_suppress(1);
    gte_ws_set_dome_expand(1, 16, 9);
    int n = 0, d = 0;
    gte_ws_get_dome_ratio(&n, &d);
    EXPECT_EQ(n, 48);
    EXPECT_EQ(d, 36);
    EXPECT_EQ(gte_ws_widen_projected_x(400, 100), 300);   // near: squashed
    EXPECT_EQ(gte_ws_widen_projected_x(360, 900), 480);   // far: expanded
    gte_ws_set_dome_expand(0, 16, 9);
    EXPECT_EQ(gte_ws_widen_projected_x(360, 2000), 360);  // far, no dome: left
    uint32_t mn = 1, mx = 1, count = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &count, &far);
    EXPECT_EQ(mn, 100u);
    EXPECT_EQ(mx, 2000u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(far, 2u);
    gte_ws_get_sz_stats(&mn, &mx, &count, &far);
    EXPECT_EQ(mn, 0u);
    EXPECT_EQ(mx, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(far, 0u);
    gte_ws_set_dome_expand(1, 4, 3);
    gte_ws_get_dome_ratio(&n, &d);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d, 1);
}

TEST_F(GteExtras, DomeSitesAndProbe)
{
    uint32_t sites[40];
    for (int i = 0; i < 40; i++)
        sites[i] = 0x80040000u + 4u * (uint32_t)i;
    sites[0] = 0x8004A000u;
    gte_ws_configure_dome_sites(sites, 40);
    gte_dome_probe(1, 1000);
    for (int i = 0; i < 5; i++)
        gte_ws_widen_projected_x(10, 500 + 400 * (uint32_t)i);
    uint32_t a[4] = {}, c[4] = {}, l[4] = {};
    EXPECT_EQ(gte_dome_probe_dump(a, c, l, 4), 1);
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(c[0], 3u); // 500 and 900 are below the probe threshold
    EXPECT_EQ(l[0], 2100u);
    EXPECT_EQ(gte_dome_probe_dump(a, c, l, 0), 0);
    gte_dome_probe(0, 0); // off keeps the records
    EXPECT_EQ(gte_dome_probe_dump(a, c, l, 4), 1);
}

TEST_F(GteExtras, GeometryCorrectionTableRecordsAndFindsProjections)
{
    gte_geometry_correction_set(1);
    EXPECT_EQ(pgxp_enabled(), 1); // the GPU re-derived the tracking switch
    const uint32_t sxy = project(100, 50);
    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 1);
    EXPECT_EQ(x >> 16, (int16_t)sxy);
    EXPECT_EQ(x & 0xFFFF, 0x8000); // 100 / 4 + 160.5
    // Same integer position, different fraction: ambiguous.
    const uint32_t again = project(101, 50);
    ASSERT_EQ(again, sxy);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 0);
    uint32_t lookups, hits, unrec, ambig;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    EXPECT_EQ(lookups, 2u);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambig, 1u);
    // A state load starts a new generation: recorded afresh.
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 0);
    project(101, 50);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 1);
    // Out of the table: not counted; SX 1023 is counted (never recorded).
    gte_geometry_correction_stats(&lookups, nullptr, &unrec, nullptr);
    EXPECT_EQ(gte_geometry_correction_lookup(0x0000FBFFu, &x, &y), 0); // SX -1025
    EXPECT_EQ(gte_geometry_correction_lookup(0x000003FFu, &x, &y), 0);
    uint32_t lookups2, unrec2;
    gte_geometry_correction_stats(&lookups2, nullptr, &unrec2, nullptr);
    EXPECT_EQ(lookups2, lookups + 1);
    EXPECT_EQ(unrec2, unrec + 1);
    gte_geometry_correction_set(0);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 0);
    EXPECT_EQ(pgxp_enabled(), 0);
}

TEST_F(GteExtras, PreciseVertexFallsBackToTheTable)
{
    gte_geometry_correction_set(1);
    const uint32_t sxy = project(100, 50);
    int32_t tx = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(sxy, &tx, nullptr), 1);
    // Never stored through the hooks: the table answers.
    int32_t x = 0, y = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(0x80020000u, sxy, (int16_t)sxy, (int16_t)(sxy >> 16), &x, &y, nullptr),
              1);
    EXPECT_EQ(x, tx);
    // Stored with SWC2: the tracked shadow answers.
    gte_precision_store_word(0x80020000u, GTE_SXY2);
    uint16_t depth = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(0x80020000u, sxy, (int16_t)sxy, (int16_t)(sxy >> 16), &x, &y, &depth),
              2);
    EXPECT_EQ(depth, 0x400);
    EXPECT_EQ(gte_precision_load_word(0x80020000u, sxy, &x, &y, &depth), 1);
    // A speculative span hides both.
    gte_precision_speculative_begin();
    EXPECT_EQ(gte_precision_load_word(0x80020000u, sxy, &x, &y, &depth), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 0);
    gte_precision_speculative_end();
    gte_precision_speculative_end(); // without a span: nothing
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
}

TEST_F(GteExtras, SpeculativeSpanDefersTheTimeline)
{
    gte_geometry_correction_set(1);
    const uint32_t sxy = project(100, 50);
    const uint32_t gen = pgxp_test_generation();
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    gte_precision_timeline_invalidate();
    project(140, 70); // not recorded inside a span
    gte_precision_speculative_end();
    EXPECT_EQ(pgxp_test_generation(), gen);
    gte_precision_speculative_end();
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, nullptr, nullptr), 0);
}

TEST_F(GteExtras, ReplaySandboxLeavesNoTraces)
{
    gte_geometry_correction_set(1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    EXPECT_EQ(pgxp_test_active(), 0);
    const uint32_t sxy = project(100, 50);
    gte_precision_store_word(0x80020000u, GTE_SXY2);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_replay_sandbox_is_open(), 0);
    EXPECT_EQ(pgxp_test_active(), 1);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, nullptr, nullptr), 0);
    EXPECT_EQ(pgxp_load_precise_word(0x80020000u, sxy, nullptr, nullptr, nullptr), 0);
    PGXPStats s{};
    pgxp_get_stats(&s);
    EXPECT_EQ(s.produced, 0u);
}

TEST_F(GteExtras, PreciseNclipWinding)
{
    pgxp_set_enabled(1);
    ws_squash(true, true);
    // Three vertices on the same integer row: native MAC0 is 0, the precise
    // positions wind one way.
    const uint32_t a = (10u << 16) | 10u, b = (10u << 16) | 20u, c = (10u << 16) | 30u;
    data(GTE_SXY0, a);
    data(GTE_SXY1, b);
    data(GTE_SXY2, c);
    pgxp_test_seed_gte_sxy(0, a, 10 << 16, 10 << 16, 0, 1);
    pgxp_test_seed_gte_sxy(1, b, 20 << 16, (10 << 16) + 0x8000, 0, 1);
    pgxp_test_seed_gte_sxy(2, c, 30 << 16, 10 << 16, 0, 1);
    run(GteCmd{kNclip});
    EXPECT_EQ(sdata(GTE_MAC0), 0);
    uint64_t hits = 0, fallbacks = 0, disagree = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagree);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(disagree, 1u);
    // d = (10)(0) - (0.5)(20) < 0: the precise winding says negative.
    EXPECT_EQ(gte_nclip_precise_bltz(0), 1);
    EXPECT_EQ(gte_nclip_precise_bltz(5), 0);
    // A shadow for another word: fallback, and the plain sign answers.
    pgxp_test_seed_gte_sxy(2, c + 1, 30 << 16, 10 << 16, 0, 1);
    run(GteCmd{kNclip});
    gte_nclip_precise_stats(&hits, &fallbacks, &disagree);
    EXPECT_EQ(fallbacks, 1u);
    EXPECT_EQ(gte_nclip_precise_bltz(0), 0);
}

// Shadow positions that arrive through CPU moves are not clamped to the
// screen: their differences reach 2^32 and the determinant's products 2^64,
// past what 64 bits hold with a sign. The winding must still come out right.
TEST_F(GteExtras, PreciseNclipKeepsTheSignForUnclampedShadows)
{
    pgxp_set_enabled(1);
    ws_squash(true, true);
    constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
    const struct {
        const char *name;
        int32_t x[3], y[3];
        int negative;
    } cases[] = {
        // d = (2^32 - 1)^2 > 0; in 64 bits it would wrap below zero.
        {"positive", {lo, hi, lo}, {lo, lo, hi}, 0},
        // d = -(2^32 - 1)^2 < 0; in 64 bits it would wrap above zero.
        {"negative", {lo, lo, hi}, {lo, hi, lo}, 1},
    };
    const uint32_t words[3] = {(1u << 16) | 1u, (1u << 16) | 3u, (4u << 16) | 1u};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; i++) {
            data(GTE_SXY0 + i, words[i]);
            pgxp_test_seed_gte_sxy(i, words[i], c.x[i], c.y[i], 0, 1);
        }
        run(GteCmd{kNclip});
        EXPECT_EQ(gte_nclip_precise_bltz(sdata(GTE_MAC0)), c.negative);
    }
    uint64_t hits = 0, fallbacks = 0, disagree = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagree);
    EXPECT_EQ(hits, 2u);
    EXPECT_EQ(fallbacks, 0u);
}

// The dome ratio is 3 x numerator over 4 x denominator; a numerator whose
// triple does not fit an int leaves the ratio at 1/1 instead of wrapping.
TEST_F(GteExtras, DomeRatioRefusesWhatDoesNotFit)
{
    const struct {
        int num, den, want_num, want_den;
    } cases[] = {
        {16, 9, 48, 36},
        {0x2AAAAAAA, 1, 0x7FFFFFFE, 4}, // the largest triple that fits
        {0x2AAAAAAB, 1, 1, 1},          // 3 x num = 2^31 + 1
        {0x7FFFFFFF, 1, 1, 1},
        {4, 3, 1, 1},                   // no wider than 4:3
        {16, 0, 1, 1},
        {16, -9, 1, 1},
        {-16, 9, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den);
        gte_ws_set_dome_expand(1, c.num, c.den);
        int n = 0, d = 0;
        gte_ws_get_dome_ratio(&n, &d);
        EXPECT_EQ(n, c.want_num);
        EXPECT_EQ(d, c.want_den);
    }
    // A refused ratio leaves far vertices where they are.
    gte_set_display_aspect(16, 9);
    ws_squash(true, false);
    gte_ws_set_suppress(1);
    gte_ws_set_dome_expand(1, 0x2AAAAAAB, 1);
    EXPECT_EQ(gte_ws_widen_projected_x(360, 900), 360);
}

TEST_F(GteExtras, OrderingTableHintsAndDiagnosticStubs)
{
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0u);
    psx_nd_note_wood_batch_ot(0x800F0010u);
    psx_nd_note_wood_batch_ot(0x800F0011u); // not word-aligned
    psx_nd_note_wood_batch_ot(0x800F8000u); // outside the window
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F0010u);
    psx_nd_note_wood_batch_ot_tagged(0x800F0100u, 0x5F584F42u); // BOX_
    psx_nd_note_wood_batch_ot_tagged(0x800F0200u, 0x574F4C47u); // GLOW
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F0200u);
    psx_nd_note_sibling_ot_hint(0x800F7FFCu);
    EXPECT_EQ(psx_nd_sibling_ot_hint(), 0x800F7FFCu);
    char buf[4] = "xyz";
    EXPECT_EQ(gte_fstat_dump_json(buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], '\0');
}

} // namespace
