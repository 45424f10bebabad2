// pgxp_test.cpp: precision shadows through the GTE, memory and CPU
// registers, and the per-vertex answers the GPU gets.
#include "gpu/pgxp.h"

#include "dispatch/interpreter_internal.h"
#include "gpu/gte_internal.h"
#include "gte_fixture.h"

#include <gtest/gtest.h>

namespace {

// Puts the opcode in bits 26-31. The immediate is masked so that a negative one cannot spill into
// rt; the register fields are not masked and must be below 32.
uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}

// The opcode field stays 0 in this form, so fn in the low six bits selects the operation.
uint32_t rtype(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}

// Encodes the COP2 register moves: sub 0 is MFC2 and sub 4 is MTC2, with rt the CPU register and
// rd the GTE register.
uint32_t cop2(uint32_t sub, uint32_t rt, uint32_t rd)
{
    return 0x12u << 26 | sub << 21 | rt << 16 | rd << 11;
}

constexpr uint32_t kRam = 0x80010000u;
constexpr uint32_t kSxy = (20u << 16) | 10u; // sx 10, sy 20

// The tracker's state lies outside cpu and outlives a test, so it is reset both before and after.
// The tests hand instruction words, addresses and values straight to the hooks; no instruction is
// executed and no value is put into cpu's registers.
class PgxpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pgxp_test_reset();
        cpu = CPUState{};
        pgxp_set_enabled(1);
    }
    void TearDown() override { pgxp_test_reset(); }

    /* A projection pushed into SXY2 and stored with SWC2 at address. */
    void project_and_store(uint32_t address, uint32_t word, int32_t x, int32_t y, uint32_t sz3)
    {
        // The push comes first because the SWC2 hook stores the record the GTE shadow holds for
        // SXY2. The base register and offset stay 0, as the resolved address is passed on its own.
        pgxp_gte_push_sxy(x, y, sz3, word);
        psx_pgxp_cop2(&cpu, itype(0x3A, 0, GTE_SXY2, 0), word, address);
    }
    /* Register rt holds a record made by a load of a precise word. */
    void load_precise(uint32_t rt, uint32_t word, int32_t x, int32_t y)
    {
        // The word at kRam + 0x100 is a staging place, so a record already there is replaced. sz3
        // is 0, which leaves the new record without depth.
        project_and_store(kRam + 0x100, word, x, y, 0);
        psx_pgxp_load(&cpu, itype(0x23, 0, rt, 0), kRam + 0x100, word);
    }
    PGXPStats stats()
    {
        PGXPStats s{};
        pgxp_get_stats(&s);
        return s;
    }

    CPUState cpu;
};

TEST_F(PgxpTest, StoredProjectionIsPreciseUntilOverwrittenUnseen)
{
    // These are 10.25 and 20.125 in 16.16, so a precise answer can be told from the native 10 and
    // 20. The lookup returns 2 for the first and 0 for the second.
    const int32_t X = (10 << 16) + 0x4000, Y = (20 << 16) + 0x2000;
    project_and_store(kRam, kSxy, X, Y, 0x1234);
    int32_t x = 0, y = 0;
    uint16_t depth = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kSxy, 10, 20, &x, &y, &depth), 2);
    EXPECT_EQ(x, X);
    EXPECT_EQ(y, Y);
    EXPECT_EQ(depth, 0x1234);
    // A mirror of the same RAM word shares the record.
    EXPECT_EQ(pgxp_get_precise_vertex(0x00210000u, kSxy, 10, 20, &x, &y, &depth), 2);

    // The word now holds something else the hooks never saw.
    const uint32_t other = (21u << 16) | 11u;
    // The recorded word differs from the packet's, so the record is refused and the outputs are
    // filled from the integer position, with depth 0.
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, other, 11, 21, &x, &y, &depth), 0);
    EXPECT_EQ(x, 11 << 16);
    EXPECT_EQ(depth, 0);
    PGXPStats s = stats();
    // Two hits, both with depth, and one mismatch that also counts as a native answer.
    EXPECT_EQ(s.lookups, 3u);
    EXPECT_EQ(s.dataflow_hit, 2u);
    EXPECT_EQ(s.value_mismatch, 1u);
    EXPECT_EQ(s.native, 1u);
    EXPECT_EQ(s.w_valid, 2u);
    EXPECT_EQ(s.produced, 1u);

    // An interpreted SW of a fresh register rewrites the record instead.
    psx_pgxp_load(&cpu, itype(0x24, 0, 5, 0), 0x1F801810u, other); // LBU: fresh
    // After this store the record holds the same word as the packet, so no mismatch is counted.
    // The answer is still native because r5 had no precise position to pass on.
    psx_pgxp_store(&cpu, itype(0x2B, 0, 5, 0), kRam, other);
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, other, 11, 21, &x, &y, &depth), 0);
    EXPECT_EQ(stats().value_mismatch, 1u);
}

