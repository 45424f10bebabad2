// The Lobby view's rules called directly against the scripted client: the
// lobby snapshot, seat drops, chat sending and the memory-card offer.
#include "launcher/launcher_emoji_sprites.h"
#include "launcher/netplay_internal.h"
#include "netplay_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using launcher_test::FakeNetplay;
using launcher_test::NetplayModelTest;

// Takes a new snapshot of the scripted client on each call. The model is handed over as well
// because the seat count is read from it as a fallback and written back to it.
class LobbySnapshotTest : public NetplayModelTest {
protected:
    LobbySnapshot snap() const
    {
        LobbySnapshot s;
        np_lobby_snapshot(model.get(), net.table(), &s);
        return s;
    }
};

TEST_F(LobbySnapshotTest, SeatCountsBelowTwoFallBackToTheLobbysOrTheGamesCount)
{
    net.seat_count = 1;
    EXPECT_EQ(snap().seat_count, 2) << "one seat counts as two";
    // The client still reports one seat, which is too few to be a lobby, so the model's 4 is used.
    // When the model holds 1 as well, the count falls back to 2.
    model->lobby_max_players = 4;
    EXPECT_EQ(snap().seat_count, 4);
    model->lobby_max_players = 1;
    EXPECT_EQ(snap().seat_count, 2);
    net.seat_count = 12;
    EXPECT_EQ(snap().seat_count, 8) << "cut to the eight seats a table has";
    // The limited count also goes back into the model, so code that reads the model instead of the
    // snapshot sees 8 rather than 12.
    EXPECT_EQ(model->lobby_max_players, 8);
}

TEST_F(LobbySnapshotTest, MembersOutsideTheirTablesAreIgnored)
{
    net.seat_count = 4;
    net.spectators_enabled = 1;
    net.spectator_capacity = 9;
    // Spectator seats are numbered from this base: seat 65 lands at index 1, while 63 would give
    // -1 and must be dropped. The capacity of 9 is cut to the 4 places of the spectator table.
    net.spectator_base = 64;
    TelvarLauncherCNetplayMember host = FakeNetplay::member(0, "Ada", -1);
    host.host = 1;
    host.has_mods = 0;
    TelvarLauncherCNetplayMember far = FakeNetplay::member(9, "Far", 20);
    TelvarLauncherCNetplayMember below = FakeNetplay::member(63, "Below", 20);
    below.spectator = 1;
    TelvarLauncherCNetplayMember watcher = FakeNetplay::member(65, "Watcher", 20);
    watcher.spectator = 1;
    TelvarLauncherCNetplayMember bo = FakeNetplay::member(1, "Bo", 30), cy = FakeNetplay::member(3, "Cy", 40);
    bo.has_mods = cy.has_mods = 0;
    // Seven entries leave three seated players: Ada, Bo and Cy. Far and the nameless entry fall
    // out, and the two spectators are not counted as seated.
    net.members = {host, far, below, watcher, bo, cy, FakeNetplay::member(2, "", 10)};
    const LobbySnapshot s = snap();
    EXPECT_EQ(s.spectator_capacity, 4);
    EXPECT_EQ(s.spectator_base, 64);
    EXPECT_TRUE(s.spectator_present[1]);
    EXPECT_STREQ(s.spectators[1].name, "Watcher");
    EXPECT_FALSE(s.spectator_present[0]) << "seat 63 lies below the spectator base";
    EXPECT_EQ(s.seated, 3) << "seat 9 is no seat, and a nameless entry leaves its seat open";
    EXPECT_EQ(s.missing_mods, 2) << "the host's own mods do not hold the match";
    EXPECT_STREQ(s.missing_names, "Bo, Cy");

    net.spectator_base = 0;
    EXPECT_EQ(snap().spectator_capacity, 0) << "a base below 1 has no spectator seats";
}

TEST_F(LobbySnapshotTest, LinkedConsolesNeedMoreThanThreeSeatsAndTheLinkedKind)
{
    net.link_offered = 1;
    net.seat_count = 4;
    net.lobby_kind = 1;
    EXPECT_TRUE(snap().link_mode);
    net.lobby_kind = 0;
    EXPECT_FALSE(snap().link_mode) << "a standard lobby on a client that offers linking";
    // With the slot gone, the kind of 0 set above can no longer be read, so the offer to link
    // makes the decision.
    net.remove(TELVAR_NP_LOBBY_KIND);
    EXPECT_TRUE(snap().link_mode) << "without the kind, the offer decides";
    net.seat_count = 3;
    EXPECT_FALSE(snap().link_mode);
}

