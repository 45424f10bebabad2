/* gl_link_names.h: the OpenGL and Vulkan renderers are linked into one
** program and their designs give several internal pieces the same names
** (the upload queue, the pack pass, the VRAM array and scale). Inside the
** OpenGL files the names stay as designed; their link names get a gl_
** prefix here, so the two renderers never bind to each other's state.
** Included first by gl_internal.h; add a name when the linker reports a
** clash with the Vulkan side. */
#ifndef KORVANE_RENDERERS_GL_LINK_NAMES_H
#define KORVANE_RENDERERS_GL_LINK_NAMES_H

#define up_add gl_up_add
#define up_add_transfer gl_up_add_transfer
#define flush_cpu_upload gl_flush_cpu_upload
#define pack_flush gl_pack_flush
#define flush_tex_batch gl_flush_tex_batch
#define s_gpu_dirty gl_s_gpu_dirty
#define s_pack_dirty gl_s_pack_dirty
#define s_scale gl_s_scale
#define s_up_nrects gl_s_up_nrects
#define s_up_rects gl_s_up_rects
#define s_vram gl_s_vram
#define s_win gl_s_win

#endif
