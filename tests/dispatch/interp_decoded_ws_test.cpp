// Decoded blocks with widescreen sites configured: the instructions a site
// names are asked at, as the step asks, and everything else still runs in
// decoded blocks and timed stretches, widened or shown 4:3.
#include "interp_decoded_fixture.h"

#include "enhance/ws_interp_sites.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"

namespace {

constexpr uint32_t WS_DATA = SCRATCH;   // r5 points here
constexpr uint32_t WS_LOOPS = 40;

// Every site table back to empty when a test ends, however it ends.
struct WsReset {
    WsReset() { gpu_ws_reset(); }
    ~WsReset() { gpu_ws_reset(); }
};

// A loop over one instruction of each kind of site (the words at_* name
// their offsets in the program) between plain arithmetic, summed into r10.
struct WsProgram {
    std::vector<uint32_t> words;
    uint32_t at_bias = 0, at_keep = 0, at_auto_slti = 0, at_xclip = 0, at_negsub = 0, at_bound = 0, at_sh = 0,
             at_angle = 0;
};

WsProgram ws_program()
{
    WsProgram p;
    auto &w = p.words;
    auto here = [&] { return CODE + 4u * static_cast<uint32_t>(w.size()); };
    w = {lui(5, WS_DATA >> 16), addiu(3, 0, 100), addiu(4, 0, 20), addiu(18, 0, WS_LOOPS), addu(10, 0, 0)};
    const size_t top = w.size();
    for (uint32_t k = 0; k < 6; k++) // plain work: a stretch before the sites
        w.push_back(k & 1 ? r_type(0x26, 10, 3, 6) /* XOR */ : sra(7, 10, k));
    w.push_back(addu(10, 10, 6));
    // Each site's instruction at *at, its result (in rt or rd) added in.
    auto site = [&](uint32_t &at, uint32_t insn, uint32_t result_reg) {
        at = here();
        w.push_back(insn);
        w.push_back(addu(10, 10, result_reg));
    };
    site(p.at_bias, addiu(9, 3, 7), 9);
    site(p.at_keep, slt(11, 3, 4), 11);
    site(p.at_auto_slti, slti(12, 3, 320), 12);
    site(p.at_xclip, lw(13, 5, 0), 13);
    site(p.at_negsub, subu(14, 0, 3), 14);
    site(p.at_bound, ori(15, 0, 300), 15);
    site(p.at_angle, addi(16, 0, 512), 16);
    p.at_sh = here();
    w.push_back(sh(10, 5, 4));
    w.push_back(bltz(14, 2)); // taken: r14 is -100 or less
    w.push_back(addiu(3, 3, 1));
    w.push_back(addiu(10, 10, 1)); // skipped
    w.push_back(addiu(18, 18, 0xFFFF));
    w.push_back(bne(18, 0, static_cast<int32_t>(top) - static_cast<int32_t>(w.size()) - 1));
    w.push_back(NOP);
    w.push_back(sw(10, 5, 8));
    end_program(w);
    return p;
}

// Sites at each kind's instruction, and the automatic cull on (its SLTI and
// the BLTZ are asked at too).
void configure_sites(const WsProgram &p)
{
    gpu_ws_set_explicit_cull_sites(&p.at_bias, 1, nullptr, 0, nullptr, 0);
    const uint32_t keep_insn = slt(11, 3, 4);
    const int32_t keep_result = 1;
    gpu_ws_set_cull_keep_sites(&p.at_keep, &keep_insn, &keep_result, 1);
    gpu_ws_set_xclip_load_sites(&p.at_xclip, 1);
    gpu_ws_set_negsub_cull_sites(&p.at_negsub, 1);
    const uint32_t bound_insn = ori(15, 0, 300);
    gpu_ws_set_signed_x_bound_sites(&p.at_bound, &bound_insn, 1);
    const uint32_t angle_insn = addi(16, 0, 512);
    gpu_ws_set_angle_sites(&p.at_angle, &angle_insn, 1);
    psx_ws_set_backdrop_sites(&p.at_sh, 1);
    gpu_ws_set_auto_hooks(1, 1);
}

TEST_F(InterpDecodedTest, WidescreenSitesAreAskedOnlyAtTheInstructionsTheyName)
{
    WsReset ws;
    const WsProgram prog = ws_program();
    const GuestExe exe = exe_of(prog.words);
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> data = {{WS_DATA, {77}}};
    struct Case {
        const char *name;
        void (*present)();
        bool widened;
    };
    const Case cases[] = {
        {"widescreen off", [] { gpu_ws_configure(4, 3, 0, 0, 0); }, false},
        {"16:9 with no activity: shown 4:3", [] { gpu_ws_configure(16, 9, 0, 0, 1); }, false},
        {"16:9 squash, every frame widened",
         [] {
             gpu_ws_configure(16, 9, 0, 0, 1);
             gpu_ws_set_full_2d(1);
         },
         true},
    };
    uint32_t plain_sum = 0;
    {
        Snapshot ref, dec;
        run_both(exe, 1u << 20, data, ref, dec, "no sites");
        plain_sum = dec.cpu.gpr[10];
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gpu_ws_reset();
        c.present();
        configure_sites(prog);
        ASSERT_FALSE(psx_ws_interp_sites_quiet());
        Snapshot ref, dec;
        run_both(exe, 1u << 20, data, ref, dec, c.name);
        EXPECT_EQ(ref.stop, GuestStop::JumpToZero);
        // Widened, the sites change the sum; shown 4:3, they give the plain
        // results, as with no sites at all.
        if (c.widened)
            EXPECT_NE(dec.cpu.gpr[10], plain_sum);
        else
            EXPECT_EQ(dec.cpu.gpr[10], plain_sum);
        // The plain work around the sites ran in decoded blocks, its runs
        // in timed stretches, and no code went to the reference step whole.
        EXPECT_GT(dec_stats.blocks_decoded, 0u);
        EXPECT_GE(dec_stats.stretches_run, WS_LOOPS);
        EXPECT_EQ(dec_stats.reference_runs, 0u);
    }
}

// A site set while decoded blocks of its instruction are held is asked at
// from its next run on, as the step asks it.
TEST_F(InterpDecodedTest, ASiteSetBetweenRunsIsAskedAtFromTheNextRun)
{
    WsReset ws;
    const WsProgram prog = ws_program();
    const GuestExe exe = exe_of(prog.words);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    Snapshot after[2];
    for (int reference = 0; reference < 2; reference++) {
        gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        interp_decoded_reset();
        interp_set_reference_mode(reference);
        boot(exe, {{WS_DATA, {77}}});
        // Half the loop without the site, its blocks decoded and held...
        GuestRunResult r = guest_run(cpu, exe.entry, 200);
        ASSERT_EQ(r.stop, GuestStop::InstructionLimit);
        // ...then the bias site set, and the rest of the run.
        gpu_ws_set_explicit_cull_sites(&prog.at_bias, 1, nullptr, 0, nullptr, 0);
        after[reference] = snapshot(guest_run(cpu, r.pc, 1u << 20));
    }
    expect_same(after[1], after[0], "site set between runs");
}

} // namespace
