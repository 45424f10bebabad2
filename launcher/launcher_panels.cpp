// launcher_panels.cpp: the panel registry and its availability rules.
#include "launcher/launcher_panels.h"

#include "launcher/launcher_controller_view.h"
#include "launcher/launcher_dashboard.h"
#include "launcher/launcher_player_panels.h"
#include "launcher/launcher_save_panel.h"
#include "launcher/launcher_settings_view.h"
#include "launcher/launcher_tpak_panel.h"

#include <cstring>

namespace {

// Resolves panel ids to table rows and decides whether each row may show now. find_composed checks
// the id against a caller's list, looks it up through launcher_panel_find, then asks
// launcher_panel_available, which launcher_panel_draw asks again right before drawing. The
// predicates read the model on each call and keep nothing, so a panel comes and goes with the
// model's state. They read through the model pointer unchecked; launcher_panel_available is where
// a null model is turned away.
bool avail_save(const LauncherModel *m)
{
    // Two save slots are memory cards; one is a battery save, shown only
    // when the host said where it lives.
    if (m->profile == nullptr)
        return false;
    // Any other slot count, such as 0, hides the panel even when a save path is set.
    return m->profile->save_slots == 2 || (m->profile->save_slots == 1 && m->has_save_path);
}

bool avail_tpak(const LauncherModel *m) { return m->tpak_count > 0; }

bool avail_system(const LauncherModel *m) { return m->bios_selectable != 0; }

bool avail_solar(const LauncherModel *m) { return m->solar_offered != 0; }

bool avail_identity(const LauncherModel *m) { return m->identity_text != nullptr && m->identity_text[0] != '\0'; }

bool avail_input(const LauncherModel *m)
{
    // One available option is enough to show the panel.
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

// Each row's screen lives in a module of its own.
const LauncherPanel kPanelRegistry[] = {
    {"game", LAUNCHER_VIEW_DASHBOARD, LAUNCHER_PANEL_LEFT, nullptr, panel_game_draw},
    {"controller", LAUNCHER_VIEW_DASHBOARD, LAUNCHER_PANEL_MIDDLE, nullptr, panel_controller_draw},
    {"identity", LAUNCHER_VIEW_DASHBOARD, LAUNCHER_PANEL_MIDDLE, avail_identity, panel_identity_draw},
    {"save", LAUNCHER_VIEW_DASHBOARD, LAUNCHER_PANEL_RIGHT, avail_save, panel_save_draw},
    {"tpak", LAUNCHER_VIEW_DASHBOARD, LAUNCHER_PANEL_RIGHT, avail_tpak, panel_tpak_draw},
    {"video", LAUNCHER_VIEW_SETTINGS, LAUNCHER_PANEL_LEFT, nullptr, panel_video_draw},
    {"audio", LAUNCHER_VIEW_SETTINGS, LAUNCHER_PANEL_MIDDLE, nullptr, panel_audio_draw},
    {"input", LAUNCHER_VIEW_SETTINGS, LAUNCHER_PANEL_MIDDLE, avail_input, panel_input_draw},
    {"system", LAUNCHER_VIEW_SETTINGS, LAUNCHER_PANEL_MIDDLE, avail_system, panel_system_draw},
    {"solar", LAUNCHER_VIEW_SETTINGS, LAUNCHER_PANEL_MIDDLE, avail_solar, panel_solar_draw},
    {"hotkeys", LAUNCHER_VIEW_SETTINGS, LAUNCHER_PANEL_RIGHT, nullptr, panel_hotkeys_draw},
    {"controller_config", LAUNCHER_VIEW_CONTROLLER, LAUNCHER_PANEL_RIGHT, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

const LauncherPanel *launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *id)
{
    if (id == nullptr)
        return nullptr;
    // The walk ends at the null id, so strcmp is not given a null row id. A row added after the
    // end row would never be found.
    for (const LauncherPanel *row = kPanelRegistry; row->id != nullptr; row++)
        if (std::strcmp(row->id, id) == 0)
            return row;
    return nullptr;
}

int launcher_panel_available(const LauncherPanel *row, const LauncherModel *model)
{
    if (row == nullptr)
        return 0;
    // A row without a predicate counts as available even with a null model; only rows with a
    // predicate need one.
    if (row->available == nullptr)
        return 1;
    return model != nullptr && row->available(model) ? 1 : 0;
}

const LauncherPanel *find_composed(const char *const *panel_ids, const char *id, LauncherModel *model)
{
    if (panel_ids == nullptr || id == nullptr)
        return nullptr;
    for (const char *const *p = panel_ids; *p != nullptr; p++) {
        if (std::strcmp(*p, id) != 0)
            continue;
        // An id that is listed but unknown gives a null row here, which launcher_panel_available
        // answers with 0, so the result is null as well. The first match decides and later
        // duplicates are not looked at.
        const LauncherPanel *row = launcher_panel_find(id);
        return launcher_panel_available(row, model) ? row : nullptr;
    }
    return nullptr;
}

void launcher_panel_draw(const LauncherPanel *row, LauncherModel *model, const LauncherTheme &theme)
{
    if (row != nullptr && row->draw != nullptr && launcher_panel_available(row, model))
        row->draw(model, theme);
}
