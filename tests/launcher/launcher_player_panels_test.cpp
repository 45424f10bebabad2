// Player cards and the input-source list drawn headless: mode buttons only
// for players whose mode may be edited, the three passes of the gamepad
// list, entries another player holds, the keyboard and mouse entries, the
// card arrangement and the Configure button.
#include "bind_stores_fixture.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_player_panels.h"
#include "launcher/psx_pad_binds.h"
#include "launcher_model_fixture.h"
#include "screens_fixture.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using launcher_test::built_model;
using launcher_test::has_text;
using launcher_test::pad;
using launcher_test::psx_game_info;
using launcher_test::zero_settings;

namespace {

// Three different pad identities. The tests compare them as whole strings, so they need to stay
// distinct from one another and from the short ones written inline, such as "0300dead".
const char kPanelGuidA[] = "030000005e0400008e02000010010000";
const char kPanelGuidB[] = "03000000de2800000112000001000000";
const char kPanelGuidC[] = "050000004c050000cc09000000810000";

class PlayerPanelsTest : public launcher_test::ScreensTest {
protected:
    // The player limit is raised before build() because the model is made from info_. The multitap
    // tests need four cards.
    void SetUp() override
    {
        ScreensTest::SetUp();
        info_.max_players = 4;
        build();
    }
    // The pad list is global, so its count goes back to zero here. Otherwise pads connected by one
    // test would appear in the next test's list.
    void TearDown() override
    {
        launcher_model_shutdown(model_.get());
        bind_test::unload_binding_stores();
        g_launcher_pad_count = 0;
        ScreensTest::TearDown();
    }
    // Replaces the model. The old one is shut down before its pointer is overwritten, and on the
    // first call there is none yet.
    void build()
    {
        if (model_)
            launcher_model_shutdown(model_.get());
        model_ = built_model(&settings_, &info_);
        launcher_binds_load(model_.get(), nullptr, nullptr);
    }
    // Replaces the global pad list instead of adding to it. The caller must keep the pads within
    // the size of g_launcher_pads; entries past the new count keep their old contents and are
    // ignored.
    void connect(std::vector<LauncherPadInfo> pads)
    {
        g_launcher_pad_count = static_cast<int>(pads.size());
        for (size_t i = 0; i < pads.size(); i++)
            g_launcher_pads[i] = pads[i];
    }
    // Assigns the gamepad source (2) straight in the model, without the list and without a
    // connected pad. A player can therefore hold a pad that is not plugged in.
    void use_gamepad(int player, const char *guid, const char *name, uint32_t id = 0)
    {
        launcher_model_set_source(model_.get(), player, 2, id, name, guid);
    }
    // Asks for the entries without drawing, so order, ids and connection state can be checked
    // field by field. The pads are those of the last connect().
    std::vector<LauncherSourceEntry> entries(int player)
    {
        LauncherSourceEntry out[LAUNCHER_SOURCE_ENTRIES];
        const int n = launcher_source_entries(model_.get(), player, g_launcher_pads, g_launcher_pad_count, out,
                                              LAUNCHER_SOURCE_ENTRIES);
        return std::vector<LauncherSourceEntry>(out, out + n);
    }
    std::string cards() { return draw([&] { panel_controller_draw(model_.get(), theme_); }); }
    // Draws the same body three times and returns the text of the last frame. ImGui sizes an
    // auto-fitted window from what it measured in the frame before, so the first frame's layout is
    // not final.
    std::string draw(const std::function<void()> &body)
    {
        frame(body);
        frame(body);
        return frame(body);
    }
    // The player's card window.
    static ImGuiWindow *card(int player)
    {
        char name[16];
        std::snprintf(name, sizeof name, "player%d", player);
        return window(name);
    }
    // The entries of the player's open list: the list is drawn in a window
    // of its own, as the drop-down does.
    std::string list(int player)
    {
        return draw([&] {
            ImGui::BeginChild("list");
            draw_source_selectables(model_.get(), player);
            ImGui::EndChild();
        });
    }
    // The list is drawn once first so that its window exists when the row's id is worked out from
    // it. The press then needs the same "list" child around the same body, or the id would not
    // match. Pressing a disabled row runs through the same steps and leaves the settings alone.
    void choose(int player, const char *entry_id)
    {
        list(player);
        press(id(window("list"), {entry_id, "##row"}), [&] {
            ImGui::BeginChild("list");
            draw_source_selectables(model_.get(), player);
            ImGui::EndChild();
        });
    }

