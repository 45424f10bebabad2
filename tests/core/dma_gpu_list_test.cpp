// dma_gpu_list_test.cpp: the timed linked-list walker on its own (with a
// recording callback table) and channel 2 driving it through the registers.
#include "dma_fixture.h"

#include "core/cycles.h"

#include <vector>

using namespace dmatest;

namespace {

// What the walker did, cycle by cycle.
struct Recorder {
    // Set by walk_by_cycles. A test that calls dma_gpu_ll_advance directly leaves it at 0, so the
    // recorded cycle lists then hold no timing.
    uint32_t cycle = 0;
    std::vector<uint32_t> headers;             // node addresses read as headers
    std::vector<uint32_t> header_cycles;
    std::vector<uint32_t> words;               // emitted payload words
    std::vector<uint32_t> word_cycles;
    int completions = 0;
    // Stays -1 until the completion callback runs, which tells "never completed" from a completion
    // with 0.
    int aborted = -1;
    bool cancel_on_first_word = false;
    // Must point at the running walker when cancel_on_first_word is set, because rec_emit passes
    // it to the cancel call.
    GpuListWalker *walker = nullptr;
};

uint32_t rec_read(void *, uint32_t address) { return ram_word(address); }
uint32_t rec_resolve(void *, uint32_t address) { return address & 0x1FFFFCu; }
void rec_header(void *ctx, uint32_t address, uint32_t)
{
    auto *r = static_cast<Recorder *>(ctx);
    r->headers.push_back(address);
    r->header_cycles.push_back(r->cycle);
}
void rec_emit(void *ctx, uint32_t, uint32_t word)
{
    auto *r = static_cast<Recorder *>(ctx);
    r->words.push_back(word);
    r->word_cycles.push_back(r->cycle);
    // The cancel comes from inside the walker's own emit call, so the walker has to notice it on
    // return, before sending another word.
    if (r->cancel_on_first_word)
        dma_gpu_ll_cancel(r->walker);
}
void rec_complete(void *ctx, int aborted)
{
    auto *r = static_cast<Recorder *>(ctx);
    r->completions++;
    r->aborted = aborted;
}

// The fourth slot is null, so walks using this table also show that the walker runs without that
// callback.
const GpuListOps k_rec_ops = {rec_resolve, rec_read, rec_header, nullptr, rec_emit, rec_complete};

// Runs the walk one cycle at a time; Recorder::cycle is the cycle number.
void walk_by_cycles(GpuListWalker &w, Recorder &rec, uint32_t max_cycles)
{
    // Counting starts at 1, so an event in the first advance is recorded as cycle 1. The loop ends
    // when the walker goes inactive, and max_cycles bounds a walk that never does. Each pass also
    // expects the next event to be exactly one cycle away.
    for (rec.cycle = 1; rec.cycle <= max_cycles && w.active; rec.cycle++) {
        EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
        dma_gpu_ll_advance(&w, 1, &k_rec_ops, &rec);
    }
}

TEST_F(DmaTest, WalkerReadsAnEndOnlyListOneCycleAfterItsStart)
{
    // A node header holds the payload word count in its top byte and the next node's address in
    // the low 24 bits. Here the count is 0 and the address is the end marker 0xFFFFFF.
    set_ram_word(0x100, 0x00FFFFFFu);
    GpuListWalker w;
    Recorder rec;
    dma_gpu_ll_start(&w, 0x100, 16);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
    walk_by_cycles(w, rec, 10);
    EXPECT_EQ(rec.header_cycles, std::vector<uint32_t>({1}));
    EXPECT_EQ(rec.completions, 1);
    EXPECT_EQ(rec.aborted, 0);
    // An inactive walker reports the largest 32-bit value, meaning no event is due.
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 0xFFFFFFFFu);
}

