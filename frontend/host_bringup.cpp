/* host_bringup.cpp: the host side comes up before the guest starts.
** Order: SDL hints and video/gamepad, input and deadzones, the audio stream,
** the window (size rule, icon, maximise, display probe), the renderer's
** context or the software fallback, the SDL renderer with its staging buffer
** and texture, and the one present-cadence line.
** Refusals (exit code 1, a line on standard error): SDL start, window
** creation, software renderer (after one retry), staging allocation,
** texture creation. Everything else degrades: no audio device runs silent,
** a window that cannot have the OpenGL or Vulkan flag (no library, no
** driver) is made without it, and a context that cannot be made falls back
** to the software path. */
#include "frontend/host_bringup.h"

#include "core/interrupts.h"
#include "core/picture_check.h"
#include "core/safe_file.h"
#include "debug/latency_ring.h"
#include "devices/audio_trace.h"
#include "frontend/audio_pump.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/input_devices.h"
#include "frontend/input_map.h"
#include "frontend/sw_present.h"
#include "frontend/window_icon.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"
#include "renderers/vk_renderer.h"
#include "state/hooks.h"

#include <SDL3/SDL.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

// Turns the frontend settings into a running window, audio stream and presenter, and takes the
// video side down again. Each stage writes back what it really got: window creation may set
// g_video_renderer to 0, and the context starters set g_gl_active or g_vk_active. Later stages
// branch on those results and not on the request, so the order in host_bringup matters. The
// sizing, cadence text and bezel helpers create no window or context.
int s_netplay_gl_present = 0;
int s_netplay_sim_native_scale = 0;
int s_netplay_sw_gpu_locked = 0;

enum { BEZEL_MAX_FILE_BYTES = 16 * 1024 * 1024, BEZEL_MAX_SIDE_PX = 8192, DEFAULT_DEADZONE = 3277 };

// Picks a width first, derives the height from the aspect, and narrows the width if that height
// does not fit. With 1920x1040 usable at 4:3, width 1920 would need height 1440, so the width
// becomes 1386 and the height 1039. A usable size of 0 means unknown.
void host_window_size(int explicit_w, int usable_w, int usable_h, int aspect_num, int aspect_den, int *out_w,
                      int *out_h)
{
    if (aspect_num <= 0 || aspect_den <= 0) {
        aspect_num = 4;
        aspect_den = 3;
    }
    int w;
    if (explicit_w > 0) {
        w = std::max(explicit_w, 640);
        // The cap needs both usable sizes; with either unknown the requested width stands.
        if (usable_h > 0 && usable_w > 0)
            w = std::min(w, usable_w);
    } else if (usable_w > 0) {
        w = std::max(usable_w, 640);
    } else {
        w = 1280;
    }
    // Runs last, so it can go below the 640 minimum: width 640 at 4:3 with 400 usable lines
    // becomes 533x399. The products are taken in long long so they cannot overflow int.
    if (usable_h > 0 && (long long)w * aspect_den / aspect_num > usable_h)
        w = (int)((long long)usable_h * aspect_num / aspect_den);
    *out_w = w;
    *out_h = (int)((long long)w * aspect_den / aspect_num);
}

