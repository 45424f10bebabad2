/* presentation_setters.h: the C interface through which mods and tools
** change presentation and load behaviour. Each psx_mod_set_ setter checks
** its arguments, returns 1 and prints one line on standard output when it
** accepts, or returns 0, changes nothing and prints one line on standard
** error when it rejects. Main thread only. */
#ifndef KORVANE_FRONTEND_PRESENTATION_SETTERS_H
#define KORVANE_FRONTEND_PRESENTATION_SETTERS_H

#include <stdint.h>

#include "frontend/frontend_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den);
int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den);
int psx_mod_set_native_vblank_rate(int rate);
int psx_mod_set_frame_interpolation(unsigned presents_per_second);
int psx_mod_set_frame_interpolation_blend(unsigned blend);
int psx_mod_set_auto_skip_fmv(unsigned flag);
int psx_mod_set_bezel_artwork(const char *path);
int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames);
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget);
int psx_mod_set_controller_mode_override(unsigned player, unsigned mode);
int psx_mod_set_controller_presentation_policy(unsigned player, PsxControllerPolicyFn callback,
                                               unsigned initial_mode, int flag);

void mod_register_frame_hook(void (*hook)(void));
/* Calls every registered frame hook in registration order (the frame step). */
void mod_run_frame_hooks(void);

int psx_smooth_60fps_set(int flag);
void psx_video_set_scanlines(int flag, float strength);
int psx_video_get_scanlines(float *strength);
int psx_ws_set_native_wide(int flag);
int psx_ws_get_native_wide(void);
/* Each out pointer may be null; the config path is "(null)" when none. */
void debug_get_fmv_config(int *auto_skip, uint32_t *total_table_addr, uint32_t *movie_id_addr,
                          int *no_xa_hold, const char **config_path);

/* Forgets the frame hooks (tests). */
void presentation_setters_reset(void);

#ifdef __cplusplus
}
#endif

#endif
