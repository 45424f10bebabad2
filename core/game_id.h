/* game_id.h: the configured game id as one path component.
** Every folder or file name a game id becomes (the overlay cache's game
** folder, the capture store under a capture root, the capture history's
** copies, the data-shard folder) is made here, so an id such as "../x" from
** a configuration file can never climb out of the folder it is joined to. */
#ifndef KORVANE_CORE_GAME_ID_H
#define KORVANE_CORE_GAME_ID_H

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_GAME_ID_PATH_CHARS 63u

/* Letters, digits, '-' and '_' kept, every other byte '_', at most
** PSX_GAME_ID_PATH_CHARS characters, "UNKNOWN" when id is absent or empty.
** out holds PSX_GAME_ID_PATH_CHARS + 1 bytes and is always terminated. */
void psx_game_id_path_component(const char *id, char out[PSX_GAME_ID_PATH_CHARS + 1]);

#ifdef __cplusplus
}
#endif

#endif
