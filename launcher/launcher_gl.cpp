/* launcher_gl.cpp: launcher artwork decoded with stb_image and uploaded as
** RGBA textures, with an optional colour key for flat backgrounds. */
#include "launcher/launcher_gl.h"

#include "core/picture_check.h"
#include "core/safe_file.h"

#include <GL/gl.h>
#include <stb_image.h>
#include <stdint.h>
#include <stdlib.h>

/* Far above any artwork; a stray large file is not read whole, and a small
** one whose header asks for more pixels is not decoded. */
static const uint64_t kImageMaxBytes = 64u * 1024 * 1024;
// Applies to each side on its own. An image at the limit on both still decodes to 8192 * 8192 * 4
// bytes, which is 256 MiB.
static const int kImageMaxSidePx = 8192;

extern "C" unsigned char *launcher_image_load_rgba(const char *path, int *width, int *height)
{
    // Cleared before the first return, so every failure gives null with both sizes 0. Either
    // pointer may be null.
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!path || !path[0])
        return nullptr;
    uint8_t *bytes = nullptr;
    size_t length = 0;
    if (safe_file_read_all(path, kImageMaxBytes, 0, &bytes, &length, nullptr, 0) != 0)
        return nullptr;
    int w = 0, h = 0, channels = 0;
    unsigned char *pixels = nullptr;
    // The order matters: the length must fit the int that stb_image takes before the cast, and the
    // header's sizes are checked before the decoder allocates for them. The final 4 forces RGBA
    // whatever the file holds.
    if (length <= INT32_MAX && picture_bytes_decodable(bytes, length) &&
        stbi_info_from_memory(bytes, (int)length, &w, &h, &channels) && w > 0 && h > 0 && w <= kImageMaxSidePx &&
        h <= kImageMaxSidePx)
        pixels = stbi_load_from_memory(bytes, (int)length, &w, &h, &channels, 4);
    // The pixels are a buffer of their own, so the file's bytes go here whether decoding worked or
    // not.
    free(bytes);
    if (!pixels)
        return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return pixels;
}

extern "C" void launcher_image_free(unsigned char *pixels)
{
    if (pixels)
        stbi_image_free(pixels);
}

static int channel_distance(unsigned char a, unsigned char b)
{
    // Both operands are promoted to int, so the difference cannot wrap: 10 and 250 give 240.
    return a > b ? a - b : b - a;
}

static void apply_colour_key(unsigned char *rgba, int width, int height, int tolerance)
{
    // The first pixel, the top left corner, sets the key, so the image must have at least one
    // pixel and its background must reach that corner.
    const unsigned char key_r = rgba[0], key_g = rgba[1], key_b = rgba[2];
    const size_t count = (size_t)width * (size_t)height;
    for (size_t i = 0; i < count; i++) {
        unsigned char *p = rgba + i * 4;
        int d = channel_distance(p[0], key_r);
        int dg = channel_distance(p[1], key_g);
        int db = channel_distance(p[2], key_b);
        if (dg > d)
            d = dg;
        if (db > d)
            d = db;
        // d is the largest of the three channel differences. With a tolerance of 12, a pixel off
        // by 5, 12 and 3 becomes transparent, while one off by 13 in a single channel keeps its
        // alpha.
        if (d <= tolerance)
            p[3] = 0;
    }
}

/* key < 0: no colour key. */
static LauncherTexture load_impl(const char *path, int key)
{
    // An id of 0 is the failure result. Past the load, a GL context must be current on this
    // thread.
    LauncherTexture tex = {0, 0, 0};
    int w = 0, h = 0;
    unsigned char *rgba = launcher_image_load_rgba(path, &w, &h);
    if (!rgba)
        return tex;
    if (key >= 0)
        apply_colour_key(rgba, w, h, key);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps; without this
    // line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    // glTexImage2D has copied the pixels by the time it returns.
    launcher_image_free(rgba);
    tex.id = id;
    tex.width = w;
    tex.height = h;
    return tex;
}

extern "C" LauncherTexture launcher_texture_load(const char *path)
{
    return load_impl(path, -1);
}

extern "C" LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance)
{
    // Raised to 0, an exact match, because load_impl reads a negative key as "no colour key".
    return load_impl(path, tolerance < 0 ? 0 : tolerance);
}

extern "C" void launcher_texture_free(LauncherTexture *texture)
{
    if (!texture || texture->id == 0)
        return;
    GLuint id = texture->id;
    glDeleteTextures(1, &id);
    // Makes a second call do nothing. The width and height stay, so test the id to see whether the
    // texture is still there.
    texture->id = 0;
}