// ---- Seat drops

class LobbySeatDropTest : public NetplayModelTest {
protected:
    void SetUp() override
    {
        NetplayModelTest::SetUp();
        players_[0] = FakeNetplay::member(0, "Ada", -1);
        players_[0].host = 1;
        players_[1] = FakeNetplay::member(1, "Bo", 20);
        present_[0] = present_[1] = true;
        spectators_[0] = FakeNetplay::member(64, "Watcher", 20);
        spectators_[0].spectator = 1;
        spectator_present_[0] = true;
        // Each view holds its rows, their presence flags, the number of rows, the seat number of
        // the first row, whether it is the spectator table, and the letter for labels. Row 1 of
        // the second table is therefore seat 65 and is shown as S2.
        tables_[0] = {players_, present_, 4, 0, false, "P"};
        tables_[1] = {spectators_, spectator_present_, 2, 64, true, "S"};
    }
    void as_self(int player) { players_[player].is_self = 1; }
    // The source is a seat number across both tables, but the target is a table and a row within
    // it. The views point at the fixture's arrays, so marks set by as_self() are seen here.
    void drop(int from_seat, int table, int row, bool host)
    {
        np_lobby_seat_dropped(model.get(), net.table(), tables_, 2, from_seat, tables_[table], row, host);
    }

    TelvarLauncherCNetplayMember players_[8] = {}, spectators_[4] = {};
    bool present_[8] = {}, spectator_present_[4] = {};
    LobbySeatView tables_[2];
};

TEST_F(LobbySeatDropTest, TheHostMovesOthersAndAGuestDropOfOthersDoesNothing)
{
    as_self(0);
    // A nonzero result stands for a refused move. The call is still made, and the message names
    // the target by its label, so row 3 appears as P4.
    net.move_result = 1;
    drop(1, 0, 3, true);
    EXPECT_EQ(net.calls, std::vector<std::string>{"move_member(1,3)"});
    EXPECT_STREQ(model->netplay_status, "Could not move Bo to P4.");

    net.calls.clear();
    drop(64, 0, 2, false);
    EXPECT_TRUE(net.calls.empty());
}

TEST_F(LobbySeatDropTest, OwnRowsAskForSeatsAndSwaps)
{
    as_self(1);
    drop(1, 0, 1, false);
    EXPECT_TRUE(net.calls.empty()) << "onto its own seat: nothing";

    // P3 is free, so this needs a seat request rather than a swap. Without that slot the move is
    // reported as refused and nothing is sent, which is why the swap below is the first call in
    // the log.
    net.remove(TELVAR_NP_REQUEST_SEAT);
    drop(1, 0, 2, false);
    EXPECT_STREQ(model->netplay_status, "Could not move to P3 (seat refused by the host).");

    drop(1, 0, 0, false);
    EXPECT_EQ(net.calls, std::vector<std::string>{"request_swap(0)"});
    net.request_result = 1;
    drop(1, 0, 0, false);
    EXPECT_STREQ(model->netplay_status, "Could not ask Ada to swap seats.");

    // Without swaps: between player seats nothing is said, into the
    // spectator table the seat is taken.
    net.remove(TELVAR_NP_REQUEST_SWAP);
    // The message of the failed swap is wiped first, as otherwise the check for silence would find
    // the old text.
    model->netplay_status[0] = '\0';
    drop(1, 0, 0, false);
    EXPECT_STREQ(model->netplay_status, "");
    drop(1, 1, 0, false);
    EXPECT_STREQ(model->netplay_status, "S1 is taken.");
}

TEST_F(LobbySeatDropTest, TheHostSpectatesOnlyWhereTheRoomAllowsIt)
{
    as_self(0);
    // S2 is free, yet the move is stopped before the client is called, because it would take the
    // host out of the player seats. Once the room permits it, row 1 becomes seat 64 + 1 = 65.
    drop(0, 1, 1, true);
    EXPECT_STREQ(model->netplay_status, "This room cannot run the match with the host in the spectator table.");
    EXPECT_TRUE(net.calls.empty());

    net.host_may_spectate = 1;
    drop(0, 1, 1, true);
    EXPECT_EQ(net.calls, std::vector<std::string>{"move_member(0,65)"});
}

