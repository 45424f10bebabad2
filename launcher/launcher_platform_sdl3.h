/* launcher_platform_sdl3.h: the launcher's SDL window with its OpenGL 3.3
** core context, sized to fit the desktop, and the size and scale metrics the
** screens and the script driver read.
** Environment, read at each use: ZID_FORCE_USABLE_BOUNDS ("1000x700")
** replaces the display's usable area when sizing; ZID_FORCE_SCALE (1 < v <= 4)
** replaces the UI scale. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_PLATFORM_SDL3_H
#define KORVANE_LAUNCHER_LAUNCHER_PLATFORM_SDL3_H

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;
struct SDL_GLContextState;

typedef struct LauncherPlatform {
    struct SDL_Window *window;             /* null when closed */
    struct SDL_GLContextState *gl_context; /* null when closed */
    int logical_width, logical_height;     /* the UI's size in layout units */
    int pixel_width, pixel_height;         /* drawable size */
    float ui_scale;                        /* content scale of the UI */
    float window_scale;                    /* window units per layout unit */
} LauncherPlatform;

/* Opens the window (title null: "Launcher") for a layout of the requested
** size; 1 on success, 0 on failure with both handles null. */
int launcher_platform_open(LauncherPlatform *platform, const char *title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform *platform);
void launcher_platform_present(LauncherPlatform *platform);
void launcher_platform_set_icon(LauncherPlatform *platform, const char *path);
/* Works on a half-open record and may be called twice. */
void launcher_platform_close(LauncherPlatform *platform);
/* Whether closing (or failing to open) shuts SDL down; on by default. */
void launcher_platform_set_quit_sdl(int quit);

/* The sizing steps on their own. The forced area: 1 and the size when
** ZID_FORCE_USABLE_BOUNDS holds two positive numbers. */
int launcher_platform_forced_bounds(int *width, int *height);
/* The window size before the context exists: the request shrunk to fit
** the usable area less 64 pixels a side (an area of 0 x 0: no fitting). */
void launcher_platform_first_size(int req_w, int req_h, int area_w, int area_h, int *out_w, int *out_h);
/* The window size once the window scale f is known: the request times f,
** cut to the area less the borders (top, left, bottom, right) and a margin
** of 16 scaled pixels a side. Returns 1 when it was cut, and the window is
** then maximised. */
int launcher_platform_second_size(int req_w, int req_h, float f, int area_w, int area_h, const int borders[4],
                                  int *out_w, int *out_h);

#ifdef __cplusplus
}
#endif

#endif
