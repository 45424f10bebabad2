/* Tests of the MDEC's registers, its DMA word paths (alone and through the
** DMA controller), its savestate section and the movie queries. */
#include "mdec_harness.h"

#include "core/dma.h"
#include "core/memory.h"

#include <cstring>

using namespace mdec_harness;

namespace {

// Drives the decoder through its registers, the block word calls and the DMA controller, and
// checks that all of them feed one command stream. A command word announces how many data words
// follow; the last of them completes the decode, and the output must be drained before more input
// is taken. The savestate tests stop at points along this path, restore the section and expect the
// same bytes to come out. Both tables are uploaded before each test, since the decodes depend on
// them.
class MdecPorts : public MdecTest {
protected:
    void SetUp() override
    {
        // The base class initialises the decoder and must run first, because the uploads are
        // themselves command words written to it.
        MdecTest::SetUp();
        upload_quant(8, 8);
        upload_transform(dc_table());
    }

    /* A monochrome decode of `blocks` DC-only blocks (one word each). */
    static std::vector<uint32_t> mono_words(uint32_t blocks)
    {
        std::vector<uint32_t> w = {decode_cmd(1, blocks, true)};
        // The coefficients run from -100 to 99 and then repeat, so neighbouring blocks differ and
        // a lost or repeated word shows in the output.
        for (uint32_t i = 0; i < blocks; i++)
            w.push_back(first(0, static_cast<int>(i % 200) - 100) | (static_cast<uint32_t>(END) << 16));
        return w;
    }