    // Declared first and so destroyed last: the tests store "input.ini" by a relative path in this
    // folder.
    TempCwd cwd_;
    // The settings and game info stand before the model because it is built from their addresses.
    // Members are destroyed in reverse order, so both outlive it.
    TelvarLauncherCSettings settings_ = zero_settings();
    TelvarLauncherCGameInfo info_ = psx_game_info();
    std::unique_ptr<LauncherModel> model_;
};

}  // namespace

TEST_F(PlayerPanelsTest, ModeButtonsAreDrawnOnlyForPlayersWhoseModeMayBeEdited)
{
    // The console's own mode list, as another console's profile carries one.
    LauncherSystemProfile with_modes = *model_->profile;
    // The modes carry the values 3 and 6, unlike their positions 0 and 1, so a button that stored
    // its index would be noticed.
    const LauncherPadMode modes[] = {{3, "3-Button", 8}, {6, "6-Button", 11}};
    with_modes.pad_modes = modes;
    with_modes.pad_mode_count = 2;
    model_->profile = &with_modes;
    // Multitap brings up the cards of players 2 and 3, the ones that must show no mode buttons.
    model_->settings.multitap = 1;
    cards();
    for (int player = 0; player < 4; player++) {
        SCOPED_TRACE(player);
        ImGuiWindow *w = card(player);
        ASSERT_NE(w, nullptr);
        const bool editable = player <= 1;
        EXPECT_EQ(launcher_model_pad_mode_editable(model_.get(), player), editable);
        const std::string text = window_text(w);
        EXPECT_EQ(has_text(text, "3-Button"), editable) << text;
        EXPECT_EQ(has_text(text, "6-Button"), editable) << text;
        if (!editable)
            continue;
        for (int i = 0; i < 2; i++) {
            // The id path is player, button index, label. For player 0 the first press must store
            // 3 and the second 6.
            press(id(w, {player, i, modes[i].label}), [&] { panel_controller_draw(model_.get(), theme_); });
            EXPECT_EQ(model_->settings.pad_mode[player], modes[i].mode);
        }
    }
    // The host's say ends them for every player.
    model_->pad_mode_selectable = 0;
    // The same profile still lists both modes, so their absence here comes from the host's switch
    // alone.
    const std::string text = cards();
    EXPECT_FALSE(has_text(text, "3-Button")) << text;
    EXPECT_FALSE(launcher_model_pad_mode_editable(model_.get(), 0));
}

TEST_F(PlayerPanelsTest, BuiltInModesGreyOutAnalogForAKeyboardPlayer)
{
    // Source 1 is the keyboard. It leaves the player in mode 2, D-Pad, which the next line
    // requires before the press can prove anything.
    launcher_model_set_source(model_.get(), 0, 1, 0, nullptr, nullptr);
    ASSERT_EQ(model_->settings.pad_mode[0], 2);
    std::string text = cards();
    EXPECT_TRUE(has_text(text, "Analog")) << text;
    EXPECT_TRUE(has_text(text, "D-Pad")) << text;
    // The Analog label is still drawn, so the text cannot show that it is disabled. Pressing it
    // and finding mode 2 unchanged does.
    press(id(card(0), {0, 0, "Analog"}), [&] { panel_controller_draw(model_.get(), theme_); });
    EXPECT_EQ(model_->settings.pad_mode[0], 2) << "Analog cannot be chosen from the keyboard";

    use_gamepad(1, kPanelGuidA, "Pad");
    cards();
    // D-Pad is pressed first so that the later press on Analog has a change to show, from 2 to 1.
    // The stored values are one above the button indexes 0 and 1.
    press(id(card(1), {1, 1, "D-Pad"}), [&] { panel_controller_draw(model_.get(), theme_); });
    EXPECT_EQ(model_->settings.pad_mode[1], 2);
    press(id(card(1), {1, 0, "Analog"}), [&] { panel_controller_draw(model_.get(), theme_); });
    EXPECT_EQ(model_->settings.pad_mode[1], 1);
}

