/* game_id.cpp: the game id as one path component (game_id.h). */
#include "core/game_id.h"

#include <string.h>

void psx_game_id_path_component(const char *id, char out[PSX_GAME_ID_PATH_CHARS + 1])
{
    size_t n = 0;
    for (; id && id[n] && n < PSX_GAME_ID_PATH_CHARS; n++) {
        char c = id[n];
        int keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out[n] = keep ? c : '_';
    }
    out[n] = '\0';
    if (n == 0)
        strcpy(out, "UNKNOWN");
}
