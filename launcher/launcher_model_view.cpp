/* launcher_model_view.cpp: which view the launcher shows. */
#include "launcher/launcher_model.h"

// Switches the current view within the allowed range and keeps the lobby flag and the configured
// player consistent with it.
void launcher_model_set_view(LauncherModel *model, int32_t view)
{
    if (!model || view < LAUNCHER_VIEW_DASHBOARD || view > LAUNCHER_VIEW_LOBBY)
        return;
    // Leaving netplay for any other view, the lobby view included, clears the joined flag.
    if (model->view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY)
        model->lobby_joined = false;
    model->view = view;
}

void launcher_model_open_config(LauncherModel *model, int32_t player)
{
    if (!model)
        return;
    launcher_model_set_view(model, LAUNCHER_VIEW_CONTROLLER);
    // Limits the player to a valid index; a negative one becomes 0.
    model->config_player = player < 0 ? 0 : player >= TELVAR_LAUNCHER_MAX_PLAYERS ? TELVAR_LAUNCHER_MAX_PLAYERS - 1
                                                                                   : player;
}
