/* launcher_backend.cpp: the launcher's Dear ImGui frame loop.
** Owns: the ImGui context and its SDL3 and OpenGL3 back ends for the run,
** the order of one frame, font and style rebuilds, and gamepad navigation.
** Leaves to others: what a frame shows (draw_ui), event routing during
** captures (launcher_capture.cpp), pictures and fonts (launcher_pictures,
** launcher_fonts), the script driver (launcher_debug.cpp).
**
** One frame: smoke limit -> events (wait up to 16 ms, then the queue) ->
** metrics, fonts when the scale changed -> gamepads -> d-pad capture poll
** -> back-end frames -> new frame, draw_ui, render -> script step ->
** present. The loop ends before the next frame once the model's exit code
** is set or the window was asked to close (a posted soft exit asks too). */
#include "launcher/launcher_backend.h"

#include "core/fatal_halt.h"
#include "launcher/boot_timing.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_capture.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_emoji_sprites.h"
#include "launcher/launcher_fonts.h"
#include "launcher/launcher_pictures.h"
#include "launcher/launcher_ui.h"
#include "launcher/snes_gamepad_map.h"
#include "launcher/telvar_emoji.h"

#include <GL/gl.h>
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

LauncherPadInfo g_launcher_pads[LAUNCHER_INPUT_MAX_PADS];
int g_launcher_pad_count = 0;