TEST_F(PlayerPanelsTest, CardsFollowTheVisiblePlayersInColumnsOf300Pixels)
{
    cards();
    EXPECT_NE(card(1), nullptr);
    EXPECT_EQ(card(2), nullptr) << "multitap off: two cards";
    model_->settings.multitap = 1;
    cards();
    ASSERT_NE(window("pc3"), nullptr);
    EXPECT_EQ(window("pc4"), nullptr) << "the host's four players";
    // The screen's content is 1100 - 2 x 24 wide: three columns of
    // (1052 - 2 g) / 3, the fourth card on a new row under the first.
    const float g = theme_.space_m, w = (1100 - 2 * ImGui::GetStyle().WindowPadding.x - 2 * g) / 3;
    EXPECT_FLOAT_EQ(window("pc0")->Size.x, w);
    EXPECT_EQ(window("pc1")->Pos.y, window("pc0")->Pos.y);
    EXPECT_EQ(window("pc3")->Pos.x, window("pc0")->Pos.x);
    EXPECT_GT(window("pc3")->Pos.y, window("pc0")->Pos.y);
    model_->hide_controller_panel = 1;
    // A hidden panel draws no text at all, not even a heading.
    EXPECT_EQ(cards(), "");
}

TEST_F(PlayerPanelsTest, ConfigureOpensTheControllerViewForThePlayerAndTheStatusFollowsTheSource)
{
    // Player 0 is given no source, so one drawing shows both kinds of status: "not assigned" on
    // its card and a pad status on player 1's.
    use_gamepad(1, kPanelGuidA, "Pad");
    std::string text = cards();
    EXPECT_TRUE(has_text(text, "not assigned")) << text;
    EXPECT_TRUE(has_text(text, "connected")) << text;
    press(id(card(1), {1, "Configure"}), [&] { panel_controller_draw(model_.get(), theme_); });
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(model_->config_player, 1);
}

TEST_F(PlayerPanelsTest, ThePs1ListGathersRememberedProfilesTheOwnPadAndConnectedPadsOnce)
{
    // The fourth argument is 0 here and 1 for "My Pad". With 0 the connected pad's own name
    // replaces the stored one; with 1 the stored name is kept.
    ASSERT_EQ(tui_psx_pad_binds_save_profile("input.ini", kPanelGuidA, "Stored Stick", 0, 10), 1);
    ASSERT_EQ(tui_psx_pad_binds_save_profile("input.ini", kPanelGuidB, "My Pad", 1, 10), 1);
    // "Gamepad" is treated as no name, both in this stored profile and for the connected pad 9.
    // The profile gets the store's fallback label and the pad becomes "Controller".
    ASSERT_EQ(tui_psx_pad_binds_save_profile("input.ini", "0300dead", "Gamepad", 0, 10), 1);
    // Player 1 remembers a pad that is not plugged in and has no profile.
    use_gamepad(0, kPanelGuidC, "", 77);
    connect({pad(5, "Arcade Stick", kPanelGuidA), pad(6, "Xbox Controller", kPanelGuidB), pad(7, "Twin", "0400twin"),
             pad(8, "Twin", "0400twin"), pad(9, "Gamepad", "0500noname")});
    const std::vector<LauncherSourceEntry> e = entries(0);
    // Three stored profiles, the player's own pad, then two new connected ones make six. The pads
    // with ids 5 and 6 merge into their profiles by GUID, and id 8 into the entry of its twin, id
    // 7.
    ASSERT_EQ(e.size(), 6u);
    char unnamed[64]; // the store's own label of a profile without a name
    psx_fallback_pad_label("0300dead", unnamed, sizeof unnamed);
    const struct {
        const char *guid, *name;
        uint32_t id;
        bool connected;
    } want[] = {
        {kPanelGuidA, "Arcade Stick", 5, true},  // the pad's own name over the stored one
        {kPanelGuidB, "My Pad", 6, true},        // a name the player gave stays
        {"0300dead", unnamed, 0, false},
        {kPanelGuidC, "Controller", 77, false},  // the player's own pad, unplugged
        {"0400twin", "Twin", 7, true},      // two pads of one model: one entry
        {"0500noname", "Controller", 9, true},
    };
    // Entries are compared by position, so the order of the passes is checked too: profiles, own
    // pad, other connected pads.
    for (size_t i = 0; i < e.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(e[i].guid, want[i].guid);
        EXPECT_STREQ(e[i].name, want[i].name);
        EXPECT_EQ(e[i].instance_id, want[i].id);
        EXPECT_EQ(e[i].connected, want[i].connected);
    }
    const std::string text = list(0);
    EXPECT_TRUE(has_text(text, "Controller (disconnected)")) << text;
    EXPECT_TRUE(has_text(text, "Arcade Stick")) << text;
}

