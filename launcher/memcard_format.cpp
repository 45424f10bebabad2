/* memcard_format.cpp: new card files for the launcher's card slots.
** Owns: the refusal to replace a card that may hold saves.
** Leaves to others: the card layout and its safe write (devices'
** memcard_format_file). */
#include "launcher/memcard_format.h"

#include <errno.h>
#include <sys/stat.h>

#include "devices/memcard.h"

int telvarui_memcard_format_file(const char *path, int overwrite)
{
    if (!path || !path[0]) {
        errno = EINVAL;
        return -1;
    }
    if (overwrite)
        return memcard_format_file(path, 0);
    /* Without overwrite only a missing or empty file is replaced; a missing
    ** one is created only if it is still missing at the rename, so a card
    ** appearing meanwhile is never overwritten either. */
    struct stat st;
    if (stat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        if (st.st_size > 0)
            return TELVARUI_MEMCARD_EXISTS;
        return memcard_format_file(path, 0);
    }
    if (errno != ENOENT)
        return -1;
    return memcard_format_file(path, 1);
}