TEST_F(DmaTest, WalkerSendsPayloadWordsOnConsecutiveCyclesAfterTheHeader)
{
    set_ram_word(0x100, 0x03000200u); // three words, next node at 0x200
    set_ram_word(0x104, 0x11);
    set_ram_word(0x108, 0x22);
    set_ram_word(0x10C, 0x33);
    set_ram_word(0x200, 0x00FFFFFFu);
    GpuListWalker w;
    Recorder rec;
    dma_gpu_ll_start(&w, 0x100, 16);
    walk_by_cycles(w, rec, 20);
    EXPECT_EQ(rec.words, std::vector<uint32_t>({0x11, 0x22, 0x33}));
    // A header costs one cycle and each payload word one more. The first node takes cycles 1 to 4,
    // so the second header falls on cycle 5.
    EXPECT_EQ(rec.header_cycles, std::vector<uint32_t>({1, 5}));
    EXPECT_EQ(rec.word_cycles, std::vector<uint32_t>({2, 3, 4}));
    // Steps count headers and payload words together: 2 + 3 = 5.
    EXPECT_EQ(w.steps, 5u);
    EXPECT_EQ(w.nodes, 2u);
}

TEST_F(DmaTest, WalkerGivesTheSameResultForOneLargeAdvanceAsForSingleCycles)
{
    set_ram_word(0x100, 0x02000300u);
    set_ram_word(0x104, 0xA);
    set_ram_word(0x108, 0xB);
    set_ram_word(0x300, 0x00000400u); // empty node
    set_ram_word(0x400, 0x01FFFFFFu);
    set_ram_word(0x404, 0xC);
    GpuListWalker w;
    Recorder rec;
    dma_gpu_ll_start(&w, 0x100, 16);
    dma_gpu_ll_advance(&w, 6, &k_rec_ops, &rec); // 3 + 1 + 2 = 6 cycles
    EXPECT_EQ(rec.words, std::vector<uint32_t>({0xA, 0xB, 0xC}));
    EXPECT_EQ(rec.completions, 1);
    // Rank starts at -1 and goes up by one for an empty node, so the single empty node at 0x300
    // brings it to 0.
    EXPECT_EQ(w.rank, 0) << "one empty node seen";

    GpuListWalker w2;
    Recorder rec2;
    dma_gpu_ll_start(&w2, 0x100, 16);
    // Five cycles cover the first node (3), the empty node (1) and the header at 0x400 (1). The
    // word 0xC is still owed, so no completion is reported.
    dma_gpu_ll_advance(&w2, 5, &k_rec_ops, &rec2);
    EXPECT_EQ(rec2.completions, 0) << "one cycle short";
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w2), 1u);
}

TEST_F(DmaTest, WalkerStopsWhenACallbackCancelsIt)
{
    // The header promises three words. With 100 cycles on offer, only the cancel can explain a
    // walk that stops after one.
    set_ram_word(0x100, 0x03FFFFFFu);
    GpuListWalker w;
    Recorder rec;
    rec.cancel_on_first_word = true;
    rec.walker = &w;
    dma_gpu_ll_start(&w, 0x100, 16);
    dma_gpu_ll_advance(&w, 100, &k_rec_ops, &rec);
    EXPECT_EQ(rec.words.size(), 1u);
    // A cancelled walk goes inactive without calling the completion callback, unlike a finished
    // one.
    EXPECT_EQ(rec.completions, 0);
    EXPECT_EQ(w.active, 0u);
}

TEST_F(DmaTest, WalkerIgnoresCallsWithoutOpsCyclesOrAReadSlot)
{
    GpuListWalker w;
    dma_gpu_ll_start(&w, 0x100, 16);
    GpuListOps no_read = k_rec_ops;
    no_read.read_word = nullptr;
    dma_gpu_ll_advance(&w, 5, nullptr, nullptr);
    dma_gpu_ll_advance(&w, 5, &no_read, nullptr);
    // A null context is fine here because none of these three calls gets as far as a callback.
    dma_gpu_ll_advance(&w, 0, &k_rec_ops, nullptr);
    // The start leaves a wait of one cycle and no nodes read. Finding both unchanged shows that
    // the ignored calls consumed nothing.
    EXPECT_EQ(w.wait_cycles, 1u);
    EXPECT_EQ(w.nodes, 0u);
}

