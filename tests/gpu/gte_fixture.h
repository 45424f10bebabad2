// A context record with a GTE, set up and read through the transfer
// functions the guest uses, and a builder for command words.
#ifndef KORVANE_TESTS_GPU_GTE_FIXTURE_H
#define KORVANE_TESTS_GPU_GTE_FIXTURE_H

#include "dispatch/guest_interface.h"
#include "gpu/gte.h"

#include <gtest/gtest.h>

// GTE command numbers (a command word's low six bits), and the light and
// light-colour matrices by their first control register.
constexpr uint32_t RTPS = 0x01, NCLIP = 0x06, OP = 0x0C, DPCS = 0x10, INTPL = 0x11, MVMVA = 0x12, NCDS = 0x13,
                   CDP = 0x14, NCDT = 0x16, NCCS = 0x1B, CC = 0x1C, NCS = 0x1E, NCT = 0x20, SQR = 0x28,
                   DPCL = 0x29, DPCT = 0x2A, AVSZ3 = 0x2D, AVSZ4 = 0x2E, RTPT = 0x30, GPF = 0x3D, GPL = 0x3E,
                   NCCT = 0x3F;
constexpr uint32_t LIGHT = GTE_L11_L12, LIGHT_COLOR = GTE_LR1_LR2;

struct GteCmd {
    uint32_t code;
    bool sf = true;
    bool lm = false;
    uint32_t mx = 0, v = 0, cv = 0;
    operator uint32_t() const
    {
        return code | (sf ? 1u << 19 : 0) | (lm ? 1u << 10 : 0) | (mx << 17) | (v << 15) | (cv << 13);
    }
};

class GteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpu = CPUState{};
        cpu.prev_load_reg = cpu.pending_load_reg = PSX_NO_REG;
    }

    void data(uint32_t reg, uint32_t v) { gte_write_data(&cpu, reg, v); }
    void ctrl(uint32_t reg, uint32_t v) { gte_write_ctrl(&cpu, reg, v); }
    uint32_t data(uint32_t reg) { return gte_read_data(&cpu, reg); }
    uint32_t ctrl(uint32_t reg) { return gte_read_ctrl(&cpu, reg); }
    int32_t sdata(uint32_t reg) { return (int32_t)gte_read_data(&cpu, reg); }
    uint32_t flag() { return ctrl(GTE_FLAG); }

    static uint32_t pair(int32_t a, int32_t b) { return (uint16_t)a | ((uint32_t)(uint16_t)b << 16); }

    void vector(int i, int32_t x, int32_t y, int32_t z)
    {
        data(GTE_VXY0 + 2 * i, pair(x, y));
        data(GTE_VZ0 + 2 * i, (uint32_t)z);
    }
    void ir(int32_t ir1, int32_t ir2, int32_t ir3)
    {
        data(GTE_IR1, (uint32_t)ir1);
        data(GTE_IR2, (uint32_t)ir2);
        data(GTE_IR3, (uint32_t)ir3);
    }
    /* A matrix at control base 0 (RT), 8 (light) or 16 (light colour). */
    void matrix(uint32_t base, const int32_t m[3][3])
    {
        ctrl(base + 0, pair(m[0][0], m[0][1]));
        ctrl(base + 1, pair(m[0][2], m[1][0]));
        ctrl(base + 2, pair(m[1][1], m[1][2]));
        ctrl(base + 3, pair(m[2][0], m[2][1]));
        ctrl(base + 4, (uint32_t)m[2][2]);
    }
    void diagonal(uint32_t base, int32_t d)
    {
        const int32_t m[3][3] = {{d, 0, 0}, {0, d, 0}, {0, 0, d}};
        matrix(base, m);
    }
    void triple(uint32_t base, int32_t a, int32_t b, int32_t c)
    {
        ctrl(base, (uint32_t)a);
        ctrl(base + 1, (uint32_t)b);
        ctrl(base + 2, (uint32_t)c);
    }

    void run(uint32_t command) { gte_execute(&cpu, command); }

    CPUState cpu{};
};

#endif