TEST_F(PgxpTest, CandidateChecks)
{
    // The tolerance bounds the distance from the integer vertex and includes its limit: 0x8000 is
    // 0.5 and passes, 0x9000 is 0.5625 and fails. A negative tolerance turns off only that check;
    // the integer part must still match, so 12.0625 against 10 is refused.
    struct Case {
        const char *name;
        int32_t X, Y;
        float tolerance;
        int expect;
        // A member pointer lets each row name the one counter it must raise.
        uint64_t PGXPStats::*counter;
    } cases[] = {
        {"within tolerance", (10 << 16) + 0x8000, (20 << 16), 0.5f, 2, &PGXPStats::dataflow_hit},
        {"over tolerance", (10 << 16) + 0x9000, (20 << 16), 0.5f, 0, &PGXPStats::tolerance_reject},
        {"y over tolerance", (10 << 16), (20 << 16) + 0xC000, 0.5f, 0, &PGXPStats::tolerance_reject},
        {"tolerance off", (10 << 16) + 0x9000, (20 << 16), -1.0f, 2, &PGXPStats::dataflow_hit},
        {"integer part moved", (12 << 16) + 0x1000, (20 << 16), -1.0f, 0, &PGXPStats::trunc_reject},
        {"negative position", -(3 << 16) + 0x4000, (20 << 16), 0.5f, 0, &PGXPStats::trunc_reject},
    };
    for (const Case &c : cases) {
        pgxp_test_reset();
        pgxp_set_enabled(1);
        pgxp_set_tolerance(c.tolerance);
        project_and_store(kRam, kSxy, c.X, c.Y, 0);
        // No row expects these values, so an output left unwritten fails.
        int32_t x = -1, y = -1;
        uint16_t depth = 7;
        EXPECT_EQ(pgxp_get_precise_vertex(kRam, kSxy, 10, 20, &x, &y, &depth), c.expect) << c.name;
        EXPECT_EQ(x, c.expect ? c.X : 10 << 16) << c.name;
        EXPECT_EQ(depth, 0) << c.name;
        EXPECT_EQ(stats().*(c.counter), 1u) << c.name;
        EXPECT_EQ(stats().native, c.expect ? 0u : 1u) << c.name;
    }
}

TEST_F(PgxpTest, PacketsFromOutsideRamGoStraightToTheTable)
{
    // This record matches the packet's word, yet the lookup must not find it, because the address
    // given does not lead to RAM.
    project_and_store(kRam, kSxy, (10 << 16) + 0x100, 20 << 16, 0);
    int32_t x = 0, y = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, kSxy, 10, 20, &x, &y, nullptr), 0);
    // No record is consulted: no mismatch, one native answer.
    EXPECT_EQ(stats().value_mismatch, 0u);
    EXPECT_EQ(stats().native, 1u);
    EXPECT_EQ(x, 10 << 16);
}

