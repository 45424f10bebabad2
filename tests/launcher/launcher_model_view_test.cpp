// Which view the launcher shows, and the controller view of one player.
#include <gtest/gtest.h>

#include <memory>

#include "launcher/launcher_model.h"

namespace {

// Drives the view setter and the controller view on a zeroed model that has no host, settings or
// profile. A test writes the starting view and lobby flag straight into the fields, makes the call
// and reads the fields back.
std::unique_ptr<LauncherModel> blank_model()
{
    return std::make_unique<LauncherModel>(); // value-initialised: all zeros, as the model build leaves it
}

TEST(LauncherModelView, ShowsViewsZeroToSevenAndIgnoresOthers)
{
    auto model = blank_model();
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_LOBBY);
    EXPECT_EQ(model->view, 7);
    // 8 and -1 lie just outside the range 0 to 7; the view must stay at the lobby's 7.
    for (int view : {8, -1, 100}) {
        launcher_model_set_view(model.get(), view);
        EXPECT_EQ(model->view, 7) << view;
    }
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_DASHBOARD);
    EXPECT_EQ(model->view, 0);
    // Nothing to compare here: returning without a crash is the result.
    launcher_model_set_view(nullptr, 1);
    launcher_model_open_config(nullptr, 1);
}

TEST(LauncherModelView, LeavingTheNetplayViewLeavesTheLobby)
{
    auto model = blank_model();
    model->view = LAUNCHER_VIEW_NETPLAY;
    model->lobby_joined = true;
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_NETPLAY);
    EXPECT_TRUE(model->lobby_joined) << "staying is not leaving";
    // The refused number must be dropped before the lobby flag is touched.
    launcher_model_set_view(model.get(), 9);
    EXPECT_TRUE(model->lobby_joined) << "an ignored view is not leaving";
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_LOBBY);
    EXPECT_FALSE(model->lobby_joined);

    model->view = LAUNCHER_VIEW_NETPLAY;
    model->lobby_joined = true;
    launcher_model_open_config(model.get(), 0);
    EXPECT_FALSE(model->lobby_joined) << "the controller view leaves the Netplay view too";

    model->view = LAUNCHER_VIEW_SETTINGS;
    model->lobby_joined = true;
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_MODS);
    EXPECT_TRUE(model->lobby_joined) << "only leaving the Netplay view clears it";
}

TEST(LauncherModelView, OpenConfigClampsThePlayer)
{
    // Players are held to 0 to 7, so -1 opens player 0 and 9 opens player 7.
    struct Case {
        int player;
        int shown;
    } cases[] = {{-1, 0}, {0, 0}, {5, 5}, {7, 7}, {9, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.player);
        auto model = blank_model();
        launcher_model_open_config(model.get(), c.player);
        EXPECT_EQ(model->view, LAUNCHER_VIEW_CONTROLLER);
        EXPECT_EQ(model->config_player, c.shown);
    }
}

} // namespace
