// ws_list.h: GPU ordering tables built by hand in guest RAM and walked by
// DMA channel 2, for the widescreen tests of the automatic UI squash.
#ifndef KORVANE_TESTS_ENHANCE_WS_LIST_H
#define KORVANE_TESTS_ENHANCE_WS_LIST_H

#include "core/dma.h"
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace wslist {

constexpr uint32_t DPCR = 0x1F8010F0u, MADR2 = 0x1F8010A0u, BCR2 = 0x1F8010A4u, CHCR2 = 0x1F8010A8u;
constexpr uint32_t START = 0x01000000u, LIST_TO_GPU = (2u << 9) | 1u;

inline void put(uint32_t address, const std::vector<uint32_t> &words)
{
    std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFCu), words.data(), 4 * words.size());
}

/* A node at `at` holding `words`, linked to `next` (0xFFFFFF: end). */
inline void node(uint32_t at, uint32_t next, const std::vector<uint32_t> &words = {})
{
    std::vector<uint32_t> all{(uint32_t)words.size() << 24 | (next & 0xFFFFFFu)};
    all.insert(all.end(), words.begin(), words.end());
    put(at, all);
}

/* A textured 0x64 rectangle at (x, y), w x 16, CLUT field 0x7F00. */
inline std::vector<uint32_t> rect(int x, int y, int w)
{
    return {0x64808080u, (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF), 0x7F000000u,
            16u << 16 | (uint32_t)w};
}

inline std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

/* Starts channel 2 on the list (the prepass runs at the start). */
inline void start_list(uint32_t address)
{
    dma_write(DPCR, 0x07654321u | 0x800u);
    dma_write(MADR2, address);
    dma_write(BCR2, 0);
    dma_write(CHCR2, START | LIST_TO_GPU);
}

/* Runs the walk to its end. */
inline void finish_list()
{
    for (int i = 0; i < 100000 && (dma_read(CHCR2) & START); i++)
        dma_advance(1);
    EXPECT_EQ(dma_read(CHCR2) & START, 0u);
}

} // namespace wslist

#endif