TEST_F(PlayerPanelsTest, OtherConsolesListOnlyTheConnectedPads)
{
    ASSERT_EQ(tui_psx_pad_binds_save_profile("input.ini", kPanelGuidA, "Stored", 0, 10), 1);
    // The stored profile from the line above would be listed under the PS1 profile. Here the list
    // stays empty until a pad is connected.
    model_->profile = &kSystemProfileSnes;
    EXPECT_TRUE(entries(0).empty());
    EXPECT_TRUE(has_text(list(0), "(no gamepad connected)"));
    connect({pad(4, "Pad", kPanelGuidB)});
    ASSERT_EQ(entries(0).size(), 1u);
    EXPECT_STREQ(entries(0)[0].guid, kPanelGuidB);
    EXPECT_FALSE(has_text(list(0), "(no gamepad connected)"));
}

TEST_F(PlayerPanelsTest, APadAnotherPlayerHoldsIsDisabledButStaysSelectableForItsHolder)
{
    connect({pad(5, "Arcade Stick", kPanelGuidA), pad(6, "Other", kPanelGuidB)});
    choose(0, kPanelGuidA);
    ASSERT_EQ(model_->settings.input_source[0], 2);
    EXPECT_STREQ(model_->settings.pad_guid[0], kPanelGuidA);
    // Choosing a row also copies the connected pad's instance id, 5 from connect() above.
    EXPECT_EQ(model_->pad_instance_id[0], 5u);
    // Index 1 is the second player. The row is disabled for it because index 0 holds the pad, so
    // its source stays 0.
    choose(1, kPanelGuidA);
    EXPECT_EQ(model_->settings.input_source[1], 0) << "player 1 holds that pad";
    choose(1, kPanelGuidB);
    EXPECT_STREQ(model_->settings.pad_guid[1], kPanelGuidB);
    // The holder's own row must not be disabled by its own claim; choosing it again keeps the pad.
    choose(0, kPanelGuidA);
    EXPECT_STREQ(model_->settings.pad_guid[0], kPanelGuidA);
}

TEST_F(PlayerPanelsTest, TheMouseEntryIsPlayerOnesOnly)
{
    model_->mouse_offered = 1;
    const std::string first = list(0);
    // The line break in the last search picks the plain entry, since "Keyboard + Mouse" starts
    // with the same word.
    const size_t none = first.find("None"), both = first.find("Keyboard + Mouse"),
                 keyboard = first.find("Keyboard\n");
    EXPECT_TRUE(none < both && both < keyboard) << first;
    const std::string second = list(1);
    EXPECT_FALSE(has_text(second, "Keyboard + Mouse")) << second;
    EXPECT_TRUE(has_text(second, "Keyboard")) << second;

    // This entry's id is its label alone, without the "##row" step of the gamepad rows. One press
    // must set both the keyboard source and the mouse switch.
    press(id(window("list"), {"Keyboard + Mouse"}), [&] {
        ImGui::BeginChild("list");
        draw_source_selectables(model_.get(), 0);
        ImGui::EndChild();
    });
    EXPECT_EQ(model_->settings.input_source[0], 1);
    EXPECT_EQ(model_->settings.mouse_enabled, 1);
}

