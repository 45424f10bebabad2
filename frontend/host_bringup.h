/* host_bringup.h: the game window, host input, the audio stream and the
** renderer context, brought up once before the guest starts (never when
** headless). */
#ifndef KORVANE_FRONTEND_HOST_BRINGUP_H
#define KORVANE_FRONTEND_HOST_BRINGUP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Netplay present locks; any of them forces the software path to 1x. Only a
** netplay transport sets them. */
extern int s_netplay_gl_present;
extern int s_netplay_sim_native_scale;
extern int s_netplay_sw_gpu_locked;

typedef struct HostBringupConfig {
    const char *argv0;           /* program path: input.ini, icon */
    const char *window_title;
    int global_deadzone;         /* < 0: unset */
    int player_deadzone[2];      /* < 0: unset */
} HostBringupConfig;

/* Window size from the usable display area (0 = unknown) and the aspect. */
void host_window_size(int explicit_w, int usable_w, int usable_h, int aspect_num, int aspect_den, int *out_w,
                      int *out_h);

/* The once-only present-cadence line (with its newline) into buf. */
void host_present_cadence_line(char *buf, size_t size);

/* A mod's bezel artwork as RGBA: only a regular file under 16 MiB that
** decodes to at most 8192 x 8192. Null on any failure; free with
** host_bezel_free. */
unsigned char *host_bezel_load(const char *path, int *width, int *height);
void host_bezel_free(unsigned char *pixels);

/* Everything above in its order; 0 when the host is up, 1 after a refusal
** (its line printed on standard error). */
int host_bringup(const HostBringupConfig *config);

/* Tears down what host_bringup made (the OpenGL or Vulkan context, the SDL
** renderer with its texture and staging, the window): the one teardown of
** the program's exit and of the tests. The audio stream and SDL itself
** belong to the shutdown. Safe when nothing was brought up. */
void host_bringup_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
