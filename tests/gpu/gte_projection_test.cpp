// GTE command frame and the projection commands: RTPS, RTPT, NCLIP,
// AVSZ3/4, the reciprocal division, latency, and unknown command codes.
#include "core/cycles.h"
#include "gpu/gte_internal.h"

#include "gte_fixture.h"
#include "temp_cwd.h"

namespace {

using GteProjection = GteTest;

TEST_F(GteProjection, RtpsProjectsAVertexAtHalfScale)
{
    // H = 0x100 and SZ3 = 0x200: the screen position is half the view x, y.
    diagonal(GTE_RT11_RT12, 0x1000);
    // H / SZ3 = 0x100 / 0x200 gives n = 0x8000, where 0x10000 is 1.0. The screen offsets below
    // have 16 fraction bits too, hence their shift.
    ctrl(GTE_H, 0x100);
    ctrl(GTE_OFX, 160u << 16);
    ctrl(GTE_OFY, 120u << 16);
    // Depth cue: 0x100 x 0x8000 + 0x100000 = 0x900000 in MAC0, and IR0 is that shifted right by
    // 12, 0x900.
    ctrl(GTE_DQA, 0x100);
    ctrl(GTE_DQB, 0x100000);
    vector(0, 100, -60, 0x200);
    // Marks the newest FIFO entries before the command. After one push they must be found one
    // place down, in SZ2 and SXY1.
    data(GTE_SZ3, 0x55);
    data(GTE_SXY2, 0x00070007u);

    run(GteCmd{RTPS});
    EXPECT_EQ(sdata(GTE_MAC1), 100);
    EXPECT_EQ(sdata(GTE_MAC2), -60);
    EXPECT_EQ(sdata(GTE_MAC3), 0x200);
    EXPECT_EQ(sdata(GTE_IR1), 100);
    EXPECT_EQ(sdata(GTE_IR2), -60);
    EXPECT_EQ(sdata(GTE_IR3), 0x200);
    EXPECT_EQ(data(GTE_SZ2), 0x55u);
    EXPECT_EQ(data(GTE_SZ3), 0x200u);
    EXPECT_EQ(data(GTE_SXY1), 0x00070007u);
    EXPECT_EQ(data(GTE_SXY2), pair(160 + 50, 120 - 30));
    EXPECT_EQ(data(GTE_SXYP), data(GTE_SXY2));
    EXPECT_EQ(sdata(GTE_MAC0), 0x100 * 0x8000 + 0x100000);
    EXPECT_EQ(sdata(GTE_IR0), 0x900);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteProjection, RtpsTranslatesBeforeProjecting)
{
    diagonal(GTE_RT11_RT12, 0x1000);
    triple(GTE_TRX, 10, 20, 0x100);
    // If the projection used the untranslated depth 0x100, H would be twice SZ3 and the division
    // would overflow, so the FLAG check also guards the order of the steps.
    ctrl(GTE_H, 0x200); // equal to the SZ3 the translation gives: n = 1.0
    vector(0, 0, 0, 0x100);
    run(GteCmd{RTPS});
    EXPECT_EQ(data(GTE_SZ3), 0x200u);
    EXPECT_EQ(sdata(GTE_MAC1), 10);
    EXPECT_EQ(sdata(GTE_MAC2), 20);
    EXPECT_EQ(data(GTE_SXY2), pair(10, 20));
    EXPECT_EQ(flag(), 0u);
}

// SZ3 = z exactly (no rotation, TRZ = z) and DQA = 1, DQB = 0 make MAC0 the
// quotient n itself.
TEST_F(GteProjection, DivisionMatchesTheHardwareQuotients)
{
    // The quotient n has 16 fraction bits. Overflow means H >= 2 x SZ3, and n is then fixed at
    // 0x1FFFF.
    struct Case {
        uint32_t h, z, n;
        bool overflow;
    };
    // An exact integer division would not pass: 0x1234 x 0x10000 / 0x5678 truncates to 0x35E4,
    // while the expected value is 0x35E5, and H = SZ3 = 0xFFFF gives 0xFFFF instead of 0x10000.
    static const Case k_cases[] = {
        {0x8000, 0x4000, 0x1FFFF, true},  // H equal to 2 SZ3
        {0x8000, 0x4001, 0x1FFF8, false}, // just below
        {0x100, 0x100, 0x10000, false},
        {0x100, 0x200, 0x8000, false},
        {0x100, 0xFFFF, 0x100, false},
        {0x100, 0, 0x1FFFF, true},        // SZ3 = 0 always overflows
        {0, 0, 0x1FFFF, true},
        {0, 1, 0, false},
        {0xFFFF, 0x8000, 0x1FFFE, false},
        {0xFFFF, 0xFFFF, 0xFFFF, false},  // the approximation stays one short
        {0x1234, 0x5678, 0x35E5, false},
        {1, 0xFFFF, 1, false},
    };
    // Set once, since the loop doesn't reset the record: the cases change H and TRZ alone, and
    // RTPS starts from a clear FLAG.
    ctrl(GTE_DQA, 1);
    for (const Case &c : k_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "H " << c.h << " z " << c.z);
        ctrl(GTE_H, c.h);
        ctrl(GTE_TRZ, c.z);
        run(GteCmd{RTPS});
        // Stops the test if the depth is not the one the case asks for, because the quotient below
        // would then belong to another division.
        ASSERT_EQ(data(GTE_SZ3), c.z);
        EXPECT_EQ(data(GTE_MAC0), c.n);
        // Tests the division bit alone. Depths of 0x8000 and above also saturate IR3 and set its
        // own flag bit, which is no concern of this table.
        EXPECT_EQ((flag() & GTE_FLAG_DIV_OVERFLOW) != 0, c.overflow);
        uint32_t f = 0;
        // The same division called directly, with a flag word of its own. This tells a fault in
        // the quotient from a fault in the way RTPS uses it, and here the division bit must be the
        // only one set.
        EXPECT_EQ(Korvane::GTE::gte_divide(c.h, c.z, &f), c.n);
        EXPECT_EQ(f, c.overflow ? GTE_FLAG_DIV_OVERFLOW : 0u);
    }
}

