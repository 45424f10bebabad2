/* launcher_setup_probe.cpp: the launcher window of a setup host, for the
** first-run wizard's window test. It runs telvar_launcher_run_window with a
** game-info record that offers first-run setup (with a prepare callback that
** is never started) and opens the wizard at start. The item recorder is
** attached to the launcher's ImGui context as soon as the launcher creates
** it (the program is linked with ImGui::CreateContext wrapped); when a frame
** has drawn the wizard's "Quit", the probe clicks it through SDL's event
** queue, as a player's mouse would. Reports on standard error:
**   [setup] result <code> wizard <0|1> quit_frame <n> frames <n>
** frames counts the frames drawn; quit_frame the frame whose "Quit" was
** clicked (-1 none). Exit status 0 once the call returned. */
#include "launcher_context_recorder.h"
#include "launcher/launcher_entry.h"

#include <SDL3/SDL.h>

#include <stdio.h>
#include <string.h>

namespace {

int s_frames = 0;
int s_quit_frame = -1;
bool s_wizard_seen = false;

int never_run(const char *, char *, size_t, char *, size_t, TelvarLauncherProgressFn, void *)
{
    return 0;
}

void click(ImVec2 at)
{
    int count = 0;
    SDL_Window **windows = SDL_GetWindows(&count);
    SDL_Window *window = windows != nullptr && count > 0 ? windows[0] : nullptr;
    SDL_free(windows);
    if (window == nullptr)
        return;
    SDL_WarpMouseInWindow(window, at.x, at.y);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = SDL_GetWindowID(window);
    e.motion.x = at.x;
    e.motion.y = at.y;
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = true;
    e.button.clicks = 1;
    e.button.x = at.x;
    e.button.y = at.y;
    SDL_PushEvent(&e);
    e.type = SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.down = false;
    SDL_PushEvent(&e);
}

void on_frame_ended(const launcher_test::ItemRecorder &recorder)
{
    s_frames++;
    const launcher_test::RecordedItem *quit = recorder.find_in("First-run setup", "Quit");
    if (quit == nullptr)
        return;
    s_wizard_seen = true;
    // The modal is laid out in the frame after it opens: click in the next.
    if (s_quit_frame < 0 && s_frames >= 3) {
        click(quit->centre());
        s_quit_frame = s_frames;
    }
}

}  // namespace

int main()
{
    launcher_test::record_launcher_context(on_frame_ended, nullptr);
    TelvarLauncherCGameInfo info;
    memset(&info, 0, sizeof info);
    info.title = "Probe Game";
    info.console_name = "PLAYSTATION";
    info.console_tag = "psx";
    info.media_word = "Disc";
    info.max_players = 2;
    info.setup_host = 1;
    info.force_setup = 1;
    info.prepare_disc_progress = never_run;
    info.config_ini_path = "config.ini";
    info.keybinds_path = "keybinds.ini";
    TelvarLauncherCSettings settings;
    memset(&settings, 0, sizeof settings);

    char out[TELVAR_LAUNCHER_STATUS_BYTES] = "";
    const int result = telvar_launcher_run_window("Probe Game - Launcher", &settings, &info, nullptr, "game.cue", out,
                                                  sizeof out);
    fprintf(stderr, "[setup] result %d wizard %d quit_frame %d frames %d\n", result, s_wizard_seen ? 1 : 0,
            s_quit_frame, s_frames);
    return 0;
}
