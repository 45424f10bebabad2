/* launcher_gl.h: image files as RGBA pixels and as OpenGL textures for the
** launcher window. The texture calls need the launcher's GL context current
** and go straight to the system OpenGL library. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_GL_H
#define KORVANE_LAUNCHER_LAUNCHER_GL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherTexture {
    unsigned id; /* OpenGL texture name, 0 = none */
    int width;
    int height;
} LauncherTexture;

/* Decodes any image stb_image reads into 8-bit RGBA (rows top to bottom, no
** padding); width and height may be null. Null for a null or empty path, an
** unreadable file, a decode failure or an empty image. */
unsigned char *launcher_image_load_rgba(const char *path, int *width, int *height);
void launcher_image_free(unsigned char *pixels);

/* All zero on failure. */
LauncherTexture launcher_texture_load(const char *path);
/* The top-left pixel's colour, and every pixel whose red, green and blue each
** lie within `tolerance` of it (negative counts as 0), become transparent. */
LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance);
/* Deletes a non-zero texture and sets its id to 0; null is allowed. */
void launcher_texture_free(LauncherTexture *texture);

#ifdef __cplusplus
}
#endif

#endif
