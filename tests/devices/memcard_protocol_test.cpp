// The memory-card protocol on the port: identify, read, write, FLAG, and
// the card interrupt workarounds.
#include <sys/stat.h>

#include "sio_fixture.h"

using namespace sio_test;

namespace {

// Plays the guest's side of the memory-card protocol, sending command bytes through the emulated
// serial port and checking each reply, the acknowledge after it and the card file. Every test
// starts with two freshly formatted cards in its own folder. The helpers build whole identify,
// read and write commands, while tests that need a command left open use select, xfer and deselect
// themselves. The later tests cover the interrupt workarounds, which depend on guest RAM words,
// the interrupt registers, the cycle counter and the game having started.
class Card : public SioFixture {
  protected:
    void SetUp() override
    {
        // The base set-up runs first, so the cards are bound in the state it leaves behind.
        SioFixture::SetUp();
        memcard_init(dir.path().c_str());
    }

    // Returns the reply bytes alone; index 1 is the FLAG byte that the write tests look at.
    static std::vector<uint8_t> identify(int port)
    {
        return rx_of(transfer(port, {0x81, 0x53, 0, 0, 0, 0, 0, 0}));
    }

    // The frame number goes out high byte first and zeros clock out the rest. In the 140 replies
    // the echoed number is at 8 and 9, the data at 10 to 137, the checksum at 138 and the end byte
    // at 139.
    static std::vector<Reply> read_frame(int port, uint16_t frame)
    {
        std::vector<uint8_t> bytes = {0x81, 0x52, 0x00, 0x00, uint8_t(frame >> 8), uint8_t(frame & 0xFF)};
        bytes.resize(140, 0x00);
        return transfer(port, bytes);
    }

    // Sends 6 header bytes, 128 data bytes, the checksum and 3 closing bytes, 138 in all. The
    // checksum is the XOR of both frame-number bytes and the data; a checksum_delta other than 0
    // spoils it on purpose. The end byte is the last reply.
    static std::vector<Reply> write_frame(int port, uint16_t frame, const std::vector<uint8_t> &data,
                                          int checksum_delta = 0)
    {
        uint8_t msb = uint8_t(frame >> 8), lsb = uint8_t(frame & 0xFF);
        uint8_t sum = msb ^ lsb;
        for (uint8_t b : data)
            sum ^= b;
        std::vector<uint8_t> bytes = {0x81, 0x57, 0x00, 0x00, msb, lsb};
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.push_back(uint8_t(sum + checksum_delta));
        bytes.insert(bytes.end(), {0x00, 0x00, 0x00});
        return transfer(port, bytes);
    }

    // The step of 7 is odd, so all 128 values differ and a shifted or repeated byte is caught.
    // Seed 3 gives 3, 10, 17 and so on.
    static std::vector<uint8_t> pattern(uint8_t seed)
    {
        std::vector<uint8_t> v(128);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = uint8_t(seed + i * 7);
        return v;
    }

