/* gl_link_names.h: the OpenGL and Vulkan renderers are linked into one
** program and their designs give several internal pieces the same names
** (the upload queue, the pack pass, the VRAM array and scale). Inside the
** OpenGL files the names stay as designed; their link names get a gl_
** prefix here, so the two renderers never bind to each other's state.
** Included first by gl_internal.h; every name gl_internal.h shares between
** the OpenGL files is listed. */
#ifndef KORVANE_RENDERERS_GL_LINK_NAMES_H
#define KORVANE_RENDERERS_GL_LINK_NAMES_H

/* Renames identifiers with object-like macros, so each later mention in a file that includes this
   header, be it declaration, definition or call, becomes the prefixed name during preprocessing.
   The order matters: code that declares one of these names ahead of the include keeps the plain
   name and then disagrees with the files that got the prefixed one. Macros know neither namespaces
   nor scopes, so a local variable or struct member spelled like an entry is renamed too, and must
   see the same macros wherever it is used. */
#define up_add gl_up_add
#define up_add_transfer gl_up_add_transfer
/* Callers keep writing the short name: flush_cpu_upload() in gl_present.cpp compiles as
   gl_flush_cpu_upload(), and that longer name is the one to look for in a linker message or a
   debugger. */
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
/* Two external definitions of one name in a program break the one-definition rule, and a linker
   need not report it for every kind of symbol. A name added to the shared set therefore needs its
   own line here. */
#define bd_prim_gate gl_bd_prim_gate
#define coh_record gl_coh_record
#define coherence_reset_full_upload gl_coherence_reset_full_upload
#define drop_batches gl_drop_batches
#define ensure_cpu gl_ensure_cpu
#define flush_flat_batch gl_flush_flat_batch
/* The prefix goes in front of the whole old name, its own g_ or s_ included, so g_wide_w links as
   gl_g_wide_w. */
#define g_wide_w gl_g_wide_w
#define hr_begin gl_hr_begin
#define mark_drawn gl_mark_drawn
#define present_dirty_mark gl_present_dirty_mark
#define present_dirty_mark_all gl_present_dirty_mark_all
#define present_state_reset gl_present_state_reset
#define rebuild_target_stencil gl_rebuild_target_stencil
#define reset_drawing_state gl_reset_drawing_state
#define s_area_x1 gl_s_area_x1
#define s_area_x2 gl_s_area_x2
#define s_area_y1 gl_s_area_y1
#define s_area_y2 gl_s_area_y2
#define s_batch_reason gl_s_batch_reason
#define s_batch_total gl_s_batch_total
#define s_blit_prog gl_s_blit_prog
#define s_blit_vao gl_s_blit_vao
#define s_blit_vbo gl_s_blit_vbo
#define s_conv gl_s_conv
#define s_cpu_auth_dual gl_s_cpu_auth_dual
#define s_cpu_dirty gl_s_cpu_dirty
#define s_ctx gl_s_ctx
#define s_d24_skip_fb gl_s_d24_skip_fb
#define s_depth24_skip_up gl_s_depth24_skip_up
#define s_empty_vao gl_s_empty_vao
#define s_geo_prog gl_s_geo_prog
#define s_geo_vao gl_s_geo_vao
#define s_geo_vbo gl_s_geo_vbo
#define s_hr_fbo gl_s_hr_fbo
#define s_hr_rb gl_s_hr_rb
#define s_hr_tex gl_s_hr_tex
#define s_interp_prog gl_s_interp_prog
#define s_interp_tex gl_s_interp_tex
#define s_line_width_max gl_s_line_width_max
#define s_mask_check gl_s_mask_check
#define s_mask_set gl_s_mask_set
#define s_mod_b gl_s_mod_b
#define s_mod_g gl_s_mod_g
#define s_mod_r gl_s_mod_r
#define s_mod_raw gl_s_mod_raw
#define s_pack_prog gl_s_pack_prog
#define s_pc_valid gl_s_pc_valid
#define s_pc_x gl_s_pc_x
#define s_pc_y gl_s_pc_y
#define s_pq gl_s_pq
#define s_pq_valid gl_s_pq_valid
#define s_present_prog gl_s_present_prog
#define s_present_tex gl_s_present_tex
#define s_present_vao gl_s_present_vao
#define s_prim_count gl_s_prim_count
#define s_raster_ok gl_s_raster_ok
#define s_raw_fbo gl_s_raw_fbo
#define s_raw_tex gl_s_raw_tex
#define s_req_scale gl_s_req_scale
#define s_rt_up_diag gl_s_rt_up_diag
#define s_scratch_fbo gl_s_scratch_fbo
#define s_scratch_tex gl_s_scratch_tex
#define s_semi_en gl_s_semi_en
#define s_semi_mode gl_s_semi_mode
#define s_stencil_prog gl_s_stencil_prog
#define s_stencil_valid gl_s_stencil_valid
#define s_swap_interval gl_s_swap_interval
#define s_tex_filter gl_s_tex_filter
#define s_tex_prim_count gl_s_tex_prim_count
#define s_tex_prog gl_s_tex_prog
#define s_tex_vao gl_s_tex_vao
#define s_tex_vbo gl_s_tex_vbo
#define s_tw_mask_x gl_s_tw_mask_x
#define s_tw_mask_y gl_s_tw_mask_y
#define s_tw_off_x gl_s_tw_off_x
#define s_tw_off_y gl_s_tw_off_y
/* Replacement works on whole identifiers: this short entry turns s_u.present_tex into
   gl_s_u.present_tex but does not touch s_up_tex, which has its own entry. */
#define s_u gl_s_u
#define s_up_tex gl_s_up_tex
#define sync_gate gl_sync_gate
#define g_wide_off gl_g_wide_off
#define g_wide_cur gl_g_wide_cur
#define g_wide_cur_base gl_g_wide_cur_base
#define s_wide_suppress gl_s_wide_suppress
#define s_ws_ablate gl_s_ws_ablate
#define g_ws_bd_phase_mode gl_g_ws_bd_phase_mode
#define g_ws_bd_phase_thresh gl_g_ws_bd_phase_thresh
#define s_bdg_prims gl_s_bdg_prims
#define s_bdg_applied gl_s_bdg_applied
/* Names that already start with glb_ get the prefix as well. The result is not itself a macro in
   this list, so replacement stops after one step. */
#define glb_wide_configure gl_glb_wide_configure
#define glb_wide_set_target gl_glb_wide_set_target
#define glb_wide_disable_target gl_glb_wide_disable_target
#define glb_wide_clear gl_glb_wide_clear
#define glb_wide_clear_margins gl_glb_wide_clear_margins
#define glb_render_wide_display gl_glb_render_wide_display
#define glb_wide_dump_full gl_glb_wide_dump_full
#define wide_pass gl_wide_pass
#define wide_rect_spans_centre gl_wide_rect_spans_centre
#define wide_draw_full_rect gl_wide_draw_full_rect
#define wide_rebuild_stencils gl_wide_rebuild_stencils
#define wide_reset_state gl_wide_reset_state
#define wide_surface_texture gl_wide_surface_texture
#define wide_blit_center gl_wide_blit_center

#endif
