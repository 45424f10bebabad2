// The Netplay view, its prompts, the host modal and the launcher frame
// around them, drawn against the scripted netplay client; items, their
// enabled states and the drawn text are read back through the recorder.
#include "bind_stores_fixture.h"
#include "launcher/launcher_ui.h"
#include "launcher/netplay_internal.h"
#include "netplay_screens_fixture.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using launcher_test::cjk;
using launcher_test::FakeNetplay;
using launcher_test::NetplayScreensTest;
using launcher_test::RecordedItem;

// ---- Join Direct

class JoinDirectTest : public NetplayScreensTest {
protected:
    // The flag and the address are set before show(), because show() draws two frames at once and
    // the prompt has to be open in the first.
    void SetUp() override
    {
        NetplayScreensTest::SetUp();
        model->join_direct_open = true;
        // With an address in place, the port text alone decides whether the button is enabled.
        np_copy(model->join_address, sizeof model->join_address, "192.168.1.20");
        show([this] { draw_join_direct_prompt(model.get(), theme_); });
    }
    // Writes the port straight into the model, past the input field's digit filter, so a text such
    // as "77a7" reaches the check behind the button. The frame is needed because the recorder
    // reports the last frame drawn.
    void port(const char *text)
    {
        np_copy(model->join_port, sizeof model->join_port, text);
        ui_.frame();
    }
};

TEST_F(JoinDirectTest, TheButtonWaitsForAnAddressAndAPortFrom1To65535)
{
    // 0 and 65536 lie just outside either end of the range, "77a7" has a letter among digits, and
    // the last text is empty.
    for (const char *bad : {"0", "65536", "77a7", ""}) {
        SCOPED_TRACE(bad);
        port(bad);
        EXPECT_TRUE(disabled("Join Direct"));
    }
    port("65535");
    EXPECT_TRUE(enabled("Join Direct"));
    // The port is still 65535 here, so the missing address is what disables the button.
    model->join_address[0] = '\0';
    ui_.frame();
    EXPECT_TRUE(disabled("Join Direct"));
    // press() clicks the item's centre whether or not it is disabled, so this shows that a click
    // on the disabled button starts no join.
    press("Join Direct");
    EXPECT_TRUE(net.calls_of("join_lobby").empty());

    // Typed through the widget this time: the "a" of "77a7" is dropped and 777 replaces the 65535
    // that port() had put there.
    ui_.type_into("Port", "77a7");
    EXPECT_STREQ(model->join_port, "777") << "only digits can be typed";
}