    SioTempDir dir;
};

TEST_F(Card, FreshCardIdentifiesWithFlag08)
{
    std::vector<Reply> r = transfer(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    // The last four bytes are the card's geometry: 0x0400 = 1024 frames of 0x0080 = 128 bytes.
    EXPECT_EQ(rx_of(r), (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    // Each byte but the last is acknowledged; the missing acknowledge marks the end of the
    // command.
    for (size_t i = 0; i + 1 < r.size(); i++)
        EXPECT_TRUE(r[i].acked) << i;
    EXPECT_FALSE(r.back().acked);
}

TEST_F(Card, ReadsFramesWithChecksumAndEndByte)
{
    const struct {
        uint16_t frame;
        uint8_t first, last, checksum, end;
    } cases[] = {
        {0x0000, 0x4D, 0x0E, 0x00, 'G'},  // header frame: its bytes cancel out
        {0x0001, 0xA0, 0xA0, 0x01, 'G'},  // directory frame
        {0x0400, 0xFF, 0xFF, 0x04, 0xFF}, // past the card: 0xFF data, bad-frame end byte
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        std::vector<Reply> r = read_frame(0, c.frame);
        ASSERT_EQ(r.size(), 140u);
        EXPECT_EQ(r[6].rx, 0x5C);
        EXPECT_EQ(r[7].rx, 0x5D);
        EXPECT_EQ(r[8].rx, c.frame >> 8);
        EXPECT_EQ(r[9].rx, c.frame & 0xFF);
        EXPECT_EQ(r[10].rx, c.first);
        EXPECT_EQ(r[137].rx, c.last);
        // A frame that ends in its own checksum XORs to 0, which leaves the frame number: 0x00 ^
        // 0x01 = 0x01 for frame 1. For 0x0400 the 128 bytes of 0xFF cancel in pairs, leaving 0x04
        // ^ 0x00 = 0x04.
        EXPECT_EQ(r[138].rx, c.checksum);
        EXPECT_EQ(r[139].rx, c.end);
        EXPECT_FALSE(r[139].acked);
    }
    // The read past the card counts too, because it also ran to its end byte.
    EXPECT_EQ(sio_get_mc_read_done(), 3u);
}

TEST_F(Card, GoodWriteChangesExactlyItsFrameOnDiskAndLeavesNoTempFile)
{
    const std::string card1 = dir.file("card1.mcd");
    std::vector<uint8_t> before = read_file(card1);
    std::vector<uint8_t> data = pattern(3);
    std::vector<Reply> r = write_frame(0, 1, data);
    ASSERT_EQ(r.size(), 138u);
    EXPECT_EQ(r.back().rx, 'G');
    EXPECT_FALSE(r.back().acked);

    // No flush is called here: the write command itself must have put the frame on disk by the
    // time its last reply is in.
    std::vector<uint8_t> after = read_file(card1);
    ASSERT_EQ(after.size(), 131072u);
    for (size_t i = 0; i < after.size(); i++) {
        if (i >= 128 && i < 256)
            ASSERT_EQ(after[i], data[i - 128]) << i;
        else
            ASSERT_EQ(after[i], before[i]) << i;
    }
    // A temporary file left beside the cards would raise this count above 2.
    size_t entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 2u) << "only card1.mcd and card2.mcd";
    // Starts at 1 so that the check fails if the call stores nothing.
    int32_t dirty = 1;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 0);

    EXPECT_EQ(identify(0)[1], 0x00) << "FLAG after a write";
    EXPECT_EQ(identify(1)[1], 0x08) << "the other card keeps its FLAG";
    std::vector<Reply> back = read_frame(0, 1);
    EXPECT_EQ(back[10].rx, data[0]);
    EXPECT_EQ(back[137].rx, data[127]);
}

TEST_F(Card, BadChecksumAnswersNAndLeavesTheFileAlone)
{
    const std::string card1 = dir.file("card1.mcd");
    std::vector<uint8_t> before = read_file(card1);
    // The delta of 1 makes the sent checksum one too high, so the card has to drop the frame.
    std::vector<Reply> r = write_frame(0, 2, pattern(9), 1);
    EXPECT_EQ(r.back().rx, 'N');
    EXPECT_EQ(read_file(card1), before);
    EXPECT_EQ(rx_of(read_frame(0, 2))[10], 0xA0) << "frame 2 is still a free directory entry";
    EXPECT_EQ(identify(0)[1], 0x00) << "FLAG clears whatever the end byte";
}

TEST_F(Card, WriteIsNotReportedSavedWhenTheFrameDidNotReachTheImage)
{
    // The card is present when addressed, then unbound mid-command (a
    // launcher swapping cards): the frame has nowhere to go.
    std::vector<uint8_t> data = pattern(1);
    // Starts from the number of frame 5, so the checksum is correct and the missing card is the
    // one thing that can spoil the write.
    uint8_t sum = 0x00 ^ 0x05;
    for (uint8_t b : data)
        sum ^= b;
    select(0);
    for (uint8_t b : {0x81, 0x57, 0x00, 0x00, 0x00, 0x05})
        xfer(b);
    for (uint8_t b : data)
        xfer(b);
    // Unbinds slot 0 after the data but before the checksum, the last moment before the frame
    // would be stored.
    memcard_rebind_path(0, nullptr);
    xfer(sum);
    xfer(0);
    xfer(0);
    // Just the success byte is ruled out; the test leaves open which other value comes back.
    EXPECT_NE(xfer(0).rx, 'G');
    deselect();
}

TEST_F(Card, AbsentCardNeverAnswersItsAddress)
{
    // Slot 0 has no path and takes its default name in the folder, while slot 1 is switched off.
    MemcardSlotOptions only_first = {nullptr, 1, nullptr, 0};
    memcard_init_slots(dir.path().c_str(), &only_first);
    std::vector<Reply> r = transfer(1, {0x81, 0x53});
    EXPECT_FALSE(r[0].acked);
    // With nothing driving the line, the port reads 0xFF.
    EXPECT_EQ(r[1].rx, 0xFF);
}

TEST_F(Card, PadTransferBetweenCardBytesParksTheCommand)
{
    sio_set_pad_connected(0, 1);
    select(0);
    for (uint8_t b : {0x81, 0x52, 0x00, 0x00})
        xfer(b);
    // Four bytes in, the card still waits for the frame number, so the command is open.
    EXPECT_TRUE(sio_card_protocol_active());
    deselect();
    EXPECT_FALSE(sio_card_protocol_active()) << "a deselect ends the card command";
}

TEST_F(Card, TransactionsRecordEachCommandAndHowItEnded)
{
    transfer(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0}); // identify runs to its end
    transfer(1, {0x81, 0x77});                   // unknown command
    transfer(0, {0x81, 0x57, 0x00, 0x00});       // deselected mid-command
    select(0);
    for (uint8_t b : {0x81, 0x52, 0x00})
        xfer(b);
    sio_write(kCtrl, 0x0040); // port reset mid-command
    // Three of the four commands ended early, yet the abort count is 1, so it does not count every
    // unfinished command. The transaction records below tell the endings apart.
    EXPECT_EQ(sio_get_mc_abort_count(), 1u);

    const SioCardTxn *ring = nullptr;
    uint32_t index = 0;
    int32_t open = -1;
    ASSERT_EQ(sio_get_card_txns(&ring, &index, &open), 4u);
    EXPECT_EQ(open, 0);
    const struct {
        uint8_t reason, slot, cmd, bytes, terminal_state;
    } want[] = {
        {SIO_TXN_SUCCESS, 0, 0x53, 8, 22},
        {SIO_TXN_ABORT_BAD_CMD, 1, 0x77, 2, 1},
        {SIO_TXN_ABORT_OTHER, 0, 0x57, 4, 4},
        {SIO_TXN_ABORT_RESET, 0, 0x52, 3, 3},
    };
    // Four records have not wrapped the ring, so entry i is command i in the order sent, with
    // sequence numbers from 0. The bytes field includes the 0x81 address.
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(sio_card_txn_end_reason_name(want[i].reason));
        EXPECT_EQ(ring[i].txn_seq, i);
        EXPECT_EQ(ring[i].end_reason, want[i].reason);
        EXPECT_EQ(ring[i].slot, want[i].slot);
        EXPECT_EQ(ring[i].cmd, want[i].cmd);
        EXPECT_EQ(ring[i].bytes, want[i].bytes);
        EXPECT_EQ(ring[i].terminal_state, want[i].terminal_state);
        EXPECT_EQ(ring[i].tx[0], 0x81);
    }
    EXPECT_EQ(ring[0].rx[7], 0x80);
    EXPECT_EQ(ring[0].acks, 1);
}