TEST_F(PgxpTest, WordWithoutDepthDeliversPositionButNoWeight)
{
    const int32_t X = (10 << 16) + 0x100;
    project_and_store(0x1F800010u, kSxy, X, 20 << 16, 0); // scratchpad
    int32_t x = 0, y = 0;
    uint16_t depth = 9;
    // A 0 here does not mean that nothing was found: x is delivered, but there is no depth to make
    // a weight from. A word that differs from the record, or an address without one, gives 0 as
    // well.
    EXPECT_EQ(pgxp_load_precise_word(0x1F800010u, kSxy, &x, &y, &depth), 0);
    EXPECT_EQ(x, X);
    EXPECT_EQ(depth, 0);
    project_and_store(0x1F800010u, kSxy, X, 20 << 16, 300);
    EXPECT_EQ(pgxp_load_precise_word(0x1F800010u, kSxy, &x, &y, &depth), 1);
    EXPECT_EQ(depth, 300);
    EXPECT_EQ(pgxp_load_precise_word(0x1F800010u, kSxy + 1, &x, &y, &depth), 0);
    // I/O addresses have no record.
    EXPECT_EQ(pgxp_load_precise_word(0x1F801810u, kSxy, &x, &y, &depth), 0);
}

TEST_F(PgxpTest, PartialStoresKeepTheUntouchedHalf)
{
    const int32_t X = (10 << 16) + 0x100, Y = (20 << 16) + 0x200;
    // SB into the high half: x stays, y and depth go.
    project_and_store(kRam, kSxy, X, Y, 50);
    psx_pgxp_store(&cpu, itype(0x28, 0, 3, 2), kRam + 2, 0x77);
    int32_t x = 0, y = 0;
    // Only byte 2 has changed, so the word to ask for is 0x0077000A: byte 3 was already 0 in
    // 0x0014, and the low half is still 10.
    EXPECT_EQ(pgxp_load_precise_word(kRam, (20u << 16 & 0xFF000000u) | 0x770000u | 10u, &x, &y, nullptr),
              0);
    psx_pgxp_load(&cpu, itype(0x25, 0, 4, 0), kRam, 10); // LHU of the low half
    const PGXPValue *r4 = pgxp_cpu_record(4);
    // LHU clears the upper half of the register, so Y is an exact 0 and valid even when the loaded
    // half is not precise. X depends on the half that was loaded, which lands there whichever half
    // of the word it came from.
    EXPECT_EQ(r4->flags, PGXP_X_VALID | PGXP_Y_VALID);
    EXPECT_EQ(r4->x, X);
    psx_pgxp_load(&cpu, itype(0x25, 0, 4, 2), kRam + 2, 0x77);
    EXPECT_EQ(pgxp_cpu_record(4)->flags, PGXP_Y_VALID);

    // SH of a plain halfword into the low half: y stays precise, x is lost.
    project_and_store(kRam, kSxy, X, Y, 50);
    // The byte load from an I/O address gives r6 a value but no precision, so storing it spoils
    // just the half it covers.
    psx_pgxp_load(&cpu, itype(0x24, 0, 6, 0), 0x1F801810u, 11);
    psx_pgxp_store(&cpu, itype(0x29, 0, 6, 0), kRam, 11);
    psx_pgxp_load(&cpu, itype(0x25, 0, 7, 2), kRam + 2, 20);
    EXPECT_EQ(pgxp_cpu_record(7)->x, Y);
    EXPECT_EQ(pgxp_cpu_record(7)->flags, PGXP_X_VALID | PGXP_Y_VALID);
    psx_pgxp_load(&cpu, itype(0x25, 0, 7, 0), kRam, 11);
    EXPECT_EQ(pgxp_cpu_record(7)->flags, PGXP_Y_VALID);

    // SH from a register with a matching precise x carries it in.
    psx_pgxp_load(&cpu, itype(0x25, 0, 8, 0), kRam + 0x200, 10); // fresh: not precise
    project_and_store(kRam + 0x40, kSxy, X, Y, 0);
    psx_pgxp_load(&cpu, itype(0x25, 0, 8, 0), kRam + 0x40, 10);
    // The halfword goes into the upper half of a word, so r8's x becomes that word's y. The store
    // into the lower half that follows must leave it alone.
    psx_pgxp_store(&cpu, itype(0x29, 0, 8, 0), kRam + 0x82, 10);
    psx_pgxp_store(&cpu, itype(0x29, 0, 0, 0), kRam + 0x80, 0x30);
    psx_pgxp_load(&cpu, itype(0x25, 0, 9, 2), kRam + 0x82, 10);
    EXPECT_EQ(pgxp_cpu_record(9)->x, X);
    EXPECT_EQ(pgxp_cpu_record(9)->flags, PGXP_X_VALID | PGXP_Y_VALID);
}