namespace {

const Sint32 kEventWaitMs = 16;
// The ImGui back end's own dead zone for gamepad sticks.
const int kNavStickDeadZone = 8000;

long smoke_frame_limit()
{
    const char *text = getenv("ZID_SMOKE_FRAMES");
    if (text == nullptr || text[0] == '\0')
        return 0;
    const long n = strtol(text, nullptr, 10);
    return n > 0 ? n : 0;
}

bool nav_always_visible()
{
    const char *text = getenv("ZID_NAV_ALWAYS");
    return text != nullptr && text[0] == '1';
}

struct FontState {
    float built_scale = 0.0f; // 0 before the first build
    bool emoji_line_printed = false;
};

void rebuild_fonts_and_style(const LauncherTheme &theme, float scale, const LauncherFontFiles &files, FontState *fonts)
{
    launcher_fonts_build(ImGui::GetIO().Fonts, files, theme.font_px, scale);
    if (!fonts->emoji_line_printed) {
        fprintf(stderr, "[tui] color emoji backend: %s; flags: %s\n", telvar_emoji_backend_name(),
                g_pictures.flag_sheet ? "bundled sheet" : "provider");
        fonts->emoji_line_printed = true;
    }
    // The next frame makes the device objects again, the font texture
    // from the new atlas among them.
    ImGui_ImplOpenGL3_DestroyDeviceObjects();
    launcher_theme_apply_style(theme, &ImGui::GetStyle());
    fonts->built_scale = scale;
}

// This ImGui's SDL3 back end looks for a gamepad with instance id 0, which
// SDL 3.2 never hands out, so the launcher feeds the first connected
// gamepad to ImGui's navigation itself, as that back end would.
void feed_gamepad_navigation(ImGuiIO &io)
{
    SDL_Gamepad *pad = g_launcher_pad_count > 0 ? SDL_GetGamepadFromID(g_launcher_pads[0].id) : nullptr;
    if (pad == nullptr)
        return;
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    static const struct {
        ImGuiKey key;
        SDL_GamepadButton button;
    } kButtons[] = {
        {ImGuiKey_GamepadStart, SDL_GAMEPAD_BUTTON_START},
        {ImGuiKey_GamepadBack, SDL_GAMEPAD_BUTTON_BACK},
        {ImGuiKey_GamepadFaceLeft, SDL_GAMEPAD_BUTTON_WEST},
        {ImGuiKey_GamepadFaceRight, SDL_GAMEPAD_BUTTON_EAST},
        {ImGuiKey_GamepadFaceUp, SDL_GAMEPAD_BUTTON_NORTH},
        {ImGuiKey_GamepadFaceDown, SDL_GAMEPAD_BUTTON_SOUTH},
        {ImGuiKey_GamepadDpadLeft, SDL_GAMEPAD_BUTTON_DPAD_LEFT},
        {ImGuiKey_GamepadDpadRight, SDL_GAMEPAD_BUTTON_DPAD_RIGHT},
        {ImGuiKey_GamepadDpadUp, SDL_GAMEPAD_BUTTON_DPAD_UP},
        {ImGuiKey_GamepadDpadDown, SDL_GAMEPAD_BUTTON_DPAD_DOWN},
        {ImGuiKey_GamepadL1, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER},
        {ImGuiKey_GamepadR1, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER},
        {ImGuiKey_GamepadL3, SDL_GAMEPAD_BUTTON_LEFT_STICK},
        {ImGuiKey_GamepadR3, SDL_GAMEPAD_BUTTON_RIGHT_STICK},
    };
    for (const auto &b : kButtons)
        io.AddKeyEvent(b.key, SDL_GetGamepadButton(pad, b.button));
    static const struct {
        ImGuiKey key;
        SDL_GamepadAxis axis;
        float rest, full;
    } kAxes[] = {
        {ImGuiKey_GamepadL2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0.0f, 32767.0f},
        {ImGuiKey_GamepadR2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0.0f, 32767.0f},
        {ImGuiKey_GamepadLStickLeft, SDL_GAMEPAD_AXIS_LEFTX, -kNavStickDeadZone, -32768.0f},
        {ImGuiKey_GamepadLStickRight, SDL_GAMEPAD_AXIS_LEFTX, kNavStickDeadZone, 32767.0f},
        {ImGuiKey_GamepadLStickUp, SDL_GAMEPAD_AXIS_LEFTY, -kNavStickDeadZone, -32768.0f},
        {ImGuiKey_GamepadLStickDown, SDL_GAMEPAD_AXIS_LEFTY, kNavStickDeadZone, 32767.0f},
        {ImGuiKey_GamepadRStickLeft, SDL_GAMEPAD_AXIS_RIGHTX, -kNavStickDeadZone, -32768.0f},
        {ImGuiKey_GamepadRStickRight, SDL_GAMEPAD_AXIS_RIGHTX, kNavStickDeadZone, 32767.0f},
        {ImGuiKey_GamepadRStickUp, SDL_GAMEPAD_AXIS_RIGHTY, -kNavStickDeadZone, -32768.0f},
        {ImGuiKey_GamepadRStickDown, SDL_GAMEPAD_AXIS_RIGHTY, kNavStickDeadZone, 32767.0f},
    };
    for (const auto &a : kAxes) {
        float v = (static_cast<float>(SDL_GetGamepadAxis(pad, a.axis)) - a.rest) / (a.full - a.rest);
        v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        io.AddKeyAnalogEvent(a.key, v > 0.1f, v);
    }
}

bool driver_reports_global_mouse()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr)
        return false;
    for (const char *prefix : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
        if (strncmp(driver, prefix, strlen(prefix)) == 0)
            return true;
    return false;
}

// Where window units are not layout units, ImGui lays out in layout units
// and renders at the display's scale; on drivers whose mouse events lag a
// resize, the pointer is taken from the global mouse state instead.
void correct_high_density(const LauncherPlatform *p, ImGuiIO &io)
{
    if (p->window == nullptr || p->window_scale == 1.0f || p->logical_width <= 0 || p->logical_height <= 0)
        return;
    if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0.0f, 0.0f);
        return;
    }
    io.DisplaySize = ImVec2(static_cast<float>(p->logical_width), static_cast<float>(p->logical_height));
    io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
    if (!driver_reports_global_mouse() || SDL_GetKeyboardFocus() != p->window)
        return;
    float gx = 0.0f, gy = 0.0f;
    int wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(p->window, &wx, &wy);
    io.AddMousePosEvent((gx - static_cast<float>(wx)) / p->window_scale, (gy - static_cast<float>(wy)) / p->window_scale);
}

