// state_fixture.h: a whole machine brought to a known start for container
// tests (memory, counters, interrupts, GPU on the software renderer, SPU,
// CD-ROM without a disc, DMA, controller port, MDEC, dirty-RAM guard,
// instruction cache), a way to paint it with a seeded state, and container
// helpers. TearDown returns every module to its start and drops any staged
// load, so no test sees another's machine.
#ifndef KORVANE_TESTS_STATE_STATE_FIXTURE_H
#define KORVANE_TESTS_STATE_STATE_FIXTURE_H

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
#include "gpu/gte.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"
#include "state/boot_state.h"

#include "machine_reset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

inline uint32_t get_u32(const Bytes &b, size_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

inline uint64_t get_u64(const Bytes &b, size_t at)
{
    return (uint64_t)get_u32(b, at) | (uint64_t)get_u32(b, at + 4) << 32;
}

inline void put_u32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (uint8_t)(v >> (8 * i));
}

inline void put_u64(Bytes &b, size_t at, uint64_t v)
{
    put_u32(b, at, (uint32_t)v);
    put_u32(b, at + 4, (uint32_t)(v >> 32));
}

// One section of a container as found by walking it.
struct SectionAt {
    uint32_t id, flag;
    size_t header_at; // offset of the 16-byte section header
    uint64_t length;  // payload length as written
};

inline std::vector<SectionAt> walk(const Bytes &c)
{
    std::vector<SectionAt> out;
    size_t pos = BOOT_STATE_HEADER_BYTES;
    while (pos + 16 <= c.size()) {
        SectionAt s{get_u32(c, pos), get_u32(c, pos + 4), pos, get_u64(c, pos + 8)};
        out.push_back(s);
        pos += 16 + s.length;
    }
    return out;
}

inline const SectionAt *find_section(const std::vector<SectionAt> &all, uint32_t id)
{
    for (const SectionAt &s : all)
        if (s.id == id)
            return &s;
    return nullptr;
}

// A container rebuilt from sections (header copied from `from`, count set).
inline Bytes assemble(const Bytes &from, const std::vector<Bytes> &sections, uint32_t count)
{
    Bytes c(from.begin(), from.begin() + BOOT_STATE_HEADER_BYTES);
    put_u32(c, 28, count);
    for (const Bytes &s : sections)
        c.insert(c.end(), s.begin(), s.end());
    return c;
}

inline Bytes section_bytes(const Bytes &c, const SectionAt &s)
{
    return Bytes(c.begin() + (long)s.header_at, c.begin() + (long)(s.header_at + 16 + s.length));
}

inline Bytes plain_section(uint32_t id, const Bytes &payload)
{
    Bytes s(16);
    put_u32(s, 0, id);
    put_u32(s, 4, 0);
    put_u64(s, 8, payload.size());
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

class MachineState : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        cpu = CPUState{};
        cpu.prev_load_reg = cpu.pending_load_reg = PSX_NO_REG;
    }
    void TearDown() override
    {
        boot_state_discard();
        reset_machine();
    }

    static void reset_machine() { state_test_reset_machine(); }

    // A machine state made from a seed: every section holds something the
    // other seeds do not, and the GTE words are in their canonical form, so
    // a save, load and save gives the same bytes.
    void paint(uint32_t seed)
    {
        std::mt19937 rng(seed);
        auto fill = [&](uint8_t *p, size_t n) {
            for (size_t i = 0; i < n; i++)
                p[i] = (uint8_t)rng();
        };
        fill(memory_get_ram_ptr(), PSX_RAM_SIZE);
        fill(memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_SIZE);
        fill(spu_get_ram_ptr(), spu_get_ram_bytes());
        std::vector<uint16_t> pixels(1024 * 512);
        for (uint16_t &px : pixels)
            px = (uint16_t)rng();
        gr_vram_transfer_in(0, 0, 1024, 512, pixels.data());
        for (uint32_t &r : cpu.gpr)
            r = rng();
        cpu.gpr[0] = 0;
        cpu.pc = 0x80010000u + (rng() & 0xFFFCu);
        cpu.hi = rng();
        cpu.lo = rng();
        for (uint32_t &r : cpu.cop0)
            r = rng();
        for (uint32_t &r : cpu.gte_data)
            r = rng();
        for (uint32_t &r : cpu.gte_ctrl)
            r = rng();
        gte_canonicalize_cpu_state(&cpu);
        i_stat = rng() & 0x7FF;
        i_mask = rng() & 0x7FF;
        interrupts_set_cycles_since_vblank((int32_t)(rng() % 100000));
        psx_cycle_count = 1000000 + (rng() % 1000000);
        timers_write(0x1F801108, rng() & 0xFFFF);                 // counter 0 target
        gpu_write_gp0(0xE5000000u | (rng() & 0x3FFFFFu));         // draw offset
        spu_write(0x1F801D80u, rng() & 0x7FFF);                   // main volume
        dma_write(0x1F801080u, rng() & 0x1FFFFCu);                // channel 0 MADR
        uint32_t words[16];
        for (uint32_t &w : words)
            w = rng();
        dirty_ram_set_bitmap_words(words, 16);
        for (uint32_t &t : g_psx_icache_tv)
            t = rng();
    }

    Bytes save_raw() { return save_with(boot_state_save_buffer_raw); }
    Bytes save_compressed() { return save_with(boot_state_save_buffer); }

    Bytes save_with(int (*save)(CPUState *, uint32_t, uint32_t, uint8_t **, size_t *))
    {
        uint8_t *data = nullptr;
        size_t len = 0;
        EXPECT_EQ(save(&cpu, kBios, kEntry, &data, &len), 1);
        Bytes out(data, data + len);
        free(data);
        return out;
    }

    // The machine and the CPU context as bytes, for "nothing changed" checks.
    Bytes snapshot_with_cpu()
    {
        Bytes b = save_raw();
        const uint8_t *c = reinterpret_cast<const uint8_t *>(&cpu);
        b.insert(b.end(), c, c + sizeof cpu);
        return b;
    }

    CPUState cpu{};
};

#endif
