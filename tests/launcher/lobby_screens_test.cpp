// The Lobby view, its footer and its modals, drawn against the scripted
// netplay client; items, their enabled states and the drawn text are read
// back through the recorder.
#include "fake_mod_provider.h"
#include "launcher/netplay_internal.h"
#include "netplay_screens_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using launcher_test::cjk;
using launcher_test::FakeNetplay;
using launcher_test::NetplayScreensTest;

// Sets up a lobby with one member, the local player in seat 0, on top of the shared screens
// fixture. Tests change `net` or `model`, draw, and read the recorded text and items back; after
// the first draw a change shows up once `ui_.frame()` has run again.
class LobbyScreensTest : public NetplayScreensTest {
protected:
    void SetUp() override
    {
        NetplayScreensTest::SetUp();
        net.in_lobby = true;
        TelvarLauncherCNetplayMember self = FakeNetplay::member(0, "Ada", -1);
        self.is_self = 1;
        // This marks Ada's row as the host's. Whether the local client acts as host is a separate
        // flag, `net.is_host`, which join_as_host() raises; tests that need host controls must
        // call it as well.
        self.host = 1;
        net.members = {self};
    }
    void join_as_host() { net.is_host = true; }
    // The lambda reads `model` afresh whenever it runs, so one show_lobby() is enough for a test
    // that goes on to edit the model or the client between frames.
    void show_lobby() { show([this] { draw_lobby(model.get(), theme_); }); }
};

TEST_F(LobbyScreensTest, PeerTextsAreShownAsTheyAre)
{
    // Names and chat come from other machines. Used as a printf format, `%s` and `%n` would read
    // or write through arguments that were never passed, so the checks want these strings drawn
    // letter for letter.
    TelvarLauncherCNetplayMember peer = FakeNetplay::member(1, "%s%n%x", 20);
    std::snprintf(peer.country, sizeof peer.country, "%s", "%n");
    net.members.push_back(peer);
    net.lobby_chat = {FakeNetplay::chat(1, "%s%n%x", "%n%n%n%s"), FakeNetplay::chat(2, "", "%p%p")};
    // The second line becomes a system message with an empty sender name, so its text goes through
    // the drawing of system lines rather than that of a player's message.
    net.lobby_chat[1].system = 1;
    show_lobby();
    EXPECT_TRUE(ui_.text_has("%s%n%x"));
    EXPECT_TRUE(ui_.text_has("%n%n%n%s"));
    EXPECT_TRUE(ui_.text_has("%p%p"));
    EXPECT_TRUE(ui_.text_has("20 ms"));
    EXPECT_TRUE(ui_.text_has("  2 / 2 seated"));
}

TEST_F(LobbyScreensTest, ANameTheHostCutInsideACharacterShowsWholeCharactersOnly)
{
    // 200 bytes of three-byte characters, cut by the host after "ab" and 19
    // whole characters: two bytes of the 20th remain.
    const std::string whole = "ab" + cjk(57);
    TelvarLauncherCNetplayMember peer = FakeNetplay::member(1, "", 20);
    // The copy takes 59 whole bytes (2 for "ab", 57 for 19 characters) and 2 bytes of the next
    // character, so the terminator lands at index 61. In UTF-8 a lead byte of E4 calls for two
    // more bytes, and just one follows.
    std::memcpy(peer.name, (whole + "\xE4\xB8").c_str(), whole.size() + 2);
    peer.name[whole.size() + 2] = '\0';
    net.members.push_back(peer);
    show_lobby();
    const std::string &text = ui_.text();
    const size_t at = text.find(whole);
    // This has to stop the test on failure: npos + 59 wraps around to 58, and the comparison below
    // would then look at an unrelated place in the text.
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(text.compare(at + whole.size(), 2, "\xE4\xB8"), 0) << "the split character is left out";
}

