/* game_mods.h: what the rest of the program needs of the game's own mods:
** only that they are linked. Each unit of game_mods/ registers its builtin
** resolver or activation plugin from a static initialiser, which runs only
** when the linker keeps the unit; a static library member is kept only when
** something refers to it. game_mods_linked() refers to every unit, and the
** link line of every executable of the runtime names it as undefined, so
** each has every resolver and plugin registered before main without the mod
** framework knowing the game. */
#ifndef KORVANE_GAME_MODS_GAME_MODS_H
#define KORVANE_GAME_MODS_GAME_MODS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The number of registering units; never 0. */
int game_mods_linked(void);

#ifdef __cplusplus
}
#endif

#endif
