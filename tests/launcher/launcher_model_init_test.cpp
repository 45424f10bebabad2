// Building the launcher model from the host's records, and committing it back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher_model_fixture.h"

namespace {

using launcher_test::built_model;
using launcher_test::psx_game_info;
using launcher_test::zero_settings;

// Settings a host could have stored but the launcher would not produce itself: values between menu
// steps, an index past the end of its list, and zeros that stand for "never set".
TelvarLauncherCSettings odd_settings()
{
    TelvarLauncherCSettings s = zero_settings();
    s.window_width = 1000;
    s.fmv_filter = 0;
    s.renderer = 7;
    // The two slots differ on purpose: 0 means unset and is read as enabled, while -1 is the
    // host's explicit "no" and becomes 0 in the model.
    s.memcard_enabled[0] = 0;
    s.memcard_enabled[1] = -1;
    s.rewind_depth = 75;
    s.rewind_interval = 30;
    // These are read as 20 and 45. Both fit rounding down to a step of five; rounding to the
    // nearest would have turned 23 into 25.
    s.pad_deadzone[0] = 23;
    s.pad_deadzone[1] = 47;
    s.input_source[0] = 1;
    s.input_source[1] = 2;
    std::strcpy(s.bios_path, "");
    std::strcpy(s.nickname, "Ada");
    return s;
}

// Builds one model from the odd record and checks it field by field, together with the defaults
// for what the record leaves at zero. Values the model accepts at this point are also the ones a
// later commit writes back.
TEST(LauncherModelInit, NormalisesThePsxHostsSettingsToValuesTheSettersProduce)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.max_players = 12;
    TelvarLauncherCSettings s = odd_settings();
    auto model = built_model(&s, &gi);
    const TelvarLauncherCSettings &m = model->settings;
    EXPECT_EQ(m.window_width, 960);
    EXPECT_EQ(m.fmv_filter, 4) << "Bicubic";
    // The stored 7 is past the three labels, so the choice falls back to index 1, "OpenGL
    // (Recommended)".
    EXPECT_EQ(m.renderer, 1) << "the first label naming OpenGL";
    EXPECT_EQ(m.memcard_enabled[0], 1);
    EXPECT_EQ(m.memcard_enabled[1], 0);
    EXPECT_EQ(m.rewind_depth, 50);
    EXPECT_EQ(m.rewind_interval, 15) << "the runtime keeps no 30-frame interval";
    EXPECT_EQ(m.pad_deadzone[0], 20);
    EXPECT_EQ(m.pad_deadzone[1], 45) << "each player keeps its own dead zone";
    EXPECT_EQ(m.supersampling, 1);
    EXPECT_EQ(m.vsync_mode, 1);
    EXPECT_EQ(m.pad_mode[0], 2) << "keyboard: D-Pad";
    EXPECT_EQ(m.pad_mode[1], 1) << "mode 0 reads as Analog";
    // The host asks for 12 players, and both counts are capped at 8.
    EXPECT_EQ(model->max_players, 8);
    EXPECT_EQ(model->host_max_players, 8);
    EXPECT_EQ(model->profile, &kSystemProfilePsx);
    EXPECT_STREQ(model->title, "Test Game");
    EXPECT_STREQ(model->media_word, "Disc");
    // The lobby title is made from the nickname in the record.
    EXPECT_STREQ(model->lobby_title, "Ada's Lobby");
    EXPECT_STREQ(model->image_name, "(none)");
    EXPECT_STREQ(model->image_size_label, "--");
    EXPECT_EQ(model->disc_selected, -1);
    EXPECT_EQ(model->input_delay, 6);
    EXPECT_EQ(model->input_prediction, 10);
    EXPECT_TRUE(model->manual_timing);
    EXPECT_STREQ(model->host_port, "7777");
    EXPECT_STREQ(model->host_ip_text, "Detecting...");
    EXPECT_STREQ(model->join_address, "127.0.0.1");
    EXPECT_STREQ(model->join_port, "7777");
    // Player one starts with default keys, while player two and the gamepads start unbound.
    EXPECT_STREQ(model->key_labels[0][11], "RShift");
    EXPECT_STREQ(model->key_labels[1][0], "(unbound)");
    EXPECT_STREQ(model->pad_labels[0][23], "(unbound)");
}