TEST_F(LobbyScreensTest, ABlankChatLineStaysAndTrailingBlanksAreStripped)
{
    show_lobby();
    EXPECT_TRUE(ui_.text_has("Say hello \xE2\x80\x94 everyone in the room sees this."));
    // Four blanks are no message: nothing reaches the client and the field keeps what was typed.
    // The next input shows that leading blanks are dropped along with trailing ones once there is
    // something to send.
    ui_.type_into("##chat_edit", "    ");
    EXPECT_TRUE(net.sent_chat.empty());
    EXPECT_STREQ(model->lobby_chat_input, "    ");
    ui_.type_into("##chat_edit", " gg wp   ");
    EXPECT_EQ(net.sent_chat, std::vector<std::string>{"gg wp"});
    EXPECT_STREQ(model->lobby_chat_input, "");
    // A nonzero result means that the client refused the message. The text then has to stay in the
    // field so that the player can try again, whereas a successful send empties it.
    net.chat_send_result = 1;
    ui_.type_into("##chat_edit", "again");
    ui_.frame();
    EXPECT_STREQ(model->lobby_chat_input, "again");
    EXPECT_TRUE(ui_.text_has("Chat is not available in this room."));
}

TEST_F(LobbyScreensTest, WithoutChatSlotsTheSidePanelSaysSo)
{
    // Taking the slot out of the client's function table imitates a build without this feature.
    // The panel has to notice that before drawing an edit field whose text could not be sent.
    net.remove(TELVAR_NP_LOBBY_CHAT_SEND);
    show_lobby();
    EXPECT_TRUE(ui_.text_has("This build does not have lobby chat."));
    EXPECT_FALSE(ui_.has("##chat_edit"));
}

TEST_F(LobbyScreensTest, LeavingShowsOnlyTheLeavingLine)
{
    net.in_lobby = false;
    show_lobby();
    EXPECT_TRUE(ui_.text_has("Leaving lobby\xE2\x80\xA6"));
    EXPECT_FALSE(ui_.text_has("PLAYERS"));
}

TEST_F(LobbyScreensTest, TheBiosNoticeFollowsTheSeatedPlayers)
{
    net.members[0].bios_known = 1;
    net.members[0].has_scph1001 = 1;
    TelvarLauncherCNetplayMember guest = FakeNetplay::member(1, "Bo", 20);
    guest.bios_known = 1;
    guest.has_scph1001 = 1;
    net.members.push_back(guest);
    show_lobby();
    EXPECT_TRUE(ui_.text_has("All users agree on proprietary BIOS SCPH1001.bin for this session."));
    // The guest's BIOS state is still known, but the file is now missing. One seated player
    // without it is enough to move the whole session to OpenBIOS.
    net.members[1].has_scph1001 = 0;
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."));
    // The guest still lacks the file here, so both reasons for OpenBIOS hold at once. The host's
    // own choice takes precedence and decides which notice is shown.
    net.members[0].uses_openbios = 1;
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("Host has selected OpenBIOS for this session."));
    EXPECT_TRUE(ui_.text_has("Note: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions"));
}

TEST_F(LobbyScreensTest, TheHostKicksGuestsButNotItself)
{
    join_as_host();
    net.members.push_back(FakeNetplay::member(1, "Bo", 20));
    show_lobby();
    const auto kicks = ui_.recorder().find_all("##kick");
    ASSERT_EQ(kicks.size(), 1u) << "only the guest's row has a kick button";
    ui_.hover("##kick");
    EXPECT_TRUE(ui_.text_has("Kick player"));
    ui_.click("##kick");
    EXPECT_TRUE(net.called("kick(1)"));
    // Ada's row keeps its host mark; the kick buttons go away because they depend on whether the
    // local client is the host.
    net.is_host = false;
    ui_.frame();
    EXPECT_TRUE(ui_.recorder().find_all("##kick").empty());
}

