/* memory.h: the guest memory map and the six hooked accessors. */
#ifndef KORVANE_CORE_MEMORY_H
#define KORVANE_CORE_MEMORY_H

#include "dispatch/guest_interface.h"

#define PSX_RAM_SIZE 0x200000u

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_guest_store_count;  /* every store call, dropped ones too */
extern uint64_t g_mmio_access_count;  /* every I/O register access */

uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

uint8_t *memory_get_ram_ptr(void);

/* Installs the six accessors into a context record. */
void memory_install_accessors(CPUState *cpu);

#ifdef __cplusplus
}
#endif

#endif
