/* bios_registry.h: the BIOS backend registry, the active backend, and the
** lookups over the game's dispatch table. */
#ifndef KORVANE_DISPATCH_BIOS_REGISTRY_H
#define KORVANE_DISPATCH_BIOS_REGISTRY_H

#include "dispatch/dispatch_tables.h"

/* Slots of the registry: the two translated BIOS variants, in the order
** OpenBIOS, SCPH-1001, plus room for a build's extra backends. */
#define PSX_BIOS_REGISTRY_SLOTS 4

#ifdef __cplusplus
extern "C" {
#endif

extern const PsxBiosBackend *psx_bios_registry[PSX_BIOS_REGISTRY_SLOTS];
extern uint32_t psx_bios_registry_count;

extern const PsxBiosBackend *psx_bios_active; /* null until activation */
extern PsxBiosImage psx_bios_image;           /* copy of the active image */
extern const PsxKernelBody *psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;

/* Adds a backend to the registry (generated units at start-up, test builds).
** Returns 1, or 0 for a null backend, a duplicate or a full registry. */
int psx_bios_register_backend(const PsxBiosBackend *backend);

const PsxBiosBackend *psx_bios_find(const char *name);
const PsxBiosBackend *psx_bios_bundled(void);
int psx_bios_activate(const PsxBiosBackend *backend);
/* Back to no active backend (the registry itself is kept). */
void psx_bios_deactivate(void);
int psx_bios_has_selectable(void);

void psx_dispatch(CPUState *cpu, uint32_t pc);
void psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc);

/* The game's tables. Returns 1, or 0 (nothing changed) when the rows are
** not strictly ascending by physical address or a row names a code range
** outside the range table. Null clears them. */
int psx_game_tables_register(const PsxGameTables *tables);
/* Moves on with every registration: what was found in the tables may have
** changed. Never goes back. */
extern uint32_t g_psx_game_tables_gen;

/* Index of the row whose physical address equals pc's, or -1. */
int32_t psx_game_find_row(uint32_t pc);
/* The registered tables (all zero when none); the text guard reads a row's
** code ranges through it. */
const PsxGameTables *psx_game_tables(void);
int psx_game_address_in_text(uint32_t pc);
int psx_game_is_function_entry(uint32_t pc);
int psx_dispatch_game_compiled(CPUState *cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