TEST_F(LobbyScreensTest, ALinkedLobbyWithAnEmptyConsoleBSaysItRacesAsTwo)
{
    // Four seats with the linked kind split into two consoles: seats 0 and 1 are console A, seats
    // 2 and 3 console B. Bo in seat 1 leaves B empty, and Cy in seat 2, drawn as P3, is enough to
    // end the notice.
    net.seat_count = 4;
    net.lobby_kind = 1;
    net.members.push_back(FakeNetplay::member(1, "Bo", 20));
    show_lobby();
    EXPECT_TRUE(ui_.text_has("Console A \xE2\x80\x94 Players 1 & 2"));
    EXPECT_TRUE(ui_.text_has("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
    net.members.push_back(FakeNetplay::member(2, "Cy", 30));
    ui_.frame();
    EXPECT_FALSE(ui_.text_has("Console B is empty"));
    EXPECT_TRUE(ui_.text_has("P3"));
}

TEST_F(LobbyScreensTest, TheSecondPlayersMemoryCardIsOfferedThroughItsIcon)
{
    join_as_host();
    TelvarLauncherCNetplayMember p2 = FakeNetplay::member(1, "Bo", 20);
    // The guest's client can share a card, has one, and is offering it, so the icon starts in its
    // "on" state and the host's click turns the card off with allow_guest_memcard(0).
    p2.memcard_capable = p2.has_memcard = p2.memcard_offered = 1;
    net.members.push_back(p2);
    // The host's own slot 1 is switched off with -1, so the offer that drawing the lobby sends
    // starts with 0. This concerns the host's card and leaves Bo's offer as it is.
    model->settings.memcard_enabled[0] = -1;
    show_lobby();
    EXPECT_TRUE(net.called("set_memcard_offer(0,-1)")) << "slot 1 is off: nothing to offer";
    EXPECT_TRUE(ui_.text_has("P2 (Bo) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match."));
    ui_.hover("##p2_memcard");
    EXPECT_TRUE(ui_.text_has("P2's memory card is in: Bo brings their slot-1 card"));
    EXPECT_TRUE(ui_.text_has("Click to turn it off."));
    ui_.click("##p2_memcard");
    EXPECT_TRUE(net.called("allow_guest_memcard(0)"));

    // The guest's own row offers its card.
    net.is_host = false;
    // The self mark moves from Ada's row to Bo's, which turns the same lobby into the guest's
    // view. The offer is cleared and slot 1 switched on, so a click on the icon now has a card to
    // offer and sends 1 instead of withdrawing one.
    net.members[0].is_self = 0;
    net.members[1].is_self = 1;
    net.members[1].memcard_offered = 0;
    model->settings.memcard_enabled[0] = 1;
    ui_.frame();
    ui_.hover("##p2_memcard");
    EXPECT_TRUE(ui_.text_has("Bring your memory card: your slot-1 card becomes slot 2 for"));
    ui_.click("##p2_memcard");
    EXPECT_TRUE(net.called("set_memcard_offer(1,1)"));
    // The room's setting outranks the guest's own state: Bo still has a capable client and a card,
    // yet the tooltip now says that guest cards are off.
    net.memcard_supported = 0;
    ui_.frame();
    ui_.hover("##p2_memcard");
    EXPECT_TRUE(ui_.text_has("Guest memory cards are turned off by the host"));
}

// ---- Seat swaps

TEST_F(LobbyScreensTest, DecliningASwapDeclinesTheNextRequestsFor30Seconds)
{
    net.members.push_back(FakeNetplay::member(1, "Bo", 20));
    net.swap_waiting = true;
    net.swap_name = "Bo";
    // Seats count from 0 in the client and from 1 on screen, so seat 1 is announced as P2.
    net.swap_seat = 1;
    show_lobby();
    EXPECT_TRUE(ui_.text_has("Bo wants to swap seats with you."));
    EXPECT_TRUE(ui_.text_has("They are in P2; you would move there."));
    press("Keep my seat");
    EXPECT_TRUE(net.called("answer_swap(0)"));
    EXPECT_TRUE(ui_.text_has("Declining seat requests for another 30 s."));

    // The first answer is removed from the log so that the list checked below can hold nothing but
    // the reply to the second request.
    net.calls.clear();
    // A second request arrives well within the 30 seconds. It has to be answered with a no during
    // this very frame, without a press and without the question appearing.
    net.swap_waiting = true;
    ui_.frame();
    EXPECT_EQ(net.calls_of("answer_swap"), std::vector<std::string>{"answer_swap(0)"}) << "declined at once";
    EXPECT_FALSE(ui_.has("Keep my seat"));
}

TEST_F(LobbyScreensTest, AcceptingASwapAnswersYesAndTheOwnRequestShowsItsState)
{
    net.swap_waiting = true;
    // No name is given in this test and -1 stands for no known seat, so the question falls back to
    // "Another player".
    net.swap_seat = -1;
    show_lobby();
    EXPECT_TRUE(ui_.text_has("Another player wants to swap seats with you."));
    press("Swap");
    EXPECT_TRUE(net.called("answer_swap(1)"));

    // From here on the request is the local player's own: 1 means it is still waiting for an
    // answer and -1 that it was declined. The OK button then has the client forget the outcome.
    net.swap_state = 1;
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
    net.swap_state = -1;
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("That player kept their seat."));
    ui_.click("OK##swapres");
    EXPECT_TRUE(net.called("clear_swap_state"));
}

// ---- Lobby Settings

class LobbySettingsTest : public LobbyScreensTest {
protected:
    void SetUp() override
    {
        LobbyScreensTest::SetUp();
        model->lobby_settings_open = true;
        // Both values lie inside the permitted ranges, 2..20 for the delay and 2..16 for the
        // prediction, so reading them leaves them unchanged. Tests that look at the limits set
        // values outside.
        net.current_delay = 6;
        net.current_prediction = 10;
        net.rollback = 1;
    }
    void show_settings() { show([this] { draw_lobby_settings_modal(model.get(), theme_); }); }
};

TEST_F(LobbySettingsTest, TypedFramesAreKeptWithinTheirRanges)
{
    join_as_host();
    show_settings();
    EXPECT_TRUE(disabled("##lobby_input_delay")) << "automatic until Manual is checked";
    ui_.click("##manual_input_delay");
    ASSERT_TRUE(model->manual_input_delay);
    struct Row {
        const char *label, *typed;
        // A pointer to member lets one loop check either field. `stored` is the number after
        // limiting: a typed delay of 25 becomes 20 and a 1 becomes 2, while a typed prediction of
        // 40 becomes 16. The client must be sent that same number, not the typed one.
        int32_t LauncherModel::*field;
        int stored;
        const char *call;
    } rows[] = {
        {"##lobby_input_delay", "25", &LauncherModel::input_delay, 20, "set_input_delay(20)"},
        {"##lobby_input_delay", "1", &LauncherModel::input_delay, 2, "set_input_delay(2)"},
        {"##lobby_input_delay", "9", &LauncherModel::input_delay, 9, "set_input_delay(9)"},
        {"##lobby_input_prediction", "1", &LauncherModel::input_prediction, 2, "set_input_prediction(2)"},
        {"##lobby_input_prediction", "40", &LauncherModel::input_prediction, 16, "set_input_prediction(16)"},
        {"##lobby_input_prediction", "12", &LauncherModel::input_prediction, 12, "set_input_prediction(12)"},
    };
    // The prediction has its own Manual box, separate from the delay's. It has to be checked
    // before the loop, or the rows that type a prediction would meet a field still on automatic.
    ui_.click("##manual_input_prediction");
    ASSERT_TRUE(model->manual_input_prediction);
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.label) + " " + r.typed);
        // Without this, a call left over from an earlier row could satisfy the check of the
        // current one.
        net.calls.clear();
        ui_.type_into(r.label, r.typed);
        EXPECT_EQ((*model).*(r.field), r.stored);
        EXPECT_TRUE(net.called(r.call));
    }
}

