/* memory_game_config.cpp: the game-specific addresses of the bus, the store
** guards and the crash report, with the shipped game's defaults. */
#include "core/memory_game_config.h"

/* The shipped game's values. */
static constexpr uint32_t k_word0_guard_pcs[] = {0x80012434u, 0x800125ACu, 0xBFC04E90u, 0xBFC04EF0u, 0xBFC05164u,
                                                 0xBFC0D634u, 0xBFC3EEB4u, 0xBFC405E4u, 0xBFC40788u, 0xBFC41C50u};
// The fill loop below does no bounds check, so a list longer than the record's array must fail
// here; ten PCs fit the 16 slots.
static_assert(sizeof k_word0_guard_pcs / sizeof k_word0_guard_pcs[0] <= PSX_RAM_WORD0_GUARD_MAX);

static constexpr PsxBusGameConfig shipped_defaults(void)
{
    // Zeroing matters: the guard count starts at 0 and serves as the loop's write index, ending at
    // 10 with slots 10 to 15 left 0.
    PsxBusGameConfig c{};
    c.low_ram_guard_pc = 0xBFC10A00u;
    for (uint32_t pc : k_word0_guard_pcs)
        c.ram_word0_guard_pcs[c.ram_word0_guard_count++] = pc;
    c.card_event_protect_pc = 0xBFC117E4u;
    c.watched_word_offset = 0x79D44u;
    c.bios_gp0_copy_store_pc = 0xBFC38B1Cu;
    c.overlay_peek_address = 0x80165000u;
    return c;
}
static constexpr PsxBusGameConfig k_defaults = shipped_defaults();

// Initialised from a compile-time constant, so even code running before main reads the defaults,
// not zeros.
PsxBusGameConfig g_bus_game_config = k_defaults;

void psx_bus_game_config_defaults(PsxBusGameConfig *out)
{
    if (out)
        *out = k_defaults;
}

int memory_set_game_config(const PsxBusGameConfig *config)
{
    // A count of 16 fills the array and passes; 17 would reach past its end.
    if (!config || config->ram_word0_guard_count > PSX_RAM_WORD0_GUARD_MAX)
        return 0;
    g_bus_game_config = *config;
    return 1;
}
