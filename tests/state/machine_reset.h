// machine_reset.h: every module a savestate container covers brought back to
// its start (memory, counters, interrupts, GPU on the software renderer, SPU,
// CD-ROM without a disc, DMA, controller port, MDEC, dirty-RAM guard,
// instruction cache, the VRAM mirror). Shared by the container tests'
// fixture and the container fuzz entry.
#ifndef KORVANE_TESTS_STATE_MACHINE_RESET_H
#define KORVANE_TESTS_STATE_MACHINE_RESET_H

#include "core/cycles.h"
#include "core/dma.h"
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timers.h"
#include "devices/cdrom.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "dispatch/dirty_ram.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"
#include "state/boot_state.h"

#include <cstring>

inline void state_test_reset_machine()
{
    psx_devices_set_clock_table(nullptr);
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_SIZE);
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    i_stat = i_mask = 0;
    gpu_vram_dirty_reset();
    gr_use_backend(&SW_BACKEND, GR_BACKEND_SOFTWARE);
    gpu_reset_state(1);
    spu_init();
    cdrom_shutdown();
    dma_init();
    sio_reset_all();
    memcard_shutdown();
    mdec_shutdown();
    dirty_ram_reset_for_boot();
    psx_icache_reset();
    boot_state_vram_mirror_reset();
}

#endif
