/* memory_internal.h: bus state shared by the memory-map files of core/.
** Invariant (1): every host access into ram, scratchpad and bios_rom goes
** through the region helpers below, which wrap inside the array, so an access
** at the last 1-3 bytes of a region never leaves it.
*/
#ifndef KORVANE_CORE_MEMORY_INTERNAL_H
#define KORVANE_CORE_MEMORY_INTERNAL_H

#include "core/memory.h"

#include <string.h>

struct BusState {
    uint8_t ram[PSX_RAM_SIZE];
    uint8_t scratchpad[PSX_SCRATCHPAD_SIZE];
    uint8_t bios_rom[PSX_BIOS_ROM_SIZE];
    uint32_t mem_ctrl[16];
    uint32_t ram_size_reg;
    uint32_t cache_ctrl;
    uint8_t mod_memory[PSX_MOD_WINDOW_SIZE];
    uint32_t mod_memory_used;
    uint8_t mod_gpu_dma_memory[PSX_MOD_WINDOW_SIZE];
    uint32_t mod_gpu_dma_memory_used;
};

extern BusState g_bus;

#define KSEG2_START 0xC0000000u
#define SR_ISOLATE_CACHE (1u << 16)

/* The CPU's SR (memory_set_sr_ptr), or a word of 0 while none is given:
** never null, so a store looks at SR with no look at the pointer. */
extern const uint32_t *g_bus_sr;

/* Does SR isolate the cache (stores into memory are dropped)? */
static inline int bus_cache_isolated(void)
{
    return (*g_bus_sr & SR_ISOLATE_CACHE) != 0;
}

/* Little-endian n-byte value at offset inside a power-of-two sized region;
** bytes past the end wrap to its start (keeps (1)). */
static inline uint32_t bus_region_load(const uint8_t *base, uint32_t size_mask, uint32_t offset, uint32_t n)
{
    offset &= size_mask;
    if (offset + n - 1u <= size_mask) {
        uint32_t v = 0;
        memcpy(&v, base + offset, n); /* host is little-endian x86-64 */
        return v;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++)
        v |= (uint32_t)base[(offset + i) & size_mask] << (8u * i);
    return v;
}

static inline __attribute__((always_inline)) void bus_region_store(uint8_t *base, uint32_t size_mask, uint32_t offset, uint32_t value, uint32_t n)
{
    offset &= size_mask;
    if (offset + n - 1u <= size_mask) {
        memcpy(base + offset, &value, n);
        return;
    }
    for (uint32_t i = 0; i < n; i++)
        base[(offset + i) & size_mask] = (uint8_t)(value >> (8u * i));
}

/* I/O register block, physical 0x1F801000-0x1F803FFF. */
uint32_t bus_io_read(uint32_t phys, uint32_t n);
void bus_io_write(uint32_t phys, uint32_t value, uint32_t n);

/* RAM branch of the raw stores: guards, change tracking, then the bytes. */
void bus_ram_store(uint32_t offset, uint32_t value, uint32_t n);

/* Resets I_STAT/I_MASK bus side state at start-up. */
void bus_io_reset(void);

#endif