// One prompt is used for two tries. The refused one must leave it open with its fields intact, and
// the accepted one must record the direct lobby in the model and close it.
TEST_F(JoinDirectTest, AJoinGoesToTheTypedAddressAndClosesThePrompt)
{
    port("7790");
    // The prompt has its own text for -3, which talks about the typed IP and port;
    // np_join_selected() words the same code differently for a listed lobby.
    net.join_result = -3;
    press("Join Direct");
    // The id is "lan:" followed by the address, a colon and the port text, the same form a listed
    // LAN lobby has.
    EXPECT_EQ(net.join_id, "lan:192.168.1.20:7790");
    EXPECT_TRUE(ui_.text_has("No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                             "forwarded, and the firewall allows the game port."));
    EXPECT_TRUE(model->join_direct_open);

    net.join_result = 0;
    np_copy(model->join_password, sizeof model->join_password, "pw");
    press("Join Direct");
    EXPECT_EQ(net.join_password, "pw");
    EXPECT_TRUE(model->direct_lobby);
    EXPECT_STREQ(model->direct_lobby_address, "192.168.1.20:7790");
    // No lobby record with a seat count stands behind a typed address, so the count is set to two
    // players.
    EXPECT_EQ(model->lobby_max_players, 2);
    // The refusal of the first try must not linger in the status line after a join that worked.
    EXPECT_STREQ(model->netplay_status, "");
    EXPECT_FALSE(model->join_direct_open);
    ui_.frame();
    EXPECT_FALSE(ui_.has("Join Direct")) << "the prompt closed";
}

TEST_F(JoinDirectTest, AnAddressTheLobbyRecordCannotHoldIsNotCut)
{
    // The name has 32 characters and makes 37 with ":7777". The join has to be refused before the
    // client is called, since a shortened name could still resolve.
    np_copy(model->join_address, sizeof model->join_address, "a-long-host-name.lan.example.org");
    port("7777");
    press("Join Direct");
    EXPECT_TRUE(net.calls_of("join_lobby").empty()) << "a cut address would be another host";
    EXPECT_STREQ(model->netplay_status, "That host address is too long for a direct join.");
}

// ---- Host Lobby

class HostModalTest : public NetplayScreensTest {
protected:
    // Opens the modal with a usable address and title. host_modal_reopen stays set while the modal
    // is open, through refused creations too, and is cleared by Cancel or by a lobby that was
    // created.
    void SetUp() override
    {
        NetplayScreensTest::SetUp();
        model->host_modal_reopen = true;
        np_copy(model->host_ip_text, sizeof model->host_ip_text, "192.168.1.20");
        np_copy(model->lobby_title, sizeof model->lobby_title, "Ada's Lobby");
        show([this] { draw_netplay_host_modal(model.get(), theme_); });
    }
    // Puts the text into the model directly, so that malformed ports can be tried, and redraws the
    // button for it.
    void port(const char *text)
    {
        np_copy(model->host_port, sizeof model->host_port, text);
        ui_.frame();
    }

    // As a member it is built before SetUp() and destroyed after TearDown(), so it covers all the
    // frames the fixture draws.
    TempCwd cwd_; // Create Lobby saves the network settings
};

TEST_F(HostModalTest, CreateLobbyWaitsForAPortAnAddressAndTheDisc)
{
    for (const char *bad : {"0", "65536", "77a7", ""}) {
        SCOPED_TRACE(bad);
        port(bad);
        EXPECT_TRUE(disabled("Create Lobby"));
    }
    port("65535");
    EXPECT_TRUE(enabled("Create Lobby"));
    // The address field also carries placeholder texts: np_refresh_host_ip() writes "Unavailable"
    // there when it finds no address. The button must not take such a text for an endpoint.
    for (const char *address : {"Unavailable", "Detecting...", ""}) {
        SCOPED_TRACE(address);
        np_copy(model->host_ip_text, sizeof model->host_ip_text, address);
        ui_.frame();
        EXPECT_TRUE(disabled("Create Lobby"));
    }
    // The address is made good again, so that what disables the button from here on is the disc
    // verdict.
    np_copy(model->host_ip_text, sizeof model->host_ip_text, "192.168.1.20");
    model->disc_verdict = 2; // verified with warnings: not for netplay
    np_copy(model->disc_message, sizeof model->disc_message, "Track 2 differs from the supported dump.");
    // The reason for the refusal is looked for while the pointer rests on the button. hover() also
    // draws the frames that pick up the new verdict.
    ui_.hover("Create Lobby");
    EXPECT_TRUE(disabled("Create Lobby"));
    EXPECT_TRUE(ui_.text_has("Track 2 differs from the supported dump."));
}

TEST_F(HostModalTest, CreateLobbyHandsOverTheMatchSettingsAndTheEndpoint)
{
    // Being connected is what makes this a server lobby: create_lan_only is 0 and direct_lobby
    // stays false.
    net.connected = true;
    model->rollback_on = true;
    model->input_delay = 5;
    model->input_prediction = 9;
    port("7790");
    ui_.click("Create Lobby");
    // Picks the recorded calls that start with "set_" and compares the whole list, so an extra,
    // missing or reordered setting fails the test.
    EXPECT_EQ(net.calls_of("set_"), (std::vector<std::string>{"set_player_name(Ada)", "set_rollback_mode(1)",
                                                             "set_input_prediction(9)", "set_input_delay(5)"}));
    EXPECT_EQ(net.create_name, "Ada's Lobby");
    EXPECT_EQ(net.create_endpoint, "192.168.1.20:7790");
    EXPECT_EQ(net.create_lan_only, 0);
    EXPECT_EQ(net.create_max_players, 2);
    EXPECT_FALSE(model->direct_lobby) << "a server lobby while connected";
    // The endpoint is recorded for a server lobby as well, so a filled direct_lobby_address does
    // not by itself mean a direct lobby; direct_lobby tells the two apart.
    EXPECT_STREQ(model->direct_lobby_address, "192.168.1.20:7790");
    EXPECT_FALSE(model->host_modal_reopen);
    EXPECT_EQ(bind_test::read_text(kNetworkSettingsPath),
              "lobby_url=wss://lobby.example/v1\npreferred_ip=192.168.1.20\npreferred_port=7790\n");
}

// Goes through the ways a creation can fail: the name is turned down before create_lobby is
// called, then create_lobby itself returns an error. The modal has to stay open each time so that
// the player can correct the entry.
TEST_F(HostModalTest, RefusalsStayInTheModal)
{
    net.name_rejected = 1;
    ui_.click("Create Lobby");
    EXPECT_TRUE(ui_.text_has("That lobby name can't be used. Please rename the lobby."));
    EXPECT_TRUE(net.calls_of("create_lobby").empty());
    ui_.type_into("##host_lobby_name", "Other");
    EXPECT_FALSE(ui_.text_has("That lobby name can't be used.")) << "editing the name clears its error";

    net.name_rejected = 0;
    // -4 has a text of its own that names the port; -1 gets the general one.
    net.create_result = -4;
    port("7790");
    ui_.click("Create Lobby");
    EXPECT_TRUE(ui_.text_has("No free UDP port near 7790. Try again."));
    net.create_result = -1;
    ui_.click("Create Lobby");
    EXPECT_TRUE(ui_.text_has("Could not create lobby."));
    EXPECT_TRUE(model->host_modal_reopen);

    ui_.click("Cancel");
    EXPECT_FALSE(model->host_modal_reopen);
    // Reopening takes two frames for the reason show() draws two: the modal sizes itself in the
    // first.
    model->host_modal_reopen = true;
    ui_.frames(2);
    EXPECT_FALSE(ui_.text_has("Could not create lobby.")) << "a closed modal forgets its status";
}

// The LAN-only path tests the port itself before it calls create_lobby. The test takes a real
// port, sees the refusal, frees the port and creates the lobby with the same settings.
TEST_F(HostModalTest, ALanLobbyOnABusyPortIsNotCreated)
{
    // A local socket holds a port; nothing is sent.
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    // The zeroed address leaves the port at 0, which lets the system pick a free one; a fixed
    // number might already be taken on the machine running the test.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    // getsockname() reads the buffer size from this variable and writes the address length back,
    // so it cannot be a constant.
    socklen_t length = sizeof at;
    ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr *>(&at), &length), 0);
    // sin_port is in network byte order and has to be converted before it becomes text.
    const std::string busy = std::to_string(ntohs(at.sin_port));
    port(busy.c_str());
    net.host_addresses = {FakeNetplay::address("192.168.1.20", "eth0")}; // looked up when LAN-only turns on
    ui_.click("LAN/Direct IP Only");
    ASSERT_TRUE(model->lan_only);
    // The socket is held during this click and closed right after it. The refusal checked below is
    // in the frames that the click drew.
    ui_.click("Create Lobby");
    ::close(sock);
    EXPECT_TRUE(ui_.text_has("Port " + busy + " is already in use. Choose a different port for this LAN lobby."));
    EXPECT_TRUE(net.calls_of("create_lobby").empty());

    ui_.click("Create Lobby"); // the port is free again
    EXPECT_EQ(net.create_lan_only, 1);
    EXPECT_EQ(net.create_endpoint, "192.168.1.20:" + busy);
    EXPECT_TRUE(model->direct_lobby) << "a LAN lobby is a direct one";
    EXPECT_TRUE(net.calls_of("request_lobby_list").empty()) << "no server for a LAN lobby";
}