TEST_F(GteProjection, DivisionTableHasTheFixedSeeds)
{
    using Korvane::GTE::gte_div_table_entry;
    EXPECT_EQ(gte_div_table_entry(0), 0xFF);
    EXPECT_EQ(gte_div_table_entry(1), 0xFD);
    EXPECT_EQ(gte_div_table_entry(128), 0x54);
    EXPECT_EQ(gte_div_table_entry(253), 0x01);
    EXPECT_EQ(gte_div_table_entry(254), 0);
    EXPECT_EQ(gte_div_table_entry(255), 0);
    EXPECT_EQ(gte_div_table_entry(256), 0);
    // Entry 256 is a valid index, so the table has 257 entries. The values may repeat but must not
    // rise, which covers the entries between the ones checked above.
    for (uint32_t i = 1; i <= 256; i++)
        ASSERT_LE(gte_div_table_entry(i), gte_div_table_entry(i - 1)) << i;
}

// One row per saturation path of RTPS: what is set up, the command word,
// the FLAG it must leave and one register it must hold.
struct RtpsCase {
    const char *what;
    // The matrix and the vertex stay zero, so the view position is the translation itself: x =
    // trx, y = 0, z = trz.
    int32_t trx, trz, h;
    int32_t dqa, dqb;
    bool sf, lm;
    uint32_t flag;
    uint32_t reg;
    uint32_t value;
};

