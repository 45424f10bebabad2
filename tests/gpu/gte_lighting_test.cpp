// GTE lighting, colour and vector commands: worked results, the deviations
// this system keeps, and a table of saturation and flag bits per command.
#include "gte_fixture.h"

#include <functional>

namespace {

using GteLighting = GteTest;

// Runs the five commands twice on the same inputs, once with sf clear and once with sf set, and
// compares the two runs with each other. Absolute numbers are left to the worked tests below.
TEST_F(GteLighting, NormalLightingIgnoresSf)
{
    // Unequal, nonzero elements of both signs: a step that did read sf would then shift distinct
    // sums. With zeros the shifted and unshifted results would look the same.
    const int32_t light[3][3] = {{0x0800, -0x0400, 0x0C00}, {0x1000, 0x0100, -0x0200}, {-0x0800, 0x0900, 0x0300}};
    const int32_t colors[3][3] = {{0x0F00, 0x0200, 0x0100}, {0x0100, 0x0E00, 0x0300}, {0x0400, 0x0100, 0x0D00}};
    for (uint32_t code : {NCS, NCT, NCCS, NCCT, CC}) {
        SCOPED_TRACE(code);
        uint32_t results[2][10];
        for (int sf = 0; sf < 2; sf++) {
            // The second run must not see the first run's registers. NCS, for one, pushes a single
            // colour, so without this reset RGB1 would be 0 after the first run but hold that
            // run's colour after the second, and the comparison would fail.
            SetUp();
            matrix(LIGHT, light);
            matrix(LIGHT_COLOR, colors);
            triple(GTE_RBK, 0x100, 0x80, -0x40);
            data(GTE_RGBC, 0x30A0C0E0u);
            vector(0, 0x0A00, -0x0300, 0x0600);
            vector(1, -0x0400, 0x0800, 0x0200);
            vector(2, 0x0100, 0x0100, -0x0F00);
            run(GteCmd{code, sf == 1});
            const uint32_t regs[] = {GTE_MAC1, GTE_MAC2, GTE_MAC3, GTE_IR1, GTE_IR2, GTE_IR3, GTE_RGB0, GTE_RGB1, GTE_RGB2};
            for (int i = 0; i < 9; i++)
                results[sf][i] = data(regs[i]);
            // FLAG takes the tenth slot, after the nine registers, so the two runs must also
            // report the same saturations.
            results[sf][9] = flag();
        }
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(results[0][i], results[1][i]) << i;
    }
}

// Checks the order of the colour FIFO as well as the arithmetic: V0 must end in RGB0, the oldest
// entry, and V2 in RGB2.
TEST_F(GteLighting, TripleCommandsPushOneColourPerVertex)
{
    // The rgb values are listed in FIFO order, oldest first. Their top byte repeats the top byte
    // of rgbc, which the commands copy into the colours they push.
    struct Case {
        uint32_t code;
        uint32_t rgbc;
        uint32_t rgb[3];
    };
    // Identity light and light-colour matrices: LC leaves IR = V.
    static const Case k_cases[] = {
        {NCT, 0x5A000000u, {0x5A000010u, 0x5A002000u, 0x5A300000u}},  // colour = V SAR 4
        {NCCT, 0x5A808080u, {0x5A000008u, 0x5A001000u, 0x5A180000u}}, // times RGBC / 256
        {NCDT, 0x5A808080u, {0x5A000008u, 0x5A001000u, 0x5A180000u}}, // IR0 = 0: no cue
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.code);
        SetUp();
        diagonal(LIGHT, 0x1000);
        diagonal(LIGHT_COLOR, 0x1000);
        data(GTE_RGBC, c.rgbc);
        // One nonzero axis per normal lights one channel per colour, so a swapped vertex or
        // channel shows up at once. For NCT, V1's y of 0x200 gives 0x200 SAR 4 = 0x20 in the green
        // byte; NCCT scales that by 0x80 / 256 to 0x10.
        vector(0, 0x100, 0, 0);
        vector(1, 0, 0x200, 0);
        vector(2, 0, 0, 0x300);
        run(GteCmd{c.code});
        EXPECT_EQ(data(GTE_RGB0), c.rgb[0]);
        EXPECT_EQ(data(GTE_RGB1), c.rgb[1]);
        EXPECT_EQ(data(GTE_RGB2), c.rgb[2]);
        EXPECT_EQ(flag(), 0u);
    }
}

