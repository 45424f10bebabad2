// dma_fixture.h: a freshly initialised DMA controller with RAM helpers and
// register names, shared by the DMA test files.
#ifndef KORVANE_TESTS_CORE_DMA_FIXTURE_H
#define KORVANE_TESTS_CORE_DMA_FIXTURE_H

#include "core/dma.h"
#include "core/dma_walker.h"
#include "core/interrupts.h"
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace dmatest {

constexpr uint32_t DPCR = 0x1F8010F0u;
constexpr uint32_t DICR = 0x1F8010F4u;
// Register triples sit 16 bytes apart, so madr(2) is 0x1F8010A0 and chcr(2) is 0x1F8010A8.
constexpr uint32_t madr(int ch) { return 0x1F801080u + 16u * ch; }
constexpr uint32_t bcr(int ch) { return 0x1F801084u + 16u * ch; }
constexpr uint32_t chcr(int ch) { return 0x1F801088u + 16u * ch; }

constexpr uint32_t START = 0x01000000u;
constexpr uint32_t TO_DEVICE = 1u;
constexpr uint32_t SYNC_BLOCK = 1u << 9;
constexpr uint32_t SYNC_LIST = 2u << 9;

// The mask keeps bits 2 to 20, so 0x80010004 and 0x10004 name the same aligned word in 2 MB of
// RAM. The copy through memcpy avoids type-punning a byte pointer.
inline uint32_t ram_word(uint32_t address)
{
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return v;
}

inline void set_ram_word(uint32_t address, uint32_t value)
{
    std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFCu), &value, 4);
}

class DmaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dma_init();
        cd_dma_log_reset();
        dma_gpu_list_reset_stats();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        // Tests assert on single i_stat bits, so a bit left by an earlier test would give a false
        // result.
        i_stat = 0;
        i_mask = 0;
    }
    void TearDown() override
    {
        // The port table outlives a test, so one installed by a test is replaced before the next
        // begins.
        dma_set_device_ports(nullptr);
        dma_init();
        cd_dma_log_reset();
        dma_gpu_list_reset_stats();
    }
};

} // namespace dmatest

#endif
