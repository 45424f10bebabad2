/* Start-up's machine steps that read launch choices: the player records
** filled from the device texts, and the parity trace's watch list. */
#include "frontend/startup_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PlayerCase {
    const char *device;
    int32_t kind;
    const char *guid;
};

TEST(StartupPlayers, DeviceTextGivesTheSourceKindAndGamepadName)
{
    const PlayerCase cases[] = {
        {"", 0, ""},                    // empty: no source
        {"  \t", 0, ""},                // blank: no source
        {"None", 0, ""},                // keywords ignore case
        {" Keyboard\n", 1, ""},
        {"AUTO", 2, ""},                // any gamepad, no name
        {"gamepad", 2, ""},
        {"controller", 2, ""},
        {"  03000000DE280000ff11 ", 2, "03000000DE280000ff11"}, // trimmed, case kept
    };
    for (const PlayerCase &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.device + "\"");
        PlayerInput player{};
        std::snprintf(player.guid, sizeof player.guid, "stale");
        fill_player_record(player, c.device, 2, 1234);
        EXPECT_EQ(player.kind, c.kind);
        EXPECT_STREQ(player.guid, c.guid);
        EXPECT_EQ(player.mode, 2u);
        EXPECT_EQ(player.deadzone, 1234);
    }
    PlayerInput player{};
    fill_player_record(player, std::string(50, 'G'), 1, 3277); // a name is cut to 39
    EXPECT_EQ(std::string(player.guid), std::string(39, 'G'));
}

TEST(StartupTraces, WatchListTakesAnyBaseSkipsEmptyItemsAndKeepsSix)
{
    uint32_t watch[6] = {};
    ASSERT_EQ(parse_watch_list(",0x10,, 020 ,7,", watch), 3);
    EXPECT_EQ(watch[0], 0x10u);
    EXPECT_EQ(watch[1], 020u); // octal, as C reads it
    EXPECT_EQ(watch[2], 7u);
    uint32_t full[6] = {};
    EXPECT_EQ(parse_watch_list("1,2,3,4,5,6,7,8", full), 6);
    EXPECT_EQ(full[5], 6u);
}

}  // namespace