// Choosing an address in the list takes effect at once: it is advertised, becomes the preferred
// one and is written to the settings file without Create Lobby being pressed.
TEST_F(HostModalTest, TwoOrMoreAddressesAreOfferedByLabel)
{
    net.host_addresses = {FakeNetplay::address("192.168.1.20", "eth0"), FakeNetplay::address("10.0.0.5", "")};
    np_refresh_host_ip(model.get());
    ui_.frame();
    ui_.click("##host_ip");
    EXPECT_TRUE(ui_.has("eth0 (192.168.1.20)"));
    ui_.click("10.0.0.5");
    EXPECT_STREQ(model->host_ip_text, "10.0.0.5");
    EXPECT_STREQ(model->preferred_ip, "10.0.0.5");
    EXPECT_NE(bind_test::read_text(kNetworkSettingsPath).find("preferred_ip=10.0.0.5\n"), std::string::npos);
}

// ---- The Netplay view

class NetplayViewTest : public NetplayScreensTest {
protected:
    // Not called from SetUp(): the first drawn frame already lists, connects and asks for a name,
    // so each test sets up the client's state before it.
    void show_view() { show([this] { draw_netplay(model.get(), theme_); }); }
    TempCwd cwd_; // the first visit reads the network settings file
};

// Separates what happens on the first drawn frame from what happens on later ones. Listing and the
// name prompt belong to the first; the connection text follows the client's state on each frame.
TEST_F(NetplayViewTest, TheFirstVisitListsAndAsksForANameOnce)
{
    // Rebuilds the model without a player name, which is the condition for the prompt to open by
    // itself.
    build(nullptr);
    net.connecting = true;
    show_view();
    EXPECT_TRUE(net.called("request_lobby_list"));
    EXPECT_FALSE(net.called("connect_server")) << "a connection already in progress";
    EXPECT_TRUE(model->name_prompt_open);
    EXPECT_TRUE(model->name_prompt_auto);
    EXPECT_EQ(model->selected_lobby, -1);
    EXPECT_TRUE(ui_.text_has("No lobbies yet - host one."));
    EXPECT_TRUE(ui_.text_has("Connecting to lobby server\xE2\x80\xA6"));

    model->name_prompt_open = false; // cancelled
    net.connecting = false;
    // Emptied so that the check below sees just the calls of the next frame.
    net.calls.clear();
    ui_.frame();
    EXPECT_FALSE(model->name_prompt_open) << "asked once by itself";
    EXPECT_FALSE(net.called("request_lobby_list")) << "listed once per visit";
    EXPECT_TRUE(ui_.text_has("Could not reach lobby server."));
}