// The round trip must be stable: build, commit, rebuild from the committed record, commit again.
// If a normalised value were normalised differently the second time, the settings would drift with
// every launch.
TEST(LauncherModelInit, CommitCopiesEveryFieldAndARebuildCommitsTheSameBytes)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.max_players = 12;
    TelvarLauncherCSettings s = odd_settings();
    auto model = built_model(&s, &gi);

    TelvarLauncherCSettings committed = zero_settings();
    launcher_model_commit(model.get(), &committed);
    // The model keeps a disabled slot as 0, but a committed 0 would read as "unset" and enable the
    // slot on the next start. Commit therefore writes -1, and that is the one difference from the
    // model's own settings.
    TelvarLauncherCSettings expected = model->settings;
    expected.memcard_enabled[1] = -1; // the host's "no"
    // The whole record is compared byte by byte, so a non-zero field that commit forgot shows up
    // without being named here. The records start zeroed for this reason.
    EXPECT_EQ(std::memcmp(&committed, &expected, sizeof committed), 0);

    auto rebuilt = built_model(&committed, &gi);
    EXPECT_EQ(rebuilt->settings.memcard_enabled[1], 0) << "a disabled slot stays disabled";
    TelvarLauncherCSettings again = zero_settings();
    launcher_model_commit(rebuilt.get(), &again);
    EXPECT_EQ(std::memcmp(&again, &committed, sizeof again), 0);

    // A null on either side must leave the other side as it was, so the model and the last
    // committed record are compared with earlier copies.
    TelvarLauncherCSettings before = model->settings;
    launcher_model_commit(model.get(), nullptr);
    launcher_model_commit(nullptr, &again);
    EXPECT_EQ(std::memcmp(&model->settings, &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&again, &committed, sizeof again), 0);
}

TEST(LauncherModelInit, PlayerCountsFollowTheGameAndTheProfile)
{
    struct Case {
        const char *console;
        int host_players;
        int players;
        // The lobby size can exceed what the console's own profile allows: "SUPER NINTENDO" with 4
        // host players plays 2 locally but keeps 4 for the lobby. It does not drop below 2, even
        // for a host count of 1 or -3.
        int lobby_players;
    } cases[] = {
        {"SUPER NINTENDO", 4, 2, 4}, {"PLAYSTATION", 0, 2, 2},  {"PLAYSTATION", -3, 1, 2},
        {"PLAYSTATION", 1, 1, 2},    {"playstation", 5, 5, 5},  {"NINTENDO 64", 8, 4, 8},
    };
    // A host count of 0 means unset and gives 2 players, while a negative count is raised to 1.
    // The lower-case "playstation" row still gets 5 players, so the profile is found regardless of
    // case.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.console) + " " + std::to_string(c.host_players));
        TelvarLauncherCGameInfo gi = psx_game_info();
        gi.console_name = c.console;
        gi.max_players = c.host_players;
        auto model = built_model(nullptr, &gi);
        EXPECT_EQ(model->max_players, c.players);
        EXPECT_EQ(model->host_max_players, c.lobby_players);
    }
}

// Both records may be null. The model then uses the SNES profile and default texts, and the last
// call checks that a null model is tolerated as well.
TEST(LauncherModelInit, WithoutRecordsTheModelIsAPlainTwoPlayerLauncher)
{
    auto model = built_model(nullptr, nullptr);
    EXPECT_STREQ(model->title, "Unknown Game");
    EXPECT_STREQ(model->region_label, "");
    EXPECT_STREQ(model->media_word, "ROM");
    EXPECT_EQ(model->max_players, 2);
    EXPECT_EQ(model->profile, &kSystemProfileSnes);
    EXPECT_EQ(model->settings.rewind_depth, 50);
    EXPECT_EQ(model->settings.rewind_interval, 15);
    EXPECT_EQ(model->settings.memcard_enabled[0], 1) << "a zeroed record enables both slots";
    EXPECT_TRUE(model->bios_ok) << "no BIOS setting: always usable";
    EXPECT_FALSE(model->setup_open);
    launcher_model_init(nullptr, nullptr, nullptr, nullptr);
}

TEST(LauncherModelInit, DiscSetIsTheLeadingDiscsWithAPath)
{
    // The empty path in the middle ends the set, so the valid third disc is not counted.
    TelvarLauncherCDisc discs[3] = {{0, nullptr, "/nowhere/a.cue"}, {0, nullptr, ""}, {3, nullptr, "/nowhere/c.cue"}};
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.discs = discs;
    gi.disc_count = 3;
    TelvarLauncherCSettings s = zero_settings();
    s.disc_number = 3;
    auto model = built_model(&s, &gi);
    EXPECT_EQ(model->disc_count, 1);
    EXPECT_EQ(model->disc_selected, 0) << "disc 3 clamped onto the one-disc set";

    // Now the very first disc has no path, which leaves no set at all: a null list and no
    // selection, whatever disc number is stored.
    discs[0].path = nullptr;
    auto none = built_model(&s, &gi);
    EXPECT_EQ(none->disc_count, 0);
    EXPECT_EQ(none->discs, nullptr);
    EXPECT_EQ(none->disc_selected, -1);
}

