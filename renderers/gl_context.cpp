/* gl_context.cpp: the OpenGL renderer's foundation: the 3.3 core context on
** the host window, the entry points, the seven programs, the scaled VRAM
** target with its companion textures, the swap interval and shutdown.
** Owns: every GL object the pipeline is made of, and s_raster_ok.
** Leaves to others: what is drawn with them (gl_coherence.cpp, gl_draw.cpp,
** gl_vram_ops.cpp) and the presenters.
** The pipeline is all or nothing: any failure after the context exists
** destroys the context, and the caller runs on the software renderer.
*/
#include "renderers/gl_internal.h"
#include "renderers/hw_exact.h"
#include "renderers/gl_wide.h"
#include "renderers/gl_renderer.h"
#include "renderers/gl_shaders.h"

#include "state/hooks.h"

#include <stdio.h>
#include <stdlib.h>

namespace korvane_gl {

// Each pointer takes its type from the GL prototype through decltype, so a signature mismatch
// cannot creep in. All stay null until load_entry_points runs on a current context.
#define GL_DEFINE_POINTER(name) decltype(&::name) p_##name = nullptr;
GL_REQUIRED_ENTRY_POINTS(GL_DEFINE_POINTER)
GL_OPTIONAL_ENTRY_POINTS(GL_DEFINE_POINTER)
GL_BASE_ENTRY_POINTS(GL_DEFINE_POINTER)
#undef GL_DEFINE_POINTER

SDL_Window *s_win = nullptr;
// Non-null from a successful creation until destroy_context. It says only that a context exists;
// s_raster_ok says the whole pipeline was built on it.
SDL_GLContext s_ctx = nullptr;
int s_swap_interval = 1;
// The scale asked for. build_pipeline copies it to s_scale once, so a new request has no effect on
// targets that already exist.
int s_req_scale = 1;
// The scale the current targets were allocated with. Viewports, scissors and shader uniforms are
// derived from it, so changing it without rebuilding the targets would put them out of step.
int s_scale = 1;
int s_raster_ok = 0;
// Heap buffer of 1024 x 512 32-bit texels (2 MiB), allocated by build_pipeline and freed by
// destroy_context.
uint32_t *s_conv = nullptr;

// The scaled target: colour texture, depth-stencil renderbuffer and the framebuffer joining them,
// each 1024 x 512 times s_scale.
GLuint s_hr_tex, s_hr_rb, s_hr_fbo;
// Same size and format as s_hr_tex, but its framebuffer has no stencil, so stencil-tested passes
// cannot be aimed at it.
GLuint s_scratch_tex, s_scratch_fbo;
GLuint s_up_tex;
// One unsigned 16-bit integer per VRAM word, kept at 1024 x 512 whatever the scale.
GLuint s_raw_tex, s_raw_fbo;
GLuint s_present_tex;
GLuint s_interp_tex[2];
// Neither of these vertex arrays is given attributes. A core profile refuses to draw with no
// vertex array bound, even when the shader makes its own vertices.
GLuint s_present_vao, s_empty_vao;
GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo;
GLuint s_present_prog, s_interp_prog, s_geo_prog, s_tex_prog, s_blit_prog, s_pack_prog,
    s_stencil_prog;
GlUniforms s_u;

/* Present settings kept for the presenters. */
static int s_present_tex_w, s_present_tex_h;
static int s_scanlines;
// Kept within 0..1 by gl_renderer_set_scanlines, and left alone by shutdown, so the setting
// carries over to the next context.
static float s_scanline_strength = 0.5f;

/* ---- entry points ------------------------------------------------------ */

static int load_entry_points(void)
{
    // A missing required entry point does not stop the loop; the remaining ones are still fetched
    // and the result turns 0. Optional ones may stay null without failing the build, so their
    // users must test the pointer.
    int ok = 1;
#define GL_LOAD_REQUIRED(name)                                                                          \
    p_##name = reinterpret_cast<decltype(p_##name)>(SDL_GL_GetProcAddress(#name));             \
    if (!p_##name)                                                                             \
        ok = 0;
    GL_REQUIRED_ENTRY_POINTS(GL_LOAD_REQUIRED)
    GL_BASE_ENTRY_POINTS(GL_LOAD_REQUIRED)
#undef GL_LOAD_REQUIRED
#define GL_LOAD_OPTIONAL(name)                                                                 \
    p_##name = reinterpret_cast<decltype(p_##name)>(SDL_GL_GetProcAddress(#name));
    GL_OPTIONAL_ENTRY_POINTS(GL_LOAD_OPTIONAL)
#undef GL_LOAD_OPTIONAL
    return ok;
}

/* ---- programs ---------------------------------------------------------- */

static GLuint compile_shader(GLenum kind, const char *source)
{
    // Returns 0 on failure with the shader already deleted, so the caller has nothing to release
    // for it. The zeroed log prints as an empty string if the driver supplies no text.
    GLuint shader = p_glCreateShader(kind);
    p_glShaderSource(shader, 1, &source, nullptr);
    p_glCompileShader(shader);
    GLint ok = 0;
    p_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        p_glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        fprintf(stderr, "korvane: GL shader compile failed: %s\n", log);
        p_glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Compiles both stages and links them, returning 0 on any failure. With dual_source set, the
// fragment shader feeds two values to the blender for one colour attachment.
static GLuint build_program_ex(const char *vs_source, const char *fs_source, int dual_source)
{
    GLuint vs = compile_shader(GL_VERTEX_SHADER, vs_source);
    if (!vs)
        return 0;
    GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fs_source);
    // The vertex shader compiled already, so it has to be released here; compile_shader cleans up
    // only after itself.
    if (!fs) {
        p_glDeleteShader(vs);
        return 0;
    }
    GLuint prog = p_glCreateProgram();
    p_glAttachShader(prog, vs);
    p_glAttachShader(prog, fs);
    if (dual_source) {
        // Both outputs go to colour number 0, "frag" as index 0 and "blend_factor" as index 1.
        // These bindings take effect only at link time, so they must come before glLinkProgram.
        p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    p_glLinkProgram(prog);
    // Deleting an attached shader only marks it: GL keeps it until the program lets go of it, so
    // the link result is unaffected.
    p_glDeleteShader(vs);
    p_glDeleteShader(fs);
    GLint ok = 0;
    p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        p_glGetProgramInfoLog(prog, sizeof log, nullptr, log);
        fprintf(stderr, "korvane: GL program link failed: %s\n", log);
        return 0;
    }
    return prog;
}

// Gives -1 when the linker removed the uniform or the name does not exist, which is why the
// setters test for a location of at least 0.
static GLint uniform(GLuint prog, const char *name)
{
    return p_glGetUniformLocation(prog, name);
}

/* Uniform writes through a location the driver dropped are skipped. */
static void set_1i(GLint at, int v)
{
    if (at >= 0)
        p_glUniform1i(at, v);
}

static void set_1f(GLint at, float v)
{
    if (at >= 0)
        p_glUniform1f(at, v);
}

/* ---- textures and framebuffers ----------------------------------------- */

static GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type)
{
    // A zero width or height makes a texture name with its sampling state but no storage; the
    // present and interpolation textures start that way. The binding is left at 0.
    GLuint tex = 0;
    p_glGenTextures(1, &tex);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    // GL's default minification filter expects mipmaps, and with a single level the texture would
    // count as incomplete. Integer textures such as s_raw_tex also allow nothing but nearest
    // filtering.
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (w > 0 && h > 0)
        p_glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// Passing 0 for the renderbuffer makes a colour-only framebuffer. On failure the name stays in
// *out, and it goes when the caller's failure path destroys the context.
static int make_fbo(GLuint *out, GLuint colour_tex, GLuint depth_stencil_rb)
{
    p_glGenFramebuffers(1, out);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *out);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_tex, 0);
    if (depth_stencil_rb)
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                    depth_stencil_rb);
    // The status must be read while the framebuffer is still bound, because the next line returns
    // the binding to the default one.
    GLenum status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        fprintf(stderr, "korvane: GL FBO incomplete (0x%X)\n", (unsigned)status);
        return 0;
    }
    return 1;
}

