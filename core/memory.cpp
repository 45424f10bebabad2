/* memory.cpp: guest memory map.
** This first form maps the 2 MiB RAM through its mirrors in the low 8 MiB of
** every segment; every other address reads as zero and drops stores. The full
** map (scratchpad, ROM, I/O routing) replaces it.
*/
#include "core/memory.h"

#include <string.h>

static uint8_t s_ram[PSX_RAM_SIZE];

uint8_t *g_psx_ram = s_ram;
uint64_t g_guest_store_count;
uint64_t g_mmio_access_count;

static int is_ram(uint32_t address)
{
    return (address & 0x1FFFFFFFu) < 0x00800000u;
}

uint32_t psx_read_word(uint32_t address)
{
    uint32_t v = 0;
    if (is_ram(address))
        memcpy(&v, s_ram + (address & 0x1FFFFCu), 4);
    return v;
}

uint32_t psx_read_half(uint32_t address)
{
    uint16_t v = 0;
    if (is_ram(address))
        memcpy(&v, s_ram + (address & 0x1FFFFEu), 2);
    return v;
}

uint32_t psx_read_byte(uint32_t address)
{
    return is_ram(address) ? s_ram[address & 0x1FFFFFu] : 0;
}

void psx_write_word(uint32_t address, uint32_t value)
{
    g_guest_store_count++;
    if (is_ram(address))
        memcpy(s_ram + (address & 0x1FFFFCu), &value, 4);
}

void psx_write_half(uint32_t address, uint32_t value)
{
    uint16_t v = (uint16_t)value;
    g_guest_store_count++;
    if (is_ram(address))
        memcpy(s_ram + (address & 0x1FFFFEu), &v, 2);
}

void psx_write_byte(uint32_t address, uint32_t value)
{
    g_guest_store_count++;
    if (is_ram(address))
        s_ram[address & 0x1FFFFFu] = (uint8_t)value;
}

uint8_t *memory_get_ram_ptr(void)
{
    return s_ram;
}

void memory_install_accessors(CPUState *cpu)
{
    cpu->read32 = psx_read_word;
    cpu->write32 = psx_write_word;
    cpu->read16 = psx_read_half;
    cpu->write16 = psx_write_half;
    cpu->read8 = psx_read_byte;
    cpu->write8 = psx_write_byte;
}
