/* launcher_records.h: records the launcher library exchanges with the host
** through its C interface. The launcher clears a record before it calls the
** host's callback; texts are always terminated. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_RECORDS_H
#define KORVANE_LAUNCHER_LAUNCHER_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TelvarLauncherCBiosVerify {
    int32_t ok;
    int32_t crc_mismatch;
    char message[160];
    int32_t needs_rebuild;
} TelvarLauncherCBiosVerify;

/* verdict: 1 "Disc verified", 2 "Disc verified (warnings)",
** 3 "Disc verification failed". */
typedef struct TelvarLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t header_ok;
    int32_t verdict;
    int32_t tracks;
    int32_t fingerprint_ok;
    char fingerprint[65];
    char netplay_message[160];
} TelvarLauncherCDiscVerify;

typedef struct TelvarLauncherCDisc {
    int32_t number; /* 1-based */
    const char *label;
    const char *path;
} TelvarLauncherCDisc;

/* Result 0: "BIOS verification failed." / nothing filled. */
typedef int (*TelvarLauncherBiosVerifyFn)(const char *path, TelvarLauncherCBiosVerify *out);
typedef int (*TelvarLauncherDiscVerifyFn)(const char *path, TelvarLauncherCDiscVerify *out);

#ifdef __cplusplus
}
#endif

#endif