// raw3 is the depth sum shifted right by 12 whatever sf says. The IR3 flag is judged on raw3 but
// the IR3 value on MAC3: with sf clear and TRZ = 0x7FFF, MAC3 is 0x7FFF000 and IR3 clamps to
// 0x7FFF, yet raw3 is in range and FLAG stays 0. Depth-cue rows with H = SZ3 = 0x100 have n =
// 0x10000, so DQA = 1 and DQB = 0x7FFFFFFF sum to 0x8000FFFF, beyond the signed 32-bit range.
const RtpsCase k_rtps_cases[] = {
    {"SZ3 computed as 0 overflows the division", 0, 0, 0x100, 0, 0, true, false,
     0x80020000u, GTE_SZ3, 0},
    {"negative depth clamps SZ3 to 0", 0, -5, 0x100, 0, 0, true, false,
     0x80060000u, GTE_SZ3, 0},
    {"sf set, raw3 = MAC3 = 0x8000 saturates IR3 (no summary bit)", 0, 0x8000, 0, 0, 0, true, false,
     0x00400000u, GTE_IR3, 0x7FFF},
    {"sf clear: MAC3 = 0x7FFF000 clamps IR3 without the flag", 0, 0x7FFF, 0, 0, 0, false, false,
     0, GTE_IR3, 0x7FFF},
    {"sf clear: MAC3 keeps the unshifted sum", 0, 0x7FFF, 0, 0, 0, false, false,
     0, GTE_MAC3, 0x7FFF000},
    {"sf and lm set, raw3 = -1: IR3 = 0 and no IR3 flag", 0, -1, 0x100, 0, 0, true, true,
     0x80060000u, GTE_IR3, 0},
    {"lm clear lets IR3 follow a negative MAC3", 0, -1, 0x100, 0, 0, true, false,
     0x80060000u, GTE_IR3, 0xFFFFFFFFu},
    {"raw3 above 0xFFFF clamps SZ3 and saturates IR3", 0, 0x12345, 0x100, 0, 0, true, false,
     0x80440000u, GTE_SZ3, 0xFFFF},
    {"IR1 saturates at 0x7FFF", 0x9000, 0x100, 0, 0, 0, true, false,
     0x81000000u, GTE_IR1, 0x7FFF},
    {"lm set floors IR1 at 0", -0x10, 0x100, 0x100, 0, 0, true, true,
     0x81000000u, GTE_IR1, 0},
    {"SX above 1023 saturates to 1023", 0x7FFF, 1, 0x100, 0, 0, true, false,
     0x80024000u, GTE_SXY2, 0x3FF},
    {"X below -0x4000000 gives SX = -1024", -0x8000, 1, 0x100, 0, 0, true, false,
     0x80024000u, GTE_SXY2, 0xFC00},
    {"DQA x n + DQB = 0x1800000 saturates IR0 (no summary bit)", 0, 0x100, 0x100, 0, 0x1800000, true, false,
     0x00001000u, GTE_IR0, 0x1000},
    {"DQA x n + DQB = 0x1000000 is exactly IR0 = 0x1000", 0, 0x100, 0x100, 0, 0x1000000, true, false,
     0, GTE_IR0, 0x1000},
    {"negative depth cue floors IR0 at 0", 0, 0x100, 0x100, 0, -0x1000, true, false,
     0x00001000u, GTE_IR0, 0},
    {"depth cue above 32 bits: MAC0 positive overflow", 0, 0x100, 0x100, 1, 0x7FFFFFFF, true, false,
     0x80011000u, GTE_IR0, 0x1000},
    {"depth cue below 32 bits: MAC0 negative overflow", 0, 0x100, 0x100, -1, (int32_t)0x80000000u, true, false,
     0x80009000u, GTE_IR0, 0},
    {"MAC0 keeps the low 32 bits of the depth cue", 0, 0x100, 0x100, 1, 0x7FFFFFFF, true, false,
     0x80011000u, GTE_MAC0, 0x80000000u + 0xFFFFu},
};

TEST_F(GteProjection, RtpsSaturationAndFlagTable)
{
    for (const RtpsCase &c : k_rtps_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        triple(GTE_TRX, c.trx, 0, c.trz);
        ctrl(GTE_H, (uint32_t)c.h);
        ctrl(GTE_DQA, (uint32_t)c.dqa);
        ctrl(GTE_DQB, (uint32_t)c.dqb);
        run(GteCmd{RTPS, c.sf, c.lm});
        EXPECT_EQ(flag(), c.flag) << std::hex << flag();
        // SXY2 packs SY in its upper half, so for that register just the SX half is compared;
        // -1024 appears there as 0xFC00.
        EXPECT_EQ(data(c.reg) & (c.reg == GTE_SXY2 ? 0xFFFFu : 0xFFFFFFFFu), c.value) << std::hex << data(c.reg);
    }
}