// Drawing the view takes up the client's last error, so a code set between two frames appears in
// the next one. A code without a text of its own is shown as it came.
TEST_F(NetplayViewTest, ErrorCodesShowUnderTheLobbies)
{
    net.connected = true;
    net.last_error = "disc_mismatch";
    show_view();
    EXPECT_TRUE(
        ui_.text_has("Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."));
    net.last_error = "xyz";
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("Lobby error: xyz"));
}

TEST_F(NetplayViewTest, LobbyRowsShowTheirCountsAndNamesAsText)
{
    net.connected = true;
    // The name is made of printf conversions: used as a format string it would read arguments that
    // do not exist, so it must come out unchanged.
    TelvarLauncherCNetplayLobby open = FakeNetplay::lobby("srv-1", "%s%s%n", 1, 2);
    open.spectators_allowed = 1; // but no spectator seats
    TelvarLauncherCNetplayLobby full = FakeNetplay::lobby("srv-2", "", 3, 4);
    full.latency_ms = 42;
    full.kind = 1;
    full.locked = 1;
    full.spectators_allowed = 1;
    full.spectator_capacity = 4;
    full.spectators = 2;
    // The host cut a 200-byte name of three-byte characters to its field.
    TelvarLauncherCNetplayLobby wide = FakeNetplay::lobby("srv-3", cjk(159).c_str(), 0, 2);
    net.lobbies = {open, full, wide};
    show_view();
    EXPECT_TRUE(ui_.text_has("%s%s%n"));
    EXPECT_TRUE(ui_.text_has("Unnamed lobby  [RER-Izar] [locked]"));
    EXPECT_TRUE(ui_.text_has("1/2"));
    EXPECT_TRUE(ui_.text_has("2/4"));
    EXPECT_TRUE(ui_.text_has("42 ms"));
    EXPECT_TRUE(ui_.text_has("\xE2\x80\x94")) << "an unmeasured latency";
    EXPECT_TRUE(ui_.text_has("No")) << "spectators allowed without seats";
    EXPECT_TRUE(ui_.text_has(cjk(93))) << "the row's 96 bytes hold 31 whole characters";
    EXPECT_FALSE(ui_.text_has(cjk(93) + "\xE4")) << "and no piece of a 32nd";
    // The column header, then one button per row.
    ASSERT_EQ(ui_.recorder().find_all("Join").size(), 4u);
    // Index 0 is the column header, so the lobby at index n has its button at n + 1; this is the
    // locked lobby.
    const RecordedItem *second = ui_.recorder().find_all("Join")[2];
    EXPECT_FALSE(second->disabled);

    ui_.click_at(second->centre());
    EXPECT_EQ(model->selected_lobby, 1);
    EXPECT_TRUE(model->join_password_open) << "the locked lobby asks for its password";
    model->join_password_open = false;
    // The button is looked up again because the click has drawn new frames since. This lobby is
    // not locked, so it is joined without a prompt.
    ui_.click_at(ui_.recorder().find_all("Join")[1]->centre());
    EXPECT_EQ(net.join_id, "srv-1");
    model->disc_verdict = 0;
    ui_.frame();
    EXPECT_TRUE(ui_.recorder().find_all("Join")[1]->disabled) << "no joining without a netplay disc";
}

