// The widescreen hooks of interpreted instructions: plain MIPS I results
// without sites, each kind of site widened at 16:9, the first matching kind
// winning, and at 4:3 every kind of site giving the instruction's own result.
#include "debug/hooks.h"
#include "dispatch/interpreter.h"
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"
#include "machine_fixture.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace mips;

// Both code addresses lie in KSEG0; the tests mask them with 0x1FFFFF to get the offset into RAM,
// so SITE is at 0x20000 there.
constexpr uint32_t SITE = 0x80020000u; // configured sites live here
constexpr uint32_t TWIN = 0x80030000u; // the same instruction, no site
constexpr uint32_t HOOK_DATA = 0x80011000u;
constexpr uint32_t FORWARD = 0x80012000u; // camera forward vector of the cone
constexpr uint32_t VAL = 8, OUT = 9, BASE = 10, OTHER_REG = 11;
constexpr uint32_t OBJ = 12, CX = 13, CZ = 14, CY = 15;

/* How a row's outcome is read: a register, the branch destination, or the
** halfword stored. */
enum class Outcome { Reg, Branch, Store };

// Each test runs single instructions through the interpreter's step on a fresh CPU. The widescreen
// settings and the frame count are globals, so both are put in a known state before a test and
// again after it, and nothing leaks into the next one.
class InterpWsHooks : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        gpu_ws_reset();
        // The count is global and shared with other tests, so its value is kept for TearDown, and
        // a fixed number makes the result independent of what ran earlier.
        saved_frame = s_frame_count;
        s_frame_count = 1000;
    }
    void TearDown() override
    {
        gpu_ws_reset();
        s_frame_count = saved_frame;
        MachineTest::TearDown();
    }
    // Clearing the whole CPUState also clears whatever accessors were in it, so they are installed
    // again after the assignment and not before. Register number 32 lies past r31, so neither load
    // field names a real register, where the cleared value 0 would name r0.
    void fresh_cpu()
    {
        cpu = CPUState{};
        test_bios_install_accessors(&cpu);
        cpu.prev_load_reg = cpu.pending_load_reg = 32;
    }
    /* Runs one instruction at pc; its delay slot (for branches) is in RAM. */
    void step(uint32_t pc, uint32_t insn)
    {
        // The instruction is passed to the step directly, but RAM must hold the same word, since
        // some hooks are found from the code words around pc. Only the word at pc is written:
        // neighbours that a test has placed at pc + 4 and pc + 8 stay.
        poke(pc, insn);
        uint32_t next = 0;
        exec_one_fetched_inner(&cpu, pc, insn, &next);
    }
    // A branch is given as its distance from pc, so runs at SITE and TWIN can be compared though
    // their addresses differ. For bltz(VAL, 4) a taken branch reads 4 + 4 * 4 = 20 and one not
    // taken reads 8.
    uint32_t outcome(Outcome kind, uint32_t pc)
    {
        switch (kind) {
        case Outcome::Branch:
            return cpu.pc - pc;
        case Outcome::Store:
            return psx_read_half(HOOK_DATA);
        default:
            return cpu.gpr[OUT];
        }
    }
    /* 16:9 squash, every frame widened: M = 53, activation margin 53. */
    static void widen_16_9()
    {
        gpu_ws_configure(16, 9, 0, 0, 1);
        // The geometry alone leaves frames shown at 4:3; this call is what makes the widening
        // active. The plain pass of the widening test makes the same configure call and leaves
        // this one out.
        gpu_ws_set_full_2d(1);
    }
    uint64_t saved_frame = 0;
};