    static std::vector<uint8_t> save()
    {
        // The size depends on what is queued or unread at this moment, so it is asked for anew at
        // each save.
        std::vector<uint8_t> b(mdec_snapshot_bytes());
        mdec_snapshot_write(b.data());
        return b;
    }
};

TEST_F(MdecPorts, ResetReadsAsIdleAndKeepsTheTables)
{
    decode(3, dc_macroblock(20, -30, 40));
    const std::vector<uint8_t> expect = read_output();
    decode(3, dc_macroblock(20, -30, 40));
    ASSERT_TRUE(mdec_dma_read_ready());
    control(0x80000000u);
    // The low half holds the missing words minus one, so with no command running it wraps to
    // 0xFFFF.
    EXPECT_EQ(status(), 0x8604FFFFu);
    EXPECT_FALSE(mdec_dma_read_ready()); /* unread output dropped */
    decode(3, dc_macroblock(20, -30, 40));
    EXPECT_EQ(read_output(), expect);    /* tables kept */

    control(0x60000000u); /* both enables, no reset */
    EXPECT_EQ(status() & 0x70000000u, 0x10000000u); /* wants input */
}

TEST_F(MdecPorts, StatusCountsTheMissingWords)
{
    // Bit 31 resets the decoder and bit 30 sets an enable in the same write.
    control(0x80000000u | 0x40000000u);
    const std::vector<uint32_t> w = mono_words(100);
    word(w[0]);
    struct Case {
        int sent;
        uint32_t low;
    };
    // The field reads one less than the words still missing: after 40 of 100 it is 100 - 40 - 1 =
    // 59.
    const Case cases[] = {{0, 99}, {40, 59}, {99, 0}};
    int sent = 0;
    for (const Case& c : cases) {
        // The index skips the command word at w[0], which was sent above and does not count as
        // data.
        while (sent < c.sent)
            word(w[1 + sent++]);
        uint32_t s = status();
        EXPECT_EQ(s & 0xFFFFu, c.low) << c.sent;
        EXPECT_EQ(s & 0xF0000000u, 0xB0000000u) << c.sent; /* no output, wants input, collecting */
        EXPECT_EQ(mdec_dma_write_ready(), 1);
    }
    // The last word starts the decode at once. No word is missing any more, and input is refused
    // while the output waits.
    word(w[100]);
    uint32_t s = status();
    EXPECT_EQ(s & 0xFFFFu, 0xFFFFu);
    EXPECT_EQ(s & 0xF0000000u, 0x40000000u); /* output pending, busy */
    EXPECT_EQ(mdec_dma_write_ready(), 0);
}

TEST_F(MdecPorts, OutputWordsAreLittleEndianAndOverreadsCount)
{
    decode(1, {first(0, 5), END}, true);
    ASSERT_EQ(state().out_len, 64u);
    EXPECT_EQ(mdec_read(DATA), 0x05050505u);
    uint32_t dst[20];
    // A block of 64 bytes is 16 words, and one is already read, so a request for 20 gets 15.
    EXPECT_EQ(mdec_dma_read_words(dst, 20), 15u);
    EXPECT_FALSE(mdec_dma_read_ready());
    EXPECT_EQ(mdec_read(DATA), 0u);
    MdecDebugState s = state();
    // 1 + 15 + 1: the read from the empty buffer returns 0 but still counts as a word read, and as
    // an overread too.
    EXPECT_EQ(s.out_words_read, 17u);
    EXPECT_EQ(s.out_overreads, 1u);
    EXPECT_EQ(s.out_len, 0u);
}

TEST_F(MdecPorts, BlockWordsStopWhileOutputIsPending)
{
    std::vector<uint32_t> w = mono_words(10);
    w.push_back(decode_cmd(1, 1));
    w.push_back(0);
    // The command and its 10 blocks are taken, 11 words in all. The decode then leaves output
    // pending, so the second command stays with the caller, who must offer it again after
    // draining.
    EXPECT_EQ(mdec_dma_write_words(w.data(), static_cast<uint32_t>(w.size())), 11u);
    EXPECT_EQ(state().units_done, 10u);
    EXPECT_EQ(mdec_dma_write_words(w.data() + 11, 2), 0u);
    read_output();
    EXPECT_EQ(mdec_dma_write_words(w.data() + 11, 2), 2u);
}

TEST_F(MdecPorts, DmaChannelsFeedAndDrainTheDecoder)
{
    /* The reference: the same command through the data port. */
    const std::vector<uint32_t> w = mono_words(64);
    for (uint32_t x : w)
        word(x);
    const std::vector<uint8_t> expect = read_output();
    ASSERT_EQ(expect.size(), 64u * 64u);

    dma_init();
    uint8_t* ram = memory_get_ram_ptr();
    std::memcpy(ram + 0x10000, w.data(), w.size() * 4);
    std::memset(ram + 0x20000, 0xAA, expect.size());
    dma_write(0x1F8010F0u, 0x0FFFFFFFu);               /* every channel enabled */
    // 0x80010000 is the guest's address for RAM offset 0x10000, where the words were copied.
    dma_write(0x1F801080u, 0x80010000u);                /* channel 0 from RAM */
    // 5 * 13 = 65 words, the command and its 64 blocks. The output is 64 * 64 = 4,096 bytes, or 32
    // * 32 words for channel 1.
    dma_write(0x1F801084u, (5u << 16) | 13u);           /* 5 blocks of 13 words */
    dma_write(0x1F801088u, 0x01000201u);
    dma_write(0x1F801090u, 0x80020000u);                /* channel 1 to RAM */
    dma_write(0x1F801094u, (32u << 16) | 32u);          /* 32 blocks of 32 words */
    dma_write(0x1F801098u, 0x01000200u);
    // Bit 24 stays set while the channel runs. The round limit turns a stalled transfer into a
    // failed check instead of an endless loop.
    for (int i = 0; i < 1000 && (dma_read(0x1F801098u) & 0x01000000u); i++)
        dma_advance(1024);
    EXPECT_EQ(dma_read(0x1F801088u) & 0x01000000u, 0u);
    EXPECT_EQ(dma_read(0x1F801098u) & 0x01000000u, 0u);
    EXPECT_EQ(0, std::memcmp(ram + 0x20000, expect.data(), expect.size()));
    EXPECT_EQ(state().dma_in_words, 65u);
    // TearDown only shuts down the MDEC and restores the cycle count, so the DMA controller and
    // the RAM used here are put back by hand.
    dma_init();
    std::memset(ram + 0x10000, 0, w.size() * 4);
    std::memset(ram + 0x20000, 0, expect.size());
}

TEST_F(MdecPorts, SaveLoadSaveIsIdenticalAndRefusesWhatItCannotHold)
{
    const std::vector<uint32_t> w = mono_words(100);
    // The command and 40 of its 100 data words, so the section is saved in the middle of
    // collecting.
    for (int i = 0; i < 41; i++)
        word(w[i]);
    const std::vector<uint8_t> mid = save();
    ASSERT_EQ(mid.size(), 340u + 2u * 80u); /* 40 words queued as 80 halfwords */
    ASSERT_EQ(mdec_snapshot_read(mid.data(), static_cast<uint32_t>(mid.size())), 1);
    EXPECT_EQ(save(), mid);

    auto put_u32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        bool is_byte;
        // Bytes removed from the end. The second case cuts all but 339 bytes, one short of the
        // 340-byte header.
        size_t length_cut;
    };
    // Each case breaks one rule of a valid section. The command needs 100 words, so 201 expected
    // halfwords are too many; 80 are queued, so expecting 60 contradicts them and claiming 81 runs
    // past the data.
    const Case cases[] = {
        {"version 2", 0, 2, false, 0},
        {"shorter than the header", 0, 1, false, mid.size() - 339},
        {"expected beyond what the command needs", 8, 201, false, 0},
        {"more queued than expected", 8, 60, false, 0},
        {"queued halfwords missing", 324, 81, false, 0},
        {"queued beyond the limit", 324, 4194305, false, 0},
        {"output missing", 328, 16, false, 0},
        {"read position past the output", 48, 4, false, 0},
        {"depth 4", 62, 4, true, 0},
        {"halfwords queued while idle", 64, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = mid;
        if (c.is_byte)
            bad[c.offset] = static_cast<uint8_t>(c.value);
        else
            put_u32(bad, c.offset, c.value);
        bad.resize(bad.size() - c.length_cut);
        EXPECT_EQ(mdec_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0);
        // A refused section must leave no trace, so everything has to be checked before any of it
        // replaces the running state.
        EXPECT_EQ(save(), mid);
    }
    EXPECT_EQ(mdec_snapshot_read(nullptr, 400), 0);
}

TEST_F(MdecPorts, StateSavedMidTransferCompletesTheDecode)
{
    for (uint32_t blocks : {100u, 1000u}) {
        SCOPED_TRACE(blocks);
        const std::vector<uint32_t> w = mono_words(blocks);
        for (uint32_t x : w)
            word(x);
        const std::vector<uint8_t> expect = read_output();

        for (int i = 0; i < 41; i++)
            word(w[i]);
        const std::vector<uint8_t> mid = save();

        /* A fresh decoder, as after a restart, takes the state and the rest. */
        mdec_shutdown();
        mdec_init();
        ASSERT_EQ(mdec_snapshot_read(mid.data(), static_cast<uint32_t>(mid.size())), 1);
        // 40 data words arrived before the save, so 100 blocks give 59 and 1,000 give 959.
        EXPECT_EQ(status() & 0xFFFFu, blocks - 40 - 1);
        std::vector<uint32_t> rest(w.begin() + 41, w.end());
        EXPECT_EQ(mdec_dma_write_words(rest.data(), static_cast<uint32_t>(rest.size())), rest.size());
        EXPECT_EQ(read_output(), expect);
    }
}

TEST_F(MdecPorts, PendingOutputTravelsInTheSection)
{
    decode(3, dc_macroblock(20, -30, 40));
    // One word is read before saving, so the read position must be restored along with the output.
    mdec_read(DATA);
    const std::vector<uint8_t> state_bytes = save();
    // All 512 output bytes, 16 * 16 pixels of 2 bytes, are stored, including the 4 already read.
    ASSERT_EQ(state_bytes.size(), 340u + 512u);
    const std::vector<uint8_t> rest = read_output();
    mdec_shutdown();
    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(state_bytes.data(), static_cast<uint32_t>(state_bytes.size())), 1);
    EXPECT_EQ(read_output(), rest);
}

