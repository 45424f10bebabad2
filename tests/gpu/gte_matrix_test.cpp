// GTE matrices that are not symmetric, so a transposed rotation, light or
// light-colour matrix, or a swapped vector and translation choice, gives
// other numbers: RTPS/RTPT, MVMVA and normal lighting, worked by hand.
#include "gte_fixture.h"

namespace {

using GteMatrix = GteTest;

// Elements in 1.3.12: 0x1000 is 1.0.
constexpr int32_t ONE = 0x1000;
// [[1 2 0] [0 1 3] [1 0 1]]
const int32_t k_rt[3][3] = {{ONE, 2 * ONE, 0}, {0, ONE, 3 * ONE}, {ONE, 0, ONE}};
// [[0 1 2] [3 0 0] [0 1 1]]
const int32_t k_llm[3][3] = {{0, ONE, 2 * ONE}, {3 * ONE, 0, 0}, {0, ONE, ONE}};
// [[2 0 1] [1 0 0] [0 3 1]]
const int32_t k_lcm[3][3] = {{2 * ONE, 0, ONE}, {ONE, 0, 0}, {0, 3 * ONE, ONE}};

TEST_F(GteMatrix, RtpsRotatesByRowsOfTheRotationMatrix)
{
    matrix(GTE_RT11_RT12, k_rt);
    triple(GTE_TRX, 5, -6, 216);
    ctrl(GTE_H, 0x100); // SZ3 = 0x100: n = 1.0
    vector(0, 10, 20, 30);
    run(GteCmd{RTPS});
    // x = 10 + 2*20 + 5, y = 20 + 3*30 - 6, z = 10 + 30 + 216
    EXPECT_EQ(sdata(GTE_MAC1), 55);
    EXPECT_EQ(sdata(GTE_MAC2), 104);
    EXPECT_EQ(sdata(GTE_MAC3), 256);
    EXPECT_EQ(data(GTE_SZ3), 256u);
    EXPECT_EQ(data(GTE_SXY2), pair(55, 104));
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteMatrix, RtptRotatesEachVertexByRowsOfTheRotationMatrix)
{
    matrix(GTE_RT11_RT12, k_rt);
    triple(GTE_TRX, 5, -6, 216);
    ctrl(GTE_H, 0x100);
    vector(0, 10, 20, 30);  // (55, 104, 256): n = 1
    vector(1, -5, 7, 301);  // (14, 904, 512): n = 1/2
    vector(2, 3, 1, 805);   // (10, 2410, 1024): n = 1/4
    run(GteCmd{RTPT});
    EXPECT_EQ(data(GTE_SZ1), 256u);
    EXPECT_EQ(data(GTE_SZ2), 512u);
    EXPECT_EQ(data(GTE_SZ3), 1024u);
    EXPECT_EQ(data(GTE_SXY0), pair(55, 104));
    EXPECT_EQ(data(GTE_SXY1), pair(7, 452));
    EXPECT_EQ(data(GTE_SXY2), pair(2, 602));
    EXPECT_EQ(sdata(GTE_IR1), 10);
    EXPECT_EQ(sdata(GTE_IR2), 2410);
    EXPECT_EQ(sdata(GTE_IR3), 1024);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteMatrix, MvmvaUsesRowsOfEachMatrixAndKeepsVectorAndTranslationApart)
{
    matrix(GTE_RT11_RT12, k_rt);
    matrix(LIGHT, k_llm);
    matrix(LIGHT_COLOR, k_lcm);
    triple(GTE_TRX, 5, 6, 7);
    triple(GTE_RBK, 50, 60, 70);
    triple(GTE_RFC, 500, 600, 700);
    vector(0, 1, 2, 3);
    vector(1, 4, -5, 6);
    vector(2, 7, 8, -9);
    struct Case {
        uint32_t mx, v, cv;
        int32_t mac[3];
    };
    static const Case k_cases[] = {
        {0, 0, 1, {55, 71, 74}},    // RT x V0 + BK
        {0, 1, 0, {-1, 19, 17}},    // RT x V1 + TR
        {1, 1, 2, {507, 612, 701}}, // LLM x V1 + FC
        {1, 0, 3, {8, 3, 5}},       // LLM x V0
        {2, 2, 0, {10, 13, 22}},    // LCM x V2 + TR
        {2, 3, 1, {130, 76, 214}},  // LCM x IR + BK
        {0, 3, 2, {580, 776, 764}}, // RT x IR + FC
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(testing::Message() << c.mx << c.v << c.cv);
        ir(16, 32, 48);
        run(GteCmd{MVMVA, true, false, c.mx, c.v, c.cv});
        EXPECT_EQ(sdata(GTE_MAC1), c.mac[0]);
        EXPECT_EQ(sdata(GTE_MAC2), c.mac[1]);
        EXPECT_EQ(sdata(GTE_MAC3), c.mac[2]);
        EXPECT_EQ(sdata(GTE_IR1), c.mac[0]);
        EXPECT_EQ(sdata(GTE_IR2), c.mac[1]);
        EXPECT_EQ(flag(), 0u);
    }
}

TEST_F(GteMatrix, NormalLightingUsesRowsOfTheLightAndColourMatrices)
{
    matrix(LIGHT, k_llm);
    // [[1/2 0 1/4] [1/4 0 0] [0 1 1/4]]
    const int32_t colors[3][3] = {{ONE / 2, 0, ONE / 4}, {ONE / 4, 0, 0}, {0, ONE, ONE / 4}};
    matrix(LIGHT_COLOR, colors);
    data(GTE_RGBC, 0x30000000u);
    vector(0, 0x100, 0x200, 0x300);
    run(GteCmd{NCS});
    // Light: (0x200 + 0x600, 0x300, 0x200 + 0x300) = (0x800, 0x300, 0x500);
    // colour: (0x400 + 0x140, 0x200, 0x300 + 0x140).
    EXPECT_EQ(sdata(GTE_MAC1), 0x540);
    EXPECT_EQ(sdata(GTE_MAC2), 0x200);
    EXPECT_EQ(sdata(GTE_MAC3), 0x440);
    EXPECT_EQ(data(GTE_RGB2), 0x30442054u);
    EXPECT_EQ(flag(), 0u);
}

} // namespace