TEST_F(LobbySettingsTest, TheHostReadsTheSettingsOncePerVisitAndGuestsEveryFrame)
{
    join_as_host();
    show_settings();
    EXPECT_EQ(model->input_delay, 6);
    EXPECT_TRUE(model->rollback_on);
    // 30 serves two checks. The model staying at 6 proves that the host did not read again, and
    // once the flag below is cleared the same 30 arrives limited to 20.
    net.current_delay = 30;
    ui_.frame();
    EXPECT_EQ(model->input_delay, 6) << "the host's own edits stand during the visit";
    // Clearing this flag starts a new visit for the host. The footer's Room Info button does the
    // same when it opens the window.
    g_lobby_settings_synced = false;
    ui_.frame();
    EXPECT_EQ(model->input_delay, 20) << "read again, kept within 2..20";

    // A guest has no edits to protect, so the new values arrive on the next frame although the
    // flag is not cleared again. The prediction of 1 is raised to 2.
    net.is_host = false;
    net.current_prediction = 1;
    net.rollback = 0;
    ui_.frame();
    EXPECT_EQ(model->input_prediction, 2);
    EXPECT_FALSE(model->rollback_on);
    EXPECT_TRUE(ui_.text_has(" (set by the host)"));
    EXPECT_TRUE(disabled("##manual_input_delay"));
}