TEST_F(MdecPorts, MovieDetectionFollowsColourDecodes)
{
    EXPECT_FALSE(mdec_recently_active(8));
    EXPECT_EQ(mdec_color_age_cycles(), -1);

    /* A state saved before any decode does not look like a movie. */
    std::vector<uint8_t> never = save();
    // If the missing decode were stored as a plain cycle number, this gap would turn it into an
    // age.
    psx_cycle_count += 5000000;
    ASSERT_EQ(mdec_snapshot_read(never.data(), static_cast<uint32_t>(never.size())), 1);
    EXPECT_FALSE(mdec_recently_active(0));
    EXPECT_EQ(mdec_color_age_cycles(), -1);

    decode(1, {first(0, 1), END}); /* monochrome does not count */
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    decode(2, dc_macroblock(0, 0, 0));
    read_output();
    EXPECT_EQ(mdec_color_age_cycles(), 0);
    // The limit is inclusive: at this age the query with 8 still says yes, and one cycle later it
    // says no.
    psx_cycle_count += 2878848;
    EXPECT_TRUE(mdec_recently_active(8));
    psx_cycle_count += 1;
    EXPECT_FALSE(mdec_recently_active(8));

    /* The age, not the cycle, is saved. */
    std::vector<uint8_t> aged = save();
    psx_cycle_count += 123456789;
    ASSERT_EQ(mdec_snapshot_read(aged.data(), static_cast<uint32_t>(aged.size())), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 2878849);
}