// Each player gets one place: hosting, in a lobby, or browsing when neither flag is set. The third
// record stays all zero and covers both the browsing case and the missing name.
TEST_F(NetplayViewTest, PlayersOnlineShowWhereEachOneIs)
{
    net.connected = true;
    TelvarLauncherCNetplayOnlinePlayer me{}, host{}, idle{};
    std::snprintf(me.name, sizeof me.name, "%s", "Ada");
    me.is_self = 1;
    me.in_lobby = 1;
    std::snprintf(host.name, sizeof host.name, "%s", "%x%x%n");
    host.hosting = 1;
    std::snprintf(host.lobby_name, sizeof host.lobby_name, "%s", "Friday");
    net.online = {me, host, idle};
    show_view();
    EXPECT_TRUE(ui_.text_has("PLAYERS ONLINE"));
    EXPECT_TRUE(ui_.text_has("(you)"));
    EXPECT_TRUE(ui_.text_has("%x%x%n"));
    EXPECT_TRUE(ui_.text_has("Hosting"));
    EXPECT_TRUE(ui_.text_has("In lobby"));
    EXPECT_TRUE(ui_.text_has("Browsing"));
    EXPECT_TRUE(ui_.text_has("Player")) << "a nameless player";

    net.online.clear();
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("Nobody else is online for this game."));
}

