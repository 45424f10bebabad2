/* gl_shaders.h: the GLSL sources of the OpenGL renderer (gl_shaders.cpp). */
#ifndef KORVANE_RENDERERS_GL_SHADERS_H
#define KORVANE_RENDERERS_GL_SHADERS_H

namespace korvane_gl {

extern const char *const GL_VS_FULLSCREEN_UV; /* present and interpolation */
extern const char *const GL_VS_FULLSCREEN;    /* pack and stencil */
extern const char *const GL_FS_PRESENT;
extern const char *const GL_FS_INTERP;
extern const char *const GL_VS_GEOMETRY;
extern const char *const GL_FS_GEOMETRY;
extern const char *const GL_VS_TEXTURED;
extern const char *const GL_FS_TEXTURED;
extern const char *const GL_VS_BLIT;
extern const char *const GL_FS_BLIT;
extern const char *const GL_FS_PACK;
extern const char *const GL_FS_STENCIL;

} // namespace korvane_gl

#endif