// Writes one line into buf, cut to size if too long. The branches run from driver vsync through
// the wall-clock pacer to uncapped, and the first match wins.
void host_present_cadence_line(char *buf, size_t size)
{
    if (present_vsync_owns_cadence())
        std::snprintf(buf, size, "korvane: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                      g_host_refresh_hz, g_frame_period_ms);
    else if (g_frame_period_ms > 0.0) {
        // Vsync switched off by a setting, interpolation or netplay prints no reason. The branches
        // after it name why the driver's vsync is not used although it was wanted.
        if (!g_video_vsync || g_frame_interpolation || g_netplay_vsync_forced_off)
            std::snprintf(buf, size, "korvane: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
        else if (host_driver_vsync_unreliable())
            std::snprintf(buf, size,
                          "korvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off under WSL\n",
                          g_frame_period_ms);
        else if (g_host_refresh_hz > 0.0)
            std::snprintf(buf, size,
                          "korvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                          g_frame_period_ms, g_host_refresh_hz);
        else
            std::snprintf(
                buf, size,
                "korvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)\n",
                g_frame_period_ms);
    } else
        std::snprintf(buf, size, "korvane: present cadence: uncapped (no pacer, no vsync)\n");
}

// Returns 8-bit RGBA pixels that the caller releases with host_bezel_free, or null with both sizes
// 0.
unsigned char *host_bezel_load(const char *path, int *width, int *height)
{
    *width = 0;
    *height = 0;
    uint8_t *bytes = nullptr;
    size_t length_bytes = 0;
    if (safe_file_read_all(path, BEZEL_MAX_FILE_BYTES - 1, 0, &bytes, &length_bytes, nullptr, 0) != 0)
        return nullptr;
    // Frees the file bytes on every return below; the decoded pixels are a separate allocation.
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(bytes, &std::free);
    if (length_bytes == 0)
        return nullptr;
    int w = 0, h = 0, channels = 0;
    // Check the header's size before decoding, so a tiny file cannot ask for gigabytes.
    if (!picture_bytes_decodable(bytes, length_bytes) ||
        !stbi_info_from_memory(bytes, (int)length_bytes, &w, &h, &channels) || w <= 0 || h <= 0 ||
        w > BEZEL_MAX_SIDE_PX || h > BEZEL_MAX_SIDE_PX)
        return nullptr;
    // The final 4 forces four channels whatever the file holds. With both sides at most 8192 the
    // result is at most 256 MiB.
    unsigned char *pixels = stbi_load_from_memory(bytes, (int)length_bytes, &w, &h, &channels, 4);
    if (!pixels)
        return nullptr;
    *width = w;
    *height = h;
    return pixels;
}

void host_bezel_free(unsigned char *pixels)
{
    stbi_image_free(pixels);
}

// Must run before SDL_Init, since the joystick drivers consult their hints as they start.
static void set_hints(void)
{
    SDL_SetHint("SDL_RENDER_SCALE_QUALITY", g_video_aa ? "1" : "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI", "1");
    SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
    // Override priority makes this win over an environment variable of the same name, which a
    // plain SDL_SetHint would yield to.
    SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", SDL_HINT_OVERRIDE);
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
}

// A player's own deadzone wins, then the global one, then 3277; a negative value means not given.
// With global -1 and own values 40000 and -1, the players get 32767 and 3277.
static void configure_input(const HostBringupConfig *config)
{
    // Loaded first, so the deadzones written below are the ones that stand.
    load_input_config(config->argv0);
    const int global = config->global_deadzone >= 0 ? std::clamp(config->global_deadzone, 0, 32767) : DEFAULT_DEADZONE;
    for (int p = 0; p < 2; ++p) {
        const int own = config->player_deadzone[p];
        g_players[p].deadzone = own >= 0 ? std::clamp(own, 0, 32767) : global;
    }
    // The shared deadzone follows the first player. It also serves a player whose own value is 0,
    // since 0 there means use the shared one.
    controller_deadzone = g_players[0].deadzone;
    refresh_player_devices();
}

static void start_audio(void)
{
    audio_trace_init();
    /* Without sound the game still runs; the player is told once why it is quiet. */
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO) || !host_audio_start(g_audio_freq))
        std::printf("korvane: no audio device; running silent\n");
    // The pump is registered and run once even when no device was opened.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    sdl_audio_pump_midframe();
}

static SDL_Window *create_window(const HostBringupConfig *config)
{
    // SDL reads these attributes when it creates the window, so they have to be set before
    // SDL_CreateWindow. They ask for a 3.3 core context with 8 stencil bits.
    if (g_video_renderer == 1) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    }
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
    if (g_video_renderer == 1)
        flags |= SDL_WINDOW_OPENGL;
    else if (g_video_renderer == 2)
        flags |= SDL_WINDOW_VULKAN;
    if (g_fullscreen == 1 || g_fullscreen == 2)
        flags |= SDL_WINDOW_FULLSCREEN;
    int usable_w = 0, usable_h = 0;
    SDL_Rect usable;
    // On failure both sizes stay 0 and host_window_size falls back to a width of 1280 unless one
    // was set.
    if (SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) {
        usable_w = usable.w;
        usable_h = usable.h;
    }
    // A width without the explicit flag is ignored, as is the flag with a width of 0.
    const bool explicit_w = g_video_win_w_explicit && g_video_win_w > 0;
    int w = 0, h = 0;
    host_window_size(explicit_w ? g_video_win_w : 0, usable_w, usable_h, g_video_aspect_num, g_video_aspect_den, &w,
                     &h);
    const char *title = config->window_title ? config->window_title : "";
    SDL_Window *window = SDL_CreateWindow(title, w, h, flags);
    // Retried only if a graphics flag was set; a plain window that fails goes straight to the
    // refusal below.
    if (!window && (flags & (SDL_WINDOW_OPENGL | SDL_WINDOW_VULKAN))) {
        // No Vulkan driver or OpenGL library for the window: the window
        // without it, and the game on the software renderer.
        std::fprintf(stderr, "korvane: %s unavailable for the window (%s); running on the software renderer\n",
                     g_video_renderer == 1 ? "OpenGL" : "Vulkan", SDL_GetError());
        flags &= ~(SDL_WindowFlags)(SDL_WINDOW_OPENGL | SDL_WINDOW_VULKAN);
        // With 0 here host_bringup skips both context starters and takes the software path.
        g_video_renderer = 0;
        gr_set_backend(GR_BACKEND_SOFTWARE);
        // The scale is read back from the backend after the switch; during netplay it stays as
        // set.
        if (!psx_netplay_active())
            g_video_scale = gr_scale();
        window = SDL_CreateWindow(title, w, h, flags);
    }
    if (!window) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return nullptr;
    }
    psx_apply_window_icon(window, config->argv0);
    // Maximising would override a width the player chose, so only an automatic size is maximised.
    if (!(flags & SDL_WINDOW_FULLSCREEN) && !explicit_w)
        SDL_MaximizeWindow(window);
    // No SDL renderer exists yet; start_software_path registers the window again with one.
    host_video_set_window(window, nullptr);
    refresh_host_display_cadence(1, 1);
    return window;
}