TEST(LauncherModelInit, HostShortcutDefaultsFillUnboundShortcuts)
{
    // Eight codes are supplied but the host names only four shortcuts, so the entries from index 4
    // on must not reach the settings.
    const int32_t keys[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    const int32_t pads[8] = {1272, 2040, 1528, 0, 9, 9, 9, 9};
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.shortcut_key_defaults = keys;
    gi.shortcut_pad_defaults = pads;
    TelvarLauncherCSettings s = zero_settings();
    // A code the user already bound; the host default of 2040 for the same shortcut must not
    // replace it.
    s.shortcut_pad[1] = 77;
    auto model = built_model(&s, &gi);
    EXPECT_EQ(model->settings.shortcut_key[0], 10);
    EXPECT_EQ(model->settings.shortcut_pad[1], 77) << "a bound shortcut keeps its code";
    EXPECT_EQ(model->settings.shortcut_pad[2], 1528);
    EXPECT_EQ(model->settings.shortcut_key[4], 0) << "only the host's four shortcuts";
    // The table of defaults keeps all the host's codes, including those past the fourth shortcut
    // that were not applied.
    EXPECT_EQ(model->shortcut_pad_default[4], 9);

    TelvarLauncherCGameInfo no_defaults = psx_game_info();
    auto own = built_model(&s, &no_defaults);
    EXPECT_EQ(own->shortcut_pad_default[1], 77) << "without host defaults the record's codes are the defaults";
}

TEST(LauncherModelInit, FixedPadModesAndHostViewListsAreApplied)
{
    const char *const modes[] = {"Narrow", "Wide"};
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.pad_mode_selectable = 0;
    // Mode 9 is beyond the last mode and is clamped to 2. As the mode is not selectable, it
    // applies to all eight players.
    gi.fixed_pad_mode = 9;
    gi.view_mode_labels = modes;
    gi.view_mode_count = 2;
    TelvarLauncherCSettings s = zero_settings();
    s.aspect_index = 5;
    s.input_source[0] = 1;
    auto model = built_model(&s, &gi);
    for (int p = 0; p < 8; p++)
        EXPECT_EQ(model->settings.pad_mode[p], 2) << p;
    EXPECT_EQ(model->settings.aspect_index, 1);

    // The results fit a mask in which bit n offers index n and index 0 is there in any case. A
    // choice that is not offered steps down: mask 2 offers only index 1, so a stored 2 becomes 1,
    // and mask 4 turns a stored 1 into 0. A stored 7 is first limited to 2, which mask 4 offers.
    struct Case {
        uint32_t mask;
        int stored;
        int read;
    } cases[] = {{2, 2, 1}, {4, 1, 0}, {6, 2, 2}, {4, 7, 2}, {2, -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mask) + " " + std::to_string(c.stored));
        TelvarLauncherCGameInfo masked = psx_game_info();
        masked.aspect_mask = c.mask;
        s.aspect_index = c.stored;
        EXPECT_EQ(built_model(&s, &masked)->settings.aspect_index, c.read);
    }
}

// A netplay table whose join-at-start accepts lobby 42.
const char *fake_nickname(void *)
{
    return "Host Name";
}
int fake_join(void *, int32_t lobby)
{
    return lobby == 42;
}
int fake_delay(void *)
{
    return 1;
}
int fake_manual(void *)
{
    return 0;
}

TEST(LauncherModelInit, JoinAtStartOpensTheNetplayView)
{
    // Slots hold untyped function pointers found by position. Each fake must have the signature
    // its slot is called with, since the casts hide a mismatch from the compiler. Zeroed slots
    // mean the host has no such callback.
    TelvarLauncherCNetplayCallbacks table;
    std::memset(&table, 0, sizeof table);
    table.slot[7].call = reinterpret_cast<void (*)(void)>(fake_nickname);
    table.slot[16].call = reinterpret_cast<void (*)(void)>(fake_join);
    table.slot[32].call = reinterpret_cast<void (*)(void)>(fake_delay);
    table.slot[39].call = reinterpret_cast<void (*)(void)>(fake_manual);
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.netplay_enabled = 1;
    gi.netplay = &table;
    gi.netplay_autojoin = 42;
    gi.netplay_autojoin_label = "Friday";
    auto model = built_model(nullptr, &gi);
    EXPECT_TRUE(model->netplay_enabled);
    // No settings record is passed, so the nickname comes from the host's callback and also fills
    // the edit field.
    EXPECT_STREQ(model->settings.nickname, "Host Name");
    EXPECT_STREQ(model->nickname_edit, "Host Name");
    EXPECT_TRUE(model->lobby_joined);
    EXPECT_EQ(model->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_STREQ(model->join_label, "Friday");
    EXPECT_FALSE(model->manual_timing);
    EXPECT_EQ(model->input_delay, 6) << "a delay of 1 or less means 6";

    // The same table is used, but the join callback turns down lobby 7. Manual timing stays on
    // although the host still answers 0, so that answer counts only after a successful join.
    gi.netplay_autojoin = 7;
    auto refused = built_model(nullptr, &gi);
    EXPECT_FALSE(refused->lobby_joined);
    EXPECT_EQ(refused->view, LAUNCHER_VIEW_DASHBOARD);
    EXPECT_TRUE(refused->manual_timing);

    gi.netplay = nullptr; // the flag alone enables nothing
    gi.netplay_autojoin = 42;
    auto no_table = built_model(nullptr, &gi);
    EXPECT_FALSE(no_table->netplay_enabled);
    EXPECT_FALSE(no_table->lobby_joined);
}

} // namespace
