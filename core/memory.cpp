/* memory.cpp: the guest memory map and the raw accessors.
** Owns: RAM, scratchpad, BIOS ROM, the two mod windows, the cache-control
** word, the memory-control and RAM-size registers' storage, the address decode.
** Leaves to others: the I/O register routing (core/bus_io.cpp), what a RAM
** store does besides landing (core/store_path.cpp), start-up and the hooked
** accessors (core/memory_init.cpp).
**
** Decode map, after the per-kind first checks (cache-control word, KSEG2,
** cache isolation):
**   a & 0x1F800000 == 0            RAM, offset a & 0x1FFFFF (four mirrors per segment)
**   low 24 bits >= 0xF00000        GPU-DMA mod window, when the access fits its allocated bytes
**   p <= 0x1EFFFFFF                unmapped: reads 0, stores dropped
**   0x1F000000 + allocated bytes   mod window
**   rest of 0x1F000000-0x1F7FFFFF  expansion 1: reads all ones
**   0x1F800000-0x1F8003FF          scratchpad
**   0x1F801000-0x1F803FFF          I/O registers (core/bus_io.cpp)
**   0x1FC00000-0x1FC7FFFF          BIOS ROM, reads only
** After the KSEG2 and cache-isolation checks, RAM is tested first because
** almost every guest access is a RAM access.
*/
#include "core/memory_internal.h"
#include "debug/bus_trace_hooks.h"

BusState g_bus;
static const uint32_t s_no_sr = 0;
const uint32_t *g_bus_sr = &s_no_sr;

uint8_t *g_psx_ram = g_bus.ram;
uint64_t g_guest_store_count;
uint64_t g_mmio_access_count;
uint64_t g_shadow_mmio_hits;
uint32_t g_shadow_mmio_watch;
uint64_t g_vblank_ack_count;
uint64_t g_io_openbus_reads, g_io_openbus_writes;
uint64_t g_kseg2_ignored_reads, g_kseg2_ignored_writes;
PsxIoReadNote g_io_last_read;

static int is_ram(uint32_t a)
{
    return (a & 0x1F800000u) == 0;
}

static int cache_isolated(void)
{
    return bus_cache_isolated();
}

/* A mod window access: served when all n bytes lie inside its allocated bytes. */
static int window_access(uint8_t *window, uint32_t used, uint32_t o, uint32_t n, int is_store, uint32_t *value)
{
    if (o + n > used)
        return 0;
    if (is_store)
        memcpy(window + o, value, n);
    else {
        *value = 0;
        memcpy(value, window + o, n);
    }
    return 1;
}

/* Decode of everything that is not RAM. Returns the value read; for stores
** (is_store) performs the store and returns 0. Out of line: the RAM accesses
** around it then save no registers. */
static __attribute__((noinline)) uint32_t decode_other(uint32_t a, uint32_t n, int is_store, uint32_t value)
{
    uint32_t p = a & 0x1FFFFFFFu;
    uint32_t low24 = a & 0xFFFFFFu;
    uint32_t all_ones = n == 4 ? 0xFFFFFFFFu : (n == 2 ? 0xFFFFu : 0xFFu);

    if (low24 >= 0xF00000u &&
        window_access(g_bus.mod_gpu_dma_memory, g_bus.mod_gpu_dma_memory_used, low24 - 0xF00000u, n, is_store, &value))
        return is_store ? 0 : value;
    if (p <= 0x1EFFFFFFu)
        return 0;
    uint32_t o = p - 0x1F000000u;
    if (window_access(g_bus.mod_memory, g_bus.mod_memory_used, o, n, is_store, &value))
        return is_store ? 0 : value;
    if (o <= 0x7FFFFFu)
        return is_store ? 0 : all_ones;
    if (p - 0x1F800000u <= 0x3FFu) {
        uint32_t s = p - 0x1F800000u;
        if (is_store) {
            uint32_t old = bus_region_load(g_bus.scratchpad, PSX_SCRATCHPAD_SIZE - 1u, s, n);
            debug_server_trace_write_check(p, old, value, n);
            bus_region_store(g_bus.scratchpad, PSX_SCRATCHPAD_SIZE - 1u, s, value, n);
            return 0;
        }
        return bus_region_load(g_bus.scratchpad, PSX_SCRATCHPAD_SIZE - 1u, s, n);
    }
    if (p - 0x1F801000u <= 0x2FFFu) {
        if (is_store) {
            bus_io_write(p, value, n);
            return 0;
        }
        return bus_io_read(p, n);
    }
    if (!is_store && p - 0x1FC00000u <= 0x7FFFFu)
        return bus_region_load(g_bus.bios_rom, PSX_BIOS_ROM_SIZE - 1u, p - 0x1FC00000u, n);
    return 0;
}

