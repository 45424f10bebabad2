// netplay_config_test.cpp: the netplay record's defaults, its environment
// overrides in order, and the normalisation of a staged pad sample.
#include "state/netplay_config.h"
#include "state/netplay_pad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds netplay records from the defaults plus chosen environment variables and checks the
// resulting fields, then passes pad samples and small text buffers to two neighbouring functions.
// The fixture unsets every name in this list before and after each of its tests, so the shell's
// own settings can't change a result and one test can't affect the next. Single overrides go
// through with(); tests that need other starting values or several variables run the same steps by
// hand. The order stays fixed: defaults first, environment on top. The pad and diagnostics tests
// use no environment and so no fixture.
const char *const kVariables[] = {
    "PSX_NETPLAY",        "PSX_NET_SLOT",           "PSX_NET_SLOTS",       "PSX_NET_INPUT_PLAYER",
    "PSX_NET_DELAY",      "PSX_NET_PREDICTION",     "PSX_NET_SESSION_ID",  "PSX_NET_BIND",
    "PSX_NET_PEER",       "PSX_NET_TRANSPORT",      "PSX_NET_FORCE_TURN",  "PSX_NET_MODE",
    "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES",
};

class NetplayConfig : public ::testing::Test {
protected:
    void SetUp() override { clear_env(); }
    void TearDown() override { clear_env(); }
    static void clear_env()
    {
        for (const char *v : kVariables)
            unsetenv(v);
    }
    // Defaults, then the environment, with one variable set.
    static PsxNetplayConfig with(const char *name, const char *value)
    {
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        setenv(name, value, 1);
        psx_netplay_apply_env(&c);
        // Unset at once, so that repeated calls within one test, such as the case table's, each
        // see a single variable.
        unsetenv(name);
        return c;
    }
};

} // namespace

TEST_F(NetplayConfig, DefaultsWithoutEnvironment)
{
    PsxNetplayConfig c;
    // Garbage first: a field the defaults forget would then show as 0xA5 bytes instead of passing
    // as a lucky zero.
    std::memset(&c, 0xA5, sizeof c);
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");
    // The OR is 0 only if every operand is 0, so one check covers them all, though a failure
    // doesn't tell which field was set.
    EXPECT_EQ(c.enabled | c.slot | c.launcher_flag_a | (int)c.launcher_value_b | c.host_spectates |
                  c.block_present | c.launcher_count | (int)c.mask | c.launcher_flag_c | c.force_turn |
                  c.transport | c.mode | c.guest_memcard,
              0);
    for (uint8_t b : c.launcher_block)
        EXPECT_EQ(b, 0);
    // A null record must be tolerated; there is nothing to compare, and a crash would be the
    // failure.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST_F(NetplayConfig, EnvironmentOverridesFollowTheirRules)
{
    struct Case {
        const char *name, *value;
        // A pointer to member lets one table reach any int field; the unsigned session id and the
        // address strings have their own test.
        int PsxNetplayConfig::*field;
        int want;
    };
    // Case matters by variable: "ICE" is accepted but "Lan" and "Rollback" are not. Numbers are
    // read from their leading digits, so "3 players" gives 3, while "x" gives 0 and replaces the
    // default of 2. Values too large for an int stop at its limits.
    const Case cases[] = {
        {"PSX_NETPLAY", "0", &PsxNetplayConfig::enabled, 0},
        {"PSX_NETPLAY", "yes", &PsxNetplayConfig::enabled, 1},
        {"PSX_NETPLAY", "", &PsxNetplayConfig::enabled, 0},
        {"PSX_NET_MODE", "Rollback", &PsxNetplayConfig::mode, 0},
        {"PSX_NET_MODE", "rb", &PsxNetplayConfig::mode, 1},
        {"PSX_NET_MODE", "rollback", &PsxNetplayConfig::mode, 1},
        {"PSX_NET_TRANSPORT", "ICE", &PsxNetplayConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "lan", &PsxNetplayConfig::transport, 2},
        {"PSX_NET_TRANSPORT", "Lan", &PsxNetplayConfig::transport, 0},
        {"PSX_NET_FORCE_TURN", "1", &PsxNetplayConfig::force_turn, 1},
        {"PSX_NET_FORCE_TURN", "0x", &PsxNetplayConfig::force_turn, 0},
        {"PSX_NET_HOST_SPECTATES", "true", &PsxNetplayConfig::host_spectates, 1},
        {"PSX_NET_GUEST_MEMCARD", "2", &PsxNetplayConfig::guest_memcard, 1},
        {"PSX_NET_SLOT", "3 players", &PsxNetplayConfig::slot, 3},
        {"PSX_NET_SLOTS", "x", &PsxNetplayConfig::slots, 0},
        {"PSX_NET_INPUT_PLAYER", "-2", &PsxNetplayConfig::input_player, -2},
        {"PSX_NET_DELAY", "99999999999", &PsxNetplayConfig::delay, INT32_MAX},
        {"PSX_NET_PREDICTION", "-99999999999", &PsxNetplayConfig::prediction, INT32_MIN},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << k.name << "=\"" << k.value << "\"");
        EXPECT_EQ(with(k.name, k.value).*k.field, k.want);
    }
}