TEST_F(PgxpTest, RegisterMovesFollowTheWord)
{
    const int32_t X = (10 << 16) + 0x100, Y = (20 << 16) + 0x200;
    pgxp_gte_push_sxy(X, Y, 9, kSxy);
    // The record travels from SXY2 to r2, to RAM, and back into two GTE registers. Each hook is
    // given the word being moved, and both ways back must still deliver the position.
    psx_pgxp_cop2(&cpu, cop2(0, 2, GTE_SXY2), kSxy, 0); // MFC2 r2, SXY2
    psx_pgxp_store(&cpu, itype(0x2B, 0, 2, 0), kRam + 8, kSxy);
    int32_t x = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kRam + 8, kSxy, 10, 20, &x, nullptr, nullptr), 2);
    EXPECT_EQ(x, X);
    // LWC2 back into SXY0, then MTC2 from r2 into SXY1.
    psx_pgxp_cop2(&cpu, itype(0x32, 0, GTE_SXY0, 0), kSxy, kRam + 8);
    psx_pgxp_cop2(&cpu, cop2(4, 2, GTE_SXY1), kSxy, 0);
    int32_t gx = 0, gy = 0;
    EXPECT_EQ(pgxp_get_gte_sxy_checked(0, kSxy, 1, &gx, &gy), 1);
    EXPECT_EQ(gy, Y);
    // The checked form compares the word and refuses one that is off by one; the plain form below
    // answers for the same slot without a word.
    EXPECT_EQ(pgxp_get_gte_sxy_checked(1, kSxy + 1, 1, &gx, &gy), 0);
    EXPECT_EQ(pgxp_get_gte_sxy(1, &gx, &gy), 1);
    // CFC2 and MTC2 from r0 make fresh records.
    psx_pgxp_cop2(&cpu, cop2(4, 0, GTE_SXY1), 0, 0);
    EXPECT_EQ(pgxp_get_gte_sxy(1, &gx, &gy), 0);
    // A register write outside the hooks resets the GTE shadow.
    pgxp_gte_reg_written(GTE_SXY0, kSxy);
    EXPECT_EQ(pgxp_get_gte_sxy(0, &gx, &gy), 0);
}

TEST_F(PgxpTest, GenerationAndSuppression)
{
    // Raising the generation retires all records at once, since a record counts only while its
    // stamp equals the current number.
    const uint32_t g0 = pgxp_test_generation();
    pgxp_set_enabled(1); // already on: no bump
    EXPECT_EQ(pgxp_test_generation(), g0);
    project_and_store(kRam, kSxy, 10 << 16, 20 << 16, 0);

    EXPECT_EQ(pgxp_suppress_begin(), 0);
    EXPECT_EQ(pgxp_test_active(), 0);
    // Suppression nests. An invalidation asked for inside is held until the outermost end, so the
    // generation stays put at depth 1 and rises by one at depth 0.
    pgxp_suppress_begin();
    pgxp_invalidate_all(); // waits for the end
    EXPECT_EQ(pgxp_test_generation(), g0);
    pgxp_gte_push_sxy(1, 1, 1, 1); // nothing while suppressed
    EXPECT_EQ(stats().produced, 1u);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_suppress_depth(), 1);
    EXPECT_EQ(pgxp_test_generation(), g0);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_generation(), g0 + 1);
    EXPECT_EQ(pgxp_test_active(), 1);
    pgxp_suppress_end(); // at depth 0: nothing
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
    // The word still matches the record, so it is the new generation that turns it down.
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kSxy, 10, 20, nullptr, nullptr, nullptr), 0);

    // Enabling while suppressed: the invalidation waits, tracking stays idle.
    pgxp_set_enabled(0);
    const uint32_t g1 = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_test_generation(), g1);
    EXPECT_EQ(pgxp_test_active(), 0);
    EXPECT_EQ(pgxp_enabled(), 1);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_generation(), g1 + 1);
    EXPECT_EQ(pgxp_test_active(), 1);

    // A wrapping generation clears every record and restarts at 1.
    project_and_store(kRam, kSxy, 10 << 16, 20 << 16, 0);
    // The record just stored carries an older, small stamp. If the counter wrapped without
    // clearing, it would reach that number again and the old record would count as current.
    pgxp_test_set_generation(0xFFFFFFFFu);
    project_and_store(kRam + 4, kSxy, 10 << 16, 20 << 16, 0);
    pgxp_test_seed_gte_sxy(3, kSxy, 1, 2, 3, 1);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    int valid = 1;
    pgxp_test_get_gte_sxy(3, nullptr, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kSxy, 10, 20, nullptr, nullptr, nullptr), 0);
}

