// bench_machine.h: a machine in a game-like state for the savestate and
// rewind benchmarks: code and data with zero runs in RAM, smooth pictures in
// VRAM, sample blocks in SPU RAM; and a scope that sends stdout nowhere.
#ifndef KORVANE_BENCH_BENCH_MACHINE_H
#define KORVANE_BENCH_BENCH_MACHINE_H

#include "core/cycles.h"
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timers.h"
#include "devices/cdrom.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "dispatch/dirty_ram.h"
#include "gpu/gpu.h"
#include "gpu/gte.h"
#include "gpu/render_backend.h"
#include "state/boot_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace bench_machine {

constexpr uint32_t kBios = 0x2A7C1F03u, kEntry = 0x80010000u;

// RAM in 4 KiB pages: a third random (code and packed data), a third small
// values (tables), a third zero; VRAM as gradients; SPU RAM random blocks.
inline void paint_machine(CPUState &cpu)
{
    std::mt19937 rng(1234);
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t page = 0; page < PSX_RAM_SIZE / 4096; page++) {
        uint8_t *p = ram + page * 4096;
        switch (page % 3) {
        case 0: for (int i = 0; i < 4096; i++) p[i] = (uint8_t)rng(); break;
        case 1: for (int i = 0; i < 4096; i++) p[i] = (uint8_t)(rng() % 8); break;
        default: std::memset(p, 0, 4096); break;
        }
    }
    std::vector<uint16_t> pixels(1024 * 512);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++)
            pixels[y * 1024 + x] = (uint16_t)(((x / 32) & 31) | (((y / 16) & 31) << 5) | ((x ^ y) & 0x7C00));
    gr_vram_transfer_in(0, 0, 1024, 512, pixels.data());
    uint8_t *spu_ram = spu_get_ram_ptr();
    for (uint32_t i = 0; i < spu_get_ram_bytes(); i++)
        spu_ram[i] = (uint8_t)rng();
    for (uint32_t &r : cpu.gpr)
        r = rng();
    cpu.gpr[0] = 0;
    cpu.pc = 0x80012340u;
    gte_canonicalize_cpu_state(&cpu); // as a load leaves it, so a round trip compares equal
}

struct Machine {
    CPUState cpu{};
    Machine()
    {
        psx_devices_set_clock_table(nullptr);
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        gr_use_backend(&SW_BACKEND, GR_BACKEND_SOFTWARE);
        gpu_reset_state(1);
        spu_init();
        cdrom_shutdown();
        sio_reset_all();
        mdec_shutdown();
        dirty_ram_reset_for_boot();
        psx_icache_reset();
        cpu.prev_load_reg = cpu.pending_load_reg = PSX_NO_REG;
        paint_machine(cpu);
    }
    std::vector<uint8_t> raw()
    {
        uint8_t *data = nullptr;
        size_t len = 0;
        boot_state_save_buffer_raw(&cpu, kBios, kEntry, &data, &len);
        std::vector<uint8_t> out(data, data + len);
        std::free(data);
        return out;
    }
};

// The load prints its timing line every time; the loop's lines go nowhere.
struct QuietStdout {
    int saved;
    QuietStdout()
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

} // namespace bench_machine

#endif
