// Digital and analog pads: reads, configuration mode, type requests, rumble.
#include "sio_fixture.h"

using namespace sio_test;

namespace {

class Pad : public SioFixture {
  protected:
    // The base SetUp must run first: its reset leaves both ports empty, so pads connected before
    // it would be lost. Tests here start with two digital pads.
    void SetUp() override
    {
        SioFixture::SetUp();
        sio_set_pad_connected(0, 1);
        sio_set_pad_connected(1, 1);
    }

    // Sends 0x01, 0x42 and then zeros. The default five bytes fit a digital reply (0xFF, 0x41,
    // 0x5A, two button bytes); an analog pad needs nine to show its four stick bytes as well.
    // length must be at least 2.
    static std::vector<uint8_t> read_pad(int port, size_t length = 5)
    {
        std::vector<uint8_t> bytes(length, 0x00);
        bytes[0] = 0x01;
        bytes[1] = 0x42;
        return rx_of(transfer(port, bytes));
    }

    // A configuration command with its six parameter bytes.
    static std::vector<uint8_t> command(int port, uint8_t cmd, std::vector<uint8_t> params)
    {
        // Fixes the transfer at nine bytes, so {0x01} with cmd 0x43 goes out as 01 43 00 01 00 00
        // 00 00 00. Parameters past the sixth would be cut off.
        params.resize(6, 0x00);
        std::vector<uint8_t> bytes = {0x01, cmd, 0x00};
        bytes.insert(bytes.end(), params.begin(), params.end());
        return rx_of(transfer(port, bytes));
    }