// ---- Workarounds -----------------------------------------------------------

constexpr uint32_t kOpState = 0x800A6C10u, kIrqWait = 0x800B4E30u, kOpDone = 0x800B4E38u;

class CardWorkaround : public Card {
  protected:
    // Makes RAM look like a guest stuck on a card operation: waiting for the interrupt, with the
    // done word still 0. The defaults are the addresses watched unless a test sets others.
    void stall_guest(uint32_t op = kOpState, uint32_t wait = kIrqWait, uint32_t done = kOpDone)
    {
        poke_ram_word(op, 0);
        poke_ram_word(wait, 1);
        poke_ram_word(done, 0);
    }
    // Clears the default words and the three that the game-record test uses, so the next test does
    // not start with a guest that looks stalled.
    void TearDown() override
    {
        poke_ram_word(kOpState, 0);
        poke_ram_word(kIrqWait, 0);
        poke_ram_word(kOpDone, 0);
        poke_ram_word(0x80001000u, 0);
        poke_ram_word(0x80001004u, 0);
        poke_ram_word(0x80001008u, 0);
        Card::TearDown();
    }
    // Three bytes and then the deselect at the end of transfer, so the read closes before a frame
    // number is sent.
    static void torn_read()
    {
        transfer(0, {0x81, 0x52, 0x00});
    }
};