TEST_F(PgxpTest, HooksIdleWhileTrackingIsOff)
{
    pgxp_set_enabled(0);
    project_and_store(kRam, kSxy, (10 << 16) + 5, 20 << 16, 0);
    // This counter is the direct evidence that the push was ignored. Turning tracking on again
    // starts a new generation, which would hide a record made in between.
    EXPECT_EQ(stats().produced, 0u);
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kSxy, 10, 20, nullptr, nullptr, nullptr), 0);
}

/* ---- CPU arithmetic ---------------------------------------------------------- */

class PgxpCpuTest : public PgxpTest {};

TEST_F(PgxpCpuTest, ArithmeticCases)
{
    const uint32_t word = 0x00140005u; // sx 5, sy 20
    const int32_t X = 0x00051234, Y = 0x00140800;
    // In flags, 3 means both halves are valid. An addition keeps them while no carry crosses over:
    // 5 + 8 gives x = 0x000D1234, but 0xFFF8 + 8 carries into the high half and both are dropped.
    // A shift by 16 moves a whole half and fills the other with an exact value, so SRA of
    // 0xFFF60005 leaves -10 plus the fraction in x and -1 in y. Without CPU mode, plain copies and
    // LUI are still followed.
    struct Case {
        const char *name;
        bool cpu_mode;
        uint32_t insn, result, a, b;
        uint32_t src_word; // loaded into r1 first (precise)
        uint16_t flags;
        int32_t x, y;
    } cases[] = {
        {"ADDIU +8", true, itype(0x09, 1, 2, 8), word + 8, word, 8, word, 3, 0x000D1234, Y},
        {"ADDIU carry", true, itype(0x09, 1, 2, 8), 0x00150000u, 0x0014FFF8u, 8, 0x0014FFF8u, 0, 0, 0},
        {"ADDIU needs CPU mode", false, itype(0x09, 1, 2, 8), word + 8, word, 8, word, 0, 0, 0},
        {"MOVE without CPU mode", false, rtype(0x21, 1, 0, 2), word, word, 0, word, 3, X, Y},
        {"ADDIU 0 copies", false, itype(0x09, 1, 2, 0), word, word, 0, word, 3, X, Y},
        {"LUI", false, itype(0x0F, 0, 2, 0x1234), 0x12340000u, 0, 0, word, 3, 0, 0x12340000},
        {"SRA 16", true, rtype(0x03, 0, 1, 2, 16), 0x14u, word, 16, word, 3, Y, 0},
        {"SRA 16 negative", true, rtype(0x03, 0, 1, 2, 16), 0xFFFFFFF6u, 0xFFF60005u, 16, 0xFFF60005u, 3,
         (int32_t)0xFFF60800u, (int32_t)0xFFFF0000u},
        {"SLL 8", true, rtype(0x00, 0, 1, 2, 8), word << 8, word, 8, word, 0, 0, 0},
        {"SLL 16", true, rtype(0x00, 0, 1, 2, 16), 0x00050000u, word, 16, word, 3, 0, X},
        {"SLLV 16", true, rtype(0x04, 3, 1, 2), 0x00050000u, word, 16, word, 3, 0, X},
        {"SUBU", true, rtype(0x23, 1, 0, 2), word, word, 0, word, 3, X, Y},
        {"AND", true, rtype(0x24, 1, 1, 2), word, word, word, word, 0, 0, 0},
    };
    for (const Case &c : cases) {
        pgxp_test_reset();
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(c.cpu_mode);
        // Integer parts come from the row's own word and only the fractions from X and Y, so the
        // record agrees with the word: 0xFFF6 is -10 and gives y = 0xFFF60800.
        const int32_t sx = (int32_t)(int16_t)(c.src_word & 0xFFFF), sy = (int32_t)(int16_t)(c.src_word >> 16);
        load_precise(1, c.src_word, (sx << 16) + (X & 0xFFFF), (int32_t)((uint32_t)sy << 16) + (Y & 0xFFFF));
        psx_pgxp_alu(&cpu, c.insn, c.result, c.a, c.b);
        const PGXPValue *r = pgxp_cpu_record(2);
        // Value and generation are updated even when precision is lost, so the register does not
        // keep a record of its earlier contents.
        EXPECT_EQ(r->value, c.result) << c.name;
        EXPECT_EQ(r->generation, pgxp_test_generation()) << c.name;
        EXPECT_EQ(r->flags, c.flags) << c.name;
        if (c.flags & PGXP_X_VALID) {
            EXPECT_EQ(r->x, c.x) << c.name;
        }
        if (c.flags & PGXP_Y_VALID) {
            EXPECT_EQ(r->y, c.y) << c.name;
        }
    }
}

