/* interp_fused_ops.h: the bodies of the timed stretch's plain operations and
** the lists of the forms that run two or three ops as one handler (a closing
** branch with its delay slot, pairs, an op with the branch that tests it).
** Included once, by interp_decoded.cpp before decoded_run: the bodies use
** its locals and op fields, and its handler tables and interp_stretch_ops.inc
** expand the lists. */
#ifndef KORVANE_DISPATCH_INTERP_FUSED_OPS_H
#define KORVANE_DISPATCH_INTERP_FUSED_OPS_H

/* The plain operations, which neither leave the stretch nor read its
** books, with decoded_run's locals and op fields: each body once, for its
** own handler, for its forms as the delay slot of a closing branch
** (T_SLOT_FORMS, interp_stretch_ops.inc) and for the pairs below. */
#define T_BODY_TNOP
/* The shift count is used unmasked, so o->imm must already be 0 to 31 here and in SRL and SRA: C++
   leaves a 32-bit shift by 32 or more undefined. The names rd, rs, rt and o must belong to the op
   the body runs for, so a handler that joins several ops has to move them on between bodies. The
   bodies write their register without testing for register 0, so keeping r[0] at zero rests on
   what selects or wraps them. */
#define T_BODY_SLL r[rd] = r[rt] << o->imm;
#define T_BODY_SRL r[rd] = r[rt] >> o->imm;
/* The cast to signed makes the shift copy the sign bit down: 0x80000000 by 4 gives 0xF8000000,
   where SRL gives 0x08000000. The cast back keeps the register file unsigned. */
#define T_BODY_SRA r[rd] = (uint32_t)((int32_t)r[rt] >> o->imm);
/* MIPS takes the low five bits of the register as the count, so 33 shifts by 1 and 32 leaves the
   value as it is. The mask also keeps the C++ shift defined for whatever value r[rs] holds. */
#define T_BODY_SLLV r[rd] = r[rt] << (r[rs] & 31u);
#define T_BODY_SRLV r[rd] = r[rt] >> (r[rs] & 31u);
/* Both rules apply, the masked count and the sign fill: 0xFFFFFF00 with a count register of 36
   shifts by 4 and gives 0xFFFFFFF0. */
#define T_BODY_SRAV r[rd] = (uint32_t)((int32_t)r[rt] >> (r[rs] & 31u));
/* HI and LO live in cpu and not in r, so a multiply run just before must have stored its product
   there by now. The body only copies the value and counts no wait for the multiplier; the multiply
   bodies note their latency class in t_lats for that. */
#define T_BODY_MFHI r[rd] = cpu->hi;
#define T_BODY_MFLO r[rd] = cpu->lo;
/* Only HI changes; LO keeps the half it had, so code that restores both registers needs MTLO as
   well. */
#define T_BODY_MTHI cpu->hi = r[rs];
#define T_BODY_MTLO cpu->lo = r[rs];
/* Unsigned arithmetic wraps without a trap, as ADDU requires: 0xFFFFFFFF plus 2 gives 1. The same
   bits are right for signed and unsigned operands. */
#define T_BODY_ADDU r[rd] = r[rs] + r[rt];
/* This wraps too: 0 minus 1 gives 0xFFFFFFFF. */
#define T_BODY_SUBU r[rd] = r[rs] - r[rt];
#define T_BODY_AND r[rd] = r[rs] & r[rt];
#define T_BODY_OR r[rd] = r[rs] | r[rt];
#define T_BODY_XOR r[rd] = r[rs] ^ r[rt];
/* With register 0 as one operand this is the MIPS way to invert a register: 0x0000FFFF gives
   0xFFFF0000. */
#define T_BODY_NOR r[rd] = ~(r[rs] | r[rt]);
/* The casts decide the result when the top bit is set: 0xFFFFFFFF against 1 is -1 < 1 and gives 1,
   while SLTU gives 0 for the same registers. The comparison yields exactly 0 or 1, which a
   following BEQ or BNE can test against register 0. */