TEST_F(LobbySettingsTest, PredictionIsLockedWithoutRollback)
{
    join_as_host();
    // Without rollback there is nothing to predict, so even the host cannot switch the prediction
    // to manual. The delay still applies and stays editable.
    net.rollback = 0;
    show_settings();
    EXPECT_TRUE(disabled("##manual_input_prediction"));
    EXPECT_TRUE(enabled("##manual_input_delay"));
}

TEST_F(LobbySettingsTest, ADirectLobbyShowsItsAddressAndAsksThePublicAddressOnce)
{
    model->direct_lobby = true;
    np_copy(model->direct_lobby_address, sizeof model->direct_lobby_address, "192.168.1.20:7790");
    net.public_address = "203.0.113.7";
    show_settings();
    // The second frame matters: asking on every draw would raise the count to 2, while the answer
    // from the first has to remain on screen.
    ui_.frame();
    EXPECT_EQ(net.count_of("public_address"), 1);
    EXPECT_TRUE(ui_.text_has("192.168.1.20"));
    EXPECT_TRUE(ui_.text_has("7790"));
    EXPECT_TRUE(ui_.text_has("203.0.113.7"));
    ui_.click("Close");
    EXPECT_FALSE(model->lobby_settings_open);
}

TEST_F(LobbySettingsTest, AServerLobbyShowsTheServer)
{
    show_settings();
    EXPECT_TRUE(ui_.text_has("Lobby Server"));
    EXPECT_TRUE(ui_.text_has("wss://lobby.example/v1"));
    EXPECT_FALSE(net.called("public_address"));
}

// ---- Lobby Mods

class LobbyModsTest : public LobbyScreensTest {
protected:
    void SetUp() override
    {
        LobbyScreensTest::SetUp();
        model->mod_provider = mods_.table();
        model->lobby_mods_open = true;
    }
    void show_mods() { show([this] { draw_lobby_mods_modal(model.get(), theme_); }); }
    // Fields not filled in here stay zero, so an entry counts as not installed, not built in and
    // without an issue until a test says otherwise.
    static TelvarLauncherCNetplayMod plan_entry(const std::string &id, const std::string &version, const char *name)
    {
        TelvarLauncherCNetplayMod m{};
        std::snprintf(m.id, sizeof m.id, "%s", id.c_str());
        std::snprintf(m.version, sizeof m.version, "%s", version.c_str());
        std::snprintf(m.name, sizeof m.name, "%s", name);
        return m;
    }

    launcher_test::FakeModProvider mods_;
};

TEST_F(LobbyModsTest, APlanEntryKeepsItsWholeIdAndVersion)
{
    // Long values that have to survive uncut: 96 characters of id, and a version of 6 + 58 = 64
    // characters. If a field or a text buffer on the way were shorter, the comparisons below would
    // fail.
    const std::string id(96, 'k'), version = "2.0.0-" + std::string(58, 'r');
    ASSERT_EQ(version.size(), 64u);
    net.plan = {plan_entry(id, version, "Big")};
    net.missing_mods = 1;
    net.can_download = 1;
    show_mods();
    TelvarLauncherCNetplayMod seen{};
    // The entry is fetched through the function table, just as the launcher would do it, and a
    // nonzero result means that index 0 exists.
    ASSERT_NE(np_fn<TelvarNpModAtFn>(net.table(), TELVAR_NP_LOBBY_MOD_AT)(&net, 0, &seen), 0);
    EXPECT_EQ(std::string(seen.id), id);
    EXPECT_EQ(std::string(seen.version), version);
    EXPECT_TRUE(ui_.text_has(version + "  \xE2\x80\x94 not installed"));
    ui_.hover("##get");
    EXPECT_TRUE(ui_.text_has("Download Big " + version + " from the host"));
    ui_.click("##get");
    EXPECT_TRUE(net.called("download_mod(0)"));
    EXPECT_TRUE(ui_.text_has("1 mod(s) unavailable. The match cannot start until they are."));
}

