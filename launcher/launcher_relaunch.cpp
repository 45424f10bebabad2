/* launcher_relaunch.cpp: the relaunch path, kept from the end of one launcher
** call until the next one starts. Main thread only. */
#include "launcher/launcher_relaunch.h"

#include "launcher/launcher_entry.h"

#include <string.h>

static char relaunch_path[LAUNCHER_RELAUNCH_PATH_MAX + 1];

extern "C" void launcher_relaunch_clear(void) { relaunch_path[0] = '\0'; }

extern "C" void launcher_relaunch_store(const char *path)
{
    size_t n = path != nullptr ? strnlen(path, LAUNCHER_RELAUNCH_PATH_MAX) : 0;
    memcpy(relaunch_path, path != nullptr ? path : "", n);
    relaunch_path[n] = '\0';
}

extern "C" int telvar_launcher_relaunch_exe(char *out, size_t cap)
{
    if (out == nullptr || cap == 0 || relaunch_path[0] == '\0')
        return 0;
    size_t n = strnlen(relaunch_path, cap - 1);
    memcpy(out, relaunch_path, n);
    out[n] = '\0';
    return 1;
}