#define T_BODY_SLT r[rd] = (int32_t)r[rs] < (int32_t)r[rt];
/* With register 0 as rs this gives 1 for any nonzero r[rt], the usual test for not equal to zero. */
#define T_BODY_SLTU r[rd] = r[rs] < r[rt];
/* The sum is not formed here: addr must already hold r[rs] plus the sign-extended immediate of
   this very op, the same value that LW takes as its address. After another op in the same handler
   it has to be worked out once that op has written its register, or a chain such as ADDIU then
   ADDIU on one register would lose the first step. With r[rs] at 0x80010000 and an immediate of
   -4, addr is 0x8000FFFC. */
#define T_BODY_ADDIU r[rt] = addr;
/* The cast only reinterprets the bits, so o->imm must come already sign-extended to 32 bits: -1
   has to be stored as 0xFFFFFFFF, since 0x0000FFFF would compare as 65535. */
#define T_BODY_SLTI r[rt] = (int32_t)r[rs] < (int32_t)o->imm;
/* MIPS sign-extends this immediate too and only then compares unsigned, so an immediate of -1
   stands for 0xFFFFFFFF and gives 1 for any r[rs] but 0xFFFFFFFF itself. */
#define T_BODY_SLTIU r[rt] = r[rs] < o->imm;
/* Here and in ORI and XORI the immediate must be zero-extended, unlike that of SLTI: 0xFFFF has to
   keep the low half and clear the high one, and as 0xFFFFFFFF it would keep the whole register.
   The bodies use o->imm as it stands, so the choice of extension must be made when the op is
   decoded. */
#define T_BODY_ANDI r[rt] = r[rs] & o->imm;
/* Because the high half passes through unchanged, ORI can complete a constant begun by LUI:
   0x80010000 with 0x2345 gives 0x80012345. */
#define T_BODY_ORI r[rt] = r[rs] | o->imm;
#define T_BODY_XORI r[rt] = r[rs] ^ o->imm;
/* The immediate is stored unshifted and moved up here, which leaves the low 16 bits zero: 0x8001
   gives 0x80010000. */
#define T_BODY_LUI r[rt] = o->imm << 16;
/* A name listed here needs a T_BODY_ macro of the same name, even an empty one like that of TNOP.
   LW, SW, MULT and MULTU must stay out, because the first two can jump out of the stretch and the
   others write t_lats, while a plain op may stand in a delay slot, where neither is expected. */
#define T_PLAIN_OPS(X)                                                                                                 \
    X(TNOP)                                                                                                            \
    X(SLL)                                                                                                             \
    X(SRL)                                                                                                             \
    X(SRA)                                                                                                             \
    X(SLLV)                                                                                                            \
    X(SRLV)                                                                                                            \
    X(SRAV)                                                                                                            \
    X(MFHI)                                                                                                            \
    X(MFLO)                                                                                                            \
    X(MTHI)                                                                                                            \
    X(MTLO)                                                                                                            \
    X(ADDU)                                                                                                            \
    X(SUBU)                                                                                                            \
    X(AND)                                                                                                             \
    X(OR)                                                                                                              \
    X(XOR)                                                                                                             \
    X(NOR)                                                                                                             \
    X(SLT)                                                                                                             \
    X(SLTU)                                                                                                            \
    X(ADDIU)                                                                                                           \
    X(SLTI)                                                                                                            \
    X(SLTIU)                                                                                                           \
    X(ANDI)                                                                                                            \
    X(ORI)                                                                                                             \
    X(XORI)                                                                                                            \
    X(LUI)
/* A load or store of a word that may leave the stretch: before anything
** else, with o at its op, so that the ops before it have run and it has not
** (t_exit), or just after a store that changed the block (t_exit_after). */
#define T_BODY_LW                                                                                                      \
    if (__builtin_expect(addr & 0x1F800003u, 0))                                                                       \
        goto t_exit;                                                                                                   \
    r[rt] = psx_ram_le32(addr & 0x1FFFFCu);
