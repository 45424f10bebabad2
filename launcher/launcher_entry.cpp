/* launcher_entry.cpp: the host's way into the launcher window.
** Owns: the order of one launcher run (window, model and bindings, theme,
** frame loop, close) and what the host gets back: the result code, the
** committed settings record and the image to boot.
** Leaves to others: the window (launcher_platform_sdl3.cpp), the model
** (launcher_model_*.cpp), the frames (launcher_backend.cpp).
** The platform record, the theme and the model live on this call's stack
** and die with it; only the relaunch path outlives the call. */
#include "launcher/launcher_entry.h"

#include "launcher/boot_timing.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_entry_internal.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_relaunch.h"
#include "launcher/launcher_theme.h"

#include <string.h>

namespace {

const int kWindowWidth = 1100;
const int kWindowHeight = 880;

void copy_cut(char *out, size_t cap, const char *text)
{
    size_t n = strnlen(text, cap - 1);
    memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

int launcher_entry_result(int exit_code, const LauncherModel *model, TelvarLauncherCSettings *settings,
                          const char *rom_path, char *out_path, size_t out_cap)
{
    if (exit_code != LAUNCHER_EXIT_PLAY && exit_code != LAUNCHER_EXIT_RELAUNCH)
        return TELVAR_LAUNCHER_CLOSED;
    launcher_model_commit(model, settings);
    if (out_path != nullptr && out_cap != 0) {
        const char *image = launcher_model_effective_rom_path(model);
        if (image[0] != '\0')
            copy_cut(out_path, out_cap, image);
        else
            copy_cut(out_path, out_cap, rom_path != nullptr ? rom_path : "");
    }
    if (exit_code == LAUNCHER_EXIT_PLAY)
        return TELVAR_LAUNCHER_PLAY;
    if (model->relaunch_path[0] != '\0')
        launcher_relaunch_store(model->relaunch_path);
    return TELVAR_LAUNCHER_RELAUNCH;
}

extern "C" int telvar_launcher_run_window(const char *title, TelvarLauncherCSettings *settings,
                                          const TelvarLauncherCGameInfo *game, const char *exe_dir,
                                          const char *disc_path, char *status, size_t status_bytes)
{
    (void)exe_dir; /* not read: assets are found beside the executable */
    launcher_relaunch_clear();
    launcher_boot_timing_mark("tui:run_window:enter");
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, title != nullptr ? title : "Launcher", kWindowWidth, kWindowHeight))
        return TELVAR_LAUNCHER_FAILED;
    LauncherTheme theme;
    LauncherModel model;
    launcher_platform_set_icon(&platform, game != nullptr ? game->icon_path : nullptr);
    launcher_model_init(&model, settings, game, disc_path);
    launcher_binds_load(&model, game != nullptr ? game->config_ini_path : nullptr,
                        game != nullptr ? game->keybinds_path : nullptr);
    launcher_boot_timing_mark("tui:model+binds_ready");
    theme = launcher_theme_make(launcher_theme_set_for_console(game != nullptr ? game->console_tag : nullptr));

    const int exit_code = launcher_backend_run(&platform, &model, &theme);
    launcher_platform_close(&platform);
    /* No job thread may outlive the model it reports to. */
    launcher_model_shutdown(&model);
    return launcher_entry_result(exit_code, &model, settings, disc_path, status, status_bytes);
}

extern "C" void telvar_launcher_set_preserve_sdl(int preserve)
{
    launcher_platform_set_quit_sdl(preserve == 0 ? 1 : 0);
}
