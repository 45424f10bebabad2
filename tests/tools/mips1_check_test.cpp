// The MIPS I allow-list of the guest toolchain, coprocessor 0 above all: an
// R3000 has MFC0, MTC0 and RFE and nothing else there.
#include "tools/mips1_check.h"

#include <gtest/gtest.h>

// Works from a table of encoded instruction words and expected verdicts. A wrong verdict is
// recorded without ending the loop, so one run shows every row that disagrees.
TEST(Mips1Check, Cop0AllowsOnlyWhatAnR3000Has)
{
    // Several refused words sit one bit from an allowed one: 0x42000011 is RFE plus bit 0, and
    // 0x401A7001 is the first row plus bit 0. A check of the leading fields alone would let them
    // through.
    const struct {
        uint32_t word;
        bool allowed;
        const char *what;
    } cases[] = {
        {0x401A7000u, true, "mfc0 k0, EPC"},
        {0x40806000u, true, "mtc0 zero, SR"},
        {0x408D6800u, true, "mtc0 t5, CAUSE"},
        {0x42000010u, true, "rfe"},
        {0x42000018u, false, "eret"},
        {0x42000020u, false, "wait"},
        {0x42000001u, false, "tlbr"},
        {0x42000002u, false, "tlbwi"},
        {0x42000008u, false, "tlbp"},
        {0x42000011u, false, "rfe with a stray funct bit"},
        {0x401A7001u, false, "mfc0 with a select field"},
        {0x40A06000u, false, "mtc0 form with rs 5"},
        {0x40406000u, false, "cfc0"},
        {0x41000000u, false, "bc0f"},
        {0x4A000006u, true, "cop2 command (GTE)"},
        {0x48020000u, true, "mfc2"},
        {0x00851021u, true, "addu"},
        {0x0000000Cu, true, "syscall"},
        {0x00000034u, false, "teq"},
        {0x7C000000u, false, "special3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_mips1(c.word), c.allowed);
    }
}