/* The arguments are pasted as text, so r[rt] is read wherever T_STORE_BODY places it, and that
   macro need only be defined by the time this body is expanded. The LW above does its own test:
   bits 0 and 1 catch a misaligned address, bits 23 to 28 one outside the first 8 MB, and the top
   three bits are ignored. So 0x80012344 and 0xA0012344 both read RAM offset 0x12344, as does the
   mirror 0x80212344. */
#define T_BODY_SW T_STORE_BODY(write32, psx_write_word, 3u, r[rt])
/* A multiply, noting its operand's latency class after those of the
** multiplies before it (the latest in the low bits), and the reads of its
** product: with the ops around them in hashes and long products. */
#define T_BODY_MULT                                                                                                    \
    {                                                                                                                  \
        uint32_t a__ = r[rs];                                                                                          \
        interp_mult(cpu, a__, r[rt]);                                                                                  \
        t_lats = t_lats << 2 | mult_class(a__ ^ (uint32_t)((int32_t)a__ >> 31));                                      \
    }
/* The operand is classed as it stands, while MULT first folds negative values: -5 becomes 4 there
   and counts as small, but as the unsigned 0xFFFFFFFB it is large. Only r[rs] is classed, so
   swapping the operands would keep the product and could change the latency. The class must fit in
   two bits or it would spill into the earlier ones: with t_lats at 2, a class of 1 makes it 2 << 2
   | 1, which is 9. */
#define T_BODY_MULTU                                                                                                   \
    {                                                                                                                  \
        uint32_t a__ = r[rs];                                                                                          \
        interp_multu(cpu, a__, r[rt]);                                                                                 \
        t_lats = t_lats << 2 | mult_class(a__);                                                                        \
    }
/* The first name runs first. No pair here is also made by T_PAIR_SECONDS, whose lists lack MULT,
   MULTU, MFLO and MFHI; adding one of those there could make T_PAIRS expand the same pair twice. */
#define T_MULTIPLY_PAIRS(X)                                                                                            \
    X(MULT, MFLO)                                                                                                      \
    X(MULTU, MFLO)                                                                                                     \
    X(MULT, MFHI)                                                                                                      \
    X(MULTU, MFHI)                                                                                                     \
    X(MFLO, ADDU)                                                                                                      \
    X(MFLO, TNOP)                                                                                                      \
    X(MFLO, SRL)                                                                                                       \
    X(MFHI, ADDU)                                                                                                      \
    X(ADDIU, MULT)                                                                                                     \
    X(TNOP, MULT)                                                                                                      \
    X(ADDIU, MULTU)                                                                                                    \
    X(TNOP, MULTU)
/* Two ops in a row of a stretch run by one handler (the block decode gives
** the first op the pair's, interp_pair_handlers): the kinds that follow one
** another most in compiled code, either of them a word load or store. */
#define T_PAIR_SECONDS(X, first_)                                                                                      \
    X(first_, TNOP)                                                                                                    \
    X(first_, SLL)                                                                                                     \
    X(first_, SRL)                                                                                                     \
    X(first_, SRA)                                                                                                     \
    X(first_, ADDU)                                                                                                    \
    X(first_, SUBU)                                                                                                    \
    X(first_, AND)                                                                                                     \
    X(first_, OR)                                                                                                      \
    X(first_, XOR)                                                                                                     \
    X(first_, SLT)                                                                                                     \
    X(first_, SLTU)                                                                                                    \
    X(first_, ADDIU)                                                                                                   \
    X(first_, ANDI)                                                                                                    \
    X(first_, ORI)                                                                                                     \
    X(first_, LUI)                                                                                                     \
    X(first_, LW)                                                                                                      \
    X(first_, SW)
