/* window_icon.cpp: finds "korvane.png" and sets it as a window's icon.
** Base folder: the AppImage's folder, else argv0's, else SDL's base path,
** else "."; within it assets/ comes first. Failures print nothing: a missing
** icon is not worth a line. */
#include "frontend/window_icon.h"

#include "core/picture_check.h"
#include "core/safe_file.h"

#include <SDL3/SDL.h>
#include <stb_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

/* Far above any icon; a stray large file is not read whole, and a small one
** whose header asks for more pixels is not decoded. */
static const uint64_t kIconMaxBytes = 16u * 1024 * 1024;
static const int kIconMaxSidePx = 1024;

static fs::path parent_of_absolute(const char *p)
{
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(p), ec);
    if (ec)
        return {};
    return abs.parent_path();
}

static fs::path icon_base_dir(const char *argv0)
{
    const char *appimage = getenv("APPIMAGE");
    if (appimage && appimage[0]) {
        fs::path d = parent_of_absolute(appimage);
        if (!d.empty())
            return d;
    }
    if (argv0 && argv0[0]) {
        fs::path d = parent_of_absolute(argv0);
        if (!d.empty())
            return d;
    }
    if (const char *base = SDL_GetBasePath()) {
        if (base[0])
            return fs::path(base);
    }
    return fs::path(".");
}

fs::path find_icon_png(const char *argv0)
{
    fs::path base = icon_base_dir(argv0);
    const fs::path candidates[] = {
        base / "assets" / "korvane.png",
        base / "korvane.png",
        base / ".." / "assets" / "korvane.png",
    };
    for (const fs::path &c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec))
            return c;
    }
    return {};
}

static struct {
    bool resolved;
    std::string path;
} s_icon;

const char *psx_window_icon_path(const char *argv0)
{
    if (!s_icon.resolved) {
        s_icon.path = find_icon_png(argv0).string();
        s_icon.resolved = true;
    }
    return s_icon.path.c_str();
}

unsigned char *psx_window_icon_load(const char *path, int *width, int *height)
{
    *width = 0;
    *height = 0;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (!path || safe_file_read_all(path, kIconMaxBytes, 0, &bytes, &size, nullptr, 0) != 0)
        return nullptr;
    int w = 0, h = 0, channels = 0;
    unsigned char *rgba = nullptr;
    if (size && picture_bytes_decodable(bytes, size) && stbi_info_from_memory(bytes, (int)size, &w, &h, &channels) &&
        w > 0 && h > 0 && w <= kIconMaxSidePx && h <= kIconMaxSidePx)
        rgba = stbi_load_from_memory(bytes, (int)size, &w, &h, &channels, 4);
    free(bytes);
    if (!rgba)
        return nullptr;
    *width = w;
    *height = h;
    return rgba;
}

void psx_window_icon_free(unsigned char *pixels)
{
    stbi_image_free(pixels);
}

void psx_apply_window_icon(SDL_Window *window, const char *argv0)
{
    const char *path = psx_window_icon_path(argv0);
    if (!window || !path[0])
        return;
    int w = 0, h = 0;
    unsigned char *rgba = psx_window_icon_load(path, &w, &h);
    if (!rgba)
        return;
    SDL_Surface *surface = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, rgba, w * 4);
    if (surface) {
        SDL_SetWindowIcon(window, surface);
        SDL_DestroySurface(surface);
    }
    psx_window_icon_free(rgba);
}

void psx_window_icon_reset(void)
{
    s_icon.resolved = false;
    s_icon.path.clear();
}
