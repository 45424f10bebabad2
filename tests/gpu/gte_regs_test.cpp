// GTE register file: read and write rules of the transfers, canonical
// forms, and the working-copy register moves.
#include "gpu/gte_internal.h"

#include "gte_fixture.h"

#include <cstring>
#include <random>

namespace {

using GteRegisters = GteTest;

// Each value is checked through the read transfer and again in the raw array, so a read that masks
// or extends on the fly cannot hide a word stored in the wrong form.
TEST_F(GteRegisters, WritesAreStoredInTheirCanonicalForm)
{
    struct Case {
        bool is_ctrl;
        uint32_t reg;
        uint32_t written;
        uint32_t read;
    };
    // IR2 shows the rule for a signed half: 0x00018000 loses its upper half, then bit 15 fills it
    // again, giving 0xFFFF8000. FLAG keeps only the bits of 0x7FFFF000, so all ones come back with
    // bit 31 and the low 12 bits clear.
    static const Case k_cases[] = {
        {false, GTE_VZ0, 0xFFFF8000u, 0x00008000u}, // zero-extended, not sign-extended
        {false, GTE_VZ2, 0x12345678u, 0x00005678u},
        {false, GTE_OTZ, 0xFFFFFFFFu, 0x0000FFFFu},
        {false, GTE_IR0, 0x0000F000u, 0xFFFFF000u},
        {false, GTE_IR1, 0x12345678u, 0x00005678u},
        {false, GTE_IR2, 0x00018000u, 0xFFFF8000u},
        {false, GTE_SZ3, 0xABCD1234u, 0x00001234u},
        {false, GTE_RES1, 0xDEADBEEFu, 0},
        {false, GTE_VXY1, 0x80007FFFu, 0x80007FFFu},
        {false, GTE_MAC2, 0x80000001u, 0x80000001u},
        {true, GTE_H, 0xFFFF8000u, 0x00008000u},    // unsigned plane distance
        {true, GTE_DQA, 0x00008000u, 0xFFFF8000u},  // signed coefficient
        {true, GTE_RT33, 0xFFFFFFFFu, 0x0000FFFFu},
        {true, GTE_L33, 0x00018001u, 0x00008001u},
        {true, GTE_LB3, 0x7FFF8000u, 0x00008000u},
        {true, GTE_ZSF3, 0x0000FFFEu, 0xFFFFFFFEu},
        {true, GTE_ZSF4, 0x12348000u, 0xFFFF8000u},
        {true, GTE_TRX, 0x80000000u, 0x80000000u},
        {true, GTE_FLAG, 0xFFFFFFFFu, 0x7FFFF000u}, // bit 31 is not recomputed on a write
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(testing::Message() << (c.is_ctrl ? "ctrl " : "data ") << c.reg);
        // The rows share one fixture object, so its setup is rerun to keep one row's writes out of
        // the next.
        SetUp();
        if (c.is_ctrl) {
            ctrl(c.reg, c.written);
            EXPECT_EQ(ctrl(c.reg), c.read);
            EXPECT_EQ(cpu.gte_ctrl[c.reg], c.read);
        } else {
            data(c.reg, c.written);
            EXPECT_EQ(data(c.reg), c.read);
            EXPECT_EQ(cpu.gte_data[c.reg], c.read);
        }
    }
}

TEST_F(GteRegisters, CommandsReadVzAsSigned)
{
    // 0x1000 is 1.0 in the 4.12 matrix format, so the product returns the vector itself. Read as
    // signed, VZ0 gives 0x1000 * -32768 >> 12 = -32768 in MAC3; taken as the stored 0x8000 it
    // would give +32768.
    diagonal(GTE_RT11_RT12, 0x1000);
    data(GTE_VZ0, 0xFFFF8000u);
    EXPECT_EQ(data(GTE_VZ0), 0x8000u);
    run(GteCmd{0x12, true, false, 0, 0, 3}); // MVMVA RT x V0, no translation
    EXPECT_EQ(sdata(GTE_MAC3), -32768);
}

TEST_F(GteRegisters, SxypPushesTheScreenFifo)
{
    data(GTE_SXY0, 0x00010001u);
    data(GTE_SXY1, 0x00020002u);
    data(GTE_SXY2, 0x00030003u);
    EXPECT_EQ(data(GTE_SXYP), 0x00030003u);
    // Each write drops the oldest entry and moves the others down: 1, 2, 3 becomes 2, 3, A and
    // then 3, A, B.
    data(GTE_SXYP, 0x000A000Au);
    data(GTE_SXYP, 0x000B000Bu);
    EXPECT_EQ(data(GTE_SXY0), 0x00030003u);
    EXPECT_EQ(data(GTE_SXY1), 0x000A000Au);
    EXPECT_EQ(data(GTE_SXY2), 0x000B000Bu);
    EXPECT_EQ(data(GTE_SXYP), 0x000B000Bu);
}

TEST_F(GteRegisters, IrgbSetsIrAndBothColourWords)
{
    // Bit 15 and above are dropped, and each 5-bit field reaches its IR register times 0x80, so 31
    // gives 0xF80.
    data(GTE_IRGB, 0xFFFF7FFFu);
    EXPECT_EQ(data(GTE_IR1), 0xF80u);
    EXPECT_EQ(data(GTE_IR2), 0xF80u);
    EXPECT_EQ(data(GTE_IR3), 0xF80u);
    EXPECT_EQ(data(GTE_IRGB), 0x7FFFu);
    EXPECT_EQ(data(GTE_ORGB), 0x7FFFu);

    data(GTE_IRGB, 0x4321u); // R 1, G 0x19, B 0x10
    EXPECT_EQ(data(GTE_IR1), 0x080u);
    EXPECT_EQ(data(GTE_IR2), 0xC80u);
    EXPECT_EQ(data(GTE_IR3), 0x800u);
    EXPECT_EQ(data(GTE_ORGB), 0x4321u);
}

TEST_F(GteRegisters, OrgbPacksIrAndIgnoresWrites)
{
    // Packing divides by 0x80 and clamps to 0..31; 0x7FFF / 128 is 255 and also ends at 31, so the
    // word is 31 << 10 | 31 = 0x7C1F.
    ir(4096, -1, 0x7FFF); // R min(31, 32) = 31, G 0 (negative), B 31
    EXPECT_EQ(data(GTE_ORGB), 0x7C1Fu);
    EXPECT_EQ(data(GTE_IRGB), 0x7C1Fu);
    EXPECT_EQ(cpu.gte_data[GTE_IRGB], 0x7C1Fu);
    data(GTE_ORGB, 0);
    EXPECT_EQ(data(GTE_ORGB), 0x7C1Fu);
    data(GTE_IR0, 0x1000); // IR0 plays no part
    EXPECT_EQ(data(GTE_ORGB), 0x7C1Fu);
    ir(0x7F, 0x80, 0); // below one step, exactly one step, zero
    EXPECT_EQ(data(GTE_ORGB), 1u << 5);
}

TEST_F(GteRegisters, LzcrCountsLeadingSignBits)
{
    struct Case {
        uint32_t lzcs, lzcr;
    };
    // The count includes the sign bit itself, so results run from 1 to 32, and zero and all ones
    // both give 32.
    static const Case k_cases[] = {
        {0, 32}, {1, 31}, {0x80000000u, 1}, {0xFFFFFFFFu, 32}, {0x7FFFFFFFu, 1},
        {0xFFFF0000u, 16}, {0x0000FFFFu, 16}, {0xC0000000u, 2},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.lzcs);
        data(GTE_LZCS, c.lzcs);
        EXPECT_EQ(data(GTE_LZCS), c.lzcs);
        EXPECT_EQ(data(GTE_LZCR), c.lzcr);
        data(GTE_LZCR, 5); // ignored
        EXPECT_EQ(data(GTE_LZCR), c.lzcr);
    }
}