/* Vertex array over a new buffer with float attributes {location, count,
** byte offset}; a zero count ends the list. */
struct GlAttrib {
    int location, count, offset;
};

// The vertex array is bound first because it records the attribute setup that follows, and
// glVertexAttribPointer captures whichever buffer is bound to GL_ARRAY_BUFFER at that moment.
static void make_vertex_array(GLuint *vao, GLuint *vbo, int stride, const GlAttrib *attribs)
{
    p_glGenVertexArrays(1, vao);
    p_glBindVertexArray(*vao);
    p_glGenBuffers(1, vbo);
    p_glBindBuffer(GL_ARRAY_BUFFER, *vbo);
    for (const GlAttrib *a = attribs; a->count; a++) {
        p_glVertexAttribPointer(a->location, a->count, GL_FLOAT, GL_FALSE, stride,
                                reinterpret_cast<const void *>((uintptr_t)a->offset));
        p_glEnableVertexAttribArray(a->location);
    }
    // The vertex array is released before the buffer; the array buffer binding is not part of its
    // state, so the attributes keep their source.
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

/* ---- the build, step by step ------------------------------------------- */

static void look_up_present_uniforms(void)
{
    // Locations belong to one linked program, so equal names in the present and interpolation
    // programs are looked up separately. Both must be linked before this runs, and a relink would
    // make the stored values stale.
    s_u.present_tex = uniform(s_present_prog, "u_tex");
    s_u.present_uv_rect = uniform(s_present_prog, "u_uv_rect");
    s_u.present_tex_size = uniform(s_present_prog, "u_tex_size");
    s_u.present_sharp_scale = uniform(s_present_prog, "u_sharp_scale");
    s_u.present_sharp = uniform(s_present_prog, "u_sharp");
    s_u.present_scanline = uniform(s_present_prog, "u_scanline");
    s_u.present_scanline_strength = uniform(s_present_prog, "u_scanline_strength");
    s_u.present_scanline_lines = uniform(s_present_prog, "u_scanline_lines");
    s_u.present_scanline_scale = uniform(s_present_prog, "u_scanline_scale");
    s_u.interp_prev = uniform(s_interp_prog, "u_prev");
    s_u.interp_curr = uniform(s_interp_prog, "u_curr");
    s_u.interp_alpha = uniform(s_interp_prog, "u_alpha");
    s_u.interp_blend_mode = uniform(s_interp_prog, "u_blend_mode");
    s_u.interp_uv_rect = uniform(s_interp_prog, "u_uv_rect");
    s_u.interp_scanline = uniform(s_interp_prog, "u_scanline");
    s_u.interp_scanline_strength = uniform(s_interp_prog, "u_scanline_strength");
    s_u.interp_scanline_lines = uniform(s_interp_prog, "u_scanline_lines");
    s_u.interp_scanline_scale = uniform(s_interp_prog, "u_scanline_scale");
}

static void look_up_drawing_uniforms(void)
{
    // The geometry, textured and blit programs each have their own u_shift location, so a value
    // written for one never reaches the others.
    s_u.geo_shift = uniform(s_geo_prog, "u_shift");
    s_u.geo_xoff = uniform(s_geo_prog, "u_xoff");
    s_u.geo_xhalf = uniform(s_geo_prog, "u_xhalf");
    s_u.geo_xscale = uniform(s_geo_prog, "u_xscale");
    s_u.geo_xcenter = uniform(s_geo_prog, "u_xcenter");
    s_u.geo_exact = uniform(s_geo_prog, "u_exact");
    s_u.geo_scale = uniform(s_geo_prog, "u_scale");
    s_u.geo_guard = uniform(s_geo_prog, "u_guard");
    s_u.tex_shift = uniform(s_tex_prog, "u_shift");
    s_u.tex_xoff = uniform(s_tex_prog, "u_xoff");
    s_u.tex_xhalf = uniform(s_tex_prog, "u_xhalf");
    s_u.tex_xscale = uniform(s_tex_prog, "u_xscale");
    s_u.tex_xcenter = uniform(s_tex_prog, "u_xcenter");
    s_u.tex_exact = uniform(s_tex_prog, "u_exact");
    s_u.tex_scale = uniform(s_tex_prog, "u_scale");
    s_u.tex_guard = uniform(s_tex_prog, "u_guard");
    s_u.tex_vram = uniform(s_tex_prog, "u_vram");
    s_u.tex_semipass = uniform(s_tex_prog, "u_semipass");
    s_u.tex_semimode = uniform(s_tex_prog, "u_semimode");
    s_u.tex_twin = uniform(s_tex_prog, "u_twin");
    s_u.tex_maskset = uniform(s_tex_prog, "u_maskset");
    s_u.tex_filter = uniform(s_tex_prog, "u_filter");
    s_u.blit_shift = uniform(s_blit_prog, "u_shift");
    s_u.blit_src = uniform(s_blit_prog, "u_src");
    s_u.blit_stp_pass = uniform(s_blit_prog, "u_stp_pass");
    s_u.blit_maskset = uniform(s_blit_prog, "u_maskset");
    s_u.blit_src_div = uniform(s_blit_prog, "u_src_div");
    s_u.blit_src_off = uniform(s_blit_prog, "u_src_off");
    s_u.blit_quantise = uniform(s_blit_prog, "u_quantise");
    s_u.pack_hr = uniform(s_pack_prog, "u_hr");
    s_u.pack_scale = uniform(s_pack_prog, "u_scale");
    s_u.stencil_src = uniform(s_stencil_prog, "u_src");
}

/* The sample-grid shift of the drawing programs. At scale 1 a pixel centre
** lands exactly on the console's integer position, so the GPU's top-left
** rule covers the pixels the software rasteriser's edge walk covers; above
** it u_shift = 0.5 / S - 1/64 puts a pixel centre of the S x target just
** inside that rule. Uploads and copies keep the inside shift at every
** scale: their rectangles must not depend on the tie rule. */
extern "C" float gl_renderer_u_shift(int scale)
{
    // Worked values: scale 1 gives 0.5, scale 2 gives 0.25 - 0.015625 = 0.234375, scale 4 gives
    // 0.125 - 0.015625 = 0.109375. A scale of 0 would divide by zero.
    return scale == 1 ? 0.5f : 0.5f / (float)scale - 0.015625f;
}

// The guard border is non-zero only at scale 1. set_fixed_uniforms passes it to the shaders and
// hr_begin_draw widens the viewport by it; both must take it from here, or primitives would land
// displaced.
void gl_draw_guard(float *x, float *y)
{
    *x = s_scale == 1 ? (float)HW_GUARD_X : 0.0f;
    *y = s_scale == 1 ? (float)HW_GUARD_Y : 0.0f;
}

// glUniform writes to the program in use, so each block has to follow its own glUseProgram. The
// values stay in the program until overwritten, and those taken from s_scale hold because the
// scale is fixed before this runs.
static void set_fixed_uniforms(void)
{
    const float shift = gl_renderer_u_shift(s_scale);
    float gx, gy;
    gl_draw_guard(&gx, &gy);
    p_glUseProgram(s_geo_prog);
    set_1f(s_u.geo_xscale, 1.0f);
    set_1f(s_u.geo_xcenter, 0.0f);
    set_1f(s_u.geo_xoff, 0.0f);
    set_1f(s_u.geo_xhalf, 512.0f);
    set_1f(s_u.geo_shift, shift);
    set_1i(s_u.geo_exact, 1);
    set_1i(s_u.geo_scale, s_scale);
    if (s_u.geo_guard >= 0)
        p_glUniform2f(s_u.geo_guard, gx, gy);
    p_glUseProgram(s_tex_prog);
    set_1f(s_u.tex_xscale, 1.0f);
    set_1f(s_u.tex_xcenter, 0.0f);
    set_1f(s_u.tex_xoff, 0.0f);
    set_1f(s_u.tex_xhalf, 512.0f);
    set_1f(s_u.tex_shift, shift);
    set_1i(s_u.tex_exact, 1);
    set_1i(s_u.tex_scale, s_scale);
    if (s_u.tex_guard >= 0)
        p_glUniform2f(s_u.tex_guard, gx, gy);
    set_1i(s_u.tex_vram, 0);
    p_glUseProgram(s_blit_prog);
    // The blit program does not use gl_renderer_u_shift: at scale 1 it gets 0.5 - 0.015625 =
    // 0.484375, where the drawing programs get 0.5. From scale 2 up the two agree.
    set_1f(s_u.blit_shift, 0.5f / (float)s_scale - 0.015625f);
    set_1i(s_u.blit_src, 0);
    set_1i(s_u.blit_quantise, 0);
    p_glUseProgram(s_pack_prog);
    set_1i(s_u.pack_hr, 0);
    p_glUseProgram(s_stencil_prog);
    set_1i(s_u.stencil_src, 0);
    p_glUseProgram(0);
}

static void make_vertex_formats(void)
{
    // Offsets are in bytes, four per float: 2 + 4 + 4 + 3 floats start at 0, 8, 24 and 40 and end
    // at 52, or 13 floats. The code that fills the vertices must keep this order.
    static const GlAttrib geo[] = {{0, 2, 0}, {1, 4, 8}, {2, 4, 24}, {3, 3, 40}, {0, 0, 0}};
    // The last attribute starts at byte 108 and ends at 120, so a vertex takes up 30 floats.
    // Adding or resizing a field means moving every later offset and checking
    // GL_TEX_VERTEX_FLOATS.
    static const GlAttrib tex[] = {{0, 2, 0},   {1, 2, 8},   {2, 4, 16},  {3, 2, 32},
                                   {4, 2, 40},  {5, 1, 48},  {6, 1, 52},  {7, 4, 56},
                                   {8, 1, 72},  {9, 1, 76},  {10, 4, 80}, {11, 3, 96},
                                   {12, 3, 108}, {0, 0, 0}};
    static const GlAttrib blit[] = {{0, 2, 0}, {0, 0, 0}};
    make_vertex_array(&s_geo_vao, &s_geo_vbo, GL_FLAT_VERTEX_FLOATS * 4, geo);
    make_vertex_array(&s_tex_vao, &s_tex_vbo, GL_TEX_VERTEX_FLOATS * 4, tex);
    make_vertex_array(&s_blit_vao, &s_blit_vbo, 8, blit);
    p_glGenVertexArrays(1, &s_empty_vao);
}

// Only forgets the names and deletes nothing: destroying the context has already released the
// objects. Calling it while the context lives would leak them until the context goes.
static void zero_objects(void)
{
    s_hr_tex = s_hr_rb = s_hr_fbo = 0;
    s_scratch_tex = s_scratch_fbo = 0;
    s_up_tex = s_raw_tex = s_raw_fbo = 0;
    s_present_tex = s_interp_tex[0] = s_interp_tex[1] = 0;
    s_present_vao = s_empty_vao = 0;
    s_geo_vao = s_geo_vbo = s_tex_vao = s_tex_vbo = s_blit_vao = s_blit_vbo = 0;
    s_present_prog = s_interp_prog = s_geo_prog = s_tex_prog = s_blit_prog = s_pack_prog =
        s_stencil_prog = 0;
}

/* Steps 6 to 14: everything made on a current context. 0 on any failure
** (the compile, link and framebuffer messages are printed on the way). */
static int build_pipeline(void)
{
    // Nothing below can run before this, since each GL call goes through a pointer it fills.
    if (!load_entry_points())
        return 0;
    s_present_tex = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);
    s_present_prog = build_program_ex(GL_VS_FULLSCREEN_UV, GL_FS_PRESENT, 0);
    if (!s_present_prog)
        return 0;
    s_interp_prog = build_program_ex(GL_VS_FULLSCREEN_UV, GL_FS_INTERP, 0);
    if (!s_interp_prog)
        return 0;
    p_glGenVertexArrays(1, &s_present_vao);
    look_up_present_uniforms();
    s_interp_tex[0] = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);
    s_interp_tex[1] = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);

    // Fixed here, before anything derived from the scale is made: the target sizes, the uniforms
    // and the final clear all read it.
    s_scale = s_req_scale;

    s_geo_prog = build_program_ex(GL_VS_GEOMETRY, GL_FS_GEOMETRY, 0);
    // Each program is built only if the one before it succeeded, so a failure passes down the
    // chain as 0. Testing s_stencil_prog alone therefore covers all five.
    s_tex_prog = s_geo_prog ? build_program_ex(GL_VS_TEXTURED, GL_FS_TEXTURED, 1) : 0;
    s_blit_prog = s_tex_prog ? build_program_ex(GL_VS_BLIT, GL_FS_BLIT, 0) : 0;
    s_pack_prog = s_blit_prog ? build_program_ex(GL_VS_FULLSCREEN, GL_FS_PACK, 0) : 0;
    s_stencil_prog = s_pack_prog ? build_program_ex(GL_VS_FULLSCREEN, GL_FS_STENCIL, 0) : 0;
    if (!s_stencil_prog)
        return 0;
    s_conv = (uint32_t *)malloc((size_t)1024 * 512 * 4);
    if (!s_conv)
        return 0;

    // At scale 4 this is 4096 x 2048. Colour, scratch and depth-stencil storage share these sizes,
    // as the shared framebuffer and full-target passes expect.
    const int w = 1024 * s_scale, h = 512 * s_scale;
    s_hr_tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    s_scratch_tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    s_up_tex = make_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    s_raw_tex = make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    // make_texture passes no pixel data, so the contents start undefined. These writes define just
    // the texel at (0, 0) of the upload and raw textures.
    const uint32_t zero_rgba = 0;
    const uint16_t zero_word = 0;
    // Rows are read with no padding from here on; the setting outlives this function, until
    // something else on the context changes it.
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glBindTexture(GL_TEXTURE_2D, s_up_tex);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero_rgba);
    p_glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                      &zero_word);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glFinish();
    p_glGenRenderbuffers(1, &s_hr_rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_hr_rb);
    // Eight stencil bits come packed with 24 depth bits. Only the stencil part is cleared below.
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);

    if (!make_fbo(&s_hr_fbo, s_hr_tex, s_hr_rb) || !make_fbo(&s_raw_fbo, s_raw_tex, 0) ||
        !make_fbo(&s_scratch_fbo, s_scratch_tex, 0))
        return 0;

    look_up_drawing_uniforms();
    set_fixed_uniforms();
    make_vertex_formats();

    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    p_glViewport(0, 0, w, h);
    // glClear obeys both the scissor box and the stencil write mask, so the test is turned off and
    // the mask opened fully; otherwise part of the target could keep undefined contents.
    p_glDisable(GL_SCISSOR_TEST);
    p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    p_glClearStencil(0);
    p_glStencilMask(0xFF);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

