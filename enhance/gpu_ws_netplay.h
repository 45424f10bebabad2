/* gpu_ws_netplay.h: the widescreen module's netplay local-viewport mode. */
#ifndef KORVANE_ENHANCE_GPU_WS_NETPLAY_H
#define KORVANE_ENHANCE_GPU_WS_NETPLAY_H

#ifdef __cplusplus
extern "C" {
#endif

/* on != 0: show the given pad slot's local viewport; 0: off. */
void gpu_ws_set_netplay_local_viewport(int on, int local_slot);

#ifdef __cplusplus
}
#endif

#endif
