/* bios_registry.cpp: BIOS backend registry and the game-table lookups.
** Owns: the registry slots, the active backend and its image copy, the
** registered game tables.
** Leaves to others: the dispatch loops themselves (each backend carries its
** own), the code guards that decide whether game text is intact.
**
** Invariant: the game rows are strictly ascending by physical address, so
** one binary search serves every segment view of an address (checked when
** the tables are registered).
*/
#include "dispatch/bios_registry.h"
#include "dispatch/bios_registry_hooks.h"
#include "core/interrupts.h"

#include <string.h>

// Keeps a table of BIOS backends and forwards guest dispatch to the one activated, and separately
// maps guest addresses to compiled game functions. Backends are registered first, then found by
// image id and activated; until then the dispatch calls do nothing. Game tables follow their own
// path: registration validates them, and later lookups search the stored copy without checking it
// again.
const PsxBiosBackend *psx_bios_registry[PSX_BIOS_REGISTRY_SLOTS];
uint32_t psx_bios_registry_count;

const PsxBiosBackend *psx_bios_active;
PsxBiosImage psx_bios_image;
const PsxKernelBody *psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;

static PsxGameTables s_game;

static inline uint32_t phys(uint32_t address)
{
    // Clears the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
    return address & 0x1FFFFFFFu;
}

int psx_bios_register_backend(const PsxBiosBackend *backend)
{
    if (!backend || psx_bios_registry_count >= PSX_BIOS_REGISTRY_SLOTS)
        return 0;
    // Duplicates are judged by pointer, not image id; if two backends share an id, the lookup
    // returns the one registered first.
    for (uint32_t i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i] == backend)
            return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

const PsxBiosBackend *psx_bios_find(const char *name)
{
    if (!name)
        return NULL;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend *b = psx_bios_registry[i];
        if (!b || !b->image || !b->image->image_id)
            continue;
        if (strcmp(b->image->image_id, name) == 0)
            return b;
    }
    return NULL;
}

const PsxBiosBackend *psx_bios_bundled(void)
{
    return psx_bios_find("OPENBIOS");
}

int psx_bios_activate(const PsxBiosBackend *backend)
{
    if (!backend || !backend->image)
        return 0;
    psx_bios_image = *backend->image;
    psx_bios_active = backend;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    // Activation resets the high-level tier, so settings made before it do not carry over to the
    // new backend.
    psx_bios_hle_configure(0, 0);
    return 1;
}

void psx_bios_deactivate(void)
{
    psx_bios_active = NULL;
    psx_bios_image = PsxBiosImage{};
    psx_bios_kernel_bodies = NULL;
    psx_bios_kernel_body_count = 0;
}

int psx_bios_has_selectable(void)
{
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend *b = psx_bios_registry[i];
        if (b && b->image && b->image->bundled == 0)
            return 1;
    }
    return 0;
}

void psx_dispatch(CPUState *cpu, uint32_t pc)
{
    if (psx_bios_active && psx_bios_active->dispatch)
        psx_bios_active->dispatch(cpu, pc);
}

void psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    if (psx_bios_active && psx_bios_active->dispatch_call)
        psx_bios_active->dispatch_call(cpu, pc, return_pc);
}

uint32_t g_psx_game_tables_gen = 1;

int psx_game_tables_register(const PsxGameTables *tables)
{
    // Advances before validation, so a refused table also moves the generation, although the
    // stored tables stay as they were.
    g_psx_game_tables_gen++;
    if (!tables) {
        memset(&s_game, 0, sizeof s_game);
        return 1;
    }
    if (tables->row_count && !tables->rows)
        return 0;
    if (tables->range_count && !tables->ranges)
        return 0;
    for (uint32_t i = 0; i < tables->row_count; i++) {
        const PsxGameDispatchEntry *r = &tables->rows[i];
        if (i > 0 && phys(tables->rows[i - 1].address) >= phys(r->address))
            return 0;
        // Testing the count first keeps the subtraction from wrapping, and no sum can overflow.
        // With 10 ranges, a row using 3 may start at index 7 at most.
        if (r->range_count > tables->range_count || r->range_index > tables->range_count - r->range_count)
            return 0;
    }
    // Copies the struct but not the arrays behind it, so rows and ranges must stay alive while
    // registered.
    s_game = *tables;
    return 1;
}

int32_t psx_game_find_row(uint32_t pc)
{
    uint32_t key = phys(pc);
    uint32_t lo = 0, hi = s_game.row_count;
    // The search window is half-open, [lo, hi), so an empty table skips the loop and yields -1.
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t a = phys(s_game.rows[mid].address);
        if (key < a)
            hi = mid;
        else if (key > a)
            lo = mid + 1;
        else
            return (int32_t)mid;
    }
    return -1;
}

const PsxGameTables *psx_game_tables(void)
{
    return &s_game;
}

int psx_game_address_in_text(uint32_t pc)
{
    uint32_t p = phys(pc);
    return p >= s_game.text_lo && p < s_game.text_hi;
}

int psx_game_is_function_entry(uint32_t pc)
{
    return psx_game_find_row(pc) >= 0;
}

int psx_dispatch_game_compiled(CPUState *cpu, uint32_t pc)
{
    int32_t i = psx_game_find_row(pc);
    if (i < 0)
        return 0;
    const PsxGameDispatchEntry *row = &s_game.rows[i];
    // A return of 0 here or above leaves the CPU state untouched.
    if (row->range_count == 0 || !row->fn)
        return 0;
    if (!dirty_ram_text_native_ok_ranges_from(&s_game.ranges[row->range_index], row->range_count, pc))
        return 0;
    psx_check_interrupts_dispatch_entry(cpu, pc);
    // Set after the interrupt check, which receives the called pc, so the row's function starts
    // with resume_pc in place.
    cpu->pc = row->resume_pc;
    // A non-zero answer means the shortcut already performed the call; running the function too
    // would do it twice.
    if (!psx_vsync_query_hle_try(cpu, pc))
        row->fn(cpu);
    return 1;
}
