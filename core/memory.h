/* memory.h: the guest memory map, its I/O routing and the six hooked accessors.
**
** Every guest access made on the guest's behalf (generated code, interpreter,
** DMA, list walk, mod runtime) goes through psx_read_* / psx_write_*; the
** *_raw forms are the same decode without the lockstep and data-shard hooks.
** Bulk copies, savestates and diagnostics reach RAM and the scratchpad
** through the host pointers.
*/
#ifndef KORVANE_CORE_MEMORY_H
#define KORVANE_CORE_MEMORY_H

#include "dispatch/guest_interface.h"

#define PSX_RAM_SIZE 0x200000u        /* 2 MiB main RAM */
#define PSX_SCRATCHPAD_SIZE 0x400u    /* 1 KiB data scratchpad */
#define PSX_BIOS_ROM_SIZE 0x80000u    /* 512 KiB BIOS ROM */
#define PSX_MOD_WINDOW_SIZE 0x100000u /* each of the two mod windows */
#define PSX_CACHE_CTRL_ADDRESS 0xFFFE0130u
#define PSX_IMASK_TRACE_LEN 4096u

#ifdef __cplusplus
extern "C" {
#endif

/* One I_MASK write, for diagnostics. */
typedef struct ImaskTraceEntry {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func_addr;      /* g_debug_current_func_addr */
    uint32_t store_pc;       /* g_debug_last_store_pc */
    uint8_t width_bits;      /* 8, 16 or 32 */
    uint8_t bit7_set;        /* bit 7 went from clear to set */
    uint8_t bit7_cleared;    /* bit 7 went from set to clear and was not held */
    uint8_t in_exception;    /* a guest exception handler was running */
} ImaskTraceEntry;

/* Counters other subsystems read; never reset by the bus. */
extern uint64_t g_guest_store_count;   /* every store call, dropped ones too */
extern uint64_t g_mmio_access_count;   /* every I/O register access */
extern uint64_t g_shadow_mmio_hits;    /* I/O accesses weighted by g_shadow_mmio_watch */
extern uint32_t g_shadow_mmio_watch;   /* set by the native-overlay shadow runner */
extern uint64_t g_vblank_ack_count;    /* I_STAT acknowledges that cleared bit 0 */
extern uint64_t g_io_openbus_reads, g_io_openbus_writes;
extern uint64_t g_kseg2_ignored_reads, g_kseg2_ignored_writes;

/* The last I/O register access, where it was a read: its address (0 after
** a write), width and the value it gave. */
typedef struct PsxIoReadNote {
    uint32_t address, width, value;
} PsxIoReadNote;
extern PsxIoReadNote g_io_last_read;

/* Start-up: clears the bus and loads the BIOS image. Returns only on success;
** a missing or short file prints its FATAL line and exits with status 1. */
void memory_init(const char *bios_path);
uint32_t memory_get_bios_checksum(void);

/* Hooked accessors (the CPUState callbacks). */
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);
uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);

/* Raw decode, no lockstep or data-shard hooks. */
uint32_t psx_read_word_raw(uint32_t address);
uint16_t psx_read_half_raw(uint32_t address);
uint8_t psx_read_byte_raw(uint32_t address);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint16_t value);
void psx_write_byte_raw(uint32_t address, uint8_t value);

/* Installs the six hooked accessors into a context record. */
void memory_install_accessors(CPUState *cpu);

uint8_t *memory_get_ram_ptr(void);
uint8_t *memory_get_scratchpad_ptr(void);

/* The CPU context's SR word; while SR bit 16 (isolate cache) is set, stores
** are dropped. */
void memory_set_sr_ptr(uint32_t *sr);
uint32_t memory_get_sr(void);

/* Mod windows: bump allocators of zeroed memory; guest address or 0. */
uint32_t psx_mod_memory_alloc(uint32_t length_bytes, uint32_t align);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length_bytes, uint32_t align);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
/* Empties both windows (memory_init keeps them: mods allocate before boot). */
void psx_mod_windows_reset(void);

/* I_MASK write of every width; lane_mask selects the bytes written. */
void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width_bits);

uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);
const ImaskTraceEntry *memory_get_imask_trace(uint32_t *idx_out, uint32_t *count_out);
/* Empties the I_MASK write trace and its bit-7 counts. */
void memory_imask_trace_reset(void);

/* Zeroes RAM bytes 0-15 without the store path (game start). */
void memory_clear_low_boot_scratch(void);

#ifdef __cplusplus
}
#endif

#endif
