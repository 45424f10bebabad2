/* mdec_harness.h: drives the MDEC through its two registers the way a guest
** does, with helpers that build command streams of DC-only blocks. */
#ifndef KORVANE_TESTS_DEVICES_MDEC_HARNESS_H
#define KORVANE_TESTS_DEVICES_MDEC_HARNESS_H

#include "devices/mdec.h"
#include "devices/mdec_internal.h"

#include "dispatch/guest_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mdec_harness {

constexpr uint32_t DATA = 0x1F801820u;
constexpr uint32_t CONTROL = 0x1F801824u;
constexpr uint16_t END = 0xFE00;

/* Command words. */
inline uint32_t decode_cmd(int depth, uint32_t words, bool is_signed = false, bool mask = false)
{
    return (1u << 29) | (static_cast<uint32_t>(depth) << 27) | (is_signed ? 1u << 26 : 0) | (mask ? 1u << 25 : 0) |
           words;
}

/* First halfword of a block: scale and the 10-bit first coefficient. */
inline uint16_t first(int scale, int d)
{
    return static_cast<uint16_t>((scale << 10) | (d & 0x3FF));
}

/* A run and a 10-bit coefficient. */
inline uint16_t ac(int run, int e)
{
    return static_cast<uint16_t>((run << 10) | (e & 0x3FF));
}

/* A colour macroblock of DC-only blocks: Cr, Cb, Y1..Y4. */
inline std::vector<uint16_t> dc_macroblock(int cr, int cb, int y)
{
    return {first(0, cr), END, first(0, cb), END, first(0, y), END,
            first(0, y),  END, first(0, y),  END, first(0, y), END};
}

class MdecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_cycle_ = psx_cycle_count;
        psx_cycle_count = 1000000;
        mdec_init();
    }

    void TearDown() override
    {
        mdec_shutdown();
        psx_cycle_count = saved_cycle_;
    }

    static void word(uint32_t w) { mdec_write(DATA, w); }
    static void control(uint32_t v) { mdec_write(CONTROL, v); }
    static uint32_t status() { return mdec_read(CONTROL); }

    static std::vector<uint32_t> pack(const std::vector<uint16_t>& halfwords)
    {
        std::vector<uint32_t> words;
        for (size_t i = 0; i < halfwords.size(); i += 2) {
            uint32_t hi = i + 1 < halfwords.size() ? halfwords[i + 1] : END;
            words.push_back(halfwords[i] | (hi << 16));
        }
        return words;
    }

    /* Both quantisation tables with the given bytes. */
    static void upload_quant(uint8_t y, uint8_t c)
    {
        word((2u << 29) | 1u);
        for (int i = 0; i < 32; i++)
            word(y | (y << 8) | (y << 16) | (static_cast<uint32_t>(y) << 24));
        for (int i = 0; i < 32; i++)
            word(c | (c << 8) | (c << 16) | (static_cast<uint32_t>(c) << 24));
    }

    static void upload_transform(const std::vector<int16_t>& t)
    {
        word(3u << 29);
        for (int i = 0; i < 64; i += 2)
            word(static_cast<uint16_t>(t[i]) | (static_cast<uint32_t>(static_cast<uint16_t>(t[i + 1])) << 16));
    }

    /* A table whose first row is 0x5A82, the others arbitrary: DC-only
    ** blocks see only the first row. */
    static std::vector<int16_t> dc_table()
    {
        std::vector<int16_t> t(64);
        for (int i = 0; i < 64; i++)
            t[i] = i < 8 ? 0x5A82 : static_cast<int16_t>(i * 997 - 30000);
        return t;
    }

    static void decode(int depth, const std::vector<uint16_t>& halfwords, bool is_signed = false, bool mask = false)
    {
        std::vector<uint32_t> words = pack(halfwords);
        word(decode_cmd(depth, static_cast<uint32_t>(words.size()), is_signed, mask));
        for (uint32_t w : words)
            word(w);
    }

    static std::vector<uint8_t> read_output()
    {
        std::vector<uint8_t> out;
        while (mdec_dma_read_ready()) {
            uint32_t w = mdec_read(DATA);
            for (int i = 0; i < 4; i++)
                out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
        return out;
    }

    static MdecDebugState state()
    {
        MdecDebugState s;
        mdec_debug_get_state(&s);
        return s;
    }

private:
    uint64_t saved_cycle_ = 0;
};

} // namespace mdec_harness

#endif