    // Configuration mode outlasts the transfer that enters it, so a test has to call leave_config
    // before it expects ordinary read replies again.
    static void enter_config(int port) { command(port, 0x43, {0x01}); }
    static void leave_config(int port) { command(port, 0x43, {0x00}); }
};

TEST_F(Pad, AnalogReadSendsRightStickBeforeLeft)
{
    // The first two stick values come back as the last two reply bytes: 0x00, 0x80 here end the
    // reply, after 0x80, 0x80.
    sio_set_pad_analog(1, 1, 0x00, 0x80, 0x80, 0x80);
    // Buttons are active low and sent low byte first, so 0xFFF7 arrives as 0xF7, 0xFF.
    sio_set_pad_state_slot(1, 0xFFF7); // Start held
    EXPECT_EQ(read_pad(1, 9), (std::vector<uint8_t>{0xFF, 0x73, 0x5A, 0xF7, 0xFF, 0x80, 0x80, 0x00, 0x80}));
    sio_set_pad_sticks(1, 0x80, 0x80, 0x12, 0xEE);
    EXPECT_EQ(read_pad(1, 9), (std::vector<uint8_t>{0xFF, 0x73, 0x5A, 0xF7, 0xFF, 0x12, 0xEE, 0x80, 0x80}));
    EXPECT_EQ(read_pad(0)[1], 0x41) << "the other port's pad is digital";
}

TEST_F(Pad, DisconnectedPadDoesNotAnswer)
{
    sio_set_pad_connected(0, 0);
    std::vector<Reply> r = transfer(0, {0x01, 0x42});
    EXPECT_FALSE(r[0].acked);
    EXPECT_EQ(r[1].rx, 0xFF);
}

TEST_F(Pad, TypeRequestWaitsForTheNextTransfer)
{
    // Driven byte by byte instead of through transfer(), because the request has to land between
    // the first and second bytes.
    select(0);
    EXPECT_EQ(xfer(0x01).rx, 0xFF);
    sio_request_pad_type(0, 1);
    EXPECT_EQ(xfer(0x42).rx, 0x41) << "not in the middle of a transfer";
    // Completes the five-byte digital reply, so the transfer ends normally before the new type is
    // due.
    for (int i = 0; i < 3; i++)
        xfer(0x00);
    deselect();
    EXPECT_EQ(read_pad(0, 9)[1], 0x73);
    EXPECT_EQ(sio_get_pad_analog(0), 1);

    // Had the first request stayed pending, the next read would answer 0x41.
    sio_request_pad_type(0, 0);
    sio_request_pad_type(0, 1); // already analog: drops the pending request
    EXPECT_EQ(read_pad(0, 9)[1], 0x73);
}

TEST_F(Pad, GuestLockHoldsHostRequestsUntilReleased)
{
    sio_set_pad_analog(0, 1, 128, 128, 128, 128);
    enter_config(0);
    // The first parameter picks the type (1 analog, 0 digital) and the second sets the lock: 0x03
    // locks, 0x02 releases.
    EXPECT_EQ(command(0, 0x44, {0x01, 0x03}), (std::vector<uint8_t>{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
    leave_config(0);
    sio_request_pad_type(0, 0);
    EXPECT_EQ(read_pad(0, 9)[1], 0x73) << "locked: the request waits";

    enter_config(0);
    command(0, 0x44, {0x01, 0x02});
    leave_config(0);
    sio_request_pad_type(0, 0); // the host repeats its request every frame
    EXPECT_EQ(read_pad(0)[1], 0x41) << "unlocked: the request applies at the next transfer";

    sio_set_pad_analog(0, 1, 128, 128, 128, 128);
    enter_config(0);
    sio_request_pad_type(0, 0);
    command(0, 0x44, {0x00, 0x02});
    EXPECT_EQ(sio_get_pad_analog(0), 0) << "the guest switched to digital at once";
    leave_config(0);
    EXPECT_EQ(read_pad(0)[1], 0x41);
}

TEST_F(Pad, ConfigurationCommandsAnswerTheirTables)
{
    sio_set_pad_analog(0, 1, 128, 128, 128, 128);
    enter_config(0);
    // The cases share one stay in configuration mode and run in order. Byte 4 of the 0x45 reply is
    // the analog flag, 0x01 here because the pad was made analog first; the legacy test below sees
    // 0x00 from a digital pad.
    const struct {
        uint8_t cmd;
        std::vector<uint8_t> reply;
    } cases[] = {
        {0x45, {0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}},
        {0x46, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
        {0x47, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
        {0x4C, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
        {0x4D, {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, // the map before this command
        {0x42, {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80}},
    };
    for (const auto &c : cases) {
        // Without the cast to int the uint8_t would print as a character instead of a hex number.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.cmd));
        EXPECT_EQ(command(0, c.cmd, {}), c.reply);
    }
    leave_config(0);
    EXPECT_EQ(command(0, 0x45, {})[1], 0xFF) << "outside configuration mode 0x45 is not answered";
}

TEST_F(Pad, LegacyAnswersNeverEnterConfigurationMode)
{
    sio_set_legacy_cfg(1);
    // The reply carries the configuration ID 0xF3, yet the mode does not change: the following
    // read still answers 0x41.
    EXPECT_EQ(command(0, 0x43, {0x01})[1], 0xF3);
    EXPECT_EQ(read_pad(0)[1], 0x41);
    EXPECT_EQ(command(0, 0x45, {})[4], 0x00) << "status answered without configuration mode, digital flag";
    sio_set_pad_analog(0, 1, 128, 128, 128, 128);
    EXPECT_EQ(read_pad(0, 9)[1], 0x73);
}

TEST_F(Pad, RumbleMapRoutesReadParametersToTheMotors)
{
    enter_config(0);
    // Map entry 0x00 sends a read parameter to the small motor and 0x01 to the large one. The
    // padding adds four more 0x00 entries, but the five-byte read below carries just two
    // parameters.
    command(0, 0x4D, {0x00, 0x01});
    leave_config(0);
    uint8_t small = 0, large = 0;
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
    // Parameter 0x01 reaches the small motor and 0xC0 the large one.
    rx_of(transfer(0, {0x01, 0x42, 0x00, 0x01, 0xC0}));
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0xC0);
    EXPECT_EQ(small, 0x01);
    EXPECT_EQ(sio_get_pad_rumble(1, &small, &large), 0) << "the other pad's motors are untouched";

    sio_set_pad_connected(0, 0);
    // Reconnected before the check, so the zero comes from a pad that is present and not from an
    // empty port.
    sio_set_pad_connected(0, 1);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0) << "disconnecting stops the motors";
    EXPECT_EQ(small, 0);
}

TEST_F(Pad, PadWithoutConfigurationAnswersOnlyTheRead)
{
    sio_set_pad_config_capable(0, 0);
    EXPECT_EQ(command(0, 0x43, {0x01})[1], 0xFF);
    // The unanswered command leaves nothing behind that would disturb the next read.
    EXPECT_EQ(read_pad(0)[1], 0x41);
}

TEST_F(Pad, HostGettersAnswerDefaultsForOtherIndexes)
{
    // Starts at zero so that 0x80 proves the getter filled the array even for a port that does not
    // exist.
    uint8_t sticks[4] = {0, 0, 0, 0};
    sio_get_pad_sticks(2, sticks);
    EXPECT_EQ(sticks[3], 0x80);
    EXPECT_EQ(sio_get_pad_buttons_slot(-1), -1);
    EXPECT_EQ(sio_get_pad_connected(2), 0);
    sio_set_pad_state_slot(5, 0); // ignored
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
}

} // namespace
