/* memory_game_config.cpp: the game-specific addresses of the bus, the store
** guards and the crash report, with the shipped game's defaults. */
#include "core/memory_game_config.h"

/* The shipped game's values. */
static constexpr PsxBusGameConfig k_defaults = {
    0xBFC10A00u,
    {0x80012434u, 0x800125ACu, 0xBFC04E90u, 0xBFC04EF0u, 0xBFC05164u, 0xBFC0D634u, 0xBFC3EEB4u, 0xBFC405E4u,
     0xBFC40788u, 0xBFC41C50u},
    10u,
    0xBFC117E4u,
    0x79D44u,
    0xBFC38B1Cu,
    0x80165000u,
};

PsxBusGameConfig g_bus_game_config = k_defaults;

void psx_bus_game_config_defaults(PsxBusGameConfig *out)
{
    if (out)
        *out = k_defaults;
}

int memory_set_game_config(const PsxBusGameConfig *config)
{
    if (!config || config->ram_word0_guard_count > PSX_RAM_WORD0_GUARD_MAX)
        return 0;
    g_bus_game_config = *config;
    return 1;
}