TEST_F(InterpWsHooks, WithoutSitesEveryInstructionGivesItsPlainResult)
{
    widen_16_9(); // widening alone changes nothing: only sites do
    // Asserted before any row runs: with a site left over from elsewhere, the rows below would not
    // be testing plain results.
    ASSERT_TRUE(psx_ws_interp_sites_quiet());
    struct Case {
        const char *name;
        uint32_t insn, expect;
    } cases[] = {
        {"ADDI", addi(OUT, 3, 5), 105},
        {"ADDIU from r0", addiu(OUT, 0, 0xFFF0), 0xFFFFFFF0u},
        {"ORI from r0", ori(OUT, 0, 0x8000), 0x8000},
        {"LUI", lui(OUT, 0x1234), 0x12340000u},
        {"SUBU from r0", subu(OUT, 0, 3), (uint32_t)-100},
        {"SLT", slt(OUT, 4, 3), 1},
        {"SLTU", sltu(OUT, 3, 4), 0},
        {"SLTI", slti(OUT, 3, 200), 1},
        {"SLTIU", sltiu(OUT, 3, 50), 0},
        {"LW", lw(OUT, 5, 0), 0xCAFE0001u},
        {"ADDU", addu(OUT, 3, 4), 120},
        {"OR", or_(OUT, 3, 4), 100 | 20},
    };
    // Every row starts from cleared registers, so a result left in OUT by one row cannot pass for
    // the next one's. The operands are 100 in r3 and 20 in r4: SLT of r4 against r3 is 20 < 100,
    // which gives 1, and SLTU the other way round gives 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_cpu();
        cpu.gpr[3] = 100;
        cpu.gpr[4] = 20;
        cpu.gpr[5] = HOOK_DATA;
        poke(HOOK_DATA, 0xCAFE0001u);
        step(SITE, c.insn);
        EXPECT_EQ(cpu.gpr[OUT], c.expect);
    }
    fresh_cpu();
    cpu.gpr[6] = (uint32_t)-1;
    step(SITE, bltz(6, 4));
    // The offset counts words from the delay slot: SITE + 4, then 4 * 4 = 16 bytes on.
    EXPECT_EQ(cpu.pc, SITE + 4 + 16);
}

// One instruction with one input and two expected outcomes: widened while the frame is shown wide,
// plain while it is shown 4:3. configure runs after the settings are reset and the code area is
// cleared, so it may both set sites and place neighbouring instructions.
struct WideCase {
    const char *name;
    std::function<void()> configure; // sites at SITE
    uint32_t insn;
    uint32_t value;  // VAL (for LW: the loaded word)
    uint32_t widened, plain;
    uint32_t other = 0; // OTHER_REG, the second operand of SLT and SLTU
    Outcome kind = Outcome::Reg;
};