TEST_F(GteProjection, RtptProjectsThreeVerticesAndCuesDepthOnce)
{
    diagonal(GTE_RT11_RT12, 0x1000);
    ctrl(GTE_H, 0x100);
    ctrl(GTE_DQA, 1);
    // The depth FIFO has four entries and RTPT pushes three, so this value must end in SZ0, the
    // oldest place.
    data(GTE_SZ3, 0x1234);
    vector(0, 10, 10, 0x100);  // n = 0x10000
    vector(1, 20, -20, 0x200); // n = 0x8000
    vector(2, -40, 40, 0x400); // n = 0x4000
    run(GteCmd{RTPT});
    EXPECT_EQ(data(GTE_SZ0), 0x1234u);
    EXPECT_EQ(data(GTE_SZ1), 0x100u);
    EXPECT_EQ(data(GTE_SZ2), 0x200u);
    EXPECT_EQ(data(GTE_SZ3), 0x400u);
    EXPECT_EQ(data(GTE_SXY0), pair(10, 10));
    EXPECT_EQ(data(GTE_SXY1), pair(10, -10));
    EXPECT_EQ(data(GTE_SXY2), pair(-10, 10));
    EXPECT_EQ(sdata(GTE_IR1), -40);
    // With DQA = 1 and DQB = 0, MAC0 is the quotient of the vertex that cued depth. V0 would have
    // left 0x10000 and V1 0x8000.
    EXPECT_EQ(data(GTE_MAC0), 0x4000u); // only V2 cued depth
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteProjection, RtptCollectsFlagsOfEveryVertex)
{
    diagonal(GTE_RT11_RT12, 0x1000);
    ctrl(GTE_H, 0x100);
    vector(0, 0, 0, 0);        // division overflow
    // n is 1.0 here, so SX would be 0x7FFF and saturates at 1023. V2 raises nothing, so both bits
    // survive only if FLAG is cleared once per command and not once per vertex.
    vector(1, 0x7FFF, 0, 0x100);
    vector(2, 0, 0, 0x100);
    run(GteCmd{RTPT});
    EXPECT_EQ(flag(), 0x80024000u); // bit 17 from V0, bit 14 from V1
}

struct NclipCase {
    const char *what;
    int32_t x0, y0, x1, y1, x2, y2;
    int32_t mac0;
    uint32_t flag;
};

// MAC0 is (x1 - x0)(y2 - y0) - (x2 - x0)(y1 - y0); the first row gives 10 x 10 - 0 = 100. The
// extreme corners give 65535 x 65535 = 4294836225, past the signed 32-bit range, so MAC0 keeps the
// low 32 bits, 0xFFFE0001, and bit 16 is set. The opposite winding sets bit 15.
const NclipCase k_nclip_cases[] = {
    {"one winding", 0, 0, 10, 0, 0, 10, 100, 0},
    {"the other winding", 0, 0, 0, 10, 10, 0, -100, 0},
    {"collinear", 0, 0, 5, 5, 10, 10, 0, 0},
    {"above 32 bits", -32768, -32768, 32767, -32768, -32768, 32767, (int32_t)4294836225u,
     0x80010000u},
    {"below 32 bits", -32768, -32768, -32768, 32767, 32767, -32768, -(int32_t)4294836225u,
     0x80008000u},
};

TEST_F(GteProjection, NclipGivesTheWindingSignAndOverflowFlags)
{
    for (const NclipCase &c : k_nclip_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        data(GTE_SXY0, pair(c.x0, c.y0));
        data(GTE_SXY1, pair(c.x1, c.y1));
        data(GTE_SXY2, pair(c.x2, c.y2));
        ir(1, 2, 3);
        run(GteCmd{NCLIP});
        EXPECT_EQ(sdata(GTE_MAC0), c.mac0);
        EXPECT_EQ(flag(), c.flag);
        EXPECT_EQ(data(GTE_SXY0), pair(c.x0, c.y0)); // never changes SXY or IR
        EXPECT_EQ(data(GTE_SXY2), pair(c.x2, c.y2));
        EXPECT_EQ(sdata(GTE_IR3), 3);
    }
}

struct AvszCase {
    const char *what;
    uint32_t code;
    int32_t zsf;
    // sz fills SZ1 to SZ3 alike, while sz0 is kept apart because AVSZ3 must not read it.
    uint32_t sz0, sz;
    uint32_t otz;
    uint32_t flag;
};