namespace {

// The netplay service as player 1's title asks it: a launch record, the
// lobby's members, the host's default name.
struct FakeLobby {
    // The cases below fill these fields by position, so their order matters: ready, seat, members,
    // default name.
    int launch_ready = 0, launch_seat = 0;
    std::vector<TelvarLauncherCNetplayMember> members;
    const char *default_name = nullptr;
};
// The callbacks ignore their context pointer and read this object, so each case is put in place by
// assigning to it.
FakeLobby s_lobby;

// Returns 1 even when no launch is ready; readiness travels in the enabled field.
int fake_take_launch(void *, PsxNetplayConfig *out)
{
    out->enabled = s_lobby.launch_ready;
    out->slot = s_lobby.launch_seat;
    return 1;
}
int fake_member_count(void *) { return static_cast<int>(s_lobby.members.size()); }
int fake_member_at(void *, int i, TelvarLauncherCNetplayMember *out)
{
    *out = s_lobby.members[static_cast<size_t>(i)];
    return 1;
}
const char *fake_default_name(void *) { return s_lobby.default_name; }

// Seats count from 0, and -1 stands for a member without one.
TelvarLauncherCNetplayMember member(int seat, const char *name)
{
    TelvarLauncherCNetplayMember m{};
    m.seat = seat;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    return m;
}

// The heading's letters, its widened spacing folded to single spaces.
std::string heading(const std::string &text)
{
    // Works on the first line of the card's text. Leading spaces are dropped and each later run
    // becomes one space, so "PLAYER   2" gives "PLAYER 2".
    std::string out;
    for (char c : text.substr(0, text.find('\n')))
        if (c != ' ' || (!out.empty() && out.back() != ' '))
            out += c;
    return out;
}

}  // namespace

TEST_F(PlayerPanelsTest, WithNetplayPlayerOnesTitleNamesTheSeatTheServiceGives)
{
    TelvarLauncherCNetplayCallbacks np{};
    // The table holds untyped function pointers, so the compiler cannot check these casts. Each
    // fake must have the signature expected of its slot. The remaining slots are null.
    np.slot[7].call = reinterpret_cast<void (*)(void)>(fake_default_name);
    np.slot[18].call = reinterpret_cast<void (*)(void)>(fake_member_count);
    np.slot[19].call = reinterpret_cast<void (*)(void)>(fake_member_at);
    np.slot[27].call = reinterpret_cast<void (*)(void)>(fake_take_launch);
    model_->netplay = &np;
    model_->netplay_enabled = true;
    // Titles count from 1, so seat 2 reads PLAYER 3. In the first case the launch seat wins over
    // Ada's seat 5; in the second the launch is not ready, its seat 2 is ignored and seat 5 gives
    // PLAYER 6. Ada at list index 1 with seat -1 gives PLAYER 2.
    const struct {
        const char *what;
        FakeLobby lobby;
        const char *nickname, *title;
    } cases[] = {
        {"a ready launch's seat", {1, 2, {member(5, "Ada")}, nullptr}, "Ada", "PLAYER 3 / NETPLAY"},
        {"the member of the player's name", {0, 2, {member(0, "Bo"), member(5, "Ada")}, nullptr}, "Ada",
         "PLAYER 6 / NETPLAY"},
        {"a member without a seat: its place in the list", {0, 0, {member(0, "Bo"), member(-1, "Ada")}, nullptr},
         "Ada", "PLAYER 2 / NETPLAY"},
        {"no name of its own: the host's default", {0, 0, {member(3, "Host Name")}, "Host Name"}, "",
         "PLAYER 4 / NETPLAY"},
        {"not in the lobby", {0, 0, {member(3, "Bo")}, nullptr}, "Ada", "PLAYER 1 / NETPLAY"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        s_lobby = c.lobby;
        std::snprintf(model_->settings.nickname, sizeof model_->settings.nickname, "%s", c.nickname);
        cards();
        EXPECT_EQ(heading(window_text(card(0))), c.title);
        EXPECT_EQ(heading(window_text(card(1))), "PLAYER 2") << "only player 1's title";
    }
    s_lobby = FakeLobby();
    // The callback table is a local of this test while the model lives until TearDown, so it is
    // detached before the table goes away.
    model_->netplay = nullptr;
    model_->netplay_enabled = false;
}