// Rows whose name says "before" put several kinds of site on one address and choose the input so
// that the kinds would give different results; the expected value then shows which kind was used.
// Each row runs at 4:3 first and widened second, from a full reset each time.
TEST_F(InterpWsHooks, EachKindOfSiteWidensAtSixteenByNineAndTheFirstMatchWins)
{
    const uint32_t site[] = {SITE};
    auto one = [](uint32_t insn) { return std::vector<uint32_t>{insn}; };
    // A keep site replaces the comparison by a fixed result: 5000 < 320 is false, yet the SLTIU
    // keep row expects 1 when widened.
    auto keep = [&](uint32_t insn, int32_t result) {
        const std::vector<uint32_t> e = one(insn);
        gpu_ws_set_cull_keep_sites(site, e.data(), &result, 1);
    };
    auto bound = [&](uint32_t insn) { gpu_ws_set_signed_x_bound_sites(site, &insn, 1); };
    auto angle = [&](uint32_t insn) { gpu_ws_set_angle_sites(site, &insn, 1); };
    auto cone = [&](uint32_t insn) {
        // The cosine is in 1024ths: 724 / 1024 is about 0.707, the cosine of 45 degrees. The next
        // four values are register numbers, which tell the hook where to find the object and its
        // coordinates, not the coordinates themselves.
        const int32_t cosine = 724, obj = OBJ, x = CX, z = CZ, y = CY, guard = 1;
        gpu_ws_set_aspect_cone(site, &insn, &cosine, &obj, &x, &z, &y, &guard, 1, FORWARD, 0, 0, 0, nullptr,
                               nullptr, nullptr);
    };
    // No address is given here: the automatic hook has to recognise the width test by the code
    // around it. The height test must therefore be in RAM before the step, and it compares the
    // same register VAL as the width test does.
    auto auto_cull = [&] {
        gpu_ws_set_auto_hooks(1, 0);
        poke(SITE + 8, slti(OTHER_REG, VAL, 224)); // the height test beside it
    };
    const uint32_t addiu_512 = addiu(OUT, 0, 512), slti_320 = slti(OUT, VAL, 320), sltiu_320 = sltiu(OUT, VAL, 320);
    const uint32_t slti_1000 = slti(OUT, VAL, 1000), sltiu_1000 = sltiu(OUT, VAL, 1000);
    // The inputs sit between the plain bound and the widened one. With a margin of 53, 370 fails
    // against 320 but passes against 373. The SLTIU range row takes 400, beyond 373 but below 320
    // + 2 * 53 = 426, so it needs the margin of both sides. The automatic SLTIU row takes -40,
    // huge as an unsigned number, which only a shift on the left side brings into range.
    const WideCase cases[] = {
        {"ADDIU angle", [&] { angle(addiu_512); }, addiu_512, 0, 604, 512},
        {"ADDIU angle before bound and bias",
         [&] {
             // The three kinds disagree on 512: the angle gives 604, while a bound or a bias moved
             // by 53 would give 565.
             angle(addiu_512);
             bound(addiu_512);
             gpu_ws_set_explicit_cull_sites(site, 1, nullptr, 0, nullptr, 0);
         },
         addiu_512, 0, 604, 512},
        {"ADDIU signed bound", [&] { bound(addiu(OUT, 0, 0xFF9C)); }, addiu(OUT, 0, 0xFF9C), 0, (uint32_t)-153,
         (uint32_t)-100},
        {"ADDIU bias", [&] { gpu_ws_set_explicit_cull_sites(site, 1, nullptr, 0, nullptr, 0); },
         addiu(OUT, VAL, 7), 100, 160, 107},
        {"ADDI bias", [&] { gpu_ws_set_explicit_cull_sites(site, 1, nullptr, 0, nullptr, 0); }, addi(OUT, VAL, 7),
         100, 160, 107},
        {"ORI signed bound", [&] { bound(ori(OUT, 0, 300)); }, ori(OUT, 0, 300), 0, 353, 300},
        {"LUI signed bound", [&] { bound(lui(OUT, 0x00A0)); }, lui(OUT, 0x00A0), 0, 0x00D50000u, 0x00A00000u},
        {"SLTI cone", [&] { cone(slti_320); }, slti_320, 100, 0, 1},
        {"SLTI keep before depth", [&] { keep(slti_1000, 1); gpu_ws_set_depth_cull_sites(site, 1); }, slti_1000,
         5000, 1, 0},
        {"SLTI depth", [&] { gpu_ws_set_depth_cull_sites(site, 1); }, slti_1000, 1200, 1, 0},
        {"SLTI lower before slti",
         [&] {
             // The immediate 0xFEC0 is -320. As a lower bound it moves out to -373, so -350 is no
             // longer below it and the result is 0. Treated as an upper bound it would move to
             // -267, and -350 would still give 1.
             gpu_ws_set_slti_lower_cull_sites(site, 1);
             gpu_ws_set_explicit_cull_sites(nullptr, 0, site, 1, nullptr, 0);
         },
         slti(OUT, VAL, 0xFEC0), (uint32_t)-350, 0, 1},
        {"SLTI slti", [&] { gpu_ws_set_explicit_cull_sites(nullptr, 0, site, 1, nullptr, 0); }, slti_320, 370, 1, 0},
        {"SLTI automatic", auto_cull, slti_320, 370, 1, 0},
        {"SLTIU keep", [&] { keep(sltiu_320, 1); }, sltiu_320, 5000, 1, 0},
        {"SLTIU depth", [&] { gpu_ws_set_depth_cull_sites(site, 1); }, sltiu_1000, 1200, 1, 0},
        {"SLTIU vxrange before range",
         [&] {
             // The low half of 0x0001FFD8 is -40, inside the widened range, but the whole word is
             // 131032, far outside it. Only a check that looks at the low 16 bits gives 1, so the
             // row tells the two kinds apart.
             gpu_ws_set_vxrange_cull_sites(site, 1);
             gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, site, 1);
         },
         sltiu_320, 0x0001FFD8u, 1, 0},
        {"SLTIU range", [&] { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, site, 1); }, sltiu_320, 400,
         1, 0},
        {"SLTIU automatic", auto_cull, sltiu_320, (uint32_t)-40, 1, 0},
        {"SLT cone", [&] { cone(slt(OUT, VAL, OTHER_REG)); }, slt(OUT, VAL, OTHER_REG), 0, 0, 1, 1},
        {"SLT keep", [&] { keep(slt(OUT, VAL, OTHER_REG), 1); }, slt(OUT, VAL, OTHER_REG), 5, 1, 0},
        {"SLTU keep", [&] { keep(sltu(OUT, VAL, OTHER_REG), 1); }, sltu(OUT, VAL, OTHER_REG), 5, 1, 0},
        {"SUBU negsub", [&] { gpu_ws_set_negsub_cull_sites(site, 1); }, subu(OUT, 0, VAL), 100, (uint32_t)-153,
         (uint32_t)-100},
        {"SUB negsub", [&] { gpu_ws_set_negsub_cull_sites(site, 1); }, sub(OUT, 0, VAL), 100, (uint32_t)-153,
         (uint32_t)-100},
        {"LW plane before xclip",
         [&] {
             // The plane kind scales the loaded word by 3/4, the ratio of 4:3 to 16:9, so -1000
             // becomes -750. The xclip kind would give INT32_MAX instead, as its own row below
             // shows.
             gpu_ws_set_plane_nx_sites(site, 1);
             gpu_ws_set_xclip_load_sites(site, 1);
         },
         lw(OUT, BASE, 0), (uint32_t)-1000, (uint32_t)-750, (uint32_t)-1000},
        {"LW xclip", [&] { gpu_ws_set_xclip_load_sites(site, 1); }, lw(OUT, BASE, 0), 77, INT32_MAX, 77},
        {"BLTZ automatic",
         [&] {
             // The value is exactly one margin left of zero: -53 + 53 = 0 is not negative, so the
             // widened branch is not taken and reads 8, while the plain one is taken and reads 20.
             gpu_ws_set_auto_hooks(1, 0);
             poke(SITE + 4, slti(OTHER_REG, VAL, 320)); // the width test in the delay slot
             poke(SITE + 8, slti(OTHER_REG, VAL, 224));
         },
         bltz(VAL, 4), (uint32_t)-53, 8, 20, 0, Outcome::Branch},
    };
    for (const WideCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (int wide = 0; wide < 2; wide++) {
            gpu_ws_reset();
            // An automatic row leaves its height or width test in RAM, where a later row could be
            // recognised by it. The clearing has to come before configure, which may write these
            // words again.
            std::memset(memory_get_ram_ptr() + (SITE & 0x1FFFFFu), 0, 64);
            if (wide)
                widen_16_9();
            else
                gpu_ws_configure(16, 9, 0, 0, 1); // no activity: every frame shown 4:3
            c.configure();
            // The cone's camera looks along +z; the object at (120, 100, 0)
            // is outside the 45-degree cone and inside it widened by 53.
            poke(FORWARD, 4096u << 16);
            // The word before puts 0 in the first halfword and 4096 in the second, which is z in
            // the order x, z, y used for the object; this clears the third. CY stays 0 from
            // fresh_cpu. Outside the cone means 120 across against 100 ahead, about 50 degrees; 53
            // less across leaves 67 against 100, about 34 degrees.
            poke(FORWARD + 4, 0);
            fresh_cpu();
            cpu.gpr[VAL] = c.value;
            cpu.gpr[OTHER_REG] = c.other;
            cpu.gpr[BASE] = HOOK_DATA;
            cpu.gpr[OBJ] = 0x80013000u;
            cpu.gpr[CX] = 120;
            cpu.gpr[CZ] = 100;
            // Written for every row, though only the LW rows read it.
            poke(HOOK_DATA, c.value);
            step(SITE, c.insn);
            EXPECT_EQ(outcome(c.kind, SITE), wide ? c.widened : c.plain) << (wide ? "widened" : "4:3");
        }
    }
}

