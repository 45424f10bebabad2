/* launcher_debug.h: the scripted driver for unattended launcher runs.
** ZID_SCRIPT holds commands separated by ';' (at most 64 kept): view:<name>,
** player:<n>, capbtn:<n>, caphk:<n>, size:<w>x<h>, click:<x>,<y>, key:<name>,
** text:<text>, wait:<frames>, shot:<path>, quit. One command runs per frame,
** after the frame is drawn and before it is presented; after the last one
** the launcher quits. Without ZID_SCRIPT nothing happens. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_DEBUG_H
#define KORVANE_LAUNCHER_LAUNCHER_DEBUG_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parses ZID_SCRIPT (again on every call). */
void launcher_debug_init(void);
/* Runs at most one command; nothing while inactive or once the model's
** exit code is set. */
void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model);
int launcher_debug_active(void);
/* Writes the current GL framebuffer's (0, 0, width, height) as an RGB PNG;
** 1 when written. */
int launcher_capture_png(const char *path, int width, int height);

#ifdef __cplusplus
}
#endif

#endif