TEST_F(LobbyModsTest, AGuestSeesDownloadsAndTheirFailures)
{
    TelvarLauncherCNetplayMod have = plan_entry("a.pkg", "1.0", "Have");
    have.installed = 1;
    have.builtin = 1;
    // One field carries several mods, one to a line, and the window draws each line as a "host
    // runs:" row of its own.
    std::snprintf(have.host_runs, sizeof have.host_runs, "%s", "a.pkg 1.0\nwidescreen 2");
    TelvarLauncherCNetplayMod other = plan_entry("b.pkg", "1.1", "Other");
    std::snprintf(other.issue, sizeof other.issue, "%s", "targets another disc image");
    TelvarLauncherCNetplayMod failed = plan_entry("c.pkg", "3", "Failed");
    TelvarLauncherCNetplayMod busy = plan_entry("d.pkg", "4", "Busy");
    net.plan = {have, other, failed, busy};
    // The states follow the order of the plan: -2 is a failed download and 40 one that is under
    // way. The entry at 40 therefore shows a bar and leaves three get buttons.
    net.download_state = {100, 100, -2, 40};
    net.missing_mods = 3;
    net.can_download = 1;
    net.download_result = -2;
    net.transfer_error = "%s checksum";
    show_mods();
    EXPECT_TRUE(ui_.text_has("1.0  [built-in]"));
    EXPECT_TRUE(ui_.text_has("host runs: a.pkg 1.0"));
    EXPECT_TRUE(ui_.text_has("host runs: widescreen 2"));
    EXPECT_TRUE(ui_.text_has("1.1  \xE2\x80\x94 targets another disc image"));
    EXPECT_TRUE(ui_.text_has("3  \xE2\x80\x94 download failed"));
    EXPECT_TRUE(ui_.text_has("One or more mods target a different dump of this game than yours."));
    EXPECT_TRUE(ui_.text_has("Transfer failed: %s checksum"));
    EXPECT_EQ(ui_.recorder().find_all("##get").size(), 3u) << "the downloading entry shows its bar instead";

    // All three buttons share one label, so the click goes by position. The first belongs to Have,
    // as the message confirms, and the result of -2 set above is reported as a download already
    // running.
    ui_.click_at(ui_.recorder().find_all("##get")[0]->centre());
    EXPECT_TRUE(ui_.text_has("Already downloading \xE2\x80\x94 let it finish, then get Have."));
    press("Download All");
    EXPECT_TRUE(net.called("download_all_mods"));
    EXPECT_TRUE(ui_.text_has("The download did not start."));

    net.download_progress = 30;
    ui_.frame();
    press("Cancel");
    EXPECT_TRUE(net.called("cancel_mod_download"));

    net.can_download = 0;
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("This build cannot download mods from the host yet."));
}