TEST_F(NetplayViewTest, TheServerChatShowsWhileConnected)
{
    // The message is there from the start, so its absence from the first frames comes from the
    // missing connection and not from an empty chat.
    net.server_chat = {FakeNetplay::chat(1, "%s%s%s", "%n%n%n")};
    show_view();
    EXPECT_FALSE(ui_.text_has("SERVER CHAT"));
    net.connected = true;
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("SERVER CHAT"));
    EXPECT_TRUE(ui_.text_has("%s%s%s"));
    EXPECT_TRUE(ui_.text_has("%n%n%n"));
    // The two trailing spaces are trimmed before the message is sent.
    ui_.type_into("##chat_edit", "hi all  ");
    EXPECT_EQ(net.sent_chat, std::vector<std::string>{"hi all"});
}

TEST_F(NetplayViewTest, AFlagIsTheSameForEitherCaseAndNothingForOtherCodes)
{
    // Captured by reference, so changing it between frames changes the flag that the next frame
    // draws.
    std::string code;
    show([&] {
        ImGui::TextUnformatted("<");
        ImGui::SameLine();
        np_draw_country_flag(theme_, code.c_str());
        ImGui::TextUnformatted(">");
    });
    std::vector<std::string> texts;
    // The first two entries are valid codes, the next three are too short or contain a digit, and
    // the empty one gives the text of a frame without a flag.
    for (const char *c : {"us", "US", "u", "u1", "1u", ""}) {
        code = c;
        ui_.frame();
        texts.push_back(ui_.text());
    }
    EXPECT_EQ(texts[0], texts[1]);
    // Makes sure a valid code does draw something; without this check, a function that drew
    // nothing would pass the other comparisons.
    EXPECT_NE(texts[0], texts[5]);
    for (int i = 2; i < 6; i++)
        EXPECT_EQ(texts[i], texts[5]) << i;
}

// ---- Network Settings and Player Name

class NetplayPromptTest : public NetplayScreensTest {
protected:
    TempCwd cwd_;
};

TEST_F(NetplayPromptTest, SavingTheNetworkSettingsWritesTheFileAndConnects)
{
    np_copy(model->host_ip_text, sizeof model->host_ip_text, "192.168.1.20");
    np_copy(model->preferred_ip, sizeof model->preferred_ip, "192.168.1.20");
    model->network_settings_open = true;
    model->lobby_url[0] = '\0';
    show([this] { draw_network_settings_prompt(model.get(), theme_); });
    EXPECT_TRUE(disabled("Save"));
    // Enter in the field is a second way to save besides the button, so it needs its own check for
    // an empty address.
    ui_.click("##lobby_server_url");
    ui_.key(ImGuiKey_Enter);
    EXPECT_TRUE(model->network_settings_open) << "an empty address is not saved";
    // The typed text is submitted along with the typing: the prompt saves and closes without a
    // click on Save.
    ui_.type_into("##lobby_server_url", "wss://mine.example");
    EXPECT_FALSE(model->network_settings_open);
    EXPECT_TRUE(net.called("set_lobby_server_url(wss://mine.example)"));
    EXPECT_TRUE(net.called("request_lobby_list"));
    EXPECT_EQ(bind_test::read_text(kNetworkSettingsPath),
              "lobby_url=wss://mine.example\npreferred_ip=192.168.1.20\npreferred_port=7777\n");
}

TEST_F(NetplayPromptTest, AFailedSaveKeepsTheOldFileAndShowsWhy)
{
    std::filesystem::create_directories("saves/netplay");
    const std::string old = "lobby_url=wss://old.example\npreferred_ip=10.1.1.1\npreferred_port=7777\n";
    bind_test::write_text(kNetworkSettingsPath, old);
    model->network_settings_open = true;
    show([this] { draw_network_settings_prompt(model.get(), theme_); });
    // The typing and the drawing happen in the child process, where the folder cannot be written.
    // The drawn text has to be checked there too, and the answer comes back as a bool.
    const bool shown = bind_test::in_failing_child(cwd_.dir(), bind_test::kReadOnlyFolder, [&] {
        ui_.type_into("##lobby_server_url", "wss://new.example");
        // The failure is reported in the Netplay view's status line and not in the prompt, so the
        // screen is switched before the text is read.
        ui_.set_screen([this] { draw_netplay(model.get(), theme_); });
        ui_.frame();
        return ui_.text_has("Could not save network settings: Permission denied.");
    });
    EXPECT_TRUE(shown) << "the status line under the lobbies says the save failed";
    EXPECT_EQ(bind_test::read_text(kNetworkSettingsPath), old);
}