TEST_F(GteRegisters, OnlyTheLowEightBitsOfTheIndexCount)
{
    // An index past 31 names no register: writes leave the record alone and reads give 0. In
    // particular 0x3F must not wrap round to register 31.
    CPUState before = cpu;
    data(32, 0x1234);
    data(0x3F, 0x1234);
    ctrl(32, 0x1234);
    ctrl(0xFF, 0x1234);
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
    EXPECT_EQ(data(32), 0u);
    EXPECT_EQ(ctrl(0x40), 0u);

    data(0x105, 0xFFFF7777u); // index 5: VZ2
    EXPECT_EQ(data(GTE_VZ2), 0x7777u);
    ctrl(0x21A, 0x8000); // index 26: H
    EXPECT_EQ(ctrl(GTE_H), 0x8000u);
    EXPECT_EQ(data(0x105), 0x7777u);
}

// A record restored from outside (a savestate) may hold any words; reads
// apply their rules without canonicalising.
void fill_non_canonical(CPUState &cpu)
{
    // Bit 15 is set in every word so that zero and sign extension give different results, the
    // upper halves match neither, and the index in the low bits shows which register a word came
    // from.
    for (int i = 0; i < 32; i++) {
        cpu.gte_data[i] = 0xA5A58000u + (uint32_t)i;
        cpu.gte_ctrl[i] = 0x5A5A8000u + (uint32_t)i;
    }
}