static void apply_swap_interval(void)
{
    // A negative interval asks for adaptive sync, which a driver may refuse. Plain sync then
    // replaces it, and s_swap_interval is rewritten so gl_renderer_swap_interval reports what was
    // put in place.
    if (!SDL_GL_SetSwapInterval(s_swap_interval) && s_swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
}

// Works from any stage of a partial build: a null context is skipped, free accepts null, and names
// never created are already 0. The names are zeroed last, once the context that owned them is
// gone.
static void destroy_context(void)
{
    if (s_ctx)
        SDL_GL_DestroyContext(s_ctx);
    s_ctx = nullptr;
    s_raster_ok = 0;
    free(s_conv);
    s_conv = nullptr;
    zero_objects();
}

extern "C" int gl_renderer_init_context(SDL_Window *window)
{
    s_win = window;
    s_present_tex_w = s_present_tex_h = 0;
    // SDL reads these attributes when it creates the context, so setting them later would not
    // change this one.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_ctx = SDL_GL_CreateContext(window);
    if (!s_ctx) {
        fprintf(stderr, "korvane: GL context creation failed (%s)\n", SDL_GetError());
        return 0;
    }
    if (!SDL_GL_MakeCurrent(window, s_ctx)) {
        fprintf(stderr, "korvane: MakeCurrent failed (%s)\n", SDL_GetError());
        // Only the context exists at this point, so it is destroyed directly instead of through
        // destroy_context.
        SDL_GL_DestroyContext(s_ctx);
        s_ctx = nullptr;
        return 0;
    }
    // The swap interval applies to the current context, hence after MakeCurrent. It also picks up
    // an interval that was set before any context existed.
    apply_swap_interval();

    /* GL 1.x calls are needed before the full load: take them first. */
    p_glGetString = reinterpret_cast<decltype(p_glGetString)>(SDL_GL_GetProcAddress("glGetString"));
    p_glDisable = reinterpret_cast<decltype(p_glDisable)>(SDL_GL_GetProcAddress("glDisable"));
    if (p_glDisable) {
        // The scaled target's depth bits are never given a value in build_pipeline, so a depth
        // test would compare against undefined contents.
        p_glDisable(GL_DEPTH_TEST);
        p_glDisable(GL_CULL_FACE);
    }
    const GLubyte *version = p_glGetString ? p_glGetString(GL_VERSION) : nullptr;
    printf("korvane: OpenGL context created (%s)\n", version ? (const char *)version : "?");
    fflush(stdout);

    if (!build_pipeline()) {
        fprintf(stderr, "korvane: GL pipeline init failed \xE2\x80\x94 falling back to software "
                        "renderer\n");
        destroy_context();
        return 0;
    }

    // State left from an earlier context would describe textures that no longer exist, so the
    // resets come before s_raster_ok announces the pipeline as ready.
    coherence_reset_full_upload();
    present_state_reset();
    wide_reset_state();
    s_raster_ok = 1;
    present_dirty_mark_all();

    if (s_cpu_auth_dual)
        printf("korvane: GL GPU pipeline ready (dual-raster, internal scale %dx, SW@1x "
               "authority, no FBO readback)\n",
               s_scale);
    else
        printf("korvane: GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture "
               "window, GPU copy/upload)\n",
               s_scale);
    fflush(stdout);
    return 1;
}

// Can be called before the context exists: the value is stored and gl_renderer_init_context
// applies it.
extern "C" void gl_renderer_set_swap_interval(int interval)
{
    s_swap_interval = interval;
    if (s_ctx)
        apply_swap_interval();
}

extern "C" int gl_renderer_swap_interval(void)
{
    return s_swap_interval;
}

extern "C" void gl_renderer_shutdown(void)
{
    // Pixels that exist only on the GPU would vanish with the context, so they are dealt with
    // first, while GL calls still work.
    if (s_ctx && s_raster_ok && s_gpu_dirty) {
        // In dual-raster mode the software image is the authority, and during netplay no readback
        // is made either. The dirty marks are dropped instead, leaving the CPU copy as it stands.
        if (s_cpu_auth_dual || psx_netplay_active()) {
            s_gpu_dirty = 0;
            s_cpu_dirty.valid = 0;
        } else {
            // Brings the CPU-side VRAM up to date from the GPU, so it must come before
            // destroy_context.
            ensure_cpu();
        }
    }
    drop_batches();
    destroy_context();
    s_raster_ok = 0;
    s_scale = 1; /* the internal scale lives with the context's targets */
    s_present_tex_w = s_present_tex_h = 0;
    s_depth24_skip_up = 0;
    s_d24_skip_fb.valid = 0;
    present_state_reset();
}

extern "C" int gl_renderer_pipeline_ready(void)
{
    return s_raster_ok;
}

extern "C" void gl_renderer_set_scanlines(int enabled, float strength)
{
    s_scanlines = enabled ? 1 : 0;
    // For example, 1.7 is stored as 1 and -0.2 as 0. A NaN fails both comparisons and passes
    // through unchanged, so the next test, true only for NaN, replaces it with 0.
    s_scanline_strength = strength < 0.0f ? 0.0f : strength > 1.0f ? 1.0f : strength;
    if (strength != strength)
        s_scanline_strength = 0.0f;
}

// Returns the on/off flag, and the strength through the pointer when it is not null. The strength
// is reported even while scanlines are off.
extern "C" int gl_renderer_get_scanlines(float *strength)
{
    if (strength)
        *strength = s_scanline_strength;
    return s_scanlines;
}

int gl_present_scanlines(float *strength)
{
    return gl_renderer_get_scanlines(strength);
}

extern "C" void gl_renderer_runtime_diag(uint64_t out[6])
{
    if (!out)
        return;
    // Copies the counters without resetting them, so a caller wanting a rate has to subtract two
    // readings.
    for (int i = 0; i < 6; i++)
        out[i] = s_rt_up_diag[i];
}

/* ---- drawing-side helpers ---------------------------------------------- */

void hr_begin(int clip)
{
    const int s = s_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    p_glViewport(0, 0, 1024 * s, 512 * s);
    p_glEnable(GL_SCISSOR_TEST);
    if (clip) {
        // The drawing area is inclusive at both ends, hence the + 1: 0 to 319 is 320 wide, or 640
        // target pixels at scale 2.
        int w = s_area_x2 - s_area_x1 + 1;
        int h = s_area_y2 - s_area_y1 + 1;
        // An inverted area gives a zero size, which draws nothing. A negative size would be a GL
        // error and leave the previous scissor box in force.
        p_glScissor(s_area_x1 * s, s_area_y1 * s, (w > 0 ? w : 0) * s, (h > 0 ? h : 0) * s);
    } else {
        p_glScissor(0, 0, 1024 * s, 512 * s);
    }
}

// The scissor set by hr_begin stays in place, so the wider viewport adds no writable pixels:
// drawing is still cut to the drawing area or to VRAM.
void hr_begin_draw(int clip)
{
    hr_begin(clip);
    const int s = s_scale;
    float gx, gy;
    gl_draw_guard(&gx, &gy);
    // With a guard of g pixels the viewport starts at -g and is 1024 + 2g wide, so VRAM column 0
    // still falls on target column 0. Above scale 1 the guard is 0 and this equals the viewport
    // from hr_begin.
    p_glViewport(-(int)gx * s, -(int)gy * s, (1024 + 2 * (int)gx) * s, (512 + 2 * (int)gy) * s);
}

// Undoes the bindings and tests a pass leaves behind. The viewport, blend factors and stencil
// function are not restored, so a pass that depends on them must set its own.
void gl_restore_state(void)
{
    p_glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace korvane_gl