// The lobby title is rewritten on a rename when it is still the default made from the old name:
// "Ada's Lobby" becomes "Bea's Lobby", while "Friday Night" is kept.
TEST_F(NetplayPromptTest, RenamingFollowsTheDefaultLobbyNameOnly)
{
    np_copy(model->lobby_title, sizeof model->lobby_title, "Ada's Lobby");
    np_open_player_name_prompt(model.get());
    show([this] { draw_player_name_prompt(model.get(), theme_); });
    ui_.type_into("##player_name", "Bea");
    EXPECT_STREQ(model->settings.nickname, "Bea");
    EXPECT_STREQ(model->lobby_title, "Bea's Lobby");
    EXPECT_TRUE(net.called("set_player_name(Bea)"));

    np_copy(model->lobby_title, sizeof model->lobby_title, "Friday Night");
    np_open_player_name_prompt(model.get());
    // The reopened prompt has to be drawn once before its field can be typed into.
    ui_.frame();
    ui_.type_into("##player_name", "Cy");
    EXPECT_STREQ(model->lobby_title, "Friday Night") << "a name the player typed stays";

    net.name_rejected = 1;
    np_open_player_name_prompt(model.get());
    ui_.frame();
    ui_.type_into("##player_name", "Bad");
    EXPECT_TRUE(model->name_prompt_open);
    EXPECT_TRUE(ui_.text_has("That name can't be used. Please pick another one."));
    // The refused name is not stored; the last accepted one stays.
    EXPECT_STREQ(model->settings.nickname, "Cy");
}

// Netplay needs a player name, so cancelling with none leaves the view; staying would mean a
// Netplay view without a name.
TEST_F(NetplayPromptTest, CancellingWithoutAnyNameGoesBackToTheDashboard)
{
    build(nullptr);
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_NETPLAY);
    // The state the first visit without a name leaves behind, set by hand.
    model->name_prompt_open = model->name_prompt_auto = true;
    show([this] { draw_player_name_prompt(model.get(), theme_); });
    EXPECT_TRUE(disabled("Save"));
    ui_.click("Cancel");
    EXPECT_EQ(model->view, LAUNCHER_VIEW_DASHBOARD);
    EXPECT_FALSE(model->name_prompt_open);
    EXPECT_FALSE(model->name_prompt_auto);
}

TEST_F(NetplayPromptTest, TheJoinLobbyPromptJoinsWithThePassword)
{
    net.lobbies = {FakeNetplay::lobby("srv-1", "Locked", 1, 4)};
    net.lobbies[0].locked = 1;
    model->selected_lobby = 0;
    // For a locked lobby this opens the password prompt instead of joining, so no join has reached
    // the client yet.
    np_join_selected(model.get());
    ASSERT_TRUE(model->join_password_open);
    show([this] { draw_join_lobby_prompt(model.get(), theme_); });
    net.join_result = -2;
    ui_.type_into("Password", "nope");
    ui_.click("Join");
    EXPECT_EQ(net.join_password, "nope");
    EXPECT_TRUE(ui_.text_has("Incorrect password."));
    // The refused prompt is still open, so a second click is enough once the client accepts.
    net.join_result = 0;
    ui_.click("Join");
    EXPECT_FALSE(model->join_password_open);
    EXPECT_EQ(model->lobby_max_players, 4);
}

// ---- The launcher frame

