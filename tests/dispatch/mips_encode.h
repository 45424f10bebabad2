// mips_encode.h: MIPS I instruction words for hand-assembled test code.
#ifndef KORVANE_TESTS_DISPATCH_MIPS_ENCODE_H
#define KORVANE_TESTS_DISPATCH_MIPS_ENCODE_H

#include <cstdint>

namespace mips {

// General-purpose register numbers by their assembler names; the stack
// pointer is SP_REG, as tests name their stack address SP.
enum Gpr : uint32_t {
    // The position is the encoding: ZERO is 0 and each name counts one up, so S0 is 16, SP_REG is
    // 29 and RA is 31. Inserting or moving a name would silently change the register number of
    // each name after it.
    ZERO, AT, V0, V1, A0, A1, A2, A3, T0, T1, T2, T3, T4, T5, T6, T7,
    S0, S1, S2, S3, S4, S5, S6, S7, T8, T9, K0, K1, GP, SP_REG, FP_REG, RA,
};

// Parameters follow the bit fields (rs, rt, rd), while the wrappers below take assembler order
// with the destination first and swap them here. addu(V0, A0, A1) becomes 4 << 21 | 5 << 16 | 2 <<
// 11 | 0x21, which is 0x00851021.
constexpr uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
    // The opcode field stays 0. Operands are not masked, so a register or shift amount above 31
    // would spill into the next field.
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    // The mask lets callers pass a negative immediate as a wrapped uint32_t: addiu(SP_REG, SP_REG,
    // -8) keeps 0xFFF8 and gives 0x27BDFFF8. Without it the sign bits would overwrite op, rs and
    // rt.
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}

// The zero word decodes as sll of register 0 by 0, so it suits delay slots.
constexpr uint32_t NOP = 0;
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x21, rs, rt, rd); }
constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x20, rs, rt, rd); }
constexpr uint32_t sub(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x22, rs, rt, rd); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2A, rs, rt, rd); }
constexpr uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2B, rs, rt, rd); }
// No destination field: the quotient goes to LO and the remainder to HI, to be read with mflo and
// mfhi.
constexpr uint32_t div(uint32_t rs, uint32_t rt) { return r_type(0x1A, rs, rt, 0); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return r_type(0x1B, rs, rt, 0); }
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return r_type(0x18, rs, rt, 0); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x23, rs, rt, rd); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x25, rs, rt, rd); }
// sa is a constant from 0 to 31, not a register; the variable shifts below take a register
// instead.
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x03, 0, rt, rd, sa); }
// The value comes before the shift amount, so here rt precedes rs, unlike the arithmetic wrappers.
constexpr uint32_t sllv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(0x04, rs, rt, rd); }
constexpr uint32_t srlv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(0x06, rs, rt, rd); }
constexpr uint32_t srav(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(0x07, rs, rt, rd); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return r_type(0x19, rs, rt, 0); }
constexpr uint32_t mfhi(uint32_t rd) { return r_type(0x10, 0, 0, rd); }
constexpr uint32_t mflo(uint32_t rd) { return r_type(0x12, 0, 0, rd); }
constexpr uint32_t jr(uint32_t rs) { return r_type(0x08, rs, 0, 0); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(0x09, rs, 0, rd); }
constexpr uint32_t syscall() { return 0x0C; }
constexpr uint32_t addi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x08, rs, rt, imm); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x09, rs, rt, imm); }
constexpr uint32_t slti(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0A, rs, rt, imm); }
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0B, rs, rt, imm); }
// ori zero-extends its immediate, whereas addiu, slti and sltiu sign-extend theirs, so a lui and
// ori pair builds a 32-bit constant without a carry correction.
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0D, rs, rt, imm); }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(0x0F, 0, rt, imm); }
// words counts instructions from the delay slot, not from the branch: -1 branches to itself and 1
// skips just the delay slot.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t words) { return i_type(0x04, rs, rt, (uint32_t)words); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t words) { return i_type(0x05, rs, rt, (uint32_t)words); }
// REGIMM branches: rt picks the condition (0 bltz, 1 bgez, 16 bltzal, 17 bgezal).
constexpr uint32_t regimm(uint32_t rt, uint32_t rs, int32_t words) { return i_type(0x01, rs, rt, (uint32_t)words); }
constexpr uint32_t bltz(uint32_t rs, int32_t words) { return regimm(0, rs, words); }
constexpr uint32_t bltzal(uint32_t rs, int32_t words) { return regimm(16, rs, words); }
constexpr uint32_t bgezal(uint32_t rs, int32_t words) { return regimm(17, rs, words); }
// target is a byte address. Its low two bits and top four are dropped, the latter coming from the
// delay slot's address at run time: j(0x80100000) is 0x08040000.
constexpr uint32_t j(uint32_t target) { return 0x02u << 26 | ((target >> 2) & 0x3FFFFFFu); }
constexpr uint32_t jal(uint32_t target) { return 0x03u << 26 | ((target >> 2) & 0x3FFFFFFu); }
constexpr uint32_t lb(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x20, rs, rt, off); }
constexpr uint32_t lh(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x21, rs, rt, off); }
constexpr uint32_t lwl(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x22, rs, rt, off); }
constexpr uint32_t lbu(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x24, rs, rt, off); }
constexpr uint32_t lhu(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x25, rs, rt, off); }
constexpr uint32_t lw(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x23, rs, rt, off); }
constexpr uint32_t lwr(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x26, rs, rt, off); }
constexpr uint32_t sb(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x28, rs, rt, off); }
constexpr uint32_t sh(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x29, rs, rt, off); }
constexpr uint32_t swl(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x2A, rs, rt, off); }
constexpr uint32_t sw(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x2B, rs, rt, off); }
constexpr uint32_t swr(uint32_t rt, uint32_t rs, uint32_t off) { return i_type(0x2E, rs, rt, off); }
// rd is a coprocessor 0 register number here, not a Gpr; the 4 in the rs field marks the move to
// the coprocessor, and 0 there marks the move from it.
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return 0x10u << 26 | 4u << 21 | rt << 16 | rd << 11; }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x10u << 26 | rt << 16 | rd << 11; }

} // namespace mips

#endif
