// The widescreen questions the interpreter asks per instruction, in order,
// and the plain MIPS I results while every answer is "no".
#include "dispatch/interpreter.h"
#include "enhance/ws_interp_sites.h"
#include "machine_fixture.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace mips;

std::vector<std::string> g_asked;
int g_answer_bias; // answer of is_cull_bias_site
int g_margin;

int recording_probe(const char *name, uint32_t)
{
    g_asked.push_back(name);
    if (std::string(name) == "is_cull_bias_site")
        return g_answer_bias;
    if (std::string(name) == "activation_margin")
        return g_margin;
    return 0;
}

constexpr uint32_t PC = 0x80010000u;
constexpr uint32_t DATA = 0x80011000u;

uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0D, rs, rt, imm); }
uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x23, rs, rt, rd); }
uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x25, rs, rt, rd); }
uint32_t bltz(uint32_t rs, int32_t words) { return i_type(0x01, rs, 0, (uint32_t)words); }

class InterpWsHooks : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        g_asked.clear();
        g_answer_bias = 0;
        g_margin = 0;
        g_ws_site_probe = recording_probe;
    }
    void TearDown() override
    {
        g_ws_site_probe = nullptr;
        MachineTest::TearDown();
    }
    /* Runs one instruction at PC (a NOP after it for delay slots). */
    void run(uint32_t insn)
    {
        poke(PC, insn);
        poke(PC + 4, NOP);
        g_asked.clear();
        uint32_t next = 0;
        exec_one_fetched_inner(&cpu, PC, insn, &next);
    }
};

TEST_F(InterpWsHooks, QuestionsInTheirOrderAndPlainResults)
{
    struct Case {
        const char *name;
        uint32_t insn;
        std::vector<std::string> asked;
        uint32_t reg, expect;
    } cases[] = {
        {"ADDI", addi(2, 3, 5), {"backdrop_preload", "angle_site", "is_cull_bias_site"}, 2, 105},
        {"ADDIU from r0", addiu(2, 0, 0xFFF0), {"backdrop_preload", "angle_site", "is_signed_x_bound_site", "is_cull_bias_site"}, 2, 0xFFFFFFF0u},
        {"ADDIU", addiu(2, 3, 7), {"backdrop_preload", "angle_site", "is_cull_bias_site"}, 2, 107},
        {"ORI from r0", ori(2, 0, 0x8000), {"is_signed_x_bound_site"}, 2, 0x8000},
        {"ORI", ori(2, 3, 1), {}, 2, 101},
        {"LUI", lui(2, 0x1234), {"is_signed_x_bound_site"}, 2, 0x12340000u},
        {"SUBU from r0", subu(2, 0, 3), {"is_cull_negsub_site"}, 2, (uint32_t)-100},
        {"SUB", sub(2, 3, 4), {}, 2, 80},
        {"SLT", slt(2, 4, 3), {"aspect_cone_site", "cull_keep_site"}, 2, 1},
        {"SLTU", sltu(2, 3, 4), {"cull_keep_site"}, 2, 0},
        {"SLTI", slti(2, 3, 200), {"aspect_cone_site", "cull_keep_site", "is_cull_depth_site", "is_cull_slti_lower_site", "is_cull_slti_site", "auto_cull_on"}, 2, 1},
        {"SLTIU", sltiu(2, 3, 50), {"cull_keep_site", "is_cull_depth_site", "is_cull_vxrange_site", "is_cull_range_site", "auto_cull_on"}, 2, 0},
        {"LW", lw(2, 5, 0), {"is_cull_plane_nx_site", "is_cull_xclip_load_site"}, 2, 0xCAFE0001u},
        {"ADDU", addu(2, 3, 4), {"backdrop_preload"}, 2, 120},
        {"OR", or_(2, 3, 4), {"backdrop_preload"}, 2, 100 | 20},
        {"BLTZ", bltz(6, 4), {"auto_cull_on"}, 0, 0},
    };
    for (const Case &c : cases) {
        cpu = CPUState{};
        test_bios_install_accessors(&cpu);
        cpu.prev_load_reg = cpu.pending_load_reg = 32;
        cpu.gpr[3] = 100;
        cpu.gpr[4] = 20;
        cpu.gpr[5] = DATA;
        cpu.gpr[6] = (uint32_t)-1;
        poke(DATA, 0xCAFE0001u);
        run(c.insn);
        EXPECT_EQ(g_asked, c.asked) << c.name;
        if (c.reg) {
            EXPECT_EQ(cpu.gpr[c.reg], c.expect) << c.name;
        }
    }
    // BLTZ on a negative register branches as MIPS I.
    EXPECT_EQ(cpu.pc, PC + 4 + 16);

    // SH asks about backdrop sites and stores the plain halfword.
    cpu.gpr[7] = 0x12345678u;
    run(sh(7, 5, 2));
    EXPECT_EQ(g_asked, std::vector<std::string>{"is_backdrop_site"});
    EXPECT_EQ(ram(DATA), 0x56780001u);
}

TEST_F(InterpWsHooks, CullBiasAddsTheActivationMargin)
{
    g_answer_bias = 1;
    g_margin = 24;
    cpu.gpr[3] = 100;
    run(addiu(2, 3, 7));
    EXPECT_EQ(cpu.gpr[2], 131u);
    g_ws_site_probe = nullptr; // widescreen off: the plain sum
    run(addiu(2, 3, 7));
    EXPECT_EQ(cpu.gpr[2], 107u);
}

} // namespace