class NetplayFrameTest : public NetplayScreensTest {
protected:
    void SetUp() override
    {
        NetplayScreensTest::SetUp();
        show_frame(1600);
    }
    // draw_ui opens its own full-window window, which ImGui keeps behind
    // the harness's window (both stay behind on focus): the harness's
    // window lets the mouse through to it.
    void show_frame(int width)
    {
        show([this, width] {
            // ImGui sets a window's flags anew at each Begin(), so the change has to be made
            // inside the screen function, on every frame.
            ImGui::GetCurrentWindow()->Flags |= ImGuiWindowFlags_NoMouseInputs;
            draw_ui(model.get(), theme_, width);
        });
    }
    TempCwd cwd_;
};

TEST_F(NetplayFrameTest, NetplayOpensTheViewWithItsHeaderAndFooter)
{
    ui_.click("NETPLAY");
    EXPECT_EQ(model->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_TRUE(net.called("request_lobby_list"));
    for (const char *label : {"Host Lobby", "Network Settings", "Refresh", "Join Direct", "< Back"})
        EXPECT_TRUE(ui_.has(label)) << label;
    EXPECT_FALSE(ui_.has("##play")) << "the Netplay view has no Play";
    // ImGui builds the item's id from the part after "###", so the button keeps its identity when
    // the name before it changes.
    EXPECT_TRUE(ui_.has("Ada###np_player_name"));

    net.host_addresses = {FakeNetplay::address("192.168.1.20", "eth0")};
    ui_.click("Host Lobby");
    EXPECT_TRUE(model->host_modal_reopen);
    EXPECT_TRUE(ui_.has("Create Lobby"));
    EXPECT_STREQ(model->host_ip_text, "192.168.1.20");
    // An open modal blocks the items behind it, so it is closed before the next footer button is
    // clicked.
    ui_.click("Cancel");

    ui_.click("Network Settings");
    EXPECT_TRUE(ui_.has("##lobby_server_url"));
    EXPECT_STREQ(model->lobby_url, "wss://lobby.example/v1");
}

TEST_F(NetplayFrameTest, HostingWithoutANetplayDiscSaysWhy)
{
    ui_.click("NETPLAY");
    model->disc_fingerprint_ok = 0;
    // With no message from the disc check, the launcher falls back to its own text.
    model->disc_message[0] = '\0';
    ui_.click("Host Lobby");
    EXPECT_FALSE(model->host_modal_reopen);
    EXPECT_TRUE(ui_.text_has("Mount the supported .cue dump before hosting."));
}

// The view is driven by the client's lobby state: nothing in the launcher is clicked to enter the
// lobby, the next frame notices it. Leaving goes through the button and returns to the Netplay
// view.
TEST_F(NetplayFrameTest, TheLobbyViewFollowsAndLeaves)
{
    ui_.click("NETPLAY");
    net.in_lobby = true;
    net.is_host = true;
    ui_.frame();
    EXPECT_EQ(model->view, LAUNCHER_VIEW_LOBBY);
    EXPECT_TRUE(ui_.text_has("Mods: vanilla match")) << "the header's summary";
    EXPECT_TRUE(ui_.has("Leave Lobby"));
    EXPECT_TRUE(ui_.has("Settings"));
    ui_.click("Leave Lobby");
    EXPECT_TRUE(net.called("leave_lobby(0)"));
    EXPECT_EQ(model->view, LAUNCHER_VIEW_NETPLAY);
}

TEST_F(NetplayFrameTest, TheNarrowFooterGathersTheActionsInAMenu)
{
    ui_.click("NETPLAY");
    // Both sizes are changed together: the display bounds the window, while the width passed to
    // draw_ui() decides the footer's layout.
    ImGui::GetIO().DisplaySize = ImVec2(700.0f, 900.0f);
    show_frame(700);
    EXPECT_FALSE(ui_.has("Host Lobby"));
    ui_.click("Actions##np_footer");
    EXPECT_TRUE(ui_.has("Host Lobby"));
    press("Join Direct");
    EXPECT_TRUE(model->join_direct_open);
}

} // namespace
