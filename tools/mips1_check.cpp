// mips1_check.cpp: the MIPS I allow-list: primary opcodes, SPECIAL functs,
// REGIMM rt values, and of coprocessor 0 only what an R3000 has.
#include "tools/mips1_check.h"

// COP0: MFC0 and MTC0 (rs 0 and 4, low eleven bits zero) and RFE (CO with
// funct 0x10). ERET, WAIT, TLB operations and the rest belong to later
// cores and must not reach the guest.
static bool is_r3000_cop0(uint32_t w)
{
    const uint32_t rs = (w >> 21) & 31;
    if ((rs == 0 || rs == 4) && (w & 0x7FFu) == 0)
        return true;
    return w == 0x42000010u;
}

bool is_mips1(uint32_t w)
{
    uint32_t op = w >> 26;
    if (op == 0) {
        static const uint8_t k_special[] = {0, 2, 3, 4, 6, 7, 8, 9, 12, 13, 16, 17, 18, 19,
                                            24, 25, 26, 27, 32, 33, 34, 35, 36, 37, 38, 39, 42, 43};
        for (uint8_t f : k_special)
            if ((w & 63) == f)
                return true;
        return false;
    }
    if (op == 1) {
        uint32_t rt = (w >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    if (op >= 2 && op <= 15)
        return true;
    if (op == 16)
        return is_r3000_cop0(w);
    if (op == 18) // COP2 (GTE)
        return true;
    if ((op >= 32 && op <= 38) || (op >= 40 && op <= 43) || op == 46)
        return true;
    if (op == 50 || op == 58) // LWC2, SWC2
        return true;
    return false;
}
