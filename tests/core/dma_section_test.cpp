// dma_section_test.cpp: the DMA savestate section: layout, a walk saved in
// the middle and resumed, and refusals that leave the live controller alone.
#include "dma_fixture.h"

#include "core/cycles.h"

#include <vector>

using namespace dmatest;

namespace {

std::vector<uint8_t> save()
{
    std::vector<uint8_t> buf(dma_snapshot_bytes());
    dma_snapshot_write(buf.data());
    return buf;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

void put_le32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A list of three nodes: 2 payload words, an empty node, 3 payload words.
void build_list()
{
    set_ram_word(0x100, 0x02000200u);
    set_ram_word(0x104, 0x1);
    set_ram_word(0x108, 0x2);
    set_ram_word(0x200, 0x00000300u);
    set_ram_word(0x300, 0x03FFFFFFu);
    set_ram_word(0x304, 0x3);
    set_ram_word(0x308, 0x4);
    set_ram_word(0x30C, 0x5);
}

void start_walk()
{
    dma_write(DPCR, 0x07654321u | 0x800u);
    dma_write(DICR, 0x00840000u);
    dma_write(madr(2), 0x80000100u);
    dma_write(chcr(2), START | SYNC_LIST | TO_DEVICE);
}

uint32_t cycles_until_done()
{
    uint32_t n = 0;
    while ((dma_read(chcr(2)) & START) && n < 1000) {
        dma_advance(1);
        n++;
    }
    return n;
}

TEST_F(DmaTest, SectionIsTwoHundredFiftyThreeBytesInTheStatedLayout)
{
    EXPECT_EQ(dma_snapshot_bytes(), 253u);
    dma_write(madr(1), 0x11111111u);
    dma_write(bcr(6), 0x00000666u);
    dma_write(DPCR, 0x0000F800u);
    dma_write(DICR, 0x00840000u);
    dma_write(madr(4), 0x80002000u);
    dma_write(bcr(4), 3u);
    dma_write(DPCR, 0x0008F800u);
    dma_write(chcr(4), START | TO_DEVICE); // delayed completion: 3 words, 144 cycles
    build_list();
    dma_write(madr(2), 0x80000100u);
    dma_write(chcr(2), START | SYNC_LIST | TO_DEVICE);
    dma_advance(2); // header of node 1 and its first word

    std::vector<uint8_t> b = save();
    EXPECT_EQ(le32(b, 12 * 1), 0x11111111u);
    EXPECT_EQ(le32(b, 12 * 6 + 4), 0x00000666u);
    EXPECT_EQ(le32(b, 84), 0x0008F800u);
    EXPECT_EQ(le32(b, 88), 0x00840000u);
    EXPECT_EQ(b[146], 1) << "walker active";
    EXPECT_EQ(b[147], 3) << "sending payload";
    EXPECT_EQ(le32(b, 150), 0x100u) << "start address";
    EXPECT_EQ(le32(b, 162), 2u) << "node words";
    EXPECT_EQ(le32(b, 166), 1u) << "words sent";
    EXPECT_EQ(le32(b, 178), DMA_GPU_LL_NODE_LIMIT);
    EXPECT_EQ(le32(b, 186), 0xFFFFFFFFu) << "rank -1: no empty node yet";
    EXPECT_EQ(b[190 + 9 * 4], 1) << "channel 4 pending";
    EXPECT_EQ(le32(b, 190 + 9 * 4 + 1), 3u);
    EXPECT_EQ(le32(b, 190 + 9 * 4 + 5), 142u);
}

TEST_F(DmaTest, SectionSavedInTheMiddleOfAWalkResumesAtTheSameNodeAndWord)
{
    build_list();
    start_walk();
    dma_advance(5); // node 1 done (3 cycles), empty node (1), header of node 3 (1)
    std::vector<uint8_t> mid = save();
    EXPECT_EQ(le32(mid, 154), 0x300u) << "node address";
    EXPECT_EQ(le32(mid, 162), 3u) << "node words";
    EXPECT_EQ(le32(mid, 166), 0u) << "words sent";
    EXPECT_EQ(le32(mid, 170), 1u) << "wait";
    EXPECT_EQ(le32(mid, 186), 0u) << "rank after one empty node";
    uint32_t rest = cycles_until_done();
    EXPECT_EQ(rest, 3u);

    dma_init(); // a different live state, as after a reset
    ASSERT_EQ(dma_snapshot_read(mid.data(), uint32_t(mid.size())), 1);
    EXPECT_EQ(save(), mid) << "node, word, wait and rank as saved";

    i_stat = 0;
    EXPECT_EQ(cycles_until_done(), rest);
    EXPECT_EQ(dma_read(madr(2)), 0x00FFFFFFu);
    EXPECT_EQ(dma_read(DICR) & 0x04000000u, 0x04000000u);
    EXPECT_EQ(i_stat & (1u << 3), 1u << 3);
}

TEST_F(DmaTest, RefusedSectionsLeaveTheLiveControllerUntouched)
{
    build_list();
    start_walk();
    dma_advance(2);
    std::vector<uint8_t> live = save();

    std::vector<uint8_t> good(live);
    put_le32(good, 84, 0x12345678u); // would change DPCR if taken

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        uint32_t length;
    };
    std::vector<Case> cases;
    cases.push_back({"one byte short", good, 252});
    std::vector<uint8_t> longer(good);
    longer.push_back(0);
    cases.push_back({"one byte long", longer, 254});
    std::vector<uint8_t> bad_state(good);
    bad_state[147] = 4;
    cases.push_back({"walker state 4", bad_state, 253});
    std::vector<uint8_t> bad_sent(good);
    put_le32(bad_sent, 166, le32(good, 162) + 1);
    cases.push_back({"more words sent than the node holds", bad_sent, 253});
    // The streams' records: MDEC input at 92, CD-ROM at 128 (active, started,
    // total words, words left, credit, destination). A live transfer never
    // has more left than it began with, nor begins longer than RAM (the
    // controller halts first); past that, one advance moved billions of words.
    std::vector<uint8_t> more_left(good);
    more_left[92] = 1;
    put_le32(more_left, 94, 16);
    put_le32(more_left, 98, 17);
    cases.push_back({"MDEC input with more words left than it began with", more_left, 253});
    std::vector<uint8_t> too_long(good);
    too_long[128] = 1;
    put_le32(too_long, 130, 0x80001u);
    put_le32(too_long, 134, 0x80001u);
    cases.push_back({"CD-ROM stream longer than RAM", too_long, 253});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dma_snapshot_read(c.bytes.data(), c.length), 0);
        EXPECT_EQ(save(), live);
    }
    EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
    EXPECT_EQ(save(), live);

    // The untouched walk still finishes normally.
    EXPECT_EQ(cycles_until_done(), 6u);
    EXPECT_EQ(dma_read(madr(2)), 0x00FFFFFFu);
}

TEST_F(DmaTest, SectionRoundTripRestoresStreamsAndDelayedCompletions)
{
    dma_write(DPCR, 0x0FFFFFFFu);
    dma_write(madr(1), 0x80040000u);
    dma_write(bcr(1), 0x00040020u);
    dma_write(chcr(1), START | SYNC_BLOCK);
    dma_write(madr(4), 0x80002000u);
    dma_write(bcr(4), 2u);
    dma_write(chcr(4), START | TO_DEVICE);
    std::vector<uint8_t> snap = save();
    EXPECT_EQ(snap[110], 1) << "MDEC output record active";
    EXPECT_EQ(le32(snap, 112), 0x80u) << "32 x 4 words";

    dma_init();
    ASSERT_EQ(dma_snapshot_read(snap.data(), 253), 1);
    EXPECT_EQ(save(), snap);
    EXPECT_EQ(dma_cycles_to_internal_event(), 96u);
}

} // namespace
