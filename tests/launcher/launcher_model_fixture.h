// launcher_model_fixture.h: the host records the launcher model tests build
// on: a PS1 game-info record filled the way the host frontend fills it, and
// a model built from records.
#ifndef KORVANE_TESTS_LAUNCHER_LAUNCHER_MODEL_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_LAUNCHER_MODEL_FIXTURE_H

#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

namespace launcher_test {

inline const char *const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
inline const char *const kPsxShortcutLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

// The PS1 host's game-info record: every flag it sets, no callbacks.
inline TelvarLauncherCGameInfo psx_game_info()
{
    TelvarLauncherCGameInfo gi;
    std::memset(&gi, 0, sizeof gi);
    gi.title = "Test Game";
    gi.region_label = "(USA)";
    gi.console_name = "PLAYSTATION";
    gi.console_tag = "psx";
    gi.media_word = "Disc";
    gi.max_players = 2;
    gi.pad_modes_offered = 1;
    gi.pad_mode_selectable = 1;
    gi.window_size_offered = 1;
    gi.renderer_choice_offered = 1;
    gi.supersampling_offered = 1;
    gi.antialiasing_offered = 1;
    gi.texture_filter_offered = 1;
    gi.screen_kind_offered = 1;
    gi.spu_hq_offered = 1;
    gi.deadzone_pct_offered = 1;
    gi.perspective_offered = 1;
    gi.rewind_offered = 1;
    gi.vsync_mode_offered = 1;
    gi.fmv_filter_offered = 1;
    gi.renderer_labels = kPsxRendererLabels;
    gi.renderer_count = 3;
    gi.assist_bindings_offered = 1;
    gi.host_shortcut_labels = kPsxShortcutLabels;
    gi.host_shortcut_count = 4;
    return gi;
}

// A connected gamepad as the launcher's poll reports it.
inline LauncherPadInfo pad(uint32_t id, const char *name, const char *guid)
{
    LauncherPadInfo p{};
    p.id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

inline TelvarLauncherCSettings zero_settings()
{
    TelvarLauncherCSettings s;
    std::memset(&s, 0, sizeof s);
    return s;
}

inline std::unique_ptr<LauncherModel> built_model(const TelvarLauncherCSettings *settings,
                                                  const TelvarLauncherCGameInfo *game_info,
                                                  const char *image_path = nullptr)
{
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings, game_info, image_path);
    return model;
}

} // namespace launcher_test

#endif
