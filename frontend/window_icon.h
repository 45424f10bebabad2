/* window_icon.h: the program icon "korvane.png", found once per process. */
#ifndef KORVANE_FRONTEND_WINDOW_ICON_H
#define KORVANE_FRONTEND_WINDOW_ICON_H

#ifdef __cplusplus
#include <filesystem>

/* The first existing icon file next to the program, or an empty path. */
std::filesystem::path find_icon_png(const char *argv0);

extern "C" {
#endif

struct SDL_Window;

/* Resolved on the first call (with that call's argv0) and cached; never null,
** empty when there is no icon. */
const char *psx_window_icon_path(const char *argv0);
/* The icon file decoded to RGBA rows (free with psx_window_icon_free), or
** null: unreadable, not a picture, or larger than 1024 pixels a side (told
** by the header, before anything is decoded). */
unsigned char *psx_window_icon_load(const char *path, int *width, int *height);
void psx_window_icon_free(unsigned char *pixels);
/* Sets the window's icon from the icon file; any failure leaves none. */
void psx_apply_window_icon(struct SDL_Window *window, const char *argv0);
/* Forgets the cached path (tests). */
void psx_window_icon_reset(void);

#ifdef __cplusplus
}
#endif

#endif
