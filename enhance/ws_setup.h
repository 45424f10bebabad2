/* ws_setup.h: the widescreen configuration start-up pushes from game.toml
** before the guest runs: presentation switches, the gameplay gate, guard
** widths, the guest-code site tables, angle sites and the aspect cone.
** Setters clamp silently; the configuration loader has refused bad values
** already. `gpu_ws_configure` (mode and aspect) is in ws_present.h.
*/
#ifndef KORVANE_ENHANCE_WS_SETUP_H
#define KORVANE_ENHANCE_WS_SETUP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- presentation (each flag stored as 0/1) ---- */
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_gte_game_mode(int on);
/* Also switches precision geometry: on with texture correction, else on
** while geometry correction or this flag wants it. */
void gpu_ws_set_precise_nclip(int on);
/* Frames are widened only while the word at addr holds one of the values
** (at most 16 kept); addr 0 or a count of 0 or less: no gate. */
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t *values, int count);
void gpu_ws_set_clear_reveal(int on);
/* Also empties the UI prepass. */
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_cull_guard_pixels(int pixels);       /* clamped to 0..256 */
void gpu_ws_set_activation_guard_pixels(int pixels); /* clamped to 0..256 */
/* 0 or more replaces the computed x margin (no guard added); -1 clears. */
void gpu_ws_set_margin_override(int pixels);

/* ---- native-wide (flags stored as 0/1) ---- */
/* HUD primitives in the left and right thirds move outward by O. */
void gpu_ws_set_nw_hud_corners(int on);
/* Packets in [lo, hi) (each masked to 29 bits) always get that treatment. */
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
/* Debug server: sprite-tagged packets are not exempt from the corner rule. */
void gpu_ws_set_nw_hud_tag_rects(int on);
/* Stretch full-width backdrop quads over the wide surface. */
void gpu_ws_set_nw_backdrop(int on);
/* Read by the renderers (gpu_ws_nw_flat_backdrop_enabled). */
void gpu_ws_set_nw_flat_backdrop(int on);
/* Everything drawn before the frame's first shaded polygon is backdrop. */
void gpu_ws_set_nw_phase_backdrop(int on);
/* Textured polygons count as edge primitives, stretched by percent (stored
** unchanged; 0 or 100..400). */
void gpu_ws_set_nw_textured_edges(int on, int percent);

/* ---- guest-code sites: PCs are kept physical (& 0x1FFFFFFF); counts are
** clamped to the table size (64 unless said); a null list counts as empty ---- */
void gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_count, const uint32_t *slti, int slti_count,
                                    const uint32_t *range, int range_count);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t *pcs, int count);
void gpu_ws_set_negsub_cull_sites(const uint32_t *pcs, int count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t *pcs, int count);
void gpu_ws_set_depth_cull_sites(const uint32_t *pcs, int count);
void gpu_ws_set_plane_nx_sites(const uint32_t *pcs, int count);
void gpu_ws_set_xclip_load_sites(const uint32_t *pcs, int count);
/* Results are stored as 0/1. */
void gpu_ws_set_cull_keep_sites(const uint32_t *pcs, const uint32_t *expected, const int32_t *results, int count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t *pcs, const uint32_t *expected, int count);
/* A list with a count of 1 or more replaces its table (8 kept); otherwise
** that table stays (defaults: widths 320, 321; heights 224, 241). */
void gpu_ws_set_cull_imms(const uint32_t *widths, int width_count, const uint32_t *heights, int height_count);
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);
/* Up to 16 sites; anything else empties the list. */
void psx_ws_set_backdrop_sites(const uint32_t *pcs, int count);

/* ---- angle sites and the aspect cone ---- */
/* Also zeroes the angle statistics. */
void gpu_ws_set_angle_sites(const uint32_t *pcs, const uint32_t *expected, int count);
/* Replaces the cone sites and settings and forgets every remembered object
** and counter. Null per-site lists give threshold 0, register 0 and the
** queue guard on; null 3-element arrays give zeros. */
void gpu_ws_set_aspect_cone(const uint32_t *pcs, const uint32_t *expected, const int32_t *cosines,
                            const int32_t *object_regs, const int32_t *x_regs, const int32_t *z_regs,
                            const int32_t *y_regs, const int32_t *queue_guards, int count, uint32_t forward_addr,
                            uint32_t object_type_offset, int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t *queue_count_addrs, const int32_t *queue_capacities,
                            const uint32_t *queue_type_masks);

/* Every widescreen setting, table, stamp and counter back to its power-on
** value (mode 0, 4:3, default immediates, nothing remembered). */
void gpu_ws_reset(void);

#ifdef __cplusplus
}
#endif

#endif