// ---- Channel 2 ------------------------------------------------------------

void enable_gpu_channel(uint32_t dicr)
{
    // DPCR has four bits per channel, the highest of which enables it. For channel 2 that is bit 4
    // * 2 + 3 = 11, or 0x800.
    dma_write(DPCR, 0x07654321u | 0x800u);
    dma_write(DICR, dicr);
}

// CHCR is written last because its start bit begins the walk, which takes its address from MADR.
// BCR can be 0, since each node's header carries its own word count.
void start_list(uint32_t address)
{
    dma_write(madr(2), address);
    dma_write(bcr(2), 0);
    dma_write(chcr(2), START | SYNC_LIST | TO_DEVICE);
}

// Clears a 4-entry ordering table at 0x10004-0x10010 with channel 6 and
// hooks a flat-triangle packet at 0x20000 between entries 0x1000C and
// 0x10008, as a game does; returns the packet.
std::vector<uint32_t> build_ordering_table_with_triangle()
{
    // The OR keeps channel 2 enabled while adding channel 6, whose enable is bit 27.
    dma_write(DPCR, dma_read(DPCR) | 0x08000000u);
    dma_write(madr(6), 0x80010010u);
    dma_write(bcr(6), 4);
    // Bit 1 makes the channel step backwards from 0x10010. Each entry links to the one 4 bytes
    // below it, and the last, 0x10004, gets the end marker. The table is read back without
    // advancing any cycles, so the clear has to finish within this write.
    dma_write(chcr(6), START | 0x10000002u);
    EXPECT_EQ(ram_word(0x10004), 0x00FFFFFFu);

    // The packet's header takes over the link held by entry 0x1000C, giving 0x04010008: four
    // words, then on to 0x10008. It must be read before that entry is overwritten below, or the
    // rest of the table would drop out of the list.
    std::vector<uint32_t> packet = {0x04000000u | ram_word(0x1000C), 0x2000FF00u, 0x00100010u,
                                    0x00100080u, 0x00800010u};
    for (uint32_t i = 0; i < packet.size(); i++)
        set_ram_word(0x20000 + 4 * i, packet[i]);
    set_ram_word(0x1000C, 0x00020000u);
    return packet;
}

// The whole guest sequence through the registers: clear the ordering table,
// hook the packet in, walk it with channel 2 in linked-list mode and poll
// CHCR 2 until the walk is done.
TEST_F(DmaTest, GuestListSequenceCompletesChannelTwoWithItsInterrupt)
{
    enable_gpu_channel(0x00840000u); // channel 2 interrupt, master enable
    std::vector<uint32_t> packet = build_ordering_table_with_triangle();

    start_list(0x80010010u);
    uint32_t cycles = 0;
    // The limit of 100 turns a walk that never ends into a failed cycle count instead of a hang.
    while ((dma_read(chcr(2)) & START) && cycles < 100) {
        dma_advance(1);
        cycles++;
    }
    // Headers 0x10010, 0x1000C, 0x20000 (+ 4 words), 0x10008, 0x10004.
    EXPECT_EQ(cycles, 9u);
    EXPECT_EQ(dma_read(madr(2)), 0x00FFFFFFu);
    // Bit 31 is the master flag, raised because channel 2's flag and enable bits and the master
    // enable are all set.
    EXPECT_EQ(dma_read(DICR) & 0x84000000u, 0x84000000u) << "flag bit 26 and master flag";
    EXPECT_EQ(i_stat & (1u << 3), 1u << 3);

    GpuOtStats st;
    ASSERT_EQ(dma_debug_get_gpu_ot_stats(&st), &st);
    EXPECT_EQ(st.walks_started, 1u);
    EXPECT_EQ(st.walks_completed, 1u);
    EXPECT_EQ(st.last_nodes, 5u);
    EXPECT_EQ(st.last_steps, 9u);
    // CHCR is polled before each advance: nine reads see the walk busy and a tenth sees it
    // finished.
    EXPECT_EQ(st.chcr2_reads, 10u);
    EXPECT_EQ(st.chcr2_reads_in_walk, 9u);
    EXPECT_EQ(dma_debug_get_gpu_ot_stats(nullptr), nullptr);

    // The words the channel fed to GP0 are the packet's, in order.
    GpuListWalker w;
    Recorder rec;
    // A separate walker goes over the same RAM. The channel only reads the list, so it is still
    // intact after the first walk.
    dma_gpu_ll_start(&w, 0x10010, DMA_GPU_LL_NODE_LIMIT);
    dma_gpu_ll_advance(&w, 100, &k_rec_ops, &rec);
    // The comparison skips the packet's first word, because headers steer the walk and are not
    // emitted.
    EXPECT_EQ(rec.words, std::vector<uint32_t>(packet.begin() + 1, packet.end()));
}