// A half is the register's halfword read as signed 16.16: crossing 0x7FFF/0x8000
// wraps it from +32767.x to -32768.x and back, with the fraction kept.
TEST_F(PgxpCpuTest, HalvesWrapAtTheSignedHalfwordBoundaryBothWays)
{
    const int32_t frac = 0x1234;
    // Adding 8 << 16 to 0x7FF81234 gives 0x80001234, so one step turns below into above.
    const int32_t below = (int32_t)0x7FF80000u + frac; // halfword 0x7FF8 = 32760
    const int32_t above = (int32_t)0x80000000u + frac; // halfword 0x8000 = -32768
    const int32_t y_low = (int32_t)0x7FFF0000u + 0x800, y_high = (int32_t)0x80000000u + 0x800;
    // In the ADDIU down row the immediate is added as 0xFFFFFFF8. The low half 0x8000 + 0xFFF8
    // carries out, and the high half becomes 0x14 + 0xFFFF + 1 = 0x14 again, so the carry cancels
    // and y must stay 20.
    struct Case {
        const char *name;
        uint32_t insn, result, a, b;
        uint32_t src_word; // r1, precise, with x and y below
        int32_t src_x, src_y;
        int32_t x, y;
    } cases[] = {
        {"ADDIU up", itype(0x09, 1, 2, 8), 0x00148000u, 0x00147FF8u, 8, 0x00147FF8u, below, 0x00140000, above,
         0x00140000},
        {"ADDIU down", itype(0x09, 1, 2, 0xFFF8), 0x00147FF8u, 0x00148000u, 0xFFFFFFF8u, 0x00148000u, above,
         0x00140000, below, 0x00140000},
        {"ADDU up", rtype(0x21, 1, 3, 2), 0x00148000u, 0x00147FF8u, 8, 0x00147FF8u, below, 0x00140000, above,
         0x00140000},
        {"SUBU down", rtype(0x23, 1, 3, 2), 0x00147FF8u, 0x00148000u, 8, 0x00148000u, above, 0x00140000, below,
         0x00140000},
        {"ADDU high up", rtype(0x21, 1, 3, 2), 0x80000005u, 0x7FFF0005u, 0x00010000u, 0x7FFF0005u, 0x00051234,
         y_low, 0x00051234, y_high},
        {"SUBU high down", rtype(0x23, 1, 3, 2), 0x7FFF0005u, 0x80000005u, 0x00010000u, 0x80000005u, 0x00051234,
         y_high, 0x00051234, y_low},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pgxp_test_reset();
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(1);
        load_precise(1, c.src_word, c.src_x, c.src_y); // r3 has no record: its halves are plain
        psx_pgxp_alu(&cpu, c.insn, c.result, c.a, c.b);
        const PGXPValue *r = pgxp_cpu_record(2);
        ASSERT_EQ(r->flags, PGXP_X_VALID | PGXP_Y_VALID);
        EXPECT_EQ(r->x, c.x);
        EXPECT_EQ(r->y, c.y);
        // The integer parts still name the halfwords the register holds.
        EXPECT_EQ(r->x >> 16, (int16_t)(c.result & 0xFFFFu));
        EXPECT_EQ(r->y >> 16, (int16_t)(c.result >> 16));
    }
}

