/* launcher_debug.cpp: the launcher script driver and its screenshots.
** Input commands queue synthetic SDL events, so the screens see them on the
** next frame exactly as they would see the player's. */
#include "launcher/launcher_debug.h"

#include "core/safe_file.h"

#include <GL/gl.h>
#include <SDL3/SDL.h>
#include <stb_image_write.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

// Runs a scripted session of the launcher from the text in ZID_SCRIPT. launcher_debug_init cuts
// that text at its semicolons into a list of commands, and each call of launcher_debug_step runs
// at most one of them, so a command's effect can reach the screens before the next one starts.
// Commands change the model directly, resize the window, queue SDL events or save the picture.
// When the list is used up, the step asks the launcher to quit. The script's state is in s_script,
// so init has to come before step.
const int kMaxCommands = 64;

// The entries of commands point into buffer, so it must stay unchanged while the script runs.
struct Script {
    char buffer[2048];
    const char *commands[kMaxCommands];
    int count;
    int next;
    int wait;
    bool active;
    char text[256];
};
Script s_script;

bool starts_with(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

void run_view(LauncherModel *model, const char *name)
{
    static const struct {
        const char *name;
        int32_t view;
    } kViews[] = {
        {"dashboard", LAUNCHER_VIEW_DASHBOARD}, {"settings", LAUNCHER_VIEW_SETTINGS},
        {"controller", LAUNCHER_VIEW_CONTROLLER}, {"netplay", LAUNCHER_VIEW_NETPLAY},
        {"assist_tools", LAUNCHER_VIEW_ASSIST_TOOLS}, {"credits", LAUNCHER_VIEW_CREDITS},
        {"lobby", LAUNCHER_VIEW_LOBBY},
    };
    for (const auto &v : kViews) {
        if (strcmp(name, v.name) != 0)
            continue;
        if (v.view == LAUNCHER_VIEW_NETPLAY)
            model->lobby_joined = false; /* the Netplay screen joins and lists the lobby again */
        launcher_model_set_view(model, v.view);
        return;
    }
}

SDL_WindowID window_id(const LauncherPlatform *platform)
{
    return platform && platform->window ? SDL_GetWindowID(platform->window) : 0;
}

void run_size(LauncherPlatform *platform, const char *arg)
{
    char *end = nullptr;
    const long w = strtol(arg, &end, 10);
    // For "1280x720" strtol stops at the x, and the height is read from behind it. Text without
    // digits before the x leaves end at arg and is dropped.
    if (end == arg || *end != 'x')
        return;
    const char *h_text = end + 1;
    const long h = strtol(h_text, &end, 10);
    if (end == h_text || w <= 0 || h <= 0 || w > 65535 || h > 65535 || !platform || !platform->window)
        return;
    SDL_SetWindowSize(platform->window, (int)w, (int)h);
    SDL_SyncWindow(platform->window);
    launcher_platform_refresh_metrics(platform);
}

void run_click(LauncherPlatform *platform, const char *arg)
{
    float x = 0, y = 0;
    if (sscanf(arg, "%f,%f", &x, &y) != 2)
        return;
    const SDL_WindowID id = window_id(platform);
    if (platform && platform->window)
        SDL_WarpMouseInWindow(platform->window, x, y);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    // SDL_Event is a union, so the motion fields have to be cleared before the same memory serves
    // as a button event.
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = true;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
    e.type = SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.down = false;
    SDL_PushEvent(&e);
}

void run_key(LauncherPlatform *platform, const char *name)
{
    const SDL_Keycode key = strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) {
        fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.windowID = window_id(platform);
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.down = true;
    SDL_PushEvent(&e);
    e.type = SDL_EVENT_KEY_UP;
    e.key.down = false;
    SDL_PushEvent(&e);
}

void run_text(LauncherPlatform *platform, const char *text)
{
    // SDL_PushEvent copies the event but not the string it points to, so the text is held in
    // static storage until the event is handled. It is cut at 255 bytes, and the next text command
    // overwrites it.
    snprintf(s_script.text, sizeof s_script.text, "%s", text);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = window_id(platform);
    e.text.text = s_script.text;
    SDL_PushEvent(&e);
}

void run_command(LauncherPlatform *platform, LauncherModel *model, const char *cmd)
{
    if (starts_with(cmd, "view:"))
        run_view(model, cmd + 5);
    else if (starts_with(cmd, "player:")) {
        const int p = atoi(cmd + 7);
        // Keeps the player within 0 to 7: 9 becomes 7, -2 becomes 0, and text that is no number
        // gives 0.
        model->config_player = p < 0 ? 0 : p > 7 ? 7 : p;
    } else if (starts_with(cmd, "capbtn:"))
        launcher_model_begin_capture(model, atoi(cmd + 7));
    else if (starts_with(cmd, "caphk:"))
        launcher_model_begin_hk_capture(model, atoi(cmd + 6));
    else if (starts_with(cmd, "size:"))
        run_size(platform, cmd + 5);
    else if (starts_with(cmd, "click:"))
        run_click(platform, cmd + 6);
    else if (starts_with(cmd, "key:"))
        run_key(platform, cmd + 4);
    else if (starts_with(cmd, "text:"))
        run_text(platform, cmd + 5);
    else if (starts_with(cmd, "wait:"))
        s_script.wait = atoi(cmd + 5);
    else if (starts_with(cmd, "shot:"))
        launcher_capture_png(cmd + 5, platform ? platform->pixel_width : 0, platform ? platform->pixel_height : 0);
    else if (starts_with(cmd, "quit"))
        model->exit_code = LAUNCHER_EXIT_QUIT;
    else
        fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
}

void append_bytes(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<unsigned char> *>(context);
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

extern "C" void launcher_debug_init(void)
{
    memset(&s_script, 0, sizeof s_script);
    const char *value = getenv("ZID_SCRIPT");
    if (!value || !value[0])
        return;
    // The text is copied because strtok_r writes into what it cuts, and the environment's string
    // must not be changed.
    snprintf(s_script.buffer, sizeof s_script.buffer, "%s", value);
    char *save = nullptr;
    for (char *piece = strtok_r(s_script.buffer, ";", &save); piece && s_script.count < kMaxCommands;
         piece = strtok_r(nullptr, ";", &save)) {
        while (*piece == ' ')
            piece++;
        if (*piece)
            s_script.commands[s_script.count++] = piece;
    }
    if (s_script.count > 0) {
        s_script.active = true;
        fprintf(stderr, "[dbg] script: %d commands\n", s_script.count);
    }
}

extern "C" void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model)
{
    if (!s_script.active || !model || model->exit_code != LAUNCHER_EXIT_RUNNING)
        return;
    // After wait:3 the next three steps only count down to 0 and the fourth runs the following
    // command. A zero or negative wait skips nothing.
    if (s_script.wait > 0) {
        s_script.wait--;
        return;
    }
    if (s_script.next >= s_script.count) {
        model->exit_code = LAUNCHER_EXIT_QUIT;
        return;
    }
    run_command(platform, model, s_script.commands[s_script.next++]);
}

// Stays true after the last command has run, as only launcher_debug_init changes active.
extern "C" int launcher_debug_active(void)
{
    return s_script.active;
}

// Reads from the current GL read buffer, so it needs the launcher's GL context current. Returns 1
// once the file is written and 0 on failure.
extern "C" int launcher_capture_png(const char *path, int width, int height)
{
    if (!path || width < 1 || height < 1)
        return 0;
    const size_t row = (size_t)width * 3;
    unsigned char *rgb = (unsigned char *)malloc(row * (size_t)height);
    if (!rgb)
        return 0;
    // Rows lie packed in rgb. With GL's default alignment of 4, a picture 5 px wide would take 16
    // bytes a row instead of 15 and run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    /* GL's rows run bottom to top. */
    if (unsigned char *tmp = (unsigned char *)malloc(row)) {
        // Swaps rows from both ends toward the middle: with height 5, rows 0 and 4, then 1 and 3,
        // while row 2 stays.
        for (int y = 0; y < height / 2; y++) {
            unsigned char *a = rgb + (size_t)y * row, *b = rgb + (size_t)(height - 1 - y) * row;
            memcpy(tmp, a, row);
            memcpy(a, b, row);
            memcpy(b, tmp, row);
        }
        free(tmp);
    }
    // Encoding into memory first means a failed encode never touches the file at path.
    std::vector<unsigned char> png;
    const bool encoded = stbi_write_png_to_func(append_bytes, &png, width, height, 3, rgb, (int)row) != 0;
    free(rgb);
    if (!encoded || safe_file_write_atomic(path, png.data(), png.size(), 0) != 0) {
        fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}