// The same sequence as guest code issues it: every register and RAM access
// through the bus, guest time passing between polls, and the bus syncing the
// devices before each register read.
TEST_F(DmaTest, GuestSequenceThroughTheBusSeesTheWalkEndOnTime)
{
    const uint32_t io = 0xA0000000u; // KSEG1 view of the registers
    // Register reads sync the devices to the guest cycle count. The count is reset and the devices
    // are brought level with it first, so cycles from an earlier test do not end up in this walk.
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    psx_write_word(io | DPCR, 0x07654321u | 0x08000800u);
    psx_write_word(io | DICR, 0x00840000u);
    psx_write_word(io | madr(6), 0x80010010u);
    psx_write_word(io | bcr(6), 4);
    psx_write_word(io | chcr(6), START | 0x10000002u);
    EXPECT_EQ(psx_read_word(0x80010010u), 0x0001000Cu);
    EXPECT_EQ(psx_read_word(0x80010004u), 0x00FFFFFFu);

    const uint32_t packet[] = {0x04000000u | psx_read_word(0x8001000Cu), 0x2000FF00u, 0x00100010u,
                               0x00100080u, 0x00800010u};
    for (uint32_t i = 0; i < 5; i++)
        psx_write_word(0x80020000u + 4 * i, packet[i]);
    psx_write_word(0x8001000Cu, 0x00020000u);

    psx_write_word(io | madr(2), 0x80010010u);
    psx_write_word(io | bcr(2), 0);
    // The lower half, 0x0401, sets only mode and direction, so no walk begins yet. The upper half,
    // 0x0100, then carries the start bit.
    psx_write_half(io | chcr(2), SYNC_LIST | TO_DEVICE);
    psx_write_half(io | (chcr(2) + 2), START >> 16); // the start bit lands with the upper half
    uint64_t start = psx_cycle_count;
    int polls = 0;
    for (;;) {
        // Adding to the counter alone moves no device. The CHCR read below makes the bus catch up
        // by these four cycles.
        psx_cycle_count += 4;
        polls++;
        if (!(psx_read_word(io | chcr(2)) & START) || polls > 100)
            break;
    }
    EXPECT_EQ(polls, 3) << "9 cycles of walk: busy at 4 and 8, done at 12";
    EXPECT_EQ(psx_cycle_count - start, 12u);
    EXPECT_EQ(psx_read_word(io | madr(2)), 0x00FFFFFFu);
    EXPECT_EQ(psx_read_word(io | DICR) & 0x84000000u, 0x84000000u);
    // 0x1F801070 is the interrupt status register, and bit 3 is the DMA interrupt.
    EXPECT_EQ(psx_read_word(io | 0x1F801070u) & (1u << 3), 1u << 3);
    GpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.last_cycles, 9u) << "the service steps the walk cycle by cycle";
}