// Turns the frame period into a rate: 20 ms gives 50 Hz. An unset period gives 59.94 and avoids
// dividing by zero.
static double guest_rate_hz(void)
{
    return g_guest_frame_period_ms > 0.0 ? 1000.0 / g_guest_frame_period_ms : 59.94;
}

// When the context fails, g_video_renderer stays 1; g_gl_active is what tells whether OpenGL runs.
static void start_opengl(SDL_Window *window)
{
    gl_renderer_set_swap_interval((int)present_effective_swap_interval());
    /* A context that cannot be made leaves the software road on the same window. */
    g_gl_active = gl_renderer_init_context(window) ? 1 : 0;
    // Needs the live context. A bezel that cannot be loaded costs one error line and start-up goes
    // on.
    if (g_gl_active && g_bezel_path) {
        int w = 0, h = 0;
        unsigned char *pixels = host_bezel_load(g_bezel_path, &w, &h);
        if (pixels && gl_renderer_set_bezel(pixels, w, h))
            std::printf("korvane: bezel artwork %dx%d from %s\n", w, h, g_bezel_path);
        else
            std::fprintf(stderr, "korvane: bezel artwork not loaded: %s\n", g_bezel_path);
        // Freed whether or not the renderer took the picture, so the renderer must not keep this
        // pointer.
        if (pixels)
            host_bezel_free(pixels);
    }
    if (!g_gl_active) {
        gr_set_backend(GR_BACKEND_SOFTWARE);
        g_gl_fbo_present = 0;
        // Netplay sets the backend's scale to 1 on this fallback; otherwise the backend's own
        // scale is read back below.
        if (psx_netplay_active())
            gr_set_scale(1);
    }
    if (!psx_netplay_active())
        g_video_scale = gr_scale();
    gl_renderer_set_interpolation(g_frame_interpolation, g_frame_interpolation_blend, g_host_refresh_hz,
                                  g_frame_interpolation_fps, guest_rate_hz());
}