TEST_F(GteLighting, CcMultipliesTheLitIntensityByRgbc)
{
    triple(GTE_RBK, 0x1000, 0x1000, 0x1000); // LC leaves IR = 0x1000
    // A colour byte of 0x80 is 0x800 once scaled up by 16. Times the intensity 0x1000, which is
    // 1.0, that stays 0x800 in MAC and IR, and SAR 4 brings it back to 0x80, so the pushed colour
    // equals RGBC.
    data(GTE_RGBC, 0x2C808080u);
    run(GteCmd{CC});
    EXPECT_EQ(sdata(GTE_MAC1), 0x800);
    EXPECT_EQ(sdata(GTE_MAC3), 0x800);
    EXPECT_EQ(sdata(GTE_IR2), 0x800);
    EXPECT_EQ(data(GTE_RGB2), 0x2C808080u);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteLighting, CdpInterpolatesTheIntensityBeforeTheColour)
{
    // Interpolating the product instead would give 0xFF for RFC = 0x1000.
    for (int32_t rfc : {0x1000, 0}) {
        // IR0 = 0x1000 moves the value all the way to the far colour, so the order of the two
        // steps decides the result. With RFC = 0x1000 the intensity stays 1.0 and the product with
        // 0x80 is 0x80; with RFC = 0 the intensity becomes 0 and so does the colour.
        SCOPED_TRACE(rfc);
        SetUp();
        triple(GTE_RBK, 0x1000, 0, 0);
        triple(GTE_RFC, rfc, 0, 0);
        data(GTE_IR0, 0x1000);
        data(GTE_RGBC, 0x00000080u);
        run(GteCmd{CDP});
        EXPECT_EQ(data(GTE_RGB2) & 0xFF, rfc ? 0x80u : 0u);
    }
}

TEST_F(GteLighting, DpcsMovesRgbcTowardTheFarColour)
{
    // 0xFF0 SAR 4 is exactly 0xFF, the largest colour byte, so the second run reaches full white
    // without saturating and FLAG can be expected to stay 0.
    triple(GTE_RFC, 0xFF0, 0xFF0, 0xFF0);
    data(GTE_RGBC, 0x7F102030u);
    run(GteCmd{DPCS}); // IR0 = 0: unchanged
    EXPECT_EQ(data(GTE_RGB2), 0x7F102030u);
    data(GTE_IR0, 0x1000);
    run(GteCmd{DPCS}); // all the way: FC SAR 4
    EXPECT_EQ(data(GTE_RGB2), 0x7FFFFFFFu);
    // The first run's result has moved down one FIFO entry, which shows that DPCS takes its input
    // from RGBC but still pushes its output.
    EXPECT_EQ(data(GTE_RGB1), 0x7F102030u);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteLighting, DpctInterpolatesTheWholeFifoInOrder)
{
    // The entries have different top bytes, none of them 0x99, so the results show that the code
    // byte comes from RGBC while the colour comes from the FIFO. Red of the oldest entry: 0x40
    // becomes 0x400, half of that is 0x200, and SAR 4 gives 0x20.
    data(GTE_RGB0, 0x01102040u);
    data(GTE_RGB1, 0x02204080u);
    data(GTE_RGB2, 0x034080C0u);
    data(GTE_RGBC, 0x99000000u);
    data(GTE_IR0, 0x800); // halfway toward a far colour of 0
    run(GteCmd{DPCT});
    EXPECT_EQ(data(GTE_RGB0), 0x99081020u);
    EXPECT_EQ(data(GTE_RGB1), 0x99102040u);
    EXPECT_EQ(data(GTE_RGB2), 0x99204060u);
}