static uint32_t read_n(uint32_t a, uint32_t n)
{
    if (a >= KSEG2_START) {
        if (n == 4 && a == PSX_CACHE_CTRL_ADDRESS)
            return g_bus.cache_ctrl;
        g_kseg2_ignored_reads++;
        return 0;
    }
    if (is_ram(a)) {
        uint32_t d = a & (PSX_RAM_SIZE - 1u);
        uint32_t v = bus_region_load(g_bus.ram, PSX_RAM_SIZE - 1u, d, n);
        if (n == 4 && g_ram_read_watch_active)
            debug_server_trace_ram_read_watch(d, v);
        return v;
    }
    return decode_other(a, n, 0, 0);
}

static void write_n(uint32_t a, uint32_t value, uint32_t n)
{
    g_guest_store_count++;
    if (a >= KSEG2_START) {
        if (n == 4 && a == PSX_CACHE_CTRL_ADDRESS) {
            g_bus.cache_ctrl = value;
            return;
        }
        /* A narrow store dropped by cache isolation is not counted as KSEG2. */
        if (n == 4 || !cache_isolated())
            g_kseg2_ignored_writes++;
        return;
    }
    if (cache_isolated())
        return;
    if (is_ram(a)) {
        bus_ram_store(a & (PSX_RAM_SIZE - 1u), value, n);
        return;
    }
    decode_other(a, n, 1, value);
}

uint32_t psx_read_word_raw(uint32_t address)
{
    return read_n(address, 4);
}

uint16_t psx_read_half_raw(uint32_t address)
{
    return (uint16_t)read_n(address, 2);
}

uint8_t psx_read_byte_raw(uint32_t address)
{
    return (uint8_t)read_n(address, 1);
}

void psx_write_word_raw(uint32_t address, uint32_t value)
{
    write_n(address, value, 4);
}

void psx_write_half_raw(uint32_t address, uint16_t value)
{
    write_n(address, value, 2);
}

void psx_write_byte_raw(uint32_t address, uint8_t value)
{
    write_n(address, value, 1);
}

uint8_t *memory_get_ram_ptr(void)
{
    return g_bus.ram;
}

uint8_t *memory_get_scratchpad_ptr(void)
{
    return g_bus.scratchpad;
}

void memory_set_sr_ptr(uint32_t *sr)
{
    g_bus_sr = sr ? sr : &s_no_sr;
}

uint32_t memory_get_sr(void)
{
    return *g_bus_sr;
}

void memory_clear_low_boot_scratch(void)
{
    memset(g_bus.ram, 0, 16);
}

/* ---- Mod windows --------------------------------------------------------- */

/* Bump allocation of zeroed bytes; the window is unchanged on refusal. */
static uint32_t window_alloc(uint8_t *window, uint32_t *used, uint32_t length_bytes, uint32_t align, uint32_t base)
{
    if (length_bytes == 0)
        return 0;
    uint32_t a = align ? align : 1u;
    if ((a & (a - 1u)) != 0 || align > 4096u)
        return 0;
    uint64_t pos = ((uint64_t)*used + a - 1u) & ~(uint64_t)(a - 1u);
    if (pos > PSX_MOD_WINDOW_SIZE || PSX_MOD_WINDOW_SIZE - pos < length_bytes)
        return 0;
    memset(window + pos, 0, length_bytes);
    *used = (uint32_t)pos + length_bytes;
    return base + (uint32_t)pos;
}

uint32_t psx_mod_memory_alloc(uint32_t length_bytes, uint32_t align)
{
    return window_alloc(g_bus.mod_memory, &g_bus.mod_memory_used, length_bytes, align, 0x9F000000u);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length_bytes, uint32_t align)
{
    return window_alloc(g_bus.mod_gpu_dma_memory, &g_bus.mod_gpu_dma_memory_used, length_bytes, align,
                        0x80F00000u);
}

void psx_mod_windows_reset(void)
{
    g_bus.mod_memory_used = 0;
    g_bus.mod_gpu_dma_memory_used = 0;
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address)
{
    uint32_t x = address & 0xFFFFFCu;
    if (x >= 0xF00000u && (x - 0xF00000u) + 4u <= g_bus.mod_gpu_dma_memory_used)
        return x;
    return address & 0x1FFFFCu;
}
