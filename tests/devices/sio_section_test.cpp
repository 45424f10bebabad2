// The controller port's savestate section.
#include <cstring>

#include "sio_fixture.h"

using namespace sio_test;

namespace {

class SioSection : public SioFixture {
  protected:
    static std::vector<uint8_t> save()
    {
        // The 0xEE fill keeps a byte that the writer skips from passing for a zero.
        std::vector<uint8_t> buf(sio_snapshot_bytes(), 0xEE);
        sio_snapshot_write(buf.data());
        return buf;
    }

    // Stores v little endian. Going through uint32_t gives negative values such as -1 their plain
    // bit pattern, FF FF FF FF. The caller must leave room for four bytes at the offset.
    static void put_i32(std::vector<uint8_t> &b, size_t at, int32_t v)
    {
        for (int i = 0; i < 4; i++)
            b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    }

    // A port in the middle of a card read, with a byte shifting and rumble set.
    void busy_port()
    {
        memcard_init(dir.path().c_str());
        sio_set_pad_connected(0, 1);
        select(0);
        // Four bytes are enough to enter configuration mode; the 0x4D below depends on it.
        for (uint8_t b : {0x01, 0x43, 0x00, 0x01})
            xfer(b);
        deselect();
        // Maps the first read parameter to the small motor and the second to the large one. After
        // the mode is left, the 0x42 read sets them to 0x40 and 0x90.
        transfer(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
        transfer(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
        transfer(0, {0x01, 0x42, 0x00, 0x40, 0x90});
        select(0);
        // A card read of frame 0x0001, sent high byte first. Rumble is set up beforehand, so the
        // section has to carry pad and card state together.
        for (uint8_t b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00})
            xfer(b); // up to the frame number echo: the next byte is data

        sio_write(kData, 0x00);
        // Leaves the first data byte 500 cycles into its shift, with 588 to go.
        run(500);
    }

    // As a member it outlives TearDown, which shuts the card down before the folder is removed.
    SioTempDir dir;
};

TEST_F(SioSection, PowerOnSectionHasItsDocumentedBytes)
{
    ASSERT_EQ(sio_snapshot_bytes(), 557u);
    std::vector<uint8_t> s = save();
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 13),
              (std::vector<uint8_t>{0x00, 0xFF, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 34, s.begin() + 38), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(s[184], 0x08) << "FLAG of a fresh card";
    // Pad 0's rumble map before any 0x4D: six 0xFF bytes, the same answer the pad gives to its
    // first 0x4D.
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 541, s.begin() + 547), std::vector<uint8_t>(6, 0xFF));
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    // Running end offsets, so the last one equals the full size.
    EXPECT_EQ(std::vector<uint32_t>(ends, ends + 5), (std::vector<uint32_t>{10, 38, 475, 533, 557}));
}

TEST_F(SioSection, SaveLoadSaveIsIdenticalMidTransfer)
{
    busy_port();
    std::vector<uint8_t> first = save();
    EXPECT_EQ(first[553], 0x40) << "small motor";
    EXPECT_EQ(first[555], 0x90) << "large motor";
    // Wipes the port first, so that a load which restored nothing could not pass.
    sio_init();
    ASSERT_EQ(sio_snapshot_read(first.data(), static_cast<uint32_t>(first.size())), 1);
    EXPECT_EQ(save(), first);

    // The restored port carries on: the shifting byte completes.
    run(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0xA0) << "first data byte of directory frame 1";
}

TEST_F(SioSection, OldSectionWithoutRumbleGetsTheClassicMap)
{
    busy_port();
    std::vector<uint8_t> s = save();
    // Cuts off the rumble tail: two six-byte maps and four motor bytes, 541 + 12 + 4 = 557.
    s.resize(541);
    ASSERT_EQ(sio_snapshot_read(s.data(), 541), 1);
    // The port still held motor levels 0x40 and 0x90 when the short section was loaded, so the
    // zeros show that they are cleared, not kept.
    std::vector<uint8_t> after = save();
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 541, after.end()),
              (std::vector<uint8_t>{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST_F(SioSection, WrongLengthsAndBadIndexesAreRefusedWithNothingChanged)
{
    busy_port();
    std::vector<uint8_t> good = save();
    struct Case {
        const char *name;
        size_t length;
        size_t at; // i32 field to spoil, or 0 for none
        int32_t value;
    };
    // The three card states lie 143 bytes apart, at 42, 185 and 328, each with its data index at
    // offset 137: 42 + 137 = 179 for the current one. The active device follows at 328 + 143 =
    // 471.
    const Case cases[] = {
        {"556 bytes", 556, 0, 0},
        {"558 bytes", 558, 0, 0},
        {"card data index 129", 557, 179, 129},
        {"card data index -1", 557, 179, -1},
        {"parked slot 0 data index", 557, 185 + 137, 200},
        {"parked slot 1 data index", 557, 328 + 137, 0x7FFFFFFF},
        {"card slot 2", 557, 42, 2},
        {"port slot 2", 557, 17, 2},
        {"port slot -1", 557, 17, -1},
        {"active device 3", 557, 471, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        // Shortens the section to 556 bytes or adds a zero byte to make 558; at 557 it changes
        // nothing.
        bad.resize(c.length, 0);
        if (c.at)
            put_i32(bad, c.at, c.value);
        std::vector<uint8_t> before = save();
        EXPECT_EQ(sio_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0);
        EXPECT_EQ(save(), before);
    }
    EXPECT_EQ(sio_snapshot_read(nullptr, 557), 0);

    std::vector<uint8_t> edge = good;
    // 128 is one past the last byte of a 128-byte frame, the state once all its data has gone; 129
    // is refused above.
    put_i32(edge, 179, 128); // the end of the frame is a valid index
    EXPECT_EQ(sio_snapshot_read(edge.data(), 557), 1);
}

TEST_F(SioSection, OverlongPadResponseRestoresAnIdlePad)
{
    sio_set_pad_connected(0, 1);
    std::vector<uint8_t> s = save();
    put_i32(s, 13, 2); // reply phase
    s[29] = 9;         // response length past the buffer
    // Unlike a bad card index, this does not refuse the section: the load succeeds and just the
    // pad's transfer state is cleared.
    ASSERT_EQ(sio_snapshot_read(s.data(), 557), 1);
    std::vector<uint8_t> after = save();
    EXPECT_EQ(after[13], 0) << "pad state idle";
    EXPECT_EQ(after[29], 0);
    sio_set_pad_connected(0, 1);
    EXPECT_EQ(rx_of(transfer(0, {0x01, 0x42, 0, 0, 0}))[1], 0x41) << "and it answers normally";
}

} // namespace
