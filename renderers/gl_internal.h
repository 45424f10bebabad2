/* gl_internal.h: what the OpenGL renderer's files share: the GL entry points,
** the context and pipeline objects, the coherence state of the three VRAM
** copies and the drawing state kept for the batches.
**
** VRAM lives in three places while the pipeline is ready:
**   (1) s_vram, the console array the software rasteriser and every CPU-side
**       reader use; CPU writes land here first and are queued for upload;
**   (2) s_hr_tex, RGBA8 at S x S per pixel, where every primitive is drawn
**       (alpha and stencil bit 0 carry the mask bit);
**   (3) s_raw_tex, the exact 16-bit words that textures are sampled from.
** (2) is packed into (3) when a texture or a reader needs what was drawn,
** and (3) is read back into (1) behind the sync gate.
*/
#ifndef KORVANE_RENDERERS_GL_INTERNAL_H
#define KORVANE_RENDERERS_GL_INTERNAL_H

#define GL_GLEXT_PROTOTYPES 1
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <stdint.h>

/* The Vulkan renderer, linked into the same program, names several of its
** pieces alike (the upload queue, the pack pass, the VRAM array and scale):
** everything the OpenGL files share lives in this namespace. */
namespace korvane_gl {

/* ---- entry points ------------------------------------------------------ */
/* The 42 the pipeline needs beyond GL 1.x, in the order they are looked up. */
#define GL_REQUIRED_ENTRY_POINTS(X)                                                            \
    X(glCreateShader) X(glShaderSource) X(glCompileShader) X(glGetShaderiv)                    \
    X(glGetShaderInfoLog) X(glDeleteShader) X(glCreateProgram) X(glAttachShader)               \
    X(glLinkProgram) X(glGetProgramiv) X(glGetProgramInfoLog) X(glUseProgram)                  \
    X(glGetUniformLocation) X(glUniform1i) X(glUniform1f) X(glUniform2i) X(glUniform4i)        \
    X(glUniform2f) X(glUniform4f) X(glBlendColor) X(glBlendFuncSeparate)                       \
    X(glBlendEquationSeparate) X(glGenVertexArrays) X(glBindVertexArray) X(glActiveTexture)    \
    X(glGenBuffers) X(glBindBuffer) X(glBufferData) X(glVertexAttribPointer)                   \
    X(glEnableVertexAttribArray) X(glBindFragDataLocationIndexed) X(glGenFramebuffers)         \
    X(glBindFramebuffer) X(glDeleteFramebuffers) X(glFramebufferTexture2D)                     \
    X(glCheckFramebufferStatus) X(glBlitFramebuffer) X(glGenRenderbuffers)                     \
    X(glDeleteRenderbuffers) X(glBindRenderbuffer) X(glRenderbufferStorage)                    \
    X(glFramebufferRenderbuffer)

/* Timer queries: looked up, never required, not used by the drawing side. */
#define GL_OPTIONAL_ENTRY_POINTS(X)                                                            \
    X(glGenQueries) X(glDeleteQueries) X(glBeginQuery) X(glEndQuery)                           \
    X(glGetQueryObjectui64v) X(glGetQueryObjectiv) X(glQueryCounter)

/* GL 1.x calls, reached through the same loader so the program needs no
** link-time GL library. */
#define GL_BASE_ENTRY_POINTS(X)                                                                \
    X(glGetString) X(glGetError) X(glGetIntegerv) X(glGetFloatv) X(glEnable) X(glDisable)      \
    X(glViewport) X(glScissor) X(glClear) X(glClearColor) X(glClearStencil) X(glStencilFunc)   \
    X(glStencilOp) X(glStencilMask) X(glColorMask) X(glLineWidth) X(glGenTextures)             \
    X(glDeleteTextures) X(glBindTexture) X(glTexParameteri) X(glTexImage2D)                    \
    X(glTexSubImage2D) X(glPixelStorei) X(glReadPixels) X(glDrawArrays) X(glFinish)           \
    X(glFlush)

#define GL_DECLARE_POINTER(name) extern decltype(&::name) p_##name;
GL_REQUIRED_ENTRY_POINTS(GL_DECLARE_POINTER)
GL_OPTIONAL_ENTRY_POINTS(GL_DECLARE_POINTER)
GL_BASE_ENTRY_POINTS(GL_DECLARE_POINTER)
#undef GL_DECLARE_POINTER

/* ---- context and pipeline objects (gl_context.cpp) --------------------- */
extern SDL_Window *s_win;
extern SDL_GLContext s_ctx;
extern int s_swap_interval;
extern int s_req_scale;
extern int s_scale;
extern int s_raster_ok;
extern uint32_t *s_conv;      /* 1024 x 512 RGBA8 conversion buffer */

extern GLuint s_hr_tex, s_hr_rb, s_hr_fbo;
extern GLuint s_scratch_tex, s_scratch_fbo;
extern GLuint s_up_tex;
extern GLuint s_raw_tex, s_raw_fbo;
extern GLuint s_present_tex;
extern GLuint s_interp_tex[2];
extern GLuint s_present_vao, s_empty_vao;
extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo;
extern GLuint s_present_prog, s_interp_prog, s_geo_prog, s_tex_prog, s_blit_prog, s_pack_prog,
    s_stencil_prog;

/* Uniform locations (-1 when the driver dropped one; writes then skip). */
typedef struct GlUniforms {
    GLint geo_shift, geo_xoff, geo_xhalf, geo_xscale, geo_xcenter, geo_exact, geo_scale, geo_guard;
    GLint tex_shift, tex_xoff, tex_xhalf, tex_xscale, tex_xcenter, tex_exact, tex_scale, tex_guard;
    GLint tex_vram, tex_semipass, tex_semimode, tex_twin, tex_maskset, tex_filter;
    GLint blit_shift, blit_src, blit_stp_pass, blit_maskset, blit_src_div, blit_src_off, blit_quantise;
    GLint pack_hr, pack_scale;
    GLint stencil_src;
    GLint present_tex, present_uv_rect, present_tex_size, present_sharp_scale, present_sharp,
        present_scanline, present_scanline_strength, present_scanline_lines,
        present_scanline_scale;
    GLint interp_prev, interp_curr, interp_alpha, interp_blend_mode, interp_uv_rect,
        interp_scanline, interp_scanline_strength, interp_scanline_lines,
        interp_scanline_scale;
} GlUniforms;
extern GlUniforms s_u;

/* Binds s_hr_fbo over the whole scaled target with scissoring on; with
** clip set the scissor is the drawing area scaled by S. */
void hr_begin(int clip);
/* hr_begin for the geometry and textured programs: the viewport reaches
** past the target by the guard margin at scale 1 (renderers/hw_exact.h),
** as their u_guard uniform expects. */
void hr_begin_draw(int clip);
/* The guard margin of the drawing programs' main pass, VRAM pixels. */
void gl_draw_guard(float *x, float *y);
/* Back to the resting state: blending, stencil and scissor off, add/add
** equations, no program, vertex array or framebuffer. */
void gl_restore_state(void);

/* ---- coherence state (gl_coherence.cpp) -------------------------------- */
typedef struct GlRect {
    int x1, y1, x2, y2; /* inclusive */
    int valid;
} GlRect;

enum { GL_UPLOAD_QUEUE_MAX = 16 };

extern uint16_t *s_vram;
extern int s_cpu_auth_dual;
extern GlRect s_up_rects[GL_UPLOAD_QUEUE_MAX];
extern int s_up_nrects;
extern GlRect s_pack_dirty;
extern GlRect s_cpu_dirty;
extern int s_gpu_dirty;
extern int s_stencil_valid;
extern uint64_t s_rt_up_diag[6];

/* Coherence record kinds. */
enum {
    COH_UPLOAD = 1,
    COH_FILL = 2,
    COH_COPY_SRC = 3,
    COH_COPY_DST = 4,
    COH_PRIM = 5,
    COH_PACK = 6,
    COH_READBACK = 7,
    COH_PRESENT = 8,
    COH_TRANSFER_IN = 9,
    COH_PEEK = 10,
    COH_DIFF = 11,
};

void up_add(int x1, int y1, int x2, int y2);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload(void);
void pack_flush(void);
void ensure_cpu(void);
void sync_gate(void);
/* Union rule: widens the pack and read-back rectangles (and sets GPU-dirty
** outside dual-raster mode) with a clamped, non-empty rectangle. */
void mark_drawn(int x1, int y1, int x2, int y2);
/* The queue after a fresh pipeline or a reset: everything uploads once. */
void coherence_reset_full_upload(void);
void rebuild_target_stencil(GLuint fbo, int w, int h);
/* At scale 1, after blending: every pixel of the rectangle (VRAM pixels,
** inclusive, clipped to the draw area) is rounded down to 5 bits per
** channel, as the software rasteriser stores a blended pixel; the mask bit
** and the stencil stay. The next blend then starts from the same value. */
void quantise_blended(int x1, int y1, int x2, int y2);

/* ---- records for diagnostics and presentation -------------------------- */
/* Appends a coherence event (gl_diag_rings.cpp); flush, fill, copy and
** draw events also mark the present tiles under them. */
void coh_record(int kind, int x1, int y1, int x2, int y2);
/* Appends a present record (path of gl_diag.h, source and viewport). */
void pres_record(int path, int sx, int sy, int sw, int sh, int vx, int vy, int vw, int vh);
/* Present counters since the last probe take or reset. */
extern uint64_t s_present_skips, s_present_swaps, s_present_dirty_marks;
/* Marks the 16 x 16 tiles under the rectangle clamped to VRAM; 1 when it was
** not empty. */
int present_dirty_mark(int x1, int y1, int x2, int y2);
void present_dirty_mark_all(void);
void present_state_reset(void);
/* Last coherence record written (kind 0 before any); for the diagnostics. */
int gl_coh_last(int *x1, int *y1, int *x2, int *y2);
/* Records of one kind still in the ring, and the last one's rectangle (the
** pointers may all be null); the ring emptied. */
int gl_coh_count_kind(int kind, int *x1, int *y1, int *x2, int *y2);
void gl_coh_clear(void);
/* 1 when a tile under the rectangle (clamped to VRAM) was drawn since its
** last present; the clear forgets them once presented. */
int present_dirty_test(int x, int y, int w, int h);
void present_dirty_clear_rect(int x, int y, int w, int h);
/* Counts one completed present against the forced presents; 1 while any
** were left before it. */
int present_forced_take(void);
/* No last present path and no held frame (gl_present.cpp). */
void gl_present_forget_last(void);
/* Forgets the presenters' texture and framebuffer names (context gone). */
void gl_present_forget_objects(void);
/* The fit of an image into the window (force 4:3 or the display aspect),
** the bezel over the whole window, and the end of every present: on-screen
** images, a pending screenshot and the swap (gl_present.cpp). */
void gl_present_fit(int ww, int wh, int force_43, int *x, int *y, int *w, int *h);
void gl_present_bezel(int ww, int wh);
void gl_swap_with_osd(void);
/* Where an on-screen image of w x h lands in a ww x wh window, from its
** top-left corner: the message, volume bar, rewind strip (slid in by
** slide, 0..1) or savestate menu. 0 when nothing of it is visible. */
enum { GL_OSD_MESSAGE, GL_OSD_VOLUME, GL_OSD_REWIND, GL_OSD_MENU };
typedef struct GlOsdRect {
    int x, y, w, h;
} GlOsdRect;
int gl_osd_place(int kind, int w, int h, int ww, int wh, float slide, GlOsdRect *out);

/* ---- frame interpolation (gl_interp.cpp) ------------------------------- */
/* Enabled and not suspended. */
int interp_active(void);
/* No captures, no capture size, no source path; the schedule restarts. */
void interp_drop_history(void);
/* Copies the rectangle (native pixels) of the source framebuffer into the
** next capture slot; 1 when captured. */
int interp_capture(GLuint src_fbo, int x, int y, int w, int h, int linear, int force_4_3, int path);
/* The blended presents of one source interval; returns at its end. */
void interp_present_source_interval(void);
/* The clock the present loop waits on: the pacing counter, its ticks per
** second and a millisecond sleep. Null (or a null entry) takes the host's;
** tests run the loop on a clock of their own. */
typedef struct GlInterpClock {
    uint64_t (*counter)(void);
    uint64_t (*frequency)(void);
    void (*sleep_ms)(uint32_t ms);
} GlInterpClock;
void gl_interp_set_clock(const GlInterpClock *clock);

/* Scanline setting of the present program (gl_context.cpp). */
int gl_present_scanlines(float *strength);

/* Tile bit of the present-dirty map (column 0..63, band 0..31), and the
** whole map cleared. */
int gl_present_dirty_tile(int col, int row);
void gl_present_dirty_clear(void);

/* ---- diagnostics (gl_diag.cpp) ----------------------------------------- */
/* Widescreen ablation mode the drawing side consults (0..3). */
extern int s_ws_ablate;
/* Backdrop-gate counts since the last present, kept by the drawing side
** and the native-wide pass and published by each VRAM or wide present. */
extern uint64_t s_bdg_prims, s_bdg_applied;
/* The native-wide pass tells which target is current (cur 0: none). */
void gl_diag_note_wide_target(int cur, int base, int w, int off);
/* The per-present snapshot of the VRAM and wide presents. */
void gl_perf_present_enter(void);

/* ---- drawing state and batches (gl_backend.cpp, gl_draw.cpp) ----------- */
extern int s_semi_en, s_semi_mode, s_mask_set, s_mask_check;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_tex_filter;
extern float s_pc_x[3], s_pc_y[3];
extern int s_pc_valid;
extern float s_pq[3];
extern int s_pq_valid;
extern int s_area_x1, s_area_y1, s_area_x2, s_area_y2;

enum { GL_BATCH_VERTICES = 8190, GL_BATCH_REASONS = 7 };
/* Vertex layouts in floats: a flat vertex is position 2, colour 4, then the
** exact data's a and b (renderers/hw_exact.h); a textured vertex is the 20
** floats of the textured program's first ten attributes, then a, b and c. */
enum { GL_FLAT_VERTEX_FLOATS = 13, GL_TEX_VERTEX_FLOATS = 30 };
/* A flat vertex of 15-bit colour c, alpha 1 when mask_set, no exact data. */
void gl_flat_vertex(float *v, float x, float y, uint16_t c, int mask_set);
extern uint64_t s_batch_reason[GL_BATCH_REASONS];
extern uint64_t s_batch_total;
extern uint64_t s_prim_count, s_tex_prim_count;
extern uint64_t s_tex_draw_calls; /* textured draw calls, passes included */
/* The open textured batch: s_tb_n vertices of GL_TEX_VERTEX_FLOATS floats. */
extern float s_tb[];
extern int s_tb_n;

void flush_flat_batch(void);
void flush_tex_batch(void);
/* GL state of a PS1 blend mode; the stencil state of a draw under the mask
** rule (mask_set: the drawn pixels get the mask bit); the stencil state of
** the bit-15 texels of a second pass, which get the mask bit whatever the
** mask-set flag. */
void gl_apply_psx_blend(int mode);
void gl_stencil_write_state(int mask_set);
void gl_stencil_stp_state(void);
/* Empties both batches without drawing (reset and shutdown). */
void drop_batches(void);
void reset_drawing_state(void);

/* ---- 24-bit upload policy (gl_vram_ops.cpp) ---------------------------- */
extern GlRect s_d24_skip_fb;
extern int s_depth24_skip_up;

/* ---- native-wide surfaces (gl_wide.cpp, more in gl_wide.h) ------------- */
extern int g_wide_w;
/* Backdrop gate of a textured primitive over its vertex x: 0 none, 1
** backdrop, 2 textured edge. A textured-batch key. */
int bd_prim_gate(const int *xs, int n);

} // namespace korvane_gl

#endif