// OTZ is the product shifted right by 12 and clamped to 0..0xFFFF: 0x555 x 0x300 = 0xFFF00 gives
// 0xFF. In the row that ignores SZ0, 0x1000 x 3 gives 3; adding SZ0 = 0xFFFF would push the result
// into saturation.
const AvszCase k_avsz_cases[] = {
    {"AVSZ3 average", AVSZ3, 0x555, 0, 0x100, 0xFF, 0},
    {"AVSZ3 product above 32 bits", AVSZ3, 0x7FFF, 0, 0xFFFF, 0xFFFF, 0x80050000u},
    {"AVSZ3 product below 32 bits", AVSZ3, -0x8000, 0, 0xFFFF, 0, 0x80048000u},
    {"AVSZ3 negative average", AVSZ3, -1, 0, 0x1000, 0, 0x80040000u},
    {"AVSZ3 average above 0xFFFF", AVSZ3, 0x1000, 0, 0xFFFF, 0xFFFF, 0x80040000u},
    {"AVSZ3 ignores SZ0", AVSZ3, 0x1000, 0xFFFF, 1, 3, 0},
    {"AVSZ4 average", AVSZ4, 0x400, 0x100, 0x100, 0x100, 0},
    {"AVSZ4 product above 32 bits", AVSZ4, 0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x80050000u},
    {"AVSZ4 negative average", AVSZ4, -1, 1, 1, 0, 0x80040000u},
};

TEST_F(GteProjection, AverageZSaturationAndFlagTable)
{
    for (const AvszCase &c : k_avsz_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ctrl(c.code == AVSZ3 ? GTE_ZSF3 : GTE_ZSF4, (uint32_t)c.zsf);
        data(GTE_SZ0, c.sz0);
        for (uint32_t r = GTE_SZ1; r <= GTE_SZ3; r++)
            data(r, c.sz);
        run(GteCmd{c.code});
        // Summed in 64 bits, because 0x7FFF x 0x2FFFD does not fit in 32. MAC0 is then compared
        // with the low 32 bits of the full product.
        int64_t sum = (int64_t)c.sz * 3 + (c.code == AVSZ4 ? c.sz0 : 0);
        EXPECT_EQ(data(GTE_OTZ), c.otz);
        EXPECT_EQ(flag(), c.flag) << std::hex << flag();
        EXPECT_EQ(data(GTE_MAC0), (uint32_t)(c.zsf * sum));
    }
}

TEST_F(GteProjection, EveryCommandStartsFromAClearFlag)
{
    // Bits left from before would show up after the command if FLAG were only added to. ZSF3 is 0,
    // so AVSZ3 itself raises nothing.
    ctrl(GTE_FLAG, 0x7FFFF000u);
    data(GTE_SZ1, 0x100);
    run(GteCmd{AVSZ3});
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteProjection, CommandsChargeTheirLatency)
{
    psx_cycles_reset_for_boot();
    uint64_t start = psx_get_cycle_count();
    // Marks the GTE as free now, so RTPT starts without a wait and its 22 cycles count from start.
    cpu.gte_ready_cycle = start;
    run(GteCmd{RTPT});
    EXPECT_EQ(cpu.gte_ready_cycle, start + 22);
    run(GteCmd{NCLIP}); // waits for RTPT before it starts
    // The clock stops at start + 22, not + 29: a command waits for the one before it, but its own
    // latency moves only the ready cycle.
    EXPECT_EQ(psx_get_cycle_count(), start + 22);
    EXPECT_EQ(cpu.gte_ready_cycle, start + 22 + 7);
}

TEST(GteUnknownCommand, EndsTheRunWithAReason)
{
    TempCwd cwd; // the halt writes its reports here
    for (uint32_t code : {0x00u, 0x1Au, 0x3Cu}) {
        SCOPED_TRACE(code);
        CPUState cpu{};
        // The command ends the process, so EXPECT_EXIT runs it in a child process and checks the
        // exit code and the error output there. The pattern wants the command number first, then
        // the whole word with its upper half 0x0018.
        EXPECT_EXIT(gte_execute(&cpu, 0x0180000u | code), testing::ExitedWithCode(1),
                    "GTE unknown command 0x[0-9A-F]{2} \\(word 0x0018[0-9A-F]{4}\\)");
    }
}

} // namespace