TEST_F(LobbySeatDropTest, AGuestLeavingTheSpectatorsCannotSwapWithTheHostUnlessTheRoomAllowsIt)
{
    spectators_[0].is_self = 1;
    // Seat 0 is the host's, so a swap would put the host in the watcher's place at seat 64. That
    // makes it subject to the same rule as the host moving there directly.
    drop(64, 0, 0, false);
    EXPECT_STREQ(model->netplay_status, "This room cannot run the match with the host in the spectator table.");
    net.host_may_spectate = 1;
    drop(64, 0, 0, false);
    EXPECT_EQ(net.calls, std::vector<std::string>{"request_swap(0)"});
    drop(64, 0, 3, false);
    EXPECT_EQ(net.calls.back(), "request_seat(3)");
}

// ---- Chat

class LobbyChatTest : public NetplayModelTest {
protected:
    // A plain function that finds the fake through the context pointer. It records the text even
    // when it reports a failure, so tests can see what was attempted.
    static int send(void *context, const char *text)
    {
        auto *f = static_cast<FakeNetplay *>(context);
        f->sent_chat.emplace_back(text);
        return f->chat_send_result;
    }
    ChatPanelIo io() { return ChatPanelIo{&net, send, nullptr, nullptr}; }
};

TEST_F(LobbyChatTest, BlankMessagesStayAndTrailingBlanksAreStripped)
{
    char input[256] = "  \t ";
    EXPECT_FALSE(np_chat_send(model.get(), io(), input, "Chat is not available in this room."));
    EXPECT_TRUE(net.sent_chat.empty());
    EXPECT_STREQ(input, "  \t ") << "kept as typed";

    std::snprintf(input, sizeof input, "%s", "  gg wp \t ");
    EXPECT_TRUE(np_chat_send(model.get(), io(), input, "Chat is not available in this room."));
    EXPECT_EQ(net.sent_chat, std::vector<std::string>{"gg wp"});
    EXPECT_STREQ(input, "");

    net.chat_send_result = 1;
    std::snprintf(input, sizeof input, "%s", "%s%n%x ");
    EXPECT_FALSE(np_chat_send(model.get(), io(), input, "Chat is not available in this room."));
    EXPECT_EQ(net.sent_chat.back(), "%s%n%x");
    // The blank at the end is gone although the send failed: the field keeps the message in its
    // trimmed form, ready to be sent again.
    EXPECT_STREQ(input, "%s%n%x") << "a failed send keeps the message";
    EXPECT_STREQ(model->netplay_status, "Chat is not available in this room.");
}

TEST_F(LobbyChatTest, AnEmojiPictureIsSentAsItsSequence)
{
    // The sprite the display form made for the flag of the United States.
    LauncherEmojiSprite sprite{};
    // This private code point is what the input field holds in place of the flag, and its UTF-8
    // form is the F3 B0 80 80 in the input below. Sending has to turn it back into the sequence in
    // `text`, which other players can read.
    sprite.code_point = 0xF0000;
    sprite.text = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";
    sprite.rendered = true;
    sprite.glyph_rect = -1;
    g_emoji_lookup[sprite.text] = 0;
    g_emoji_sprites.push_back(sprite);
    char input[256] = "go \xF3\xB0\x80\x80 ";
    EXPECT_TRUE(np_chat_send(model.get(), io(), input, "Chat is not available in this room."));
    // The sprite tables are global and would carry the flag over into later tests.
    launcher_emoji_sprites_clear();
    EXPECT_EQ(net.sent_chat, std::vector<std::string>{"go \xF0\x9F\x87\xBA\xF0\x9F\x87\xB8"});
}

// ---- The memory-card offer

TEST_F(NetplayModelTest, TheLocalMemcardOfferFollowsSlotOne)
{
    model->settings.memcard_enabled[0] = -1;
    EXPECT_EQ(np_local_memcard_offer(model.get()), 0);
    model->settings.memcard_enabled[0] = 1;
    model->settings.memcard_path[0][0] = '\0';
    EXPECT_EQ(np_local_memcard_offer(model.get()), 1) << "the host's default card";
    std::snprintf(model->settings.memcard_path[0], sizeof model->settings.memcard_path[0], "%s", "card1.mcd");
    model->memcard_inspected[0] = true;
    model->memcard_valid[0] = false;
    EXPECT_EQ(np_local_memcard_offer(model.get()), 0) << "a card found unusable";
    model->memcard_valid[0] = true;
    EXPECT_EQ(np_local_memcard_offer(model.get()), 1);
    // The invalid mark counts only after an inspection. Until then the card is offered, since
    // nothing is known against it.
    model->memcard_inspected[0] = false;
    model->memcard_valid[0] = false;
    EXPECT_EQ(np_local_memcard_offer(model.get()), 1) << "not inspected yet";
}

} // namespace