TEST_F(GteRegisters, CanonicalisationKeepsEveryReadableValue)
{
    fill_non_canonical(cpu);
    uint32_t data_before[32], ctrl_before[32];
    for (uint32_t i = 0; i < 32; i++) {
        data_before[i] = data(i);
        ctrl_before[i] = ctrl(i);
    }
    EXPECT_EQ(data(GTE_VZ0), 0xA5A58001u); // stored word, as is

    gte_canonicalize_cpu_state(&cpu);
    for (uint32_t i = 0; i < 32; i++) {
        SCOPED_TRACE(i);
        // Reads of these data registers hand back the stored word, so canonicalising changes their
        // upper half and only the low 16 bits survive. Control reads already apply their rules and
        // agree before and after.
        if (i == GTE_VZ0 || i == GTE_VZ1 || i == GTE_VZ2 || i == GTE_OTZ || (i >= GTE_SZ0 && i <= GTE_SZ3))
            EXPECT_EQ(data(i), data_before[i] & 0xFFFFu);
        else if (i >= GTE_IR0 && i <= GTE_IR3)
            EXPECT_EQ(data(i), data_before[i] | 0xFFFF0000u); // bit 15 set in the fill
        else
            EXPECT_EQ(data(i), data_before[i]);
        EXPECT_EQ(ctrl(i), ctrl_before[i]);
    }
    EXPECT_EQ(cpu.gte_data[GTE_SXYP], cpu.gte_data[GTE_SXY2]);
    EXPECT_EQ(cpu.gte_data[GTE_RES1], 0u);
    EXPECT_EQ(cpu.gte_data[GTE_IRGB], cpu.gte_data[GTE_ORGB]);
    EXPECT_EQ(cpu.gte_data[GTE_LZCR], data(GTE_LZCR));
    EXPECT_EQ(cpu.gte_ctrl[GTE_H], 0x801Au);
    EXPECT_EQ(cpu.gte_ctrl[GTE_DQA], 0xFFFF801Bu);
    EXPECT_EQ(cpu.gte_ctrl[GTE_FLAG], 0x5A5A801Fu); // a FLAG word is left as it is
}

TEST_F(GteRegisters, AWriteCanonicalisesTheWholeFileFirst)
{
    fill_non_canonical(cpu);
    data(GTE_RGBC, 0x11223344u);
    EXPECT_EQ(cpu.gte_data[GTE_VZ1], 0x8003u);
    EXPECT_EQ(cpu.gte_data[GTE_IR2], 0xFFFF800Au);
    EXPECT_EQ(cpu.gte_data[GTE_SXYP], cpu.gte_data[GTE_SXY2]);
    // The write above has already put the file in order, so it is filled again to test a control
    // write on its own. OTZ shows that such a write reaches the data side too.
    fill_non_canonical(cpu);
    ctrl(GTE_TRX, 0);
    EXPECT_EQ(cpu.gte_ctrl[GTE_RT33], 0x8004u);
    EXPECT_EQ(cpu.gte_data[GTE_OTZ], 0x8007u);
}

TEST_F(GteRegisters, CommandsWriteTheFileBackCanonically)
{
    fill_non_canonical(cpu);
    run(GteCmd{0x28}); // SQR: touches only MAC1-3 and IR1-3
    // VZ0, RT33 and ZSF4 play no part in SQR, so their new form can only come from writing the
    // whole file back. TRX is a full 32-bit word and stays as filled.
    EXPECT_EQ(cpu.gte_data[GTE_VZ0], 0x8001u);
    EXPECT_EQ(cpu.gte_data[GTE_SXYP], cpu.gte_data[GTE_SXY2]);
    EXPECT_EQ(cpu.gte_data[GTE_RES1], 0u);
    EXPECT_EQ(cpu.gte_data[GTE_IRGB], data(GTE_ORGB));
    EXPECT_EQ(cpu.gte_ctrl[GTE_RT33], 0x8004u);
    EXPECT_EQ(cpu.gte_ctrl[GTE_ZSF4], 0xFFFF801Eu);
    EXPECT_EQ(cpu.gte_ctrl[GTE_TRX], 0x5A5A8005u);
}

// The working-copy moves follow the same rules as the transfers on the
// context record, for any sequence of writes.
TEST_F(GteRegisters, WorkingCopyMovesAgreeWithTheTransfers)
{
    using namespace Korvane::GTE;
    GTEState g;
    // The copy is loaded once and then driven only by its own moves, so a reload cannot hide a
    // difference from the record.
    gte_state_load(&cpu, g);
    // A fixed seed replays the same sequence, so a reported step can be reproduced.
    std::mt19937 rng(8);
    for (int step = 0; step < 4000; step++) {
        uint32_t reg = rng() % 34; // 32 and 33 must do nothing
        uint32_t value = rng();
        if (rng() & 1) {
            gte_write_data(&cpu, reg, value);
            gte_mtc2(g, reg, value);
        } else {
            gte_write_ctrl(&cpu, reg, value);
            gte_ctc2(g, reg, value);
        }
        // All registers are compared after each step because one write can change others, as SXYP
        // shifts the FIFO and IRGB sets IR1-3. ASSERT stops at the first difference, since later
        // steps would build on it.
        for (uint32_t r = 0; r < 34; r++) {
            ASSERT_EQ(gte_mfc2(g, r), gte_read_data(&cpu, r)) << "data " << r << " step " << step;
            ASSERT_EQ(gte_cfc2(g, r), gte_read_ctrl(&cpu, r)) << "ctrl " << r << " step " << step;
        }
    }
}

} // namespace
