/* game_start_bus_hooks.cpp: game-start detection as the store guards see it.
** This least form keeps the started flag and the game entry; the start
** actions arrive with the per-dispatch hook. */
#include "dispatch/code_guard_bus_hooks.h"

static struct {
    int started;
    uint32_t entry_phys;
} s_game;

void fntrace_set_game_range(uint32_t entry, uint32_t range)
{
    s_game.started = 0;
    s_game.entry_phys = entry & 0x1FFFFFFFu;
}

void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t pc)
{
    if (!s_game.started && s_game.entry_phys != 0 && (pc & 0x1FFFFFFFu) == s_game.entry_phys)
        s_game.started = 1;
}

int fntrace_is_game_started(void)
{
    return s_game.started;
}
