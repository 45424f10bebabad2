// The panel registry: its rows, the lookup, the availability rules and the
// composition of a view from a profile's panel list.
#include "launcher/launcher_panels.h"
#include "launcher_model_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using launcher_test::built_model;
using launcher_test::psx_game_info;
using launcher_test::zero_settings;

// Pins the panel table row by row, then tests the three steps from a panel's name to its place in
// a view. The lookup turns an id into a row, the availability rule asks the model whether that row
// applies, and the composition also requires the id in the profile's list for the view. The
// fixture builds a PS1 model from a host description that a test may change first. A row's order,
// view and column are all part of what is checked.
TEST(LauncherPanels, TheRegistryHoldsTwelveRowsInTheirViewsAndColumns)
{
    struct Row {
        const char *id;
        int view, column;
    };
    const Row expected[] = {
        {"game", 0, 0},   {"controller", 0, 1}, {"identity", 0, 1}, {"save", 0, 2},
        {"tpak", 0, 2},   {"video", 1, 0},      {"audio", 1, 1},    {"input", 1, 1},
        {"system", 1, 1}, {"solar", 1, 1},      {"hotkeys", 1, 2},  {"controller_config", 2, 2},
    };
    const LauncherPanel *row = launcher_panels_all();
    for (const Row &e : expected) {
        SCOPED_TRACE(e.id);
        // Must stop the test: a null id marks the end row, and stepping on from there would read
        // past the table.
        ASSERT_NE(row->id, nullptr);
        EXPECT_STREQ(row->id, e.id);
        EXPECT_EQ(row->view, e.view);
        EXPECT_EQ(row->column, e.column);
        row++;
    }
    EXPECT_EQ(row->id, nullptr) << "the end row follows the twelfth";
}

TEST(LauncherPanels, LookupFindsRowsByIdOnly)
{
    // Rows are compared by address: "tpak" is the fifth row, so index 4, and "controller_config"
    // the twelfth, so index 11.
    EXPECT_EQ(launcher_panel_find("tpak"), launcher_panels_all() + 4);
    EXPECT_EQ(launcher_panel_find("controller_config"), launcher_panels_all() + 11);
    EXPECT_EQ(launcher_panel_find("unknown"), nullptr);
    // The comparison is case-sensitive.
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
}

class LauncherPanelAvailability : public ::testing::Test {
protected:
    void SetUp() override { info_ = psx_game_info(); }
    // A test may end without a model. Shutdown comes before the unique_ptr frees the memory.
    void TearDown() override
    {
        if (model_)
            launcher_model_shutdown(model_.get());
    }
    // Can be called again in one test. The previous model is shut down and then freed by the
    // assignment, so a pointer from an earlier call is dead afterwards.
    LauncherModel *build()
    {
        if (model_)
            launcher_model_shutdown(model_.get());
        model_ = built_model(&settings_, &info_);
        return model_.get();
    }
    bool available(const char *id) { return launcher_panel_available(launcher_panel_find(id), model_.get()) != 0; }

    // Declared before model_ and therefore destroyed after it, as the model is built from the
    // addresses of these two.
    TelvarLauncherCSettings settings_ = zero_settings();
    TelvarLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(LauncherPanelAvailability, PlainPs1HostShowsTheAlwaysPanelsAndTheMemoryCards)
{
    build();
    for (const char *id : {"game", "controller", "video", "audio", "hotkeys", "controller_config", "save"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(available(id));
    }
    // No BIOS choice, sensor, identity note or transfer paks offered; two
    // players leave no multitap.
    for (const char *id : {"system", "solar", "identity", "tpak", "input"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(available(id));
    }
}

// The reverse of the plain host: one offer per panel, with eight players in place of two for
// "input".
TEST_F(LauncherPanelAvailability, EachPredicateFollowsItsHostOffer)
{
    info_.bios_selectable = 1;
    info_.solar_offered = 1;
    info_.identity_text = "Your trainer card";
    info_.max_players = 8;
    build();
    for (const char *id : {"system", "solar", "identity", "input"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(available(id));
    }
    info_.identity_text = "";
    // Built anew after the change, so the check does not depend on when the model reads the text.
    build();
    EXPECT_FALSE(available("identity")) << "an empty note is no note";
}

TEST_F(LauncherPanelAvailability, ABatterySaveShowsOnlyWithTheHostsSavePath)
{
    info_ = psx_game_info();
    info_.console_name = "SUPER NINTENDO";
    info_.console_tag = "snes";
    build();
    // The premise of the test: this console's profile has a single save slot, the case where the
    // save path decides.
    ASSERT_EQ(model_->profile->save_slots, 1);
    EXPECT_FALSE(available("save"));
    info_.save_path = "/saves/game.srm";
    build();
    EXPECT_TRUE(available("save"));
    // Set on the live model, which TearDown then shuts down in this state.
    model_->profile = nullptr;
    EXPECT_FALSE(available("save")) << "no profile, no save panel";
}

// Two carts suffice for the rule even on a PS1 model, whose dashboard does not list the panel.
TEST_F(LauncherPanelAvailability, ATransferPakPanelNeedsACartSlot)
{
    info_.tpak_count = 2;
    build();
    EXPECT_TRUE(available("tpak"));
}

TEST_F(LauncherPanelAvailability, ViewsComposeOnlyListedAndAvailablePanels)
{
    LauncherModel *m = build();
    const LauncherSystemProfile *p = m->profile;
    ASSERT_EQ(p, &kSystemProfilePsx);
    std::vector<std::string> dashboard, settings;
    // A panel list is an array of ids closed by a null pointer.
    for (const char *const *id = p->dashboard_panels; *id != nullptr; id++)
        dashboard.push_back(*id);
    for (const char *const *id = p->settings_panels; *id != nullptr; id++)
        settings.push_back(*id);
    EXPECT_EQ(dashboard, (std::vector<std::string>{"game", "controller", "save"}));
    // "input" and "system" are listed though this host offers neither; "solar" has a row in the
    // registry but no place in this list.
    EXPECT_EQ(settings, (std::vector<std::string>{"video", "audio", "input", "system", "hotkeys"}));

    // A result needs all three: the id in the list, a row in the registry and a true availability
    // rule. The lines below take these away in turn.
    EXPECT_EQ(find_composed(p->dashboard_panels, "save", m), launcher_panel_find("save"));
    EXPECT_EQ(find_composed(p->dashboard_panels, "tpak", m), nullptr) << "available only with carts, and not listed";
    EXPECT_EQ(find_composed(p->settings_panels, "system", m), nullptr) << "listed but unavailable";
    EXPECT_EQ(find_composed(p->controller_panels, "controller_config", m), launcher_panel_find("controller_config"));
    EXPECT_EQ(find_composed(p->dashboard_panels, "video", m), nullptr) << "a registry row the list does not name";
    const char *const unknown[] = {"unknown", nullptr};
    EXPECT_EQ(find_composed(unknown, "unknown", m), nullptr);
    // A null list or a null id finds nothing.
    EXPECT_EQ(find_composed(nullptr, "game", m), nullptr);
    EXPECT_EQ(find_composed(p->dashboard_panels, nullptr, m), nullptr);
}

}  // namespace
