/* launcher_platform_sdl3.cpp: opening, sizing, presenting and closing the
** launcher window. The window is sized twice: once to fit the desktop before
** the context exists, and again once the window scale is known. */
#include "launcher/launcher_platform_sdl3.h"

#include "launcher/boot_timing.h"
#include "launcher/launcher_gl.h"

// Opens the launcher window with its GL context, fits it to the desktop and keeps the metrics that
// layout depends on. launcher_platform_open sizes the window by launcher_platform_first_size,
// creates the context, reads the metrics, and only then lets size_to_area correct size and
// position with the measured window scale. Each resize there is followed by a sync and a metrics
// refresh, so the record matches the real window. The choice whether to shut SDL down is one
// static flag shared by closing and failed opening.
#define SDL_MAIN_HANDLED 1
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static bool s_quit_sdl = true;

static void quit_sdl_if_asked()
{
    if (s_quit_sdl)
        SDL_Quit();
}

extern "C" void launcher_platform_set_quit_sdl(int quit)
{
    s_quit_sdl = quit != 0;
}

extern "C" int launcher_platform_forced_bounds(int *width, int *height)
{
    const char *text = getenv("ZID_FORCE_USABLE_BOUNDS");
    int w = 0, h = 0;
    // "1000x700" passes, while "1000x" converts only one number and fails. On failure the outputs
    // are left untouched, which callers use to keep their zeroed sizes.
    if (!text || sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
        return 0;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return 1;
}

extern "C" void launcher_platform_first_size(int req_w, int req_h, int area_w, int area_h, int *out_w, int *out_h)
{
    *out_w = req_w;
    *out_h = req_h;
    // An unknown area leaves the request as it is.
    if (req_w <= 0 || req_h <= 0 || area_w <= 0 || area_h <= 0)
        return;
    // The 64 pixels come off the whole width and the whole height.
    const int avail_w = area_w - 64;
    const int avail_h = area_h - 64;
    if (avail_w <= 0 || avail_h <= 0 || (req_w <= avail_w && req_h <= avail_h))
        return;
    const float sx = (float)avail_w / (float)req_w;
    const float sy = (float)avail_h / (float)req_h;
    // The smaller ratio makes both sides fit. A request of 1280x720 in a 1024x768 area has 960x704
    // available, so s is 0.75 and the scaled size 960x540.
    const float s = sx < sy ? sx : sy;
    if (s <= 0.0f || s >= 1.0f)
        return;
    const int scaled_w = (int)((float)req_w * s);
    const int scaled_h = (int)((float)req_h * s);
    int h;
    // A height scaled below 600 is raised to 600 when there is room, so the 960x540 above becomes
    // 960x600. The width has a floor of 820 in the same way, and the request's proportions may
    // therefore change.
    if (avail_h > 599 && scaled_h <= 599) {
        h = 600;
    } else {
        h = avail_h < scaled_h ? avail_h : scaled_h;
        if (h <= 0)
            h = req_h;
    }
    int w;
    if (scaled_w <= 819 && avail_w > 819) {
        w = 820;
    } else {
        w = avail_w < scaled_w ? avail_w : scaled_w;
        if (w <= 0)
            w = req_w;
    }
    *out_w = w;
    *out_h = h;
}

extern "C" int launcher_platform_second_size(int req_w, int req_h, float f, int area_w, int area_h,
                                             const int borders[4], int *out_w, int *out_h)
{
    // For a request of 1000x700 at f 1.5 the target is 1500x1050 and the margin 48. In a 1400x900
    // area with a top border of 30 the room is 1352x822, so both sides are cut and 1 is returned.
    const int target_w = (int)((float)req_w * f);
    const int target_h = (int)((float)req_h * f);
    *out_w = target_w;
    *out_h = target_h;
    const int top = borders[0], left = borders[1], bottom = borders[2], right = borders[3];
    const int margin = 2 * (int)(f * 16.0f);
    const int room_w = area_w - left - right - margin;
    const int room_h = area_h - top - bottom - margin;
    // With no room left the uncut target stands and no maximising is asked for.
    if (room_w <= 0 || room_h <= 0)
        return 0;
    if (target_w <= room_w && target_h <= room_h)
        return 0;
    *out_w = target_w < room_w ? target_w : room_w;
    *out_h = target_h < room_h ? target_h : room_h;
    return 1;
}

/* SDL applies size and position asynchronously; the metrics read after
** a change must see it. */
static void apply_window_size(SDL_Window *window, int w, int h)
{
    SDL_SetWindowSize(window, w, h);
    SDL_SyncWindow(window);
}

static void size_to_area(LauncherPlatform *p, int req_w, int req_h)
{
    float f = p->window_scale;
    // Written as a negation so that a NaN scale also becomes 1.
    if (!(f > 0.0f))
        f = 1.0f;
    SDL_Rect area = {0, 0, 0, 0};
    // Only the size is forced; the area's origin stays at 0, 0.
    bool have_area = launcher_platform_forced_bounds(&area.w, &area.h) != 0;
    if (!have_area) {
        SDL_DisplayID display = SDL_GetDisplayForWindow(p->window);
        have_area = display != 0 && SDL_GetDisplayUsableBounds(display, &area) && area.w > 0 && area.h > 0;
    }
    if (!have_area) {
        // Without a usable area nothing can be cut, so only the scale is applied. At scale 1 the
        // window keeps the size it was created with.
        if (f != 1.0f) {
            apply_window_size(p->window, (int)((float)req_w * f), (int)((float)req_h * f));
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            SDL_SyncWindow(p->window);
            launcher_platform_refresh_metrics(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right))
        top = left = bottom = right = 0;
    const int borders[4] = {top, left, bottom, right};
    int w = 0, h = 0;
    const bool maximise = launcher_platform_second_size(req_w, req_h, f, area.w, area.h, borders, &w, &h) != 0;
    apply_window_size(p->window, w, h);
    // SDL positions the client area, so the left and top borders are added to centre the framed
    // window. In a 1920 wide area at 0, a 1000 wide window with side borders of 8 lands at 8 + 904
    // / 2 = 460.
    int x = area.x + left + (area.w - w - left - right) / 2;
    int y = area.y + top + (area.h - h - top - bottom) / 2;
    // A window larger than the area would get a negative offset; the clamps keep its top left
    // corner and title bar inside.
    if (x < area.x + left)
        x = area.x + left;
    if (y < area.y + top)
        y = area.y + top;
    SDL_SetWindowPosition(p->window, x, y);
    if (maximise)
        SDL_MaximizeWindow(p->window);
    SDL_SyncWindow(p->window);
    launcher_platform_refresh_metrics(p);
}

extern "C" int launcher_platform_open(LauncherPlatform *p, const char *title, int req_w, int req_h)
{
    if (!p)
        return 0;
    // Zeroing first means each failure below returns with null handles. It also drops any handles
    // already in the record, so close an open record before opening it again.
    memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("tui:platform_open:begin");
    // SDL_MAIN_HANDLED keeps SDL from taking over main, and SDL then expects this call before
    // SDL_Init.
    SDL_SetMainReady();
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
        fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    // The number packs major * 1000000 + minor * 1000 + patch.
    const int v = SDL_GetVersion();
    fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v / 1000000, (v / 1000) % 1000, v % 1000,
            SDL_GetRevision());
    // GL attributes apply to windows and contexts created afterwards, so they must come before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int w = req_w, h = req_h;
    if (req_w > 0 && req_h > 0) {
        int area_w = 0, area_h = 0;
        if (!launcher_platform_forced_bounds(&area_w, &area_h)) {
            SDL_Rect r = {0, 0, 0, 0};
            if (SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &r) && r.w > 0 && r.h > 0) {
                area_w = r.w;
                area_h = r.h;
            }
        }
        launcher_platform_first_size(req_w, req_h, area_w, area_h, &w, &h);
    }
    p->window = SDL_CreateWindow(title ? title : "Launcher", w, h,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (!p->window) {
        fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_asked();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_asked();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    launcher_platform_refresh_metrics(p);
    // Must follow the metrics refresh, because size_to_area starts from window_scale.
    if (req_w > 0 && req_h > 0)
        size_to_area(p, req_w, req_h);
    launcher_boot_timing_mark("tui:platform_open:window+gl_ready");
    return 1;
}

static float forced_scale(bool *present)
{
    const char *text = getenv("ZID_FORCE_SCALE");
    *present = text && text[0];
    // Text that is not a number gives 0, which the range test in launcher_platform_refresh_metrics
    // rejects.
    return *present ? strtof(text, nullptr) : 0.0f;
}

extern "C" void launcher_platform_refresh_metrics(LauncherPlatform *p)
{
    if (!p || !p->window)
        return;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GetWindowSizeInPixels(p->window, &pw, &ph);
    p->pixel_width = pw;
    p->pixel_height = ph;
    const float d = SDL_GetWindowDisplayScale(p->window);
    float ui = d > 0.0f ? d : 1.0f;
    bool forced = false;
    const float v = forced_scale(&forced);
    if (forced && v > 1.0f && v <= 4.0f)
        ui = v;
    p->ui_scale = ui;
    p->logical_width = w;
    p->logical_height = h;
    p->window_scale = 1.0f;
    // Equal window and pixel widths on a scaled display mean that window units are raw pixels, so
    // the layout size is divided out here. With w and pw 1500 and ui 1.5 the layout is 1000 wide
    // and window_scale 1.5. With w 1000 and pw 2000 the window units already are layout units.
    if (ui > 1.0f && w > 0 && w == pw) {
        p->logical_width = (int)((float)pw / ui);
        p->logical_height = (int)((float)ph / ui);
        if (p->logical_width > 0)
            p->window_scale = (float)w / (float)p->logical_width;
    }
}

extern "C" void launcher_platform_present(LauncherPlatform *p)
{
    if (p && p->window)
        SDL_GL_SwapWindow(p->window);
}

extern "C" void launcher_platform_set_icon(LauncherPlatform *p, const char *path)
{
    if (!p || !p->window || !path || !path[0])
        return;
    int w = 0, h = 0;
    unsigned char *rgba = launcher_image_load_rgba(path, &w, &h);
    if (!rgba)
        return;
    SDL_Surface *surface = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, rgba, w * 4);
    if (surface) {
        SDL_SetWindowIcon(p->window, surface);
        SDL_DestroySurface(surface);
    }
    // The surface only borrows these pixels, so they are freed after it is destroyed.
    launcher_image_free(rgba);
}

extern "C" void launcher_platform_close(LauncherPlatform *p)
{
    if (p) {
        if (p->gl_context) {
            // The context goes before its window. Nulling both handles is what lets a second close
            // skip them.
            SDL_GL_DestroyContext(p->gl_context);
            p->gl_context = nullptr;
        }
        if (p->window) {
            SDL_DestroyWindow(p->window);
            p->window = nullptr;
        }
    }
    quit_sdl_if_asked();
}
