/* memory_game_config.h: the game-specific guest addresses the bus and the
** crash report are given by the game's configuration.
**
** The values are data of the game, not of the bus: start-up passes the
** configured record with memory_set_game_config. Until it does, the bus uses
** the defaults of the shipped game (psx_bus_game_config_defaults), the same
** values its configuration record documents.
*/
#ifndef KORVANE_CORE_MEMORY_GAME_CONFIG_H
#define KORVANE_CORE_MEMORY_GAME_CONFIG_H

#include <stdint.h>

#define PSX_RAM_WORD0_GUARD_MAX 16u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBusGameConfig {
    /* After game start, word stores into RAM offsets 0x0-0xF from this PC
    ** are dropped; 0 = no guard. */
    uint32_t low_ram_guard_pc;
    /* After game start, word stores to RAM offset 0 from any of these PCs
    ** are dropped. */
    uint32_t ram_word0_guard_pcs[PSX_RAM_WORD0_GUARD_MAX];
    uint32_t ram_word0_guard_count;
    /* Store PC of the card-event protection (PSX_QUARN_CARD_EVCB_PROTECT);
    ** 0 = none. */
    uint32_t card_event_protect_pc;
    /* RAM offset whose stores are recorded in the watched-word ring;
    ** 0xFFFFFFFF = none. */
    uint32_t watched_word_offset;
    /* Store PC of the BIOS loop that copies RAM words into GP0; 0 = none. */
    uint32_t bios_gp0_copy_store_pc;
    /* Guest address of the game's overlay area, peeked by the crash report. */
    uint32_t overlay_peek_address;
} PsxBusGameConfig;

/* Fills the shipped game's values. */
void psx_bus_game_config_defaults(PsxBusGameConfig *out);

/* Copies the record; refuses (returns 0, changes nothing) a null record or a
** guard count above PSX_RAM_WORD0_GUARD_MAX. */
int memory_set_game_config(const PsxBusGameConfig *config);
/* The record in use (read it through memory_get_game_config): every store
** into RAM reads it, so the read is inline. */
extern PsxBusGameConfig g_bus_game_config;
static inline const PsxBusGameConfig *memory_get_game_config(void)
{
    return &g_bus_game_config;
}

#ifdef __cplusplus
}
#endif

#endif
