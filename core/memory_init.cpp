/* memory_init.cpp: memory start-up, the BIOS image load and the six hooked
** accessors.
** Owns: the BIOS checksum, the lockstep re-entry flag.
** Leaves to others: the decode (core/memory.cpp), the hooks' meaning
** (lockstep record/replay, data shards, native overlay cycle flush).
**
** Each hooked accessor puts, in front of the raw decode: the overlay cycle
** flush (stores), lockstep replay (the log answers, the bus is not touched),
** the data-shard notes (every width: a byte a recorded call reads or writes
** is as much its input or output as a word), lockstep record.
*/
#include "core/dma_bus_hooks.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/memory_internal.h"
#include "core/ram_store_fast.h"
#include "core/safe_file.h"
#include "dispatch/code_guard_bus_hooks.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static uint32_t s_bios_checksum;
/* Set while the bus performs an access for the record hook, so that device
** code reading memory inside that access is not recorded twice. */
static int s_ls_op_active;

void memory_init(const char *bios_path)
{
    memset(g_bus.ram, 0, sizeof g_bus.ram);
    g_bus.ram_size_reg = 0;
    memset(g_bus.scratchpad, 0, sizeof g_bus.scratchpad);
    memset(g_bus.mem_ctrl, 0, sizeof g_bus.mem_ctrl);
    bus_io_reset();

    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();

    char reason[128] = "";
    uint64_t size_bytes = 0;
    int fd = safe_file_open_read(bios_path, SAFE_FILE_NO_CAP, 0, &size_bytes, reason, sizeof reason);
    if (fd < 0) {
        fprintf(stderr, "FATAL: cannot open BIOS file: %s (%s)\n", bios_path ? bios_path : "(null)", reason);
        exit(1);
    }
    int whole = size_bytes >= PSX_BIOS_ROM_SIZE && safe_file_read_exact(fd, g_bus.bios_rom, PSX_BIOS_ROM_SIZE, 0);
    close(fd);
    if (!whole) {
        fprintf(stderr, "FATAL: BIOS file %s is %llu bytes (expected %d)\n", bios_path,
                (unsigned long long)size_bytes, (int)PSX_BIOS_ROM_SIZE);
        exit(1);
    }

    uint32_t sum = 0;
    for (uint32_t i = 0; i < PSX_BIOS_ROM_SIZE; i += 4)
        sum += bus_region_load(g_bus.bios_rom, PSX_BIOS_ROM_SIZE - 1u, i, 4);
    s_bios_checksum = sum;
}

uint32_t memory_get_bios_checksum(void)
{
    return s_bios_checksum;
}

/* ---- Hooked accessors ------------------------------------------------------ */

typedef uint32_t (*RawRead)(uint32_t address);

static uint32_t raw_word(uint32_t a) { return psx_read_word_raw(a); }
static uint32_t raw_half(uint32_t a) { return psx_read_half_raw(a); }
static uint32_t raw_byte(uint32_t a) { return psx_read_byte_raw(a); }

static int recording_now(void)
{
    return g_ls_mode == PSX_LS_MODE_RECORD && !s_ls_op_active && g_ls_suppress_record == 0 && g_dma_exec_depth <= 0;
}

static uint32_t hooked_read(uint32_t a, uint32_t n, RawRead raw)
{
    if (g_ls_mode == PSX_LS_MODE_REPLAY)
        return ls_read_hook(a, n, 0);
    if (g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception())
        ds_note_read(a, n);
    if (recording_now()) {
        s_ls_op_active = 1;
        uint32_t v = raw(a);
        s_ls_op_active = 0;
        if (!psx_get_in_exception())
            ls_read_hook(a, n, v);
        return v;
    }
    return raw(a);
}

static void raw_store(uint32_t a, uint32_t v, uint32_t n)
{
    if (n == 4)
        psx_write_word_raw(a, v);
    else if (n == 2)
        psx_write_half_raw(a, (uint16_t)v);
    else
        psx_write_byte_raw(a, (uint8_t)v);
}

static void hooked_write(uint32_t a, uint32_t v, uint32_t n)
{
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    if (g_ls_mode == PSX_LS_MODE_REPLAY) {
        ls_write_hook(a, n, v);
        return;
    }
    if (g_ds_recording) {
        if (g_dma_exec_depth > 0)
            ds_note_dma_write();
        else if (!psx_get_in_exception())
            ds_note_write(a, n);
    }
    if (recording_now()) {
        if (!psx_get_in_exception())
            ls_write_hook(a, n, v);
        s_ls_op_active = 1;
        raw_store(a, v, n);
        s_ls_op_active = 0;
        return;
    }
    raw_store(a, v, n);
}

uint32_t psx_read_word(uint32_t address)
{
    return hooked_read(address, 4, raw_word);
}

uint32_t psx_read_half(uint32_t address)
{
    return hooked_read(address, 2, raw_half) & 0xFFFFu;
}

uint32_t psx_read_byte(uint32_t address)
{
    return hooked_read(address, 1, raw_byte) & 0xFFu;
}

/* The common store, into RAM with nothing hooking the bus, is made inline
** (ram_store_fast.h); its page's store duty says whether more is to do. */
void psx_write_word(uint32_t address, uint32_t value)
{
    if (store_into_ram_unhooked(address))
        (void)bus_ram_store_inline(address & (PSX_RAM_SIZE - 1u), value, 4);
    else
        hooked_write(address, value, 4);
}

void psx_write_half(uint32_t address, uint32_t value)
{
    if (store_into_ram_unhooked(address))
        (void)bus_ram_store_inline(address & (PSX_RAM_SIZE - 1u), value & 0xFFFFu, 2);
    else
        hooked_write(address, value & 0xFFFFu, 2);
}

void psx_write_byte(uint32_t address, uint32_t value)
{
    if (store_into_ram_unhooked(address))
        (void)bus_ram_store_inline(address & (PSX_RAM_SIZE - 1u), value & 0xFFu, 1);
    else
        hooked_write(address, value & 0xFFu, 1);
}

uint32_t psx_guest_read_word(uint32_t address)
{
    return psx_read_word(address);
}

uint32_t psx_guest_read_half(uint32_t address)
{
    return psx_read_half(address);
}

uint32_t psx_guest_read_byte(uint32_t address)
{
    return psx_read_byte(address);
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
