/* ws_interp_sites.h: what the interpreter's widescreen classifiers ask of the
** widescreen configuration: whether a window of guest code holds a
** screen-width cull, and whether a BLTZ in it belongs to one. */
#ifndef KORVANE_ENHANCE_WS_INTERP_SITES_H
#define KORVANE_ENHANCE_WS_INTERP_SITES_H

#include "dispatch/guest_interface.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_ws_func_has_screen_cull(const uint32_t *words, uint32_t count);
int psx_ws_cull_bltz_at(const uint32_t *words, uint32_t count, int index);

/* 1 when no site, angle or cone table holds an entry and both automatic
** switches are off: every site question answers 0 and no backdrop is
** preloaded, so the interpreter's results stand as computed. */
int psx_ws_interp_sites_quiet(void);
/* Moves on whenever a site, angle or cone table, a screen-size immediate or
** an automatic switch is set: what an instruction is asked at a site may
** have changed. Never goes back. */
extern uint32_t g_ws_interp_sites_gen;

/* Sites of the configured lists: 1 when pc is one of them. */
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn);
int psx_ws_is_cull_w_imm(uint32_t imm);
int psx_ws_auto_cull_on(void);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, uint32_t result, uint32_t *out);
int psx_ws_aspect_cone_site(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t result, uint32_t *out);
int psx_ws_angle_site(uint32_t pc, uint32_t insn, uint32_t *out);

/* Values widened for the current margin (unchanged without one). */
int psx_ws_activation_margin(void);
int32_t psx_ws_screen_x_bound(int32_t value);
int psx_ws_cull_slti(int32_t value, uint32_t imm);
int psx_ws_cull_slti_lower(int32_t value, uint32_t imm);
int psx_ws_cull_sltiu(uint32_t value, uint32_t imm);
int psx_ws_cull_vxrange(uint32_t value, uint32_t imm);
int psx_ws_cull_bltz(int32_t value);

/* Automatic backdrop widening. */
int psx_ws_backdrop_preload(void);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int magnitude, uint32_t before, uint32_t after, int32_t count,
                               int32_t scroll, uint32_t byte, uint32_t base, uint32_t pointer);
extern int g_ws_bd_from_interp;
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

#ifdef __cplusplus
}
#endif

#endif
