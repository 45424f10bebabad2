// The netplay routines the screens share, called directly against the
// scripted client: error codes, the match start's delay and prediction,
// port texts, host addresses, joining, taking a launch, the lobby's mod
// summary and the lobby follow-up of the frame.
#include "launcher/netplay_internal.h"
#include "mods/launcher_mod_provider.h"
#include "fake_mod_provider.h"
#include "netplay_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using launcher_test::FakeNetplay;
using launcher_test::NetplayModelTest;

// Adds nothing to the base; it gives these tests a suite name of their own over the same scripted
// client and model.
class NetplayErrorTest : public NetplayModelTest {};

// An error code from the client and the full status line it has to turn into.
struct ErrorRow {
    const char *code;
    const char *status;
};

// The codes run one after another on the same model, so each row also shows that the line left by
// the previous code is replaced.
TEST_F(NetplayErrorTest, EveryListedCodeBecomesItsStatusLineAndIsCleared)
{
    // Matching is exact: the upper-case "DISC_MISMATCH" falls through to the general line although
    // the lower-case code has a text of its own. The "%s%n%x" row shows that an unknown code is
    // not used as a format string.
    const ErrorRow rows[] = {
        {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
        {"need_players", "Need two players before starting."},
        {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
        {"relay_unavailable",
         "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
        {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", "Only the host can start the match."},
        {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy telvar-net-server main."},
        {"connect_timeout_ice",
         "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        {"connect_timeout_lan",
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        {"version_mismatch", "Game version does not match the lobby."},
        {"game_mismatch", "This lobby is for a different game."},
        {"peer_needs_mods",
         "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
        {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
        {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
        // Codes the table does not know are shown as they came, as text.
        {"xyz", "Lobby error: xyz"},
        {"%s%n%x", "Lobby error: %s%n%x"},
        {"DISC_MISMATCH", "Lobby error: DISC_MISMATCH"},
    };
    for (const ErrorRow &row : rows) {
        SCOPED_TRACE(row.code);
        // Emptied for each row, so that the count of clear_error below belongs to this code alone.
        net.calls.clear();
        net.last_error = row.code;
        np_ingest_last_error(model.get(), net.table());
        EXPECT_STREQ(model->netplay_status, row.status);
        // The error has to be cleared once it is taken up, or the next frame would find the same
        // code again.
        EXPECT_EQ(net.count_of("clear_error"), 1);
        // These two flags belong to the refused-name codes of the next test; a plain error must
        // not open a prompt.
        EXPECT_FALSE(model->name_prompt_open);
        EXPECT_FALSE(model->host_modal_reopen);
    }
}

// A refused name needs new input from the player, so it opens the prompt where that name is typed
// and puts the reason there. The status line stays empty.
TEST_F(NetplayErrorTest, RefusedNamesReopenTheirPromptsInsteadOfAStatusLine)
{
    net.last_error = "name_rejected";
    np_ingest_last_error(model.get(), net.table());
    // The refused nickname is dropped, so the model is back to having no player name.
    EXPECT_STREQ(model->settings.nickname, "");
    EXPECT_TRUE(model->name_prompt_open);
    EXPECT_TRUE(model->name_prompt_auto);
    EXPECT_STREQ(model->name_prompt_error, "That name can't be used. Please pick another one.")
        << "the refusal fits its field whole";
    EXPECT_STREQ(model->netplay_status, "");

    net.last_error = "lobby_name_rejected";
    np_ingest_last_error(model.get(), net.table());
    EXPECT_TRUE(model->host_modal_reopen);
    EXPECT_STREQ(model->host_modal_error, "That lobby name can't be used. Please rename the lobby.");
    // The calls are not emptied between the two codes: one clear for each makes two.
    EXPECT_EQ(net.count_of("clear_error"), 2);
}

TEST_F(NetplayErrorTest, NoCodeChangesNothingAndClearsNothing)
{
    // A line from an earlier action is put there first, because an empty code must not wipe it.
    np_copy(model->netplay_status, sizeof model->netplay_status, "Starting match\xE2\x80\xA6");
    np_ingest_last_error(model.get(), net.table());
    EXPECT_STREQ(model->netplay_status, "Starting match\xE2\x80\xA6");
    EXPECT_FALSE(net.called("clear_error"));
}

// ---- Match start

struct DelayRow {
    // The highest ping of the other players, the sync rule in use, and the input delay in frames
    // expected from the two.
    int ping_ms;
    bool rollback;
    int delay;
};

// The rollback rows sit on both sides of each step: 49 gives 3 and 50 gives 4, 259 gives 9 and 260
// gives 10. Without rollback the ping is rounded up to whole frames of about 33 ms and 3 is added:
// 33 ms is one frame and gives 4, 34 ms is two and gives 5. The result stops at 20.
TEST(NetplayDelay, HighestPingGivesTheDelayOfEachRule)
{
    const DelayRow rows[] = {
        {0, true, 3},    {49, true, 3},   {50, true, 4},   {79, true, 4},  {80, true, 6},   {119, true, 6},
        {120, true, 7},  {130, true, 7},  {159, true, 7},  {160, true, 8}, {199, true, 8},  {200, true, 9},
        {259, true, 9},  {260, true, 10}, {5000, true, 10},
        {0, false, 4},   // no ping known: one frame plus the pad
        {-5, false, 4},  {1, false, 4},   {33, false, 4},  {34, false, 5}, {130, false, 7}, {600, false, 20},
        {502, false, 19}, {535, false, 20}, // 17 frames plus 3 reaches the cap
    };
    for (const DelayRow &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.ping_ms << " ms, rollback " << row.rollback);
        EXPECT_EQ(np_auto_input_delay(row.ping_ms, row.rollback), row.delay);
    }
    // The prediction here is the delay plus 4: 7 gives 11. For 20 that would be 24, but the result
    // is held at 16.
    EXPECT_EQ(np_auto_input_prediction(7), 11);
    EXPECT_EQ(np_auto_input_prediction(0), 6) << "a delay below 2 counts as 2";
    EXPECT_EQ(np_auto_input_prediction(20), 16);
}

class NetplayMatchStartTest : public NetplayModelTest {
protected:
    // Seats the local player as host with two others. The local ping of 900 ms is the highest by
    // far, so counting it by mistake would change the delay; the highest ping among the others is
    // 130 ms.
    void SetUp() override
    {
        NetplayModelTest::SetUp();
        TelvarLauncherCNetplayMember self = FakeNetplay::member(0, "Ada", 900);
        self.is_self = 1;
        self.host = 1;
        net.members = {self, FakeNetplay::member(1, "Bo", 10), FakeNetplay::member(2, "Cy", 130)};
        net.is_host = true;
    }
};

// 130 ms falls in the rollback step from 120 to 159, which gives a delay of 7, and 7 gives a
// prediction of 11. Both values go to the client and into the model.
TEST_F(NetplayMatchStartTest, RollbackTakesTheDelayAndPredictionFromTheHighestOtherPing)
{
    model->rollback_on = true;
    np_start_match(model.get());
    EXPECT_EQ(net.calls_of("set_rollback_mode"), std::vector<std::string>{"set_rollback_mode(1)"});
    EXPECT_EQ(net.calls_of("set_input_delay"), std::vector<std::string>{"set_input_delay(7)"})
        << "the local player's own 900 ms is not a peer's";
    EXPECT_EQ(net.calls_of("set_input_prediction"), std::vector<std::string>{"set_input_prediction(11)"});
    EXPECT_EQ(model->input_delay, 7);
    EXPECT_EQ(model->input_prediction, 11);
    // No mods are missing, so the lobby's mods are reported as complete.
    EXPECT_TRUE(net.called("set_mods_complete(1)"));
    EXPECT_TRUE(net.called("start_match"));
    EXPECT_STREQ(model->netplay_status, "Starting match\xE2\x80\xA6");
}

// The delay for 130 ms is four frames plus 3, which is 7. At 600 ms it would be 18 plus 3, which
// is 21, and the cap makes it 20.
TEST_F(NetplayMatchStartTest, DelaySyncCoversTheRoundTripInFramesAndLeavesPredictionAlone)
{
    model->rollback_on = false;
    np_start_match(model.get());
    EXPECT_EQ(net.calls_of("set_input_delay"), std::vector<std::string>{"set_input_delay(7)"});
    EXPECT_TRUE(net.calls_of("set_input_prediction").empty());
    EXPECT_EQ(model->input_prediction, 10) << "the model's starting prediction stays";

    net.calls.clear();
    // The member with the highest ping is changed, so the second start has to work out the delay
    // afresh and not reuse the first one.
    net.members[2].latency_ms = 600;
    np_start_match(model.get());
    EXPECT_EQ(net.calls_of("set_input_delay"), std::vector<std::string>{"set_input_delay(20)"});
}

// 12 and 15 differ from the 7 and 11 that the rules would give for these pings, so a replaced
// value would show. With the manual flags set, neither setter is called by the start.
TEST_F(NetplayMatchStartTest, ManualValuesAreNotReplaced)
{
    model->rollback_on = true;
    model->manual_input_delay = true;
    model->manual_input_prediction = true;
    model->input_delay = 12;
    model->input_prediction = 15;
    np_start_match(model.get());
    EXPECT_TRUE(net.calls_of("set_input_delay").empty());
    EXPECT_TRUE(net.calls_of("set_input_prediction").empty());
    EXPECT_EQ(model->input_delay, 12);
    EXPECT_EQ(model->input_prediction, 15);
}

// Three starts in a row: one the client refuses, one with a client that has no start function, and
// one where a launch is already waiting. The first two end in the same line.
TEST_F(NetplayMatchStartTest, ARefusedOrMissingStartSaysSoAndAReadyLaunchEndsTheLauncher)
{
    net.start_result = -1;
    // One missing mod turns the report into set_mods_complete(0).
    net.missing_mods = 1;
    np_start_match(model.get());
    EXPECT_TRUE(net.called("set_mods_complete(0)"));
    EXPECT_STREQ(model->netplay_status,
                 "Could not start lobby (need at least two players, or server rejected start).");

    net.remove(TELVAR_NP_START_MATCH);
    // Emptied because the first refusal left the same text, which would let the next check pass by
    // itself.
    model->netplay_status[0] = '\0';
    np_start_match(model.get());
    EXPECT_STREQ(model->netplay_status,
                 "Could not start lobby (need at least two players, or server rejected start).");

    // A fresh client is needed, because the start function has been removed from the other one.
    FakeNetplay ready;
    model->netplay = ready.table();
    ready.launch_pending = true;
    ready.launch.enabled = 1;
    ready.launch.delay = 7;
    np_start_match(model.get());
    // The waiting launch is taken within the same call: its record is copied into the settings and
    // the exit code ends the launcher.
    EXPECT_EQ(model->exit_code, LAUNCHER_EXIT_PLAY);
    EXPECT_STREQ(model->netplay_status, "");
    EXPECT_EQ(model->settings.netplay_config.delay, 7);
}

// ---- Texts

TEST(NetplayText, PortTextsAreDigitsOnlyFrom1To65535)
{
    // Signs and spaces are refused, although common number parsers accept them. The 20-digit text
    // must not wrap round into the range, and leading zeros are fine: "007" is port 7.
    struct Row {
        const char *text;
        bool valid;
    } rows[] = {{"0", false},     {"65536", false}, {"77a7", false}, {"", false},  {"+1", false},
                {" 1", false},    {"-1", false},    {"99999999999999999999", false},
                {"1", true},      {"65535", true},  {"7777", true},  {"007", true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(np_port_text_valid(r.text), r.valid);
    }
    // A null text counts as invalid and must not be read.
    EXPECT_FALSE(np_port_text_valid(nullptr));
}

TEST(NetplayText, CutsEndOnAWholeCharacter)
{
    const std::string name = launcher_test::cjk(200);
    char out[96];
    // The name alone overfills the 95 usable bytes, so the suffix is lost as well. 31 characters
    // take 93 bytes, and the two left over are not filled with part of a character.
    np_format(out, sizeof out, "%s%s", name.c_str(), "  [locked]");
    EXPECT_EQ(std::strlen(out), 93u) << "31 whole characters, the 32nd would not fit";
    np_display(name.c_str(), out, sizeof out);
    EXPECT_EQ(std::strlen(out), 93u);
    // Seven usable bytes hold two characters of three bytes each; a third would need nine.
    char small[8];
    np_copy(small, sizeof small, name.c_str());
    EXPECT_STREQ(small, "\xE4\xB8\x80\xE4\xB8\x80");

    // A text that already ends inside a character (a host cut it) loses the
    // piece; whole texts and stray bytes stay as they are.
    struct Row {
        // "\xF0\x9F\x87" is three bytes of a four-byte character, so nothing of that text remains.
        // "\x80" is a continuation byte with no lead byte before it, which is not a cut character
        // and is kept.
        const char *in, *out;
    } rows[] = {
        {"ab\xE4\xB8", "ab"},          {"ab\xE4", "ab"},        {"\xF0\x9F\x87", ""},
        {"ab\xE4\xB8\x80", "ab\xE4\xB8\x80"}, {"ab\x80", "ab\x80"}, {"", ""},
        {"x\xF0\x9F\x87\xA6", "x\xF0\x9F\x87\xA6"},
    };
    for (const Row &r : rows) {
        // The function shortens the text in place, so each row is copied into a writable buffer
        // first.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%s", r.in);
        EXPECT_STREQ(np_drop_split_character(buffer), r.out);
    }
}

// ---- Addresses

class NetplayAddressTest : public NetplayModelTest {};

// Covers the order of choice: the preferred address if it is listed, else the address already
// advertised if it is listed, else the first in the list.
TEST_F(NetplayAddressTest, ThePreferredAddressIsAdvertisedElseTheFirst)
{
    net.host_addresses = {FakeNetplay::address("192.168.1.20", "eth0"), FakeNetplay::address("", "empty"),
                          FakeNetplay::address("10.0.0.5", "wlan0"), FakeNetplay::address("192.168.1.20", "again"),
                          FakeNetplay::address("172.16.0.9", "")};
    np_copy(model->preferred_ip, sizeof model->preferred_ip, "10.0.0.5");
    np_refresh_host_ip(model.get());
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(model->host_address_count, 3) << "empty and repeated addresses are skipped";
    EXPECT_STREQ(model->host_addresses[1].address, "10.0.0.5");
    EXPECT_STREQ(model->host_addresses[1].label, "wlan0");
    EXPECT_STREQ(model->host_ip_text, "10.0.0.5");
    EXPECT_STREQ(model->preferred_ip, "10.0.0.5");

    // An address that is no longer listed: the first one is advertised and also replaces the
    // preferred address in the model.
    np_copy(model->preferred_ip, sizeof model->preferred_ip, "10.9.9.9");
    np_refresh_host_ip(model.get());
    EXPECT_STREQ(model->host_ip_text, "192.168.1.20");
    EXPECT_STREQ(model->preferred_ip, "192.168.1.20");

    // Without a preferred address the advertised one is kept when listed.
    model->preferred_ip[0] = '\0';
    // The last of the three is used, because the first would also be the result of the fallback.
    np_copy(model->host_ip_text, sizeof model->host_ip_text, "172.16.0.9");
    np_refresh_host_ip(model.get());
    EXPECT_STREQ(model->host_ip_text, "172.16.0.9");
}

// The list from the client is empty here, so its single local address is used, under a label of
// its own. With neither, the field gets a placeholder text and the list is empty.
TEST_F(NetplayAddressTest, TheLocalAddressStandsInAndNoneIsUnavailable)
{
    net.local_address = "192.168.7.7";
    np_refresh_host_ip(model.get());
    ASSERT_EQ(model->host_address_count, 1);
    EXPECT_STREQ(model->host_addresses[0].label, "Local network");
    EXPECT_STREQ(model->host_ip_text, "192.168.7.7");

    net.local_address.clear();
    np_refresh_host_ip(model.get());
    EXPECT_EQ(model->host_address_count, 0);
    EXPECT_STREQ(model->host_ip_text, "Unavailable");
}

// ---- Connecting, joining, launching

class NetplayJoinTest : public NetplayModelTest {};

// The whole call list is compared, because the order matters: the name goes first, then the
// connection, then the request for the list. When already connected, the name is still announced
// and the connecting step is left out.
TEST_F(NetplayJoinTest, ConnectingAnnouncesTheNameAndListsOncePerState)
{
    np_connect_and_list(model.get());
    EXPECT_EQ(net.calls, (std::vector<std::string>{"set_player_name(Ada)", "connect_server", "request_lobby_list"}));
    // Marks the lobby list as asked for; np_follow_lobby() resets it so that the list is fetched
    // again.
    EXPECT_TRUE(model->lobby_joined);
    EXPECT_STREQ(model->netplay_status, "Connecting to lobby server\xE2\x80\xA6");

    net.calls.clear();
    net.connected = true;
    model->netplay_status[0] = '\0';
    np_connect_and_list(model.get());
    EXPECT_EQ(net.calls, (std::vector<std::string>{"set_player_name(Ada)", "request_lobby_list"}));
    EXPECT_STREQ(model->netplay_status, "") << "already connected: no connecting line";
}

// The "lan:" prefix decides the kind of lobby: the text after it becomes the direct address. A
// lobby without the prefix is a server lobby.
TEST_F(NetplayJoinTest, ALanLobbyJoinsDirectlyAtTheAddressAfterItsPrefix)
{
    // The second lobby reports 0 as its maximum number of players, which stands for no count.
    net.lobbies = {FakeNetplay::lobby("srv-1", "Server room", 1, 4),
                   FakeNetplay::lobby("lan:192.168.1.20:7777", "Den", 1, 0)};
    model->selected_lobby = 1;
    np_join_selected(model.get());
    EXPECT_EQ(net.join_id, "lan:192.168.1.20:7777");
    EXPECT_EQ(net.join_password, "");
    // rfind() from position 0 is a test for the start of the text: the join binds to all local
    // addresses, and the port after the colon is left open.
    EXPECT_EQ(net.join_bind.rfind("0.0.0.0:", 0), 0u) << net.join_bind;
    EXPECT_TRUE(model->direct_lobby);
    EXPECT_STREQ(model->direct_lobby_address, "192.168.1.20:7777");
    EXPECT_EQ(model->lobby_max_players, 2) << "no seat count: the game's player count";

    // Joining a server lobby next has to clear the direct lobby state that the first join left.
    model->selected_lobby = 0;
    np_join_selected(model.get());
    EXPECT_FALSE(model->direct_lobby);
    EXPECT_STREQ(model->direct_lobby_address, "");
    EXPECT_EQ(model->lobby_max_players, 4);
}

TEST_F(NetplayJoinTest, RefusalsEndInTheStatusLine)
{
    net.lobbies = {FakeNetplay::lobby("lan:10.0.0.2:7777", "Den", 1, 2)};
    model->selected_lobby = -1;
    np_join_selected(model.get());
    EXPECT_STREQ(model->netplay_status, "Select a lobby from the server list.");
    // There is one lobby in the list, so index 3 stands for a selection that a shorter list has
    // left behind.
    model->selected_lobby = 3;
    np_join_selected(model.get());
    EXPECT_STREQ(model->netplay_status, "Selected lobby is no longer available.");
    model->selected_lobby = 0;
    net.join_result = -3;
    np_join_selected(model.get());
    EXPECT_STREQ(model->netplay_status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    // -9 has no text of its own and gets the general line.
    net.join_result = -9;
    np_join_selected(model.get());
    EXPECT_STREQ(model->netplay_status, "Could not join lobby.");
    EXPECT_FALSE(model->direct_lobby);

    net.lobbies[0].locked = 1;
    // A password left from an earlier prompt must be gone when the prompt opens for this lobby.
    np_copy(model->join_password, sizeof model->join_password, "old");
    net.calls.clear();
    np_join_selected(model.get());
    EXPECT_TRUE(model->join_password_open) << "a locked lobby asks for its password first";
    EXPECT_STREQ(model->join_password, "");
    EXPECT_FALSE(net.called("join_lobby(lan:10.0.0.2:7777)"));
}

// A mod provider whose netplay commit refuses with a reason.
int32_t refuse_commit(void *, const char *) { return 0; }
// The launcher shows this reason after "Cannot start: " in the status line and by itself as the
// mod status.
const char *refusal(void *) { return "lobby mods need disc 2"; }

// A launch is taken in steps: the record has to be enabled, the mod provider has to commit, and
// after that the record is copied and the client is told. A failure at one step leaves the later
// ones undone.
TEST_F(NetplayJoinTest, TakingALaunchCopiesTheRecordOrStopsAtTheModCommit)
{
    net.launch.enabled = 0;
    np_try_launch(model.get());
    EXPECT_EQ(model->exit_code, LAUNCHER_EXIT_RUNNING) << "a launch record that is not ready is left";

    // The other entries stay null; committing and giving the reason are the ones this path needs.
    TelvarLauncherCModProvider mods{};
    mods.commit_netplay = refuse_commit;
    mods.error = refusal;
    model->mod_provider = &mods;
    net.launch.enabled = 1;
    net.launch.session_id = 0xC0FFEE;
    np_try_launch(model.get());
    EXPECT_EQ(model->exit_code, LAUNCHER_EXIT_RUNNING);
    EXPECT_STREQ(model->netplay_status, "Cannot start: lobby mods need disc 2");
    EXPECT_STREQ(model->mod_status, "lobby mods need disc 2");
    // The refused launch stays with the client, so a later try can still take it, as the call
    // below does.
    EXPECT_FALSE(net.called("launch_taken"));

    // Without a provider there is nothing to commit and the launch goes ahead.
    model->mod_provider = nullptr;
    np_try_launch(model.get());
    EXPECT_EQ(model->exit_code, LAUNCHER_EXIT_PLAY);
    EXPECT_EQ(model->settings.netplay_config.session_id, 0xC0FFEEu);
    EXPECT_TRUE(net.called("launch_taken"));
}

// ---- The lobby header's mod summary

TEST_F(NetplayJoinTest, TheModSummaryNamesTheFirstEnabledFeatureAndCountsTheOthers)
{
    char out[192];
    // With no mod provider the summary is still written, and reads like a match without mods.
    EXPECT_TRUE(np_lobby_mods_summary(model.get(), out, sizeof out));
    EXPECT_STREQ(out, "Mods: vanilla match");

    launcher_test::FakeModProvider mods;
    // Widescreen is first in the list but not enabled, so the summary names Hard mode and counts
    // Turbo and Dash as the two others.
    mods.features = {launcher_test::make_feature("a.pkg", "ws", "Widescreen"),
                     launcher_test::make_feature("b.pkg", "hard", "Hard mode", "", 1),
                     launcher_test::make_feature("c.pkg", "turbo", "Turbo", "", 1),
                     launcher_test::make_feature("d.pkg", "dash", "Dash", "", 1)};
    model->mod_provider = mods.table();
    np_lobby_mods_summary(model.get(), out, sizeof out);
    EXPECT_STREQ(out, "Mods: Hard mode +2 more");
    mods.features.resize(2);
    np_lobby_mods_summary(model.get(), out, sizeof out);
    EXPECT_STREQ(out, "Mods: Hard mode");
    // The provider still lists two features, but none is enabled, which counts as a vanilla match.
    mods.features[1].enabled = 0;
    np_lobby_mods_summary(model.get(), out, sizeof out);
    EXPECT_STREQ(out, "Mods: vanilla match");
}

// ---- The frame's lobby follow-up

class NetplayFollowTest : public NetplayModelTest {};

// Goes in and out of a lobby. g_lobby_settings_synced is a global and is set to true before each
// step, so that the reset on entering and on leaving can be seen.
TEST_F(NetplayFollowTest, TheLobbyViewFollowsTheClientsLobbyState)
{
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_NETPLAY);
    g_lobby_settings_synced = true;
    net.in_lobby = true;
    np_follow_lobby(model.get());
    EXPECT_EQ(model->view, LAUNCHER_VIEW_LOBBY);
    EXPECT_FALSE(g_lobby_settings_synced);

    // All of this belongs to the lobby being left: a window or flag that stayed set would carry
    // over into the next lobby.
    model->lobby_settings_open = model->lobby_mods_open = model->direct_lobby = true;
    model->lobby_joined = true;
    g_lobby_settings_synced = true;
    net.in_lobby = false;
    np_follow_lobby(model.get());
    EXPECT_EQ(model->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_FALSE(model->lobby_settings_open || model->lobby_mods_open || model->direct_lobby);
    EXPECT_FALSE(model->lobby_joined) << "back on the Netplay view, the list is asked for again";
    EXPECT_FALSE(g_lobby_settings_synced);
}

// For a client that cannot tell whether it is in a lobby, the model's own direct_lobby flag takes
// that role.
TEST_F(NetplayFollowTest, WithoutAnInLobbySlotADirectLobbyDecides)
{
    net.remove(TELVAR_NP_IN_LOBBY);
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_NETPLAY);
    model->direct_lobby = true;
    np_follow_lobby(model.get());
    EXPECT_EQ(model->view, LAUNCHER_VIEW_LOBBY);
    model->direct_lobby = false; // what Leave Lobby does
    np_follow_lobby(model.get());
    EXPECT_EQ(model->view, LAUNCHER_VIEW_NETPLAY);
    // A second call with the same state, to show that the change of view settles.
    np_follow_lobby(model.get());
    EXPECT_EQ(model->view, LAUNCHER_VIEW_NETPLAY) << "the next frame stays";
}

// The client says it is in a lobby, yet with netplay off the view must not change, and neither
// connecting nor the address lookup may call the client.
TEST_F(NetplayFollowTest, NothingHappensWithoutNetplay)
{
    model->netplay_enabled = false;
    net.in_lobby = true;
    np_follow_lobby(model.get());
    EXPECT_EQ(model->view, LAUNCHER_VIEW_DASHBOARD);
    np_connect_and_list(model.get());
    np_refresh_host_ip(model.get());
    EXPECT_TRUE(net.calls.empty());
}

} // namespace