TEST_F(DmaTest, ChannelTwoWalkRunsOnlyAsTheDeviceServiceHandsItCycles)
{
    enable_gpu_channel(0);
    set_ram_word(0x100, 0x00FFFFFFu);
    start_list(0x80000100u);
    // Starting the channel reads nothing by itself: it stays busy until it is handed the one cycle
    // the header needs.
    EXPECT_NE(dma_read(chcr(2)) & START, 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_EQ(dma_read(chcr(2)) & START, 0u);
    EXPECT_EQ(dma_read(madr(2)), 0x00FFFFFFu);
    EXPECT_EQ(i_stat & (1u << 3), 0u) << "channel interrupt not enabled";
}

TEST_F(DmaTest, CancellingChannelTwoStopsTheWalkWithoutAnInterrupt)
{
    enable_gpu_channel(0x00840000u);
    set_ram_word(0x100, 0x00000100u); // a list that loops on itself
    start_list(0x80000100u);
    dma_advance(10);
    // Writing CHCR without the start bit is what cancels a running walk.
    dma_write(chcr(2), SYNC_LIST | TO_DEVICE);
    EXPECT_EQ(dma_cycles_to_internal_event(), PSX_NO_EVENT);
    dma_advance(10);
    // MADR is not updated during the walk, so it still holds the value as written, including the
    // 0x80 prefix.
    EXPECT_EQ(dma_read(madr(2)), 0x80000100u) << "MADR unchanged";
    EXPECT_EQ(dma_read(DICR) & 0x04000000u, 0u);
    EXPECT_EQ(i_stat & (1u << 3), 0u);
    GpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.walks_cancelled, 1u);
    EXPECT_EQ(st.cancel_count, 1u);
    // A self-linked empty node costs one cycle per visit, so ten cycles give ten nodes.
    EXPECT_EQ(st.cancels[0].nodes, 10u);
}

TEST_F(DmaTest, ListThatLoopsBackOnItselfAbortsAtTheNodeLimitAndCompletes)
{
    enable_gpu_channel(0x00840000u);
    set_ram_word(0x100, 0x00000100u);
    start_list(0x80000100u);
    // Each header here takes one cycle, so this reads exactly as many nodes as the limit allows.
    // The next one exceeds it and aborts the walk.
    dma_advance(DMA_GPU_LL_NODE_LIMIT);
    EXPECT_NE(dma_read(chcr(2)) & START, 0u) << "262,144 headers read, not yet over the limit";
    dma_advance(1);
    EXPECT_EQ(dma_read(chcr(2)) & START, 0u);
    // The address comes back without its 0x80 prefix, which shows that the abort wrote MADR,
    // whereas a cancel leaves it alone.
    EXPECT_EQ(dma_read(madr(2)), 0x100u) << "MADR at the node where the walk stopped";
    // An aborted walk still raises the channel's interrupt, so a guest waiting for it is not left
    // hanging.
    EXPECT_EQ(i_stat & (1u << 3), 1u << 3);
}

TEST_F(DmaTest, StartWhileAWalkRunsIsCountedAndDoesNotRestartIt)
{
    enable_gpu_channel(0);
    set_ram_word(0x100, 0x00000100u);
    start_list(0x80000100u);
    dma_advance(5);
    // The list loops, so the walk is certain to be running still when this second start arrives.
    start_list(0x80000100u);
    GpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.walks_started, 1u);
    EXPECT_EQ(st.starts_ignored, 1u);
    DmaDebugState ds;
    dma_debug_get_state(&ds);
    EXPECT_EQ(ds.channels[2].busy, 1u);
}

TEST_F(DmaTest, WalkWaitsWhileChannelTwoIsDisabledInDpcr)
{
    enable_gpu_channel(0);
    set_ram_word(0x100, 0x00FFFFFFu);
    start_list(0x80000100u);
    dma_write(DPCR, 0x07654321u); // channel 2 disabled again
    EXPECT_EQ(dma_cycles_to_internal_event(), PSX_NO_EVENT);
    // A disabled channel keeps its start bit and its place in the list but makes no progress,
    // however many cycles pass.
    dma_advance(50);
    EXPECT_NE(dma_read(chcr(2)) & START, 0u);
    dma_write(DPCR, 0x07654321u | 0x800u);
    // Enabling the channel is enough to carry on, with no new CHCR write. The one header still
    // needs its single cycle.
    dma_advance(1);
    EXPECT_EQ(dma_read(chcr(2)) & START, 0u);
}

} // namespace