TEST_F(LobbyModsTest, TheHostPicksTheFeaturesAndPublishesThePlan)
{
    join_as_host();
    mods_.features = {launcher_test::make_feature("a.pkg", "ws", "Widescreen", "", 1),
                      launcher_test::make_feature("b.pkg", "dev", "Debug menu")};
    // The debug feature is both hidden and off, which keeps it out of the list. Widescreen is on
    // and has one option, whose entry is filed under the package and feature ids joined by a
    // slash.
    mods_.features[1].hidden = 1;
    mods_.features[0].option_count = 1;
    mods_.feature_options["a.pkg/ws"] = {launcher_test::make_option("ratio", "Aspect ratio", 3, "16:9")};
    show_mods();
    EXPECT_TRUE(ui_.text_has("Aspect ratio")) << "an enabled feature lists its options";
    EXPECT_TRUE(ui_.text_has("Everyone in this lobby runs the mods you pick here."));
    EXPECT_TRUE(ui_.text_has("(a.pkg 1.0)"));
    EXPECT_FALSE(ui_.text_has("Debug menu")) << "a hidden feature that is off is not offered";
    // Widescreen was on, so the click sends 0 to switch it off. The plan is published after the
    // provider accepts the change, so that the guests learn of it.
    ui_.click("##en");
    EXPECT_EQ(mods_.log, std::vector<std::string>{"feature_enable a.pkg ws 0"});
    EXPECT_TRUE(net.called("publish_mod_plan"));
    mods_.features[0].hidden = 1;
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("No mods enabled \xE2\x80\x94 vanilla match.")) << "only hidden features that are off";
    mods_.features[0].hidden = 0;
    ui_.frame();

    // The provider now refuses the change. Publishing anyway would announce a plan that the host
    // does not run, so nothing is published and the provider's reason goes into the status text.
    mods_.fail_prefix = "feature_enable";
    net.calls.clear();
    ui_.click("##en");
    EXPECT_FALSE(net.called("publish_mod_plan"));
    EXPECT_STREQ(model->mod_status, "refused by the fake provider");
    EXPECT_TRUE(ui_.text_has("refused by the fake provider"));
}

// ---- The footer

class LobbyFooterTest : public LobbyScreensTest {
protected:
    void SetUp() override
    {
        LobbyScreensTest::SetUp();
        join_as_host();
        model->rollback_on = true;
        // If the player's own row counted as a ping, 900 would outdo the guests' values and change
        // the delay expected below.
        net.members[0].latency_ms = 900; // the host's own is no peer's
    }
    void show_footer() { show([this] { draw_lobby_footer(model.get(), theme_); }); }
};

TEST_F(LobbyFooterTest, PlayWaitsForASecondPlayerAndEveryonesMods)
{
    show_footer();
    EXPECT_TRUE(disabled("##lobby_play"));
    ui_.hover("##lobby_play");
    EXPECT_TRUE(ui_.text_has("Waiting for another player to join"));
    TelvarLauncherCNetplayMember guest = FakeNetplay::member(1, "Bo", 130);
    // The second player is present now, so the first reason for waiting is gone and the missing
    // mods alone keep Play disabled.
    guest.has_mods = 0;
    net.members.push_back(guest);
    ui_.frame();
    ui_.hover("##lobby_play");
    EXPECT_TRUE(disabled("##lobby_play"));
    EXPECT_TRUE(ui_.text_has("Waiting for every player to install this lobby's mods"));
}

TEST_F(LobbyFooterTest, PlayStartsTheMatchWithTheDelayOfTheHighestPing)
{
    net.members.push_back(FakeNetplay::member(1, "Bo", 10));
    net.members.push_back(FakeNetplay::member(2, "Cy", 130));
    show_footer();
    ASSERT_TRUE(enabled("##lobby_play"));
    ui_.click("##lobby_play");
    // The highest guest ping is 130 ms, which gives a delay of 7 and a prediction of 11; Bo's 10
    // and the host's own 900 have no part in it. Comparing the whole list also fixes the order,
    // delay before prediction.
    EXPECT_EQ(net.calls_of("set_input"),
              (std::vector<std::string>{"set_input_delay(7)", "set_input_prediction(11)"}));
    EXPECT_TRUE(net.called("start_match"));
}

TEST_F(LobbyFooterTest, AGuestWaitsAndEitherCanOpenTheModals)
{
    net.is_host = false;
    show_footer();
    EXPECT_FALSE(ui_.has("##lobby_play"));
    EXPECT_TRUE(ui_.text_has("Waiting for the host to start\xE2\x80\xA6"));
    EXPECT_FALSE(ui_.has("View Mods")) << "no mod provider";
    // The flag starts out true so that the click can be seen to clear it. Otherwise the window
    // could open with values from an earlier visit.
    g_lobby_settings_synced = true;
    ui_.click("Room Info");
    EXPECT_TRUE(model->lobby_settings_open);
    EXPECT_FALSE(g_lobby_settings_synced);
    launcher_test::FakeModProvider mods;
    model->mod_provider = mods.table();
    ui_.frame();
    ui_.click("View Mods");
    EXPECT_TRUE(model->lobby_mods_open);
}

} // namespace