TEST_F(GteLighting, IntplAndGpfScaleIr)
{
    data(GTE_RGBC, 0x44000000u);
    ir(0x100, 0x200, 0x300);
    run(GteCmd{INTPL}); // IR0 = 0: IR kept
    EXPECT_EQ(data(GTE_RGB2), 0x44302010u);
    EXPECT_EQ(sdata(GTE_MAC2), 0x200);

    data(GTE_IR0, 0x1000);
    ir(0x800, 0x800, 0x800);
    run(GteCmd{GPF});
    EXPECT_EQ(sdata(GTE_MAC1), 0x800);
    EXPECT_EQ(data(GTE_RGB2), 0x44808080u);

    // GPL adds to whatever MAC holds, so MAC1 is set here to replace the 0x800 left by GPF. The
    // sum is 0x100 + (0x1000 x 0x100 >> 12) = 0x200.
    data(GTE_MAC1, 0x100);
    data(GTE_IR0, 0x1000);
    ir(0x100, 0, 0);
    run(GteCmd{GPL}); // MAC + IR0 x IR
    EXPECT_EQ(sdata(GTE_MAC1), 0x200);
}

TEST_F(GteLighting, OpCrossesTheRtDiagonalWithIr)
{
    // With a diagonal of (1, 1, 1) and IR = (1, 0, 0), diagonal x IR is (0, 1, -1). The operands
    // in the other order would give (0, -1, 1), so the signs of MAC2 and MAC3 fix the order.
    diagonal(GTE_RT11_RT12, 0x1000);
    ir(1, 0, 0);
    run(GteCmd{OP});
    EXPECT_EQ(sdata(GTE_MAC1), 0);
    EXPECT_EQ(sdata(GTE_MAC2), 1);
    EXPECT_EQ(sdata(GTE_MAC3), -1);
}

TEST_F(GteLighting, MvmvaSelectsMatrixVectorAndTranslation)
{
    diagonal(GTE_RT11_RT12, 0x2000);
    diagonal(LIGHT, 0x1000);
    diagonal(LIGHT_COLOR, -0x1000);
    triple(GTE_TRX, 5, 6, 7);
    triple(GTE_RBK, 50, 60, 70);
    triple(GTE_RFC, 500, 600, 700);
    // The vectors, like the translations, differ by factors of ten, so a wrong choice of either
    // gives a clearly different sum.
    vector(0, 1, 2, 3);
    vector(1, 10, 20, 30);
    vector(2, 100, 200, 300);
    struct Case {
        uint32_t mx, v, cv;
        int32_t mac[3];
    };
    static const Case k_cases[] = {
        {3, 0, 0, {5, 6, 7}},             // a matrix of zeros: the translation only
        {0, 0, 0, {7, 10, 13}},           // RT x V0 + TR
        {1, 1, 1, {60, 80, 100}},         // light x V1 + BK
        {2, 2, 2, {400, 400, 400}},       // light colour x V2 + FC
        {0, 3, 3, {0x200, 0x400, 0x600}}, // RT x IR, no translation
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(testing::Message() << c.mx << c.v << c.cv);
        // MVMVA overwrites IR with its result, so IR is loaded again for each case; otherwise the
        // row with v = 3 would multiply the previous row's answer.
        ir(0x100, 0x200, 0x300);
        run(GteCmd{MVMVA, true, false, c.mx, c.v, c.cv});
        EXPECT_EQ(sdata(GTE_MAC1), c.mac[0]);
        EXPECT_EQ(sdata(GTE_MAC2), c.mac[1]);
        EXPECT_EQ(sdata(GTE_MAC3), c.mac[2]);
        EXPECT_EQ(sdata(GTE_IR3), c.mac[2]);
        EXPECT_EQ(flag(), 0u);
    }
}

