/* launcher_entry_first_form.cpp: the launcher's entry points before its
** screens exist: opening the window always fails, so start-up goes on as if
** the launcher had been skipped. Keeping SDL up is already the platform's
** switch. */
#include "launcher/launcher_entry.h"

#include "launcher/launcher_platform_sdl3.h"

extern "C" int telvar_launcher_run_window(const char *title, TelvarLauncherCSettings *settings,
                                          const TelvarLauncherCGameInfo *game, const char *exe_dir,
                                          const char *disc_path, char *status, size_t status_bytes)
{
    (void)title;
    (void)settings;
    (void)game;
    (void)exe_dir;
    (void)disc_path;
    (void)status;
    (void)status_bytes;
    return TELVAR_LAUNCHER_FAILED;
}

extern "C" void telvar_launcher_set_preserve_sdl(int preserve)
{
    launcher_platform_set_quit_sdl(preserve == 0 ? 1 : 0);
}