TEST_F(MdecPorts, DebugEventRingStaysEmpty)
{
    MdecDebugEvent ev[4];
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
    EXPECT_EQ(mdec_debug_copy_events(0, 100, ev, 4), 0u);
    EXPECT_EQ(mdec_debug_copy_events(0, 100, nullptr, 4), 0u);
    // Nothing is asserted for this call; it only has to return when given a null pointer.
    mdec_debug_get_state(nullptr);
}

/* Any section the restore accepts leaves a decoder that runs: random header
** changes never let the guest's next words or reads leave the buffers. */
TEST_F(MdecPorts, AcceptedMutatedSectionsKeepTheDecoderSound)
{
    const std::vector<uint32_t> w = mono_words(30);
    for (int i = 0; i < 11; i++)
        word(w[i]);
    const std::vector<uint8_t> good = save();
    // The fixed seed gives the same 300 mutations on every run, so a failure can be repeated.
    uint32_t x = 777;
    auto next = [&]() {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    int accepted = 0;
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 2; k++) {
            size_t at = next() % 68; /* the header words and flags */
            bad[at] = static_cast<uint8_t>(next());
        }
        if (!mdec_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())))
            continue;
        accepted++;
        status();
        std::vector<uint32_t> rest(w.begin() + 11, w.end());
        // The block call may stop early at pending output, so the same words are then sent one by
        // one through the port, which does not wait for the output to be drained.
        mdec_dma_write_words(rest.data(), static_cast<uint32_t>(rest.size()));
        for (uint32_t v : rest)
            word(v);
        read_output();
        // The unchanged section is loaded again, so no round inherits state from the one before.
        ASSERT_EQ(mdec_snapshot_read(good.data(), static_cast<uint32_t>(good.size())), 1);
    }
    // Without a minimum, a restore that refused everything would pass with the loop body never
    // tested.
    EXPECT_GT(accepted, 50);
}

} // namespace