// Each row sets up one saturation path of one command, then checks the
// whole FLAG word and one register.
TEST_F(GteLighting, SaturationAndFlagTable)
{
    // The setup runs on a cleared record, so it names just the registers that matter to its row.
    // The flag is compared as a whole word, which also catches a bit that should have stayed
    // clear.
    struct Row {
        const char *what;
        std::function<void()> setup;
        uint32_t command;
        uint32_t flag;
        uint32_t reg;
        uint32_t value;
    };
    // The table can't be static: the setups capture this, and a static copy would keep pointing at
    // the fixture of the first run. First row, traced: 0x7FFF x 0x7FFF >> 12 = 0x3FFF0, above
    // 0x7FFF, so IR1 saturates and sets bit 24 and summary bit 31. The zero light-colour matrix
    // then makes IR1 0, but the flag stays.
    const Row rows[] = {
        {"NCS: a light-transform saturation survives the later steps",
         [&] { ctrl(LIGHT, 0x7FFF); vector(0, 0x7FFF, 0, 0); },
         GteCmd{NCS}, 0x81000000u, GTE_IR1, 0},
        {"NCS: colour saturation sets no summary bit",
         [&] { triple(GTE_RBK, 0x1000, -0x10, 0xFF0); },
         GteCmd{NCS}, 0x00300000u, GTE_RGB2, 0x00FF00FFu},
        {"NCCS: a negative intensity gives colour 0",
         [&] { triple(GTE_RBK, -0x1000, 0, 0); data(GTE_RGBC, 0xFF); },
         GteCmd{NCCS}, 0x00200000u, GTE_MAC1, (uint32_t)-0xFF0},
        {"NCCS: lm floors IR at 0",
         [&] { ctrl(LIGHT, 0x1000); vector(0, -0x1000, 0, 0); },
         GteCmd{NCCS, true, true}, 0x81000000u, GTE_IR1, 0},
        {"NCCT: flags of the first vertex remain",
         [&] { ctrl(LIGHT, 0x7FFF); vector(0, 0x7FFF, 0, 0); },
         GteCmd{NCCT}, 0x81000000u, GTE_RGB2, 0},
        {"NCDS: the depth-cue distance clamps whatever lm",
         [&] { triple(GTE_RFC, 0x10000, 0, 0); },
         GteCmd{NCDS, true, true}, 0x81000000u, GTE_IR1, 0},
        {"NCDT: sf clear makes the depth cue saturate",
         [&] { triple(GTE_RBK, 0x10, 0, 0); data(GTE_IR0, 0x1000); },
         GteCmd{NCDT, false}, 0x81000000u, GTE_IR1, 0},
        {"CC: lm floors the lit intensity",
         [&] { triple(GTE_RBK, -0x100, 0, 0); },
         GteCmd{CC, true, true}, 0x81000000u, GTE_MAC1, 0},
        {"CDP: colour above 255 saturates",
         [&] { triple(GTE_RBK, 0x7FFF, 0, 0); data(GTE_RGBC, 0xFF); },
         GteCmd{CDP}, 0x00200000u, GTE_RGB2, 0xFF},
        {"DPCS: extrapolation past the far colour saturates the colour",
         [&] { triple(GTE_RFC, 0x2000, 0, 0); data(GTE_IR0, 0x1000); },
         GteCmd{DPCS}, 0x00200000u, GTE_MAC1, 0x2000},
        {"DPCS: the distance to the far colour clamps",
         [&] { triple(GTE_RFC, 0x8000, 0, 0); },
         GteCmd{DPCS}, 0x81000000u, GTE_MAC1, 0},
        {"DPCL: lm drops a negative product before interpolating",
         [&] { data(GTE_RGBC, 0x40); ir(-1, 0, 0); },
         GteCmd{DPCL, true, true}, 0x81000000u, GTE_RGB2, 0},
        {"DPCL: without lm a negative product goes on",
         [&] { data(GTE_RGBC, 0x40); ir(-0x100, 0, 0); },
         GteCmd{DPCL}, 0x00200000u, GTE_MAC1, (uint32_t)-0x40},
        {"DPCT: sf clear saturates distance, IR and colour",
         [&] { data(GTE_RGB0, 1); data(GTE_RGB1, 1); data(GTE_RGB2, 1); },
         GteCmd{DPCT, false}, 0x81200000u, GTE_RGB2, 0xFF},
        {"INTPL: lm floors a negative IR",
         [&] { ir(-0x100, 0, 0); },
         GteCmd{INTPL, true, true}, 0x81200000u, GTE_IR1, 0},
        {"MVMVA sf clear: a sum of 2^35 overflows MAC1",
         [&] { ctrl(GTE_TRX, 0x00800000); },
         GteCmd{MVMVA, false, false, 0, 0, 0}, 0xC0000000u, GTE_IR1, 0},
        {"MVMVA sf clear: negative overflow of MAC2",
         [&] { ctrl(GTE_TRY, (uint32_t)-0x00800001); },
         GteCmd{MVMVA, false, false, 0, 0, 0}, 0x84000000u, GTE_MAC2, 0xFFFFF000u},
        {"MVMVA sf clear: 2^35 - 1 does not overflow, MAC3 keeps its low 32 bits",
         [&] { ctrl(GTE_TRZ, 0x007FFFFF); vector(0, 0, 0, 0xFFF); ctrl(GTE_RT33, 1); },
         GteCmd{MVMVA, false, false, 0, 0, 0}, 0, GTE_IR3, 0xFFFFFFFFu},
        {"MVMVA sf set: no MAC overflow flag",
         [&] { ctrl(GTE_TRX, 0x7FFFFFFF); },
         GteCmd{MVMVA, true, false, 0, 0, 0}, 0x81000000u, GTE_MAC1, 0x7FFFFFFFu},
        {"MVMVA: lm floors IR",
         [&] { diagonal(GTE_RT11_RT12, 0x1000); vector(0, -5, 5, -5); },
         GteCmd{MVMVA, true, true, 0, 0, 3}, 0x81400000u, GTE_IR2, 5},
        {"OP: every component saturates",
         [&] { diagonal(GTE_RT11_RT12, 0x7FFF); ir(-0x7FFF, 0x7FFF, 0); },
         GteCmd{OP}, 0x81C00000u, GTE_IR1, 0xFFFF8000u},
        {"SQR sf clear: IR1 = -0x8000 squares to 0x40000000",
         [&] { ir(-0x8000, 0, 0); },
         GteCmd{SQR, false}, 0x81000000u, GTE_MAC1, 0x40000000u},
        {"GPF: colour above 255 saturates",
         [&] { data(GTE_IR0, 0x1000); ir(0x7FFF, 0, 0); },
         GteCmd{GPF}, 0x00200000u, GTE_RGB2, 0xFF},
        {"GPL: the accumulation wraps MAC1 without an overflow flag",
         [&] { data(GTE_MAC1, 0x7FFFFFFF); data(GTE_IR0, 1); ir(1, 0, 0); },
         GteCmd{GPL, false}, 0x81200000u, GTE_MAC1, 0x80000000u},
        {"GPL sf set: MAC is scaled up before IR0 x IR is added",
         [&] { data(GTE_MAC1, (uint32_t)-0x200); data(GTE_IR0, 0x1000); ir(0x100, 0, 0); },
         GteCmd{GPL}, 0x00200000u, GTE_MAC1, 0xFFFFFF00u},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        r.setup();
        run(r.command);
        EXPECT_EQ(flag(), r.flag) << std::hex << flag();
        // IR registers read back sign-extended to 32 bits, so a row that expects -0x8000 in IR1
        // lists 0xFFFF8000.
        EXPECT_EQ(data(r.reg), r.value) << std::hex << data(r.reg);
    }
}

} // namespace
