/* present_shot.cpp: the one-slot screenshot request and the software capture.
**
** The path comes from outside (a debug-server client), so it is never used as
** given: it must be a relative path without ".." components, and it is
** resolved inside the screenshots folder of the writable-state directory.
** The picture replaces the file whole or not at all; a symbolic link at its
** name is refused, never written through. A capture that fails reports
** failure and leaves no partial file.
*/
#include "frontend/present_shot.h"
#include "core/safe_file.h"
#include "core/utf8.h"
#include "frontend/host_video.h"
#include "frontend/png_writer.h"

#include <SDL3/SDL.h>
#include <atomic>
#include <errno.h>
#include <limits.h>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static std::mutex s_present_shot_mtx;
static char s_present_shot_dir[PATH_MAX];
static char s_present_shot_path[PATH_MAX];
static int s_present_shot_pending;
static std::atomic<unsigned> s_present_shot_seq{0};
static std::atomic<int> s_present_shot_ok{0};

void present_shot_reset(void)
{
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    s_present_shot_dir[0] = 0;
    s_present_shot_path[0] = 0;
    s_present_shot_pending = 0;
    s_present_shot_seq = 0;
    s_present_shot_ok = 0;
}

void present_shot_set_state_dir(const char *dir)
{
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    s_present_shot_dir[0] = 0;
    if (dir && dir[0]) {
        int n = snprintf(s_present_shot_dir, sizeof(s_present_shot_dir), "%s/screenshots", dir);
        if (n < 0 || (size_t)n >= sizeof(s_present_shot_dir))
            s_present_shot_dir[0] = 0;
    }
}

/* Relative, UTF-8, no "." or ".." component, no empty component, printable. */
static bool is_safe_relative_path(const char *path)
{
    size_t n = strlen(path);
    if (n == 0 || n > PRESENT_SHOT_NAME_MAX || path[0] == '/')
        return false;
    if (psx_utf8_invalid_offset((const unsigned char *)path, n) != n)
        return false;
    const char *p = path;
    while (*p) {
        const char *end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == 0 || (len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.'))
            return false;
        for (size_t i = 0; i < len; i++)
            if ((unsigned char)p[i] < 0x20)
                return false;
        if (!end)
            break;
        p = end + 1;
    }
    return path[n - 1] != '/';
}

int present_shot_request(const char *path)
{
    if (!path || !path[0] || g_headless || g_vk_active || !is_safe_relative_path(path))
        return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_dir[0])
        return 0;
    int n = snprintf(s_present_shot_path, sizeof(s_present_shot_path), "%s/%s", s_present_shot_dir, path);
    if (n < 0 || (size_t)n >= sizeof(s_present_shot_path)) {
        s_present_shot_path[0] = 0;
        return 0;
    }
    s_present_shot_pending = 1;
    return 1;
}

int present_shot_take(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    bool too_small = false;
    {
        std::lock_guard<std::mutex> lock(s_present_shot_mtx);
        if (!s_present_shot_pending)
            return 0;
        s_present_shot_pending = 0;
        size_t n = strlen(s_present_shot_path);
        if (n + 1 > (size_t)size) {
            too_small = true; /* a cut path would name another file */
        } else {
            memcpy(buffer, s_present_shot_path, n + 1);
        }
    }
    if (too_small) {
        buffer[0] = 0;
        present_shot_done(0);
        return 0;
    }
    return 1;
}

void present_shot_done(int ok)
{
    s_present_shot_ok = ok != 0;
    s_present_shot_seq.fetch_add(1);
}

unsigned present_shot_seq(void)
{
    return s_present_shot_seq.load();
}

int present_shot_ok(void)
{
    return s_present_shot_ok.load();
}

/* Creates the screenshots folder and any folders of the relative part. */
static bool make_parent_folders(const char *file_path)
{
    char buf[PATH_MAX];
    snprintf(buf, sizeof(buf), "%s", file_path);
    for (char *p = buf + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = 0;
        if (mkdir(buf, 0755) != 0 && errno != EEXIST)
            return false;
        *p = '/';
    }
    return true;
}

int present_shot_write_png(const char *path, const uint8_t *rgb, unsigned w, unsigned h)
{
    if (!make_parent_folders(path))
        return 0;
    /* A link at the name is refused; one that appears meanwhile is replaced
    ** by the writer, never written through. */
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        return 0;
    size_t length = 0;
    uint8_t *png = png_encode_rgb(rgb, w, h, &length);
    if (!png)
        return 0;
    const int err = safe_file_write_atomic(path, png, length, SAFE_FILE_REPLACE_LINK);
    free(png);
    return err == 0;
}

void present_shot_capture_sdl(SDL_Renderer *renderer)
{
    char path[PATH_MAX];
    if (!present_shot_take(path, (int)sizeof(path)))
        return;
    int ok = 0;
    SDL_Surface *shot = renderer ? SDL_RenderReadPixels(renderer, nullptr) : nullptr;
    SDL_Surface *rgb = shot ? SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGB24) : nullptr;
    if (shot)
        SDL_DestroySurface(shot);
    if (rgb) {
        unsigned w = (unsigned)rgb->w, h = (unsigned)rgb->h;
        uint8_t *copy = (w && h) ? (uint8_t *)malloc((size_t)w * h * 3) : nullptr;
        if (copy) {
            for (unsigned y = 0; y < h; y++)
                memcpy(copy + (size_t)y * w * 3, (const uint8_t *)rgb->pixels + (size_t)y * rgb->pitch,
                       (size_t)w * 3);
        }
        SDL_DestroySurface(rgb);
        if (copy)
            ok = present_shot_write_png(path, copy, w, h);
        free(copy);
    }
    present_shot_done(ok);
}