/* The 17 firsts by 17 seconds make 289 pairs, and the multiply pairs bring the total to 301; one
   more op on both sides would add 35. A second op that leaves the stretch must do so with o moved
   on to it: if ADDIU then LW left with o still at the ADDIU, resuming there would add the
   immediate twice. */
#define T_PAIRS(X)                                                                                                     \
    T_PAIR_SECONDS(X, TNOP)                                                                                            \
    T_PAIR_SECONDS(X, SLL)                                                                                             \
    T_PAIR_SECONDS(X, SRL)                                                                                             \
    T_PAIR_SECONDS(X, SRA)                                                                                             \
    T_PAIR_SECONDS(X, ADDU)                                                                                            \
    T_PAIR_SECONDS(X, SUBU)                                                                                            \
    T_PAIR_SECONDS(X, AND)                                                                                             \
    T_PAIR_SECONDS(X, OR)                                                                                              \
    T_PAIR_SECONDS(X, XOR)                                                                                             \
    T_PAIR_SECONDS(X, SLT)                                                                                             \
    T_PAIR_SECONDS(X, SLTU)                                                                                            \
    T_PAIR_SECONDS(X, ADDIU)                                                                                           \
    T_PAIR_SECONDS(X, ANDI)                                                                                            \
    T_PAIR_SECONDS(X, ORI)                                                                                             \
    T_PAIR_SECONDS(X, LUI)                                                                                             \
    T_PAIR_SECONDS(X, LW)                                                                                              \
    T_PAIR_SECONDS(X, SW)                                                                                              \
    T_MULTIPLY_PAIRS(X)

/* An op before a closing BEQ or BNE, the branch and its slot run by one
** handler (interp_branch_triples): a compare, a count or a load before the
** branch that tests it, with the slots compiled code fills most. */
#define T_TRIPLE_SLOTS(X, form_, before_)                                                                              \
    X(form_, before_, TNOP)                                                                                            \
    X(form_, before_, ADDIU)                                                                                           \
    X(form_, before_, SLL)                                                                                             \
    X(form_, before_, SRL)                                                                                             \
    X(form_, before_, OR)                                                                                              \
    X(form_, before_, ADDU)                                                                                            \
    X(form_, before_, SUBU)                                                                                            \
    X(form_, before_, SLT)
/* The op before must write its register before the branch reads it, and the branch must be decided
   before the slot runs, since a slot such as ADDIU may change the register just tested. LW is the
   only op here that can leave the stretch, and as it comes first nothing of the triple has run by
   then. The slots are all plain ops, so nothing can leave once the branch is decided. */
#define T_TRIPLE_BEFORES(X, form_)                                                                                     \
    T_TRIPLE_SLOTS(X, form_, SLT)                                                                                      \
    T_TRIPLE_SLOTS(X, form_, SLTU)                                                                                     \
    T_TRIPLE_SLOTS(X, form_, SLTI)                                                                                     \
    T_TRIPLE_SLOTS(X, form_, SLTIU)                                                                                    \
    T_TRIPLE_SLOTS(X, form_, ADDIU)                                                                                    \
    T_TRIPLE_SLOTS(X, form_, ADDU)                                                                                     \
    T_TRIPLE_SLOTS(X, form_, ANDI)                                                                                     \
    T_TRIPLE_SLOTS(X, form_, OR)                                                                                       \
    T_TRIPLE_SLOTS(X, form_, XOR)                                                                                      \
    T_TRIPLE_SLOTS(X, form_, SLL)                                                                                      \
    T_TRIPLE_SLOTS(X, form_, SRL)                                                                                      \
    T_TRIPLE_SLOTS(X, form_, LW)
/* Two forms, 12 ops before and 8 slots make 192 handlers, so one more slot costs 24 and one more
   op before costs 16. EQ and NE reach X as its first argument, ahead of the op before and the
   slot, and choose the branch condition. */
#define T_TRIPLES(X)                                                                                                   \
    T_TRIPLE_BEFORES(X, EQ)                                                                                            \
    T_TRIPLE_BEFORES(X, NE)

#endif