TEST_F(CardWorkaround, TornReadPulsesIrq7OnlyAfterGameStartAndWithTheSwitchOn)
{
    const struct {
        const char *name;
        const char *unstick; // null: unset
        bool started;
        bool pulses;
    } cases[] = {
        {"on after game start", nullptr, true, true},
        {"switched off", "0", true, false},
        {"before game start", nullptr, false, false},
        {"any other value keeps it on", "yes", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh, and the cards have to be bound again before the read can reach
        // one.
        reset_world();
        memcard_init(dir.path().c_str());
        if (c.unstick)
            setenv("PSX_CARD_UNSTICK", c.unstick, 1);
        stall_guest();
        if (c.started)
            sio_notify_game_started();
        // Starting from an empty mask, bit 7 can be set afterwards only by the workaround.
        i_mask = 0;
        torn_read();
        // Bit 7 is the controller and memory-card interrupt. Pending, unmasked and held must
        // agree, since a pulse behind a closed mask would not reach the guest.
        EXPECT_EQ((i_stat & 0x80u) != 0, c.pulses);
        EXPECT_EQ((i_mask & 0x80u) != 0, c.pulses);
        EXPECT_EQ(sio_card_should_hold_imask_bit7() != 0, c.pulses);
    }
}

TEST_F(CardWorkaround, WatchedAddressesComeFromTheGameRecord)
{
    SioCardWatchConfig cfg = {0x80001000u, 0x80001004u, 0x80001008u};
    sio_set_card_watch(&cfg);
    sio_notify_game_started();
    stall_guest(cfg.op_state_address, cfg.irq_wait_address, cfg.op_done_address);
    // A decoy: if the default address were still read, the operation would look finished and no
    // pulse would come.
    poke_ram_word(kOpDone, 1); // the default addresses say "done": they must not be read
    torn_read();
    EXPECT_NE(i_stat & 0x80u, 0u);

    reset_world();
    memcard_init(dir.path().c_str());
    SioCardWatchConfig off = {0, 0, 0};
    sio_set_card_watch(&off);
    sio_notify_game_started();
    // Stalls the guest at the default addresses, so a pulse here would mean that zero addresses
    // fell back to them.
    stall_guest();
    torn_read();
    EXPECT_EQ(i_stat & 0x80u, 0u) << "no addresses, no workaround";
}

TEST_F(CardWorkaround, ThirtyTwoMaskClearsAreRefusedThenOneGoesThrough)
{
    sio_notify_game_started();
    stall_guest();
    torn_read();
    for (int i = 1; i <= 33; i++) {
        SCOPED_TRACE(i);
        // Sets the bit before each attempt to clear it, so every round tests a real 1 to 0 change.
        // Clears 1 to 32 are refused and the 33rd works, which keeps the guest from being locked
        // out of its own mask.
        interrupt_write_mask_masked(0x80, 0xFFFF, 16);
        interrupt_write_mask_masked(0x00, 0xFFFF, 16);
        EXPECT_EQ((i_mask & 0x80u) != 0, i <= 32);
    }
}

TEST_F(CardWorkaround, UnstickPumpRepulsesUntilTheOperationIsDone)
{
    sio_notify_game_started();
    stall_guest();
    read_frame(0, 0); // a whole transaction closes: the re-pulse is armed
    EXPECT_NE(i_stat & 0x80u, 0u) << "first pulse at the close";
    // Drops the pending bit by hand, so the next check sees a new pulse and not the old one.
    i_stat = 0;
    sio_card_unstick_pump();
    EXPECT_EQ(i_stat & 0x80u, 0u) << "cool-down";
    // Moves the clock past the cool-down; the pump goes by emulated cycles, not by how often it is
    // called.
    psx_cycle_count += 17640;
    sio_card_unstick_pump();
    EXPECT_NE(i_stat & 0x80u, 0u);
    i_stat = 0;
    poke_ram_word(kOpDone, 1);
    psx_cycle_count += 17640;
    sio_card_unstick_pump();
    EXPECT_EQ(i_stat & 0x80u, 0u) << "done: no more pulses";
    // The guest looks stalled again, yet no pulse may follow: seeing "done" once disarms the pump,
    // and it does not arm itself again from RAM.
    poke_ram_word(kOpDone, 0);
    psx_cycle_count += 17640;
    sio_card_unstick_pump();
    EXPECT_EQ(i_stat & 0x80u, 0u) << "the pump stays disarmed";
}

TEST_F(CardWorkaround, PresentHoldEndsAfterTenFramesWithoutProgress)
{
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    select(0);
    for (uint8_t b : {0x81, 0x52, 0x00})
        xfer(b);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // At 33868800 cycles a second and 60 frames a second, a frame is 564480 cycles and ten are
    // 5644800. One cycle less still holds, and the next one ends it.
    psx_cycle_count += 5644799;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    // One more byte of the same command counts as progress and restarts the ten-frame limit.
    xfer(0x00);
    EXPECT_EQ(sio_hold_present_for_card(), 1) << "progress re-arms the hold";
    deselect();
}

} // namespace