TEST_F(NetplayConfig, SwitchesSetButNeverClearAndModesCanReturnToDelay)
{
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    // These start at 1 because from 0 a "0" that is ignored and a "0" that clears would look the
    // same.
    c.enabled = c.force_turn = 1;
    c.mode = 1;
    c.host_spectates = 1;
    setenv("PSX_NETPLAY", "0", 1);
    setenv("PSX_NET_FORCE_TURN", "0", 1);
    setenv("PSX_NET_MODE", "delay-sync", 1);
    setenv("PSX_NET_HOST_SPECTATES", "0", 1);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.force_turn, 1);
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.host_spectates, 0) << "these two are set either way";
}

TEST_F(NetplayConfig, SessionIdSaturatesAndAddressesKeep63Characters)
{
    // 4294967295 is the largest 32-bit value; one more stays there instead of wrapping to 0, and
    // "-5" gives 0 instead of 4294967291.
    EXPECT_EQ(with("PSX_NET_SESSION_ID", "4294967295").session_id, 4294967295u);
    EXPECT_EQ(with("PSX_NET_SESSION_ID", "4294967296").session_id, 4294967295u);
    EXPECT_EQ(with("PSX_NET_SESSION_ID", "-5").session_id, 0u);
    EXPECT_EQ(with("PSX_NET_SESSION_ID", "77").session_id, 77u);

    const std::string hundred(100, 'b');
    const PsxNetplayConfig c = with("PSX_NET_BIND", hundred.c_str());
    EXPECT_EQ(std::string(c.bind), hundred.substr(0, 63));
    const PsxNetplayConfig p = with("PSX_NET_PEER", "10.0.0.2:7777");
    EXPECT_STREQ(p.peer, "10.0.0.2:7777");
    EXPECT_STREQ(with("PSX_NET_BIND", "").bind, "0.0.0.0:7777") << "empty leaves the default";
}

TEST(NetplayPad, AxesNearTheCentreAndDigitalPadsAreCentred)
{
    struct Case {
        uint8_t axis, want;
    };
    // The rows sit on both edges of the centre band: 0x69 and 0x97 are 23 away from 0x80 and snap
    // to it, 0x68 and 0x98 are 24 away and stay.
    const Case cases[] = {{0x68, 0x68}, {0x69, 0x80}, {0x80, 0x80}, {0x97, 0x80}, {0x98, 0x98}, {0x00, 0x00}};
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << +k.axis);
        PsxNetPad pad = {0xFFF7, k.axis, k.axis, k.axis, k.axis, 1, 0};
        psx_netplay_normalize_pad(&pad);
        EXPECT_EQ(pad.left_x, k.want);
        EXPECT_EQ(pad.right_y, k.want);
        EXPECT_EQ(pad.present, 1);
        EXPECT_EQ(pad.buttons, 0xFFF7);
    }
    // All four axes lie outside the band, so it can't be what centres them here.
    PsxNetPad digital = {0xFFFF, 0x00, 0xFF, 0x10, 0xF0, 0, 1};
    psx_netplay_normalize_pad(&digital);
    EXPECT_EQ(digital.left_x, 0x80);
    EXPECT_EQ(digital.left_y, 0x80);
    EXPECT_EQ(digital.right_x, 0x80);
    EXPECT_EQ(digital.right_y, 0x80);
    psx_netplay_normalize_pad(nullptr);
}

TEST(NetplayDiag, SnapshotTextIsOffCutAndTerminated)
{
    char buf[8];
    int a = 5, b = 6;
    std::memset(buf, 'x', sizeof buf);
    // Three bytes hold two characters and the terminator, hence "of"; both counters must also be
    // overwritten with 0.
    EXPECT_EQ(psx_netplay_diag_snapshot(buf, 3, &a, &b), 0);
    EXPECT_STREQ(buf, "of");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(psx_netplay_diag_snapshot(buf, 1, nullptr, nullptr), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(psx_netplay_diag_snapshot(buf, sizeof buf, nullptr, &b), 0);
    EXPECT_STREQ(buf, "off");
    buf[0] = 'z';
    // With size 0 not even a terminator may be written, so the 'z' survives.
    EXPECT_EQ(psx_netplay_diag_snapshot(buf, 0, nullptr, nullptr), 0);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(psx_netplay_diag_snapshot(nullptr, 4, nullptr, nullptr), 0);
}
