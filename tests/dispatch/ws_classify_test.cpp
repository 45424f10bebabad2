// The backdrop-column classifier on hand-made windows, and the per-PC
// caches that recompute when the instruction word changes.
#include "dispatch/ws_classify.h"

#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace mips;

// Builds short runs of MIPS instructions and checks how the classifier labels the address copy and
// the offset add near their end. column_code() supplies the words. The first two tests hand them
// over as an array, while the cache test writes them to guest RAM, asks by PC and counts scans to
// tell a cached answer from a fresh one.
constexpr uint32_t H = 8, L = 9, Q = 10, HI_REG = 11, C = 12, V = 13;

/* The game's column arithmetic: x / 10 by the 0x66666667 multiply, then an
** address copy and an offset of m. */
std::vector<uint32_t> column_code(int16_t m, bool swapped = false, bool branch = false)
{
    std::vector<uint32_t> w = {NOP, lui(H, 0x6666), ori(H, H, 0x6667), lhu(L, 4, 374), NOP,
                               swapped ? mult(L, H) : mult(H, L)};
    if (branch)
        w.push_back(beq(0, 0, 2));
    // With a loaded halfword of 320 the product's high word is 128, and the shift by 5 leaves 4.
    // The uint16_t cast keeps a negative m inside the immediate field: -24 is encoded as 0xFFE8.
    w.insert(w.end(), {mfhi(HI_REG), NOP, sra(Q, HI_REG, 5), addu(C, Q, 0), addiu(V, C, (uint32_t)(uint16_t)m), NOP});
    return w;
}

TEST(WsBackdropKind, RecognisesTheColumnArithmetic)
{
    struct Case {
        const char *name;
        int16_t m;
        bool swapped, branch;
        int addr_kind, off_kind;
    } cases[] = {
        {"positive offset", 40, false, false, 1, 2},
        {"negative offset", -24, false, false, 2, 1},
        {"operands swapped", 40, true, false, 1, 2},
        {"branch before the shift", 40, false, true, 0, 0},
        {"zero offset", 0, false, false, 0, 0},
    };
    const uint32_t base = 0x1000;
    for (const Case &c : cases) {
        std::vector<uint32_t> w = column_code(c.m, c.swapped, c.branch);
        // Counting from the end allows for the optional branch: in 12 words the copy is word 9 at
        // 0x1024 and the add word 10 at 0x1028, and with the branch both move up by 4.
        const uint32_t addr = base + 4u * (uint32_t)(w.size() - 3), off = base + 4u * (uint32_t)(w.size() - 2);
        // Starting at -1 shows that the classifier itself stores the 0 expected when nothing is
        // recognised.
        int16_t mag = -1;
        EXPECT_EQ(psx_ws_backdrop_kind_at(w.data(), (uint32_t)w.size(), base, addr, &mag), c.addr_kind) << c.name;
        EXPECT_EQ(psx_ws_backdrop_kind_at(w.data(), (uint32_t)w.size(), base, off, &mag), c.off_kind) << c.name;
        EXPECT_EQ(mag, c.off_kind ? (c.m < 0 ? -c.m : c.m) : 0) << c.name;
    }
}

TEST(WsBackdropKind, MissingSetupWordsFail)
{
    std::vector<uint32_t> w = column_code(40);
    // The constant becomes 0x66666668, so the rest of the sequence is intact but must not match.
    w[2] = ori(H, H, 0x6668);
    int16_t mag = 0;
    EXPECT_EQ(psx_ws_backdrop_kind_at(w.data(), (uint32_t)w.size(), 0, 4u * (uint32_t)(w.size() - 2), &mag), 0);
    EXPECT_EQ(psx_ws_backdrop_kind_at(nullptr, 0, 0, 0, &mag), 0);
}

TEST(WsBackdropCache, RewritingTheWordReclassifies)
{
    const uint32_t at = 0x80070000u;
    std::vector<uint32_t> w = column_code(40);
    for (size_t i = 0; i < w.size(); i++)
        psx_write_word(at + 4u * (uint32_t)i, w[i]);
    const uint32_t off_pc = at + 4u * (uint32_t)(w.size() - 2);
    int16_t mag = 0;
    const uint64_t scans = ws_classify_scans();
    EXPECT_EQ(ws_backdrop_kind(off_pc, &mag), 2);
    EXPECT_EQ(mag, 40);
    EXPECT_EQ(ws_backdrop_kind(off_pc, &mag), 2);
    EXPECT_EQ(ws_classify_scans(), scans + 1) << "the second answer comes from the cache";

    // Only the add changes. The same PC must now give kind 1 with magnitude 8, at the cost of
    // exactly one more scan.
    psx_write_word(off_pc, addiu(V, C, (uint32_t)(uint16_t)-8));
    EXPECT_EQ(ws_backdrop_kind(off_pc, &mag), 1);
    EXPECT_EQ(mag, 8);
    EXPECT_EQ(ws_classify_scans(), scans + 2);

    // Without widescreen cull immediates nothing is a cull site; a window at
    // the bottom of RAM is shorter but still scanned.
    EXPECT_EQ(ws_cull_site(0x80000010u), 0);
    EXPECT_EQ(ws_bltz_cull_site(0x80000010u), 0);
    // Clears the window so that its code is not left in guest RAM for later tests.
    for (size_t i = 0; i < w.size(); i++)
        psx_write_word(at + 4u * (uint32_t)i, 0);
}

} // namespace
