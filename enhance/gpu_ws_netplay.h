/* gpu_ws_netplay.h: the widescreen module's netplay local-viewport mode. */
#ifndef KORVANE_ENHANCE_GPU_WS_NETPLAY_H
#define KORVANE_ENHANCE_GPU_WS_NETPLAY_H

#ifdef __cplusplus
extern "C" {
#endif

/* on != 0: show the given pad slot's local viewport; 0: off. */
void gpu_ws_set_netplay_local_viewport(int on, int local_slot);
/* The local viewport's wide width and VRAM x while it widens, else 0. */
int gpu_ws_netplay_local_viewport_width(void);
int gpu_ws_netplay_local_viewport_base_x(void);
/* 1 when both display halves were drawn within the last 8 vblanks. */
int gpu_last_frame_vertical_split_screen(void);
/* Each pointer may be null; split is 1 when both ages are below 9. */
void gpu_vertical_split_debug(int *split, int *left_age, int *right_age);

#ifdef __cplusplus
}
#endif

#endif