void handle_events(LauncherPlatform *platform, LauncherModel *model, LauncherEventState *events)
{
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, kEventWaitMs)) {
        do {
            if (launcher_capture_route_event(model, g_launcher_pads, g_launcher_pad_count, platform->window_scale, &e,
                                             events))
                ImGui_ImplSDL3_ProcessEvent(&e);
        } while (SDL_PollEvent(&e));
    }
    // A terminal interrupt or SIGTERM only posts a soft exit (the core's
    // handler owns those signals, so SDL makes no quit event of them): it
    // closes the window as a close request does, and the host then ends the
    // run on its close path.
    if (psx_soft_exit_pending() != 0)
        events->quit_requested = true;
}

}  // namespace

int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme)
{
    if (platform == nullptr || platform->window == nullptr || model == nullptr || theme == nullptr)
        return LAUNCHER_EXIT_QUIT;
    launcher_boot_timing_mark("tui:backend_run:begin");
    IMGUI_CHECKVERSION(); // against the version this build compiled
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    LauncherEventState events = {false, false};
    const bool nav_always = nav_always_visible();
    g_th = theme;
    launcher_views_reset();
    ImGui_ImplSDL3_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("tui:imgui_gl_ready");

    launcher_pictures_load(model);
    launcher_boot_timing_mark("tui:textures_loaded");
    const LauncherFontFiles font_files = launcher_fonts_bundled();
    launcher_debug_init();
    const long smoke_limit = smoke_frame_limit();
    long frames = 0;
    FontState fonts;
    bool presented = false;
    g_launcher_pad_count = 0;

    while (model->exit_code == LAUNCHER_EXIT_RUNNING && !events.quit_requested) {
        if (smoke_limit > 0 && ++frames > smoke_limit) {
            model->exit_code = LAUNCHER_EXIT_QUIT;
            break;
        }
        handle_events(platform, model, &events);

        launcher_platform_refresh_metrics(platform);
        if (platform->ui_scale != fonts.built_scale || g_emoji_atlas_dirty) {
            rebuild_fonts_and_style(*theme, platform->ui_scale, font_files, &fonts);
            if (!presented)
                launcher_boot_timing_mark("tui:fonts_built");
        }
        g_launcher_pad_count = launcher_input_poll(g_launcher_pads, LAUNCHER_INPUT_MAX_PADS, model->gyro_offered);
        launcher_binds_sync_psx_pad_sources(model, g_launcher_pads, g_launcher_pad_count);
        launcher_binds_hydrate_snes_pad_names(model, g_launcher_pads, g_launcher_pad_count);
        launcher_capture_poll_dpad(model);

        ImGui_ImplOpenGL3_NewFrame();
        const bool capturing = model->capturing || model->hotkey_capture || model->camera_capture;
        const bool pad_nav = events.pad_nav_armed && !capturing;
        if (pad_nav)
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL3_NewFrame();
        if (pad_nav)
            feed_gamepad_navigation(io);
        correct_high_density(platform, io);

        ImGui::NewFrame();
        if (nav_always)
            GImGui->NavDisableHighlight = false; // this ImGui's way to keep the cursor shown
        draw_ui(model, *theme, platform->logical_width);
        ImGui::Render();
        glViewport(0, 0, platform->pixel_width, platform->pixel_height);
        glClearColor(theme->bg.x, theme->bg.y, theme->bg.z, theme->bg.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        launcher_debug_step(platform, model);
        launcher_platform_present(platform);
        if (!presented) {
            presented = true;
            launcher_boot_timing_mark("tui:first_swap");
        }
    }

    launcher_input_shutdown();
    launcher_pictures_free();
    launcher_emoji_sprites_clear(); // their glyphs die with the atlas
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    g_th = nullptr;
    if (events.quit_requested && model->exit_code == LAUNCHER_EXIT_RUNNING)
        model->exit_code = LAUNCHER_EXIT_QUIT;
    if (model->exit_code == LAUNCHER_EXIT_PLAY || model->exit_code == LAUNCHER_EXIT_RELAUNCH)
        launcher_binds_prepare_psx_launch(model, g_launcher_pads, g_launcher_pad_count);
    return model->exit_code;
}

const char *launcher_backend_name(void)
{
    return "Dear ImGui";
}
