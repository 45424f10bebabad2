/* memory_game_config.cpp: the game-specific addresses of the bus, the store
** guards and the crash report, with the shipped game's defaults. */
#include "core/memory_game_config.h"

#include <string.h>

void psx_bus_game_config_defaults(PsxBusGameConfig *out)
{
    static const uint32_t k_word0_pcs[] = {0x80012434u, 0x800125ACu, 0xBFC04E90u, 0xBFC04EF0u, 0xBFC05164u,
                                           0xBFC0D634u, 0xBFC3EEB4u, 0xBFC405E4u, 0xBFC40788u, 0xBFC41C50u};
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    out->low_ram_guard_pc = 0xBFC10A00u;
    memcpy(out->ram_word0_guard_pcs, k_word0_pcs, sizeof k_word0_pcs);
    out->ram_word0_guard_count = sizeof k_word0_pcs / sizeof k_word0_pcs[0];
    out->card_event_protect_pc = 0xBFC117E4u;
    out->watched_word_offset = 0x79D44u;
    out->bios_gp0_copy_store_pc = 0xBFC38B1Cu;
    out->overlay_peek_address = 0x80165000u;
}

static PsxBusGameConfig s_config;
static int s_config_set;

int memory_set_game_config(const PsxBusGameConfig *config)
{
    if (!config || config->ram_word0_guard_count > PSX_RAM_WORD0_GUARD_MAX)
        return 0;
    s_config = *config;
    s_config_set = 1;
    return 1;
}

const PsxBusGameConfig *memory_get_game_config(void)
{
    if (!s_config_set) {
        psx_bus_game_config_defaults(&s_config);
        s_config_set = 1;
    }
    return &s_config;
}