// As with OpenGL, a failed context leaves g_video_renderer at 2 and g_vk_active at 0, and
// host_bringup then starts the software path.
static void start_vulkan(SDL_Window *window)
{
    vk_renderer_set_present_mode((int)present_effective_swap_interval());
    g_vk_active = vk_renderer_init_context(window) ? 1 : 0;
    if (!g_vk_active)
        gr_set_backend(GR_BACKEND_SOFTWARE);
    // Any of the three netplay flags being set keeps g_video_scale as it was.
    if (!s_netplay_sw_gpu_locked && !s_netplay_gl_present && !s_netplay_sim_native_scale)
        g_video_scale = gr_scale();
}

// Also reached after a failed context, on the window already made for it. Returns 1 when no
// renderer can be created.
static int start_software_path(SDL_Window *window)
{
    const unsigned interval = present_effective_swap_interval();
    const char *driver = sw_present_render_driver();
    SDL_Renderer *renderer = SDL_CreateRenderer(window, driver);
    if (renderer && interval)
        SDL_SetRenderVSync(renderer, 1);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, driver);
    if (!renderer) {
        std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
        return 1;
    }
    // Registered again, now with the renderer, before the staging buffer and texture are made.
    host_video_set_window(window, renderer);
    const int s = sw_present_scale();
    const int num = g_video_aspect_num > 0 ? g_video_aspect_num : 4;
    const int den = g_video_aspect_den > 0 ? g_video_aspect_den : 3;
    // Multiplying before dividing keeps the integer result close: scale 2 at 16:9 gives 2 * 16 *
    // 480 / 9 = 1706 by 960. SDL letterboxes that logical size into the real window.
    g_logical_w = s * num * 480 / den;
    SDL_SetRenderLogicalPresentation(renderer, g_logical_w, s * 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    return 0;
}

// Returns 0 when the host is up and 1 on a refusal, after an error line.
int host_bringup(const HostBringupConfig *config)
{
    set_hints();
    const SDL_InitFlags wanted = SDL_INIT_VIDEO | SDL_INIT_GAMEPAD;
    // Skips SDL_Init when video and gamepad are both already up, as when the host starts over in
    // the same process.
    if (SDL_WasInit(wanted) != wanted && !SDL_Init(wanted)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    configure_input(config);
    start_audio();
    SDL_Window *window = create_window(config);
    if (!window)
        return 1;
    // Read after create_window, which may have changed the renderer to software.
    if (g_video_renderer == 1)
        start_opengl(window);
    else if (g_video_renderer == 2)
        start_vulkan(window);
    const unsigned interval = present_effective_swap_interval();
    // Names the backend that really started, not the one requested.
    latency_ring_set_backend(g_vk_active ? "vulkan" : g_gl_active ? "opengl" : "software");
    latency_ring_set_present_mode((int)interval);
    const bool software = !g_gl_active && !g_vk_active;
    if (software && start_software_path(window) != 0)
        return 1;
    // Taken after every fallback above, because those can change the scale.
    const int s = sw_present_scale();
    // The staging buffer takes every CPU picture (the Vulkan 24-bit one too),
    // sized for the widest native-wide frame.
    if (sw_present_alloc_staging(s) != 0) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", s);
        return 1;
    }
    // The texture belongs to the SDL renderer, which exists only on the software path.
    if (software && sw_present_create_texture() != 0) {
        std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", SDL_GetError());
        return 1;
    }
    char line[256];
    host_present_cadence_line(line, sizeof line);
    std::fputs(line, stdout);
    // Flushed so the line appears at once even when standard output is a file or pipe.
    std::fflush(stdout);
    return 0;
}

// Works on a partly started host too, since each context and the window are released only if they
// exist. It does not call SDL_Quit; the SDL_WasInit test in host_bringup allows for that.
void host_bringup_shutdown(void)
{
    /* Contexts first: they draw into the window destroyed last. */
    if (g_gl_active)
        gl_renderer_shutdown();
    if (g_vk_active)
        vk_renderer_shutdown();
    g_gl_active = 0;
    g_vk_active = 0;
    sw_present_shutdown();
    // Fetched before the registration is cleared, or the pointer to destroy would be lost.
    // Clearing first also means nobody can look up a destroyed window.
    SDL_Window *window = host_video_window();
    host_video_set_window(nullptr, nullptr);
    if (window)
        SDL_DestroyWindow(window);
}