TEST_F(PgxpCpuTest, OrMergesDisjointHalves)
{
    pgxp_set_cpu_mode(1);
    // r1 holds 1.5 in its high half and r3 holds 5.25 in its low half. Each has 0 in the other
    // half, so the OR can take each half from the operand that has bits there.
    load_precise(1, 0x00010000u, 0, 0x00018000);
    project_and_store(kRam + 0x20, 0x00000005u, 0x00054000, 0, 0);
    psx_pgxp_load(&cpu, itype(0x23, 0, 3, 0), kRam + 0x20, 5);
    psx_pgxp_alu(&cpu, rtype(0x25, 1, 3, 2), 0x00010005u, 0x00010000u, 5);
    const PGXPValue *r = pgxp_cpu_record(2);
    EXPECT_EQ(r->flags, PGXP_X_VALID | PGXP_Y_VALID);
    EXPECT_EQ(r->x, 0x00054000);
    EXPECT_EQ(r->y, 0x00018000);

    // Both low halves now have bits, so the OR is no longer a merge. The whole result loses its
    // precision, even though only r1 has bits in the high half.
    load_precise(1, 0x00010001u, 0x00018000, 0x00018000);
    psx_pgxp_alu(&cpu, rtype(0x25, 1, 3, 2), 0x00010001u, 0x00010001u, 1);
    EXPECT_EQ(pgxp_cpu_record(2)->flags, 0);
}

TEST_F(PgxpCpuTest, HiLoAndRegisterZero)
{
    pgxp_set_cpu_mode(1);
    const uint32_t word = 0x00140005u;
    load_precise(1, word, 0x00054000, 0x00140000);
    // The multiply leaves a plain 7 in LO, so MFLO has nothing precise to bring back. After MTLO
    // from r1, the same read returns r1's position.
    psx_pgxp_muldiv(&cpu, 0x18, 0, 7);
    psx_pgxp_alu(&cpu, rtype(0x12, 0, 0, 2), 7, 7, 0); // MFLO
    EXPECT_EQ(pgxp_cpu_record(2)->flags, 0);
    psx_pgxp_alu(&cpu, rtype(0x13, 1, 0, 0), word, word, 0); // MTLO r1
    psx_pgxp_alu(&cpu, rtype(0x12, 0, 0, 2), word, word, 0);
    EXPECT_EQ(pgxp_cpu_record(2)->x, 0x00054000);
    EXPECT_EQ(pgxp_cpu_record(2)->flags, 3);

    // Writes to register 0 leave every record as it is.
    const PGXPValue before = *pgxp_cpu_record(0);
    psx_pgxp_alu(&cpu, itype(0x0F, 0, 0, 0x55), 0x00550000u, 0, 0);
    psx_pgxp_alu(&cpu, rtype(0x21, 1, 0, 0), word, word, 0);
    EXPECT_EQ(pgxp_cpu_record(0)->value, before.value);
    EXPECT_EQ(pgxp_cpu_record(0)->generation, before.generation);
}

} // namespace
