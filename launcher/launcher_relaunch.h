/* launcher_relaunch.h: the process-wide relaunch path. The launcher window
** clears it when it starts and stores the model's path when it ends with a
** relaunch; telvar_launcher_relaunch_exe (launcher_entry.h) hands it out. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_RELAUNCH_H
#define KORVANE_LAUNCHER_LAUNCHER_RELAUNCH_H

#ifdef __cplusplus
extern "C" {
#endif

/* At most this many characters are kept. */
#define LAUNCHER_RELAUNCH_PATH_MAX 511

void launcher_relaunch_clear(void);
/* Keeps the first LAUNCHER_RELAUNCH_PATH_MAX characters; null clears. */
void launcher_relaunch_store(const char *path);

#ifdef __cplusplus
}
#endif

#endif