/* One row of the site table: the instruction for a random immediate, and the
** site configured for exactly that instruction word at pc. */
struct SiteRow {
    const char *name;
    // These are plain function pointers, so the table's lambdas may capture nothing; all they need
    // comes in as arguments. Some kinds of site match on the exact instruction word, which is why
    // configure is handed insn as well as pc.
    uint32_t (*insn)(uint32_t imm);
    void (*configure)(uint32_t pc, uint32_t insn, uint32_t imm, std::mt19937 &rng);
    Outcome kind = Outcome::Reg;
};

// Fits the setters that take a list of addresses and a count to a single address. The pointer is
// to this function's own parameter, so it is good only until the call returns.
void pcs(void (*set)(const uint32_t *, int), uint32_t pc) { set(&pc, 1); }

const SiteRow k_site_rows[] = {
    {"ADDI angle", [](uint32_t imm) { return addi(OUT, 0, imm); },
     [](uint32_t pc, uint32_t insn, uint32_t, std::mt19937 &) { gpu_ws_set_angle_sites(&pc, &insn, 1); }},
    {"ADDIU angle", [](uint32_t imm) { return addiu(OUT, 0, imm); },
     [](uint32_t pc, uint32_t insn, uint32_t, std::mt19937 &) { gpu_ws_set_angle_sites(&pc, &insn, 1); }},
    {"ADDIU signed bound", [](uint32_t imm) { return addiu(OUT, 0, imm); },
     [](uint32_t pc, uint32_t insn, uint32_t, std::mt19937 &) { gpu_ws_set_signed_x_bound_sites(&pc, &insn, 1); }},
    {"ADDI bias", [](uint32_t imm) { return addi(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { gpu_ws_set_explicit_cull_sites(&pc, 1, nullptr, 0, nullptr, 0); }},
    {"ADDIU bias", [](uint32_t imm) { return addiu(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { gpu_ws_set_explicit_cull_sites(&pc, 1, nullptr, 0, nullptr, 0); }},
    {"ORI signed bound", [](uint32_t imm) { return ori(OUT, 0, imm); },
     [](uint32_t pc, uint32_t insn, uint32_t, std::mt19937 &) { gpu_ws_set_signed_x_bound_sites(&pc, &insn, 1); }},
    {"LUI signed bound", [](uint32_t imm) { return lui(OUT, imm); },
     [](uint32_t pc, uint32_t insn, uint32_t, std::mt19937 &) { gpu_ws_set_signed_x_bound_sites(&pc, &insn, 1); }},
    {"SLTI cone", [](uint32_t imm) { return slti(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t insn, uint32_t imm, std::mt19937 &) {
         // The mask keeps the cosine within 0 to 1023, below the 1024 that stands for 1, while it
         // still varies with the random immediate.
         const int32_t cosine = (int32_t)(imm & 0x3FF), o = OBJ, x = CX, z = CZ, y = CY;
         gpu_ws_set_aspect_cone(&pc, &insn, &cosine, &o, &x, &z, &y, nullptr, 1, FORWARD, 0, 16, 0, nullptr, nullptr,
                                nullptr);
     }},
    {"SLTI keep", [](uint32_t imm) { return slti(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t insn, uint32_t, std::mt19937 &rng) {
         // Drawn anew for each pair. If a keep site took effect at 4:3, its random result would
         // contradict the real comparison in about half of the pairs.
         const int32_t result = (int32_t)(rng() & 1);
         gpu_ws_set_cull_keep_sites(&pc, &insn, &result, 1);
     }},
    {"SLTI depth", [](uint32_t imm) { return slti(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { pcs(gpu_ws_set_depth_cull_sites, pc); }},
    {"SLTI lower", [](uint32_t imm) { return slti(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { pcs(gpu_ws_set_slti_lower_cull_sites, pc); }},
    {"SLTI slti", [](uint32_t imm) { return slti(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { gpu_ws_set_explicit_cull_sites(nullptr, 0, &pc, 1, nullptr, 0); }},
    {"SLTI automatic", [](uint32_t imm) { return slti(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t, uint32_t imm, std::mt19937 &) {
         gpu_ws_set_auto_hooks(1, 0);
         // The immediate is random here, so it is listed as one the automatic hook may take for a
         // width; the widening test uses 320 and needs no list.
         gpu_ws_set_cull_imms(&imm, 1, nullptr, 0);
     }},
    {"SLTIU keep", [](uint32_t imm) { return sltiu(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t insn, uint32_t, std::mt19937 &rng) {
         const int32_t result = (int32_t)(rng() & 1);
         gpu_ws_set_cull_keep_sites(&pc, &insn, &result, 1);
     }},
    {"SLTIU depth", [](uint32_t imm) { return sltiu(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { pcs(gpu_ws_set_depth_cull_sites, pc); }},
    {"SLTIU vxrange", [](uint32_t imm) { return sltiu(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { pcs(gpu_ws_set_vxrange_cull_sites, pc); }},
    {"SLTIU range", [](uint32_t imm) { return sltiu(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, &pc, 1); }},
    {"SLTIU automatic", [](uint32_t imm) { return sltiu(OUT, VAL, imm); },
     [](uint32_t pc, uint32_t, uint32_t imm, std::mt19937 &) {
         gpu_ws_set_auto_hooks(1, 0);
         gpu_ws_set_cull_imms(&imm, 1, nullptr, 0);
     }},
    {"SLT cone", [](uint32_t) { return slt(OUT, VAL, OTHER_REG); },
     [](uint32_t pc, uint32_t insn, uint32_t imm, std::mt19937 &) {
         const int32_t cosine = (int32_t)(imm & 0x3FF), o = OBJ, x = CX, z = CZ, y = CY;
         gpu_ws_set_aspect_cone(&pc, &insn, &cosine, &o, &x, &z, &y, nullptr, 1, FORWARD, 0, 16, 0, nullptr, nullptr,
                                nullptr);
     }},
    {"SLT keep", [](uint32_t) { return slt(OUT, VAL, OTHER_REG); },
     [](uint32_t pc, uint32_t insn, uint32_t, std::mt19937 &rng) {
         const int32_t result = (int32_t)(rng() & 1);
         gpu_ws_set_cull_keep_sites(&pc, &insn, &result, 1);
     }},
    {"SLTU keep", [](uint32_t) { return sltu(OUT, VAL, OTHER_REG); },
     [](uint32_t pc, uint32_t insn, uint32_t, std::mt19937 &rng) {
         const int32_t result = (int32_t)(rng() & 1);
         gpu_ws_set_cull_keep_sites(&pc, &insn, &result, 1);
     }},
    {"SUB negsub", [](uint32_t) { return sub(OUT, 0, VAL); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { pcs(gpu_ws_set_negsub_cull_sites, pc); }},
    {"SUBU negsub", [](uint32_t) { return subu(OUT, 0, VAL); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { pcs(gpu_ws_set_negsub_cull_sites, pc); }},
    {"LW plane", [](uint32_t imm) { return lw(OUT, BASE, imm & ~3u); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { pcs(gpu_ws_set_plane_nx_sites, pc); }},
    {"LW xclip", [](uint32_t imm) { return lw(OUT, BASE, imm & ~3u); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { pcs(gpu_ws_set_xclip_load_sites, pc); }},
    {"BLTZ automatic", [](uint32_t imm) { return bltz(VAL, (int32_t)(imm & 0x7FF) - 0x400); },
     [](uint32_t, uint32_t, uint32_t, std::mt19937 &) { gpu_ws_set_auto_hooks(1, 0); }, Outcome::Branch},
    {"SH backdrop", [](uint32_t imm) { return sh(VAL, BASE, imm & ~1u); },
     [](uint32_t pc, uint32_t, uint32_t, std::mt19937 &) { psx_ws_set_backdrop_sites(&pc, 1); }, Outcome::Store},
};

/* 100,000 random (value, immediate) pairs and every pair of edge values. */
std::vector<std::pair<uint32_t, uint32_t>> property_pairs()
{
    // Nine edges give 81 pairs, but cutting the immediate to 16 bits leaves five different ones
    // (0, 1, 0x7FFF, 0x8000 and 0xFFFF), so some pairs repeat, which does no harm.
    const uint32_t edges[] = {0, 1, (uint32_t)-1, 0x7FFF, 0x8000, 0xFFFF, 0x10000, (uint32_t)INT32_MIN, INT32_MAX};
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t v : edges)
        for (uint32_t i : edges)
            pairs.emplace_back(v, i & 0xFFFFu);
    std::mt19937 rng(58);
    for (int n = 0; n < 100000; n++) {
        // The value is drawn in a statement of its own because the order in which function
        // arguments are evaluated is not fixed: two draws inside one call could swap value and
        // immediate between compilers.
        const uint32_t v = rng();
        pairs.emplace_back(v, rng() & 0xFFFFu);
    }
    return pairs;
}

/* 1 when the instruction is an ADDI, or a SUB from $zero, that overflows
** with this value: it traps at both addresses, so the pair says nothing. */
bool overflows(uint32_t insn, uint32_t v)
{
    const uint32_t op = insn >> 26;
    if (op == 0x08) {
        // The sum is taken in 64 bits so that it cannot wrap before the test: 0x7FFFFFFF + 1 gives
        // 2147483648, above INT32_MAX. The immediate is sign-extended as ADDI does it, so 0x8000
        // counts as -32768 and can overflow downwards.
        const int64_t sum = (int64_t)(int32_t)v + (int16_t)(insn & 0xFFFFu);
        return sum < INT32_MIN || sum > INT32_MAX;
    }
    // Negating 0x80000000 is the one case where 0 - v does not fit. Function 0x22 is SUB; SUBU has
    // 0x23, does not trap and stays in the comparison.
    return op == 0 && (insn & 63u) == 0x22 && v == 0x80000000u;
}

// The same instruction runs on the same registers and memory at SITE, where the row's site is
// configured, and at TWIN, which has none. The twin's outcome is the expected value, so no result
// has to be worked out by hand.
TEST_F(InterpWsHooks, AtFourByThreeEverySiteGivesTheInstructionsOwnResult)
{
    const auto pairs = property_pairs();
    // Mode 0, and squash with every frame shown 4:3; guard pixels set in both.
    for (int squash = 0; squash < 2; squash++) {
        for (const SiteRow &row : k_site_rows) {
            SCOPED_TRACE(::testing::Message() << row.name << (squash ? " squash shown 4:3" : " mode 0"));
            gpu_ws_reset();
            if (squash)
                gpu_ws_configure(16, 9, 0, 1, 1);
            // Set after the reset and kept above zero on purpose: with guards of 0, a bound
            // wrongly moved by its guard at 4:3 would show no difference.
            gpu_ws_set_cull_guard_pixels(12);
            gpu_ws_set_activation_guard_pixels(20);
            std::memset(memory_get_ram_ptr() + (SITE & 0x1FFFFFu), 0, 64);
            std::memset(memory_get_ram_ptr() + (TWIN & 0x1FFFFFu), 0, 64);
            // These neighbours are placed once per row and last through all its pairs, since each
            // step rewrites only the word at its own pc.
            if (row.kind == Outcome::Branch) {
                poke(SITE + 4, slti(OTHER_REG, VAL, 320)); // recognised as a cull at SITE only
                poke(SITE + 8, slti(OTHER_REG, VAL, 224));
            } else {
                poke(SITE + 8, slti(OTHER_REG, VAL, 224)); // the automatic rows' height test
            }
            // Seeded again for each row, so a row's forced results do not depend on which rows ran
            // before it.
            std::mt19937 rng(7);
            int differing = 0;
            for (const auto &[value, imm] : pairs) {
                const uint32_t insn = row.insn(imm);
                if (overflows(insn, value))
                    continue;
                // Done again for each pair, because the instruction word changes with the
                // immediate and an earlier pair's site would no longer match it.
                row.configure(SITE, insn, imm, rng);
                uint32_t got[2];
                for (int at = 0; at < 2; at++) {
                    const uint32_t pc = at ? TWIN : SITE;
                    fresh_cpu();
                    cpu.gpr[VAL] = value;
                    // Derived from the immediate and not drawn, so both runs get the same operand;
                    // the multiplication wraps and spreads it over all 32 bits.
                    cpu.gpr[OTHER_REG] = imm * 0x9E3779B1u;
                    // Takes the sign-extended offset off the base, so that every load lands on
                    // HOOK_DATA. For an immediate of 0x8004 the offset is -32764 and the base
                    // 0x80018FFC. The masks follow the alignment in the rows: the word loads drop
                    // two bits, the halfword store one.
                    cpu.gpr[BASE] = HOOK_DATA - (uint32_t)(int16_t)(imm & 0xFFFCu);
                    if (row.kind == Outcome::Store)
                        cpu.gpr[BASE] = HOOK_DATA - (uint32_t)(int16_t)(imm & 0xFFFEu);
                    cpu.gpr[OBJ] = value ^ 0x55AA55AAu;
                    cpu.gpr[CX] = imm;
                    cpu.gpr[CZ] = value >> 7;
                    cpu.gpr[CY] = value;
                    // Rewritten before each run, so a store made at SITE does not carry over into
                    // the run at TWIN.
                    poke(HOOK_DATA, value);
                    step(pc, insn);
                    got[at] = outcome(row.kind, pc);
                }
                // The count goes up only on a mismatch. The first three are printed with their
                // inputs; the rest are just counted for the check after the loop, which keeps a
                // broken row from flooding the log.
                if (got[0] != got[1] && ++differing <= 3)
                    ADD_FAILURE() << std::hex << "value 0x" << value << " imm 0x" << imm << ": site 0x" << got[0]
                                  << ", instruction 0x" << got[1];
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

} // namespace
